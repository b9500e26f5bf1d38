/*
 * Holds the one image buffer and zeroes it on reset.
 */
#include "comm/firmware_state.h"

std::array<uint8_t, kFwImgBytes> FwImg;

void ResetFirmwareState() { FwImg.fill(0); }
