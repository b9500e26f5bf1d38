#pragma once
// The journal's and the result files' work runs off the window's thread in
// the program and ends on it. Test programs run it on the calling thread
// (support/qt_test_main.cpp); a test of the work off the window's thread
// turns that off while it lives (StorageOffThread), and waits for the work
// before it reads what it leaves (a block's acknowledgement, lines in the
// files, the message of a failed write).
#include "platform/dialogs.h"
#include "platform/serve_events.h"
#include "platform/storage_worker.h"
#include "run/results/lines_wait.h"
#include "run/results/result_output.h"
#include "support/storage_off_thread.h"

// Serves the event loop until the records handed so far are durable, their
// lines written and nothing of the files' work is under way, then shows
// the messages their ends raised (queued, as in any event handler), so the
// test's recorder has them; false when the work stalled past a generous
// deadline. The box of a new trouble of the storage comes a moment later
// (TroublesSaid).
inline bool CommitsEnded() {
  recordResultLines();
  const bool ended = plat::serveEventsUntil([] { return !resultStorageBusy(); }, 10000);
  plat::showQueuedMessages();
  return ended;
}

// The box of a new trouble of the storage shown, once it has gathered the
// failures that come with it.
inline bool TroublesSaid() {
  const bool said = plat::serveEventsUntil([] { return !resultTroubleBoxDue(); }, 10000);
  plat::showQueuedMessages();
  return said;
}

// The files synced too (as the window's close does), within the bound.
inline bool FilesSynced() {
  const bool ended = awaitResultStorage(10000);
  plat::showQueuedMessages();
  return ended;
}
