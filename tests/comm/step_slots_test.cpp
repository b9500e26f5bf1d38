/*
 * Checks, byte for byte, how rows of a channel's step program are encoded into the ten-byte slots
 * of a 512-byte command frame, in a little-endian form A and a big-endian form B. A test picks a
 * model, fills the global program arrays through SetRow, then encodes one row or the whole program
 * and compares the bytes. PrgRngCd is state shared between rows: an encoded row can leave a range
 * there that a later voltage-driven row uses, so tests set or check it around the call. The last
 * tests cover short buffers, bad indices and non-finite numbers.
 */
#include "comm/step_slots.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "comm/check_blocks.h"
#include "comm_fixture.h"

using commtest::ModelFixture;
using commtest::UseModel;

namespace {

using Bytes = std::vector<uint8_t>;
// Bytes that must stay untouched are recognised by still holding this value. Expected slots hold
// it at byte 10, because the first byte of a continuation belongs to the row below.
constexpr uint8_t E = 0xEE;  // a byte the encoder must leave alone
// The not-set marker is an ordinary number, -222. Kinds that do not test for it encode it as a
// value, as the two Scanning U cases with N show.
constexpr double N = kNotSet;
constexpr int kCh = 4;
constexpr int kRow = 10;

// One row of the compiled record and what its slot must hold.
struct SlotCase {
  const char* name;
  uint8_t md;
  // p1 and p2 are the main values and p3 the duration in seconds. Impulse steps also use p4 and p6
  // as durations and p5 as end voltage, all three in the continuation. Table steps take their set
  // value from p5.
  double p1, p2, p3, p4, p5, p6;
  // pesr lands in the low half of byte 9 and desr in the high half, so 3 and 10 give 0xA3.
  uint8_t dU, pesr, desr;
  // The range in PrgRngCd before the call, standing for what an earlier row left there. SetRow
  // does not store it; the caller must.
  uint8_t rangeBefore;
  Bytes want;  // 10 bytes, or 20 with the continuation (byte 10 untouched)
  // The range expected in PrgRngCd afterwards. It equals rangeBefore for kinds that choose no
  // range, such as Rest.
  uint8_t rangeAfter;
};

// Writes only the row's own arrays; rangeBefore, want and rangeAfter are ignored. That is why
// callers that only need a row end their initialiser with an empty list and 0. The initialisers
// are positional, so a field added in the middle of SlotCase shifts the values of each case below.
void SetRow(int ch, int k, const SlotCase& c) {
  StpMd[ch][k] = c.md;
  StpP1[ch][k] = c.p1;
  StpP2[ch][k] = c.p2;
  StpP3[ch][k] = c.p3;
  StpP4[ch][k] = c.p4;
  StpP5[ch][k] = c.p5;
  StpP6[ch][k] = c.p6;
  StpCHdUnF[ch][k] = c.dU;
  StpPESR[ch][k] = c.pesr;
  StpDESR[ch][k] = c.desr;
}

// Sub-range combos of the editor: row 10 shows item 5, row 11 item 3.
int ComboItems(int row) { return row == kRow ? 5 : row == kRow + 1 ? 3 : 6; }

// Encodes each case at the same channel and row, starting from a cleared program so that no case
// inherits values from the one before it.
void RunCases(bool formA, const std::vector<SlotCase>& cases) {
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    commtest::ClearProgram();
    StpRowESRIItemIndex = ComboItems;
    SetRow(kCh, kRow, c);
    PrgRngCd[kCh] = c.rangeBefore;
    std::array<uint8_t, 20> buf;
    buf.fill(E);
    if (formA) EncStpA(kCh, kRow, buf.data());
    else EncStpB(kCh, kRow, buf.data());
    Bytes want = c.want;
    // Padding with E makes a ten-byte expectation also assert that bytes 10 to 19 were left alone,
    // and a one-byte expectation that only the code byte was written.
    want.resize(20, E);
    EXPECT_EQ(Bytes(buf.begin(), buf.end()), want);
    EXPECT_EQ(PrgRngCd[kCh], c.rangeAfter);
  }
}

class StepSlots : public ModelFixture {};

// Low-voltage line (QVMA1): durations 65.536 s = 10000 ticks, 6.5536 s = 1000,
// 655.36 s = 100000; volts in steps of 1.5625e-4 V; little-endian.
TEST_F(StepSlots, FormAEveryKind) {
  UseModel(kQVMA1);
  const double T = 65.536, T4 = 6.5536, T6 = 655.36;
  // Bytes 10 to 19 of an impulse step: the untouched code byte of the next slot, p4 as 1000 ticks
  // (0x0003E8), p5 as 4.2 V (26880 steps, 0x6900), p6 as 100000 ticks (0x0186A0) and a zero, low
  // bytes first.
  const Bytes cont = {E, 0xE8, 0x03, 0x00, 0x00, 0x69, 0xA0, 0x86, 0x01, 0x00};
  auto with = [](Bytes a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); return a; };
  // Slot layout: code with the -dU bit 0x80, range, two 16-bit values, 24-bit duration, ESR codes.
  // Currents are signed counts of the chosen range: 0.05 A in range 2 is 16000 (0x3E80), while
  // -1.2 A needs range 0 and gives -15360 (0xC400). A limit too large for an inherited range stops
  // at 32000: 1.0 A in range 2 would be 320000. For impulses byte 9 holds the second value's
  // range, and the lower of the two range codes is left in PrgRngCd.
  const std::vector<SlotCase> cases = {
      {"Charge CC", 1, 0.05, 4.2, T, 0, 0, 0, 1, 3, 10, 0,
       {0x81, 0x02, 0x80, 0x3E, 0x00, 0x69, 0x10, 0x27, 0x00, 0xA3}, 2},
      {"Charge CC without end voltage", 1, 0.05, N, T, 0, 0, 0, 0, 0, 0, 0,
       {0x01, 0x02, 0x80, 0x3E, 0xFF, 0xFF, 0x10, 0x27, 0x00, 0x00}, 2},
      {"Charge CP", 2, 2.0, N, T, 0, 0, 0, 0, 0, 0, 5,
       {0x02, 0x00, 0x00, 0x14, 0xFF, 0xFF, 0x10, 0x27, 0x00, 0x00}, 0},
      {"Charge CV as first step", 3, 4.2, 0.5, T, 0, 0, 0, 0, 0, 0, 0,
       {0x03, 0x00, 0x00, 0x69, 0x00, 0x19, 0x10, 0x27, 0x00, 0x00}, 0},
      {"Charge CV after range 2", 3, 4.2, 0.05, T, 0, 0, 0, 0, 0, 0, 2,
       {0x03, 0x02, 0x00, 0x69, 0x80, 0x3E, 0x10, 0x27, 0x00, 0x00}, 2},
      {"Charge CV limit beyond the range saturates", 3, 4.2, 1.0, T, 0, 0, 0, 0, 0, 0, 2,
       {0x03, 0x02, 0x00, 0x69, 0x00, 0x7D, 0x10, 0x27, 0x00, 0x00}, 2},
      {"Charge CV without limit", 3, 4.2, N, T, 0, 0, 0, 0, 0, 0, 2,
       {0x03, 0x02, 0x00, 0x69, 0xFF, 0xFF, 0x10, 0x27, 0x00, 0x00}, 2},
      {"Discharge CC (no -dU bit)", 4, -1.2, 3.0, T, 0, 0, 0, 1, 1, 15, 5,
       {0x04, 0x00, 0x00, 0xC4, 0x00, 0x4B, 0x10, 0x27, 0x00, 0xF1}, 0},
      {"Discharge CP", 5, -0.01, 3.0, T, 0, 0, 0, 0, 0, 0, 0,
       {0x05, 0x03, 0x80, 0xF3, 0x00, 0x4B, 0x10, 0x27, 0x00, 0x00}, 3},
      {"Discharge CR", 6, 100.0, 1.0, T, 0, 0, 0, 0, 0, 0, 0,
       {0x06, 0x02, 0x80, 0xC1, 0x00, 0x19, 0x10, 0x27, 0x00, 0x00}, 2},
      {"Discharge CR without end voltage", 6, 100.0, N, T, 0, 0, 0, 0, 0, 0, 0,
       {0x06, 0x02, 0x80, 0xC1, 0xFF, 0xFF, 0x10, 0x27, 0x00, 0x00}, 2},
      {"Discharge CV", 7, 3.0, N, T, 0, 0, 0, 0, 0, 0, 2,
       {0x07, 0x02, 0x00, 0x4B, 0xFF, 0xFF, 0x10, 0x27, 0x00, 0x00}, 2},
      {"Rest", 8, 5.0, 5.0, T, 0, 0, 0, 0, 0, 0, 4,
       {0x08, 0x07, 0x00, 0x00, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00}, 4},
      {"Scanning U", 9, 3.0, 4.2, T, 0, 0, 0, 0, 0, 0, 4,
       {0x09, 0x05, 0x00, 0x4B, 0x00, 0x69, 0x10, 0x27, 0x00, 0x00}, 4},
      {"Scanning U, an unmarked -222 is a (saturated) voltage", 9, N, 4.2, T, 0, 0, 0, 0, 0, 0, 4,
       {0x09, 0x05, 0x00, 0x80, 0x00, 0x69, 0x10, 0x27, 0x00, 0x00}, 4},
      {"Scanning I, the second value chooses", 10, 0.05, 0.5, T, 0, 0, 0, 0, 2, 4, 0,
       {0x0A, 0x01, 0x80, 0x0C, 0x00, 0x7D, 0x10, 0x27, 0x00, 0x42}, 1},
      {"Scanning I, the first value chooses", 10, -0.5, 0.05, T, 0, 0, 0, 0, 0, 0, 0,
       {0x0A, 0x01, 0x00, 0x83, 0x80, 0x0C, 0x10, 0x27, 0x00, 0x00}, 1},
      {"Scanning I, equal magnitudes", 10, -0.05, 0.05, T, 0, 0, 0, 0, 0, 0, 0,
       {0x0A, 0x02, 0x80, 0xC1, 0x80, 0x3E, 0x10, 0x27, 0x00, 0x00}, 2},
      // At this current the range-selecting count (x * 6.4e8 -> 10) and the
      // fixed-range count (x / 1.5625e-9 -> 11) differ, which shows that the
      // second value chose on a tie.
      {"Scanning I, equal magnitudes choose by the second", 10, -1.640625e-8, 1.640625e-8, T,
       0, 0, 0, 0, 0, 0, 0,
       {0x0A, 0x07, 0xF5, 0xFF, 0x0A, 0x00, 0x10, 0x27, 0x00, 0x00}, 7},
      {"Scanning P", 11, 0.01, 2.0, T, 0, 0, 0, 0, 0, 0, 5,
       {0x0B, 0x00, 0x1A, 0x00, 0x00, 0x14, 0x10, 0x27, 0x00, 0x00}, 0},
      {"Scanning R, the first value chooses", 12, 10.0, 100.0, T, 0, 0, 0, 0, 0, 0, 0,
       {0x0C, 0x01, 0x00, 0x83, 0x80, 0xF3, 0x10, 0x27, 0x00, 0x00}, 1},
      {"Scanning R, the second value chooses", 12, 100.0, 10.0, T, 0, 0, 0, 0, 0, 0, 0,
       {0x0C, 0x01, 0x80, 0xF3, 0x00, 0x83, 0x10, 0x27, 0x00, 0x00}, 1},
      {"Impulses I", 13, 0.05, -1.2, T, T4, 4.2, T6, 0, 0, 0, 6,
       with({0x0D, 0x02, 0x80, 0x3E, 0x00, 0xC4, 0x10, 0x27, 0x00, 0x00}, cont), 0},
      {"Impulses I without end voltage", 13, 0.05, -1.2, T, T4, N, T6, 0, 0, 0, 6,
       {0x0D, 0x02, 0x80, 0x3E, 0x00, 0xC4, 0x10, 0x27, 0x00, 0x00,
        E, 0xE8, 0x03, 0x00, 0xFF, 0xFF, 0xA0, 0x86, 0x01, 0x00}, 0},
      {"Impulses P", 14, 2.0, 0.01, T, T4, 4.2, T6, 0, 0, 0, 6,
       with({0x0E, 0x00, 0x00, 0x14, 0x80, 0x0C, 0x10, 0x27, 0x00, 0x03}, cont), 0},
      {"Impulses R", 15, 10.0, 100.0, T, T4, 4.2, T6, 0, 0, 0, 6,
       with({0x0F, 0x01, 0x00, 0x83, 0x80, 0xC1, 0x10, 0x27, 0x00, 0x02}, cont), 1},
      {"Logger U", 16, 0, 3.0, T, 0, 0, 0, 0, 0, 0, 3,
       {0x10, 0x07, 0x00, 0x00, 0x00, 0x4B, 0x10, 0x27, 0x00, 0x00}, 3},
      {"Logger U without end voltage", 16, 0, N, T, 0, 0, 0, 0, 0, 0, 3,
       {0x10, 0x07, 0x00, 0x00, 0xFF, 0xFF, 0x10, 0x27, 0x00, 0x00}, 3},
  };
  RunCases(true, cases);

  // No step, and the kinds this line does not have: only the code byte.
  std::vector<SlotCase> onlyMd;
  // The parameters are filled in on purpose: an encoder that treated one of these codes as a real
  // kind would change bytes 1 to 19 or the range 2.
  for (uint8_t md : {0, 17, 18, 19, 20, 21, 22, 23, 24, 200})
    onlyMd.push_back({"code byte only", md, 1.0, 2.0, T, T4, 4.2, T6, 1, 3, 3, 2, {md}, 2});
  RunCases(true, onlyMd);
}

// Mid-voltage analyzer (QVMB2): durations 100 s = 10000 ticks, 10 s = 1000,
// 1000 s = 100000; F11E5 codes; big-endian.
TEST_F(StepSlots, FormBEveryKind) {
  UseModel(kQVMB2);
  const double T = 100, T4 = 10, T6 = 1000;
  // The same three values as in form A, high byte first: 1000 ticks, the code of 4.2 V, 100000
  // ticks.
  const Bytes cont = {E, 0x00, 0x03, 0xE8, 0x64, 0x01, 0x01, 0x86, 0xA0, 0x00};
  auto with = [](Bytes a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); return a; };
  const std::vector<SlotCase> cases = {
      {"Charge CC", 1, 2.0, 4.2, T, 0, 0, 0, 1, 3, 10, 0,
       {0x81, 0x01, 0x57, 0xA1, 0x64, 0x01, 0x00, 0x27, 0x10, 0xA3}, 1},
      {"Charge CP", 2, 1.0, N, T, 0, 0, 0, 0, 0, 0, 3,
       {0x02, 0x00, 0x4F, 0xA1, 0x80, 0x00, 0x00, 0x27, 0x10, 0x00}, 0},
      {"Charge CV as first step", 3, 4.2, 0.5, T, 0, 0, 0, 0, 0, 0, 0,
       {0x03, 0x00, 0x64, 0x01, 0x47, 0xA1, 0x00, 0x27, 0x10, 0x00}, 0},
      {"Charge CV without limit", 3, 4.2, N, T, 0, 0, 0, 0, 0, 0, 2,
       {0x03, 0x02, 0x64, 0x01, 0x80, 0x00, 0x00, 0x27, 0x10, 0x00}, 2},
      {"Discharge CC (no -dU bit)", 4, 0.5, 3.0, T, 0, 0, 0, 1, 1, 15, 0,
       {0x04, 0x82, 0x47, 0xA1, 0x5D, 0xB9, 0x00, 0x27, 0x10, 0xF1}, 2},
      {"Discharge CP", 5, -1.0, N, T, 0, 0, 0, 0, 0, 0, 3,
       {0x05, 0x80, 0x4F, 0xA1, 0x80, 0x00, 0x00, 0x27, 0x10, 0x00}, 0},
      {"Discharge CR", 6, 10.0, 3.0, T, 0, 0, 0, 0, 0, 0, 3,
       {0x06, 0x80, 0x36, 0x1B, 0x5D, 0xB9, 0x00, 0x27, 0x10, 0x00}, 0},
      {"Discharge CV", 7, 3.0, 0.05, T, 0, 0, 0, 0, 0, 0, 3,
       {0x07, 0x03, 0x5D, 0xB9, 0x2E, 0x1B, 0x00, 0x27, 0x10, 0x00}, 3},
      {"Rest", 8, 5.0, 5.0, T, 0, 0, 0, 0, 0, 0, 1,
       {0x08, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x10, 0x00}, 1},
      {"Scanning U", 9, 3.0, 4.2, T, 0, 0, 0, 0, 0, 0, 1,
       {0x09, 0x05, 0x5D, 0xB9, 0x64, 0x01, 0x00, 0x27, 0x10, 0x00}, 1},
      {"Scanning U, an unmarked -222 is clamped to 0 V", 9, N, 4.2, T, 0, 0, 0, 0, 0, 0, 1,
       {0x09, 0x05, 0x00, 0x00, 0x64, 0x01, 0x00, 0x27, 0x10, 0x00}, 1},
      {"Scanning I, the first value chooses", 10, -2.0, 0.5, T, 0, 0, 0, 0, 0, 0, 3,
       {0x0A, 0x81, 0x57, 0xA1, 0x47, 0xA1, 0x00, 0x27, 0x10, 0x00}, 1},
      {"Scanning I, the second value chooses", 10, 0.05, -5.0, T, 0, 0, 0, 0, 0, 0, 3,
       {0x0A, 0x40, 0x2E, 0x1B, 0x64, 0xC5, 0x00, 0x27, 0x10, 0x00}, 0},
      {"Scanning I, both negative", 10, -2.0, -0.5, T, 0, 0, 0, 0, 0, 0, 3,
       {0x0A, 0xC1, 0x57, 0xA1, 0x47, 0xA1, 0x00, 0x27, 0x10, 0x00}, 1},
      {"Scanning P", 11, 1.0, 0.5, T, 0, 0, 0, 0, 5, 2, 3,
       {0x0B, 0x00, 0x4F, 0xA1, 0x47, 0xA1, 0x00, 0x27, 0x10, 0x25}, 0},
      {"Scanning R, the smaller first value chooses", 12, -100.0, 200.0, T, 0, 0, 0, 0, 0, 0, 0,
       {0x0C, 0x02, 0x4F, 0xA1, 0x57, 0xA1, 0x00, 0x27, 0x10, 0x00}, 2},
      {"Scanning R, the smaller second value chooses", 12, 200.0, 100.0, T, 0, 0, 0, 0, 0, 0, 0,
       {0x0C, 0x02, 0x57, 0xA1, 0x4F, 0xA1, 0x00, 0x27, 0x10, 0x00}, 2},
      {"Impulses U", 13, 3.6, 3.0, T, T4, 4.2, T6, 0, 0, 0, 1,
       {0x0D, 0x03, 0x5E, 0xDE, 0x5D, 0xB9, 0x00, 0x27, 0x10, 0x03,
        E, 0x00, 0x03, 0xE8, 0x80, 0x00, 0x01, 0x86, 0xA0, 0x00}, 1},
      {"Impulses I", 14, 2.0, -0.5, T, T4, 4.2, T6, 0, 0, 0, 3,
       with({0x0E, 0x01, 0x57, 0xA1, 0x47, 0xA1, 0x00, 0x27, 0x10, 0x82}, cont), 1},
      {"Impulses I without end voltage", 14, 2.0, -0.5, T, T4, N, T6, 0, 0, 0, 3,
       {0x0E, 0x01, 0x57, 0xA1, 0x47, 0xA1, 0x00, 0x27, 0x10, 0x82,
        E, 0x00, 0x03, 0xE8, 0x80, 0x00, 0x01, 0x86, 0xA0, 0x00}, 1},
      {"Impulses P", 15, -1.0, 0.01, T, T4, 4.2, T6, 0, 0, 0, 3,
       with({0x0F, 0x80, 0x4F, 0xA1, 0x1C, 0xE2, 0x00, 0x27, 0x10, 0x03}, cont), 0},
      {"Impulses R (no sign flags)", 16, -10.0, -100.0, T, T4, 4.2, T6, 0, 0, 0, 3,
       with({0x10, 0x00, 0x36, 0x1B, 0x4F, 0xA1, 0x00, 0x27, 0x10, 0x02}, cont), 0},
      {"Table U", 17, 0, 0, 0, 0, 3.6, 0, 0, 0, 0, 1,
       {0x11, 0x05, 0x00, 0x00, 0x00, 0x00, 0x5E, 0xDE, 0x00, 0x00}, 1},
      {"Logger U", 21, 0, 3.0, T, 0, 0, 0, 0, 0, 0, 1,
       {0x15, 0x03, 0x00, 0x00, 0x5D, 0xB9, 0x00, 0x27, 0x10, 0x00}, 1},
      {"Logger U without end voltage", 21, 0, N, T, 0, 0, 0, 0, 0, 0, 1,
       {0x15, 0x03, 0x00, 0x00, 0x80, 0x00, 0x00, 0x27, 0x10, 0x00}, 1},
      {"Pause", 22, 0, 0, T, 0, 0, 0, 0, 0, 0, 1,
       {0x16, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x10, 0x00}, 1},
      {"MPPT", 23, 0.01, 0.05, T, 0, 0, 0, 0, 0, 0, 1,
       {0x17, 0x05, 0x36, 0x1B, 0x2E, 0x1B, 0x00, 0x27, 0x10, 0x00}, 5},
  };
  RunCases(false, cases);  // the table kinds with a range: see the next test

  std::vector<SlotCase> onlyMd;
  // Codes 17 to 23, which form A sends as a bare code byte, are real kinds in form B, so the list
  // skips them and goes on at 24.
  for (uint8_t md : {0, 24, 99, 200, 255})
    onlyMd.push_back({"code byte only", md, 1.0, 2.0, T, T4, 4.2, T6, 1, 3, 3, 2, {md}, 2});
  RunCases(false, onlyMd);
}

// For kinds 18 to 20 the range follows from the extremes of the table record, not from the row's
// own values: p5 is 0.3 A in both current cases, yet the ranges are 2 and 0. For current and power
// the larger magnitude decides, for resistance the minimum.
TEST_F(StepSlots, FormBTableStepsTakeTheirRangeFromTheTable) {
  UseModel(kQVMB2);
  // mn and mx go into the table record tbl. Of the row's parameters only p1, p2 and p5 are set,
  // because these slots carry no duration: p5 takes bytes 6 and 7, where other kinds have theirs.
  // Kind 20 sends zeros in bytes 4 and 5 whether p2 is 7.0 or 0.
  struct Case { uint8_t md; int tbl; double mn, mx; double p1, p2, p5; Bytes want; uint8_t range; };
  const Case cases[] = {
      // The larger magnitude of minimum and maximum chooses: 0.5 A -> code 2.
      {18, kTblI, 0.05, 0.5, N, 4.2, 0.3,
       {0x12, 0x02, 0x80, 0x00, 0x64, 0x01, 0x44, 0x94, 0x00, 0x00}, 2},
      // A negative minimum of larger magnitude: 5 A -> code 0.
      {18, kTblI, -5.0, 2.0, 2.5, N, 0.3,
       {0x12, 0x00, 0x5C, 0xC5, 0x80, 0x00, 0x44, 0x94, 0x00, 0x00}, 0},
      // Power: 1 W at the lowest voltage -> code 0; a negative set value flags 0x80.
      {19, kTblP, 0.01, 1.0, 2.5, 4.2, -0.5,
       {0x13, 0x80, 0x5C, 0xC5, 0x64, 0x01, 0x47, 0xA1, 0x00, 0x00}, 0},
      {19, kTblP, 0.001, 0.01, 2.5, 4.2, 0.5,
       {0x13, 0x03, 0x5C, 0xC5, 0x64, 0x01, 0x47, 0xA1, 0x00, 0x00}, 3},
      // Resistance: the table's minimum, 100 ohm at 20 V -> code 2.
      {20, kTblR, 100.0, 1000.0, N, 7.0, 100.0,
       {0x14, 0x02, 0x80, 0x00, 0x00, 0x00, 0x4F, 0xA1, 0x00, 0x00}, 2},
      {20, kTblR, 10.0, 1000.0, 2.5, 0, 100.0,
       {0x14, 0x00, 0x5C, 0xC5, 0x00, 0x00, 0x4F, 0xA1, 0x00, 0x00}, 0},
  };
  for (const Case& c : cases) {
    commtest::ClearProgram();
    TblRec[c.tbl].MnVl = c.mn;
    TblRec[c.tbl].MxVl = c.mx;
    SetRow(kCh, kRow, {"", c.md, c.p1, c.p2, 0, 0, c.p5, 0, 0, 0, 0, 0, {}, 0});
    // No case expects range 1, so a range that was merely left over fails the check below.
    PrgRngCd[kCh] = 1;
    std::array<uint8_t, 20> buf;
    buf.fill(E);
    EncStpB(kCh, kRow, buf.data());
    Bytes want = c.want;
    want.resize(20, E);
    EXPECT_EQ(Bytes(buf.begin(), buf.end()), want) << int(c.md) << " " << c.mn;
    EXPECT_EQ(PrgRngCd[kCh], c.range);
  }
}

// ------------------------------------------------------- whole programs

Bytes SlotOf(const Bytes& frame, int k) {
  // The slots start at byte 24 of the frame. The 48 of them end at byte 504, where the 8-byte
  // check block begins. The frame must be long enough for slot k, since nothing is checked here.
  const auto at = frame.begin() + 24 + 10 * k;
  return Bytes(at, at + 10);
}

// An impulse step writes its continuation into the slot of the row below before that row is
// encoded. A row of code 0 must then write its code byte and nothing else; clearing the whole slot
// would erase the impulse's second half.
TEST_F(StepSlots, ContinuationSurvivesTheCodeZeroRowBelow) {
  for (bool formA : {true, false}) {
    UseModel(formA ? kQVMA1 : kQVMB2);
    commtest::ClearProgram();
    // Row 3: impulse step; row 4 its second row (code 0); row 5 Rest.
    SetRow(kCh, 3, {"", static_cast<uint8_t>(formA ? 13 : 14), 0.05, 0.5, 100, 10, N, 1000,
                    0, 0, 0, 0, {}, 0});
    SetRow(kCh, 5, {"", 8, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
    Bytes frame(512, 0);
    EncPrgSlots(kCh, formA, frame.data());
    const Bytes slot4 = SlotOf(frame, 4);
    EXPECT_EQ(slot4[0], 0);
    const Bytes wantA = {0x00, 0xF6, 0x05, 0x00, 0xFF, 0xFF, 0x0C, 0x54, 0x02, 0x00};
    const Bytes wantB = {0x00, 0x00, 0x03, 0xE8, 0x80, 0x00, 0x01, 0x86, 0xA0, 0x00};
    if (formA) {
      // 10 s and 1000 s at 0.0065536 s: 1526 and 152588 ticks.
      EXPECT_EQ(slot4, wantA);
    } else {
      EXPECT_EQ(slot4, wantB);
    }
    // The Rest code shows that the impulse took up exactly two slots and that later rows keep
    // their places.
    EXPECT_EQ(SlotOf(frame, 5)[0], 8);
  }
}

// Charge CV and Discharge CV have no set current from which to choose a range, so their limit is
// coded in the range left by the nearest earlier row that chose one. The empty rows 2 and 4 do not
// disturb it. Encoding the rows in another order, or resetting the range between them, would
// change both the range byte and the counts.
TEST_F(StepSlots, RangeCarriesOverToTheNextVoltageDrivenRow) {
  UseModel(kQVMA1);
  // Row 0 Charge CC 50 mA picks range 2; row 1 Charge CV codes its limit there.
  SetRow(kCh, 0, {"", 1, 0.05, 4.2, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  SetRow(kCh, 1, {"", 3, 4.2, 0.05, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  // Row 3 Impulses I (second row 4) picks ranges 2 and 0; the coarser one
  // carries on to the Discharge CV row 5.
  SetRow(kCh, 3, {"", 13, 0.05, 1.2, 100, 10, N, 1000, 0, 0, 0, 0, {}, 0});
  SetRow(kCh, 5, {"", 7, 3.0, 0.5, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  PrgRngCd[kCh] = 6;  // left by the editor: the frame helper resets it
  Bytes frame(512, 0);
  EncPrgSlots(kCh, true, frame.data());
  EXPECT_EQ(SlotOf(frame, 1)[1], 2);
  EXPECT_EQ(SlotOf(frame, 1)[4], 0x80);  // 16000 counts in range 2
  EXPECT_EQ(SlotOf(frame, 1)[5], 0x3E);
  EXPECT_EQ(SlotOf(frame, 5)[1], 0);
  EXPECT_EQ(SlotOf(frame, 5)[4], 0x00);  // 6400 counts in range 0
  EXPECT_EQ(SlotOf(frame, 5)[5], 0x19);

  // A program that starts with Charge CV codes its limit in range 0.
  commtest::ClearProgram();
  SetRow(kCh, 0, {"", 3, 4.2, 0.05, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  // Here the reset becomes visible: row 0 itself uses the carried range, so without it byte 1
  // would be 6. In range 0 the limit of 0.05 A is 640 counts (0x0280), against 16000 in range 2.
  PrgRngCd[kCh] = 6;
  Bytes first(512, 0);
  EncPrgSlots(kCh, true, first.data());
  EXPECT_EQ(SlotOf(first, 0)[1], 0);
  EXPECT_EQ(SlotOf(first, 0)[4], 0x80);  // 640 counts in range 0
  EXPECT_EQ(SlotOf(first, 0)[5], 0x02);

  // Form B: the range of a Discharge CC row carries into a Charge CV row.
  UseModel(kQVMB2);
  commtest::ClearProgram();
  // 0.05 A selects range 3, and byte 1 adds the discharge flag, giving 0x83. Only the range is
  // carried on: the Charge CV row below has 0x03 without the flag.
  SetRow(kCh, 0, {"", 4, 0.05, 3.0, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  SetRow(kCh, 1, {"", 3, 4.2, 0.05, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  Bytes b(512, 0);
  EncPrgSlots(kCh, false, b.data());
  EXPECT_EQ(SlotOf(b, 0)[1], 0x83);
  EXPECT_EQ(SlotOf(b, 1)[1], 0x03);
}

TEST_F(StepSlots, NotSetValuesGiveTheNotSetCodeOfTheForm) {
  // The frame's readers take 0xFFFF (form A) and 0x8000 (form B) as "not set".
  auto decodeNotSet = [](bool formA, uint8_t b0, uint8_t b1) {
    // The two forms store the value in opposite byte order, so the bytes are joined accordingly
    // before comparing.
    const uint16_t v = formA ? static_cast<uint16_t>(b0 | (b1 << 8))
                             : static_cast<uint16_t>((b0 << 8) | b1);
    return v == (formA ? 0xFFFF : 0x8000);
  };
  // param is the number of the StpP array that receives the marker, and at is the first of the two
  // bytes where its code must appear. Offset 14 lies in the continuation of an impulse step.
  struct Field { bool formA; uint8_t md; int param; int at; };
  // Scanning U is absent because it encodes -222 as a voltage. Impulses U of form B is absent
  // because its end voltage is sent as not set whatever p5 holds, which the next test checks.
  const Field fields[] = {
      {true, 1, 2, 4},  {true, 2, 2, 4},  {true, 3, 2, 4},  {true, 4, 2, 4},
      {true, 5, 2, 4},  {true, 6, 2, 4},  {true, 7, 2, 4},  {true, 13, 5, 14},
      {true, 14, 5, 14}, {true, 15, 5, 14}, {true, 16, 2, 4},
      {false, 1, 2, 4}, {false, 2, 2, 4}, {false, 3, 2, 4}, {false, 4, 2, 4},
      {false, 5, 2, 4}, {false, 6, 2, 4}, {false, 7, 2, 4}, {false, 14, 5, 14},
      {false, 15, 5, 14}, {false, 16, 5, 14}, {false, 18, 1, 2}, {false, 18, 2, 4},
      {false, 19, 1, 2}, {false, 19, 2, 4}, {false, 20, 1, 2}, {false, 21, 2, 4},
  };
  for (const Field& f : fields) {
    UseModel(f.formA ? kQVMA1 : kQVMB2);
    for (double v : {kNotSet, 3.0}) {
      commtest::ClearProgram();
      SlotCase c{"", f.md, 0.5, 0.5, 100, 10, 3.0, 1000, 0, 0, 0, 0, {}, 0};
      // Gives the resistance kinds values in ohms. This must come before the overrides below, or
      // kind 6 with param 2 would lose the marker under test.
      if (f.md == 6 || f.md == 16 || f.md == 15) c.p1 = 100.0, c.p2 = 200.0;
      if (f.param == 1) c.p1 = v;
      if (f.param == 2) c.p2 = v;
      if (f.param == 5) c.p5 = v;
      SetRow(kCh, kRow, c);
      std::array<uint8_t, 20> buf{};
      if (f.formA) EncStpA(kCh, kRow, buf.data());
      else EncStpB(kCh, kRow, buf.data());
      // Compares in both directions: the marker must give the not-set code, and an ordinary 3.0
      // must not.
      EXPECT_EQ(decodeNotSet(f.formA, buf[f.at], buf[f.at + 1]), v == kNotSet)
          << (f.formA ? "A" : "B") << " md " << int(f.md) << " param " << f.param;
    }
  }
}

TEST_F(StepSlots, ImpulsesUAlwaysSendsNoEndVoltage) {
  UseModel(kQVMB2);
  // p5 is a real 4.2 V, so the 0x8000 expected below cannot come from a not-set marker.
  SetRow(kCh, kRow, {"", 13, 3.6, 3.0, 100, 10, 4.2, 1000, 0, 0, 0, 0, {}, 0});
  std::array<uint8_t, 20> buf{};
  EncStpB(kCh, kRow, buf.data());
  EXPECT_EQ(buf[14], 0x80);
  EXPECT_EQ(buf[15], 0x00);
}

TEST_F(StepSlots, SubRangeComboIndexOutsideTheRangesIsSentAsZero) {
  UseModel(kQVMB2);
  SetRow(kCh, kRow, {"", 9, 3.0, 4.2, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  // Valid items are 0 to 7. The three values lie just below, just above and far outside that
  // range.
  for (int idx : {-1, 8, 1000}) {
    StpRowESRIItemIndex = [idx](int) { return idx; };
    std::array<uint8_t, 20> buf{};
    EncStpB(kCh, kRow, buf.data());
    EXPECT_EQ(buf[1], 0) << idx;
  }
  // The encoder must test the hook before calling it, and then sends sub-range 0.
  StpRowESRIItemIndex = nullptr;  // no hook installed
  std::array<uint8_t, 20> buf{};
  EncStpB(kCh, kRow, buf.data());
  EXPECT_EQ(buf[1], 0);
  // MPPT takes the combo's index as the range: a bad index gives range 0.
  StpRowESRIItemIndex = [](int) { return -1; };
  SetRow(kCh, kRow, {"", 23, 0.01, 0.05, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  // Starting from 2 proves that the encoder itself stores the 0; a range left unchanged would
  // fail.
  PrgRngCd[kCh] = 2;
  EncStpB(kCh, kRow, buf.data());
  EXPECT_EQ(PrgRngCd[kCh], 0);
}

TEST_F(StepSlots, EsrCodesStayInTheirHalves) {
  UseModel(kQVMB2);
  SetRow(kCh, kRow, {"", 1, 2.0, 4.2, 100, 0, 0, 0, 0, 0x13, 0x21, 0, {}, 0});
  std::array<uint8_t, 20> buf{};
  EncStpB(kCh, kRow, buf.data());
  EXPECT_EQ(buf[9], 0x13);
}

// ------------------------------------------------------------ buffer safety

TEST_F(StepSlots, ImpulseStepOnTheLastRowNeverReachesTheCheckBlock) {
  // Slot 47 fills bytes 494 to 503. A continuation for row 47 would cover 504 to 513, which is the
  // whole check block and two bytes beyond the frame, so the encoder has to drop it.
  for (bool formA : {true, false}) {
    UseModel(formA ? kQVMA1 : kQVMB2);
    commtest::ClearProgram();
    // A bad record: impulse steps on rows 46 and 47. The editor never makes
    // row 47 an impulse step, but the frame must stay intact regardless.
    SetRow(kCh, 46, {"", 14, 0.5, 0.05, 100, 10, 3.0, 1000, 0, 0, 0, 0, {}, 0});
    SetRow(kCh, 47, {"", 13, 0.5, 0.05, 100, 10, 3.0, 1000, 0, 0, 0, 0, {}, 0});
    // Records the largest row the encoder asks about. An impulse step on row 47 must not lead to a
    // question about row 48, which does not exist.
    int highestRowAsked = -1;
    StpRowESRIItemIndex = [&](int row) {
      highestRowAsked = std::max(highestRowAsked, row);
      return 1;
    };
    // Exactly 512 bytes on the heap, so that the address sanitizer sees any
    // write past the end.
    auto frame = std::make_unique<uint8_t[]>(512);
    std::fill(frame.get(), frame.get() + 512, 0xCC);
    EncPrgSlots(kCh, formA, frame.get());
    for (int i = 504; i < 512; ++i) EXPECT_EQ(frame[i], 0xCC) << "check block byte " << i;
    // Row 46's continuation went into slot 47, then row 47 overwrote it.
    EXPECT_EQ(frame[494], 13);
    EXPECT_LE(highestRowAsked, 47);
    // The check block can still be sealed over the untouched bytes.
    EXPECT_TRUE(TxChkPrs(std::span<uint8_t>(frame.get(), 512), kQvmCmdFrm));
  }
}

TEST_F(StepSlots, ShortSpansGetNoWritePastTheirEnd) {
  UseModel(kQVMB2);
  SetRow(kCh, 0, {"", 14, 0.5, 0.05, 100, 10, 3.0, 1000, 0, 0, 0, 0, {}, 0});
  // A slot is written whole or not at all. Below 10 bytes nothing changes; from 10 to 19 the first
  // slot is written and the rest stays E, because a partial continuation is not allowed; at 20
  // both halves fit.
  for (std::size_t n : {0, 5, 9, 10, 15, 19, 20}) {
    Bytes slot(n, E);
    EncStpB(kCh, 0, std::span<uint8_t>(slot));
    if (n < 10) {
      EXPECT_EQ(slot, Bytes(n, E)) << n;
    } else if (n < 20) {
      EXPECT_EQ(slot[0], 14) << n;
      EXPECT_EQ(Bytes(slot.begin() + 10, slot.end()), Bytes(n - 10, E)) << n;
    } else {
      EXPECT_EQ(slot[19], 0);  // the continuation, now that it fits
    }
  }
  // A frame buffer shorter than the slot area: whole slots only.
  for (int k = 0; k < kSteps; ++k)
    SetRow(kCh, k, {"", static_cast<uint8_t>(k % 2 ? 0 : 15), 1.0, 0.5, 100, 10, 3.0, 1000,
                    0, 0, 0, 0, {}, 0});
  // After the 24 leading bytes there is room for seven whole slots, 0 to 6. Slot 7 would need
  // bytes 94 to 103, so bytes 94 to 99 must stay untouched. Row 6 is an impulse step whose
  // continuation belongs in slot 7, so that half is dropped too.
  Bytes frame(100, E);
  EncPrgSlots(kCh, false, std::span<uint8_t>(frame));
  EXPECT_EQ(frame.size(), 100u);
  EXPECT_EQ(frame[24 + 60], 15);          // slot 6 fits (84..93)
  EXPECT_EQ(frame[24 + 61], 0x00);        // its first value's sub-range (1 W)
  EXPECT_EQ(Bytes(frame.begin() + 94, frame.end()), Bytes(6, E));  // slot 7 does not
}

TEST_F(StepSlots, BadChannelOrRowWritesNothing) {
  UseModel(kQVMB2);
  SetRow(kCh, kRow, {"", 1, 2.0, 4.2, 100, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  // Channels run from 0 to 11 and rows from 0 to 47, so 12 and 48 are the first invalid indices.
  // They must be rejected before the program arrays are read.
  const std::pair<int, int> bad[] = {{-1, 0}, {12, 0}, {0, -1}, {0, 48}, {0, 1000}};
  for (auto [ch, k] : bad) {
    std::array<uint8_t, 20> buf;
    buf.fill(E);
    EncStpA(ch, k, buf.data());
    EncStpB(ch, k, buf.data());
    for (uint8_t b : buf) EXPECT_EQ(b, E);
  }
  // The cast gives the null pointer the type that the other tests pass with buf.data(). The call
  // has to return without writing.
  EncStpB(kCh, kRow, static_cast<uint8_t*>(nullptr));
  Bytes frame(512, E);
  EncPrgSlots(12, false, frame.data());
  EncPrgSlots(-1, true, frame.data());
  EXPECT_EQ(frame, Bytes(512, E));
}

TEST_F(StepSlots, NonFiniteValuesGiveDefinedSlots) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (bool formA : {true, false}) {
    UseModel(formA ? kQVMA1 : kQVMB2);
    // Covers each kind of both forms. Converting NaN or an out-of-range double to an integer is
    // undefined in C++, so the encoders must deal with such values before converting. Encoding the
    // same row twice from a cleared program and comparing the results would expose bytes that
    // vary.
    for (int md = 1; md <= 23; ++md) {
      for (double v : {nan, inf, -inf}) {
        commtest::ClearProgram();
        TblRec[kTblI].MnVl = TblRec[kTblP].MnVl = TblRec[kTblR].MnVl = v;
        TblRec[kTblI].MxVl = TblRec[kTblP].MxVl = TblRec[kTblR].MxVl = v;
        SetRow(kCh, kRow, {"", static_cast<uint8_t>(md), v, v, v, v, v, v, 0, 0, 0, 0, {}, 0});
        std::array<uint8_t, 20> a{}, b{};
        if (formA) EncStpA(kCh, kRow, a.data());
        else EncStpB(kCh, kRow, a.data());
        // Taken now because the second encoding can overwrite PrgRngCd.
        const uint8_t range = PrgRngCd[kCh];
        commtest::ClearProgram();
        TblRec[kTblI].MnVl = TblRec[kTblP].MnVl = TblRec[kTblR].MnVl = v;
        TblRec[kTblI].MxVl = TblRec[kTblP].MxVl = TblRec[kTblR].MxVl = v;
        SetRow(kCh, kRow, {"", static_cast<uint8_t>(md), v, v, v, v, v, v, 0, 0, 0, 0, {}, 0});
        if (formA) EncStpA(kCh, kRow, b.data());
        else EncStpB(kCh, kRow, b.data());
        EXPECT_EQ(a, b) << "md " << md;  // the same input always gives the same bytes
        EXPECT_LE(range, 7) << "md " << md;
      }
    }
  }
  // A few exact values: NaN durations are 0 ticks, infinite ones the longest.
  UseModel(kQVMB2);
  SetRow(kCh, kRow, {"", 22, 0, 0, nan, 0, 0, 0, 0, 0, 0, 0, {}, 0});
  std::array<uint8_t, 20> buf{};
  EncStpB(kCh, kRow, buf.data());
  EXPECT_EQ(Bytes(buf.begin() + 6, buf.begin() + 9), (Bytes{0x00, 0x00, 0x00}));
  // Only the duration changes; the row is still the Pause set above. The longest duration is
  // 0xCFFFFF, or 13631487 ticks of 0.01 s, about 37.9 hours, which is below what 24 bits could
  // hold.
  StpP3[kCh][kRow] = inf;
  EncStpB(kCh, kRow, buf.data());
  EXPECT_EQ(Bytes(buf.begin() + 6, buf.begin() + 9), (Bytes{0xCF, 0xFF, 0xFF}));
}

}  // namespace
