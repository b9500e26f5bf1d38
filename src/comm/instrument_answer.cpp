/*
 * Builds the frames sent to the instruments from state held in globals, mostly per channel.
 * SndNxtCmd chooses a command for one channel and spends one count of a pending start, firmware
 * request or stop; BldInstrCmd then lays out the frame from its arguments and the table, PC-run
 * and calibration state. The table players must run before the build, which reads their play flags
 * and values. BldFwBlk works apart from both.
 */
#include "comm/instrument_answer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "comm/byte_order.h"
#include "comm/check_blocks.h"
#include "comm/frame_fields.h"
#include "comm/link_state.h"
#include "comm/step_slots.h"
#include "comm/value_codecs.h"
#include "editor/editor_state.h"
#include "editor/step_views.h"
#include "run/pc_run_state.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "run/tables/table_players.h"
#include "service/service_state.h"

namespace {

using namespace bo;

constexpr uint8_t kPktNm = 0x30;

// Table flag bits of Flgs, in the order the set value is taken (the last one
// that plays wins).
constexpr struct {
  int table;
  uint8_t bit;
} kTableBits[] = {{kTblU, 0x40}, {kTblI, 0x20}, {kTblP, 0x10}, {kTblR, 0x08}};

bool ResistanceStep(uint8_t rmtMd) { return rmtMd == 48 || rmtMd == 54 || rmtMd == 58 || rmtMd == 62; }

// A serial set value: clamped to the signed 24-bit range, rounded half up.
uint32_t SerialSetValue(double v) {
  // NaN would pass through clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  const double r = RndHlfUp(std::clamp(v, -8388608.0, 8388607.0));
  // Keeps the low 24 bits of the two's complement: -1 goes out as 0xFFFFFF.
  return static_cast<uint32_t>(static_cast<int32_t>(r)) & 0xFFFFFF;
}

bool InGroup(int i) { return GrpSz[i] > 1 || ChMstr[i] == 0; }

}  // namespace

InstrCmdFrm BldInstrCmd(bool tcp, int i, uint8_t command, double clkSt, uint8_t dtPrd, uint8_t clMd, uint16_t kpPktNm,
                        double uLLmt, double uHLmt, double iChLmt, double iDChLmt, double tLLmt, double tHLmt,
                        double dU) {
  namespace F = instrCmd;
  InstrCmdFrm f{};
  // A bad index yields an all-zero frame, without even the start byte.
  if (i < 0 || i >= kChannels) return f;
  uint8_t* p = f.data();
  p[0] = kPktNm;
  uint8_t flgs = command;
  if (command != kInstrCmdFwReq) {
    // Clears bits 6..3, which the playing tables then set. A firmware request is 0x78, exactly
    // those four bits, so masking it would leave a plain poll.
    flgs = command & 0x87;
    for (const auto& t : kTableBits)
      if (TblRec[t.table].TblPly[i]) flgs |= t.bit;
  }
  putBe24(p + F::clkSt, CyclesField(clkSt));
  p[F::dtPrd] = dtPrd;
  p[F::clMd] = tcp ? clMd : 0;

  if (tcp && (flgs & 0x80)) {
    // Calibration form: coefficients or the reference value, nothing else.
    p[F::flgs] = flgs;
    // In this form the byte carries the coefficient flags, so the caller's dtPrd must not stay in
    // it.
    p[F::dtPrd] = 0;
    if (VrfMdOn) putBe32(p + F::setValue, static_cast<uint32_t>(ClVl));
    // The coefficients and their apply and store flags go only to the
    // instrument under calibration, never to one waiting its turn.
    if (ClMdOn && ClVrfCh == i + 1) {
      p[F::dtPrd] = static_cast<uint8_t>((ClCoefWrOn ? 0x80 : 0) | (ClCoefSvOn ? 0x40 : 0));
      // Coefficient 0 also starts at byte 7, so it replaces a reference value written above.
      for (std::size_t k = 0; k < ClCoefWr.size(); ++k) putBe32(p + F::coefficient(static_cast<int>(k)), ClCoefWr[k]);
    }
    TxChkPrs(f, kQvmCmdFrm);
    return f;
  }

  double v = 0;
  for (const auto& t : kTableBits)
    if (flgs & t.bit) v = TblRec[t.table].TblVl[i];
  putBe24(p + F::setValue, tcp ? EncF19E4S(v) : SerialSetValue(v));
  if (tcp && PcRun[i]) {
    // A PC run overrides both the caller's mode and the table value. With RmtVl 1.5 the encoder
    // gets 1500000, or 15000 for a resistance step, where the sign is dropped as well.
    p[F::clMd] = RmtMd[i];
    const double rv = ResistanceStep(RmtMd[i]) ? std::fabs(RmtVl[i] * 10000) : RmtVl[i] * 1000000;
    putBe24(p + F::setValue, EncF19E4S(rv));
    flgs = static_cast<uint8_t>(ChMstr[i] == 1 ? (flgs & ~0x04) : (flgs | 0x04));
  }
  p[F::flgs] = flgs;
  putBe16(p + F::kpPktNm, kpPktNm);
  PutLimitsB(p, uLLmt, uHLmt, iChLmt, iDChLmt, tLLmt, tHLmt, dU);
  // Must follow PutLimitsB, which has just filled both current limits.
  if (InGroup(i)) {
    putBe16(p + limitsB::iChLmt, kNotSetCodeB);
    putBe16(p + limitsB::iDChLmt, kNotSetCodeB);
  }
  if (flgs & kInstrCmdStart) {
    PrgRngCd[i] = 0;
    if (tcp && InGroup(i)) {
      p[F::stepSlots] = 0x7F;  // the PC runs the group's program itself
    } else {
      // A serial instrument gets its step slots even when it is in a group.
      EncPrgSlots(i, /*formA=*/false, std::span<uint8_t>(f));
      ShwPrgPkt(f);  // the hidden packet view
    }
  }
  TxChkPrs(f, kQvmCmdFrm);
  return f;
}

FwBlkFrm BldFwBlk() {
  FwBlkFrm f{};
  f[0] = 0xA8;
  f[fwBlk::page] = FwPg;
  f[fwBlk::block] = FwBlkNm;
  std::memcpy(f.data() + fwBlk::data, FwBlkDt.data(), FwBlkDt.size());
  TxChkPrs(f, kFwBlkFrm);
  return f;
}

InstrCmdFrm SndNxtCmd(int i) {
  if (i < 0 || i >= kChannels) return {};
  // The limits passed here are 0, not -222.0, so they are encoded as zero values and not as not
  // set.
  const auto plain = [i](uint8_t command, uint8_t clMd, uint16_t kp) {
    return BldInstrCmd(true, i, command, 0, 0, clMd, kp, 0, 0, 0, 0, 0, 0, 0);
  };
  if (PrgSndCnt[i] != 0) {
    --PrgSndCnt[i];
    return BldInstrCmd(true, i, static_cast<uint8_t>(StrtFlgs | kInstrCmdStart), ChClkSt[i], DtPrd, 0, 0, ChULLmt[i],
                       ChUHLmt[i], ChIChLmt[i], ChIDChLmt[i], ChTLLmt[i], ChTHLmt[i], ChdU[i]);
  }
  if (FwUpdD == i + 1 && FwSndCnt != 0) {
    --FwSndCnt;
    return plain(kInstrCmdFwReq, 0, 0);
  }
  if (ClVrfCh == i + 1) return plain(kInstrCmdCal, ClMd, 0);
  if (StpSndCnt[i] > 0) {
    --StpSndCnt[i];
    return plain(kInstrCmdStop, 0, 0);
  }
  // Reached only when no start, firmware request, calibration or stop was due.
  ExecTblU(i);
  ExecTblI(i);
  ExecTblP(i);
  ExecTblR(i);
  if (ClChSlct[i] || VrfChSlct[i]) return plain(kInstrCmdCal, 0, KpPktNm[i]);
  return plain(kInstrCmdPoll, 0, KpPktNm[i]);
}
