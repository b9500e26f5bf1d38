#pragma once
// Takes device frames out of a TCP byte stream. TCP keeps no message
// boundaries: one read may hold part of a frame or several frames. Each link
// keeps a receive buffer; a frame is taken from its front when the bytes there
// fit one of the link's frame kinds (start byte, length, and the kind's own
// test, which includes its check block). A partial frame waits for the rest;
// bytes at the front that can start no frame are dropped one by one and
// counted, so the next frame behind garbage is still found.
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
  // The receive buffer never holds more than this many bytes: a read that
  // would pass it makes the oldest bytes go (counted as dropped).
  static constexpr std::size_t kCapacity = 16384;

  explicit FrameAssembler(std::vector<FrameKind> kinds);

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
  // Result of testing the front of the buffer.
  enum class Front { Frame, Wait, Garbage };
  Front testFront(std::span<const uint8_t> avail, const FrameKind*& kind) const;
  void compact();

  std::vector<FrameKind> kinds_;
  std::vector<uint8_t> buf_;
  std::size_t head_ = 0;  // first unread byte
  uint64_t dropped_ = 0;
  uint64_t frames_ = 0;
};
