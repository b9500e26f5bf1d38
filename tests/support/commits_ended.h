#pragma once
// The result files' commits run off the window's thread and end on it: a
// test that reads what a commit leaves (a block's acknowledgement, lines on
// a disk that keeps only what was synced) waits for them first.
#include "run/result_output.h"

// Serves the event loop until no commit is under way and what waited for
// them has run; false when they stalled past a generous deadline.
inline bool CommitsEnded() { return awaitResultCommits(10000); }
