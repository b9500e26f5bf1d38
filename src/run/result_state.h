#pragma once
// Result slots of every channel: file paths, open files, pending end texts.
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "core/channels.h"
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

extern uint8_t DtPrd;                        // data recording period item
extern uint8_t StrtFlgs;                     // 4 when "ISCP Disable" was ticked at the start

void ResetResultState();
