#pragma once
// State of the record writers: the ring of each channel's last records (to
// drop repeats) and the running step and cycle results. Both are kept in the
// settings file, so a writer restarted during a test continues where it was.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "core/channels.h"

constexpr int kKpBfSize = 92;

// One stored record of the ring.
struct KpBfEntry {
  int32_t KpBfClk = 0;   // cycle
  uint8_t KpBfStp = 0;   // step index as received
  uint8_t KpBfMd = 0;    // mode code
  double KpBfTm = 0.0;   // time since the step's start, s
  double KpBfESR = 0.0;  // Ohm
  double KpBfU = 0.0;    // V
  double KpBfI = 0.0;    // A
  double KpBfT = 0.0;    // degC; written by the five-value writer only
};

extern PerChannel<std::array<KpBfEntry, kKpBfSize>> KpBf;
extern PerChannel<int32_t> KpBfWr;      // next write position, 0..91
extern PerChannel<int32_t> KpBfLstClk;  // cycle of the previous stored record, 0 = none

// The ring entries of the records whose lines are not all on disk yet, for
// as long as lines of the channel's files are held (not stored).
struct KpBfHold {
  int32_t first = -1;     // ring position of the first of them; -1: none
  int32_t count = 0;      // entries from there on, that one included (at most the ring's size)
  int32_t lastCycle = 0;  // KpBfLstClk before the first of them
};
extern PerChannel<KpBfHold> ringHeld;

// The block journal (block_journal.h) as the program last wrote or read it
// (not stored in the settings: it is its own file).
// The writer's running values at the end of a channel's block, exactly (the
// RAW file keeps them as rounded texts, and a coarse time column far less).
struct JournalSums {
  double qAcc = 0.0, eAcc = 0.0, prvT = 0.0;              // QAcc, EAcc, PrvT
  double qChg = 0.0, qDch = 0.0, eChg = 0.0, eDch = 0.0;  // the cycle sums
  double cycleHours = 0.0;                                 // RsltTa
  bool operator==(const JournalSums&) const = default;
};
struct JournalChannel {
  uint64_t name = 0;       // fingerprint of the RAW path without its cycle number; 0: no run
  int32_t cycle = 0;       // the cycle of the RAW file the channel writes
  uint8_t saveOn = 0;      // its lines go to that file (RwSvOn)
  uint8_t hasBlock = 0;    // a device block wrote lines of the channel since its start
  uint16_t block = 0;      // that block's number on its link
  int32_t fromCycle = 0;   // the block's RAW lines begin in the file of this cycle,
  int64_t from = 0;        // at this offset,
  int64_t to = 0;          // and end at this offset of the file of `cycle`
  JournalSums sums;        // the writer's running values there,
  uint8_t exact = 0;       // for the lines up to `to` (none of the channel's was held)
  bool operator==(const JournalChannel&) const = default;
};
// Where a settings save left each channel's RAW file, and which save it was.
struct JournalSave {
  uint64_t settings = 0;  // fingerprint of the saved settings lines; 0: none
  uint16_t channels = 0;  // bit c: channel c's entry holds
  PerChannel<int32_t> cycle{};
  PerChannel<int64_t> at{};
  bool operator==(const JournalSave&) const = default;
};
struct JournalData {
  uint8_t anlzHasBlock = 0;  // the analyzer link handled a block since the program's start of a run
  uint16_t anlzBlock = 0;    // the number of the last
  PerChannel<JournalChannel> ch{};
  std::array<JournalSave, 2> saves{};  // the last settings save first
  bool operator==(const JournalData&) const = default;
};
struct BlockJournal {
  bool loaded = false;  // read from the working folder's file (or found missing)
  QString path;         // the file it was read from and is written to
  int fd = -1;          // open for writing; -1: not yet
  bool created = false; // the file was created: its folder is synced with it
  uint64_t seq = 0;     // the number of the last record written or read
  uint64_t durableSeq = 0;  // the last record known on stable storage
  uint64_t fileGen = 0;     // the file made anew this many times (an older commit's end is not its)
  bool unsynced = false;  // written since its last sync was taken
  bool written = false;   // `data` is what the file holds
  JournalData data;     // as last written, or read at the start
  // Where the save the loaded settings are from left the RAW files, as the
  // journal read at the start keeps it (no channel when it keeps none).
  JournalSave settingsSave;
};
extern BlockJournal blockJournal;

// The lines a device may send again as records after a restart: those of
// the block that was in flight at the crash (written, perhaps synced, its
// acknowledgement perhaps never sent), as the block journal tells them
// (block_journal.h), by their heads (columns 1..44 / 1..48), in order (not
// stored). Until the first block of the channel's link is handled both
// candidates are kept; that block's number chooses one, its records of the
// channel are compared with it in order, and the first that differs ends it.
struct ResentLines {
  bool armed = false;  // the channel's link has handled no block since the start
  // The number of the link's last block in the journal, if any.
  bool linkKnown = false;
  uint16_t linkLast = 0;
  // The lines past the end the journal gives for the channel's last block:
  // the block in flight, its journal never written.
  QStringList tail;
  int32_t tailCycle = 0;  // where they begin: the file of this cycle
  int64_t tailFrom = 0;   // and this offset in it
  // The lines of the channel's last block in the journal, in flight if that
  // block comes again (by its number).
  bool hasLast = false;
  uint16_t lastNumber = 0;
  QStringList last;
  int32_t lastCycle = 0;
  int64_t lastFrom = 0;
  // The block being handed over: the candidate its number chose, how many
  // of its lines the block's records repeated, and whether one differed.
  QStringList active;
  int32_t activeCycle = 0;
  int64_t activeFrom = 0;
  int matched = 0;
  bool differed = false;
};
extern PerChannel<ResentLines> resentLines;

// Lines at the end of the channel's current RAW file that the loaded
// settings' writer state does not know (the block journal keeps where each
// of the last two settings saves left the file); -1 when that is not known
// and the resume looks for the last record the settings' ring knew (not
// stored).
extern PerChannel<int64_t> linesAfterSave;

// Lines at the end of the channel's current RAW file after the end of its
// last device block in the journal, whose running values there
// (`blockEndSums`) the resume takes when it comes past that point; -1 when
// the journal gives none (not stored).
extern PerChannel<int64_t> linesAfterBlock;
extern PerChannel<JournalSums> blockEndSums;

// The ring as it was before each device block (or serial tick) whose lines
// are not known durable yet (their commit is under way), oldest first: the
// settings file keeps the ring without the records since (ringToSave), as
// for held lines, since a power cut can still take those lines (not stored).
struct KpBfPending {
  uint64_t block = 0;     // the writer's own number of the block
  uint16_t channels = 0;  // bit k: the block holds records of channel k
  PerChannel<int32_t> wr{};
  PerChannel<int32_t> lastCycle{};
};
extern std::vector<KpBfPending> ringUndurable;

// The channel's writer has yet to take up its files (a start of the program
// in the middle of a run): before its next record, its state is brought up
// to where the files end (not stored).
extern PerChannel<uint8_t> writerResume;

// What the writer keeps of the step that runs in a channel's RAW buffer, so
// the step's end needs no pass over its lines (not stored): the first
// line's values and the running sums over the step's lines, in order.
struct RawStepScan {
  int32_t firstRow = -1;  // the buffer's row of the step's first line; -1: not known
  int32_t lastRow = -1;   // the row of the last line taken in
  double uFirst = 0.0, iFirst = 0.0;
  double tPrev = 0.0, u = 0.0, esr = 0.0, temp = 0.0;  // h, V, and the last values read
  double esrSum = 0.0, esrTime = 0.0, tSum = 0.0, tTime = 0.0;
  // (U, time in h) of each line whose voltage is below that of every line
  // before it in the step: the first line below any level is among them.
  struct Fall {
    double u, t;
  };
  std::vector<Fall> falls;
};
extern PerChannel<RawStepScan> rawStepScan;

// Running results, one element per channel. Four-value writer: mA, mAh, mWh,
// Ohm; five-value writer: A, Ah, Wh, mOhm.
struct RsltPrmRec {
  PerChannel<uint8_t> RsltPESR{}, RsltDESR{};        // ESR codes of the current step
  PerChannel<uint8_t> RsltPESRPrv{}, RsltDESRPrv{};  // and of the step before
  PerChannel<double> QAcc{}, EAcc{};                 // charge and energy of the current step
  PerChannel<double> PrvT{};                         // step time of the previous record, s
  PerChannel<double> RsltTa{};                       // duration of the cycle's finished steps, h
  PerChannel<double> RsltTSm{};                      // step mean temperatures (five-value)
  PerChannel<int32_t> RsltTCnt{};
  PerChannel<double> RsltERaSm{};                    // step mean ESR values
  PerChannel<int32_t> RsltERaCnt{};
  PerChannel<double> QChg{}, QDch{}, EChg{}, EDch{};  // cycle sums by sign
  PerChannel<double> RsltCSm{};                      // step capacitances, F
  PerChannel<int32_t> RsltCCnt{};
  PerChannel<double> RsltERcSm{};
  PerChannel<int32_t> RsltERcCnt{};
  PerChannel<double> RsltERdSm{};
  PerChannel<int32_t> RsltERdCnt{};
  PerChannel<double> RsltUEnd{}, RsltIEnd{};         // U and I at the end of the step before
  PerChannel<uint8_t> RsltStpCd{};                   // mode code that opened the current step
};
extern RsltPrmRec RsltPrm;

// A failed open or write of the channel's RAW / CLK file has been reported
// and no write has succeeded since (not stored).
extern PerChannel<uint8_t> RwFlErrShwn, CkFlErrShwn;

// Clears the ring and the running results of one channel (a start).
void ClearWriterChannel(int ch);
void ResetWriterState();
