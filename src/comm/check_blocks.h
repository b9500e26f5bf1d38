#pragma once
// Check blocks that close every frame exchanged with the analyzer and the
// instruments. Both start from s0 = 1 + the sum of the body bytes (mod 65536)
// and store a chain of 16-bit sums as byte pairs right after the body, but
// they chain differently:
//   received frames: pair j holds s_j; s_(j+1) = s_j + the two bytes of pair j;
//                    the byte order of a pair depends on the frame kind;
//   sent frames:     pair j holds s_j low byte first; s_(j+1) = s_j + low +
//                    high + 1.
#include <cstddef>
#include <cstdint>
#include <span>

// Layout of the check block of a received frame kind.
struct RxChkLayout {
  std::size_t frameBytes;  // full frame length
  std::size_t bodyBytes;   // the block starts right after the body
  int pairs;               // number of two-byte sums
  bool highFirst;          // true: high byte, low byte; false: low, high
};

inline constexpr RxChkLayout kQvmSttsFrmB{512, 502, 5, true};    // analyzer status, new form
inline constexpr RxChkLayout kQvmRecFrmB{1024, 1018, 3, true};   // analyzer records, new form
inline constexpr RxChkLayout kQvmSttsFrmA{128, 118, 5, false};   // analyzer status, old form
inline constexpr RxChkLayout kQvmRecFrmA{512, 502, 5, false};    // analyzer records, old form
inline constexpr RxChkLayout kInstrSttsFrmT{316, 308, 4, true};  // instrument status over TCP
inline constexpr RxChkLayout kInstrSttsFrmS{312, 304, 4, true};  // instrument status, serial

// Layout of the check block of a sent frame kind (pairs always low, high).
struct TxChkLayout {
  std::size_t frameBytes;
  std::size_t bodyBytes;
  int pairs;
};

inline constexpr TxChkLayout kQvmCmdFrm{512, 504, 4};  // analyzer and instrument command frames
inline constexpr TxChkLayout kFwBlkFrm{270, 260, 5};   // firmware block frame to an instrument

// True when the frame holds at least the body and the block of the layout and
// every byte of every pair equals the value computed from the received bytes.
// Never reads past the span; a span too short for the layout is rejected.
bool RxChkPrs(std::span<const uint8_t> frame, const RxChkLayout& layout);

// The check bytes of the calibrator switch's frames: every byte from the
// body's end on is 1 plus the sum, modulo 256, of all bytes before it (body
// and earlier check bytes). ClbtrChkBtsOk tests the bytes from body to the
// frame's end; ClbtrChkBts writes them.
bool ClbtrChkBtsOk(std::span<const uint8_t> frame, std::size_t body);
void ClbtrChkBts(std::span<uint8_t> frame, std::size_t body);

// Writes the check block of the layout right after the body. Returns false,
// writing nothing, when the span is too short for body and block.
bool TxChkPrs(std::span<uint8_t> frame, const TxChkLayout& layout);
