#pragma once
// State of the record writers: the ring of each channel's last records (to
// drop repeats) and the running step and cycle results. Both are kept in the
// settings file, so a writer restarted during a test continues where it was.
#include <QString>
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

// Ring entries made from the lines of a result file when the writer went on
// from its files after a restart (not stored): the line's head (columns
// 1..44 / 1..48), with which a record is compared as text, since the file
// keeps its values only as rounded texts; a device sends the records of a
// block it saw unacknowledged again after the restart. Empty for an entry
// of a record the writer took itself.
extern PerChannel<std::array<QString, kKpBfSize>> ringHeads;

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
