#pragma once
// Frames to the instruments: the 512-byte command frame 0x30 (program, stop,
// poll, table and PC-run set points, calibration form, firmware request) and
// the 270-byte firmware block frame 0xA8; and the choice of the answer to a
// TCP instrument's status frame.
#include <array>
#include <cstdint>

using InstrCmdFrm = std::array<uint8_t, 512>;
using FwBlkFrm = std::array<uint8_t, 270>;

inline constexpr uint8_t kInstrCmdPoll = 0x00;
inline constexpr uint8_t kInstrCmdStop = 0x01;
inline constexpr uint8_t kInstrCmdStart = 0x02;
inline constexpr uint8_t kInstrCmdFwReq = 0x78;
inline constexpr uint8_t kInstrCmdCal = 0x80;

// Command frame to instrument i (0..11). tcp selects the TCP builder (PC-run
// fields, calibration form, group form of a program) or the serial one.
// Limits are doubles in V, A and degC; -222.0 is "not set".
InstrCmdFrm BldInstrCmd(bool tcp, int i, uint8_t command, double clkSt, uint8_t dtPrd, uint8_t clMd, uint16_t kpPktNm,
                        double uLLmt, double uHLmt, double iChLmt, double iDChLmt, double tLLmt, double tHLmt,
                        double dU);

// Firmware block frame from FwBlk (page, block, data).
FwBlkFrm BldFwBlk();

// The answer to an accepted TCP status frame of instrument i, chosen by
// priority: start, firmware request, calibration, stop, poll (or the
// calibration form with mode 0 for an instrument selected for calibration or
// verification). Counts the request it carries down.
InstrCmdFrm SndNxtCmd(int i);
