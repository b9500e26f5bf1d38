#pragma once
// Sizes shared by every subsystem: twelve channels (or instrument places),
// 48 program rows per channel.
#include <array>

constexpr int kChannels = 12;
constexpr int kSteps = 48;

// A channel's (or instrument place's) index, from 0.
constexpr bool validChannel(int ch) { return ch >= 0 && ch < kChannels; }

// One entry per channel or instrument place.
template <class T>
using PerChannel = std::array<T, kChannels>;
// One entry per program row of every channel, [channel][row].
template <class T>
using PerStep = std::array<std::array<T, kSteps>, kChannels>;
