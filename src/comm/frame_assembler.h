#pragma once
// Takes device frames out of a TCP byte stream. TCP keeps no message
// boundaries: one read may hold part of a frame or several frames. Each link
// keeps a receive buffer; a frame is taken from its front when the bytes there
// fit one of the link's frame kinds (start byte, length, and the kind's own
// test, which includes its check block). A partial frame waits for the rest;
// bytes at the front that can start no frame are dropped one by one and
// counted, so the next frame behind garbage is still found.
//
// A partial frame never holds the link: a device answers nothing until its
// frame is answered, so a cut frame or a stray start byte must not make the
// assembler wait for bytes that will never come.
// - A complete frame further on in the buffer wins over a partial candidate
//   in front of it; the bytes before it are dropped and counted.
// - A partial candidate that gets no byte for kStallTime is given up: its
//   first byte is dropped and the rest scanned again (a candidate found then
//   has kStallTime of its own). The give-up is applied when the next bytes
//   arrive, before they are added, which takes the same frames as a timer
//   would: by then the complete frames behind the candidate are taken
//   already. The stall is timed by the reads, which come late when the
//   program's thread is held: bytes that complete the candidate into a
//   frame, and begin no frame of their own, are its rest, read late, and
//   the candidate is kept.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct FrameKind {
  int id;              // the caller's tag for the kind
  uint8_t start;       // byte 0
  std::size_t length;  // whole frame, bytes
  // Decides on a whole candidate frame (length bytes at the front). May be
  // empty: then start byte and length alone decide.
  std::function<bool(std::span<const uint8_t>)> accept;
  // Decides early on the first bytes (fewer than length) whether the kind
  // can still match, so garbage is not held for a whole frame's length. May
  // be empty.
  std::function<bool(std::span<const uint8_t>)> plausible;
};

class FrameAssembler {
 public:
  using Clock = std::chrono::steady_clock;

  // The receive buffer never holds more than this many bytes: a read that
  // would pass it makes the oldest bytes go (counted as dropped).
  static constexpr std::size_t kCapacity = 16384;
  // A partial candidate that gets no byte for this long is given up.
  static constexpr Clock::duration kStallTime = std::chrono::milliseconds(100);

  // now: the clock of the stall time; empty for the monotonic clock (tests
  // step their own).
  explicit FrameAssembler(std::vector<FrameKind> kinds, std::function<Clock::time_point()> now = {});

  // Appends the bytes of one read and calls onFrame(kind id, frame) for every
  // whole frame now at the front, in order. The frame span is valid only
  // during the call.
  void feed(std::span<const uint8_t> bytes,
            const std::function<void(int, std::span<const uint8_t>)>& onFrame);

  // Forgets any partial frame (a new connection starts a new stream).
  void clear();

  std::size_t buffered() const { return buf_.size() - head_; }
  uint64_t droppedBytes() const { return dropped_; }
  uint64_t frames() const { return frames_; }

 private:
  using OnFrame = std::function<void(int, std::span<const uint8_t>)>;
  // Result of testing the front of the buffer.
  enum class Front { Frame, Wait, Garbage };
  Front testFront(std::span<const uint8_t> avail, const FrameKind*& kind) const;
  // The first complete frame that starts after the front, among the
  // candidates not tested before; false when there is none, and then every
  // candidate in the buffer counts as tested.
  bool findLater(std::size_t& at, const FrameKind*& kind);
  // Takes frames and drops garbage until the front is a partial candidate
  // with no complete frame behind it, or the buffer is empty.
  void scan(const OnFrame& onFrame);
  void take(const FrameKind& kind, const OnFrame& onFrame);
  void giveUpStalled(Clock::time_point now, const OnFrame& onFrame);
  // The bytes of a read complete the partial candidate at the front into a
  // frame of a kind with a test, and begin no frame of their own.
  bool restOfFront(std::span<const uint8_t> bytes) const;
  void dropFront(std::size_t n);

  std::vector<FrameKind> kinds_;
  std::function<Clock::time_point()> now_;
  std::vector<uint8_t> buf_;
  std::size_t head_ = 0;  // first unread byte
  // Every candidate that starts after the front and ends at or before this
  // index of buf_ has been tested and is no frame.
  std::size_t searched_ = 0;
  // When the partial candidate at the front last got a byte, or became the
  // candidate after a give-up.
  Clock::time_point since_{};
  uint64_t dropped_ = 0;
  uint64_t frames_ = 0;
};
