#pragma once
// The lines of a line buffer held compactly, for buffers of millions of
// lines (a month-long cycle at one record a second is 2.6 M lines):
//  - each line is kept as its cp1251 bytes, coded against the line before it
//    (the characters that repeat at the same place are not stored again,
//    the others as 4-bit digit codes), in blocks of 16 lines whose first line
//    stands alone, so any line decodes from at most 15 before it; a result
//    line takes about 12 bytes instead of a 62-character string;
//  - a line appended costs the same however many lines the store holds;
//  - a companion kept beside the lines (what a user of the lines needs of
//    them, such as a chart's running sums) sees every line as it is appended.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

class LineStore;

// What a user of a store's lines keeps beside them, kept current as lines
// are appended. A companion may be built on a worker thread (a file read in
// the background), so it reads nothing but the store it is given.
class LineCompanion {
 public:
  virtual ~LineCompanion() = default;
  // Line `index` (the store's last line) was appended; `bytes` are its cp1251
  // bytes (a character without a cp1251 byte reads as '?').
  virtual void lineAppended(const LineStore& store, int index, std::string_view bytes) = 0;
  virtual std::unique_ptr<LineCompanion> clone() const = 0;
};
// Makes an empty companion; called on the thread that builds the store.
using CompanionFactory = std::function<std::unique_ptr<LineCompanion>()>;

class LineStore {
 public:
  static constexpr int kBlockLines = 16;

  LineStore() = default;
  // A copy of the lines, with a copy of the companion.
  LineStore(const LineStore& other);
  LineStore& operator=(const LineStore&) = delete;

  int size() const { return count_; }
  // Line i as text; empty beyond the last line.
  QString line(int i) const;
  // Line i as cp1251 bytes ('?' for a character without one).
  std::string bytes(int i) const;
  // Line i like line(), through the last blocks of lines read, which stay
  // decoded: reading lines near each other one by one, in either direction,
  // or the same few again and again (a binary search), costs about one
  // line's decoding each. For the thread that owns the store.
  QString cachedLine(int i) const;
  // The row of a longest line (by characters), -1 when there is none.
  int longestRow() const { return longestRow_; }

  void append(QStringView line);
  // A line given as cp1251 bytes (read from a file).
  void appendBytes(std::string_view bytes);
  // Changes the last line (appends one when there is none). The last line
  // always stands in the open block, which is written again; a companion
  // cannot take a line back, so a store with one only appends (false).
  bool replaceLast(QStringView line);

  LineCompanion* companion() const { return companion_.get(); }
  // Replaces the companion and gives it every line held, in order.
  void setCompanion(std::unique_ptr<LineCompanion> companion);

  // Memory the lines take (coded bytes and their index), for figures.
  size_t codedBytes() const;

  // Reads lines in order from a given one: each line after the first costs
  // one line's decoding.
  class Reader {
   public:
    // Positioned before line `first`.
    Reader(const LineStore& store, int first);
    // Moves to the next line; false past the last one.
    bool next();
    int index() const { return index_; }
    std::string_view bytes() const { return cur_; }
    QString text() const;

   private:
    const LineStore& store_;
    int index_;
    const uint8_t* data_ = nullptr;
    size_t nibble_ = 0;
    std::string cur_, prev_;
  };

 private:
  struct BlockAt {
    uint32_t chunk, offset;
  };
  struct Chunk {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0, used = 0;
  };
  static constexpr size_t kChunkBytes = 256 * 1024;

  const uint8_t* blockData(int block) const;
  void closeBlock();
  void appendCoded(std::string_view bytes, int chars);
  void encodeInOpenBlock(std::string_view bytes);
  int charsOf(int i, std::string_view bytes) const;

  int count_ = 0;
  int longestRow_ = -1;
  int longestChars_ = -1;
  std::vector<Chunk> chunks_;
  std::vector<BlockAt> blocks_;     // the closed blocks
  std::vector<uint8_t> open_;       // the block being filled
  size_t openNibbles_ = 0;
  std::string last_;                // the last line's bytes
  std::unordered_map<int, QString> wide_;  // lines with characters without a cp1251 byte
  friend class LineRows;
  std::unique_ptr<LineCompanion> companion_;

  // Blocks of lines recently read by cachedLine, replaced in turn.
  struct Decoded {
    int block = -1;
    int count = 0;  // lines the store held when it was decoded (the open block grows)
    std::array<QString, kBlockLines> text;
  };
  static constexpr size_t kDecodedBlocks = 8;
  mutable std::unique_ptr<std::array<Decoded, kDecodedBlocks>> decoded_;
  mutable size_t nextDecoded_ = 0;
};

// The rows of a store for a thread that reads it without owning it (a worker
// given the lines a memo shares, or the thread that read them from their
// file): each row decoded through a Reader, the block of lines decoded last
// kept here, not in the store (whose cache is its owner's), so rows read one
// after another, in either direction, cost about one line's decoding each.
// The store must not change while it is read so.
class LineRows {
 public:
  explicit LineRows(const LineStore& store) : store_(store) {}
  int size() const { return store_.size(); }
  // Row i; empty beyond the last one.
  QString operator[](int i) const;
  // Row i as cp1251 bytes ('?' for a character without one), valid until
  // a row of another block is read; empty beyond the last one.
  std::string_view bytes(int i) const;

 private:
  const LineStore& store_;
  mutable int block_ = -1;
  mutable std::array<std::string, LineStore::kBlockLines> bytes_;
};

// Splits text bytes into lines at CR LF, LF or CR; text after the last line
// end is a line, a final line end adds none. Fed a file chunk by chunk (as it
// is read): a CR at the end of one chunk and an LF at the start of the next
// end one line.
class LineSplitter {
 public:
  template <class F>
  void feed(std::string_view chunk, F&& onLine) {
    size_t i = 0;
    if (skipLf_ && !chunk.empty()) {
      skipLf_ = false;
      if (chunk[0] == '\n') i = 1;
    }
    size_t start = i;
    for (; i < chunk.size(); ++i) {
      const char c = chunk[i];
      if (c != '\r' && c != '\n') continue;
      if (carry_.empty()) {
        onLine(chunk.substr(start, i - start));
      } else {
        carry_.append(chunk.substr(start, i - start));
        onLine(std::string_view(carry_));
        carry_.clear();
      }
      if (c == '\r') {
        if (i + 1 < chunk.size()) {
          if (chunk[i + 1] == '\n') ++i;
        } else {
          skipLf_ = true;
        }
      }
      start = i + 1;
    }
    if (start < chunk.size()) carry_.append(chunk.substr(start));
  }
  template <class F>
  void finish(F&& onLine) {
    if (!carry_.empty()) onLine(std::string_view(carry_));
    carry_.clear();
    skipLf_ = false;
  }

 private:
  std::string carry_;
  bool skipLf_ = false;
};

// Runs `job` on one of a few threads kept for reading files (as many as half
// the processors, at least two), after the jobs given before it. The threads
// end at exit, after the job they run.
void runInBackground(std::function<void()> job);

// A file opened for reading into a line store: the descriptor and the size
// it had when opened (the lines are the file's as it was then), or the size
// its bytes are read up to; then `after` (when set), bytes that follow
// those as if the file held them (what is still to be written to it). No
// descriptor (-1): the bytes of `after` alone.
struct LineFile {
  int fd = -1;
  int64_t size = 0;
  std::shared_ptr<const std::string> after;
};
// Opens a file whose lines are to be read; false when it cannot be opened,
// is no regular file (a pipe, a device or a folder: the path is looked at
// before anything is opened, and the file is opened without blocking) or
// holds more than maxBytes bytes. When the look or the open failed, errno
// is left as that call set it (else as the caller left it).
bool openLineFile(const QString& path, int64_t maxBytes, LineFile& file);
// How a file's last line is taken when no line end follows it.
enum class LastLine {
  Kept,     // a line of its own
  LeftOut,  // left out: the file may still be being written, its line half there
};
// Reads the opened file's lines into a new store with a companion from
// `factory` (when given) and closes the file. Null when the file could not be
// read or `cancelled` became true on the way.
std::shared_ptr<LineStore> readLineFile(LineFile file, const CompanionFactory& factory,
                                        const std::atomic<bool>* cancelled, LastLine last = LastLine::Kept);
// The whole lines among the last `bytes` bytes of the opened file (as far as
// its size when opened), read without moving its offset, so readLineFile
// reads it whole after: the line they begin in is left out unless they
// begin the file. Null when they could not be read.
std::shared_ptr<LineStore> readLineFileEnd(const LineFile& file, int64_t bytes);
// Whether readLineFileEnd(file, bytes) gives every line of the file: it
// holds no more than those bytes.
bool lineFileEndHoldsAll(const LineFile& file, int64_t bytes);

}  // namespace plat
