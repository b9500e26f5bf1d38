// What is here: the four analyzer frame kinds (status and record block, forms
// A and B) with their tests, the status decoders, the record decoders with
// the repeat rule, and the end of a run. A form A record block is tested for
// its record count too: one that claims more than the 33 records that end
// before its repeat counter is dropped, as a form B block claiming 47 or more
// is. A record of a channel the model does not have is dropped, and its block
// still acknowledged. Each record block is handed over inside a
// RecordBlockAck (run/record_writer.h), which syncs the block's lines before
// its acknowledgement stands (the answer goes out after the decoder returns)
// and takes back the block's acknowledgement when a record of it is not on
// disk. Records go to the result writers SvSmplRec / SvSmplRecT of run
// through RecWriters (record_sink.h), which every link's decoders share.
#include "comm/analyzer_decode.h"

#include <algorithm>
#include <cstring>

#include "comm/analyzer_state.h"
#include "comm/block_in_hand.h"
#include "comm/byte_order.h"
#include "comm/check_blocks.h"
#include "comm/frame_fields.h"
#include "comm/link_state.h"
#include "comm/run_end.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "service/service_state.h"

namespace {

using namespace bo;

constexpr double kFormATick = 0.0065536;               // s per tick of form A times
constexpr double kFormAOprHoursPerUnit = 0.014913080889;  // 8192 ticks in hours

// Byte 1 of every analyzer frame but the form A record block.
bool ModelByte(std::span<const uint8_t> f) { return f.size() <= qvmSttsB::model || f[qvmSttsB::model] == DvcTp; }

// Form A record count: the records must end before the repeat counter.
bool RecACountFits(std::span<const uint8_t> f) { return f.size() <= qvmRecA::count || f[qvmRecA::count] <= kQvmRecAMax; }
bool RecBCountFits(std::span<const uint8_t> f) { return f.size() <= qvmRecB::count || f[qvmRecB::count] <= kQvmRecBMax; }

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

// The bit of a block's channel mask (RecordBlockAck) for a record's channel.
uint16_t channelBit(int ch) { return ch >= 0 && ch < kChannels ? static_cast<uint16_t>(1u << ch) : 0; }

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
  namespace F = qvmSttsB;
  if (frame.size() < kQvmSttsFrmB.frameBytes) return false;
  const uint8_t* f = frame.data();
  if (!TakeClock(be64(f + F::deviceClock))) return false;
  const uint8_t flash = f[F::flash];
  DvcFlshFlg[3] = (flash >> 7) & 1;
  DvcFlshFlg[0] = (flash >> 6) & 1;
  DvcFlshFlg[1] = (flash >> 5) & 1;
  DvcFlshFlg[2] = (flash >> 4) & 1;
  DvcCnd.St = f[F::state];
  AddCondition(f[F::ctrlTemp] - 50, be16(f + F::supply12V) * 0.01, be16(f + F::fanVoltage) * 0.01, f[F::fanPower]);
  DvcMemSz = be64(f + F::memSize);
  DvcKpCnt = be64(f + F::kept);
  OprTmH = be32(f + F::oprMinutes) / 60.0;
  ChSchRpt = static_cast<uint16_t>(be16(f + F::scheme));
  for (int k = 0; k < kChannels; ++k) {
    ChSt[k] = f[F::chState(k)];
    ChClkNm[k] = be32(f + F::cycle(k));
    ChStpNm[k] = f[F::step(k)];
    ChVld[k] = (f[F::validRange(k)] >> 7) & 1;
    ChIRng[k] = f[F::validRange(k)] & 0x0F;
    ChCanQ[k] = f[F::chValue(k)];
    ChU[k] = static_cast<int32_t>(be32(f + F::voltage(k))) * DvcPrms[1];
    ChI[k] = static_cast<int32_t>(be32(f + F::current(k))) * DvcPrms[2];
    ChT[k] = static_cast<int16_t>(be16(f + F::temp(k))) * 0.01;
    ChESR[k] = DcdF10E6(static_cast<uint16_t>(be16(f + F::esr(k))));
    for (int r = 0; r < 8; ++r) {
      ChCndFlg[r][k] = (f[F::cond(k)] >> (7 - r)) & 1;
      ChCndFlg[8 + r][k] = (f[F::cond(k) + 1] >> (7 - r)) & 1;
    }
    ChTLd[k] = f[F::loadTemp(k)] - 50;
    ChTInv[k] = f[F::invTemp(k)] - 50;
  }
  for (int r = 0; r < 8; ++r) {
    const uint32_t row = be16(f + F::tableRow(r));
    for (int k = 0; k < kChannels; ++k) ChTblFlg[r][k] = (row >> k) & 1;
  }
  FwPktEcho = static_cast<uint16_t>(be16(f + F::fwEcho));
  ClVlEcho = be32(f + F::clValueEcho);
  ClMsT = static_cast<int32_t>(be32(f + F::shuntTemp));
  ClMsVl = static_cast<int32_t>(be32(f + F::clMeasured));
  DvcHiFrqOk = 1;
  FinishStatus();
  return true;
}

bool DcdQvmSttsA(std::span<const uint8_t> frame) {
  namespace F = qvmSttsA;
  if (frame.size() < kQvmSttsFrmA.frameBytes) return false;
  const uint8_t* f = frame.data();
  if (!TakeClock(le40(f + F::deviceClock))) return false;
  const uint8_t flags = f[F::flags];
  DvcFlshFlg[0] = (flags >> 7) & 1;
  DvcFlshFlg[1] = (flags >> 6) & 1;
  DvcFlshFlg[2] = (flags >> 5) & 1;
  DvcFlshFlg[3] = (flags >> 4) & 1;
  DvcHiFrqOk = flags & 1;
  DvcCnd.St = f[F::state];
  ChSchRpt = f[F::scheme];
  for (int k = 0; k < 8; ++k) {
    ChSt[k] = f[F::chState(k)];
    ChVld[k] = ChSt[k] == 0xFA ? 0 : 1;
    ChClkNm[k] = le24(f + F::cycle(k));
    ChStpNm[k] = f[F::step(k)];
    ChU[k] = static_cast<int16_t>(le16(f + F::voltage(k))) * DvcPrms[1];
    const uint8_t range = f[F::currentRange(k)] & 7;
    ChIRng[k] = range;
    ChI[k] = DcdIRng(static_cast<int16_t>(le16(f + F::currentCount(k))), range);
    ChESR[k] = DcdF10E6(static_cast<uint16_t>(le16(f + F::esr(k))));
  }
  SpiCntA = static_cast<uint16_t>(le16(f + F::spiA));
  SpiCntB = static_cast<uint16_t>(le16(f + F::spiB));
  DvcKpCnt = le24(f + F::kept);
  OprTmH = le24(f + F::oprUnits) * kFormAOprHoursPerUnit;
  FinishStatus();
  return true;
}

bool DcdQvmRecB(std::span<const uint8_t> frame) {
  constexpr std::size_t n = kQvmRecFrmB.frameBytes;
  if (frame.size() < n) return false;
  namespace F = qvmRecB;
  namespace R = smplRec22;
  const uint8_t* f = frame.data();
  // A repeat: the same block (all but the repeat counter) with a new counter.
  const uint8_t* stored = AnlzRecBlk.data();
  const bool sameBlock = std::memcmp(f, stored, F::repeat) == 0 &&
                         std::memcmp(f + F::block, stored + F::block, kQvmRecFrmB.bodyBytes - F::block) == 0;
  const bool repeat = sameBlock && f[F::repeat] != stored[F::repeat];
  if (!sameBlock) anotherBlockInHand(kAnalyzerInHand, static_cast<uint16_t>(be16(f + F::block)));
  std::memcpy(AnlzRecBlk.data(), f, n);
  if (!repeat) return false;
  AnlzRecBlkNm = be16(f + F::block);
  const int count = std::min<int>(f[F::count], kQvmRecBMax);
  uint16_t channels = 0;
  for (int i = 0; i < count; ++i) channels |= channelBit(f[F::record(i) + R::channel]);
  const RecordBlockAck ack(channels);  // withdrawn when a record of the block is not on disk
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = f + F::record(i);
    const int ch = r[R::channel];
    if (!RecordChannelOk(ch)) continue;
    double t = static_cast<int16_t>(be16(r + R::temp)) * 0.01;
    if (t < -300) t = 0;
    RecWriters.recT(static_cast<uint8_t>(ch), static_cast<int32_t>(be24(r + R::cycle)), r[R::step], t,
                    static_cast<int32_t>(be32(r + R::current)) * DvcPrms[2],
                    static_cast<int32_t>(be32(r + R::voltage)) * DvcPrms[1],
                    DcdF10E6(static_cast<uint16_t>(be16(r + R::esr))), be32(r + R::time) * 0.01, r[R::mode]);
  }
  return true;
}

bool DcdQvmRecA(std::span<const uint8_t> frame) {
  constexpr std::size_t n = kQvmRecFrmA.frameBytes;
  if (frame.size() < n) return false;
  namespace F = qvmRecA;
  namespace R = smplRec15;
  const uint8_t* f = frame.data();
  // A repeat: the same records and block number with a new repeat counter.
  const uint8_t* stored = AnlzRecBlk.data();
  const bool sameBlock = std::memcmp(f, stored, F::repeat) == 0 && std::memcmp(f + F::block, stored + F::block, 2) == 0;
  const bool repeat = sameBlock && std::memcmp(f + F::repeat, stored + F::repeat, 3) != 0;
  if (!sameBlock) anotherBlockInHand(kAnalyzerInHand, static_cast<uint16_t>(le16(f + F::block)));
  std::memcpy(AnlzRecBlk.data(), f, n);
  if (!repeat) return false;
  AnlzRecBlkNm = le16(f + F::block);
  const int count = std::min<int>(f[F::count], kQvmRecAMax);
  uint16_t channels = 0;
  for (int i = 0; i < count; ++i) channels |= channelBit(f[F::record(i) + R::shiftChannel] & 7);
  const RecordBlockAck ack(channels);  // withdrawn when a record of the block is not on disk
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = f + F::record(i);
    const int ch = r[R::shiftChannel] & 7;
    if (!RecordChannelOk(ch)) continue;
    const uint64_t ticks = static_cast<uint64_t>(le16(r + R::timeMantissa)) << (r[R::shiftChannel] >> 4);
    const int mult = r[R::multRange] & 0x0F;
    const int range = (r[R::multRange] >> 4) & 7;
    const double current = mult * DcdIRng(static_cast<int16_t>(le16(r + R::currentCount)), range);
    RecWriters.rec(static_cast<uint8_t>(ch), static_cast<int32_t>(le24(r + R::cycle)), r[R::step], current,
                   static_cast<int16_t>(le16(r + R::voltage)) * DvcPrms[1],
                   DcdF10E6(static_cast<uint16_t>(le16(r + R::esr))), static_cast<double>(ticks) * kFormATick,
                   r[R::mode]);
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
