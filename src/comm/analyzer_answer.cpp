// What is here: the 512-byte command frames of both forms and the choice of
// each answer: start (for the channel it was requested for), firmware block,
// calibration or verification mode, stop, poll with the acknowledged block
// and the table set points. A mode request, or a changed reference value,
// while no channel is under calibration or verification names nobody: it is
// dropped and the frame is answered as if none were pending (a stop, or the
// poll), never left unanswered, since the analyzer sends nothing more until
// it is answered.
#include "comm/analyzer_answer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "comm/analyzer_state.h"
#include "comm/byte_order.h"
#include "comm/check_blocks.h"
#include "comm/firmware_state.h"
#include "comm/frame_fields.h"
#include "comm/link_state.h"
#include "comm/step_slots.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/editor_state.h"
#include "editor/step_views.h"
#include "editor/step_state.h"
#include "run/result_state.h"
#include "run/tables/table_players.h"
#include "run/table_state.h"
#include "service/service_state.h"

namespace {

using namespace bo;

constexpr uint8_t kPktNm = 0x07;
constexpr uint8_t kFlgStop = 0x01;
constexpr uint8_t kFlgStart = 0x02;
constexpr uint8_t kFlgCal = 0x80;
constexpr uint8_t kChNmFw = 0x80;
constexpr uint8_t kFlgFw = 0x0F;
constexpr uint32_t kFwBlocks = 1744;
constexpr uint32_t kFwBlockBytes = 256;
constexpr uint32_t kNoClVl = 0xFFFFFF;

// A table set value as the 32-bit field: rounded half up and held inside
// the field's range.
uint32_t TableValue(double v) {
  if (std::isnan(v)) return 0;
  const double r = RndHlfUp(v);
  const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(r, lo, hi)));
}

int SlotChannel(uint8_t chNm) { return (chNm >= 1 && chNm <= kChannels) ? chNm - 1 : 0; }

void Seal(QvmCmdFrm& f) { TxChkPrs(f, kQvmCmdFrm); }

// The channel under calibration or verification, 0-based; -1 for none.
int CalChannel() { return (ClVrfCh >= 1 && ClVrfCh <= kChannels) ? ClVrfCh - 1 : -1; }

// A start request ends as soon as its channel reports a state other than
// idle. The request goes to the channel it was made for, whatever channel
// is selected now; returns that channel or -1.
int PendingStart() {
  for (int ch = 0; ch < kChannels; ++ch)
    if (ChSt[ch] != 1) PrgSndCnt[ch] = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (PrgSndCnt[ch] != 0) return ch;
  return -1;
}

// A stop request ends when its channel reports idle; the lowest channel with
// one pending is served.
int PendingStop() {
  for (int ch = 0; ch < kChannels; ++ch) {
    if (ChSt[ch] == 1) StpSndCnt[ch] = 0;
    if (StpSndCnt[ch] > 0) return ch;
  }
  return -1;
}

QvmCmdFrm StartB(int ch) {
  return BldQvmPktB(static_cast<uint8_t>(ch + 1), static_cast<uint8_t>(StrtFlgs | kFlgStart), ChClkSt[ch], DtPrd,
                    PrllMsk, 0, ChULLmt[ch], ChUHLmt[ch], ChIChLmt[ch], ChIDChLmt[ch], ChTLLmt[ch], ChTHLmt[ch],
                    ChdU[ch]);
}

QvmCmdFrm StartA(int ch) {
  return BldQvmPktA(static_cast<uint8_t>(ch + 1), static_cast<uint8_t>(StrtFlgs | kFlgStart), ChClkSt[ch], DtPrd,
                    static_cast<uint8_t>(PrllMsk), 0, ChULLmt[ch], ChUHLmt[ch], ChIChLmt[ch], ChIDChLmt[ch], ChdU[ch]);
}

QvmCmdFrm CalB() {
  return BldQvmPktB(ClVrfCh, kFlgCal, 0, 0, ClMd, static_cast<uint32_t>(ClVl), 0, 0, 0, 0, 0, 0, 0);
}

QvmCmdFrm CalA() {
  return BldQvmPktA(ClVrfCh, kFlgCal, 0, 0, ClMd, static_cast<uint16_t>(ClVl), 0, 0, 0, 0, 0);
}

// Steps shared by both forms after the start and the firmware block:
// calibration requests, then stops. Sets done when one of them decided the
// answer (which may be no answer).
std::optional<QvmCmdFrm> CalOrStop(bool formB, bool& done) {
  done = true;
  const int cal = CalChannel();
  // A mode request with no channel under calibration names nobody: it is
  // dropped and the answer goes on to the stops and the poll, since the
  // analyzer sends nothing more until it is answered.
  if (ClMdSndCnt != 0 && cal < 0) ClMdSndCnt = 0;
  if (ClMdSndCnt != 0) {
    --ClMdSndCnt;
    return formB ? CalB() : CalA();
  }
  // A changed reference value makes one more calibration frame go out; with
  // no channel under calibration the answer goes on to the stops and the poll.
  if (ClVlReSnd) {
    ClVlReSnd = 0;
    if (cal >= 0) return formB ? CalB() : CalA();
  }
  const int stop = PendingStop();
  if (stop >= 0) {
    --StpSndCnt[stop];
    const auto chNm = static_cast<uint8_t>(stop + 1);
    return formB ? BldQvmPktB(chNm, kFlgStop, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
                 : BldQvmPktA(chNm, kFlgStop, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  done = false;
  return std::nullopt;
}

}  // namespace

QvmCmdFrm BldQvmPktA(uint8_t chNm, uint8_t flgs, double clkSt, uint8_t dtPrd, uint8_t chSchClMd, uint16_t word,
                     double uLLmt, double uHLmt, double iChLmt, double iDChLmt, double dU) {
  namespace F = qvmCmdA;
  QvmCmdFrm f{};
  uint8_t* p = f.data();
  p[0] = kPktNm;
  p[F::chNm] = chNm;
  p[F::flgs] = flgs;
  putLe24(p + F::clkSt, CyclesField(clkSt));
  p[F::dtPrd] = dtPrd;
  p[F::chSchClMd] = chSchClMd;
  putLe16(p + F::word, word);
  putLe16(p + F::uLLmt, OrNotSet(uLLmt, kNotSetCodeA, EncUCnt(uLLmt)));
  putLe16(p + F::uHLmt, OrNotSet(uHLmt, kNotSetCodeA, EncUCnt(uHLmt)));
  putLe16(p + F::iChLmt, OrNotSet(iChLmt, kNotSetCodeA, EncF11E5N(iChLmt)));
  putLe16(p + F::iDChLmt, OrNotSet(iDChLmt, kNotSetCodeA, EncF11E5N(iDChLmt)));
  putLe16(p + F::dU, OrNotSet(dU, kNotSetCodeA, EncUCnt(dU)));
  EncPrgSlots(SlotChannel(chNm), /*formA=*/true, std::span<uint8_t>(f));
  Seal(f);
  return f;
}

QvmCmdFrm BldQvmPktB(uint8_t chNm, uint8_t flgs, double clkSt, uint8_t dtPrd, uint16_t word16, uint32_t word32,
                     double uLLmt, double uHLmt, double iChLmt, double iDChLmt, double tLLmt, double tHLmt,
                     double dU) {
  namespace F = qvmCmdB;
  QvmCmdFrm f{};
  uint8_t* p = f.data();
  p[0] = kPktNm;
  p[F::chNm] = chNm;
  p[F::flgs] = flgs;
  if (chNm == kChNmFw && flgs == kFlgFw && clkSt >= 1 && clkSt <= kFwBlocks) {
    const auto block = static_cast<uint32_t>(clkSt);
    putBe32(p + F::clkSt, block);
    std::memcpy(p + F::fwData, FwImg.data() + (block - 1) * kFwBlockBytes, kFwBlockBytes);
    Seal(f);
    return f;
  }
  putBe32(p + F::clkSt, CyclesField(clkSt));
  if (chNm == 0) {
    // Poll: the acknowledged record block and the table form.
    putBe16(p + F::kpPktNm, word32);
    for (int k = kTblU; k <= kTblR; ++k) {
      const TblRecord& t = TblRec[k];
      uint32_t mask = 0;
      for (std::size_t c = 0; c < t.TblPly.size(); ++c) {
        if (t.TblPly[c]) mask |= 1u << c;
        putBe32(p + F::tableValue(k, static_cast<int>(c)), TableValue(t.TblVl[c]));
      }
      putBe16(p + F::tableMask(k), mask);
    }
    Seal(f);
    return f;
  }
  p[F::dtPrd] = dtPrd;
  if (flgs & 0xC0) {
    p[F::clMd] = static_cast<uint8_t>(word16);
    putBe24(p + F::clVl, word32);
  } else {
    putBe16(p + F::scheme, word16);
  }
  PutLimitsB(p, uLLmt, uHLmt, iChLmt, iDChLmt, tLLmt, tHLmt, dU);
  if (chNm >= 1 && chNm <= kChannels) {
    EncPrgSlots(chNm - 1, /*formA=*/false, std::span<uint8_t>(f));
    ShwPrgPkt(f);  // the hidden packet view
  }
  Seal(f);
  return f;
}

std::optional<QvmCmdFrm> QvmAnsSttsB() {
  const int start = PendingStart();
  if (start >= 0) {
    --PrgSndCnt[start];
    return StartB(start);
  }
  if (FwUpdSt >= 13 && FwUpdSt <= 15) return BldQvmPktB(kChNmFw, kFlgFw, FwPktCnt, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const int cal = CalChannel();
  if (cal >= 0 && ChSt[cal] == ClMd && static_cast<uint32_t>(ClVl) == kNoClVl && (ClVlEcho & 1)) ClMdSndCnt = 0;
  bool done = false;
  auto f = CalOrStop(/*formB=*/true, done);
  if (done) return f;
  return QvmAnsRecB();
}

std::optional<QvmCmdFrm> QvmAnsSttsA() {
  const int start = PendingStart();
  if (start >= 0) {
    --PrgSndCnt[start];
    return StartA(start);
  }
  const int cal = CalChannel();
  if (cal >= 0 && ChSt[cal] == ClMd) ClMdSndCnt = 0;
  bool done = false;
  auto f = CalOrStop(/*formB=*/false, done);
  if (done) return f;
  return QvmAnsRecA();
}

QvmCmdFrm QvmAnsRecB() {
  for (int ch = 0; ch < DvcChCnt && ch < kChannels; ++ch) {
    ExecTblU(ch);
    ExecTblI(ch);
    ExecTblP(ch);
    ExecTblR(ch);
  }
  return BldQvmPktB(0, 0, 0, 0, 0, AnlzKpPktNm, 0, 0, 0, 0, 0, 0, 0);
}

QvmCmdFrm QvmAnsRecA() { return BldQvmPktA(0, 0, 0, 0, 0, AnlzKpPktNm, 0, 0, 0, 0, 0); }
