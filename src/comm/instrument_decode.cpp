// What is here: the instrument frame family's status frame in its TCP (316
// bytes) and serial (312 bytes) forms with the packet-number rule, the record
// areas with each transport's exponent biases (each area handed over inside a
// RecordBlockAck), the object-on flag, the TCP calibration block (taken, with
// its store acknowledgement, only from the instrument under calibration or
// verification), the firmware response (DcdFwRsp, shared by both transports)
// and its check bytes FwChkBts.
//
// The block in hand. An instrument keeps its records until a poll carries
// the number of a block holding them, and sends its block (the records it
// keeps, up to sixteen) in every status frame meanwhile, so the block under
// one number may grow from frame to frame. A frame whose area holds another
// block than the one stored in RecBlk (another number, count or records),
// whatever its packet number, is another block in hand (block_in_hand.h):
// an acknowledgement that stands, or waits, for the block before is taken
// back, and the number goes out again only once the records of the block
// now in hand are durable.
#include "comm/instrument_decode.h"

#include <algorithm>
#include <cstring>

#include "comm/analyzer_state.h"
#include "comm/block_in_hand.h"
#include "comm/byte_order.h"
#include "comm/check_blocks.h"
#include "comm/frame_fields.h"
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

// Byte 1 of a status frame or a firmware response.
bool TypeByte(std::span<const uint8_t> f, bool tcp) {
  static_assert(instrStts::type == fwRsp::type);
  if (tcp && !TcpModel()) return false;
  return f.size() <= instrStts::type || f[instrStts::type] == (tcp ? DvcTp : kSerialType);
}

// Row r of a flag array from bit 7 - (r - first) of a byte.
template <class Rows>
void FlagRows(Rows& rows, int first, uint8_t byte, int count, int i) {
  for (int k = 0; k < count; ++k) rows[first + k][i] = (byte >> (7 - k)) & 1;
}

// The record area holds the block stored for instrument i: the same
// number, count and records (the bytes past its records are not its own).
bool StoredBlock(int i, const uint8_t* area) {
  const int n = std::min<int>(area[instrArea::count], kInstrRecMax);
  const std::size_t from = instrArea::block;
  return std::memcmp(area + from, RecBlk[i].data() + from, instrArea::record(n) - from) == 0;
}

int32_t SignExtend24(uint32_t v) { return static_cast<int32_t>(v << 8) >> 8; }

// Exponent and 13-bit mantissa of a record's voltage or current.
uint32_t Scaled(const uint8_t* p, int bias) {
  const uint32_t m = (static_cast<uint32_t>(p[0] & 0x1F) << 8) | p[1];
  return m << ((p[0] >> 5) + bias);
}

void DecodeRecords(int i, int biasU, int biasI) {
  if (i < 0 || i >= kChannels) return;
  namespace R = smplRec16;
  const uint8_t* a = RecBlk[i].data();
  RecBlkNm[i] = static_cast<uint16_t>(be16(a + instrArea::block));
  const int n = a[instrArea::count];
  if (n == 0 || n > kInstrRecMax) return;
  const RecordBlockAck ack(static_cast<uint16_t>(1u << i));  // withdrawn when a record of the block is not on disk
  for (int k = 0; k < n; ++k) {
    const uint8_t* r = a + instrArea::record(k);
    const uint8_t* time = r + R::time;
    const uint64_t mant = (static_cast<uint64_t>(time[0] & 0x0F) << 16) | (static_cast<uint64_t>(time[1]) << 8) | time[2];
    const auto ticks = static_cast<uint32_t>(mant << (time[0] >> 4));
    double u = Scaled(r + R::voltage, biasU) * DvcPrms[1];
    double cur = Scaled(r + R::current, biasI) * DvcPrms[2];
    if (r[R::signsStep] & 0x80) u = -u;
    if (r[R::signsStep] & 0x40) cur = -cur;
    double t = static_cast<int16_t>(be16(r + R::temp)) * 0.01;
    if (t < -300.0) t = 0.0;
    RecWriters.recT(static_cast<uint8_t>(i), static_cast<int32_t>(be24(r + R::cycle)), r[R::signsStep] & 0x3F, t, cur, u,
                    DcdF10E6(static_cast<uint16_t>(be16(r + R::esr))), ticks * 0.01, r[R::mode]);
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
  for (std::size_t k = 0; k < fwRsp::check; ++k) c = static_cast<uint8_t>(c + f[k]);
  for (std::size_t k = fwRsp::check; k < kFwRspBytes; ++k) {
    if (f[k] != c) return false;
    c = static_cast<uint8_t>(f[k] + c + 1);
  }
  return true;
}

void DcdFwRsp(std::span<const uint8_t> f) {
  if (f.size() < kFwRspBytes) return;
  FwRspPg = f[fwRsp::page];
  FwRspBlk = f[fwRsp::block];
  for (int k = 0; k < 6; ++k) FwRspFlg[k] = (f[fwRsp::flags] >> (5 - k)) & 1;
}

bool DcdInstrStts(int i, std::span<const uint8_t> frame, bool tcp) {
  if (i < 0 || i >= kChannels || frame.size() < (tcp ? kInstrSttsTcpBytes : kInstrSttsSerBytes)) return false;
  const uint8_t* f = frame.data();
  const InstrSttsLayout& L = tcp ? kInstrSttsTcp : kInstrSttsSerial;
  const uint8_t* area = f + L.area;
  const bool calibration = tcp && (f[instrStts::tcpAreaFlags] & 0x05);
  const bool records = !calibration && area[instrArea::count] != 0;
  if (records && !StoredBlock(i, area)) anotherBlockInHand(i, static_cast<uint16_t>(be16(area + instrArea::block)));
  const uint32_t pkt = be32(f + instrStts::packet);
  if (pkt <= InstrLstPktNm[i]) return false;
  StsPktNm[i] = InstrLstPktNm[i] = pkt;

  InstrSn[i] = be64(f + L.serialNumber);
  InstrFwVr[i] = be16(f + L.firmware);
  InstrOTm[i] = be24(f + instrStts::oprMinutes) * (1.0 / 60);
  InstrCanQ[i] = tcp ? be16(f + instrStts::chValue) * 0.01 : f[instrStts::chValue] * 0.1;
  FlagRows(InstrCndFlg, 0, f[L.memFlags], 4, i);
  FlagRows(ChTblFlg, 0, f[L.tableFlags], 8, i);
  FlagRows(InstrCndFlg, 4, f[L.cond1], 8, i);
  FlagRows(InstrCndFlg, 12, f[L.cond2], 8, i);
  InstrSt[i] = f[L.state];
  InstrStsFlg[i] = (f[L.cond1] >> 7) & 1;  // the object switched on
  const int32_t uCount =
      tcp ? static_cast<int32_t>(be32(f + L.voltage)) : static_cast<int16_t>(be16(f + L.voltage)) * 64;
  const int32_t iCount = tcp ? static_cast<int32_t>(be32(f + L.current)) : SignExtend24(be24(f + L.current));
  ChU[i] = uCount * DvcPrms[1];
  ChI[i] = iCount * DvcPrms[2];
  InstrMemPnts[i] = be24(f + L.memPnts);
  ChT[i] = static_cast<int16_t>(be16(f + L.temp)) * 0.01;
  const auto esr = static_cast<uint16_t>(be16(f + L.esr));
  ChESR[i] = esr == 0xFFFF ? -1.0 : DcdF10E6(esr);
  ChClkNm[i] = be24(f + L.cycle);
  ChStpNm[i] = f[L.stepRange] & 0x3F;
  ChIRng[i] = f[L.stepRange] >> 6;
  ChTLd[i] = f[L.loadTemp] - 50;
  ChTInvD[i] = f[L.invTemp] - 50;
  InstrFrPrgrs[i] = f[L.progress];

  if (calibration) {
    // One block for all instruments: taken only from the instrument under
    // calibration or verification, so no other can set its coefficients or
    // acknowledge its store.
    if (ClVrfCh == i + 1) {
      ClCoefRdOk = 1;
      for (std::size_t k = 0; k < ClCoefRd.size(); ++k) ClCoefRd[k] = static_cast<int32_t>(be32(area + instrArea::calValue(static_cast<int>(k))));
      if (f[instrStts::tcpAreaFlags] & 0x02) ClCoefSvOn = 0;
    }
  } else if (records) {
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
