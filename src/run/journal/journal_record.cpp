#include "run/journal/journal_record.h"

#include <cstring>
#include <utility>

#include "core/channels.h"

namespace journal {

namespace {

// FNV-1a, 64 bits.
uint64_t fnv(const char* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t k = 0; k < size; ++k) h = (h ^ static_cast<uint8_t>(data[k])) * 1099511628211ull;
  return h;
}

// --- A record's bytes: each field as the machine holds it (the file never
// leaves the working folder of the PC that wrote it) ---

class Out {
 public:
  explicit Out(QByteArray& b) : b_(b) {}
  template <class T>
  void num(T v) {
    b_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void bytes(const QByteArray& v) {
    num(static_cast<uint32_t>(v.size()));
    b_.append(v);
  }
  void text(const QString& v) { bytes(v.toUtf8()); }
  void entry(const KpBfEntry& e) {
    num(e.KpBfClk);
    num(e.KpBfStp);
    num(e.KpBfMd);
    for (double v : {e.KpBfTm, e.KpBfESR, e.KpBfU, e.KpBfI, e.KpBfT}) num(v);
  }

 private:
  QByteArray& b_;
};

// Reads what Out wrote; anything that does not fit makes it fail, never
// read past the record.
class In {
 public:
  In(const char* p, size_t size) : p_(p), left_(size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return left_ == 0; }
  template <class T>
  T num() {
    T v{};
    if (!take(sizeof v)) return v;
    std::memcpy(&v, p_ - sizeof v, sizeof v);
    return v;
  }
  QByteArray bytes() {
    const uint32_t n = num<uint32_t>();
    if (!ok_ || !take(n)) return {};
    return QByteArray(p_ - n, static_cast<qsizetype>(n));
  }
  QString text() { return QString::fromUtf8(bytes()); }
  KpBfEntry entry() {
    KpBfEntry e;
    e.KpBfClk = num<int32_t>();
    e.KpBfStp = num<uint8_t>();
    e.KpBfMd = num<uint8_t>();
    for (double* v : {&e.KpBfTm, &e.KpBfESR, &e.KpBfU, &e.KpBfI, &e.KpBfT}) *v = num<double>();
    return e;
  }

 private:
  bool take(size_t n) {
    if (!ok_ || n > left_) {
      ok_ = false;
      return false;
    }
    p_ += n;
    left_ -= n;
    return true;
  }
  const char* p_;
  size_t left_;
  bool ok_ = true;
};

void putCheckpoint(Out& o, const JournalCheckpoint& c) {
  o.num(c.runId);
  o.num(c.ended);
  o.num(c.cycle);
  o.num(c.saveOn);
  o.text(c.endText);
  o.num(c.ringWr);
  o.num(c.ringLastCycle);
  for (uint8_t v : c.codes) o.num(v);
  for (double v : c.values) o.num(v);
  for (int32_t v : c.counts) o.num(v);
  o.num(static_cast<uint8_t>(c.whole));
  if (c.whole) {
    for (size_t k = 0; k < kKpBfSize; ++k) o.entry(k < c.ring.size() ? c.ring[k] : KpBfEntry{});
  } else {
    o.num(static_cast<uint8_t>(c.ringEntries.size()));
    for (const auto& [at, e] : c.ringEntries) {
      o.num(at);
      o.entry(e);
    }
  }
}

bool getCheckpoint(In& in, JournalCheckpoint& c) {
  c.runId = in.num<uint64_t>();
  c.ended = in.num<uint8_t>();
  c.cycle = in.num<int32_t>();
  c.saveOn = in.num<uint8_t>();
  c.endText = in.text();
  c.ringWr = in.num<int32_t>();
  c.ringLastCycle = in.num<int32_t>();
  for (uint8_t& v : c.codes) v = in.num<uint8_t>();
  for (double& v : c.values) v = in.num<double>();
  for (int32_t& v : c.counts) v = in.num<int32_t>();
  c.whole = in.num<uint8_t>() != 0;
  if (c.whole) {
    c.ring.resize(kKpBfSize);
    for (KpBfEntry& e : c.ring) e = in.entry();
  } else {
    const int n = in.num<uint8_t>();
    for (int k = 0; k < n && in.ok(); ++k) {
      const uint8_t at = in.num<uint8_t>();
      const KpBfEntry e = in.entry();
      if (at >= kKpBfSize) return false;
      c.ringEntries.emplace_back(at, e);
    }
  }
  return in.ok() && c.runId != 0 && c.ringWr >= 0 && c.ringWr < kKpBfSize;
}

}  // namespace

// A sum of a record's bytes, eight at a time in four lanes (as xxHash's
// 64-bit one goes): what the read-back compares the file's bytes with. The
// checksum a restart checks takes a byte a step; going through every
// record a restart needs after each block that way cost more than the
// block's own write on a disk.
uint64_t sumOf(const char* data, size_t size) {
  constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  const auto rotl = [](uint64_t v, int r) { return (v << r) | (v >> (64 - r)); };
  const auto word = [data](size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, data + at, sizeof v);
    return v;
  };
  const auto round = [&](uint64_t acc, uint64_t v) { return rotl(acc + v * k2, 31) * k1; };
  uint64_t lanes[4] = {k1 + k2, k2, 0, 0 - k1};
  size_t at = 0;
  for (; at + 32 <= size; at += 32)
    for (size_t l = 0; l < 4; ++l) lanes[l] = round(lanes[l], word(at + 8 * l));
  uint64_t h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18) + size;
  for (; at + 8 <= size; at += 8) h = rotl(h ^ round(0, word(at)), 27) * k1 + k3;
  for (; at < size; ++at) h = rotl(h ^ (static_cast<uint8_t>(data[at]) * k3), 11) * k1;
  h ^= h >> 33;
  h *= k2;
  h ^= h >> 29;
  h *= k3;
  return h ^ (h >> 32);
}

int64_t pagesOf(int64_t bytes) { return (bytes + kJournalPage - 1) / kJournalPage * kJournalPage; }

// A whole record: the header, the channels' checkpoints, the pieces, and
// the checksum of all before it.
QByteArray encode(const JournalRecord& r) {
  QByteArray b;
  Out o(b);
  o.num(kMagic);
  o.num(kVersion);
  o.num(uint16_t{0});
  o.num(uint32_t{0});  // the length, set below
  o.num(uint32_t{0});
  o.num(r.seq);
  o.num(r.base);
  uint16_t mask = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (r.ch[ch]) mask = static_cast<uint16_t>(mask | 1u << ch);
  o.num(mask);
  for (int ch = 0; ch < kChannels; ++ch)
    if (r.ch[ch]) putCheckpoint(o, *r.ch[ch]);
  o.num(static_cast<uint32_t>(r.pieces.size()));
  for (const JournalPiece& p : r.pieces) {
    o.text(p.path);
    o.num(p.ch);
    o.num(p.clk);
    o.num(p.create);
    o.num(p.offset);
    o.bytes(p.bytes);
  }
  // No record is written with the channels whose state an earlier record
  // keeps (`heldIn`): only a journal an earlier build left holds them, and
  // decode still reads them. Their mask stays, empty, before the sections.
  if (!r.sections.empty()) {
    o.num(uint16_t{0});
    o.num(static_cast<uint16_t>(r.sections.size()));
    for (const auto& [tag, bytes] : r.sections) {
      o.num(tag);
      o.bytes(bytes);
    }
  }
  const uint32_t length = static_cast<uint32_t>(b.size() + kCheckBytes);
  std::memcpy(b.data() + 8, &length, sizeof length);
  o.num(fnv(b.constData(), static_cast<size_t>(b.size())));
  // A record waiting for the storage keeps these bytes: none to spare.
  b.squeeze();
  return b;
}

// The record that begins at data, if one whole one does.
bool decode(const char* data, int64_t avail, JournalRecord& r) {
  if (avail < kHeaderBytes + kCheckBytes) return false;
  In head(data, kHeaderBytes);
  if (head.num<uint32_t>() != kMagic || head.num<uint16_t>() != kVersion) return false;
  (void)head.num<uint16_t>();
  const uint32_t length = head.num<uint32_t>();
  if (length < kHeaderBytes + kCheckBytes || length > avail) return false;
  uint64_t check = 0;
  std::memcpy(&check, data + length - kCheckBytes, kCheckBytes);
  if (check != fnv(data, length - kCheckBytes)) return false;
  (void)head.num<uint32_t>();
  r = JournalRecord{};
  r.seq = head.num<uint64_t>();
  r.base = head.num<uint64_t>();
  r.bytes = length;
  if (r.seq == 0 || r.base == 0 || r.base > r.seq) return false;
  In in(data + kHeaderBytes, length - kHeaderBytes - kCheckBytes);
  const uint16_t mask = in.num<uint16_t>();
  for (int ch = 0; ch < kChannels && in.ok(); ++ch) {
    if ((mask >> ch & 1) == 0) continue;
    JournalCheckpoint c;
    if (!getCheckpoint(in, c)) return false;
    r.ch[ch] = std::move(c);
  }
  const uint32_t pieces = in.num<uint32_t>();
  for (uint32_t k = 0; k < pieces && in.ok(); ++k) {
    JournalPiece p;
    p.path = in.text();
    p.ch = in.num<uint8_t>();
    p.clk = in.num<uint8_t>();
    p.create = in.num<uint8_t>();
    p.offset = in.num<int64_t>();
    p.bytes = in.bytes();
    if (!in.ok() || p.ch >= kChannels || p.offset < 0 || p.path.isEmpty() || (p.create && p.offset != 0)) return false;
    r.pieces.push_back(std::move(p));
  }
  if (!in.ok() || in.atEnd()) return in.ok();
  // A record within its own chain keeps the state of each channel named
  // here: the record itself (which then holds it), or an earlier one.
  const uint16_t held = in.num<uint16_t>();
  for (int ch = 0; ch < kChannels && in.ok(); ++ch) {
    if ((held >> ch & 1) == 0) continue;
    const uint64_t at = in.num<uint64_t>();
    if (at < r.base || at > r.seq || (at == r.seq) != r.ch[ch].has_value()) return false;
    r.heldIn[ch] = at;
  }
  if (!in.ok() || in.atEnd()) return in.ok();
  const uint16_t sections = in.num<uint16_t>();
  for (uint16_t k = 0; k < sections && in.ok(); ++k) {
    const uint16_t tag = in.num<uint16_t>();
    QByteArray bytes = in.bytes();
    if (in.ok()) r.sections[tag] = std::move(bytes);
  }
  return in.ok();
}

// A record at its place, as its bytes say it.
JournalPlaced placedOf(const JournalRecord& r, QByteArrayView bytes) {
  JournalPlaced p{r.seq, r.at, pagesOf(r.bytes), r.base, r.bytes, bytes.first(kHeaderBytes).toByteArray(), 0,
                  sumOf(bytes.data(), static_cast<size_t>(r.bytes))};
  std::memcpy(&p.check, bytes.data() + r.bytes - kCheckBytes, kCheckBytes);
  return p;
}

}  // namespace journal
