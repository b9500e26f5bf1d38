// The firmware-update walk, one step per refresh run. The buttons of the
// "Settings" page set the first states; every later state is set here, and
// the links carry the block on offer (FwPg, FwBlkNm, FwBlkDt or FwPktCnt)
// and bring back the device's answers. States are tested in a fixed order
// within one run, so a state entered early in a run is handled by the later
// tests of the same run. Nothing here counts time: a state waits for its
// condition, and the panel's "Close" leaves the final and failed states.
// Every state has a way out: where "Close" is off during a transfer, the
// update fails when the device comes back in its own firmware or when its
// link is given up (the watchdog unticks the automatic connection after its
// last attempt, so nothing would bring the link back).
//
// What is here: the firmware-update walk, one step per run. Idle: both panels
// hidden and reset, the block on offer page 0 / block 255. Instruments (QVMM
// 1..8, QVMH1 / QVMH2 18..22, failures 200 / 201): the boot-loader request,
// connecting, the block walk over the image's pages (one block or one page
// announcement per run, a page's last block only with the four page flags),
// finishing, with progress and failure texts on the instrument panel.
// Mid-voltage analyzers (11..15, 17, 211): erasing until the controller and
// every channel of the model are in the boot loader, then packets 1..1744,
// the next one only once the analyzer echoes the one in flight. States are
// tested in a fixed order, so one run may pass several. "Update" is off while
// no image is armed (1, 11). Every state has a way out: a target outside
// 1..12 fails any instrument state; states that wait through a lost link
// (18..20, 13..15) fail once the link is given up (its automatic connection
// unticked by the watchdog); the transfer states whose "Close" is off (19,
// 20, 14, 15) also fail when the device answers from its own firmware (a code
// below 190). The failure texts: a lost link "lost connection to the
// instrument!"; the codes 200, 201 / 234, 202 / 235 their firmware texts;
// other analyzer faults the code's state word (the general fault where it has
// none); a device back in its own firmware the word its panel shows for its
// state (e.g. "IDLE").
#include "comm/analyzer_state.h"
#include "comm/block_in_hand.h"
#include "comm/firmware.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "display/refresh_sections.h"
#include "display/state_codes.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/number_text.h"

using plat::clBlack;
using plat::clGreen;
using plat::clRed;

namespace {

constexpr uint8_t kIdle = 1;
constexpr uint8_t kBootWait = 0xBE;     // 190: the boot loader waits for an image
constexpr uint8_t kBootRecv = 0xBF;     // 191: the boot loader receives
constexpr uint8_t kBootAnswer = 0xC7;   // 199: a serial boot loader answers
constexpr uint8_t kAnlzFault = 255;     // the analyzer controller's fault state
constexpr int kGeneralFaultSlot = 90;   // "GNRL FLT": a fault code without a word of its own

// Blocks of the analyzer image: the first stage ends at block 208 (37 %),
// the second runs to block 1744 (the other 63 %).
constexpr int kAnlzStage1 = 208;
constexpr int kAnlzLast = 1744;

struct Buttons {
  plat::Button* open;
  plat::Button* update;
  plat::Button* close;
};

// Enables the panel's buttons; -1 leaves one as it is.
void Enable(const Buttons& b, int open, int update, int close) {
  if (open >= 0) b.open->setEnabled(open != 0);
  if (update >= 0) b.update->setEnabled(update != 0);
  if (close >= 0) b.close->setEnabled(close != 0);
}

void Status(plat::Label* l, const QString& text, plat::Colour colour) {
  l->setCaption(text);
  l->setFontColour(colour);
}

QString Progress(int percent) { return MsgTxt[166] + plat::intToStr(percent) + QLatin1Char('%'); }

// The target instrument, index 0..11; -1 when FwUpdD names none, which the
// walk treats as a target whose link is lost for good.
int Target() { return (FwUpdD >= 1 && FwUpdD <= kChannels) ? FwUpdD - 1 : -1; }
bool TargetLinked() {
  const int i = Target();
  return i >= 0 && InstrCnnctd[i] != 0;
}
uint8_t TargetState() {
  const int i = Target();
  return i >= 0 ? InstrSt[i] : 0;
}
// The target's link is down and will not be reopened: its automatic
// connection was given up by the watchdog (or switched off by hand).
bool TargetGivenUp() {
  const int i = Target();
  return i < 0 || (!InstrCnnctd[i] && !MF->Settings.ChckBxAutoD[i]->checked());
}
// The target answers from its own firmware, not from its boot loader: it
// restarted, and the blocks it was taking are lost.
bool TargetInFirmware() { return TargetLinked() && isFirmwareState(TargetState()); }

// The states of the instruments' walk.
bool InstrWalkState(uint8_t st) { return (st >= 1 && st <= 8) || (st >= 18 && st <= 22) || st == 200 || st == 201; }

// While the instrument runs its boot loader its panels must show nothing of
// the firmware it left, and its first status frame afterwards must be taken
// whatever its packet number.
void ClearTargetStatus() {
  const int i = Target();
  if (i < 0) return;
  StsPktNm[i] = 0;
  InstrLstPktNm[i] = 0;
  InstrSn[i] = 0;
  InstrCanQ[i] = 0;
  for (auto& row : InstrCndFlg) row[i] = 0;
  InstrMemPnts[i] = 0;
  InstrMemPntsMx[i] = 0;
  InstrFrPrgrs[i] = 0;
  RecBlkNm[i] = 0;
  blockStreamAnew(i);  // no acknowledgement of the firmware it left goes out
  InstrOTm[i] = 0;
  InstrFwVr[i] = 0;
  ChClkNm[i] = 0;
  ChStpNm[i] = 0;
  ChU[i] = 0;
  ChI[i] = 0;
  ChT[i] = 0;
  ChESR[i] = 0;
  ChIRng[i] = 0;
  ChTLd[i] = 0;
  ChTInvD[i] = 0;
  ChTInv[i] = 0;
}

// The geometry of an instrument image: its first and last page, its blocks
// and its block cutter.
struct Image {
  int first;
  int last;
  int blocks;
  bool (*cut)();
  uint8_t done;  // the state after the last page
};

// One step of the block walk of states 6 and 20; the label shows the
// progress of the block on offer before the step.
void BlockStep(const Image& img, plat::Label* label) {
  int p = 0;
  if (FwPg >= img.first && FwPg <= img.last && FwBlkNm <= 8) p = ((FwPg - img.first) * 8 + FwBlkNm - 1) * 100 / img.blocks;
  Status(label, Progress(p), clBlack);
  if (FwRspPg != FwPg || FwRspBlk != FwBlkNm) return;  // the block on offer is not confirmed yet
  if (FwBlkNm < 8) {
    ++FwBlkNm;
    if (!img.cut()) FwUpdSt = 200;
    return;
  }
  // The last block of a page goes on only with all four page flags.
  if (!(FwRspFlg[2] && FwRspFlg[3] && FwRspFlg[4] && FwRspFlg[5])) return;
  if (FwPg < img.last) {
    ++FwPg;
    FwBlkNm = 0;  // announces the page; the data of the block before stay in the frame
  } else {
    FwUpdSt = img.done;
  }
}

// The text of state 201: the link first, then the codes the instrument
// reported, a later hit overwriting an earlier one; without a hit, an
// instrument back in its own firmware shows the word its panel shows for
// its state; otherwise the text stays.
void FailureText(plat::Label* label) {
  label->setFontColour(clRed);
  if (!TargetLinked()) {
    label->setCaption(MsgTxt[169]);
    return;
  }
  const uint8_t st = TargetState();
  int slot = -1;
  if (FwRspSt == 200 || st == 200) slot = 170;
  if (FwRspSt == 201 || st == 201) slot = 171;
  if (FwRspSt == 202 || st == 202) slot = 172;
  if (slot < 0 && isFirmwareState(st)) slot = InstrStTbl[st].slot;
  if (slot >= 0) label->setCaption(MsgTxt[slot]);
}

void InstrumentWalk(SettingsPage& s) {
  s.GroupBoxFWUpdate->setCaption(MsgTxt[159] + plat::intToStr(FwUpdD) + MsgTxt[160]);
  s.GroupBoxFWUpdate->setVisible(true);
  plat::Label* l = s.LabelFWUpdateStatus;
  const Buttons b{s.ButtonFWOpen, s.ButtonFWUpdate, s.ButtonFWUpdateClose};
  static const Image kQvmM{8, 47, 320, GetFwBlkQvmM, 7};
  static const Image kQvmH{4, 27, 192, GetFwBlkQvmH, 21};

  // One guard for every state: without a target 1..12 there is no
  // instrument to talk to, and the update fails with "Close" left.
  if (Target() < 0 && InstrWalkState(FwUpdSt) && FwUpdSt != 200) FwUpdSt = 201;

  if (FwUpdSt == 1) {  // no image armed: nothing to start
    Status(l, MsgTxt[161], clBlack);
    Enable(b, 1, 0, 1);
  }
  if (FwUpdSt == 2) {
    Status(l, MsgTxt[162], clBlack);
    Enable(b, 1, 1, 1);
  }
  if (FwUpdSt == 3) {  // boot-loader request (the serial sender repeats 0x78)
    Status(l, MsgTxt[163], clBlack);
    Enable(b, 0, 0, 1);
    // The boot loader answers, or the instrument went silent restarting into it.
    if (TargetState() == kBootAnswer || !TargetLinked()) {
      FwRspSt = 0;
      FwUpdSt = 4;
    }
  }
  if (FwUpdSt == 4) {  // connecting: frames carry page 0, block 255
    Status(l, MsgTxt[164], clBlack);
    Enable(b, 0, 0, 1);
    ClearTargetStatus();
    FwPg = 0;
    FwBlkNm = 255;
    if (FwRspSt == 1) FwUpdSt = 5;
  }
  if (FwUpdSt == 5) {  // connected: frames carry page 0, block 0
    if (FwRspSt >= 200 || !TargetLinked()) {
      FwUpdSt = 201;
    } else {
      Status(l, MsgTxt[165], clBlack);
      Enable(b, 0, 0, 0);
      FwPg = 0;
      FwBlkNm = 0;
      if (FwRspSt == 2) {
        FwPg = 8;
        FwBlkNm = 1;
        FwUpdSt = GetFwBlkQvmM() ? 6 : 200;
      }
    }
  }
  if (FwUpdSt == 6) {
    if (FwRspSt >= 200 || !TargetLinked()) {
      FwUpdSt = 201;
    } else {
      Enable(b, 0, 0, 0);
      BlockStep(kQvmM, l);
    }
  }
  if (FwUpdSt == 7) {  // finishing: frames carry page 255, block 255
    Status(l, MsgTxt[166] + QStringLiteral("100%"), clBlack);
    Enable(b, 0, 0, 1);
    FwPg = 255;
    FwBlkNm = 255;
    // The instrument restarts with the new firmware and falls silent.
    if (!TargetLinked()) FwUpdSt = 8;
  }
  if (FwUpdSt == 8 || FwUpdSt == 22) {
    Status(l, MsgTxt[167], clGreen);
    Enable(b, 0, 0, 1);
  }
  // States 18 to 20 wait through a lost link (the automatic connection
  // brings it back) until the link is given up.
  if (FwUpdSt == 18) {  // boot-loader request over TCP
    if (TargetGivenUp()) {
      FwUpdSt = 201;
    } else {
      Status(l, MsgTxt[163], clBlack);
      Enable(b, 0, 0, 1);
      if (TargetLinked() && TargetState() == kBootWait) FwUpdSt = 19;
    }
  }
  if (FwUpdSt == 19) {  // the boot loader waits: offer page 4, block 1
    if (TargetGivenUp() || TargetInFirmware()) {
      FwUpdSt = 201;
    } else {
      Status(l, MsgTxt[165], clBlack);
      Enable(b, 0, 0, 0);
      ClearTargetStatus();
      FwPg = 4;
      FwBlkNm = 1;
      if (!GetFwBlkQvmH()) FwUpdSt = 200;
      else if (TargetState() == kBootRecv) FwUpdSt = 20;
    }
  }
  if (FwUpdSt == 20) {
    if ((TargetLinked() && TargetState() >= 200) || TargetGivenUp()) {
      FwUpdSt = 201;
    } else {
      Enable(b, 0, 0, 0);
      BlockStep(kQvmH, l);
      // Tested after the step: the confirmation of the last block may
      // already come with the idle state of the new firmware.
      if (FwUpdSt == 20 && TargetInFirmware()) FwUpdSt = 201;
    }
  }
  if (FwUpdSt == 21) {
    Status(l, MsgTxt[166] + QStringLiteral("100%"), clBlack);
    Enable(b, 0, 0, 1);
    FwPg = 255;
    FwBlkNm = 255;
    if (!TargetLinked() || TargetState() == kIdle) FwUpdSt = 22;
  }
  if (FwUpdSt == 200) {
    Status(l, MsgTxt[168], clRed);
    Enable(b, 0, 0, 1);
  }
  if (FwUpdSt == 201) {
    FailureText(l);
    Enable(b, 0, 0, 1);
  }
}

// The analyzer's fault test of the transfer stages: the controller in its
// fault state or a channel of the model at 200 or above.
bool AnlzFault(int channels) {
  if (DvcCnd.St == kAnlzFault) return true;
  for (int ch = 0; ch < channels; ++ch)
    if (ChSt[ch] >= 200) return true;
  return false;
}

// The analyzer link is down and will not be reopened (see TargetGivenUp).
bool AnlzGivenUp() { return !AnlzLnk && !MF->Settings.CheckBoxQVMAutoConnect->checked(); }
// The analyzer's controller answers from its own firmware: it restarted.
bool AnlzInFirmware() { return AnlzLnk && isFirmwareState(DvcCnd.St); }

// The words of a fault code of the analyzer: the firmware panel's texts for
// the flash error (200), the save error (234) and the lost PC (235), else the
// code's state word, else the general fault.
int AnlzFaultSlot(uint8_t code) {
  switch (code) {
    case 200: return 170;
    case 234: return 171;
    case 235: return 172;
    default: break;
  }
  const int slot = ChStTblMdVlt[code].slot;
  return slot >= 0 ? slot : kGeneralFaultSlot;
}

// The text of state 211, chosen on every run as for an instrument: the link
// first, then the first channel of the model in a fault, then the controller
// in its fault state, then a controller back in its own firmware with its
// state word; otherwise the text stays.
void AnlzFailureText(plat::Label* label, int channels) {
  label->setFontColour(clRed);
  if (!AnlzLnk) {
    label->setCaption(MsgTxt[169]);
    return;
  }
  int slot = -1;
  for (int ch = 0; ch < channels && slot < 0; ++ch)
    if (ChSt[ch] >= 200) slot = AnlzFaultSlot(ChSt[ch]);
  if (slot < 0 && DvcCnd.St == kAnlzFault) slot = AnlzFaultSlot(kAnlzFault);
  if (slot < 0 && isFirmwareState(DvcCnd.St)) slot = ChStTblMdVlt[DvcCnd.St].slot;
  if (slot >= 0) label->setCaption(MsgTxt[slot]);
}

// Every state of the controller and of the model's channels is a boot-loader state.
bool AnlzInBootLoader(int channels) {
  auto boot = [](uint8_t s) { return s == kBootWait || s == kBootRecv; };
  if (!boot(DvcCnd.St)) return false;
  for (int ch = 0; ch < channels; ++ch)
    if (!boot(ChSt[ch])) return false;
  return true;
}

void AnalyzerWalk(SettingsPage& s) {
  s.GroupBox_FwUpd->setVisible(true);
  plat::Label* l = s.Label_FWUpdateStatus;
  const Buttons b{s.Button_FWOpen, s.Button_FWUpdate, s.Button_FWUpdateClose};
  const int channels = DvcTp == kQVMB12 ? kChannels : 2;

  if (FwUpdSt == 11) {  // no image armed: nothing to start
    Status(l, MsgTxt[161], clBlack);
    Enable(b, 1, 0, 1);
  }
  if (FwUpdSt == 12) {
    Status(l, MsgTxt[162], clBlack);
    Enable(b, 1, 1, 1);
  }
  // States 13 to 15 wait through a lost link (the automatic connection
  // brings it back) until the link is given up; 14 and 15 also end when the
  // controller answers from its own firmware, tested after the handshake so
  // that the echo of the last block still completes the update.
  if (FwUpdSt == 13) {  // erasing: block 1 already goes out in every answer
    if (AnlzGivenUp()) {
      FwUpdSt = 211;
    } else {
      Status(l, MsgTxt[163], clBlack);
      Enable(b, 0, 0, 1);
      if (AnlzInBootLoader(channels)) {
        FwPktCnt = 1;
        FwUpdSt = 14;
      }
    }
  }
  if (FwUpdSt == 14) {
    if (AnlzFault(channels) || AnlzGivenUp()) {
      FwUpdSt = 211;
    } else {
      Status(l, Progress(FwPktCnt * 37 / kAnlzStage1), clBlack);
      Enable(b, 0, 0, 0);
      if (FwPktEcho == FwPktCnt) {
        if (FwPktCnt < kAnlzStage1) ++FwPktCnt;
        else FwUpdSt = 15;
      }
      if (FwUpdSt == 14 && AnlzInFirmware()) FwUpdSt = 211;
    }
  }
  if (FwUpdSt == 15) {
    if (AnlzFault(channels) || AnlzGivenUp()) {
      FwUpdSt = 211;
    } else {
      Status(l, Progress((FwPktCnt - kAnlzStage1) * 63 / (kAnlzLast - kAnlzStage1) + 37), clBlack);
      Enable(b, 0, 0, 0);
      if (FwPktEcho == FwPktCnt) {
        if (FwPktCnt < kAnlzLast) ++FwPktCnt;
        else FwUpdSt = 17;
      }
      if (FwUpdSt == 15 && AnlzInFirmware()) FwUpdSt = 211;
    }
  }
  if (FwUpdSt == 17) {
    Status(l, MsgTxt[167], clGreen);
    Enable(b, 0, 0, 1);
  }
  if (FwUpdSt == 211) {
    AnlzFailureText(l, channels);
    Enable(b, 0, 0, 1);
  }
}

void Idle(SettingsPage& s) {
  for (plat::Label* l : {s.LabelFWUpdateStatus, s.Label_FWUpdateStatus}) Status(l, QStringLiteral("?"), clBlack);
  FwPg = 0;
  FwBlkNm = 255;
  s.GroupBoxFWUpdate->setVisible(false);
  s.GroupBox_FwUpd->setVisible(false);
  for (plat::Button* btn : {s.ButtonFWOpen, s.Button_FWOpen, s.ButtonFWUpdate, s.Button_FWUpdate, s.ButtonFWUpdateClose, s.Button_FWUpdateClose})
    btn->setEnabled(false);
}

}  // namespace

void RfrshFwUpd() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  if (FwUpdSt == 0) {
    Idle(s);
    return;
  }
  if (IsInstrModel(DvcTp)) InstrumentWalk(s);
  else if (DvcTp == kQVMB2 || DvcTp == kQVMB12) AnalyzerWalk(s);
  // The low-voltage analyzers take no firmware: the state stays as it is.
}
