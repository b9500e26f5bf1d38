#pragma once
// Value codes of the device frames: set points, limits and durations go out
// as packed integers, measured currents and ESR come back as packed integers.
// Plain functions over doubles in SI units (V, A, W, ohm, s); the only shared
// state they touch is PrgRngCd.
//
// Code formats:
//   16-bit count   two's complement, count x unit
//   F11E5          bits 15..11 exponent e, bits 10..0 mantissa m: m x 2^e x unit
//   F19E4S         bit 23 sign, bits 22..19 e, bits 18..0 m: (-1)^s x m x 2^e
//   F20E4          bits 23..20 e, bits 19..0 m: m x 2^e clock ticks
//   F10E6          bits 15..10 e, bits 9..0 m: m x 2^e x DvcPrms[3] ohm
//   ranged count   signed count in one of the sub-ranges 0..7 (LSB per range)
//
// Every encoder rounds with RndHlfUp (floor(x + 0.5)) and saturates: no input,
// not even NaN or an infinity, leaves the code's range or converts an
// out-of-range double to an integer. What NaN gives is stated per function;
// the rule is "NaN reads as 0" except where the format defines otherwise
// (EncUCnt, EncF19E4S) and for resistances, where NaN reads as an open
// circuit (infinite resistance, zero conductance).
#include <array>
#include <cstdint>

#include "comm/link_state.h"  // PrgRngCd

// Codes used as "not set" in 16-bit fields.
inline constexpr uint16_t kNotSetCodeB = 0x8000;  // big-endian frames
inline constexpr uint16_t kNotSetCodeA = 0xFFFF;  // form A (little-endian) frames

// Sub-ranges of the low-voltage line. r = 0 is the coarsest range, 7 the
// finest; a range's full scale is 32000 counts.
inline constexpr int kLvRangeCount = 8;
inline constexpr int32_t kRangedFullScale = 32000;
inline constexpr std::array<double, 8> kLvCurrentLsb = {
    7.8125e-5, 1.5625e-5, 3.125e-6, 6.25e-7, 1.5625e-7, 3.125e-8, 6.25e-9, 1.5625e-9};
inline constexpr std::array<double, 8> kLvCurrentPerAmp = {
    12800.0, 64000.0, 320000.0, 1.6e6, 6.4e6, 3.2e7, 1.6e8, 6.4e8};
inline constexpr std::array<double, 8> kLvPowerLsb = {
    3.90625e-4, 7.8125e-5, 1.5625e-5, 3.125e-6, 7.8125e-7, 1.5625e-7, 3.125e-8, 7.8125e-9};
inline constexpr std::array<double, 8> kLvPowerPerWatt = {
    2560.0, 12800.0, 64000.0, 320000.0, 1.28e6, 6.4e6, 3.2e7, 1.28e8};
// Range 0 is 3.125e-5 S (not 1.5625e-5) so that it reaches 1 S, the
// conductance of the smallest resistance of the low-voltage models.
inline constexpr std::array<double, 8> kLvConductanceLsb = {
    3.125e-5, 3.125e-6, 6.25e-7, 1.25e-7, 3.125e-8, 6.25e-9, 1.25e-9, 3.125e-10};

// Sub-range code (0 = largest range) of the other lines for a current
// magnitude v in A, by device type:
//   31: v > 1 -> 0, v > 0.2 -> 1, else 2
//   38: v > 6 -> 0, v > 1 -> 1, v > 0.2 -> 2, else 3
//   39: v > 3 -> 0, v > 0.5 -> 1, v > 0.1 -> 2, else 3
//   any other type: v > 2 -> 0, v > 0.5 -> 1, v > 0.1 -> 2, else 3
// NaN gives the finest code of the model.
uint8_t HiLineSubRange(uint8_t dvcTp, double v);

// 16-bit voltage count x / DvcPrms[1]: 0x7FFF above 32767, 0x8000 when not at
// least -32768 (also for NaN), else the rounded count in two's complement.
uint16_t EncUCnt(double x);

// F11E5 family; 0xFFFF when the value needs an exponent above 31 (also for
// infinities), 0 for NaN.
uint16_t EncF11E5N(double x);   // abs(x) in steps of 1.5625e-9 A
uint16_t EncF11E5U(double x);   // x / DvcPrms[1]; a negative voltage gives 0
uint16_t EncF11E5I(double x);   // abs(x) / DvcPrms[2]
uint16_t EncF11E5M6(double x);  // abs(x) x 1e6
uint16_t EncF11E5M4(double x);  // abs(x) x 1e4
uint16_t EncF11E5M9(double x);  // abs(x) x 1e9

// F19E4S of x in units of 1 (low 24 bits). x is clamped to the 32-bit signed
// range first; NaN counts as -2147483648. The dropped low bits of the
// magnitude are cut, not rounded. A value in (-0.5, 0) gives 0x800000.
uint32_t EncF19E4S(double x);

// F20E4 of abs(x) in ticks of DvcPrms[0] (low 24 bits); the duration is
// lowered to DvcPrms[15] first. 0xFFFFFF when it needs an exponent above 15.
// NaN gives 0.
uint32_t EncF20E4(double x);

// Low-voltage line, ranged counts (callers keep the low 16 bits).
// EncIRng: x = 0 (or NaN) gives 0 and leaves PrgRngCd[ch] unchanged; otherwise
// the finest range whose count of abs(x), lowered to DvcPrms[5], is not above
// 32000 is stored in PrgRngCd[ch] and the signed count returned.
int16_t EncIRng(int ch, double x);
// EncPRng: as EncIRng for a power clamped to [-DvcPrms[8], DvcPrms[7]]; a range
// holds while its count is not above 3200. NaN gives 0, PrgRngCd unchanged.
int16_t EncPRng(int ch, double x);
// EncRRng: negative conductance count of abs(x), raised to DvcPrms[9]; the
// range follows the current at 5 V. Always sets PrgRngCd[ch]. NaN and
// infinity count as an open circuit: range 7, count 0.
int16_t EncRRng(int ch, double x);
// Fixed range r (any r outside 1..7 counts as 0); counts lowered to 32000.
// NaN gives 0 in EncIFxRng and EncPFxRng, 0 (open circuit) in EncRFxRng.
int16_t EncIFxRng(int r, double x);
int16_t EncPFxRng(int r, double x);
int16_t EncRFxRng(int r, double x);

// Other lines: F11E5 codes; the sub-range code of HiLineSubRange goes to
// PrgRngCd[ch].
// EncIRngH: x = 0 (or NaN) gives 0, PrgRngCd unchanged; else EncF11E5I of
// abs(x) lowered to DvcPrms[5].
uint16_t EncIRngH(int ch, double x);
// EncPRngH: x = 0 (or NaN) gives 0, PrgRngCd unchanged; else x clamped to
// [-DvcPrms[8], DvcPrms[7]], range by the current at the object's lowest
// voltage, result EncF11E5M6 of the magnitude.
uint16_t EncPRngH(int ch, double x);
// EncRRngH: abs(x) raised to DvcPrms[9] (NaN: an open circuit, 0xFFFF), range
// by the current at the object's highest voltage, result EncF11E5M4.
uint16_t EncRRngH(int ch, double x);

// Signed 16-bit raw count times the current LSB of range r (r outside 0..7
// counts as 0), in A.
double DcdIRng(int16_t raw, int r);
// F10E6 value of a raw code, in ohm (no special value: 0xFFFF decodes too).
double DcdF10E6(uint16_t raw);
