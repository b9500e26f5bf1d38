#pragma once
// The closing summary of a mid-voltage verification run: per summary group
// the largest point mean and the largest sample error of every checked
// channel, then the same over the channels verified in the run.
#include <QStringList>
#include <array>

// Channel boxes of the service panel (1 to 16); the result store has 12
// channels, so a box above 12 gets its line with zero values.
inline constexpr int kVrfChannelBoxes = 16;

// The summary lines for the boxes checked (box n at index n - 1), read from
// VrfSmryTbl and VrfDvcMax.
QStringList VrfQvmBSummaryLines(const std::array<bool, kVrfChannelBoxes>& checked);
