#pragma once
// Result slots of every channel: file paths, open files, pending end texts.
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "platform/file_sync.h"
#include "platform/text_file.h"

// RAW slots: channels 0..11, history rows 12..19, previous cycle at +20.
extern std::array<QString, 40> RwFlPth;
// CLK slots: channels 0..11, history rows 12..19.
extern std::array<QString, 20> CkFlPth;
extern PerChannel<plat::TextFile> FlRw;  // open RAW file of each channel
extern PerChannel<plat::TextFile> FlCk;  // open CLK file of each channel
extern PerChannel<QString> EndTxt;       // pending end text
extern PerChannel<uint8_t> RwSvOn;       // the current cycle's RAW lines go to the file
extern PerChannel<uint8_t> RsltFlSt;     // a result file was chosen, channel not yet run
extern PerChannel<QString> ChObjNm;      // object name

// A line owed to a result file that could not be written yet: the path of
// its file at the time, its text, and whether it begins that file afresh.
struct HeldLine {
  QString path;
  QString text;
  bool create = false;
};
// The lines owed to one result file of a channel, oldest first. At most
// kHeldLinesMax are kept; the lines past them are counted as lost, the first
// and the last of them remembered for the message that says so.
struct HeldLines {
  std::deque<HeldLine> lines;
  int64_t lost = 0;
  QString firstLost, lastLost;
};
constexpr std::size_t kHeldLinesMax = 50000;
extern PerChannel<HeldLines> RwHeld;  // owed to the RAW files of each channel
extern PerChannel<HeldLines> CkHeld;  // owed to the CLK file of each channel

// The lines written to one result file of a channel since it was last synced
// (made durable), oldest first, to be written again when the sync fails;
// the size each file had before the first of them (-1 for a file they
// create afresh); whether a failed sync was reported and none succeeded since.
struct UnsyncedLines {
  std::vector<HeldLine> lines;
  std::vector<std::pair<QString, qint64>> sizes;  // per file, in the order first written
  bool failShown = false;
};
// At most this many lines stay unsynced per file: the next one syncs them
// first (the program's own records, which no device block commits).
constexpr std::size_t kUnsyncedLinesMax = 8192;
extern PerChannel<UnsyncedLines> RwUnsynced;  // written to the RAW files of each channel, not yet synced
extern PerChannel<UnsyncedLines> CkUnsynced;  // written to the CLK file of each channel, not yet synced

// The lines of one result file of a channel that a commit under way makes
// durable.
struct CommittedLines {
  int ch = 0;
  bool clk = false;
  UnsyncedLines lines;
  // An earlier commit of the file failed: these lines are held again, and
  // this commit's end tells nothing of them any more.
  bool withdrawn = false;
};
// A commit of result lines under way (commitResultLines): synced off the
// window's thread, taken back on it when it and every earlier one ended.
struct ResultCommit {
  uint64_t id = 0;
  std::vector<CommittedLines> files;
  uint16_t channels = 0;  // bit k: it holds lines of channel k
  bool others = false;    // it holds files of the commit's companion (the block journal)
  std::function<void(bool)> othersEnded;  // the companion, told how it went once taken
  bool ended = false;     // its syncs ended; taken once every earlier commit is
  bool succeeded = false;
};
extern std::deque<ResultCommit> resultCommits;  // oldest first
// Work that waits for commits under way (a record block's acknowledgement):
// `durable` runs once every one of them has succeeded, `failed` as soon as
// one of them fails.
struct DurableWaiter {
  std::vector<uint64_t> commits;
  std::function<void()> durable, failed;
};
extern std::vector<DurableWaiter> durableWaiters;  // in the order they began

extern uint8_t DtPrd;                        // data recording period item
extern uint8_t StrtFlgs;                     // 4 when "ISCP Disable" was ticked at the start

void ResetResultState();
