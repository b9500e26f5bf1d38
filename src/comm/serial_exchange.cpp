// What is here: the 50 ms tick CmTmrTimer of the serial instruments: per
// place, the decoder hunts the ring for whole status frames (firmware
// responses while the place is the update target in states 4..7), skipping
// bytes that start no frame, and leaves an incomplete frame for the next
// tick; the sender queues one frame by priority (firmware block, start while
// the instrument is selected, firmware request, stop, poll with the
// acknowledgement). Every place is decoded before any is sent to, inside one
// RecordCommitGroup: the record blocks of all twelve instruments reach the
// disk with one sync, and the frames then acknowledge only what is there.
#include "comm/serial_exchange.h"

#include <array>
#include <span>

#include "comm/check_blocks.h"
#include "comm/frame_fields.h"
#include "comm/instrument_answer.h"
#include "comm/instrument_decode.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/colour.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/tables/table_players.h"

namespace {

constexpr uint8_t kSttsStart = 0x20;
constexpr uint8_t kFwRspStart = 0xA9;
constexpr uint8_t kSerialType = 0x1F;
constexpr uint8_t kBootLoaderRuns = 0xC7;
constexpr uint8_t kFwModeFirst = 4;  // the serial update walk sends blocks in states 4..7
constexpr uint8_t kFwModeLast = 7;

std::array<uint64_t, kChannels> gSkipped{};

bool FirmwareMode(int i) { return FwUpdD == i + 1 && FwUpdSt >= kFwModeFirst && FwUpdSt <= kFwModeLast; }

enum class Found { None, Frame };

// Looks for the next whole frame of one kind at the front of the ring,
// skipping what starts none; a found frame is copied into out and consumed.
// first: the decoder's opening test, which consumes nothing unless a whole
// frame's length waits.
Found Hunt(SerialRxRing& r, uint8_t start, std::size_t length, bool first, std::span<uint8_t> out, uint64_t& skipped) {
  if (first && r.CmRxCnt < length) return Found::None;
  for (;;) {
    if (r.CmRxCnt == 0) return Found::None;
    if (const std::size_t j = r.find(start); j > 0) {
      // Bytes that start no frame go one by one, all up to the next start
      // byte at once.
      r.skip(j);
      skipped += j;
      continue;
    }
    if (r.CmRxCnt <= instrStts::type) return Found::None;
    if (r.at(instrStts::type) != kSerialType) {
      r.skip(2);
      skipped += 2;
      continue;
    }
    if (r.CmRxCnt < length) return Found::None;
    r.copy(0, length, out.data());
    const bool ok = length == kFwRspBytes ? FwChkBts(out.first(length)) : RxChkPrs(out.first(length), kInstrSttsFrmS);
    if (!ok) {
      r.skip(2);
      skipped += 2;
      continue;
    }
    r.skip(length);
    return Found::Frame;
  }
}

void SetPanel(int i, plat::Colour c) {
  if (MF) MF->Settings.PanelDSttsD[i]->setColour(c);
}

void FwResponse(int i, std::span<const uint8_t> f) {
  InstrSt[i] = kBootLoaderRuns;
  DcdFwRsp(f);
  FwRspSt = f[fwRsp::status];
  InstrCnnctd[i] = 1;
  InstrNoDtCnt[i] = 0;
  SetPanel(i, plat::clLime);
}

}  // namespace

int DcdCmRing(int i, SerialChannel& channel) {
  if (i < 0 || i >= kChannels) return 0;
  const bool fw = FirmwareMode(i);
  const std::size_t length = fw ? kFwRspBytes : kInstrSttsSerBytes;
  const uint8_t start = fw ? kFwRspStart : kSttsStart;
  std::array<uint8_t, kInstrSttsSerBytes> frame;
  int accepted = 0;
  for (bool first = true;; first = false) {
    // The ring is locked only while it is searched; the frame is decoded
    // from its copy, so the read thread keeps filling the ring meanwhile.
    const Found found = channel.withRing(
        [&](SerialRxRing& r) { return Hunt(r, start, length, first, frame, gSkipped[static_cast<std::size_t>(i)]); });
    if (found == Found::None) return accepted;
    ++accepted;
    if (fw)
      FwResponse(i, std::span<const uint8_t>(frame).first(kFwRspBytes));
    else
      (void)DcdInstrStts(i, frame, /*tcp=*/false);  // a stale frame changes nothing
  }
}

uint64_t CmSkpBytes(int i) { return (i >= 0 && i < kChannels) ? gSkipped[static_cast<std::size_t>(i)] : 0; }

void DcdCmFrmCh(int n) {
  if (n < 1 || n > 12) return;
  SerialChannel& c = CmPort[static_cast<std::size_t>(n - 1)];
  if (!c.isOpen()) return;
  (void)DcdCmRing(n - 1, c);
  // The device is gone: the port closes, its panel shows it closed; choosing
  // the port again opens it anew.
  if (c.lost()) ClsCmCh(n);
}

void SndCmCmd(int i, uint8_t command, double clkSt, uint8_t dtPrd, uint16_t kpPktNm, double uLLmt, double uHLmt,
              double iChLmt, double iDChLmt, double tLLmt, double tHLmt, double dU) {
  if (i < 0 || i >= kChannels) return;
  const InstrCmdFrm f =
      BldInstrCmd(/*tcp=*/false, i, command, clkSt, dtPrd, 0, kpPktNm, uLLmt, uHLmt, iChLmt, iDChLmt, tLLmt, tHLmt, dU);
  CmPort[static_cast<std::size_t>(i)].queue(f);
}

void SndCmFwBlk(int i) {
  if (i < 0 || i >= kChannels) return;
  CmPort[static_cast<std::size_t>(i)].queue(BldFwBlk());
}

void SndCmNxtCh(int n) {
  if (n < 1 || n > 12) return;
  const int i = n - 1;
  if (!CmPort[static_cast<std::size_t>(i)].isOpen()) return;
  if (FirmwareMode(i)) {
    SndCmFwBlk(i);
    return;
  }
  if (PrgSndCnt[i] != 0 && ChSlct == i) {
    --PrgSndCnt[i];
    SndCmCmd(i, static_cast<uint8_t>(StrtFlgs | kInstrCmdStart), ChClkSt[i], DtPrd, 0, ChULLmt[i], ChUHLmt[i],
             ChIChLmt[i], ChIDChLmt[i], ChTLLmt[i], ChTHLmt[i], ChdU[i]);
    return;
  }
  if (FwUpdD == n && FwSndCnt != 0) {
    --FwSndCnt;
    SndCmCmd(i, kInstrCmdFwReq, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return;
  }
  if (StpSndCnt[i] > 0) {
    --StpSndCnt[i];
    SndCmCmd(i, kInstrCmdStop, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    return;
  }
  ExecTblU(i);
  ExecTblI(i);
  ExecTblP(i);
  ExecTblR(i);
  SndCmCmd(i, kInstrCmdPoll, 0, 0, KpPktNm[i], 0, 0, 0, 0, 0, 0, 0);
}

void CmTmrTimer() {
  if (DvcTp != kQVMM) return;
  {
    // Every port's frames first, so that the record blocks of all the
    // instruments go into one journal record, before any is acknowledged.
    const RecordCommitGroup oneSync;
    for (int n = 1; n <= kChannels; ++n) DcdCmFrmCh(n);
  }
  for (int n = 1; n <= kChannels; ++n) SndCmNxtCh(n);
}
