// What is here: what the charts keep beside each RAW and CLK line buffer (the
// buffers' companions, installed by bindChartHandlers, or made at first use):
// per cycle of a RAW buffer the counts, spans and running Q and E sums of
// both loading passes, kept at every 8th line that converts so any line's
// point is read from at most 7 lines after one; the column-title line and the
// cycle numbers the history checks read; per CLK buffer the values of every
// readable " GNRL" line. Kept current line by line as the writers append,
// built once when a buffer is replaced (on the worker that reads a file), so
// a rebuild costs what it shows. A buffer whose file is still being read
// shows nothing until it is in. The points a decimation picks are kept once
// read; readPoints reads them up to a given time and goes on from there at
// the next call.
#include "charts/chart_data.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>

#include "charts/clk_lines.h"
#include "lang/title_lines.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "platform/number_text.h"
#include "run/time_format.h"

namespace {

// A line's text: the bytes of a line of digits and blanks are its characters,
// any other line goes through the code page.
class LineText {
 public:
  explicit LineText(std::string_view bytes) {
    if (bytes.size() <= buf_.size()) {
      bool ascii = true;
      for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) {
          ascii = false;
          break;
        }
        buf_[i] = b;
      }
      if (ascii) {
        view_ = QStringView(buf_.data(), static_cast<qsizetype>(bytes.size()));
        return;
      }
    }
    text_ = plat::fromCp1251(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    view_ = text_;
  }
  QStringView view() const { return view_; }

 private:
  std::array<char16_t, 128> buf_;
  QString text_;
  QStringView view_;
};

bool startsAsTitle(std::string_view bytes) { return IsTitleLine(LineText(bytes.substr(0, 7)).view()); }

TitleSeen readTitle(QStringView line, int index) {
  TitleSeen t;
  t.line = index;
  t.length = static_cast<int>(line.size());
  const QStringView timeTitle = LineField(line, 14, 9);
  t.timeFormat = timeTitle.isEmpty() ? -1 : TmFrmtOfTtl(timeTitle);
  const TitleInfo info = RecogniseTitle(line);
  t.ampere = info.layout == TitleLayout::WithTemperature && !info.isClk;
  t.ampereClk = IsAmpereClkTitle(line);
  return t;
}

// The cycle number a RAW line belongs to for the chart: its first seven
// characters are the number right-aligned with blanks, as the writer puts it
// (a line of cycle c is one whose first seven characters are c in decimal
// padded to seven).
std::optional<int32_t> chartCycle(std::string_view b) {
  if (b.size() < 7) return std::nullopt;
  size_t i = 0;
  while (i < 7 && b[i] == ' ') ++i;
  if (i == 7) return std::nullopt;
  const bool negative = b[i] == '-';
  if (negative) ++i;
  if (i == 7 || (b[i] == '0' && i < 6)) return std::nullopt;  // no digit, or a leading zero
  int32_t v = 0;
  for (; i < 7; ++i) {
    if (b[i] < '0' || b[i] > '9') return std::nullopt;
    v = v * 10 + (b[i] - '0');
  }
  if (negative && v == 0) return std::nullopt;  // "-0" is never written
  return negative ? -v : v;
}

// The cycle field as the history checks read it: characters 1..7 as a whole
// number, blanks around it allowed.
std::optional<int32_t> historyCycle(std::string_view b) {
  if (b.size() < 7) return std::nullopt;
  std::array<char16_t, 7> c{};
  for (size_t i = 0; i < 7; ++i) {
    const auto u = static_cast<unsigned char>(b[i]);
    if (u >= 0x80) return std::nullopt;  // never in a number
    c[i] = u;
  }
  return plat::parseInt(QStringView(c.data(), 7));
}

// The time of a RAW line in seconds, by the title's time format; every line's
// time is 0 under a title whose time column names no format.
std::optional<double> lineTime(QStringView line, int timeFormat) {
  if (timeFormat < 0) return 0.0;
  return TryPrsTm(LineField(line, 14, 9), timeFormat);
}

struct LineValues {
  double U, I, T, ESR, Q, E;
};
// The values of a RAW data line in ampere units; false when a field does not convert.
bool lineValues(QStringView line, bool ampere, LineValues& v) {
  std::optional<double> u, i, t, esr, q, e;
  u = plat::parseDouble(LineField(line, 23, 7));
  if (ampere) {
    i = plat::parseDouble(LineField(line, 30, 7));
    t = plat::parseDouble(LineField(line, 37, 5));
    esr = plat::parseDouble(LineField(line, 42, 7));
    q = plat::parseDouble(LineField(line, 49, 7));
    e = plat::parseDouble(LineField(line, 56, 7));
  } else {
    i = plat::parseDouble(LineField(line, 30, 8));
    t = 0.0;
    esr = plat::parseDouble(LineField(line, 38, 7));
    q = plat::parseDouble(LineField(line, 45, 9));
    e = plat::parseDouble(LineField(line, 54, 9));
  }
  if (!u || !i || !t || !esr || !q || !e) return false;
  if (ampere)
    v = {*u, *i, *t, *esr, *q, *e};
  else
    v = {*u, *i * 0.001, 0.0, *esr * 1000.0, *q * 0.001, *e * 0.001};
  return true;
}

// The time step of one line added to a span: the increase over the previous
// line, or the whole time when the column started again.
void addSpan(double t, double& span, double& prevT) {
  span += t >= prevT ? t - prevT : t;
  prevT = t;
}

// The running Q and E sums: increases add up; where the time column starts
// again the sums stay and the next line's values count from 0.
// True when the time column started again.
bool addSums(double t, double prevT, double q, double e, double& sumQ, double& sumE, double& prevQ, double& prevE) {
  if (t >= prevT) {
    sumQ += q - prevQ;
    sumE += e - prevE;
    prevQ = q;
    prevE = e;
    return false;
  }
  prevQ = 0;
  prevE = 0;
  return true;
}

// Q and E of a RAW data line in ampere units; false when a field of the line
// does not convert. Reads only the fields a line between two points needs
// (the line is known to convert whole).
bool lineSums(QStringView line, bool ampere, double& q, double& e) {
  const auto qv = plat::parseDouble(ampere ? LineField(line, 49, 7) : LineField(line, 45, 9));
  const auto ev = plat::parseDouble(ampere ? LineField(line, 56, 7) : LineField(line, 54, 9));
  if (!qv || !ev) return false;
  q = ampere ? *qv : *qv * 0.001;
  e = ampere ? *ev : *ev * 0.001;
  return true;
}

// Reads the members of one cycle's lines in order, from any member: the
// running values come from the nearest kept ones before it, and the lines
// between are read again.
class MemberWalker {
 public:
  MemberWalker(const plat::LineStore& store, const RawChartData::Cycle& cycle, int32_t key, const TitleSeen& title)
      : store_(store), cycle_(cycle), key_(key), title_(title) {}

  // Moves to member `o`: on from the current member within its stretch of
  // kept values, else from the kept values of o's stretch.
  void moveTo(int o) {
    if (member_ < 0 || o < member_ || o / RawChartData::kStride != member_ / RawChartData::kStride) {
      seek(o);
      return;
    }
    while (member_ < o) step(member_ + 1 == o);
  }
  RawPointValues values() const { return {span_, v_.U, v_.I, v_.T, v_.ESR, v_.Q, v_.E, sumQ_, sumE_}; }

 private:
  // Reads the reader's current line: all its values, or (`whole` false) the
  // time, Q and E only. False when it is no member.
  bool read(double& t, bool whole) {
    const LineText text(reader_->bytes());
    const auto time = lineTime(text.view(), title_.timeFormat);
    if (!time) return false;
    t = *time;
    return whole ? lineValues(text.view(), title_.ampere, v_) : lineSums(text.view(), title_.ampere, v_.Q, v_.E);
  }
  void seek(int o) {
    kept_ = o / RawChartData::kStride;
    const RawChartData::Cycle::Kept& k = cycle_.kept[static_cast<size_t>(kept_)];
    reader_.emplace(store_, k.line);
    reader_->next();
    member_ = kept_ * RawChartData::kStride;
    double t = 0;
    read(t, member_ == o);
    span_ = k.span;
    sumQ_ = k.sumQ;
    sumE_ = k.sumE;
    prevT_ = t;
    const bool restart = k.flags & RawChartData::kRestart;
    prevQ_ = restart ? 0 : v_.Q;
    prevE_ = restart ? 0 : v_.E;
    bit_ = 0;
    while (member_ < o) step(member_ + 1 == o);
  }
  // On to the next member of the same stretch.
  void step(bool whole) {
    const RawChartData::Cycle::Kept& k = cycle_.kept[static_cast<size_t>(kept_)];
    double t = 0;
    if (!(k.flags & RawChartData::kScattered)) {
      while (bit_ < 16 && !(k.next & (1u << bit_))) ++bit_;
      const int line = k.line + 1 + bit_;
      ++bit_;
      while (reader_->index() < line && reader_->next()) {
      }
      read(t, whole);
    } else {
      // The members of this stretch lie far apart: the lines between are
      // told apart as the appending told them.
      while (reader_->next()) {
        if (chartCycle(reader_->bytes()) == key_ && read(t, true)) break;
      }
    }
    addSums(t, prevT_, v_.Q, v_.E, sumQ_, sumE_, prevQ_, prevE_);
    addSpan(t, span_, prevT_);
    ++member_;
  }

  const plat::LineStore& store_;
  const RawChartData::Cycle& cycle_;
  int32_t key_;
  const TitleSeen& title_;
  std::optional<plat::LineStore::Reader> reader_;
  int member_ = -1;
  int kept_ = 0;
  int bit_ = 0;
  LineValues v_{};
  double span_ = 0, sumQ_ = 0, sumE_ = 0, prevT_ = 0, prevQ_ = 0, prevE_ = 0;
};

}  // namespace

void TitledChartData::lineAppended(const plat::LineStore& store, int index, std::string_view bytes) {
  if (index < kTitleLines && startsAsTitle(bytes)) {
    reset();
    title_ = readTitle(LineText(bytes).view(), index);
    plat::LineStore::Reader reader(store, 0);
    while (reader.next() && reader.index() <= index) take(reader.bytes(), reader.index());
    return;
  }
  take(bytes, index);
}

RawChartData::RawChartData(const RawChartData& other)
    : TitledChartData(other),
      cycles_(other.cycles_),
      firstCycle_(other.firstCycle_),
      otherCycle_(other.otherCycle_),
      lastCycle_(other.lastCycle_) {}

void RawChartData::reset() {
  title_ = {};
  cycles_.clear();
  last_ = nullptr;
  firstCycle_.reset();
  otherCycle_ = false;
  lastCycle_.reset();
}

void RawChartData::take(std::string_view bytes, int index) {
  if (const auto c = historyCycle(bytes)) {
    if (*c != -1) {
      if (!firstCycle_)
        firstCycle_ = *c;
      else if (*firstCycle_ != *c)
        otherCycle_ = true;
    }
    if (index >= 1) lastCycle_ = *c;
  }
  if (!titleUsable()) return;
  const auto key = chartCycle(bytes);
  if (!key) return;
  if (!last_ || lastKey_ != *key) {
    last_ = &cycles_[*key];
    lastKey_ = *key;
  }
  Cycle& c = *last_;
  const LineText text(bytes);
  const auto t = lineTime(text.view(), title_.timeFormat);
  if (!t) return;
  addSpan(*t, c.spanT, c.prevTT);
  ++c.countT;
  LineValues v;
  if (!lineValues(text.view(), title_.ampere, v)) return;
  const bool restart = addSums(*t, c.prevTL, v.Q, v.E, c.sumQ, c.sumE, c.prevQ, c.prevE);
  addSpan(*t, c.spanL, c.prevTL);
  const int32_t member = c.members++;
  if (member % kStride == 0) {
    c.kept.push_back({index, 0, static_cast<uint8_t>(restart ? kRestart : 0), c.spanL, c.sumQ, c.sumE});
    return;
  }
  Cycle::Kept& k = c.kept.back();
  const int gap = index - k.line - 1;
  if (gap < 16)
    k.next = static_cast<uint16_t>(k.next | (1u << gap));
  else
    k.flags |= kScattered;
}

const RawChartData::Cycle* RawChartData::cycle(int32_t cycle) const {
  const auto it = cycles_.find(cycle);
  return it == cycles_.end() ? nullptr : &it->second;
}

bool RawChartData::onlyCycle(int32_t cycle) const { return firstCycle_ == cycle && !otherCycle_; }

const std::vector<RawPointValues>& RawChartData::points(const plat::LineStore& store, int32_t key, int first, int every) const {
  static const std::vector<RawPointValues> none;
  bool complete = true;
  const std::vector<RawPointValues>* values = read(store, key, first, every, nullptr, complete);
  return values ? *values : none;
}

bool RawChartData::readPoints(const plat::LineStore& store, int32_t key, int first, int every,
                              std::chrono::steady_clock::time_point until) const {
  bool complete = true;
  read(store, key, first, every, &until, complete);
  return complete;
}

const std::vector<RawPointValues>* RawChartData::read(const plat::LineStore& store, int32_t key, int first, int every,
                                                      const std::chrono::steady_clock::time_point* until,
                                                      bool& complete) const {
  complete = true;
  const Cycle* c = cycle(key);
  if (!c || every < 1 || first < 0) return nullptr;
  auto& kept = c->picked;
  auto it = std::find_if(kept.begin(), kept.end(), [&](const Cycle::Picked& p) { return p.first == first && p.every == every; });
  if (it == kept.end()) {
    if (kept.size() >= kPickedKept) kept.erase(kept.begin());
    kept.push_back({first, every, {}});
    it = kept.end() - 1;
  } else if (it != kept.end() - 1) {
    std::rotate(it, it + 1, kept.end());
    it = kept.end() - 1;
  }
  std::vector<RawPointValues>& values = it->values;
  const int64_t from = first + static_cast<int64_t>(every) * static_cast<int64_t>(values.size());
  if (from < c->members) {
    MemberWalker walker(store, *c, key, title_);
    for (int64_t o = from; o < c->members; o += every) {
      // The clock is read every 16 points (a point costs a few microseconds).
      if (until && o > from && (o - from) / every % 16 == 0 && std::chrono::steady_clock::now() >= *until) {
        complete = false;
        break;
      }
      walker.moveTo(static_cast<int>(o));
      values.push_back(walker.values());
    }
  }
  return &values;
}

void ClkChartData::reset() {
  title_ = {};
  rows_.clear();
  maxCycle_ = -1;
  zero_.clear();
  one_.clear();
}

void ClkChartData::take(std::string_view bytes, int) {
  if (!hasTitle()) return;
  const auto v = ReadClkCycleLine(LineText(bytes).view(), title_.ampereClk);
  if (!v) return;
  const auto row = static_cast<int32_t>(rows_.size());
  rows_.push_back({v->cycle, v->t, v->esr, v->q, v->e, v->c, v->erc, v->erd, v->ilk, v->efq, v->efe});
  maxCycle_ = std::max(maxCycle_, v->cycle);
  if (v->cycle == 0) zero_.push_back(row);
  if (v->cycle == 1) one_.push_back(row);
}

std::unique_ptr<plat::LineCompanion> makeRawChartData() { return std::make_unique<RawChartData>(); }
std::unique_ptr<plat::LineCompanion> makeClkChartData() { return std::make_unique<ClkChartData>(); }

namespace {

template <class Data>
const Data* chartDataOf(plat::Memo* memo, plat::CompanionFactory make) {
  if (!memo) return nullptr;
  if (auto* d = dynamic_cast<const Data*>(memo->companion())) return d;
  memo->setCompanionFactory(std::move(make));
  return dynamic_cast<const Data*>(memo->companion());
}

}  // namespace

const RawChartData* rawChartDataNow(plat::Memo* memo) { return chartDataOf<RawChartData>(memo, makeRawChartData); }
const ClkChartData* clkChartDataNow(plat::Memo* memo) { return chartDataOf<ClkChartData>(memo, makeClkChartData); }
const RawChartData* rawChartData(plat::Memo* memo) { return memo && !memo->isLoading() ? rawChartDataNow(memo) : nullptr; }
const ClkChartData* clkChartData(plat::Memo* memo) { return memo && !memo->isLoading() ? clkChartDataNow(memo) : nullptr; }
