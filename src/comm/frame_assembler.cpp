// What is here: takes frames out of a TCP byte stream by start byte, length
// and each kind's test (check block included): a partial frame waits for the
// rest, several frames in one read are handed over one by one, bytes that
// start no frame are dropped and counted. A partial frame never holds a link
// (the devices send nothing until answered): a complete frame further on wins
// over a partial candidate in front of it (the bytes before it dropped and
// counted), and a partial candidate that gets no byte for 100 ms is given up
// (its first byte dropped, the rest scanned again; each candidate found then
// waits 100 ms of its own). The give-up is applied when the next bytes
// arrive, before they are added, which takes the same frames as a timer
// would. The stall is timed by the reads, which come late while the program's
// thread is held: bytes that complete the candidate into a frame of a kind
// with a test, and begin no frame of their own, are its rest (the device sent
// it in time, and sends nothing more until answered), and the frame is taken.
// Only the candidates that end in the bytes of a read are tested, so whole
// frames cost what they did and a split one little more. Every TCP link uses
// it, with its own kinds.
#include "comm/frame_assembler.h"

#include <time.h>

#include <algorithm>
#include <utility>

namespace {

// The monotonic clock at the resolution of the scheduler tick (a few ms at
// most): ample for a stall time of 100 ms and a fraction of the cost of the
// exact clock, which a read ending inside a frame would pay twice.
FrameAssembler::Clock::time_point CoarseNow() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return FrameAssembler::Clock::now();
  return FrameAssembler::Clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace

FrameAssembler::FrameAssembler(std::vector<FrameKind> kinds, std::function<Clock::time_point()> now)
    : kinds_(std::move(kinds)), now_(std::move(now)) {
  if (!now_) now_ = CoarseNow;
  buf_.reserve(kCapacity);
}

void FrameAssembler::clear() {
  buf_.clear();
  head_ = 0;
  searched_ = 0;
}

FrameAssembler::Front FrameAssembler::testFront(std::span<const uint8_t> avail, const FrameKind*& kind) const {
  bool wait = false;
  for (const FrameKind& k : kinds_) {
    if (avail[0] != k.start) continue;
    if (avail.size() < k.length) {
      if (!k.plausible || k.plausible(avail)) wait = true;
      continue;
    }
    const auto frame = avail.first(k.length);
    if (!k.accept || k.accept(frame)) {
      kind = &k;
      return Front::Frame;
    }
  }
  return wait ? Front::Wait : Front::Garbage;
}

bool FrameAssembler::findLater(std::size_t& at, const FrameKind*& kind) {
  const std::size_t size = buf_.size();
  std::size_t best = size;  // none found yet
  for (const FrameKind& k : kinds_) {
    if (size < k.length) continue;
    // Only candidates that end after searched_ are new; only one that starts
    // before the best so far can win (on a tie the earlier kind wins).
    std::size_t p = head_ + 1;
    if (searched_ >= k.length) p = std::max(p, searched_ - k.length + 1);
    const std::size_t end = std::min(size - k.length + 1, best);
    const uint8_t* const b = buf_.data();
    const uint8_t start = k.start;
    for (; p < end; ++p) {
      if (b[p] != start) continue;
      if (k.accept && !k.accept(std::span<const uint8_t>(b + p, k.length))) continue;
      best = p;
      kind = &k;
      break;
    }
  }
  if (best == size) {
    searched_ = size;
    return false;
  }
  at = best;
  return true;
}

void FrameAssembler::take(const FrameKind& kind, const OnFrame& onFrame) {
  const std::span<const uint8_t> frame(buf_.data() + head_, kind.length);
  ++frames_;
  head_ += kind.length;
  if (onFrame) onFrame(kind.id, frame);
}

void FrameAssembler::scan(const OnFrame& onFrame) {
  while (head_ < buf_.size()) {
    const std::span<const uint8_t> avail(buf_.data() + head_, buf_.size() - head_);
    const FrameKind* kind = nullptr;
    const Front f = testFront(avail, kind);
    if (f == Front::Frame) {
      take(*kind, onFrame);
      continue;
    }
    if (f == Front::Garbage) {
      ++head_;
      ++dropped_;
      continue;
    }
    // A partial candidate: a complete frame behind it wins.
    std::size_t at = 0;
    if (!findLater(at, kind)) break;
    dropped_ += at - head_;
    head_ = at;
    take(*kind, onFrame);
  }
}

void FrameAssembler::giveUpStalled(Clock::time_point now, const OnFrame& onFrame) {
  // Whatever is buffered here is a partial candidate at the front (scan
  // leaves nothing else); each one given up starts the next one's wait.
  while (head_ < buf_.size() && now - since_ >= kStallTime) {
    ++head_;
    ++dropped_;
    since_ += kStallTime;
    scan(onFrame);
  }
}

bool FrameAssembler::restOfFront(std::span<const uint8_t> bytes) const {
  // Bytes that begin a frame of their own are the device's next frame.
  const FrameKind* own = nullptr;
  if (testFront(bytes, own) == Front::Frame) return false;
  const std::span<const uint8_t> front(buf_.data() + head_, buf_.size() - head_);
  std::vector<uint8_t> joined;
  for (const FrameKind& k : kinds_) {
    // Only a kind with a test of its own can tell its rest from other bytes.
    if (!k.accept || front[0] != k.start || front.size() >= k.length || front.size() + bytes.size() < k.length) continue;
    joined.assign(front.begin(), front.end());
    joined.insert(joined.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k.length - front.size()));
    if (k.accept(joined)) return true;
  }
  return false;
}

void FrameAssembler::dropFront(std::size_t n) {
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
  searched_ = searched_ > n ? searched_ - n : 0;
}

void FrameAssembler::feed(std::span<const uint8_t> bytes, const OnFrame& onFrame) {
  if (bytes.empty()) return;
  // The clock is read only while a partial candidate is buffered: whole
  // frames pass without it.
  Clock::time_point now{};
  bool haveNow = false;
  const auto clock = [&] {
    if (!haveNow) now = now_();
    haveNow = true;
    return now;
  };
  // A stalled candidate that these bytes complete got its rest in time: the
  // program read it late (its thread was held), the device did not send it
  // late, since it sends nothing more until its frame is answered.
  if (head_ < buf_.size() && clock() - since_ >= kStallTime && !restOfFront(bytes)) giveUpStalled(now, onFrame);
  while (!bytes.empty()) {
    dropFront(head_);
    head_ = 0;
    // Take what fits; when the buffer is full the oldest bytes give way.
    if (buf_.size() >= kCapacity) {
      const std::size_t drop = std::min(buf_.size(), bytes.size());
      dropFront(drop);
      dropped_ += drop;
    }
    const std::size_t n = std::min(bytes.size(), kCapacity - buf_.size());
    buf_.insert(buf_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    scan(onFrame);
  }
  if (head_ < buf_.size()) since_ = clock();  // the candidate left in front has just had bytes
  dropFront(head_);
  head_ = 0;
}
