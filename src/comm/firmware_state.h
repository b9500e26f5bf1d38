#pragma once
// The loaded firmware image.
#include <array>
#include <cstdint>

// The largest image (1744 blocks of 256 bytes); shorter images use its
// beginning.
inline constexpr std::size_t kFwImgBytes = 446464;
extern std::array<uint8_t, kFwImgBytes> FwImg;

void ResetFirmwareState();
