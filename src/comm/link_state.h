#pragma once
// Link state and the per-channel status that the frame decoders write.
#include <QString>
#include <array>
#include <cstdint>

template <class T>
using Per12 = std::array<T, 12>;

// Analyzer link, calibrator switch link, instrument links: alive flag,
// silence counter (ticks of 100 ms), reconnect attempt number.
extern uint8_t AnlzLnk;
extern int32_t AnlzNoDtCnt, AnlzRcnctCnt;
extern uint8_t KmtrLnk;
extern int32_t KmtrNoDtCnt, KmtrRcnctCnt;
extern Per12<uint8_t> InstrCnnctd;
extern Per12<int32_t> InstrNoDtCnt, InstrRcnctCnt;

// Channel and instrument status.
extern Per12<uint8_t> ChSt;       // analyzer channel state code, 1 = idle
extern Per12<uint8_t> InstrSt;    // instrument state code, 1 = idle
extern Per12<uint8_t> TstRnFlg;   // seen running since the last end of run
extern uint32_t DvcKpCnt;         // unread records of the analyzer
extern uint32_t DvcKpCntMx;
extern Per12<uint32_t> InstrMemPnts, InstrMemPntsMx;
extern Per12<uint32_t> InstrSn;
extern Per12<uint32_t> InstrFwVr;
extern Per12<uint16_t> InstrCndFlg, InstrStsFlg;
extern Per12<uint8_t> InstrCanQ, InstrFrPrgrs;
extern Per12<uint32_t> InstrOTm;
extern uint16_t ChSchRpt;         // parallel scheme reported by the analyzer
extern uint8_t ChCanQ;
extern double OprTmH;             // operating hours of the analyzer
extern uint8_t DvcFlshFlg;
extern uint32_t FrmPrd, FrmPrdAvg;

// Packet numbering and acknowledgements.
extern uint32_t DvcClk, DvcClkPrv;       // analyzer clock of the last status frame
extern uint32_t AnlzRecBlkNm, AnlzKpPktNm;
extern Per12<uint32_t> StsPktNm, InstrLstPktNm, RecBlkNm, KpPktNm;
extern std::array<uint8_t, 1024> AnlzRecBlk;  // the stored analyzer record block
extern std::array<uint8_t, 16> ChTblFlg;

// One-shot request counters (50 when requested).
extern Per12<uint8_t> PrgSndCnt, StpSndCnt;
extern uint8_t FwSndCnt, ClMdSndCnt;

// Firmware update.
extern uint8_t FwUpdSt;   // state of the update walk, 0 idle
extern uint8_t FwUpdD;    // target: 0 analyzer, 1..12 instrument
extern uint8_t FwBlkNm;
extern uint16_t FwPktCnt;
extern uint8_t FwRspPg, FwRspBlk, FwRspSt, FwRspFlg;
extern QString FwFlNm;    // firmware image file

// Resets everything above to its start value.
void ResetLinkState();
