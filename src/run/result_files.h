#pragma once
// Names of the result files: the user's choice of a channel's result name
// (RAW files one per saved cycle, optionally in a folder of their own, and
// one CLK file), the numbering of the following channels, the suffix of the
// first RAW file and the per-cycle renaming.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/cycle_paths.h"

// The settings save the choice schedules last (the settings sit above this
// folder); app installs it, and an empty one is skipped.
struct ResultChoiceHooks {
  std::function<void()> scheduleSave;
};
extern ResultChoiceHooks resultChoiceHooks;

// Gives RwFlPth[ch] the suffix of the first RAW file of a run:
// "-00000000.txt" with a preparation, else "-00000001.txt" with a program,
// else the completion's cycle (preset + 1). A suffix it gave before is
// replaced; any other ending stays and the suffix is appended after it.
void RwFlNmSt(int ch);

// The cycle of the first RAW file of a run of the channel, as RwFlNmSt
// names it: 0 with a preparation, else 1 with a program, else preset + 1.
int64_t firstRawCycle(int ch);

// RwFlPth[ch] renamed for cycle n: its last 12 characters become n in eight
// digits and ".txt".
void setRawCycle(int ch, int32_t n);
// rawPathOfCycle and cycleOfRawPath: core/cycle_paths.h.

// The result-file button of the "Tasks" page: asks for a file name for the
// selected channel and sets its RAW and CLK paths (see result_files.cpp).
void BFlClick();

// Closes the RAW and CLK file of every channel, after one more try at the
// lines held for them; the writers reopen a file for appending at its next
// line.
void closeResultFiles();

// Binds the result-file controls of the "Tasks" page.
void bindResultFileHandlers();
