#pragma once
// The result files' commits run off the window's thread and end on it: a
// test that reads what a commit leaves (a block's acknowledgement, lines on
// a disk that keeps only what was synced, the message of a failed sync)
// waits for them first.
#include "platform/dialogs.h"
#include "run/result_output.h"

// Serves the event loop until no commit is under way and what waited for
// them has run, then shows the messages their ends raised (queued, as in
// any event handler), so the test's recorder has them; false when the
// commits stalled past a generous deadline.
inline bool CommitsEnded() {
  const bool ended = awaitResultCommits(10000);
  plat::showQueuedMessages();
  return ended;
}
