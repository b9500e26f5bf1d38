#include "comm/analyzer_decode.h"

#include <algorithm>
#include <cstring>

#include "comm/analyzer_state.h"
#include "comm/byte_order.h"
#include "comm/check_blocks.h"
#include "comm/link_state.h"
#include "comm/run_end.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "run/result_state.h"
#include "service/service_state.h"

namespace {

using namespace bo;

constexpr double kFormATick = 0.0065536;               // s per tick of form A times
constexpr double kFormAOprHoursPerUnit = 0.014913080889;  // 8192 ticks in hours

bool ModelByte(std::span<const uint8_t> f) { return f.size() < 2 || f[1] == DvcTp; }

// Form A record count: the records must end before the repeat counter.
bool RecACountFits(std::span<const uint8_t> f) { return f.size() < 2 || f[1] <= kQvmRecAMax; }
bool RecBCountFits(std::span<const uint8_t> f) { return f.size() < 6 || f[5] <= kQvmRecBMax; }

// Common clock handling of both status forms: false when stale.
bool TakeClock(uint64_t clock) {
  if (static_cast<int64_t>(clock) <= static_cast<int64_t>(DvcClkPrv)) return false;
  DvcClk = clock;
  if (DvcClkPrv != 0) FrmPrd = static_cast<double>(clock - DvcClkPrv) * DvcPrms[0];
  DvcClkPrv = clock;
  FrmPrdRng[FrmPrdPos] = FrmPrd;
  FrmPrdPos = static_cast<uint8_t>((FrmPrdPos + 1) % FrmPrdRng.size());
  double sum = 0;
  for (double v : FrmPrdRng) sum += v;
  FrmPrdAvg = sum / static_cast<double>(FrmPrdRng.size());
  return true;
}

// What both forms do after their fields.
void FinishStatus() {
  if (DvcKpCnt == 0) DvcKpCntMx = 0;
  DvcKpCntMx = std::max(DvcKpCntMx, DvcKpCnt);
  QvmRunEnd();
}

void AddCondition(int32_t t, double u12, double uFan, int32_t pFan) {
  DvcCndRecord& c = DvcCnd;
  c.T = t;
  c.U12 = u12;
  c.UFan = uFan;
  c.PFan = pFan;
  const std::size_t n = c.TRng.size();
  c.TRng[c.RngPos] = static_cast<int16_t>(t);
  c.U12Rng[c.RngPos] = u12;
  c.UFanRng[c.RngPos] = uFan;
  c.PFanRng[c.RngPos] = static_cast<int16_t>(pFan);
  c.RngPos = static_cast<uint8_t>((c.RngPos + 1) % n);
  int16_t tSum = 0, pSum = 0;
  double uSum = 0, fSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    tSum = static_cast<int16_t>(tSum + c.TRng[i]);
    pSum = static_cast<int16_t>(pSum + c.PFanRng[i]);
    uSum += c.U12Rng[i];
    fSum += c.UFanRng[i];
  }
  c.TAvg = tSum / static_cast<int32_t>(n);
  c.PFanAvg = pSum / static_cast<int32_t>(n);
  c.U12Avg = uSum / static_cast<double>(n);
  c.UFanAvg = fSum / static_cast<double>(n);
}

// A record whose channel the model does not have is dropped; its block is
// still acknowledged.
bool RecordChannelOk(int ch) {
  if (ch < DvcChCnt && ch < kChannels) return true;
  AnlzKpPktNm = static_cast<uint16_t>(AnlzRecBlkNm);
  return false;
}

}  // namespace

std::vector<FrameKind> QvmFrameKinds() {
  return {
      {kQvmSttsB, 0x10, kQvmSttsFrmB.frameBytes,
       [](std::span<const uint8_t> f) { return ModelByte(f) && RxChkPrs(f, kQvmSttsFrmB); }, ModelByte},
      {kQvmRecB, 0x15, kQvmRecFrmB.frameBytes,
       [](std::span<const uint8_t> f) { return ModelByte(f) && RecBCountFits(f) && RxChkPrs(f, kQvmRecFrmB); },
       [](std::span<const uint8_t> f) { return ModelByte(f) && RecBCountFits(f); }},
      {kQvmSttsA, 0x01, kQvmSttsFrmA.frameBytes,
       [](std::span<const uint8_t> f) { return ModelByte(f) && RxChkPrs(f, kQvmSttsFrmA); }, ModelByte},
      {kQvmRecA, 0x05, kQvmRecFrmA.frameBytes,
       [](std::span<const uint8_t> f) { return DvcLwVlt == 1 && RecACountFits(f) && RxChkPrs(f, kQvmRecFrmA); },
       [](std::span<const uint8_t> f) { return DvcLwVlt == 1 && RecACountFits(f); }},
  };
}

bool DcdQvmSttsB(std::span<const uint8_t> frame) {
  if (frame.size() < kQvmSttsFrmB.frameBytes) return false;
  const uint8_t* f = frame.data();
  if (!TakeClock(be64(f + 2))) return false;
  const uint8_t flash = f[10];
  DvcFlshFlg[3] = (flash >> 7) & 1;
  DvcFlshFlg[0] = (flash >> 6) & 1;
  DvcFlshFlg[1] = (flash >> 5) & 1;
  DvcFlshFlg[2] = (flash >> 4) & 1;
  DvcCnd.St = f[12];
  AddCondition(f[13] - 50, be16(f + 14) * 0.01, be16(f + 16) * 0.01, f[18]);
  DvcMemSz = be64(f + 19);
  DvcKpCnt = be64(f + 27);
  OprTmH = be32(f + 35) / 60.0;
  ChSchRpt = static_cast<uint16_t>(be16(f + 39));
  for (int k = 0; k < kChannels; ++k) {
    ChSt[k] = f[41 + k];
    ChClkNm[k] = be32(f + 57 + 4 * k);
    ChStpNm[k] = f[121 + k];
    ChVld[k] = (f[137 + k] >> 7) & 1;
    ChIRng[k] = f[137 + k] & 0x0F;
    ChCanQ[k] = f[153 + k];
    ChU[k] = static_cast<int32_t>(be32(f + 169 + 4 * k)) * DvcPrms[1];
    ChI[k] = static_cast<int32_t>(be32(f + 233 + 4 * k)) * DvcPrms[2];
    ChT[k] = static_cast<int16_t>(be16(f + 297 + 2 * k)) * 0.01;
    ChESR[k] = DcdF10E6(static_cast<uint16_t>(be16(f + 329 + 2 * k)));
    for (int r = 0; r < 8; ++r) {
      ChCndFlg[r][k] = (f[361 + 2 * k] >> (7 - r)) & 1;
      ChCndFlg[8 + r][k] = (f[362 + 2 * k] >> (7 - r)) & 1;
    }
    ChTLd[k] = f[393 + k] - 50;
    ChTInv[k] = f[409 + k] - 50;
  }
  for (int r = 0; r < 8; ++r) {
    const uint32_t row = be16(f + 425 + 2 * r);
    for (int k = 0; k < kChannels; ++k) ChTblFlg[r][k] = (row >> k) & 1;
  }
  FwPktEcho = static_cast<uint16_t>(be16(f + 441));
  ClVlEcho = be32(f + 490);
  ClMsT = static_cast<int32_t>(be32(f + 494));
  ClMsVl = static_cast<int32_t>(be32(f + 498));
  DvcHiFrqOk = 1;
  FinishStatus();
  return true;
}

bool DcdQvmSttsA(std::span<const uint8_t> frame) {
  if (frame.size() < kQvmSttsFrmA.frameBytes) return false;
  const uint8_t* f = frame.data();
  if (!TakeClock(le40(f + 2))) return false;
  const uint8_t flags = f[7];
  DvcFlshFlg[0] = (flags >> 7) & 1;
  DvcFlshFlg[1] = (flags >> 6) & 1;
  DvcFlshFlg[2] = (flags >> 5) & 1;
  DvcFlshFlg[3] = (flags >> 4) & 1;
  DvcHiFrqOk = flags & 1;
  DvcCnd.St = f[8];
  ChSchRpt = f[9];
  for (int k = 0; k < 8; ++k) {
    ChSt[k] = f[10 + k];
    ChVld[k] = ChSt[k] == 0xFA ? 0 : 1;
    ChClkNm[k] = le24(f + 18 + 3 * k);
    ChStpNm[k] = f[42 + k];
    ChU[k] = static_cast<int16_t>(le16(f + 50 + 2 * k)) * DvcPrms[1];
    const uint8_t range = f[68 + 3 * k] & 7;
    ChIRng[k] = range;
    ChI[k] = DcdIRng(static_cast<int16_t>(le16(f + 66 + 3 * k)), range);
    ChESR[k] = DcdF10E6(static_cast<uint16_t>(le16(f + 90 + 2 * k)));
  }
  SpiCntA = static_cast<uint16_t>(le16(f + 108));
  SpiCntB = static_cast<uint16_t>(le16(f + 110));
  DvcKpCnt = le24(f + 112);
  OprTmH = le24(f + 115) * kFormAOprHoursPerUnit;
  FinishStatus();
  return true;
}

bool DcdQvmRecB(std::span<const uint8_t> frame) {
  constexpr std::size_t n = kQvmRecFrmB.frameBytes;
  if (frame.size() < n) return false;
  const uint8_t* f = frame.data();
  const bool repeat = f[0] == AnlzRecBlk[0] && f[1] == AnlzRecBlk[1] && f[2] != AnlzRecBlk[2] &&
                      std::memcmp(f + 3, AnlzRecBlk.data() + 3, kQvmRecFrmB.bodyBytes - 3) == 0;
  std::memcpy(AnlzRecBlk.data(), f, n);
  if (!repeat) return false;
  AnlzRecBlkNm = be16(f + 3);
  const int count = std::min<int>(f[5], kQvmRecBMax);
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = f + 6 + 22 * i;
    const int ch = r[0];
    if (!RecordChannelOk(ch)) continue;
    double t = static_cast<int16_t>(be16(r + 18)) * 0.01;
    if (t < -300) t = 0;
    RecWriters.recT(static_cast<uint8_t>(ch), static_cast<int32_t>(be24(r + 1)), r[4], t, static_cast<int32_t>(be32(r + 14)) * DvcPrms[2],
                     static_cast<int32_t>(be32(r + 10)) * DvcPrms[1], DcdF10E6(static_cast<uint16_t>(be16(r + 20))),
                     be32(r + 6) * 0.01, r[5]);
  }
  return true;
}

bool DcdQvmRecA(std::span<const uint8_t> frame) {
  constexpr std::size_t n = kQvmRecFrmA.frameBytes;
  if (frame.size() < n) return false;
  const uint8_t* f = frame.data();
  const bool repeat = std::memcmp(f, AnlzRecBlk.data(), 497) == 0 &&
                      std::memcmp(f + 500, AnlzRecBlk.data() + 500, 2) == 0 &&
                      std::memcmp(f + 497, AnlzRecBlk.data() + 497, 3) != 0;
  std::memcpy(AnlzRecBlk.data(), f, n);
  if (!repeat) return false;
  AnlzRecBlkNm = le16(f + 500);
  const int count = std::min<int>(f[1], kQvmRecAMax);
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = f + 2 + 15 * i;
    const int ch = r[7] & 7;
    if (!RecordChannelOk(ch)) continue;
    const uint64_t ticks = static_cast<uint64_t>(le16(r + 5)) << (r[7] >> 4);
    const int mult = r[14] & 0x0F;
    const int range = (r[14] >> 4) & 7;
    const double current = mult * DcdIRng(static_cast<int16_t>(le16(r + 12)), range);
    RecWriters.rec(static_cast<uint8_t>(ch), static_cast<int32_t>(le24(r)), r[3], current, static_cast<int16_t>(le16(r + 10)) * DvcPrms[1],
                    DcdF10E6(static_cast<uint16_t>(le16(r + 8))), static_cast<double>(ticks) * kFormATick, r[4]);
  }
  return true;
}

void QvmRunEnd() {
  for (int ch = 0; ch < kChannels; ++ch) {
    if (ChSt[ch] != 1) {
      RsltFlSt[ch] = 0;
      TstRnFlg[ch] = 1;
    }
    if (DvcKpCnt != 0 || ChSt[ch] != 1 || RsltFlSt[ch] != 0) continue;
    CloseFinishedRun(ch);
  }
}
