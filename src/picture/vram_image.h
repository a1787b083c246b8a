// A screen picture as it lies in one VRAM page.
#pragma once

#include <cstdint>
#include <span>

constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 212;
/// Byte y * 256 + x is the pixel in column x of row y.
constexpr int kVramImageBytes = kScreenWidth * kScreenHeight;  // 54272
/// The run's picture buffers hold 4 zero bytes after the picture, for the encoder's look-ahead.
constexpr int kPictureSpareBytes = 4;
constexpr int kPictureBufferBytes = kVramImageBytes + kPictureSpareBytes;

using VramImage = std::span<uint8_t, kVramImageBytes>;
using ConstVramImage = std::span<const uint8_t, kVramImageBytes>;
