#include "run/journal/earlier_files.h"

#include <QSet>
#include <cstring>

#include "lang/title_lines.h"
#include "platform/cp1251.h"
#include "run/journal/journal_record.h"

namespace journal {

namespace {

constexpr auto kTag = static_cast<uint16_t>(JournalSection::EarlierFiles);

template <class T>
void put(QByteArray& b, T v) {
  b.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Reads what put wrote; anything that does not fit makes it fail, never
// read past the bytes.
class Reader {
 public:
  explicit Reader(const QByteArray& b) : p_(b.constData()), left_(static_cast<size_t>(b.size())) {}
  bool ok() const { return ok_; }
  template <class T>
  T num() {
    T v{};
    if (!ok_ || left_ < sizeof v) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    left_ -= sizeof v;
    return v;
  }
  QString text() {
    const uint32_t n = num<uint32_t>();
    if (!ok_ || left_ < n) {
      ok_ = false;
      return {};
    }
    const QString t = QString::fromUtf8(p_, static_cast<qsizetype>(n));
    p_ += n;
    left_ -= n;
    return t;
  }

 private:
  const char* p_;
  size_t left_;
  bool ok_ = true;
};

// A line of only blanks and NUL bytes (what a power cut leaves) is no line
// of anything.
bool blank(QByteArrayView line) {
  for (char c : line)
    if (c != '\0' && c != ' ' && c != '\r' && c != '\t') return false;
  return true;
}

}  // namespace

QByteArray earlierFilesSection(const std::vector<JournalPiece>& pieces, const std::vector<EarlierFileMoved>& moved) {
  QByteArray b;
  uint32_t begun = 0;
  for (const JournalPiece& p : pieces)
    if (p.create && p.began != 0) ++begun;
  if (begun == 0 && moved.empty()) return b;
  put(b, begun);
  for (size_t k = 0; k < pieces.size(); ++k) {
    const JournalPiece& p = pieces[k];
    if (!p.create || p.began == 0) continue;
    put(b, static_cast<uint32_t>(k));
    put(b, p.began);
    put(b, p.earlierAs);
    put(b, p.earlierKeptAs);
  }
  put(b, static_cast<uint32_t>(moved.size()));
  for (const EarlierFileMoved& m : moved) {
    const QByteArray path = m.path.toUtf8();
    put(b, static_cast<uint32_t>(path.size()));
    b.append(path);
    put(b, m.began);
    put(b, m.keptAs);
  }
  return b;
}

namespace {

struct Begun {
  uint32_t at;
  uint64_t began;
  int32_t as, keptAs;
};

// The record's section as it reads, whole; false when it is not there or
// does not read whole.
bool parse(const JournalRecord& r, std::vector<Begun>& begun, std::vector<EarlierFileMoved>& moved) {
  const auto it = r.sections.find(kTag);
  if (it == r.sections.end()) return false;
  Reader in(it->second);
  const uint32_t n = in.num<uint32_t>();
  for (uint32_t k = 0; k < n && in.ok(); ++k) {
    Begun g{};
    g.at = in.num<uint32_t>();
    g.began = in.num<uint64_t>();
    g.as = in.num<int32_t>();
    g.keptAs = in.num<int32_t>();
    if (g.at >= r.pieces.size() || !r.pieces[g.at].create || g.as < 0 || g.keptAs < 0) return false;
    begun.push_back(g);
  }
  const uint32_t m = in.num<uint32_t>();
  for (uint32_t k = 0; k < m && in.ok(); ++k) {
    EarlierFileMoved e;
    e.path = in.text();
    e.began = in.num<uint64_t>();
    e.keptAs = in.num<int32_t>();
    if (e.keptAs <= 0 || e.began == 0) return false;
    moved.push_back(std::move(e));
  }
  return in.ok();
}

}  // namespace

void readEarlierFiles(JournalRecord& r) {
  std::vector<Begun> begun;
  std::vector<EarlierFileMoved> moved;
  if (!parse(r, begun, moved)) return;
  for (const Begun& g : begun) {
    JournalPiece& p = r.pieces[g.at];
    p.began = g.began;
    p.earlierAs = g.as;
    p.earlierKeptAs = g.keptAs;
  }
}

std::vector<EarlierFileMoved> earlierFilesMovedIn(const JournalRecord& r) {
  std::vector<Begun> begun;
  std::vector<EarlierFileMoved> moved;
  if (!parse(r, begun, moved)) return {};
  return moved;
}

bool holdsOwnLines(QByteArrayView have, QByteArrayView beginning) {
  // The new file's own beginning, as far as it got (a write of it tried
  // again), or what a power cut left of it.
  bool ownBeginning = have.size() <= beginning.size();
  for (qsizetype k = 0; k < have.size() && ownBeginning; ++k) ownBeginning = have[k] == beginning[k] || have[k] == '\0';
  if (ownBeginning) return false;
  // The lines the new file holds anyway: one of them found elsewhere (a
  // write a lost write-back left out of place) is none of its own.
  QSet<QByteArrayView> theirs;
  for (qsizetype at = 0; at < beginning.size();) {
    qsizetype end = beginning.indexOf('\n', at);
    if (end < 0) end = beginning.size();
    theirs.insert(beginning.sliced(at, end - at));
    at = end + 1;
  }
  // A line past the column titles is a record; with no column titles at
  // all, every line is judged so (text of another kind is its own).
  bool titles = false, other = false;
  for (qsizetype at = 0; at < have.size();) {
    qsizetype end = have.indexOf('\n', at);
    if (end < 0) end = have.size();
    const QByteArrayView line = have.sliced(at, end - at);
    at = end + 1;
    if (blank(line)) continue;
    const bool own = !theirs.contains(line);
    if (titles && own) return true;
    if (titles) continue;
    other = other || own;
    titles = IsTitleLine(plat::fromCp1251(line));
  }
  return !titles && other;
}

}  // namespace journal
