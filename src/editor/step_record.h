#pragma once
// The compiled program of every channel (built from the editor rows, sent by
// the frame builders) and the task limits sent with it.
#include <QString>
#include <array>
#include <cstdint>

constexpr int kChannels = 12;
constexpr int kSteps = 48;
constexpr double kNotSet = -222.0;  // a switched-off limit or optional value

template <class T>
using PerChannel = std::array<T, kChannels>;
template <class T>
using PerStep = std::array<std::array<T, kSteps>, kChannels>;

// Compiled step record, [channel][row].
extern PerStep<uint8_t> StpMd;  // step type 0..23
extern PerStep<double> StpP1, StpP2, StpP3, StpP4, StpP5, StpP6;  // SI units
extern PerStep<uint8_t> StpCHdUnF;  // -dU end flag of Charge CC and Charge CP
extern PerStep<uint8_t> StpPESR;    // ESR period code 0..15
extern PerStep<uint8_t> StpDESR;    // ESR pulse duration code 0..15
extern PerStep<QString> StpTtl;     // the step's text with units

// Task limits per channel.
extern PerChannel<double> ChClkSt;  // preset cycles
extern PerChannel<double> ChdU, ChULLmt, ChUHLmt, ChIChLmt, ChIDChLmt, ChTLLmt, ChTHLmt;
