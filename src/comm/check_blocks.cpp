/*
 * Computes and tests the check bytes that follow a frame's body. RxChkPrs and TxChkPrs share the
 * length test and the start sum but step their chains differently, so a block of two or more pairs
 * written by TxChkPrs does not pass RxChkPrs. The calibrator pair uses a separate 8-bit chain.
 */
#include "comm/check_blocks.h"

namespace {

// Bytes needed for body and block; 0 for a layout that makes no sense.
std::size_t NeededBytes(std::size_t body, int pairs) {
  if (pairs < 0) return 0;
  const std::size_t block = static_cast<std::size_t>(pairs) * 2;
  // Without this test the sum could wrap to a small number and pass the callers' length check.
  if (body > SIZE_MAX - block) return 0;
  return body + block;
}

// Body bytes 200 and 100 give 301, stored as 0x012D.
uint16_t StartSum(std::span<const uint8_t> body) {
  uint32_t s = 1;
  for (uint8_t b : body) s += b;
  return static_cast<uint16_t>(s);
}

}  // namespace

bool RxChkPrs(std::span<const uint8_t> frame, const RxChkLayout& layout) {
  const std::size_t needed = NeededBytes(layout.bodyBytes, layout.pairs);
  if (needed == 0 || frame.size() < needed) return false;
  uint16_t s = StartSum(frame.first(layout.bodyBytes));
  const uint8_t* p = frame.data() + layout.bodyBytes;
  for (int j = 0; j < layout.pairs; ++j, p += 2) {
    const uint8_t hi = static_cast<uint8_t>(s >> 8);
    const uint8_t lo = static_cast<uint8_t>(s);
    const uint8_t first = layout.highFirst ? hi : lo;
    const uint8_t second = layout.highFirst ? lo : hi;
    if (p[0] != first || p[1] != second) return false;
    // The bytes added have just matched the computed ones: after 0x012D comes 0x012D + 0x01 + 0x2D
    // = 0x015B.
    s = static_cast<uint16_t>(s + p[0] + p[1]);
  }
  return true;
}

bool TxChkPrs(std::span<uint8_t> frame, const TxChkLayout& layout) {
  const std::size_t needed = NeededBytes(layout.bodyBytes, layout.pairs);
  if (needed == 0 || frame.size() < needed) return false;
  uint16_t s = StartSum(std::span<const uint8_t>(frame.data(), layout.bodyBytes));
  uint8_t* p = frame.data() + layout.bodyBytes;
  for (int j = 0; j < layout.pairs; ++j, p += 2) {
    const uint8_t lo = static_cast<uint8_t>(s);
    const uint8_t hi = static_cast<uint8_t>(s >> 8);
    p[0] = lo;
    p[1] = hi;
    // The extra 1 sets this chain apart: after 0x012D comes 0x015C.
    s = static_cast<uint16_t>(s + lo + hi + 1);
  }
  return true;
}

bool ClbtrChkBtsOk(std::span<const uint8_t> frame, std::size_t body) {
  if (body == 0 || body >= frame.size()) return false;
  uint8_t sum = 0;
  for (std::size_t k = 0; k < body; ++k) sum = static_cast<uint8_t>(sum + frame[k]);
  for (std::size_t k = body; k < frame.size(); ++k) {
    const auto expected = static_cast<uint8_t>(sum + 1);
    if (frame[k] != expected) return false;
    // A body sum of 10 expects 11, then 22, then 44.
    sum = static_cast<uint8_t>(sum + expected);
  }
  return true;
}

// Each check byte joins the sum once written, so the order matters; with body at or past the
// frame's end nothing is written.
void ClbtrChkBts(std::span<uint8_t> frame, std::size_t body) {
  uint8_t sum = 0;
  for (std::size_t k = 0; k < frame.size(); ++k) {
    if (k >= body) frame[k] = static_cast<uint8_t>(sum + 1);
    sum = static_cast<uint8_t>(sum + frame[k]);
  }
}
