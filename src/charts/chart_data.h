#pragma once
// What the charts keep beside each RAW and CLK line buffer, kept current as
// the writers append lines and built once when a buffer is replaced (on the
// worker thread that reads a file), so a chart rebuild and a history check
// cost what they show, not the length of the run:
//  - RAW: per cycle number, the counts and running values of both passes of
//    the chart's loading rules over that cycle's lines (the span and line
//    count of the time column; the span and the running Q and E sums of the
//    lines that convert whole), with those running values kept at every 8th
//    such line, so any line's point is found by reading at most 7 lines from
//    the nearest one, and the points the last rebuilds read, so the next
//    reads only the lines appended since; and what the history checks read
//    (the column-title line, the cycle numbers the lines carry, the last one).
//  - CLK: the values of every readable "  GNRL" cycle line, the largest
//    cycle, and which lines are cycles 0 and 1 (the hide options).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/line_store.h"

namespace plat {
class Memo;
}

// The column-title line of a buffer as the charts and history checks read
// it: the last line among the first 68 whose first seven characters are
// "  Cycle" or "   Цикл".
struct TitleSeen {
  int line = -1;    // -1: none (yet)
  int length = 0;   // characters of the title line
  int timeFormat = -1;  // of its time-column title (characters 14..22); -1 none
  bool ampere = false;  // the RAW chart reads the ampere layout
  bool ampereClk = false;  // the analysis chart reads the ampere layout
};

// One point's values of a RAW line, in the ampere layout's units.
struct RawPointValues {
  double span;        // time from the start of the cycle, s
  double U, I, T, ESR;
  double Q, E;        // the line's own Q and E
  double sumQ, sumE;  // the running sums up to and including the line
};

// Chart data read from a buffer's lines under its column-title line: a
// title line among the first 68 lines decides how the lines are read, so the
// lines before it are read again when one comes.
class TitledChartData : public plat::LineCompanion {
 public:
  void lineAppended(const plat::LineStore& store, int index, std::string_view bytes) final;
  const TitleSeen& title() const { return title_; }

 protected:
  // Forgets every line read (the title too).
  virtual void reset() = 0;
  // Reads line `index`.
  virtual void take(std::string_view bytes, int index) = 0;
  TitleSeen title_;
};

class RawChartData : public TitledChartData {
 public:
  static constexpr int kStride = 8;  // lines between kept running values

  // The lines of one cycle number.
  struct Cycle {
    // Span pass: lines whose time converts.
    double spanT = 0, prevTT = 0;
    int32_t countT = 0;
    // Load pass: lines whose fields all convert ("members").
    double spanL = 0, prevTL = 0, sumQ = 0, sumE = 0, prevQ = 0, prevE = 0;
    int32_t members = 0;
    // The running values after members 0, 8, 16, ...
    struct Kept {
      int32_t line;     // buffer line of the member
      uint16_t next;    // bit b: line + 1 + b is one of the next 7 members
      uint8_t flags;    // kRestart, kScattered
      double span, sumQ, sumE;
    };
    std::vector<Kept> kept;
    // The points read last, by first member and step: a later rebuild reads
    // only the members appended since (the members read never change).
    struct Picked {
      int first = -1, every = 0;
      std::vector<RawPointValues> values;
    };
    mutable std::vector<Picked> picked;  // the most recent last, at most kPickedKept
  };
  static constexpr size_t kPickedKept = 4;
  static constexpr uint8_t kRestart = 1;    // the member's time fell below the one before
  static constexpr uint8_t kScattered = 2;  // the next 7 members lie beyond 16 lines

  RawChartData() = default;
  RawChartData(const RawChartData& other);
  RawChartData& operator=(const RawChartData&) = delete;

  std::unique_ptr<plat::LineCompanion> clone() const override { return std::make_unique<RawChartData>(*this); }

  // The title can be read: it names a time column (is at least 14 characters).
  bool titleUsable() const { return title_.line >= 0 && title_.length >= 14; }
  // The lines of `cycle`, null when there are none.
  const Cycle* cycle(int32_t cycle) const;
  // True when every line's cycle field that reads as a number is `cycle` or
  // -1, and one is `cycle`.
  bool onlyCycle(int32_t cycle) const;
  // The cycle field of the last line (after the first) that has one.
  std::optional<int32_t> lastCycle() const { return lastCycle_; }

  // The values of members first, first + every, ... (below `cycle.members`)
  // of `key`'s lines in `store`, in order (valid until the next call). For
  // the thread that owns the store.
  const std::vector<RawPointValues>& points(const plat::LineStore& store, int32_t key, int first, int every) const;
  // Reads the values points() gives until `until` has passed (one at
  // least); false when some are left, for the next call to read on from
  // where this one stopped.
  bool readPoints(const plat::LineStore& store, int32_t key, int first, int every,
                  std::chrono::steady_clock::time_point until) const;

 private:
  // The values points() gives, read on from the last call, until `until`
  // when it is given; `complete` tells whether all were read. Null when the
  // cycle has no lines.
  const std::vector<RawPointValues>* read(const plat::LineStore& store, int32_t key, int first, int every,
                                          const std::chrono::steady_clock::time_point* until, bool& complete) const;
  void reset() override;
  void take(std::string_view bytes, int index) override;

  std::map<int32_t, Cycle> cycles_;
  int32_t lastKey_ = 0;
  Cycle* last_ = nullptr;  // the cycle of the last member, for the next line
  // Cycle fields that read as numbers, other than -1: the first one and
  // whether another one came.
  std::optional<int32_t> firstCycle_;
  bool otherCycle_ = false;
  std::optional<int32_t> lastCycle_;
};

// One readable "  GNRL" line of a CLK buffer, in the ampere layout's units.
struct ClkRow {
  int32_t cycle;
  double t, esr, q, e, c, erc, erd, ilk, efq, efe;
};

class ClkChartData : public TitledChartData {
 public:
  std::unique_ptr<plat::LineCompanion> clone() const override { return std::make_unique<ClkChartData>(*this); }

  bool hasTitle() const { return title_.line >= 0; }
  const std::vector<ClkRow>& rows() const { return rows_; }
  int32_t maxCycle() const { return maxCycle_; }
  // Rows whose cycle is 0, and 1.
  const std::vector<int32_t>& zeroRows() const { return zero_; }
  const std::vector<int32_t>& oneRows() const { return one_; }

 private:
  void reset() override;
  void take(std::string_view bytes, int index) override;

  std::vector<ClkRow> rows_;
  int32_t maxCycle_ = -1;
  std::vector<int32_t> zero_, one_;
};

// The chart data of a RAW or CLK line buffer, made from its lines the first
// time when the buffer has none yet. While a file is being read into the
// buffer: null (the charts draw it once it is in).
const RawChartData* rawChartData(plat::Memo* memo);
const ClkChartData* clkChartData(plat::Memo* memo);
// The same, waiting for a file being read into the buffer.
const RawChartData* rawChartDataNow(plat::Memo* memo);
const ClkChartData* clkChartDataNow(plat::Memo* memo);
// Makers of empty chart data, for the line buffers' companion factories.
std::unique_ptr<plat::LineCompanion> makeRawChartData();
std::unique_ptr<plat::LineCompanion> makeClkChartData();
