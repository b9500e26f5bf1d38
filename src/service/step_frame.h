#pragma once
// The frame every calibration and verification step machine shares: the
// step clock, the guard that ends a run on the step-time limit or a lost
// calibrator switch, the once-a-second calibration and verification ticks
// that call the step machine of the model line, and the pieces of a step
// (request a device mode, read the mode the device reports, end the step).
#include <cstdint>

// A step that has lasted this many ticks of one second ends the run.
inline constexpr int32_t kClVrfStpLimit = 120;
// Mode request repeats on the analyzer link.
inline constexpr int32_t kClMdRepeats = 50;
// ClVl of a mode that takes no value.
inline constexpr int32_t kNoClVl = 0xFFFFFF;

// Start of every service tick: the step clock counts whole seconds since the
// last step change and stays at the limit once there.
void clVrfStpClockTick();
// True when the running procedure may take its step this tick; otherwise the
// run has just been stopped (step-time limit, or the switch link lost) and
// the message shown after the stop.
bool ChkClVrfStp();
// Step clock and the multimeter's running average back to zero.
void RstClVrfStpTmr();

// The calibration and verification halves of the service tick.
void ClTck();
void VrfTck();
// Low-voltage line: the analyzer calibrates itself, the list mirrors what it
// reports; it has no verification on the computer.
void ClStpQvmA();
void VrfStpQvmA();

// ---- Pieces of a step ----
// Asks the device under calibration for `mode` (with `value`, or kNoClVl
// when the mode takes none): ClMd, ClVl, and the 50 repeats on the analyzer
// link, restarted, never added, by a second request.
void requestDeviceMode(uint8_t mode, int32_t value = kNoClVl);
// A new value for the mode already requested: sent once more.
void resendModeValue(int32_t value);
// The state code the device under calibration reports (the mode it is in):
// the analyzer channel's or the high-power instrument's; -1 when ClVrfCh
// names no channel.
int deviceMode();
// The step is complete: the next one starts with the clock at zero.
void endStep();
