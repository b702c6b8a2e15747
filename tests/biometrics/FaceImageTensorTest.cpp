#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "BiometricTestSupport.h"
#include "biometrics/FaceImageTensor.h"

namespace quillvex {
namespace {

using testing::Rgb;

float pixelValue(const std::vector<float>& tensor, int row, int column, int channel) {
    return tensor[(std::size_t(row) * kFaceInputSide + column) * kFaceInputChannels + channel];
}

TEST(FaceImageTensorTest, AveragesTheAreaEachPixelCoversInsteadOfSampling) {
    // One-pixel black and white stripes average to mid grey, 0 after scaling; sampling would
    // give about ±1. 224 is an exact halving; at the fractional scale of 300 an output pixel
    // covers 2.68 stripes, so it may lean towards one colour by up to a stripe's share.
    TempDir folder;
    for (int side : {224, 300}) {
        const auto file = folder.path() / ("stripes" + std::to_string(side) + ".ppm");
        testing::writePpm(file, side, side, [](int x, int) {
            return x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        });
        const auto tensor = faceInputTensor(file);
        ASSERT_EQ(tensor.size(), kFaceInputValues);
        const float worst = *std::max_element(tensor.begin(), tensor.end(), [](float a, float b) {
            return std::fabs(a) < std::fabs(b);
        });
        EXPECT_LT(std::fabs(worst), side == 224 ? 1e-6 : 0.5) << side;
    }
}

TEST(FaceImageTensorTest, UpscalesASmallImageQuadrantByQuadrant) {
    const std::vector<std::uint8_t> pixels = {255, 0, 0,   /**/ 0,   255, 0,  //
                                              0,   0, 255, /**/ 255, 255, 255};
    const auto tensor = faceInputFromPixels(pixels, 2, 2);
    const float high = (255 - 127.5f) / 128;
    const float low = -127.5f / 128;
    EXPECT_FLOAT_EQ(pixelValue(tensor, 0, 0, 0), high);  // red, top left
    EXPECT_FLOAT_EQ(pixelValue(tensor, 55, 55, 1), low);
    EXPECT_FLOAT_EQ(pixelValue(tensor, 0, 111, 1), high);  // green, top right
    EXPECT_FLOAT_EQ(pixelValue(tensor, 111, 0, 2), high);  // blue, bottom left
    EXPECT_FLOAT_EQ(pixelValue(tensor, 111, 0, 0), low);
    EXPECT_FLOAT_EQ(pixelValue(tensor, 56, 56, 0), high);  // white, bottom right
}

TEST(FaceImageTensorTest, GreyImagesFillAllThreeChannels) {
    TempDir folder;
    const auto file = folder.path() / "grey.pgm";
    std::string bytes = "P5\n4 4\n255\n" + std::string(16, char(200));
    testing::writeBytes(file, bytes);
    const auto tensor = faceInputTensor(file);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(pixelValue(tensor, 60, 60, c), (200 - 127.5f) / 128);
}

TEST(FaceImageTensorTest, UnreadableOrUndecodableFilesAreErrors) {
    TempDir folder;
    testing::writeBytes(folder.path() / "empty.png", "");
    testing::writeBytes(folder.path() / "text.png", "plain text");
    for (const char* name : {"missing.png", "empty.png", "text.png"}) {
        EXPECT_THROW(faceInputTensor(folder.path() / name), std::runtime_error) << name;
    }
    EXPECT_THROW(faceInputFromPixels(std::vector<std::uint8_t>(11), 2, 2), std::invalid_argument);
}

}  // namespace
}  // namespace quillvex
