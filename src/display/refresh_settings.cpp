// The status labels of the "Settings" page: the computer's address (looked
// up while the page is shown), the
// analyzer's memory and extras while its link is up ("?" while it is not),
// and the calibrator switch's labels and relays while that link is down
// (while it is up the switch link writes them itself).
//
// What is here: the computer address (host name resolved in the background,
// one look-up at a time, so a slow name service never stalls the tick; looked
// up only while the page is shown: when it comes to the front and then at
// most once every 10 s on the run clock; the address last found in PcAddr of
// display_state.h; setAddressLookUp lets a test answer in its place), the
// analyzer memory and extras or "?" while its link is down (the analyzer
// clock and operating time of the last decoded status frame are shown here,
// not by the decoder on every frame), and the calibrator switch at rest while
// its link is down (every lamp in the window scheme's button face).
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "display/display_state.h"
#include "display/one_decimal.h"
#include "display/refresh_sections.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/number_text.h"
#include "run/run_clock.h"

using plat::clBlack;
using plat::clGreen;
using plat::clRed;

namespace {

// The computer's address, looked up in the background one look-up at a
// time (a slow name service must not stall the display tick), and only for
// the page shown: when the "Settings" page comes to the front and then at
// most once every kLookUpEvery seconds while it stays there.
constexpr double kLookUpEvery = 10.0;

// The form a running look-up answers to; it drops the answer with the form.
QPointer<QObject> gLookupOwner;

AddressLookUp& installedLookUp() {
  static AddressLookUp lookUp;
  return lookUp;
}

// The host name resolved to its first IPv4 address; "0.0.0.0" when the host
// name cannot be read, empty when it does not resolve.
void lookUpHostName(const std::function<void(const QString&)>& found) {
  const QString name = QHostInfo::localHostName();
  if (name.isEmpty()) {
    found(QStringLiteral("0.0.0.0"));
    return;
  }
  QHostInfo::lookupHost(name, MF, [found](const QHostInfo& info) {
    QString first;
    for (const QHostAddress& a : info.addresses()) {
      if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        first = a.toString();
        break;
      }
    }
    found(first);
  });
}

void LookUpHostAddress() {
  const bool shown = MF->activePage() == TMF::kPgSettings;
  const bool due = shown && (!PcAddr.pageShown || runClockNow() - PcAddr.startedAt >= kLookUpEvery);
  PcAddr.pageShown = shown;
  if (!due || (gLookupOwner && gLookupOwner == MF)) return;  // one look-up at a time
  PcAddr.startedAt = runClockNow();
  gLookupOwner = MF;
  auto found = [owner = QPointer<QObject>(MF)](const QString& address) {
    if (!owner) return;  // the form it was asked for is gone
    if (gLookupOwner == owner) gLookupOwner = nullptr;
    PcAddr.address = address;
  };
  if (const AddressLookUp& lookUp = installedLookUp())
    lookUp(found);
  else
    lookUpHostName(found);
}

void Flag(plat::Label* l, bool set, int setSlot, int clearSlot) {
  l->setCaption(MsgTxt[set ? setSlot : clearSlot]);
  l->setFontColour(set ? clRed : clGreen);
}

void AnalyzerMemory(SettingsPage& s) {
  plat::Label* const flags[4] = {s.LblDFlsh50Pnt, s.LblDFlshOvf, s.LblDFlshBfOvf, s.LblDFlshStt};
  if (!AnlzLnk) {
    for (plat::Label* l : {s.LblDKpCnt, s.LabelDKpSpc, s.LblDKpCntPnt}) l->setCaption(QStringLiteral("?"));
    s.PrgrssBrDFlshTrsfr->setPosition(0);
    for (plat::Label* l : flags) {
      l->setCaption(QStringLiteral("?"));
      l->setFontColour(clBlack);
    }
    return;
  }
  // The counts are compared and divided as signed 64-bit numbers.
  const auto held = static_cast<int64_t>(DvcKpCnt);
  const auto size = static_cast<int64_t>(DvcMemSz);
  const auto most = static_cast<int64_t>(DvcKpCntMx);
  s.LblDKpCnt->setCaption(plat::intToStr(held));
  s.LabelDKpSpc->setCaption(plat::intToStr(size));
  s.LblDKpCntPnt->setCaption(OneDecimal(size != 0 ? static_cast<double>(held) * 100.0 / static_cast<double>(size) : 0.0));
  int bar = 0;
  if (most > 0 && held != 0) bar = static_cast<int>(100.0 - static_cast<double>(held) * 100.0 / static_cast<double>(most));
  s.PrgrssBrDFlshTrsfr->setPosition(bar);
  Flag(s.LblDFlsh50Pnt, DvcFlshFlg[0] != 0, 173, 174);
  Flag(s.LblDFlshOvf, DvcFlshFlg[1] != 0, 175, 174);
  Flag(s.LblDFlshBfOvf, DvcFlshFlg[2] != 0, 175, 174);
  Flag(s.LblDFlshStt, DvcFlshFlg[3] != 0, 177, 176);
}

void AnalyzerExtras(SettingsPage& s) {
  if (!AnlzLnk) {
    for (plat::Label* l : {s.Label_DTime, s.LabelPntTmStp, s.LblOprTm, s.LblSPIQlty}) l->setCaption(QStringLiteral("?"));
    return;
  }
  // The clock and the operating time of the last decoded status frame, shown
  // here rather than per frame (laying a label out on every frame costs more
  // than the rest of the frame's work). DvcClkPrv is 0 until a status frame
  // is decoded on the link; until then the labels keep what they show.
  if (DvcClkPrv != 0) {
    s.Label_DTime->setCaption(QString::number(DvcClk));
    s.LblOprTm->setCaption(FltToFixed(OprTmH, 1));
  }
  if (FrmPrdAvg < 100.0) s.LabelPntTmStp->setCaption(OneDecimal(FrmPrdAvg * 1000.0));
  const QString sep = QStringLiteral(" . ");
  if (DvcLwVlt) {
    s.LblSPIQlty->setCaption(plat::intToStr(SpiCntA) + sep + plat::intToStr(SpiCntB) + sep + plat::intToStr(int64_t{SpiCntA} + SpiCntB));
  } else if (DvcTp == kQVMB2 || DvcTp == kQVMB12) {
    const int channels = DvcChCnt <= kChannels ? DvcChCnt : kChannels;
    uint16_t sum = 0;
    for (int ch = 0; ch < channels; ++ch) sum = static_cast<uint16_t>(sum + ChCanQ[ch]);
    s.LblSPIQlty->setCaption(plat::intToStr(sum) + sep + plat::intToStr(int64_t{DvcChCnt} * 100));
  }
}

void CalibratorSwitch(SettingsPage& s) {
  if (KmtrLnk) return;
  for (plat::Label* l : {s.LabelKMTRTm, s.LabelCbtrOperTm, s.LabelCbtrTmp}) l->setCaption(QStringLiteral("?"));
  // Every lamp unlit: the window scheme's button face.
  const plat::Colour unlit = plat::buttonFace();
  for (plat::Panel* p : s.PnlClbtrPCh) p->setColour(unlit);
  for (plat::Panel* p : s.PnlClbtrTCh) p->setColour(unlit);
  for (plat::Panel* p : {s.PnlClbtrPTSns, s.PnlClbtrISns, s.PnlClbtrPS5V, s.PnlClbtrVD, s.PnlClbtrPPS}) p->setColour(unlit);
  for (plat::Panel* p : s.PnlClbtrIRng) p->setColour(unlit);
}

}  // namespace

void setAddressLookUp(AddressLookUp lookUp) { installedLookUp() = std::move(lookUp); }

void RfrshSttngsPg() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  LookUpHostAddress();
  s.LabelQVM_PC_IP->setCaption(MsgTxt[158] + PcAddr.address);
  s.LabelPCIP->setCaption(s.LabelQVM_PC_IP->caption());
  AnalyzerMemory(s);
  AnalyzerExtras(s);
  CalibratorSwitch(s);
}
