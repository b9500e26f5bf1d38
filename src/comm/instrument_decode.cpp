#include "comm/instrument_decode.h"

#include <cstring>

#include "comm/analyzer_state.h"
#include "comm/byte_order.h"
#include "comm/check_blocks.h"
#include "comm/link_state.h"
#include "comm/record_sink.h"
#include "comm/run_end.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/colour.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "service/service_state.h"

namespace {

using namespace bo;

constexpr uint8_t kSerialType = 0x1F;
constexpr uint8_t kBootLoaderRuns = 0xC7;

bool TcpModel() { return DvcTp == kQVMH1 || DvcTp == kQVMH2; }

bool TypeByte(std::span<const uint8_t> f, bool tcp) {
  if (tcp && !TcpModel()) return false;
  return f.size() < 2 || f[1] == (tcp ? DvcTp : kSerialType);
}

// Where the fields of the two status forms stand.
struct SttsLayout {
  std::size_t memFlags, tableFlags, cond1, cond2, state, u, i, memPnts, t, esr, cycle, step, tLoad, tInv, progress,
      area, serial, firmware;
};
constexpr SttsLayout kTcp{11, 12, 13, 14, 15, 16, 20, 24, 27, 29, 31, 34, 35, 36, 37, 38, 298, 306};
constexpr SttsLayout kSerial{10, 11, 12, 13, 14, 15, 17, 20, 23, 25, 27, 30, 31, 32, 33, 34, 294, 302};

// Row r of a flag array from bit 7 - (r - first) of a byte.
template <class Rows>
void FlagRows(Rows& rows, int first, uint8_t byte, int count, int i) {
  for (int k = 0; k < count; ++k) rows[first + k][i] = (byte >> (7 - k)) & 1;
}

int32_t SignExtend24(uint32_t v) { return static_cast<int32_t>(v << 8) >> 8; }

// Exponent and 13-bit mantissa of a record's voltage or current.
uint32_t Scaled(const uint8_t* p, int bias) {
  const uint32_t m = (static_cast<uint32_t>(p[0] & 0x1F) << 8) | p[1];
  return m << ((p[0] >> 5) + bias);
}

void DecodeRecords(int i, int biasU, int biasI) {
  if (i < 0 || i >= kChannels) return;
  const uint8_t* a = RecBlk[i].data();
  RecBlkNm[i] = static_cast<uint16_t>(be16(a + 1));
  const int n = a[3];
  if (n == 0 || n > kInstrRecMax) return;
  const RecordBlockAck ack;  // withdrawn when a record of the block is not on disk
  for (int k = 0; k < n; ++k) {
    const uint8_t* r = a + 4 + 16 * k;
    const uint64_t mant = (static_cast<uint64_t>(r[5] & 0x0F) << 16) | (static_cast<uint64_t>(r[6]) << 8) | r[7];
    const auto ticks = static_cast<uint32_t>(mant << (r[5] >> 4));
    double u = Scaled(r + 8, biasU) * DvcPrms[1];
    double cur = Scaled(r + 10, biasI) * DvcPrms[2];
    if (r[3] & 0x80) u = -u;
    if (r[3] & 0x40) cur = -cur;
    double t = static_cast<int16_t>(be16(r + 12)) * 0.01;
    if (t < -300.0) t = 0.0;
    RecWriters.recT(static_cast<uint8_t>(i), static_cast<int32_t>(be24(r)), r[3] & 0x3F, t, cur, u, DcdF10E6(static_cast<uint16_t>(be16(r + 14))), ticks * 0.01,
                    r[4]);
  }
}

}  // namespace

std::vector<FrameKind> InstrFrameKinds(bool tcp) {
  const RxChkLayout& layout = tcp ? kInstrSttsFrmT : kInstrSttsFrmS;
  auto type = [tcp](std::span<const uint8_t> f) { return TypeByte(f, tcp); };
  return {
      {kInstrStts, 0x20, layout.frameBytes,
       [tcp, layout](std::span<const uint8_t> f) { return TypeByte(f, tcp) && RxChkPrs(f, layout); }, type},
      {kInstrFwRsp, 0xA9, kFwRspBytes, [tcp](std::span<const uint8_t> f) { return TypeByte(f, tcp) && FwChkBts(f); },
       type},
  };
}

bool FwChkBts(std::span<const uint8_t> f) {
  if (f.size() < kFwRspBytes) return false;
  uint8_t c = 1;
  for (int k = 0; k < 6; ++k) c = static_cast<uint8_t>(c + f[k]);
  for (int k = 6; k < 10; ++k) {
    if (f[k] != c) return false;
    c = static_cast<uint8_t>(f[k] + c + 1);
  }
  return true;
}

bool DcdInstrStts(int i, std::span<const uint8_t> frame, bool tcp) {
  if (i < 0 || i >= kChannels || frame.size() < (tcp ? kInstrSttsTcpBytes : kInstrSttsSerBytes)) return false;
  const uint8_t* f = frame.data();
  const SttsLayout& L = tcp ? kTcp : kSerial;
  const uint32_t pkt = be32(f + 2);
  if (pkt <= InstrLstPktNm[i]) return false;
  StsPktNm[i] = InstrLstPktNm[i] = pkt;

  InstrSn[i] = be64(f + L.serial);
  InstrFwVr[i] = be16(f + L.firmware);
  InstrOTm[i] = be24(f + 6) * (1.0 / 60);
  InstrCanQ[i] = tcp ? be16(f + 9) * 0.01 : f[9] * 0.1;
  FlagRows(InstrCndFlg, 0, f[L.memFlags], 4, i);
  FlagRows(ChTblFlg, 0, f[L.tableFlags], 8, i);
  FlagRows(InstrCndFlg, 4, f[L.cond1], 8, i);
  FlagRows(InstrCndFlg, 12, f[L.cond2], 8, i);
  InstrSt[i] = f[L.state];
  const int32_t uCount = tcp ? static_cast<int32_t>(be32(f + L.u)) : static_cast<int16_t>(be16(f + L.u)) * 64;
  const int32_t iCount = tcp ? static_cast<int32_t>(be32(f + L.i)) : SignExtend24(be24(f + L.i));
  ChU[i] = uCount * DvcPrms[1];
  ChI[i] = iCount * DvcPrms[2];
  InstrMemPnts[i] = be24(f + L.memPnts);
  ChT[i] = static_cast<int16_t>(be16(f + L.t)) * 0.01;
  const auto esr = static_cast<uint16_t>(be16(f + L.esr));
  ChESR[i] = esr == 0xFFFF ? -1.0 : DcdF10E6(esr);
  ChClkNm[i] = be24(f + L.cycle);
  ChStpNm[i] = f[L.step] & 0x3F;
  ChIRng[i] = f[L.step] >> 6;
  ChTLd[i] = f[L.tLoad] - 50;
  ChTInvD[i] = f[L.tInv] - 50;
  InstrFrPrgrs[i] = f[L.progress];

  const uint8_t* area = f + L.area;
  if (tcp && (f[11] & 0x05)) {
    ClCoefRdOk = 1;
    for (std::size_t k = 0; k < ClCoefRd.size(); ++k) ClCoefRd[k] = static_cast<int32_t>(be32(area + 4 + 4 * k));
    if (f[11] & 0x02) ClCoefSvOn = 0;
  } else if (area[3] != 0) {
    std::memcpy(RecBlk[i].data(), area, kInstrAreaBytes);
    if (tcp) DcdRecBlk(i);
    else DcdInstrRecs(i);
  }

  if (InstrCnnctd[i] == 0) {
    InstrCnnctd[i] = 1;
    VldtChTsk();
  }
  InstrNoDtCnt[i] = 0;
  if (tcp) {
    InstrRcnctCnt[i] = 0;
  } else if (MF) {
    MF->Settings.PanelDSttsD[i]->setColour(plat::clLime);
  }
  if (InstrMemPnts[i] == 0) InstrMemPntsMx[i] = 0;
  if (InstrMemPnts[i] > InstrMemPntsMx[i]) InstrMemPntsMx[i] = InstrMemPnts[i];
  if (InstrSt[i] != 1) {
    RsltFlSt[i] = 0;
    TstRnFlg[i] = 1;
  }
  if (InstrMemPnts[i] == 0 && InstrSt[i] == 1 && RsltFlSt[i] == 0) CloseFinishedRun(i);
  if (InstrSt[i] != 1 && ChSlct == i) PrgSndCnt[i] = 0;
  if (!tcp && InstrSt[i] == kBootLoaderRuns) FwSndCnt = 0;
  if (InstrSt[i] == 1) StpSndCnt[i] = 0;
  return true;
}

void DcdInstrRecs(int i) { DecodeRecords(i, 1, 0); }
void DcdRecBlk(int i) { DecodeRecords(i, 7, 5); }
