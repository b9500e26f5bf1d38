#pragma once
// Frames the instruments of QVMM (serial) and QVMH1 / QVMH2 (TCP) send: the
// status frame 0x20 (316 bytes over TCP, 312 over a serial port) with its
// 260-byte area (a record block, or over TCP the calibration block), and the
// 10-byte firmware response 0xA9. All fields are big-endian.
#include <cstdint>
#include <span>
#include <vector>

#include "comm/frame_assembler.h"

enum InstrFrmKind { kInstrStts = 0, kInstrFwRsp = 1 };

inline constexpr std::size_t kInstrSttsTcpBytes = 316;
inline constexpr std::size_t kInstrSttsSerBytes = 312;
inline constexpr std::size_t kFwRspBytes = 10;
inline constexpr std::size_t kInstrAreaBytes = 260;
inline constexpr int kInstrRecMax = 16;

// The two kinds of one transport with their tests against the current model
// (TCP: byte 1 is the model code, 38 or 39; serial: byte 1 is 0x1F), length
// and check.
std::vector<FrameKind> InstrFrameKinds(bool tcp);

// True when bytes 6..9 of a firmware response are its check bytes.
bool FwChkBts(std::span<const uint8_t> frame);

// The page, block and six flags of an accepted firmware response into
// FwRspPg, FwRspBlk and FwRspFlg (its status byte is the caller's: each
// transport keeps it elsewhere).
void DcdFwRsp(std::span<const uint8_t> frame);

// Decodes an accepted status frame of instrument i (0..11). A frame whose
// packet number is not greater than the last decoded one is not decoded;
// whatever its number, one whose area holds another block than the one
// stored in RecBlk[i] takes back the acknowledgement of the block before
// (comm/block_in_hand.h). Returns whether it was decoded.
bool DcdInstrStts(int i, std::span<const uint8_t> frame, bool tcp);

// Decode the record area RecBlk[i] (serial and TCP exponent biases): every
// record goes to the result writers.
void DcdInstrRecs(int i);
void DcdRecBlk(int i);
