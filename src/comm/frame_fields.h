#pragma once
// Where the fields of each device frame stand, named once by frame layout so
// a decoder or builder reads as its frame table; and the field codes shared
// by the command-frame builders of the analyzer and the instruments.
// Offsets are 0-based bytes from the frame's (or record's) start; k is a
// channel or record index, r a row.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "comm/byte_order.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/step_state.h"

// ---- Frames the analyzer sends ----

// Status frame, form B: 0x10, 512 bytes, big-endian.
namespace qvmSttsB {
inline constexpr std::size_t model = 1;
inline constexpr std::size_t deviceClock = 2;  // u64
inline constexpr std::size_t flash = 10;       // flash flags, bits 7..4
inline constexpr std::size_t state = 12;       // the controller's state code
inline constexpr std::size_t ctrlTemp = 13;    // + 50
inline constexpr std::size_t supply12V = 14;   // u16 x 0.01 V
inline constexpr std::size_t fanVoltage = 16;  // u16 x 0.01 V
inline constexpr std::size_t fanPower = 18;
inline constexpr std::size_t memSize = 19;     // u64
inline constexpr std::size_t kept = 27;        // u64, records not yet read out
inline constexpr std::size_t oprMinutes = 35;  // u32
inline constexpr std::size_t scheme = 39;      // u16
constexpr std::size_t chState(int k) { return 41 + static_cast<std::size_t>(k); }
constexpr std::size_t cycle(int k) { return 57 + 4 * static_cast<std::size_t>(k); }  // u32
constexpr std::size_t step(int k) { return 121 + static_cast<std::size_t>(k); }
constexpr std::size_t validRange(int k) { return 137 + static_cast<std::size_t>(k); }  // bit 7 valid, bits 3..0 sub-range
constexpr std::size_t chValue(int k) { return 153 + static_cast<std::size_t>(k); }
constexpr std::size_t voltage(int k) { return 169 + 4 * static_cast<std::size_t>(k); }  // i32
constexpr std::size_t current(int k) { return 233 + 4 * static_cast<std::size_t>(k); }  // i32
constexpr std::size_t temp(int k) { return 297 + 2 * static_cast<std::size_t>(k); }     // i16 x 0.01 degC
constexpr std::size_t esr(int k) { return 329 + 2 * static_cast<std::size_t>(k); }      // F10E6
constexpr std::size_t cond(int k) { return 361 + 2 * static_cast<std::size_t>(k); }     // rows 0..7, then 8..15
constexpr std::size_t loadTemp(int k) { return 393 + static_cast<std::size_t>(k); }     // + 50
constexpr std::size_t invTemp(int k) { return 409 + static_cast<std::size_t>(k); }      // + 50
constexpr std::size_t tableRow(int r) { return 425 + 2 * static_cast<std::size_t>(r); }  // u16, bit k = channel k
inline constexpr std::size_t fwEcho = 441;      // u16
inline constexpr std::size_t clValueEcho = 490;  // u32
inline constexpr std::size_t shuntTemp = 494;   // i32
inline constexpr std::size_t clMeasured = 498;  // i32
}  // namespace qvmSttsB

// Status frame, form A: 0x01, 128 bytes, little-endian, eight channel slots.
namespace qvmSttsA {
inline constexpr std::size_t model = 1;
inline constexpr std::size_t deviceClock = 2;  // 40 bits
inline constexpr std::size_t flags = 7;        // bits 7..4 flash flags, bit 0 high ESR frequencies
inline constexpr std::size_t state = 8;
inline constexpr std::size_t scheme = 9;
constexpr std::size_t chState(int k) { return 10 + static_cast<std::size_t>(k); }
constexpr std::size_t cycle(int k) { return 18 + 3 * static_cast<std::size_t>(k); }  // 24 bits
constexpr std::size_t step(int k) { return 42 + static_cast<std::size_t>(k); }
constexpr std::size_t voltage(int k) { return 50 + 2 * static_cast<std::size_t>(k); }       // i16
constexpr std::size_t currentCount(int k) { return 66 + 3 * static_cast<std::size_t>(k); }  // i16
constexpr std::size_t currentRange(int k) { return 68 + 3 * static_cast<std::size_t>(k); }  // bits 2..0
constexpr std::size_t esr(int k) { return 90 + 2 * static_cast<std::size_t>(k); }           // F10E6
inline constexpr std::size_t spiA = 108;      // u16
inline constexpr std::size_t spiB = 110;      // u16
inline constexpr std::size_t kept = 112;      // 24 bits
inline constexpr std::size_t oprUnits = 115;  // 24 bits, units of 8192 clock ticks
}  // namespace qvmSttsA

// Record block, form B: 0x15, 1024 bytes; records SmplRec22 from byte 6.
namespace qvmRecB {
inline constexpr std::size_t model = 1;
inline constexpr std::size_t repeat = 2;
inline constexpr std::size_t block = 3;  // u16
inline constexpr std::size_t count = 5;
constexpr std::size_t record(int k) { return 6 + 22 * static_cast<std::size_t>(k); }
}  // namespace qvmRecB

// One record of form B, 22 bytes, big-endian.
namespace smplRec22 {
inline constexpr std::size_t channel = 0;
inline constexpr std::size_t cycle = 1;  // 24 bits
inline constexpr std::size_t step = 4;
inline constexpr std::size_t mode = 5;
inline constexpr std::size_t time = 6;      // u32 x 0.01 s
inline constexpr std::size_t voltage = 10;  // i32
inline constexpr std::size_t current = 14;  // i32
inline constexpr std::size_t temp = 18;     // i16 x 0.01 degC
inline constexpr std::size_t esr = 20;      // F10E6
}  // namespace smplRec22

// Record block, form A: 0x05, 512 bytes; records SmplRec15 from byte 2.
namespace qvmRecA {
inline constexpr std::size_t count = 1;
constexpr std::size_t record(int k) { return 2 + 15 * static_cast<std::size_t>(k); }
inline constexpr std::size_t repeat = 497;  // 24 bits
inline constexpr std::size_t block = 500;   // u16
}  // namespace qvmRecA

// One record of form A, 15 bytes, little-endian.
namespace smplRec15 {
inline constexpr std::size_t cycle = 0;  // 24 bits
inline constexpr std::size_t step = 3;
inline constexpr std::size_t mode = 4;
inline constexpr std::size_t timeMantissa = 5;   // u16
inline constexpr std::size_t shiftChannel = 7;   // bits 7..4 time shift, bits 2..0 channel
inline constexpr std::size_t esr = 8;            // F10E6
inline constexpr std::size_t voltage = 10;       // i16
inline constexpr std::size_t currentCount = 12;  // i16
inline constexpr std::size_t multRange = 14;     // bits 3..0 multiplier, bits 6..4 sub-range
}  // namespace smplRec15

// ---- Frames the instruments send (big-endian) ----

// Status frame 0x20. Up to byte 9 both forms agree; from there the TCP form
// (316 bytes) stands apart from the serial one (312 bytes): the two columns
// of InstrSttsLayout.
namespace instrStts {
inline constexpr std::size_t type = 1;        // TCP: the model code; serial: 0x1F
inline constexpr std::size_t packet = 2;      // u32
inline constexpr std::size_t oprMinutes = 6;  // u24
inline constexpr std::size_t chValue = 9;     // TCP u16 x 0.01, serial byte x 0.1
inline constexpr std::size_t tcpAreaFlags = 11;  // TCP: bits 0, 2 calibration block, bit 1 coefficients saved
}  // namespace instrStts

struct InstrSttsLayout {
  std::size_t memFlags, tableFlags, cond1, cond2, state, voltage, current, memPnts, temp, esr, cycle, stepRange,
      loadTemp, invTemp, progress, area, serialNumber, firmware;
};
inline constexpr InstrSttsLayout kInstrSttsTcp{11, 12, 13, 14, 15, 16, 20, 24, 27, 29, 31, 34, 35, 36, 37, 38, 298, 306};
inline constexpr InstrSttsLayout kInstrSttsSerial{10, 11, 12, 13, 14, 15, 17, 20, 23, 25, 27, 30, 31, 32, 33, 34, 294, 302};

// The 260-byte area of a status frame, by the area's own offsets: a record
// block (records SmplRec16) or, over TCP, the calibration block.
namespace instrArea {
inline constexpr std::size_t block = 1;  // u16
inline constexpr std::size_t count = 3;
constexpr std::size_t record(int k) { return 4 + 16 * static_cast<std::size_t>(k); }
constexpr std::size_t calValue(int k) { return 4 + 4 * static_cast<std::size_t>(k); }  // u32
}  // namespace instrArea

// One record of an instrument, 16 bytes.
namespace smplRec16 {
inline constexpr std::size_t cycle = 0;     // u24
inline constexpr std::size_t signsStep = 3;  // bit 7 voltage negative, bit 6 current negative, bits 5..0 step
inline constexpr std::size_t mode = 4;
inline constexpr std::size_t time = 5;      // bits 7..4 exponent, then a 20-bit mantissa
inline constexpr std::size_t voltage = 8;   // bits 7..5 exponent, then a 13-bit mantissa
inline constexpr std::size_t current = 10;  // as the voltage
inline constexpr std::size_t temp = 12;     // i16 x 0.01 degC
inline constexpr std::size_t esr = 14;      // F10E6
}  // namespace smplRec16

// Firmware response 0xA9, 10 bytes.
namespace fwRsp {
inline constexpr std::size_t type = 1;  // serial: 0x1F; TCP: the model code
inline constexpr std::size_t page = 2;
inline constexpr std::size_t block = 3;
inline constexpr std::size_t status = 4;
inline constexpr std::size_t flags = 5;  // bits 5..0
inline constexpr std::size_t check = 6;  // four check bytes
}  // namespace fwRsp

// ---- Frames the PC sends ----

// Command frame of the analyzer, form A: 0x07, 512 bytes, little-endian.
namespace qvmCmdA {
inline constexpr std::size_t chNm = 1;
inline constexpr std::size_t flgs = 2;
inline constexpr std::size_t clkSt = 3;      // 24 bits
inline constexpr std::size_t dtPrd = 6;
inline constexpr std::size_t chSchClMd = 7;  // low byte of the parallel scheme, or ClMd
inline constexpr std::size_t word = 8;       // u16: the acknowledged block, or the low 16 bits of ClVl
inline constexpr std::size_t uLLmt = 10;
inline constexpr std::size_t uHLmt = 12;
inline constexpr std::size_t iChLmt = 14;
inline constexpr std::size_t iDChLmt = 16;
inline constexpr std::size_t dU = 22;
}  // namespace qvmCmdA

// Command frame of the analyzer, form B: 0x07, 512 bytes, big-endian.
namespace qvmCmdB {
inline constexpr std::size_t chNm = 1;
inline constexpr std::size_t flgs = 2;
inline constexpr std::size_t clkSt = 3;     // u32; the block number in the firmware form
inline constexpr std::size_t fwData = 7;    // firmware form: the block's 256 bytes
inline constexpr std::size_t dtPrd = 7;
inline constexpr std::size_t scheme = 8;    // u16, start and stop
inline constexpr std::size_t clMd = 8;      // calibration form
inline constexpr std::size_t clVl = 9;      // calibration form, 24 bits
inline constexpr std::size_t kpPktNm = 10;  // poll form, u16
constexpr std::size_t tableMask(int t) { return 24 + 2 * static_cast<std::size_t>(t); }  // poll form, u16
constexpr std::size_t tableValue(int t, int c) {  // poll form, i32
  return 32 + 64 * static_cast<std::size_t>(t) + 4 * static_cast<std::size_t>(c);
}
}  // namespace qvmCmdB

// Command frame of the instruments: 0x30, 512 bytes, big-endian.
namespace instrCmd {
inline constexpr std::size_t flgs = 1;
inline constexpr std::size_t clkSt = 2;     // u24
inline constexpr std::size_t dtPrd = 5;     // calibration form: the coefficient flags
inline constexpr std::size_t clMd = 6;      // TCP: RmtMd while the PC runs the group, or ClMd
inline constexpr std::size_t setValue = 7;  // 24 bits; calibration form: ClVl, u32
constexpr std::size_t coefficient(int k) { return 7 + 4 * static_cast<std::size_t>(k); }  // calibration form, u32
inline constexpr std::size_t kpPktNm = 10;  // u16
inline constexpr std::size_t stepSlots = 24;  // 48 step slots of 10 bytes
}  // namespace instrCmd

// The task limits of the big-endian command frames (analyzer form B and
// the instruments), bytes 12..23.
namespace limitsB {
inline constexpr std::size_t uLLmt = 12;
inline constexpr std::size_t uHLmt = 14;
inline constexpr std::size_t iChLmt = 16;
inline constexpr std::size_t iDChLmt = 18;
inline constexpr std::size_t tLLmt = 20;
inline constexpr std::size_t tHLmt = 21;
inline constexpr std::size_t dU = 22;
}  // namespace limitsB

// Firmware block frame to an instrument: 0xA8, 270 bytes.
namespace fwBlk {
inline constexpr std::size_t page = 1;
inline constexpr std::size_t block = 2;
inline constexpr std::size_t data = 3;  // 256 bytes
}  // namespace fwBlk

// ---- Field codes of the command-frame builders ----

// Preset cycles as sent: at most DvcPrms[19], truncated; nothing below 0.
inline uint32_t CyclesField(double clkSt) {
  if (!(clkSt > 0)) return 0;  // also NaN
  return static_cast<uint32_t>(std::min(clkSt, DvcPrms[19]));
}

// A limit's code, or the form's not-set code when the limit is -222.0.
inline uint16_t OrNotSet(double v, uint16_t notSet, uint16_t code) { return v == kNotSet ? notSet : code; }

// A temperature limit as a signed byte: 0x80 when not set, else clamped to
// -100..126 and rounded half up.
inline uint8_t TempByte(double t) {
  if (t == kNotSet || std::isnan(t)) return 0x80;
  const double r = RndHlfUp(std::clamp(t, -100.0, 126.0));
  return static_cast<uint8_t>(static_cast<int8_t>(r));
}

// The task limits of a big-endian command frame, bytes 12..23: voltages and
// the -dU threshold as F11E5U, currents as F11E5I (0x8000 when not set), the
// temperatures as signed bytes.
inline void PutLimitsB(uint8_t* p, double uLLmt, double uHLmt, double iChLmt, double iDChLmt, double tLLmt,
                       double tHLmt, double dU) {
  bo::putBe16(p + limitsB::uLLmt, OrNotSet(uLLmt, kNotSetCodeB, EncF11E5U(uLLmt)));
  bo::putBe16(p + limitsB::uHLmt, OrNotSet(uHLmt, kNotSetCodeB, EncF11E5U(uHLmt)));
  bo::putBe16(p + limitsB::iChLmt, OrNotSet(iChLmt, kNotSetCodeB, EncF11E5I(iChLmt)));
  bo::putBe16(p + limitsB::iDChLmt, OrNotSet(iDChLmt, kNotSetCodeB, EncF11E5I(iDChLmt)));
  p[limitsB::tLLmt] = TempByte(tLLmt);
  p[limitsB::tHLmt] = TempByte(tHLmt);
  bo::putBe16(p + limitsB::dU, OrNotSet(dU, kNotSetCodeB, EncF11E5U(dU)));
}
