#pragma once
// Command frames to the analyzer (512 bytes) and the choice of what each
// answer carries: a start with program, a firmware block, the calibration or
// verification mode, a stop, or a poll that acknowledges the last record
// block (and, in form B, carries the table set points).
#include <array>
#include <cstdint>
#include <optional>

using QvmCmdFrm = std::array<uint8_t, 512>;

// Form A (low-voltage line, little-endian). Limits in V and A; -222.0 (not
// set) goes as 0xFFFF. Step slots of channel chNm - 1 (channel 0 for a poll).
QvmCmdFrm BldQvmPktA(uint8_t chNm, uint8_t flgs, double clkSt, uint8_t dtPrd, uint8_t chSchClMd, uint16_t word,
                     double uLLmt, double uHLmt, double iChLmt, double iDChLmt, double dU);

// Form B (big-endian). chNm 1..12: start, stop or calibration frame (word16
// is the parallel scheme or, with flgs bit 7 or 6, ClMd; word32 is ClVl);
// chNm 0: poll with word32 as the acknowledged block and the table form;
// chNm 0x80 with flgs 0x0F: the firmware block clkSt (1..1744) of FwImg.
QvmCmdFrm BldQvmPktB(uint8_t chNm, uint8_t flgs, double clkSt, uint8_t dtPrd, uint16_t word16, uint32_t word32,
                     double uLLmt, double uHLmt, double iChLmt, double iDChLmt, double tLLmt, double tHLmt,
                     double dU);

// The answer to an accepted analyzer frame, chosen by the request counters
// (which it counts down); nothing when a calibration request is counted down
// with no channel under calibration.
std::optional<QvmCmdFrm> QvmAnsSttsB();
std::optional<QvmCmdFrm> QvmAnsSttsA();
QvmCmdFrm QvmAnsRecB();  // table players and the poll
QvmCmdFrm QvmAnsRecA();  // the poll
