#pragma once
// The compiled program of every channel (built from the editor rows, sent by
// the frame builders) and the task limits sent with it.
#include <QString>
#include <array>
#include <cstdint>

#include "core/channels.h"

constexpr double kNotSet = -222.0;  // a switched-off limit or optional value


// Compiled step record, [channel][row].
extern PerStep<uint8_t> StpMd;  // step type 0..23
extern PerStep<double> StpP1, StpP2, StpP3, StpP4, StpP5, StpP6;  // SI units
extern PerStep<uint8_t> StpCHdUnF;  // -dU end flag of Charge CC and Charge CP
extern PerStep<uint8_t> StpPESR;    // ESR period code 0..15
extern PerStep<uint8_t> StpDESR;    // ESR pulse duration code 0..15
extern PerStep<QString> StpTtl;     // the step's text with units

// Task limits per channel.
extern PerChannel<int32_t> ChClkSt;  // preset cycles
extern PerChannel<double> ChdU, ChULLmt, ChUHLmt, ChIChLmt, ChIDChLmt, ChTLLmt, ChTHLmt;

// Clears the compiled programs, their step texts and the task limits.
void ResetStepState();
