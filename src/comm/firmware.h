#pragma once
// Firmware images and the controls that choose the target, load the image
// and start or close an update. The update itself is stepped by the periodic
// refresh through FwUpdSt; its blocks travel in the link answers.
//
// Images are raw bytes of an exact size per model line: QVMM 81920 (pages
// 8..47 of 2048 bytes), QVMH1 / QVMH2 49152 (pages 4..27), QVMB2 / QVMB12
// 446464 (blocks 1..1744 of 256 bytes). An image is read into a buffer of its
// own and replaces FwImg only when it was read whole at the exact size; a
// failed or cancelled load leaves no image armed.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kFwImgQvmM = 81920;
inline constexpr std::size_t kFwImgQvmH = 49152;
inline constexpr std::size_t kFwImgQvmB = 446464;

// State codes of a device: its own firmware reports codes below 190, its
// boot loader 190..199 (190 waiting for an image, 191 receiving, 199 a serial
// boot loader answering), faults 200 and above.
inline bool isFirmwareState(uint8_t st) { return st < 190; }
inline bool isBootLoaderState(uint8_t st) { return st >= 190 && st <= 199; }

// "Update..." of instrument n (1..12): serial (QVMM) or TCP (QVMH1, QVMH2).
void ButtonFwUpDClick(int n);
void BtnFwUpDClick(int n);
// The instrument panel.
void ButtonFWOpenClick();
void ButtonFWUpdateClick();
void ButtonFWUpdateCloseClick();
// The analyzer's "Update..." and its panel.
void Button_FwUpdClick();
void Button_FWOpenClick();
void Button_FWUpdateClick();
void Button_FWUpdateCloseClick();

// A model change: a loaded image no longer fits and is disarmed.
void FwDisarm();

// Block FwBlkNm (1..8) of page FwPg of an instrument image into FwBlkDt;
// false, touching nothing, for a page or block outside the image.
bool GetFwBlkQvmM();
bool GetFwBlkQvmH();

// Binds the firmware buttons of the "Settings" page.
void bindFirmwareHandlers();
