#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace quillvex {

/// The face model's input: one 112 × 112 image of 3 float channels.
inline constexpr int kFaceInputSide = 112;
inline constexpr int kFaceInputChannels = 3;
inline constexpr std::size_t kFaceInputValues =
    std::size_t{kFaceInputSide} * kFaceInputSide * kFaceInputChannels;

/// Decodes an image file (JPEG, PNG, BMP, GIF, TGA, PNM…) into the model's input. Throws
/// std::runtime_error when the file cannot be read or decoded.
std::vector<float> faceInputTensor(const std::filesystem::path& image);

/// The model's input from 8-bit RGB pixels, row by row: the centred square of the picture
/// (faces are framed in the middle; squashing would distort them) is scaled to 112 × 112 by
/// averaging the source area each output pixel covers, then every channel value v becomes
/// (v − 127.5) / 128, about −1 to 1, the range MobileFaceNet models are trained on. Layout is
/// row-major, pixel by pixel, channels in R, G, B order.
std::vector<float> faceInputFromPixels(std::span<const std::uint8_t> rgb, int width, int height);

}  // namespace quillvex
