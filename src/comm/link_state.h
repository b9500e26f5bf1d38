#pragma once
// Link state and the per-channel status that the frame decoders write.
#include <QString>
#include <array>
#include <cstdint>

#include "core/channels.h"


// Analyzer link, calibrator switch link, instrument links: alive flag,
// silence counter (ticks of 100 ms), reconnect attempt number.
extern uint8_t AnlzLnk;
extern int32_t AnlzNoDtCnt, AnlzRcnctCnt;
extern uint8_t KmtrLnk;
extern int32_t KmtrNoDtCnt, KmtrRcnctCnt;
extern PerChannel<uint8_t> InstrCnnctd;
extern PerChannel<int32_t> InstrNoDtCnt, InstrRcnctCnt;

// Channel and instrument status.
extern PerChannel<uint8_t> ChSt;       // analyzer channel state code, 1 = idle
extern PerChannel<uint8_t> InstrSt;    // instrument state code, 1 = idle
extern PerChannel<uint8_t> TstRnFlg;   // seen running since the last end of run
extern uint64_t DvcKpCnt;         // unread records of the analyzer
extern uint64_t DvcKpCntMx;
extern PerChannel<uint32_t> InstrMemPnts, InstrMemPntsMx;
extern PerChannel<uint64_t> InstrSn;
extern PerChannel<uint32_t> InstrFwVr;
extern std::array<PerChannel<uint8_t>, 20> InstrCndFlg;  // condition flag rows, 0 or 1
extern PerChannel<uint8_t> InstrStsFlg;  // the instrument reports its object switched on
extern PerChannel<double> InstrCanQ;  // power-supply voltage, V
extern PerChannel<uint8_t> InstrFrPrgrs;
extern PerChannel<double> InstrOTm;   // operating time, hours
extern PerChannel<int32_t> ChTInvD;   // inverter temperature of each instrument, degC
extern uint16_t ChSchRpt;         // parallel scheme reported by the analyzer
extern PerChannel<uint8_t> ChCanQ;  // link quality of each channel module, per cent
extern double OprTmH;             // operating hours of the analyzer
// Memory flags, 0 or 1: [0] more than half full, [1] overflow, [2] buffer
// overflow, [3] memory failure.
extern std::array<uint8_t, 4> DvcFlshFlg;
extern double FrmPrd, FrmPrdAvg;  // period of the status frames and its average, s

// Packet numbering and acknowledgements.
extern uint64_t DvcClk, DvcClkPrv;       // analyzer clock of the last status frame
extern uint32_t AnlzRecBlkNm;
extern uint16_t AnlzKpPktNm;  // wraps
extern PerChannel<uint32_t> StsPktNm, InstrLstPktNm;
extern PerChannel<uint16_t> RecBlkNm, KpPktNm;  // wrap
extern std::array<uint8_t, 1024> AnlzRecBlk;  // the stored analyzer record block
// The block each device has in hand, one count per acknowledgement number:
// instrument i's at [i], the analyzer's at [kAnalyzerInHand]. Counted on
// whenever the device sends another block than the one stored (another
// number or other records, whatever its repeat counter or packet number)
// and whenever its link's stream begins anew (a connection made or lost, a
// serial port opened or closed, another model): comm/block_in_hand.h. The
// device drops what it last sent under the number an answer carries, so an
// acknowledgement stands only while the block it was taken from is still the
// one in hand (record_writer.h); never counted back.
inline constexpr int kAnalyzerInHand = kChannels;
extern std::array<uint64_t, kChannels + 1> blockInHand;
// The last record area (260 bytes) copied from each instrument's status frame.
extern std::array<std::array<uint8_t, 260>, 12> RecBlk;
// Table flags reported by the analyzer, [row][channel]: rows 0..3 the first
// flag of the U, I, P, R tables, rows 4..7 the second.
extern std::array<PerChannel<uint8_t>, 8> ChTblFlg;

// Request counters: 50 when requested, counted down with each answer that
// carries the request; they may pass below 0.
extern PerChannel<int32_t> PrgSndCnt, StpSndCnt;
extern int32_t FwSndCnt, ClMdSndCnt;

// Per channel or instrument: the sub-range code chosen by the last
// range-selecting encoder called for it. The command-frame builders reset it
// to 0 before they encode a program; the step-slot encoders read it.
extern PerChannel<uint8_t> PrgRngCd;

// Firmware update.
extern uint8_t FwUpdSt;   // state of the update walk, 0 idle
extern uint8_t FwUpdD;    // target: 0 analyzer, 1..12 instrument
// The block to send: page and block of an instrument image, block number of
// an analyzer image, and the 256 data bytes of the instrument block.
extern uint8_t FwPg, FwBlkNm;
extern uint16_t FwPktCnt;
extern std::array<uint8_t, 256> FwBlkDt;
// The last firmware response: page, block, status and six flags (1 or 0,
// bits 5..0 of the flag byte in that order).
extern uint8_t FwRspPg, FwRspBlk, FwRspSt;
extern std::array<uint8_t, 6> FwRspFlg;
extern QString FwFlNm;    // firmware image file

// Resets everything above to its start value.
void ResetLinkState();
