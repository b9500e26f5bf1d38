/*
 * Packs per-channel restart data into a journal record and reads it back, and numbers the names
 * under which earlier result files are kept. addRestartSections writes the sections, and
 * channelPlacesOf parses two of them from the record alone, without touching the state kept here.
 * A number is reserved by earlierNameFor and released by earlierFileEnded once the piece is
 * written. When the number really used differs, earlierFileEnded queues a correction in gMoved,
 * which the next addRestartSections call takes and empties.
 */
#include "run/results/restart_facts.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "core/channels.h"
#include "run/journal/earlier_files.h"
#include "run/journal/journal_record.h"

namespace {

constexpr auto kEarlierFiles = static_cast<uint16_t>(journal::JournalSection::EarlierFiles);
constexpr auto kCyclesBegun = static_cast<uint16_t>(journal::JournalSection::CyclesBegun);
constexpr auto kResultDrives = static_cast<uint16_t>(journal::JournalSection::ResultDrives);

// The names given to earlier files at a path: the highest the writer kept
// one under, and those given to beginnings it has not written yet.
struct EarlierNames {
  int32_t kept = 0;
  std::multiset<int32_t> given;
};
QHash<QString, EarlierNames> gNames;
// Earlier files kept under other names than their records gave, for the
// next record.
std::vector<journal::EarlierFileMoved> gMoved;
uint64_t gGeneration = 0;

// What is kept here belongs to the state it was made in.
void sameState() {
  // Functions that use gNames or gMoved call this first, so numbers from a former state never
  // reach the new one.
  if (gGeneration == resultGeneration) return;
  gNames.clear();
  gMoved.clear();
  gGeneration = resultGeneration;
}

// Copies the value's raw bytes, so the argument's type fixes the stored width. Reader::num must be
// called with that same type, hence the explicit casts in the callers.
template <class T>
void put(QByteArray& b, T v) {
  b.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void putText(QByteArray& b, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The length counts UTF-8 bytes, not characters; an empty text still takes its four length
  // bytes.
  put(b, static_cast<uint32_t>(bytes.size()));
  b.append(bytes);
}

// Reads what put wrote, never past the bytes; anything that does not fit
// ends it.
class Reader {
 public:
  explicit Reader(const QByteArray& b) : b_(b) {}
  bool more() const { return ok_ && at_ < b_.size(); }
  bool ok() const { return ok_; }
  template <class T>
  T num() {
    T v{};
    // A failure is final: at_ stays put, later reads return zero or empty values, and more() turns
    // false, which ends the callers' loops.
    if (!ok_ || b_.size() - at_ < static_cast<qsizetype>(sizeof v)) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, b_.constData() + at_, sizeof v);
    at_ += static_cast<qsizetype>(sizeof v);
    return v;
  }
  QString text() {
    const uint32_t n = num<uint32_t>();
    if (!ok_ || b_.size() - at_ < static_cast<qsizetype>(n)) {
      ok_ = false;
      return {};
    }
    const QString t = QString::fromUtf8(b_.constData() + at_, static_cast<qsizetype>(n));
    at_ += static_cast<qsizetype>(n);
    return t;
  }

 private:
  // Held by reference, so the byte array must outlive the Reader.
  const QByteArray& b_;
  qsizetype at_ = 0;
  bool ok_ = true;
};

}  // namespace

void addRestartSections(JournalRecord& r) {
  sameState();
  const QByteArray earlier = journal::earlierFilesSection(r.pieces, gMoved);
  gMoved.clear();
  if (!earlier.isEmpty()) r.sections[kEarlierFiles] = earlier;
  QByteArray cycles, drives;
  for (int ch = 0; ch < kChannels; ++ch) {
    const auto& c = r.ch[static_cast<size_t>(ch)];
    if (!c) continue;
    const RawCyclesBegun& begun = rawCyclesBegun[static_cast<size_t>(ch)];
    // With 12 begun and the record at cycle 9, the same run gives 12, while another run's 12 is
    // ignored and gives 9.
    const int32_t highest = std::max(begun.runId == c->runId ? begun.highest : 0, c->cycle);
    if (highest > 0) {
      put(cycles, static_cast<uint8_t>(ch));
      put(cycles, highest);
    }
    const ResultDrives& d = resultDrives[static_cast<size_t>(ch)];
    if (!d.raw.isEmpty() || !d.clk.isEmpty()) {
      put(drives, static_cast<uint8_t>(ch));
      putText(drives, d.raw);
      putText(drives, d.clk);
    }
  }
  if (!cycles.isEmpty()) r.sections[kCyclesBegun] = cycles;
  if (!drives.isEmpty()) r.sections[kResultDrives] = drives;
}

std::optional<ChannelPlaces> channelPlacesOf(const JournalRecord& r, int ch) {
  if (ch < 0 || ch >= kChannels) return std::nullopt;
  std::optional<ChannelPlaces> places;
  if (const auto it = r.sections.find(kCyclesBegun); it != r.sections.end()) {
    Reader in(it->second);
    while (in.more()) {
      const auto c = in.num<uint8_t>();
      const auto highest = in.num<int32_t>();
      if (in.ok() && c == ch && highest > 0) places.emplace().cyclesBegun = highest;
    }
  }
  if (const auto it = r.sections.find(kResultDrives); it != r.sections.end()) {
    Reader in(it->second);
    while (in.more()) {
      const auto c = in.num<uint8_t>();
      ResultDrives d;
      d.raw = in.text();
      d.clk = in.text();
      // Both texts are read before the channel is compared, so that skipping an entry leaves the
      // reader at the next one.
      if (!in.ok() || c != ch) continue;
      // A second emplace would wipe the cyclesBegun found above.
      if (!places) places.emplace();
      places->drives = d;
    }
  }
  return places;
}

int32_t earlierNameFor(const QString& path) {
  sameState();
  EarlierNames& e = gNames[path];
  // With 3 kept and 4 and 5 given, the result is 6; with nothing known it is 1. Inserting it at
  // once keeps two unwritten beginnings from sharing a number.
  int32_t n = e.kept;
  if (!e.given.empty()) n = std::max(n, *e.given.rbegin());
  e.given.insert(n + 1);
  return n + 1;
}

void earlierFileEnded(const QString& path, ResultPiece& p, bool written, int32_t keptAs) {
  sameState();
  EarlierNames& e = gNames[path];
  if (keptAs > 0) e.kept = std::max(e.kept, keptAs);
  // An unwritten piece keeps its number reserved, because it will be tried again with it.
  if (written)
    if (const auto it = e.given.find(p.earlierAs); it != e.given.end()) e.given.erase(it);
  // A piece given 4 but kept as 6 passes once; a repeated report of 6 then matches earlierKeptAs
  // and queues nothing.
  if (keptAs <= 0 || keptAs == p.earlierAs || keptAs == p.earlierKeptAs) return;
  p.earlierKeptAs = keptAs;
  // A piece not yet in a record takes the name there itself.
  if (p.record != 0 && p.began != 0) gMoved.push_back({path, p.began, keptAs});
}

bool earlierFilesToRecord() {
  sameState();
  return !gMoved.empty();
}
