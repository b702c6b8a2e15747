/*
 * Turns an image file into the face model's float input. The file is read whole, decoded by stb to
 * 8-bit RGB, and handed to faceInputFromPixels, which crops the centred square, resamples it by
 * area and rescales the values. Resampling uses a weight table computed once per image, so the
 * pixel loops only multiply and add. Failures along the way are thrown.
 */
#include "biometrics/FaceImageTensor.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvex {
namespace {

// One source pixel's share in an output position. The index counts from the edge of the cropped
// square, and the weights of one position add up to 1, apart from rounding.
struct Coverage {
    int index;
    double weight;
};

// For each output position along one axis, the source pixels it covers and by how much.
std::vector<std::vector<Coverage>> axisCoverage(int sourceLength) {
    std::vector<std::vector<Coverage>> result(kFaceInputSide);
    // Source pixels per output pixel: a side of 224 gives 2, a side of 56 gives 0.5.
    const double scale = static_cast<double>(sourceLength) / kFaceInputSide;
    for (int out = 0; out < kFaceInputSide; ++out) {
        const double begin = out * scale;
        const double end = (out + 1) * scale;
        // The end is exclusive, so an end of 3.0 makes pixel 2 the last. The minimum keeps a
        // rounded-up end from reaching past the source.
        const int last = std::min(sourceLength - 1, static_cast<int>(std::ceil(end)) - 1);
        for (int index = static_cast<int>(std::floor(begin)); index <= last; ++index) {
            // With a side of 168 the scale is 1.5: output 0 spans 0 to 1.5 and takes pixel 0 with
            // 1 / 1.5 = 2/3 and pixel 1 with 0.5 / 1.5 = 1/3. When enlarging, a span may lie
            // inside a single pixel, which then weighs 1.
            const double weight = std::min(end, index + 1.0) - std::max(begin, double(index));
            if (weight > 0) result[out].push_back({index, weight / scale});
        }
    }
    return result;
}

std::vector<unsigned char> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open image file " + file.string());
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Cannot read image file " + file.string());
    return bytes;
}

}  // namespace

std::vector<float> faceInputFromPixels(std::span<const std::uint8_t> rgb, int width, int height) {
    if (width <= 0 || height <= 0 ||
        rgb.size() < std::size_t(width) * std::size_t(height) * kFaceInputChannels) {
        throw std::invalid_argument("Image pixels do not match its size");
    }
    const int side = std::min(width, height);
    // An odd margin rounds down: 201 × 100 gives left = 50 and leaves 51 columns on the right.
    const int left = (width - side) / 2;
    const int top = (height - side) / 2;
    // The crop is square, so one table serves both rows and columns.
    const auto coverage = axisCoverage(side);

    std::vector<float> tensor(kFaceInputValues);
    auto out = tensor.begin();
    for (int row = 0; row < kFaceInputSide; ++row) {
        for (int column = 0; column < kFaceInputSide; ++column) {
            double sums[kFaceInputChannels] = {};
            for (const auto& y : coverage[row]) {
                const auto* line =
                    rgb.data() + (std::size_t(top + y.index) * width + left) * kFaceInputChannels;
                for (const auto& x : coverage[column]) {
                    const auto* pixel = line + std::size_t(x.index) * kFaceInputChannels;
                    // The product is the share of the area: 2/3 down and 1/3 across give 2/9.
                    const double weight = y.weight * x.weight;
                    for (int c = 0; c < kFaceInputChannels; ++c) sums[c] += weight * pixel[c];
                }
            }
            for (double sum : sums) *out++ = static_cast<float>((sum - 127.5) / 128.0);
        }
    }
    return tensor;
}

std::vector<float> faceInputTensor(const std::filesystem::path& image) {
    const auto bytes = readAll(image);
    if (bytes.empty()) throw std::runtime_error("Image file is empty");
    // stb takes the length as an int, so the cast below needs this bound.
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) {
        throw std::runtime_error("Image file is too large");
    }
    int width = 0;
    int height = 0;
    int channelsInFile = 0;
    // Asking for 3 channels makes stb expand grey and drop alpha, so every format arrives as RGB.
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                              &channelsInFile, kFaceInputChannels),
        &stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        throw std::runtime_error(std::string("Unable to decode image: ") +
                                 (reason ? reason : "unknown format"));
    }
    // Counts the three channels requested from stb, not channelsInFile, which describes the file
    // before conversion.
    const std::size_t count = std::size_t(width) * std::size_t(height) * kFaceInputChannels;
    return faceInputFromPixels({pixels.get(), count}, width, height);
}

}  // namespace quillvex
