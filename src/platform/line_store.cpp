// What is here: LineStore: lines kept as cp1251 bytes coded against the line
// before in blocks of 16 (about 12 bytes for a 62-character result line), a
// line appended at the same cost however many there are, a LineCompanion told
// of every line; LineRows, the rows of a store for a thread that reads it
// without owning it (a block decoded at a time, kept in the object, not in
// the store's cache); LineSplitter (CR LF, LF or CR, fed in chunks; loadLines
// uses it too); openLineFile (through openRegularFile) / readLineFile, the
// one place a memo's file is read (a last line without its line end kept, or
// left out for a file that may still be being written), and readLineFileEnd,
// its last whole lines read with its opening (lineFileEndHoldsAll: they are
// every line of the file); a LineFile may be read only up to a size and be
// followed by bytes it does not hold yet (after: lines still to be written to
// it), or be those bytes alone (no descriptor), both readers taking them as
// the file's; runInBackground, the few threads that read the memos' files,
// which run at a lower priority than the window's thread.
#include "platform/line_store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/cp1251.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"

namespace plat {

namespace {

// Characters coded in one nibble; nibble 15 is followed by the byte itself.
constexpr char kAlphabet[] = "0123456789 .-:+";
constexpr unsigned kEscape = 15;

struct SymbolTable {
  std::array<uint8_t, 256> code{};
  constexpr SymbolTable() {
    for (auto& c : code) c = kEscape;
    for (unsigned i = 0; i < kEscape; ++i) code[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
};
constexpr SymbolTable kSymbols;

// Nibbles appended to a byte vector, the high nibble of a byte first.
class NibbleWriter {
 public:
  NibbleWriter(std::vector<uint8_t>& bytes, size_t& nibbles) : bytes_(bytes), nibbles_(nibbles) {}
  void put(unsigned n) {
    if (nibbles_ % 2 == 0)
      bytes_.push_back(static_cast<uint8_t>(n << 4));
    else
      bytes_.back() = static_cast<uint8_t>(bytes_.back() | n);
    ++nibbles_;
  }
  // 0..14 in one nibble; more as 15 and then the rest three bits a nibble,
  // the fourth bit telling that another nibble follows.
  void count(size_t v) {
    if (v < 15) {
      put(static_cast<unsigned>(v));
      return;
    }
    put(15);
    v -= 15;
    do {
      const unsigned d = static_cast<unsigned>(v & 7);
      v >>= 3;
      put(d | (v ? 8u : 0u));
    } while (v);
  }
  void symbol(uint8_t byte) {
    const unsigned code = kSymbols.code[byte];
    if (code != kEscape) {
      put(code);
      return;
    }
    put(kEscape);
    put(byte >> 4);
    put(byte & 15u);
  }
  // 0 when the length is the reference line's, else the number of hex
  // digits and the digits.
  void length(size_t len, size_t refLen) {
    if (len == refLen) {
      put(0);
      return;
    }
    unsigned digits = 1;
    while (digits < 15 && (len >> (4 * digits)) != 0) ++digits;
    put(digits);
    for (unsigned d = digits; d-- > 0;) put(static_cast<unsigned>((len >> (4 * d)) & 15u));
  }

 private:
  std::vector<uint8_t>& bytes_;
  size_t& nibbles_;
};

class NibbleReader {
 public:
  NibbleReader(const uint8_t* data, size_t& nibble) : data_(data), nibble_(nibble) {}
  unsigned get() {
    const uint8_t b = data_[nibble_ >> 1];
    const unsigned n = (nibble_ & 1) ? (b & 15u) : (b >> 4);
    ++nibble_;
    return n;
  }
  size_t count() {
    const unsigned n = get();
    if (n < 15) return n;
    size_t v = 0;
    unsigned shift = 0;
    for (;;) {
      const unsigned d = get();
      v |= static_cast<size_t>(d & 7u) << shift;
      shift += 3;
      if (!(d & 8u)) break;
    }
    return 15 + v;
  }
  char symbol() {
    const unsigned n = get();
    if (n != kEscape) return kAlphabet[n];
    const unsigned hi = get();
    return static_cast<char>((hi << 4) | get());
  }
  size_t length(size_t refLen) {
    const unsigned digits = get();
    if (digits == 0) return refLen;
    size_t len = 0;
    for (unsigned d = 0; d < digits; ++d) len = (len << 4) | get();
    return len;
  }

 private:
  const uint8_t* data_;
  size_t& nibble_;
};

// Codes `line` against `ref`: runs of characters equal to the reference's at
// the same place are counted, the others are written out. A single equal
// character between two differences is written out too (one nibble, where a
// new run would take two).
void encodeLine(std::string_view line, std::string_view ref, NibbleWriter& w) {
  const size_t n = line.size();
  const size_t r = ref.size();
  auto same = [&](size_t p) { return p < r && line[p] == ref[p]; };
  w.length(n, r);
  size_t pos = 0;
  while (pos < n) {
    size_t copy = 0;
    while (pos + copy < n && same(pos + copy)) ++copy;
    const size_t from = pos + copy;
    size_t lit = 0;
    while (from + lit < n) {
      const size_t p = from + lit;
      if (!same(p) || (kSymbols.code[static_cast<uint8_t>(line[p])] != kEscape && (p + 1 >= n || !same(p + 1)))) {
        ++lit;
        continue;
      }
      break;
    }
    w.count(copy);
    w.count(lit);
    for (size_t k = 0; k < lit; ++k) w.symbol(static_cast<uint8_t>(line[from + k]));
    pos = from + lit;
  }
}

void decodeLine(NibbleReader& rd, std::string_view ref, std::string& out) {
  const size_t n = rd.length(ref.size());
  out.resize(n);
  size_t pos = 0;
  while (pos < n) {
    const size_t copy = rd.count();
    const size_t lit = rd.count();
    if (copy) std::memcpy(out.data() + pos, ref.data() + pos, copy);
    pos += copy;
    for (size_t k = 0; k < lit; ++k) out[pos++] = rd.symbol();
  }
}

}  // namespace

LineStore::LineStore(const LineStore& other)
    : count_(other.count_),
      longestRow_(other.longestRow_),
      longestChars_(other.longestChars_),
      blocks_(other.blocks_),
      open_(other.open_),
      openNibbles_(other.openNibbles_),
      last_(other.last_),
      wide_(other.wide_),
      companion_(other.companion_ ? other.companion_->clone() : nullptr) {
  chunks_.reserve(other.chunks_.size());
  for (const Chunk& c : other.chunks_) {
    Chunk copy;
    copy.data = std::make_unique<uint8_t[]>(c.size);
    copy.size = c.size;
    copy.used = c.used;
    std::memcpy(copy.data.get(), c.data.get(), c.used);
    chunks_.push_back(std::move(copy));
  }
}

const uint8_t* LineStore::blockData(int block) const {
  if (block < static_cast<int>(blocks_.size())) {
    const BlockAt& at = blocks_[static_cast<size_t>(block)];
    return chunks_[at.chunk].data.get() + at.offset;
  }
  return open_.data();
}

// Moves the full open block into the chunks, where it stays unchanged.
void LineStore::closeBlock() {
  const size_t n = open_.size();
  if (chunks_.empty() || chunks_.back().size - chunks_.back().used < n) {
    Chunk c;
    c.size = std::max(kChunkBytes, n);
    c.data = std::make_unique<uint8_t[]>(c.size);
    chunks_.push_back(std::move(c));
  }
  Chunk& c = chunks_.back();
  std::memcpy(c.data.get() + c.used, open_.data(), n);
  blocks_.push_back({static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(c.used)});
  c.used += n;
  open_.clear();
  openNibbles_ = 0;
}

// Codes a line after the last one, against it unless it starts a block.
void LineStore::encodeInOpenBlock(std::string_view bytes) {
  // A full open block moves to the chunks as the next block starts (not when
  // the open block is being written again from its first line).
  if (count_ > 0 && count_ % kBlockLines == 0 && static_cast<int>(blocks_.size()) < count_ / kBlockLines) closeBlock();
  const std::string_view ref = count_ % kBlockLines == 0 ? std::string_view() : std::string_view(last_);
  NibbleWriter w(open_, openNibbles_);
  encodeLine(bytes, ref, w);
  last_.assign(bytes.data(), bytes.size());
}

void LineStore::appendCoded(std::string_view bytes, int chars) {
  encodeInOpenBlock(bytes);
  if (chars > longestChars_) {
    longestChars_ = chars;
    longestRow_ = count_;
  }
  ++count_;
  if (companion_) companion_->lineAppended(*this, count_ - 1, last_);
}

void LineStore::append(QStringView line) {
  bool ok = true;
  const QByteArray b = toCp1251(line, &ok);
  if (!ok) wide_[count_] = line.toString();
  appendCoded(std::string_view(b.constData(), static_cast<size_t>(b.size())), static_cast<int>(line.size()));
}

void LineStore::appendBytes(std::string_view bytes) { appendCoded(bytes, static_cast<int>(bytes.size())); }

// Characters of line i whose cp1251 bytes are given.
int LineStore::charsOf(int i, std::string_view bytes) const {
  const auto w = wide_.find(i);
  return w != wide_.end() ? static_cast<int>(w->second.size()) : static_cast<int>(bytes.size());
}

bool LineStore::replaceLast(QStringView line) {
  if (companion_) return false;
  if (count_ == 0) {
    append(line);
    return true;
  }
  const int last = count_ - 1;
  const int first = last / kBlockLines * kBlockLines;  // the open block's first line
  std::vector<std::string> kept;
  {
    Reader r(*this, first);
    while (r.next() && r.index() < last) kept.emplace_back(r.bytes());
  }
  // Only a new line shorter than the longest it replaces makes another
  // line the longest; a longer or equal one stays the longest.
  const bool rescan = longestRow_ == last && line.size() < longestChars_;
  wide_.erase(last);
  decoded_.reset();
  // Empty the open block and code its lines again, the last one new.
  open_.clear();
  openNibbles_ = 0;
  last_.clear();
  count_ = first;
  for (const std::string& b : kept) {
    encodeInOpenBlock(b);
    ++count_;
  }
  append(line);
  if (rescan) {
    longestRow_ = -1;
    longestChars_ = -1;
    Reader r(*this, 0);
    while (r.next()) {
      const int chars = charsOf(r.index(), r.bytes());
      if (chars > longestChars_) {
        longestChars_ = chars;
        longestRow_ = r.index();
      }
    }
  }
  return true;
}

QString LineStore::line(int i) const {
  if (i < 0 || i >= count_) return {};
  Reader r(*this, i);
  r.next();
  return r.text();
}

std::string LineStore::bytes(int i) const {
  if (i < 0 || i >= count_) return {};
  Reader r(*this, i);
  r.next();
  return std::string(r.bytes());
}

QString LineStore::cachedLine(int i) const {
  if (i < 0 || i >= count_) return {};
  const int block = i / kBlockLines;
  if (!decoded_) decoded_ = std::make_unique<std::array<Decoded, kDecodedBlocks>>();
  // A block decoded while it was filling holds only the lines it had then:
  // it serves while no line has come since, or once it held all its lines.
  const int full = (block + 1) * kBlockLines;
  for (const Decoded& d : *decoded_)
    if (d.block == block && (d.count == count_ || d.count >= full)) return d.text[static_cast<size_t>(i % kBlockLines)];
  Decoded& d = (*decoded_)[nextDecoded_++ % kDecodedBlocks];
  d.block = block;
  d.count = count_;
  Reader r(*this, block * kBlockLines);
  for (size_t k = 0; k < d.text.size() && r.next(); ++k) d.text[k] = r.text();
  return d.text[static_cast<size_t>(i % kBlockLines)];
}

void LineStore::setCompanion(std::unique_ptr<LineCompanion> companion) {
  companion_ = std::move(companion);
  if (!companion_) return;
  Reader r(*this, 0);
  while (r.next()) companion_->lineAppended(*this, r.index(), r.bytes());
}

size_t LineStore::codedBytes() const {
  size_t n = open_.capacity() + blocks_.capacity() * sizeof(BlockAt);
  for (const Chunk& c : chunks_) n += c.size;
  return n;
}

LineStore::Reader::Reader(const LineStore& store, int first) : store_(store) {
  first = std::clamp(first, 0, store.count_);
  const int block = first / kBlockLines;
  index_ = block * kBlockLines - 1;
  while (index_ < first - 1) next();
}

bool LineStore::Reader::next() {
  if (index_ + 1 >= store_.count_) return false;
  ++index_;
  if (index_ % kBlockLines == 0) {
    data_ = store_.blockData(index_ / kBlockLines);
    nibble_ = 0;
    prev_.clear();
  } else {
    std::swap(prev_, cur_);
  }
  NibbleReader rd(data_, nibble_);
  decodeLine(rd, prev_, cur_);
  return true;
}

QString LineStore::Reader::text() const {
  if (!store_.wide_.empty()) {
    const auto it = store_.wide_.find(index_);
    if (it != store_.wide_.end()) return it->second;
  }
  return fromCp1251(QByteArrayView(cur_.data(), static_cast<qsizetype>(cur_.size())));
}

std::string_view LineRows::bytes(int i) const {
  if (i < 0 || i >= store_.size()) return {};
  const int block = i / LineStore::kBlockLines;
  if (block != block_) {
    LineStore::Reader r(store_, block * LineStore::kBlockLines);
    for (std::string& b : bytes_) {
      if (r.next())
        b.assign(r.bytes());
      else
        b.clear();
    }
    block_ = block;
  }
  return bytes_[static_cast<size_t>(i % LineStore::kBlockLines)];
}

QString LineRows::operator[](int i) const {
  if (!store_.wide_.empty()) {
    const auto it = store_.wide_.find(i);
    if (it != store_.wide_.end()) return it->second;
  }
  const std::string_view b = bytes(i);
  return fromCp1251(QByteArrayView(b.data(), static_cast<qsizetype>(b.size())));
}

namespace {

class BackgroundThreads {
 public:
  BackgroundThreads() {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency() / 2);
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        yieldToTheWindow();
        work();
      });
  }
  ~BackgroundThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void run(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, nothing left
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void runInBackground(std::function<void()> job) {
  static BackgroundThreads threads;
  threads.run(std::move(job));
}

bool openLineFile(const QString& path, int64_t maxBytes, LineFile& file) {
  int fd = -1;
  qint64 size = 0;
  if (openRegularFile(path, maxBytes, fd, size) != FileRead::Ok) return false;
  file.fd = fd;
  // The file is read up to the size it has now.
  file.size = static_cast<int64_t>(size);
  return true;
}

std::shared_ptr<LineStore> readLineFile(LineFile file, const CompanionFactory& factory,
                                        const std::atomic<bool>* cancelled, LastLine last) {
  auto store = std::make_shared<LineStore>();
  if (factory) store->setCompanion(factory());
  LineSplitter splitter;
  auto onLine = [&store](std::string_view line) { store->appendBytes(line); };
  std::vector<char> buf(1 << 20);
  int64_t left = file.fd >= 0 ? file.size : 0;
  bool ok = true;
  while (left > 0) {
    if (cancelled && cancelled->load(std::memory_order_relaxed)) {
      ok = false;
      break;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
    const ssize_t n = ::read(file.fd, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    splitter.feed(std::string_view(buf.data(), static_cast<size_t>(n)), onLine);
    left -= n;
  }
  if (file.fd >= 0) ::close(file.fd);
  if (!ok) return nullptr;
  if (file.after) splitter.feed(*file.after, onLine);
  if (last == LastLine::Kept) splitter.finish(onLine);
  return store;
}

namespace {

// Where readLineFileEnd begins reading: one byte before the end's first is
// read too, and a line end there means the end begins on a line of its own.
int64_t endReadFrom(const LineFile& file, int64_t bytes) {
  const int64_t size = file.fd >= 0 ? file.size : 0;
  const int64_t after = file.after ? static_cast<int64_t>(file.after->size()) : 0;
  return std::max<int64_t>(0, size + after - bytes - 1);
}

}  // namespace

bool lineFileEndHoldsAll(const LineFile& file, int64_t bytes) { return bytes > 0 && endReadFrom(file, bytes) == 0; }

std::shared_ptr<LineStore> readLineFileEnd(const LineFile& file, int64_t bytes) {
  if ((file.fd < 0 && !file.after) || bytes <= 0) return nullptr;
  const int64_t size = file.fd >= 0 ? file.size : 0;
  const int64_t after = file.after ? static_cast<int64_t>(file.after->size()) : 0;
  const int64_t from = endReadFrom(file, bytes);
  std::string buf(static_cast<size_t>(std::max<int64_t>(0, size - from)), '\0');
  if (after > 0) buf.append(*file.after, static_cast<size_t>(std::max<int64_t>(0, from - size)));
  const size_t fromFile = static_cast<size_t>(std::max<int64_t>(0, size - from));
  size_t got = 0;
  while (got < fromFile) {
    const ssize_t n = ::pread(file.fd, buf.data() + got, fromFile - got, static_cast<off_t>(from) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    got += static_cast<size_t>(n);
  }
  std::string_view text(buf);
  if (from > 0) {
    const size_t lineEnd = text.find('\n');
    text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
  }
  auto store = std::make_shared<LineStore>();
  LineSplitter splitter;
  auto onLine = [&store](std::string_view line) { store->appendBytes(line); };
  splitter.feed(text, onLine);
  splitter.finish(onLine);
  return store;
}

}  // namespace plat
