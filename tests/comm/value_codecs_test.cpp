#include "comm/value_codecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "comm_fixture.h"

using commtest::ModelFixture;
using commtest::UseModel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Inverses written from the code layouts, for the round trips.
double DecodeF11E5(uint16_t code, double unit) {
  return std::ldexp(static_cast<double>(code & 0x7FF), code >> 11) * unit;
}
double DecodeF19E4S(uint32_t code) {
  const double v = std::ldexp(static_cast<double>(code & 0x7FFFF), (code >> 19) & 0xF);
  return (code & 0x800000) ? -v : v;
}
double DecodeF20E4Ticks(uint32_t code) {
  return std::ldexp(static_cast<double>(code & 0xFFFFF), (code >> 20) & 0xF);
}

// Values spread logarithmically from lo to hi (both positive), n per decade.
std::vector<double> LogSweep(double lo, double hi, int perDecade) {
  std::vector<double> v;
  const double step = std::pow(10.0, 1.0 / perDecade);
  for (double x = lo; x <= hi; x *= step) v.push_back(x);
  v.push_back(hi);
  return v;
}

class ValueCodecs : public ModelFixture {};

// ---------------------------------------------------------------- EncUCnt

TEST_F(ValueCodecs, VoltageCountExamplesAndSaturation) {
  UseModel(kQVMA1);  // 1.5625e-4 V per count
  struct Case { double x; uint16_t code; };
  const Case cases[] = {
      {3.7, 0x5C80},           // 23680
      {-0.5, 0xF380},          // -3200
      {6.0, 0x7FFF},           // saturates high
      {-6.0, 0x8000},          // saturates low
      {32767 * 1.5625e-4, 0x7FFF},
      {32767.4 * 1.5625e-4, 0x7FFF},   // above 32767: saturated before rounding
      {32766.6 * 1.5625e-4, 0x7FFF},   // rounds up to 32767
      {-32768 * 1.5625e-4, 0x8000},
      {-32767.6 * 1.5625e-4, 0x8000},  // rounds to -32768
      {-32767.4 * 1.5625e-4, 0x8001},
      {-32768.4 * 1.5625e-4, 0x8000},  // below -32768, never wraps to positive
      {kNotSet, 0x8000},       // -222 V in an unmarked field is just a low voltage
      {0.0, 0x0000},
      {0.5 * 1.5625e-4, 0x0001},   // half a count goes up
      {-0.5 * 1.5625e-4, 0x0000},  // and -half goes up too
      {kNaN, 0x8000},
      {kInf, 0x7FFF},
      {-kInf, 0x8000},
  };
  for (const Case& c : cases) EXPECT_EQ(EncUCnt(c.x), c.code) << "x=" << c.x;
}

TEST_F(ValueCodecs, VoltageCountRoundTripNeverWraps) {
  UseModel(kQVMA1);
  const double lsb = DvcPrms[1];
  int prev = -32769;
  for (double x = -6.0; x <= 6.0; x += 0.0123) {
    const int got = static_cast<int16_t>(EncUCnt(x));
    const double want = std::clamp(x, -32768 * lsb, 32767 * lsb);
    EXPECT_NEAR(got * lsb, want, 0.5 * lsb + 1e-12) << "x=" << x;
    EXPECT_GE(got, prev) << "not monotonic at x=" << x;
    prev = got;
  }
}

// ---------------------------------------------------------------- F11E5

TEST_F(ValueCodecs, F11E5Examples) {
  UseModel(kQVMB2);  // 1e-6 V and A per count
  EXPECT_EQ(EncF11E5U(3.7), 0x5F0F);   // e 11, m 1807
  EXPECT_EQ(EncF11E5I(2.5), 0x5CC5);
  EXPECT_EQ(EncF11E5I(-2.5), 0x5CC5);  // magnitude
  EXPECT_EQ(EncF11E5N(0.001), 0x4CE2);
  EXPECT_EQ(EncF11E5M6(25), 0x75F6);
  EXPECT_EQ(EncF11E5M4(0.05), 0x01F4);  // no halving
  EXPECT_EQ(EncF11E5M9(1e-6), 0x03E8);
}

TEST_F(ValueCodecs, F11E5PackingEdges) {
  UseModel(kQVMB2);
  DvcPrms[1] = 1.0;  // EncF11E5U then packs x itself
  struct Case { double b; uint16_t code; };
  const Case cases[] = {
      {0.0, 0x0000},
      {0.49, 0x0000},
      {0.5, 0x0001},
      {2047.0, 0x07FF},
      {2047.4, 0x0C00},  // between 2047 and 2048: halved once, e 1, m 1024
      {2048.0, 0x0C00},
      {4094.0, 0x0FFF},
      {4095.0, 0x1400},  // 2047.5 is above 2047: halved again
      {std::ldexp(2046.0, 31), 0xFFFE},
      {std::ldexp(2047.0, 31), 0xFFFF},  // the largest value
      {std::ldexp(2047.5, 31), 0xFFFF},  // would need e 32: saturated
      {std::ldexp(1.0, 60), 0xFFFF},
      {1e300, 0xFFFF},
      {kInf, 0xFFFF},
      {kNaN, 0x0000},
      {-5.0, 0x0000},  // no negative voltage code: clamped to 0, no stray bits
      {kNotSet, 0x0000},
      {-kInf, 0x0000},
  };
  for (const Case& c : cases) EXPECT_EQ(EncF11E5U(c.b), c.code) << "b=" << c.b;
}

TEST_F(ValueCodecs, F11E5NonFiniteForEveryMember) {
  UseModel(kQVMB2);
  for (auto enc : {EncF11E5N, EncF11E5I, EncF11E5M6, EncF11E5M4, EncF11E5M9}) {
    EXPECT_EQ(enc(kNaN), 0x0000);
    EXPECT_EQ(enc(kInf), 0xFFFF);
    EXPECT_EQ(enc(-kInf), 0xFFFF);  // magnitude
  }
}

TEST_F(ValueCodecs, F11E5RoundTripWithinHalfAStepAndSaturates) {
  UseModel(kQVMB2);
  struct Member { uint16_t (*enc)(double); double unit; };
  const Member members[] = {{EncF11E5N, 1.5625e-9}, {EncF11E5U, 1e-6}, {EncF11E5I, 1e-6},
                            {EncF11E5M6, 1e-6},     {EncF11E5M4, 1e-4}, {EncF11E5M9, 1e-9}};
  for (const Member& m : members) {
    const double top = std::ldexp(2047.0, 31) * m.unit;
    uint16_t prev = 0;
    for (double x : LogSweep(m.unit * 1e-3, top * 4, 40)) {
      const uint16_t code = m.enc(x);
      if (x <= top) {
        const int e = code >> 11;
        EXPECT_NEAR(DecodeF11E5(code, m.unit), x, std::ldexp(0.5, e) * m.unit * (1 + 1e-12))
            << "x=" << x;
      } else {
        EXPECT_EQ(code, 0xFFFF) << "x=" << x;
      }
      EXPECT_GE(DecodeF11E5(code, m.unit), DecodeF11E5(prev, m.unit)) << "x=" << x;
      EXPECT_NE(code, 0x8000) << "a value must never give the not-set code, x=" << x;
      prev = code;
    }
  }
}

// ---------------------------------------------------------------- F19E4S

TEST_F(ValueCodecs, F19E4SExamplesAndClamps) {
  struct Case { double x; uint32_t code; };
  const Case cases[] = {
      {-1234567.4, 0x94B5A1},  // magnitude 308641, two shifts, sign
      {1000.0, 0x0003E8},
      {-0.3, 0x800000},        // negative zero
      {-0.5, 0x800000},        // rounds to 0, still negative
      {-0.6, 0x800001},
      {0.3, 0x000000},
      {524287.0, 0x07FFFF},
      {524288.0, 0x0C0000},    // one shift
      {2147483647.0, 0x67FFFF},
      {3e9, 0x67FFFF},         // clamped to 2^31 - 1
      {kInf, 0x67FFFF},
      {-2147483648.0, 0xEC0000},  // magnitude 2^31: thirteen shifts
      {-1e300, 0xEC0000},
      {-kInf, 0xEC0000},
      {kNaN, 0xEC0000},        // not a number counts as -2^31
  };
  for (const Case& c : cases) EXPECT_EQ(EncF19E4S(c.x), c.code) << "x=" << c.x;
}

TEST_F(ValueCodecs, F19E4SRoundTrip) {
  uint32_t prevCode = EncF19E4S(-3e9);
  for (double x : LogSweep(0.7, 4e9, 30)) {
    for (double s : {x, -x}) {
      const uint32_t code = EncF19E4S(s);
      EXPECT_LT(code, 0x1000000u);
      const double clamped = std::clamp(s, -2147483648.0, 2147483647.0);
      const int e = (code >> 19) & 0xF;
      // Low bits are cut: up to 2^e below, plus the rounding.
      EXPECT_NEAR(DecodeF19E4S(code), clamped, std::ldexp(1.0, e) + 0.5) << "x=" << s;
    }
  }
  // Monotonic over the whole signed range, through zero.
  double prev = DecodeF19E4S(prevCode);
  for (double x = -3e9; x <= 3e9; x += 1.37e7) {
    const double d = DecodeF19E4S(EncF19E4S(x));
    EXPECT_GE(d, prev) << "x=" << x;
    prev = d;
  }
}

// ---------------------------------------------------------------- F20E4

TEST_F(ValueCodecs, F20E4Examples) {
  UseModel(kQVMB2);  // 0.01 s tick
  EXPECT_EQ(EncF20E4(3600), 0x057E40u);     // 360000 ticks, no shift
  EXPECT_EQ(EncF20E4(-3600), 0x057E40u);    // magnitude
  EXPECT_EQ(EncF20E4(5 * 86400), 0x6A4CB8u);  // six shifts
  EXPECT_EQ(EncF20E4(42949672.0), 0xCFFFFFu);  // the longest duration: twelve shifts
  EXPECT_EQ(EncF20E4(1e12), 0xCFFFFFu);     // lowered to the longest duration
  EXPECT_EQ(EncF20E4(kInf), 0xCFFFFFu);
  EXPECT_EQ(EncF20E4(-kInf), 0xCFFFFFu);
  EXPECT_EQ(EncF20E4(kNaN), 0u);
  EXPECT_EQ(EncF20E4(0.0), 0u);
  EXPECT_EQ(EncF20E4(0.004), 0u);
  EXPECT_EQ(EncF20E4(0.005), 1u);

  UseModel(kQVMA1);  // 0.0065536 s tick
  EXPECT_EQ(EncF20E4(3600), 0x0861C4u);     // 549316 ticks
  // 28147497 s are 4294967194 ticks, below 2^32: twelve shifts.
  EXPECT_EQ(EncF20E4(28147497.0), 0xCFFFFFu);
  EXPECT_EQ(EncF20E4(3e7), 0xCFFFFFu);
}

TEST_F(ValueCodecs, F20E4TooLongOnlyBeyondFifteenShifts) {
  UseModel(kQVMB2);
  DvcPrms[15] = 1e12;  // a clamp the models never have
  DvcPrms[0] = 1.0;
  EXPECT_EQ(EncF20E4(std::ldexp(1048575.0, 15)), 0xFFFFFFu);  // e 15, m 0xFFFFF
  EXPECT_EQ(EncF20E4(std::ldexp(1048576.0, 15)), 0xFFFFFFu);  // needs e 16
  EXPECT_EQ(EncF20E4(std::ldexp(1048576.0, 14)), 0xF80000u);
  DvcPrms[15] = kInf;
  EXPECT_EQ(EncF20E4(1e300), 0xFFFFFFu);
  EXPECT_EQ(EncF20E4(kInf), 0xFFFFFFu);
  DvcPrms[0] = 0.0;  // no model applied yet
  EXPECT_EQ(EncF20E4(1.0), 0xFFFFFFu);
  EXPECT_EQ(EncF20E4(0.0), 0u);
}

TEST_F(ValueCodecs, F20E4RoundTrip) {
  for (uint8_t tp : {kQVMA1, kQVMB2}) {
    UseModel(tp);
    const double tick = DvcPrms[0];
    for (double x : LogSweep(0.001, 1e9, 25)) {
      const uint32_t code = EncF20E4(x);
      const double want = std::min(x, DvcPrms[15]) / tick;
      const int e = code >> 20;
      EXPECT_NEAR(DecodeF20E4Ticks(code), want, std::ldexp(1.0, e) + 0.5) << "x=" << x;
      EXPECT_LE(e, 12);  // the model clamp keeps it far from the too-long code
    }
  }
}

// ------------------------------------------------- low-voltage ranged counts

TEST_F(ValueCodecs, CurrentRangeExamples) {
  UseModel(kQVMA1);
  struct Case { double x; uint8_t range; int16_t count; };
  const Case cases[] = {
      {0.05, 2, 16000}, {-1.2, 0, -15360}, {3.0, 0, 32000}, {-3.0, 0, -32000},
      {1e-5, 7, 6400},  {2.5, 0, 32000},   {kInf, 0, 32000}, {-kInf, 0, -32000},
      {0.5, 1, 32000},  {0.5000001, 0, 6400},  // just past a full scale: coarser range
      {5e-5, 7, 32000}, {5.0000001e-5, 6, 8000},
  };
  for (const Case& c : cases) {
    PrgRngCd[3] = 9;
    EXPECT_EQ(EncIRng(3, c.x), c.count) << "x=" << c.x;
    EXPECT_EQ(PrgRngCd[3], c.range) << "x=" << c.x;
  }
  PrgRngCd[3] = 5;
  EXPECT_EQ(EncIRng(3, 0.0), 0);
  EXPECT_EQ(PrgRngCd[3], 5);  // zero keeps the range
  EXPECT_EQ(EncIRng(3, kNaN), 0);
  EXPECT_EQ(PrgRngCd[3], 5);  // so does NaN
}

TEST_F(ValueCodecs, RangeSelectingCountMultipliesFixedRangeDivides) {
  // At 1.640625e-8 A the two ways differ by one count: x * 6.4e8 is just
  // below 10.5, x / 1.5625e-9 just above.
  UseModel(kQVMA1);
  EXPECT_EQ(EncIRng(0, 1.640625e-8), 10);
  EXPECT_EQ(PrgRngCd[0], 7);
  EXPECT_EQ(EncIFxRng(7, 1.640625e-8), 11);
  EXPECT_EQ(EncIFxRng(2, 2.03125e-05), 6);
  EXPECT_EQ(EncPFxRng(3, 2.03125e-05), 6);
}

TEST_F(ValueCodecs, CurrentRoundTripAndSaturation) {
  UseModel(kQVMA1);
  for (double x : LogSweep(1e-9, 4.0, 60)) {
    for (double s : {x, -x}) {
      const int16_t code = EncIRng(1, s);
      const double want = std::clamp(s, -DvcPrms[5], DvcPrms[5]);
      const double lsb = kLvCurrentLsb[PrgRngCd[1]];
      EXPECT_NEAR(DcdIRng(code, PrgRngCd[1]), want, 0.5 * lsb + 1e-9 * std::fabs(want))
          << "x=" << s;
      EXPECT_LE(std::abs(code), 32000);
      EXPECT_EQ(code < 0, s < 0) << "x=" << s;
    }
    // Fixed ranges saturate at full scale, never wrap.
    for (int r = 0; r < 8; ++r) {
      const int16_t c = EncIFxRng(r, x);
      EXPECT_NEAR(DcdIRng(c, r), std::min(x, 32000 * kLvCurrentLsb[r]),
                  0.5 * kLvCurrentLsb[r] + 1e-9 * x)
          << "r=" << r << " x=" << x;
      EXPECT_EQ(EncIFxRng(r, -x), -c);
    }
  }
}

TEST_F(ValueCodecs, FixedRangesTreatUnknownRangeAsZero) {
  UseModel(kQVMA1);
  struct Case { int r; double x; int16_t count; };
  const Case cases[] = {
      {0, 0.05, 640},   {8, 0.05, 640},     {-1, -0.05, -640}, {255, 0.05, 640},
      {7, 1.0, 32000},  {7, -1.0, -32000},  {0, 1e9, 32000},   {0, kInf, 32000},
      {0, kNaN, 0},     {3, 0.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(EncIFxRng(c.r, c.x), c.count) << c.r << " " << c.x;
  EXPECT_EQ(EncPFxRng(9, 2.0), EncPFxRng(0, 2.0));
  EXPECT_EQ(EncPFxRng(0, 2.0), 5120);
  EXPECT_EQ(EncPFxRng(7, -1.0), -32000);
  EXPECT_EQ(EncPFxRng(0, kNaN), 0);
  EXPECT_EQ(EncRFxRng(2, 100.0), -16000);
  EXPECT_EQ(EncRFxRng(2, 1.0), -32000);    // saturated
  EXPECT_EQ(EncRFxRng(-4, 100.0), EncRFxRng(0, 100.0));
  EXPECT_EQ(EncRFxRng(0, 100.0), -320);
  EXPECT_EQ(EncRFxRng(7, kNaN), 0);        // open circuit
  EXPECT_EQ(EncRFxRng(7, kInf), 0);
  EXPECT_EQ(EncRFxRng(7, 0.0), -32000);    // raised to the smallest resistance
}

TEST_F(ValueCodecs, PowerRangeExamples) {
  UseModel(kQVMA1);
  struct Case { double x; uint8_t range; int16_t count; };
  const Case cases[] = {
      {2.0, 0, 5120},
      {0.01, 3, 3200},      // exactly at the threshold: the range holds
      {0.0100001, 2, 640},  // just past it
      {11.25, 0, 28800},
      {20.0, 0, 28800},     // clamped to the charge limit
      {-20.0, 0, -28800},   // and to the discharge limit
      {kInf, 0, 28800},
      {-kInf, 0, -28800},
  };
  for (const Case& c : cases) {
    PrgRngCd[0] = 9;
    EXPECT_EQ(EncPRng(0, c.x), c.count) << "x=" << c.x;
    EXPECT_EQ(PrgRngCd[0], c.range) << "x=" << c.x;
  }
  PrgRngCd[0] = 4;
  EXPECT_EQ(EncPRng(0, 0.0), 0);
  EXPECT_EQ(EncPRng(0, kNaN), 0);
  EXPECT_EQ(PrgRngCd[0], 4);
}

TEST_F(ValueCodecs, PowerRoundTrip) {
  UseModel(kQVMA1);
  for (double x : LogSweep(1e-8, 20.0, 40)) {
    for (double s : {x, -x}) {
      const int16_t code = EncPRng(2, s);
      const double want = std::clamp(s, -DvcPrms[8], DvcPrms[7]);
      const double lsb = kLvPowerLsb[PrgRngCd[2]];
      EXPECT_NEAR(code * lsb, want, 0.5 * lsb + 1e-9 * std::fabs(want)) << "x=" << s;
      EXPECT_LE(std::abs(code), 32000);
    }
  }
}

TEST_F(ValueCodecs, ResistanceRangeExamples) {
  UseModel(kQVMA1);
  struct Case { double x; uint8_t range; int16_t count; };
  const Case cases[] = {
      {10.0, 1, -32000},
      {100.0, 2, -16000},
      {1e5, 7, -32000},   // 5e-5 A is not above the first threshold
      {0.5, 0, -32000},   // raised to about 1 ohm
      {0.0, 0, -32000},   // zero is the smallest resistance, no shortcut
      {-100.0, 2, -16000},
      {1e6, 7, -3200},
      {kInf, 7, 0},       // open circuit
      {kNaN, 7, 0},       // read as an open circuit
  };
  for (const Case& c : cases) {
    PrgRngCd[5] = 9;
    EXPECT_EQ(EncRRng(5, c.x), c.count) << "x=" << c.x;
    EXPECT_EQ(PrgRngCd[5], c.range) << "x=" << c.x;
  }
}

// Every sub-range threshold of the resistance encoders, from both sides: the
// current at the reference voltage chooses the range, a current equal to a
// full scale stays in the finer range.
TEST_F(ValueCodecs, ResistanceRangeThresholds) {
  UseModel(kQVMA1);
  // Full scales of current ranges 7..1 (A) at 5 V and the range just above each.
  const struct { double fullScale; uint8_t above; } lowLine[] = {
      {5e-5, 6}, {2e-4, 5}, {0.001, 4}, {0.005, 3}, {0.02, 2}, {0.1, 1}, {0.5, 0}};
  for (const auto& t : lowLine) {
    const double a = 5.0 / t.fullScale;  // 100 kOhm .. 10 Ohm
    EncRRng(0, a * 1.01);
    EXPECT_EQ(PrgRngCd[0], t.above + 1) << "R=" << a * 1.01;
    EncRRng(0, a * 0.99);
    EXPECT_EQ(PrgRngCd[0], t.above) << "R=" << a * 0.99;
  }
  // 1 to 5 kOhm lies between 1 mA and 5 mA at 5 V: range 4.
  for (double r : {1000.5, 1500.0, 2500.0, 4999.0}) {
    EncRRng(0, r);
    EXPECT_EQ(PrgRngCd[0], 4) << "R=" << r;
  }

  // The other lines: the current at the highest voltage (DvcPrms[13]).
  const struct { uint8_t tp; double thresholds[3]; uint8_t finest; } hiLines[] = {
      {kQVMM, {0.2, 1.0, 0}, 2},
      {kQVMH1, {0.2, 1.0, 6.0}, 3},
      {kQVMH2, {0.1, 0.5, 3.0}, 3},
      {kQVMB2, {0.1, 0.5, 2.0}, 3},
  };
  for (const auto& line : hiLines) {
    UseModel(line.tp);
    const double u = DvcPrms[13];
    const int count = line.tp == kQVMM ? 2 : 3;
    for (int k = 0; k < count; ++k) {
      const double a = u / line.thresholds[k];
      const uint8_t coarser = static_cast<uint8_t>(line.finest - k - 1);
      EncRRngH(1, a * 1.01);
      EXPECT_EQ(PrgRngCd[1], coarser + 1) << "model " << int(line.tp) << " R=" << a * 1.01;
      EncRRngH(1, a * 0.99);
      EXPECT_EQ(PrgRngCd[1], coarser) << "model " << int(line.tp) << " R=" << a * 0.99;
    }
  }
}

TEST_F(ValueCodecs, ResistanceRoundTrip) {
  UseModel(kQVMA1);
  for (double x : LogSweep(1.0, 1e8, 40)) {
    const int16_t code = EncRRng(0, x);
    EXPECT_LE(code, 0);
    const double g = kLvConductanceLsb[PrgRngCd[0]];
    const double want = std::min(1.0 / x, 32000 * g);
    EXPECT_NEAR(-code * g, want, 0.5 * g + 1e-9 * want) << "x=" << x;
  }
}

TEST_F(ValueCodecs, OutOfRangeChannelWritesNoRange) {
  UseModel(kQVMA1);
  const auto before = PrgRngCd;
  EXPECT_EQ(EncIRng(12, 0.05), 16000);
  EXPECT_EQ(EncPRng(-1, 2.0), 5120);
  EXPECT_EQ(EncRRng(99, 100.0), -16000);
  UseModel(kQVMB2);
  EXPECT_EQ(EncIRngH(12, 2.0), 0x57A1);
  EXPECT_EQ(EncPRngH(-5, 1.0), 0x4FA1);
  EXPECT_EQ(EncRRngH(40, 10.0), 0x361B);
  EXPECT_EQ(PrgRngCd, before);
}

// ------------------------------------------------------ other lines

TEST_F(ValueCodecs, SubRangeLadderOfTheOtherLines) {
  struct Case { uint8_t tp; double v; uint8_t code; };
  const Case cases[] = {
      {kQVMM, 5.0, 0},   {kQVMM, 1.0000001, 0}, {kQVMM, 1.0, 1},  {kQVMM, 0.2000001, 1},
      {kQVMM, 0.2, 2},   {kQVMM, 0.0, 2},
      {kQVMH1, 6.0000001, 0}, {kQVMH1, 6.0, 1}, {kQVMH1, 1.0, 2}, {kQVMH1, 0.2000001, 2},
      {kQVMH1, 0.2, 3},
      {kQVMH2, 3.0000001, 0}, {kQVMH2, 3.0, 1}, {kQVMH2, 0.5, 2}, {kQVMH2, 0.1, 3},
      {kQVMB2, 2.0000001, 0}, {kQVMB2, 2.0, 1}, {kQVMB12, 0.5, 2}, {kQVMB12, 0.1000001, 2},
      {kQVMB12, 0.1, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HiLineSubRange(c.tp, c.v), c.code) << int(c.tp) << " v=" << c.v;
}

TEST_F(ValueCodecs, CurrentOfTheOtherLines) {
  UseModel(kQVMH1);
  EXPECT_EQ(EncIRngH(0, 2.0), 0x57A1);
  EXPECT_EQ(PrgRngCd[0], 1);
  EXPECT_EQ(EncIRngH(0, 40.0), 0x7727);  // lowered to 30.000001 A
  EXPECT_EQ(PrgRngCd[0], 0);
  EXPECT_EQ(EncIRngH(0, -kInf), 0x7727);
  PrgRngCd[0] = 2;
  EXPECT_EQ(EncIRngH(0, 0.0), 0);
  EXPECT_EQ(EncIRngH(0, kNaN), 0);
  EXPECT_EQ(PrgRngCd[0], 2);

  UseModel(kQVMB12);
  EXPECT_EQ(EncIRngH(0, 2.0), 0x57A1);
  EXPECT_EQ(PrgRngCd[0], 1);  // 2 A is not above 2
  EXPECT_EQ(EncIRngH(0, -0.05), 0x2E1B);
  EXPECT_EQ(PrgRngCd[0], 3);
}

TEST_F(ValueCodecs, PowerOfTheOtherLinesUsesTheLowVoltageLimit) {
  UseModel(kQVMB2);  // lowest voltage 0.099999999 V: u = 0.100099999
  EXPECT_EQ(EncPRngH(1, 0.15), 0x3C94);
  EXPECT_EQ(PrgRngCd[1], 1);  // 1.4985 A at the lowest voltage
  ChULLmt[1] = 3.0;
  EXPECT_EQ(EncPRngH(1, 0.15), 0x3C94);
  EXPECT_EQ(PrgRngCd[1], 3);  // 0.05 A at 3 V
  ChULLmt[1] = 0.05;          // below the model's voltage: not used
  EncPRngH(1, 0.15);
  EXPECT_EQ(PrgRngCd[1], 1);
  ChULLmt[1] = kNotSet;
  EncPRngH(1, 0.15);
  EXPECT_EQ(PrgRngCd[1], 1);
  EXPECT_EQ(EncPRngH(1, 100.0), 0x7DF6);   // clamped to 50.0000001 W
  EXPECT_EQ(EncPRngH(1, -100.0), 0x8478);  // clamped to -75.0000001 W
  EXPECT_EQ(EncPRngH(1, kInf), 0x7DF6);
  EXPECT_EQ(EncPRngH(1, -kInf), 0x8478);
  PrgRngCd[1] = 2;
  EXPECT_EQ(EncPRngH(1, 0.0), 0);
  EXPECT_EQ(EncPRngH(1, kNaN), 0);
  EXPECT_EQ(PrgRngCd[1], 2);
}

TEST_F(ValueCodecs, ResistanceOfTheOtherLinesUsesTheHighVoltageLimit) {
  UseModel(kQVMB2);  // highest voltage 20.0000001 V
  EXPECT_EQ(EncRRngH(2, 100.0), 0x4FA1);
  EXPECT_EQ(PrgRngCd[2], 2);  // 0.2 A
  ChUHLmt[2] = 5.0;
  EncRRngH(2, 100.0);
  EXPECT_EQ(PrgRngCd[2], 3);  // 0.05 A at 5 V
  ChUHLmt[2] = 30.0;          // above the model's voltage: not used
  EncRRngH(2, 100.0);
  EXPECT_EQ(PrgRngCd[2], 2);
  ChUHLmt[2] = kNotSet;
  EXPECT_EQ(EncRRngH(2, 0.0), 0x07D0);  // no zero shortcut: the smallest resistance
  EXPECT_EQ(PrgRngCd[2], 0);
  EXPECT_EQ(EncRRngH(2, kNaN), 0xFFFF);  // an open circuit
  EXPECT_EQ(PrgRngCd[2], 3);
  EXPECT_EQ(EncRRngH(2, kInf), 0xFFFF);
}

// ---------------------------------------------------------------- decoders

TEST_F(ValueCodecs, Decoders) {
  UseModel(kQVMB2);
  EXPECT_DOUBLE_EQ(DcdIRng(-1000, 3), -6.25e-4);
  EXPECT_DOUBLE_EQ(DcdIRng(32000, 0), 2.5);
  EXPECT_DOUBLE_EQ(DcdIRng(100, 8), DcdIRng(100, 0));   // unknown range: range 0
  EXPECT_DOUBLE_EQ(DcdIRng(100, -1), DcdIRng(100, 0));
  EXPECT_DOUBLE_EQ(DcdF10E6(0x0C05), 4e-8);
  EXPECT_DOUBLE_EQ(DcdF10E6(0xFFFF), std::ldexp(1023.0, 63) * 1e-9);
  UseModel(kQVMA1);
  EXPECT_NEAR(DcdF10E6(0x0C05), 3.05176e-4, 1e-12);
}

}  // namespace
