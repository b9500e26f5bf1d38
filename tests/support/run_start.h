#pragma once
// What the program calls at its start-up and at a person's Start, run by a
// test and waited for. Each ends through the event loop (its file work runs
// on a storage worker in the program; in the test programs on the calling
// thread, unless a StorageOffThread lives), so each serves the event loop
// until it has ended, within a generous deadline, and then shows the
// messages its end raised (queued meanwhile, as in any event handler), so
// the test's recorder has them.
#include <QDateTime>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

#include "form/main_form.h"
#include "form/page_results.h"
#include "platform/dialogs.h"
#include "platform/serve_events.h"
#include "run/restart/writer_resume.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"

// How long a take-up or a Start's files may take before the test calls it
// stalled.
inline constexpr int kRunStartDeadlineMs = 30000;

// The buffers' read-back the program makes once the run folder is taken
// up: each RAW file through readBackRawBuffer, each CLK file into its
// buffer, with the lines that end them (a file whose lines wait to be
// written read as it will be).
inline void ReadBackAsTheProgramDoes(const std::vector<BufferFile>& files) {
  for (const BufferFile& f : files) {
    plat::Memo* memo = MF ? (f.clk ? MF->Results.MemoCk[f.ch] : MF->Results.MemoRw[f.ch]) : nullptr;
    if (!f.opened) continue;
    if (!memo) {
      if (f.file.fd >= 0) ::close(f.file.fd);
    } else if (f.clk) {
      memo->loadFromOpened(f.file, {}, f.end);
    } else {
      readBackRawBuffer(f, {});
    }
  }
}

// The start-up's take-up of the run folder (takeUpRunFolder): every channel
// whose settings name a RAW file taken up at once, from the working
// folder's journal or else from its files. `readBack` gets the buffers'
// files opened, as the program's read-back does; without it they are closed
// again and the test reads the buffers itself. False when it had not ended
// by the deadline.
inline bool RunFolderTakenUp(std::function<void(const std::vector<BufferFile>&)> readBack = {}) {
  auto ended = std::make_shared<bool>(false);
  takeUpRunFolder(std::move(readBack), [ended] { *ended = true; });
  const bool served = plat::serveEventsUntil([ended] { return *ended; }, kRunStartDeadlineMs);
  plat::showQueuedMessages();
  return served;
}

// A Start's first files (startRunFiles): with `clk` the CLK file, then the
// RAW file, each with its header in its buffer and its file. True once both
// were made; false when one could not be (its message shown) or the work
// had not ended by the deadline.
inline bool RunFilesStarted(uint8_t ch, bool clk, bool fiveValue, const QDateTime& started) {
  auto made = std::make_shared<std::optional<bool>>();
  startRunFiles(ch, clk, fiveValue, started, [made](bool ok) { *made = ok; });
  (void)plat::serveEventsUntil([made] { return made->has_value(); }, kRunStartDeadlineMs);
  plat::showQueuedMessages();
  return made->value_or(false);
}

// Result files made as a Start makes them (createResultFiles), each created
// and written whole in turn: how many were made before the first that could
// not be (0 as well when the work had not ended by the deadline).
inline size_t ResultFilesCreated(std::vector<NewResultFile> files) {
  auto made = std::make_shared<std::optional<size_t>>();
  createResultFiles(std::move(files), [made](const std::vector<int>& errors) {
    size_t n = 0;
    while (n < errors.size() && errors[n] == 0) ++n;
    *made = n;
  });
  (void)plat::serveEventsUntil([made] { return made->has_value(); }, kRunStartDeadlineMs);
  plat::showQueuedMessages();
  return made->value_or(0);
}
