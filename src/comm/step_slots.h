#pragma once
// Step slots of the command frames: one 10-byte slot per program row at frame
// bytes 24 + 10k .. 33 + 10k, filled from the compiled step record.
//
// Slot layout: 0 Md (step code, bit 7 the -dU end flag of Charge CC/CP),
// 1 IRng(1) (sub-range of the first value; flag bits in form B), 2..3 P1,
// 4..5 P2, 6..8 P3 (24 bits, as a rule the duration), 9 ESR byte (period code
// in bits 3..0, duration code in bits 7..4) or the sub-range of the second
// value of an impulse step. An impulse step (six values) continues in bytes
// 1..9 of the next slot: P4 (1..3), P5 (4..5), P6 (6..8), 9 = 0; byte 0 of
// that slot belongs to the next row, which compiles to code 0.
//
// Form A (low-voltage analyzers) writes little-endian, form B (the other
// analyzers and all instruments) big-endian.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

inline constexpr std::size_t kStpSltBytes = 10;
inline constexpr std::size_t kFirstSlotOffset = 24;  // slot k at 24 + 10k
inline constexpr std::size_t kSlotAreaEnd = 504;     // the check block follows

// Item index of the current sub-range combo (StpRowESRI) of editor row 0..47.
// The main form sets it at start to read the combo; it defaults to a function
// returning 0. An index outside 0..7 (an empty combo gives -1) is sent as 0.
extern std::function<int(int row)> StpRowESRIItemIndex;

// Encodes row k (0..47) of channel ch (0..11). The span starts at the row's
// slot: bytes 0..9 are the slot, bytes 10..19 the next slot, which only an
// impulse step writes (bytes 11..19). A span shorter than 10 bytes gets
// nothing; a continuation is written only when all 20 bytes are there, so no
// write ever passes the end of the span. A code 0 row, or a code the form does
// not know (17..23 in form A, above 23 in form B), writes only byte 0.
void EncStpA(int ch, int k, std::span<uint8_t> slot);
void EncStpB(int ch, int k, std::span<uint8_t> slot);
// The same over 20 bytes from slot20.
void EncStpA(int ch, int k, uint8_t* slot20);
void EncStpB(int ch, int k, uint8_t* slot20);

// Encodes the 48 rows of channel ch into a command frame, as the frame
// builders do: PrgRngCd[ch] := 0, then rows 0..47 in order, each given the
// frame bytes from 24 + 10k up to the slot area's end (byte 503, never the
// check block). The rest of the frame is left as it is.
void EncPrgSlots(int ch, bool formA, std::span<uint8_t> frame);
void EncPrgSlots(int ch, bool formA, uint8_t* frame512);
