#include "comm/frame_assembler.h"

#include <algorithm>
#include <utility>

FrameAssembler::FrameAssembler(std::vector<FrameKind> kinds) : kinds_(std::move(kinds)) {
  buf_.reserve(kCapacity);
}

void FrameAssembler::clear() {
  buf_.clear();
  head_ = 0;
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

void FrameAssembler::compact() {
  if (head_ == 0) return;
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
}

void FrameAssembler::feed(std::span<const uint8_t> bytes,
                          const std::function<void(int, std::span<const uint8_t>)>& onFrame) {
  while (!bytes.empty()) {
    compact();
    // Take what fits; when the buffer is full the oldest bytes give way.
    if (buf_.size() >= kCapacity) {
      const std::size_t drop = std::min(buf_.size(), bytes.size());
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
      dropped_ += drop;
    }
    const std::size_t take = std::min(bytes.size(), kCapacity - buf_.size());
    buf_.insert(buf_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);

    while (head_ < buf_.size()) {
      const std::span<const uint8_t> avail(buf_.data() + head_, buf_.size() - head_);
      const FrameKind* kind = nullptr;
      const Front f = testFront(avail, kind);
      if (f == Front::Wait) break;
      if (f == Front::Garbage) {
        ++head_;
        ++dropped_;
        continue;
      }
      ++frames_;
      head_ += kind->length;
      if (onFrame) onFrame(kind->id, avail.first(kind->length));
    }
  }
  compact();
}
