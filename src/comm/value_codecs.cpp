#include "comm/value_codecs.h"

#include <cmath>
#include <cstdlib>

#include "core/device_models.h"
#include "core/format.h"
#include "editor/step_state.h"


namespace {

bool ValidChannel(int ch) { return ch >= 0 && ch < static_cast<int>(PrgRngCd.size()); }

void SetRange(int ch, uint8_t r) {
  if (ValidChannel(ch)) PrgRngCd[ch] = r;
}

// Fixed-range encoders treat any code outside 1..7 as range 0.
int FixedRange(int r) { return (r >= 1 && r <= 7) ? r : 0; }

// Rounds a count that is known to lie within [-32000, 32000] (or NaN-free and
// clamped by the caller) and returns it as a signed 16-bit value.
int16_t RoundedCount(double count) {
  double c = RndHlfUp(count);
  if (!(c >= -kRangedFullScale)) c = -kRangedFullScale;  // also catches NaN
  if (c > kRangedFullScale) c = kRangedFullScale;
  return static_cast<int16_t>(static_cast<int32_t>(c));
}

// Signed ranged count: sign of x, magnitude count (>= 0).
int16_t SignedCount(double x, double count) {
  const int16_t mag = RoundedCount(count);
  return x < 0 ? static_cast<int16_t>(-mag) : mag;
}

// Packs a non-negative number into F11E5: halve until the mantissa fits in 11
// bits, 0xFFFF when the exponent would pass 31.
uint16_t PackF11E5(double b) {
  if (std::isnan(b) || b <= 0.0) return 0;  // NaN reads as 0; no negative code exists
  int e = 0;
  while (b > 2047.0) {
    b *= 0.5;
    ++e;
    if (e > 31) return 0xFFFF;
  }
  // b <= 2047 here, so the rounded mantissa is at most 2047.
  const auto m = static_cast<uint16_t>(RndHlfUp(b));
  return static_cast<uint16_t>((e << 11) | m);
}

// Resistance magnitude used by the resistance encoders: NaN is an open
// circuit, anything below the model's smallest resistance is raised to it.
double ResistanceMagnitude(double x) {
  if (std::isnan(x)) return INFINITY;
  double a = std::fabs(x);
  if (a < DvcPrms[9]) a = DvcPrms[9];
  return a;
}

double ClampPower(double x) {
  if (x < -DvcPrms[8]) x = -DvcPrms[8];
  if (x > DvcPrms[7]) x = DvcPrms[7];
  return x;
}

}  // namespace

uint8_t HiLineSubRange(uint8_t dvcTp, double v) {
  switch (dvcTp) {
    case kQVMM:
      if (v > 1.0) return 0;
      if (v > 0.2) return 1;
      return 2;
    case kQVMH1:
      if (v > 6.0) return 0;
      if (v > 1.0) return 1;
      if (v > 0.2) return 2;
      return 3;
    case kQVMH2:
      if (v > 3.0) return 0;
      if (v > 0.5) return 1;
      if (v > 0.1) return 2;
      return 3;
    default:
      if (v > 2.0) return 0;
      if (v > 0.5) return 1;
      if (v > 0.1) return 2;
      return 3;
  }
}

uint16_t EncUCnt(double x) {
  const double c = x / DvcPrms[1];
  if (c > 32767.0) return 0x7FFF;
  if (!(c >= -32768.0)) return 0x8000;  // also NaN
  // c lies in [-32768, 32767], so the rounded count does too.
  const auto n = static_cast<int32_t>(RndHlfUp(c));
  return static_cast<uint16_t>(static_cast<int16_t>(n));
}

uint16_t EncF11E5N(double x) { return PackF11E5(std::fabs(x) * 6.4e8); }
uint16_t EncF11E5U(double x) { return PackF11E5(x / DvcPrms[1]); }
uint16_t EncF11E5I(double x) { return PackF11E5(std::fabs(x) / DvcPrms[2]); }
uint16_t EncF11E5M6(double x) { return PackF11E5(std::fabs(x) * 1e6); }
uint16_t EncF11E5M4(double x) { return PackF11E5(std::fabs(x) * 1e4); }
uint16_t EncF11E5M9(double x) { return PackF11E5(std::fabs(x) * 1e9); }

uint32_t EncF19E4S(double x) {
  double c = x;
  if (std::isnan(c) || c < -2147483648.0) c = -2147483648.0;
  if (c > 2147483647.0) c = 2147483647.0;
  // RndHlfUp of a value within the 32-bit range stays within it; the
  // magnitude is taken in 64 bits because that of -2^31 needs 32 bits.
  const auto n = static_cast<int64_t>(RndHlfUp(c));
  uint64_t a = static_cast<uint64_t>(n < 0 ? -n : n);
  uint32_t e = 0;
  while (a > 0x7FFFF) {
    a >>= 1;
    ++e;
  }
  uint32_t code = static_cast<uint32_t>(a) | (e << 19);
  if (c < 0) code |= 0x800000;
  return code;
}

uint32_t EncF20E4(double x) {
  if (std::isnan(x)) return 0;
  double a = std::fabs(x);
  if (a > DvcPrms[15]) a = DvcPrms[15];
  double q = RndHlfUp(a / DvcPrms[0]);
  if (!(q >= 0.0)) q = 0.0;  // NaN from a zero tick and a zero duration
  // Anything from 2^36 ticks on needs more than 15 halvings; stop there so
  // that the conversion below stays within 64 bits.
  constexpr double kBeyondCode = 68719476736.0;  // 2^36
  if (q >= kBeyondCode) return 0xFFFFFF;
  auto d = static_cast<uint64_t>(q);
  uint32_t e = 0;
  while (d > 0xFFFFF) {
    d >>= 1;
    ++e;
    if (e > 15) return 0xFFFFFF;
  }
  return static_cast<uint32_t>(d) | (e << 20);
}

int16_t EncIRng(int ch, double x) {
  if (x == 0.0 || std::isnan(x)) return 0;
  double a = std::fabs(x);
  if (a > DvcPrms[5]) a = DvcPrms[5];
  int r = 7;
  double count = a * kLvCurrentPerAmp[7];
  while (r > 0 && count > kRangedFullScale) {
    --r;
    count = a * kLvCurrentPerAmp[r];
  }
  SetRange(ch, static_cast<uint8_t>(r));
  return SignedCount(x, count);
}

int16_t EncPRng(int ch, double x) {
  if (x == 0.0 || std::isnan(x)) return 0;
  const double p = ClampPower(x);
  const double a = std::fabs(p);
  int r = 7;
  double count = a * kLvPowerPerWatt[7];
  while (r > 0 && count > 3200.0) {
    --r;
    count = a * kLvPowerPerWatt[r];
  }
  SetRange(ch, static_cast<uint8_t>(r));
  return SignedCount(p, count);
}

int16_t EncRRng(int ch, double x) {
  const double a = ResistanceMagnitude(x);
  const double i = 5.0 / a;  // current at 5 V
  uint8_t r = 7;
  if (i > 5e-5) r = 6;
  if (i > 2e-4) r = 5;
  if (i > 0.001) r = 4;
  if (i > 0.005) r = 3;
  if (i > 0.02) r = 2;
  if (i > 0.1) r = 1;
  if (i > 0.5) r = 0;
  SetRange(ch, r);
  double count = (1.0 / a) / kLvConductanceLsb[r];
  if (count > kRangedFullScale) count = kRangedFullScale;
  return static_cast<int16_t>(-RoundedCount(count));
}

int16_t EncIFxRng(int r, double x) {
  if (std::isnan(x)) return 0;
  double count = std::fabs(x) / kLvCurrentLsb[FixedRange(r)];
  if (count > kRangedFullScale) count = kRangedFullScale;
  return SignedCount(x, count);
}

int16_t EncPFxRng(int r, double x) {
  if (std::isnan(x)) return 0;
  double count = std::fabs(x) / kLvPowerLsb[FixedRange(r)];
  if (count > kRangedFullScale) count = kRangedFullScale;
  return SignedCount(x, count);
}

int16_t EncRFxRng(int r, double x) {
  const double a = ResistanceMagnitude(x);
  double count = (1.0 / a) / kLvConductanceLsb[FixedRange(r)];
  if (count > kRangedFullScale) count = kRangedFullScale;
  return static_cast<int16_t>(-RoundedCount(count));
}

uint16_t EncIRngH(int ch, double x) {
  if (x == 0.0 || std::isnan(x)) return 0;
  double a = std::fabs(x);
  if (a > DvcPrms[5]) a = DvcPrms[5];
  SetRange(ch, HiLineSubRange(DvcTp, a));
  return EncF11E5I(a);
}

uint16_t EncPRngH(int ch, double x) {
  if (x == 0.0 || std::isnan(x)) return 0;
  const double a = std::fabs(ClampPower(x));
  double u = DvcPrms[11] + 0.0001;
  if (ValidChannel(ch) && ChULLmt[ch] > u) u = ChULLmt[ch];
  SetRange(ch, HiLineSubRange(DvcTp, a / u));  // current at the lowest voltage
  return EncF11E5M6(a);
}

uint16_t EncRRngH(int ch, double x) {
  const double a = ResistanceMagnitude(x);
  double u = DvcPrms[13];
  if (ValidChannel(ch) && ChUHLmt[ch] != kNotSet && ChUHLmt[ch] < u) u = ChUHLmt[ch];
  SetRange(ch, HiLineSubRange(DvcTp, u / a));  // current at the highest voltage
  return EncF11E5M4(a);
}

double DcdIRng(int16_t raw, int r) {
  const int range = (r >= 0 && r < kLvRangeCount) ? r : 0;
  return static_cast<double>(raw) * kLvCurrentLsb[range];
}

double DcdF10E6(uint16_t raw) {
  const int m = raw & 0x3FF;
  const int e = (raw >> 10) & 0x3F;
  return std::ldexp(static_cast<double>(m), e) * DvcPrms[3];
}
