#pragma once
// The record writers after a start of the program in the middle of a run,
// whether the program chose to end or not (a crash, a reset, a power cut):
// the files are the truth. Each recording channel's writer goes on exactly
// where its files end, whatever the last settings save says:
//  - its current RAW file is the one the block journal names (block_journal.h)
//    under the result name the settings keep, or without a journal record of
//    that run the one the settings name: never another by its times;
//  - a file's tail that is no whole line (no line end, NUL bytes, a torn or
//    garbled line) is cut back, and so is a blank line at its end (the writer
//    writes it again where one belongs), so the next line starts on a line
//    of its own; a record that lacks only its line end gets one; no record
//    line is ever removed;
//  - the running Q, E and time of the step, the cycle's sums and the step
//    results go on from the lines the file holds beyond the last record the
//    settings knew (where the journal says their save left the file), with
//    the exact values the journal keeps for the end of the last block;
//  - the lines of the block that was in flight at the crash, which the
//    device may send again, are the only lines that count as repeats.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/line_store.h"

// The settings, which lie above the run folder, as the take-up needs them;
// app installs these as the program starts (as it does the writers' and
// the start's own), and an empty one is skipped:
//  - saveThen: the settings saved now (a take-up gave channels identities,
//    now kept by a durable record), then `done` once the save has ended,
//    well or not (empty: `done` at once);
//  - pathMoved: a channel's RAW path moved to another cycle's file (the
//    journal's record named it): the settings saved soon.
struct TakeUpHooks {
  std::function<void(std::function<void()> done)> saveThen;
  std::function<void()> pathMoved;
};
extern TakeUpHooks takeUpHooks;

// A channel's result file opened for its buffer's read-back, with the lines
// that end it (null when they could not be read): the writer goes on from
// those while the rest is read (plat::Memo::loadFromOpened). A file whose
// lines wait to be written is read as it will be (`file` up to where they
// go, then them: plat::LineFile::after; no descriptor for a file not made
// yet). A file its storage did not let be opened (not there, its folder or
// drive gone, no right to it, an I/O error) has the system's error number:
// the take-up has said so already (one message for every channel that ran),
// or its channel never ran (a Start refused, a file chosen and never
// started), and nothing is to be said of it.
struct BufferFile {
  int ch = 0;
  bool clk = false;
  QString path;
  bool opened = false;  // false: no regular file, too large, or not to be opened
  int error = 0;        // not opened: why, where the storage said so (0: it did not)
  plat::LineFile file;
  std::shared_ptr<const plat::LineStore> end;
  bool endHoldsAll = false;  // `end` is every line of the file
  // Of a RAW file's end: the row of its last record or column-title line,
  // which the channel's next record is judged against (-1: none), and its
  // text.
  int endJudgedRow = -1;
  QString endJudgedText;
};

// The bytes of a result file's end read with its opening for the read-back:
// some 4,000 RAW lines, so a step that began within them ends with its
// results before the rest of the file is in, and a writer that takes up
// its files from the files alone finds the last record its settings knew
// among them; of a CLK file the writer needs its last two lines, and such
// a take-up its last 256 (the end of the cycle before).
constexpr int64_t kRawEndBytes = 256 * 1024;
constexpr int64_t kClkEndBytes = 40 * 1024;

// The start-up's take-up of the run folder, off the window's thread, so
// the window shows at once and serves its events, a storage that does not
// answer included, once the settings are loaded and before the result
// buffers are read back: for every channel with a RAW file, its current RAW
// file, the tails of its RAW and CLK files, the lines a device may send
// again, where the settings' save left the file, and the resume before its
// next record; its files' work (the journal read, the files brought to it or
// their tails mended, their sizes) on a storage worker and the writer's
// state then taken on the window's thread (a channel whose
// paths or run changed meanwhile is left as it is); then every channel's
// RAW and CLK files opened off the window's thread for their buffers'
// read-back and their ends read, and `readBack` given them on the window's
// thread. From now until readBack has returned, resultTakeUp marks the
// channels (the task locked, a device's block with a record of one left to
// the device); then `taken` runs. The read-back itself holds no block: the
// writers go on from the files' ends meanwhile (takeUpHoldsBlocks). A
// channel whose repair from the journal cannot be written (a full disk, a
// sync that fails) goes on from the journal all the same: what its files
// lack waits to be written (result_output.h: holdResultFile), their
// buffers are read as the files will be (the file up to where those lines
// go, then them), and one message names every such file, with the files of
// channels that ran (a run identity in the settings) that could not be
// opened for their buffers (a drive taken away: channel, file, cause, what
// to do); a channel that never ran is said nothing of. The start says
// which runs the settings name that the journal holds no record of.
void takeUpRunFolder(std::function<void(const std::vector<BufferFile>&)> readBack, std::function<void()> taken);
// Channels whose take-up has not ended.
bool runFolderTakeUpUnderWay();
// A device's block holding a record of the channel is left to the device
// (answered, not acknowledged) for the channel's take-up at start: its
// writer's state is not given yet (resultTakeUp), or its writer needs lines
// its buffers do not know yet: it takes up its files from the files alone
// (writerResume: from their ends, or their buffers whole), no durable record can hold its state
// yet (an identity the take-up gave it not in saved settings yet), a buffer of it is being read without its
// end known, or a record waits for lines of its RAW buffer still being read
// (readBackAwaited).
bool takeUpHoldsBlocks(int ch);
// Any channel's blocks are: the window's title says the result files are
// being read exactly meanwhile.
bool takeUpHoldsBlocks();

// A writer that takes up its files from the files alone goes through its
// buffers' lines (a cycle of a month holds millions of them) on a worker,
// never on the window's thread: the lines after the last record the
// settings knew, as their records went, with a copy of its state; the state
// it reaches is taken back on the window's thread at once, whole, so none
// is ever half brought up (a settings save meanwhile keeps the state the
// settings gave it). It goes through the files' ends the take-up read while
// the rest is read back, when what it needs is there (the last record the
// settings knew, every step that ends after it, and, for a cycle the
// settings know nothing of, the end of the cycle before): the settings are
// saved every minute, so a restart from files of any size goes on within
// seconds; the scan of the step the RAW file ends in then comes with the
// file's read-back (readBackRawBuffer), and a step that ends meanwhile
// waits for it (readBackAwaited). Else it goes through the whole buffers
// once they are in. Until it is done a device's block holding a record of
// the channel is left to the device. resumeWriters hands every channel
// whose buffers (or their ends) are at hand to the workers; true when no
// writer is left taking up its files.
bool resumeWriters();
// The same for one channel to its end, on the calling thread, waiting for
// files still being read (the records the program makes itself, which no
// device sends again; tests).
void resumeWriter(int ch);

// The channel's RAW buffer reads back its file at start (plat::Memo::
// loadFromOpened with the file's end, so the writer goes on meanwhile):
// where the file is read, off the window's thread, the scan of the step its
// last line belongs to is made of its lines (step_results.h; a writer that
// takes up its files from the whole buffers makes it with its take-up), and
// a step that ends after the restart reads no line but its last. `loaded`
// runs once it is in, as the memo's does.
void readBackRawBuffer(const BufferFile& file, std::function<void(bool)> loaded);

// Cuts back the tail of a RAW or CLK result file that is no whole line, and
// the blank or garbled lines at its end; a RAW record that lacks only its
// line end gets one. Only a regular file is touched. False when the file
// could not be opened or changed.
bool repairResultTail(const QString& path, bool raw);
