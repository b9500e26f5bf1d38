// What is here: the 10-byte step slots of the command frames (EncStpA
// little-endian for the low-voltage analyzers, EncStpB big-endian for the
// rest) and EncPrgSlots, which encodes a channel's 48 rows into a frame
// without ever writing past the slot area. The slot encoders read the
// editor's sub-range combo through the hook StpRowESRIItemIndex, which the
// main form sets at start; no widget is reached from here.
#include "comm/step_slots.h"

#include <algorithm>
#include <cmath>

#include "comm/value_codecs.h"
#include "editor/step_state.h"
#include "run/table_state.h"

std::function<int(int row)> StpRowESRIItemIndex = [](int) { return 0; };

namespace {

// Item index of a row's sub-range combo as a sub-range code: rows outside the
// program and indexes outside 0..7 give 0, the largest range.
uint8_t ComboSubRange(int row) {
  if (row < 0 || row >= kSteps || !StpRowESRIItemIndex) return 0;
  const int idx = StpRowESRIItemIndex(row);
  return (idx >= 0 && idx <= 7) ? static_cast<uint8_t>(idx) : 0;
}

uint8_t EsrByte(int ch, int k) {
  return static_cast<uint8_t>((StpPESR[ch][k] & 0x0F) | ((StpDESR[ch][k] & 0x0F) << 4));
}

// Writes the fields of one slot (and, when there is room, its continuation)
// in the byte order of the form.
class SlotWriter {
 public:
  SlotWriter(std::span<uint8_t> bytes, bool littleEndian)
      : bytes_(bytes), little_(littleEndian) {}

  bool HasContinuation() const { return bytes_.size() >= 2 * kStpSltBytes; }

  void Byte(std::size_t at, uint8_t v) { bytes_[at] = v; }
  void U16(std::size_t at, uint16_t v) {
    const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
    bytes_[at] = little_ ? lo : hi;
    bytes_[at + 1] = little_ ? hi : lo;
  }
  void U24(std::size_t at, uint32_t v) {
    const uint8_t b0 = static_cast<uint8_t>(v), b1 = static_cast<uint8_t>(v >> 8),
                  b2 = static_cast<uint8_t>(v >> 16);
    bytes_[at] = little_ ? b0 : b2;
    bytes_[at + 1] = b1;
    bytes_[at + 2] = little_ ? b2 : b0;
  }

  // The six fields of a slot: Md, IRng(1), P1, P2, P3 (24 bits), byte 9.
  void Fields(uint8_t md, uint8_t rng1, uint16_t p1, uint16_t p2, uint32_t p3, uint8_t byte9) {
    Byte(0, md);
    Byte(1, rng1);
    U16(2, p1);
    U16(4, p2);
    U24(6, p3);
    Byte(9, byte9);
  }

  // P4, P5, P6 and DPESRNxt in bytes 11..19; skipped when the span ends
  // before the next slot does.
  void Continuation(uint32_t p4, uint16_t p5, uint32_t p6) {
    if (!HasContinuation()) return;
    U24(11, p4);
    U16(14, p5);
    U24(16, p6);
    Byte(19, 0);
  }

 private:
  std::span<uint8_t> bytes_;
  bool little_;
};

uint8_t& RangeOf(int ch) { return PrgRngCd[ch]; }

uint8_t Flag(bool set, uint8_t bit) { return set ? bit : 0; }

uint16_t OrNotSet(double v, uint16_t notSetCode, uint16_t code) {
  return v == kNotSet ? notSetCode : code;
}

bool ValidRow(int ch, int k, std::span<uint8_t> slot) {
  return ch >= 0 && ch < kChannels && k >= 0 && k < kSteps && slot.size() >= kStpSltBytes;
}

}  // namespace

void EncStpA(int ch, int k, std::span<uint8_t> slot) {
  if (!ValidRow(ch, k, slot)) return;
  SlotWriter w(slot, /*littleEndian=*/true);
  const uint8_t md = StpMd[ch][k];
  const double p1 = StpP1[ch][k], p2 = StpP2[ch][k], p3 = StpP3[ch][k];
  const auto voltageOrNotSet = [](double v) { return OrNotSet(v, kNotSetCodeA, EncUCnt(v)); };
  // Every code is computed before the fields are written: the range-selecting
  // encoders set PrgRngCd, which byte 1 then carries.
  const uint32_t duration = EncF20E4(p3);

  switch (md) {
    case 1:    // Charge CC
    case 2:    // Charge CP
    case 4:    // Discharge CC
    case 5:    // Discharge CP
    case 6: {  // Discharge CR
      const bool charge = md == 1 || md == 2;
      int16_t c1;
      if (md == 1 || md == 4) c1 = EncIRng(ch, p1);
      else if (md == 2 || md == 5) c1 = EncPRng(ch, p1);
      else c1 = EncRRng(ch, p1);
      w.Fields(static_cast<uint8_t>(md | Flag(charge && StpCHdUnF[ch][k] != 0, 0x80)), RangeOf(ch),
               static_cast<uint16_t>(c1), voltageOrNotSet(p2), duration, EsrByte(ch, k));
      return;
    }
    case 3:    // Charge CV
    case 7: {  // Discharge CV: the current limit in the range left by the rows before
      const uint8_t r = RangeOf(ch);
      w.Fields(md, r, EncUCnt(p1), OrNotSet(p2, kNotSetCodeA, static_cast<uint16_t>(EncIFxRng(r, p2))), duration, 0);
      return;
    }
    case 8:   // Rest
    case 16:  // Logger U
      w.Fields(md, 7, 0, md == 16 ? voltageOrNotSet(p2) : 0, duration, 0);
      return;
    case 9:  // Scanning U
      w.Fields(md, ComboSubRange(k), EncUCnt(p1), EncUCnt(p2), duration, 0);
      return;
    case 10:    // Scanning I
    case 11: {  // Scanning P: the larger magnitude chooses the range
      const bool current = md == 10;
      const auto ranged = current ? EncIRng : EncPRng;
      const auto fixed = current ? EncIFxRng : EncPFxRng;
      int16_t c1, c2;
      if (std::fabs(p1) > std::fabs(p2)) {
        c1 = ranged(ch, p1);
        c2 = fixed(RangeOf(ch), p2);
      } else {
        c2 = ranged(ch, p2);
        c1 = fixed(RangeOf(ch), p1);
      }
      w.Fields(md, RangeOf(ch), static_cast<uint16_t>(c1), static_cast<uint16_t>(c2), duration, EsrByte(ch, k));
      return;
    }
    case 12: {  // Scanning R: the smaller resistance chooses the range
      int16_t c1, c2;
      if (std::fabs(p1) < std::fabs(p2)) {
        c1 = EncRRng(ch, p1);
        c2 = EncRFxRng(RangeOf(ch), p2);
      } else {
        c2 = EncRRng(ch, p2);
        c1 = EncRFxRng(RangeOf(ch), p1);
      }
      w.Fields(md, RangeOf(ch), static_cast<uint16_t>(c1), static_cast<uint16_t>(c2), duration, EsrByte(ch, k));
      return;
    }
    case 13:    // Impulses I
    case 14:    // Impulses P
    case 15: {  // Impulses R
      const auto ranged = md == 13 ? EncIRng : md == 14 ? EncPRng : EncRRng;
      const int16_t c1 = ranged(ch, p1);
      const uint8_t r1 = RangeOf(ch);
      const int16_t c2 = ranged(ch, p2);
      const uint8_t r2 = RangeOf(ch);
      RangeOf(ch) = std::min(r1, r2);  // the rows after it carry the coarser range
      w.Fields(md, r1, static_cast<uint16_t>(c1), static_cast<uint16_t>(c2), duration, r2);
      w.Continuation(EncF20E4(StpP4[ch][k]), voltageOrNotSet(StpP5[ch][k]), EncF20E4(StpP6[ch][k]));
      return;
    }
    default:  // 0 and the kinds the low-voltage line does not have
      w.Byte(0, md);
      return;
  }
}

void EncStpB(int ch, int k, std::span<uint8_t> slot) {
  if (!ValidRow(ch, k, slot)) return;
  SlotWriter w(slot, /*littleEndian=*/false);
  const uint8_t md = StpMd[ch][k];
  const double p1 = StpP1[ch][k], p2 = StpP2[ch][k], p3 = StpP3[ch][k], p5 = StpP5[ch][k];
  const auto voltageOrNotSet = [](double v) { return OrNotSet(v, kNotSetCodeB, EncF11E5U(v)); };
  // Codes first, fields after (see EncStpA).
  const uint32_t duration = EncF20E4(p3);
  // The table kinds carry a 16-bit code in bytes 6..7 and 0 in byte 8: in
  // this big-endian form that is the 24-bit field holding code << 8.
  const auto tableField = [](uint16_t code) { return static_cast<uint32_t>(code) << 8; };

  switch (md) {
    case 1:    // Charge CC
    case 2:    // Charge CP
    case 4:    // Discharge CC
    case 5:    // Discharge CP
    case 6: {  // Discharge CR
      const bool charge = md == 1 || md == 2;
      uint16_t c1;
      if (md == 1 || md == 4) c1 = EncIRngH(ch, p1);
      else if (md == 2 || md == 5) c1 = EncPRngH(ch, p1);
      else c1 = EncRRngH(ch, p1);
      w.Fields(static_cast<uint8_t>(md | Flag(charge && StpCHdUnF[ch][k] != 0, 0x80)),
               static_cast<uint8_t>(RangeOf(ch) | Flag(!charge, 0x80)), c1, voltageOrNotSet(p2), duration,
               EsrByte(ch, k));
      return;
    }
    case 3:   // Charge CV
    case 7:   // Discharge CV
      w.Fields(md, RangeOf(ch), EncF11E5U(p1), OrNotSet(p2, kNotSetCodeB, EncF11E5I(p2)), duration, 0);
      return;
    case 8:   // Rest
    case 21:  // Logger U
    case 22:  // Pause
      w.Fields(md, 3, 0, md == 21 ? voltageOrNotSet(p2) : 0, duration, 0);
      return;
    case 9:  // Scanning U
      w.Fields(md, ComboSubRange(k), EncF11E5U(p1), EncF11E5U(p2), duration, 0);
      return;
    case 10:    // Scanning I
    case 11: {  // Scanning P: the larger magnitude chooses the range
      const bool current = md == 10;
      const auto ranged = current ? EncIRngH : EncPRngH;
      const auto plain = current ? EncF11E5I : EncF11E5M6;
      uint16_t c1, c2;
      if (std::fabs(p1) > std::fabs(p2)) {
        c1 = ranged(ch, p1);
        c2 = plain(p2);
      } else {
        c2 = ranged(ch, p2);
        c1 = plain(p1);
      }
      w.Fields(md, static_cast<uint8_t>((RangeOf(ch) & 3) | Flag(p1 < 0, 0x80) | Flag(p2 < 0, 0x40)), c1, c2,
               duration, EsrByte(ch, k));
      return;
    }
    case 12: {  // Scanning R: the smaller resistance chooses the range
      uint16_t c1, c2;
      if (std::fabs(p1) < std::fabs(p2)) {
        c1 = EncRRngH(ch, p1);
        c2 = EncF11E5M4(p2);
      } else {
        c2 = EncRRngH(ch, p2);
        c1 = EncF11E5M4(p1);
      }
      w.Fields(md, RangeOf(ch), c1, c2, duration, EsrByte(ch, k));
      return;
    }
    case 13: {  // Impulses U: the sub-range is chosen on the step's second row
      const uint8_t r = ComboSubRange(k + 1);
      w.Fields(md, r, EncF11E5U(p1), EncF11E5U(p2), duration, r);
      w.Continuation(EncF20E4(StpP4[ch][k]), kNotSetCodeB, EncF20E4(StpP6[ch][k]));
      return;
    }
    case 14:    // Impulses I
    case 15:    // Impulses P
    case 16: {  // Impulses R
      const auto ranged = md == 14 ? EncIRngH : md == 15 ? EncPRngH : EncRRngH;
      const bool signFlags = md != 16;
      const uint16_t c1 = ranged(ch, p1);
      const uint8_t r1 = RangeOf(ch);
      const uint16_t c2 = ranged(ch, p2);
      const uint8_t r2 = RangeOf(ch);
      RangeOf(ch) = std::min(r1, r2);  // the rows after it carry the coarser range
      w.Fields(md, static_cast<uint8_t>(r1 | Flag(signFlags && p1 < 0, 0x80)), c1, c2, duration,
               static_cast<uint8_t>(r2 | Flag(signFlags && p2 < 0, 0x80)));
      w.Continuation(EncF20E4(StpP4[ch][k]), voltageOrNotSet(p5), EncF20E4(StpP6[ch][k]));
      return;
    }
    case 17:  // Table U
      w.Fields(md, ComboSubRange(k), 0, 0, tableField(EncF11E5U(p5)), 0);
      return;
    case 18:    // Table I
    case 19: {  // Table P: the range follows the larger magnitude of the table
      const TblRecord& t = TblRec[md == 18 ? kTblI : kTblP];
      const double widest = std::fabs(t.MxVl) > std::fabs(t.MnVl) ? t.MxVl : t.MnVl;
      if (md == 18) {
        (void)EncIRngH(ch, widest);
      } else {
        (void)EncPRngH(ch, widest);
      }
      w.Fields(md, static_cast<uint8_t>(RangeOf(ch) | Flag(p5 < 0, 0x80)), voltageOrNotSet(p1), voltageOrNotSet(p2),
               tableField(md == 18 ? EncF11E5I(p5) : EncF11E5M6(p5)), 0);
      return;
    }
    case 20:  // Table R: the range follows the smallest resistance of the table
      (void)EncRRngH(ch, TblRec[kTblR].MnVl);
      w.Fields(md, RangeOf(ch), voltageOrNotSet(p1), 0, tableField(EncF11E5M4(p5)), 0);
      return;
    case 23:  // MPPT: the row's sub-range combo sets the range
      RangeOf(ch) = ComboSubRange(k);
      w.Fields(md, RangeOf(ch), EncF11E5M9(p1 * 0.01), EncF11E5M6(p2), duration, 0);
      return;
    default:  // 0 and codes above 23
      w.Byte(0, md);
      return;
  }
}

void EncStpA(int ch, int k, uint8_t* slot20) {
  if (slot20 != nullptr) EncStpA(ch, k, std::span<uint8_t>(slot20, 2 * kStpSltBytes));
}

void EncStpB(int ch, int k, uint8_t* slot20) {
  if (slot20 != nullptr) EncStpB(ch, k, std::span<uint8_t>(slot20, 2 * kStpSltBytes));
}

void EncPrgSlots(int ch, bool formA, std::span<uint8_t> frame) {
  if (ch < 0 || ch >= kChannels) return;
  PrgRngCd[ch] = 0;
  const std::size_t end = std::min(frame.size(), kSlotAreaEnd);
  for (int k = 0; k < kSteps; ++k) {
    const std::size_t off = kFirstSlotOffset + kStpSltBytes * static_cast<std::size_t>(k);
    if (off + kStpSltBytes > end) break;
    const std::size_t len = std::min(end - off, 2 * kStpSltBytes);
    const std::span<uint8_t> slot = frame.subspan(off, len);
    if (formA) EncStpA(ch, k, slot);
    else EncStpB(ch, k, slot);
  }
}

void EncPrgSlots(int ch, bool formA, uint8_t* frame512) {
  if (frame512 != nullptr) EncPrgSlots(ch, formA, std::span<uint8_t>(frame512, 512));
}
