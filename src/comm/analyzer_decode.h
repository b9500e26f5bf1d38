#pragma once
// Frames the analyzer sends (status and record blocks, forms A and B): their
// tests and their decoding into the shared arrays.
//
// Form B (mid-voltage line, big-endian): status 0x10 (512 bytes), record
// block 0x15 (1024 bytes). Form A (low-voltage line, little-endian): status
// 0x01 (128 bytes), record block 0x05 (512 bytes).
#include <cstdint>
#include <span>
#include <vector>

#include "comm/frame_assembler.h"
#include "comm/record_sink.h"

enum QvmFrmKind { kQvmSttsB = 0, kQvmRecB = 1, kQvmSttsA = 2, kQvmRecA = 3 };

// The four kinds with their tests against the current model (start byte,
// model code, record count, check block), in the order they are tried.
std::vector<FrameKind> QvmFrameKinds();

// Records that would run past the frame are not taken: form B holds at most
// 46 records of 22 bytes from byte 6, form A at most 33 of 15 bytes from
// byte 2 (its repeat counter starts at byte 497).
inline constexpr int kQvmRecBMax = 46;
inline constexpr int kQvmRecAMax = 33;

// Status frames (accepted by their kind's test). Returns false for a stale
// frame (its clock not greater than DvcClkPrv), which changes nothing.
// A decoded frame also closes the runs that have ended.
bool DcdQvmSttsB(std::span<const uint8_t> frame);
bool DcdQvmSttsA(std::span<const uint8_t> frame);

// Record frames (accepted): the frame replaces the stored copy AnlzRecBlk; it
// is decoded only when it repeats the stored copy with a new repeat counter.
// A frame that holds another block than the stored copy (whatever its
// repeat counter) is another block in hand (comm/block_in_hand.h): an
// acknowledgement of its number that stands for the block before is taken
// back. Returns whether it was decoded.
bool DcdQvmRecB(std::span<const uint8_t> frame);
bool DcdQvmRecA(std::span<const uint8_t> frame);

// End of a run, for every channel: an idle channel with nothing kept in the
// analyzer and no fresh result file gets its pending end text and its files
// closed.
void QvmRunEnd();
