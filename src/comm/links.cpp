// What is here: the fourteen client sockets, the "Connect" / "Disconnect"
// buttons and automatic boxes of the "Settings" page, the disconnect
// questions and the 100 ms watchdog CnctTmrTimer with its reconnect schedule
// and give-up message; LinkGivenUp tells a link that is down with nothing to
// bring it back (its automatic box unticked, no "Connect" under way), which
// ends a service run. ChannelLink names the TCP link that carries a channel's
// or instrument's commands. StopsSent tells that every stop requested of a
// device that is linked over TCP and not idle has gone out at least once (the
// window's close waits for it), CloseAllLinks closes every socket at the
// close. bindLinkHandlers() makes the sockets and binds the controls; app
// calls it before the settings are loaded.
#include "comm/links.h"

#include <QPointer>
#include <array>

#include "comm/analyzer_link.h"
#include "comm/block_in_hand.h"
#include "comm/firmware.h"
#include "comm/instrument_link.h"
#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "comm/switch_link.h"
#include "core/device_models.h"
#include "editor/editor.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/client_socket.h"
#include "platform/dialogs.h"
#include "run/pc_run_state.h"
#include "run/table_state.h"
#include "service/service_state.h"

namespace {

std::array<QPointer<plat::ClientSocket>, kLinkCount> gSockets;

// One link's state and controls, whichever kind it is.
struct LinkView {
  int link;
  uint8_t& alive;
  int32_t& silence;
  int32_t& attempt;
  plat::ClientSocket* sock;
  plat::Edit* edit;
  plat::Button* cnct;
  plat::Button* dsCnct;
  plat::CheckBox* box;
};

LinkView View(int link) {
  SettingsPage& s = MF->Settings;
  plat::ClientSocket* sock = gSockets[static_cast<std::size_t>(link)];
  if (link == kLnkAnlz)
    return {link, AnlzLnk, AnlzNoDtCnt, AnlzRcnctCnt, sock, s.Edit_QVM_IP, s.BQVMConnect, s.BQVMDisconnect,
            s.CheckBoxQVMAutoConnect};
  if (link == kLnkKmtr)
    return {link, KmtrLnk, KmtrNoDtCnt, KmtrRcnctCnt, sock, s.Edit_KMTR_IP, s.BKMTRConnect, s.BKMTRDisconnect,
            s.CheckBoxKMTRAutoConnect};
  return {link, InstrCnnctd[link], InstrNoDtCnt[link], InstrRcnctCnt[link], sock, s.EdtIPD[link], s.BtnCnnctD[link],
          s.BtnDsCnnctD[link], s.ChckBxAutoD[link]};
}

bool ValidLink(int link) { return MF && link >= 0 && link < kLinkCount; }

// A new connection or none: no partial frame of the old stream survives.
void ResetStream(int link) {
  if (link == kLnkAnlz) QvmRxReset();
  if (link < kChannels) InstrRxReset(link);
  if (link == kLnkKmtr) KmtrRxReset();
}

void CloseLink(const LinkView& l) {
  if (l.sock) l.sock->close();
  ResetStream(l.link);
}

// Opens the link at the address typed, on port 5003. An attempt still under
// way (a peer that never answers keeps it connecting for minutes) is closed
// first, so every attempt is a fresh one.
void OpenLink(const LinkView& l) {
  if (!l.sock) return;
  CloseLink(l);
  l.sock->setAddress(l.edit->text());
  l.sock->setPort(kLinkPort);
  l.sock->open();
}

void ButtonsIdle(const LinkView& l) {
  l.cnct->setEnabled(true);
  l.dsCnct->setEnabled(false);
}

// What a loss or a disconnection clears beside the link's own counters.
void ClearPacketState(int link) {
  if (link == kLnkAnlz) {
    DvcClkPrv = 0;
    AnlzKpPktNm = 0;
  } else if (link < kChannels) {
    InstrLstPktNm[link] = 0;
    KpPktNm[link] = 0;
  }
}

void LinkLost(const LinkView& l) {
  l.alive = 0;
  l.attempt = 1;
  CloseLink(l);
  if (!l.box->checked()) ButtonsIdle(l);
  if (l.link == kLnkKmtr) return;
  ClearPacketState(l.link);
  if (l.link < kChannels && l.link == ClVrfCh - 1) ClCoefRdOk = 0;
  VldtChTsk();
}

QString GiveUpText(int link) {
  if (link == kLnkAnlz) return MsgTxt[286];
  if (link == kLnkKmtr) return MsgTxt[287];
  return MsgTxt[286] + QLatin1Char(' ') + QString::number(link + 1);
}

void Watch(int link) {
  const LinkView l = View(link);
  if (l.alive) {
    if (++l.silence >= kLinkLostTicks) LinkLost(l);
    return;
  }
  if (l.box->checked()) {
    const int32_t c = ++l.silence;
    const int32_t r = l.attempt;
    if (c == 60 * r - 25) OpenLink(l);
    if (c >= 60 * r + 25) {
      CloseLink(l);
      l.attempt = r + 1;
      if (l.attempt > kLinkAttempts) {
        l.silence = 0;
        l.attempt = 0;
        l.box->setCheckedState(false);
        ButtonsIdle(l);
        plat::showMessage(GiveUpText(link));
      }
    }
    return;
  }
  if (l.dsCnct->enabled()) {
    // A "Connect" by hand that has brought no frame yet.
    if (++l.silence >= kLinkLostTicks) {
      l.silence = 0;
      l.attempt = 0;
      CloseLink(l);
      ButtonsIdle(l);
    }
  }
}

// A request counter's value when the request is made and nothing has gone out.
constexpr int32_t kRequested = 50;

bool AskWarning(int slot) {
  return plat::messageBox(MsgTxt[slot], MsgTxt[384], plat::MsgButtons::YesNo, plat::MsgIcon::Warning) ==
         plat::MsgResult::Yes;
}

}  // namespace

int ChannelLink(int ch) {
  if (DvcLwVlt || DvcTp == kQVMB2 || DvcTp == kQVMB12) return kLnkAnlz;
  if ((DvcTp == kQVMH1 || DvcTp == kQVMH2) && ch >= 0 && ch < kChannels) return ch;
  return -1;
}

plat::ClientSocket* LinkSocket(int link) {
  return (link >= 0 && link < kLinkCount) ? gSockets[static_cast<std::size_t>(link)].data() : nullptr;
}
plat::ClientSocket* ClntScktQvm() { return LinkSocket(kLnkAnlz); }
plat::ClientSocket* ClntScktD(int i) { return (i >= 0 && i < kChannels) ? LinkSocket(i) : nullptr; }
plat::ClientSocket* KMTRClntSckt() { return LinkSocket(kLnkKmtr); }

void LinkAutoClick(int link) {
  if (!ValidLink(link)) return;
  const LinkView l = View(link);
  if (!l.box->checked()) {
    if (!l.alive) {
      ButtonsIdle(l);
    } else {
      l.cnct->setEnabled(false);
      l.dsCnct->setEnabled(true);
    }
  } else {
    l.cnct->setEnabled(false);
    l.dsCnct->setEnabled(false);
    if (!l.alive) {
      l.silence = 0;
      l.attempt = 0;
      OpenLink(l);
    }
  }
  l.attempt = 0;
}

void LinkCnnctClick(int link) {
  if (!ValidLink(link)) return;
  const LinkView l = View(link);
  l.cnct->setEnabled(false);
  l.dsCnct->setEnabled(true);
  l.silence = 0;
  l.attempt = 0;
  OpenLink(l);
}

void LinkDsCnnctClick(int link) {
  if (!ValidLink(link)) return;
  if (link < kChannels && PcRun[link]) {
    if (!AskWarning(381)) return;
  } else if (link != kLnkKmtr && TblWrk) {
    if (!AskWarning(273)) return;
  }
  const LinkView l = View(link);
  ButtonsIdle(l);
  l.attempt = 0;
  l.alive = 0;
  l.silence = 0;
  CloseLink(l);
  ClearPacketState(link);
}

void ClntScktError(plat::ClientSocket&, int& errorCode) { errorCode = 0; }

bool LinkGivenUp(int link) {
  if (!ValidLink(link)) return false;
  const LinkView l = View(link);
  // "Disconnect" is enabled while a link opened by hand is up or still trying.
  return !l.alive && !l.box->checked() && !l.dsCnct->enabled();
}

bool StopsSent() {
  if (!MF) return true;
  for (int ch = 0; ch < kChannels; ++ch) {
    const int link = ChannelLink(ch);
    if (link < 0) continue;
    const LinkView l = View(link);
    if (!l.alive || !l.sock || !l.sock->isConnected()) continue;
    const bool idle = link == kLnkAnlz ? ChSt[ch] == 1 : InstrSt[ch] == 1;
    if (StpSndCnt[ch] <= 0 || idle) continue;  // none asked, or none needed
    // Not one gone out yet, or the answer that carried it still leaving.
    if (StpSndCnt[ch] >= kRequested || !l.sock->allSent()) return false;
  }
  return true;
}

void CloseAllLinks() {
  if (!MF) return;
  for (int link = 0; link < kLinkCount; ++link) CloseLink(View(link));
}

void CnctTmrTimer() {
  if (!MF) return;
  if (DvcTp == kQVMM) {
    for (int i = 0; i < kChannels; ++i) {
      if (!InstrCnnctd[i]) continue;
      if (++InstrNoDtCnt[i] >= kLinkLostTicks) {
        InstrCnnctd[i] = 0;
        InstrLstPktNm[i] = 0;
        // Its next frame is taken as a new stream's, whatever its number:
        // what the instrument sent while it seemed silent may be lost.
        blockStreamAnew(i);
      }
    }
  }
  if (DvcTp == kQVMH1 || DvcTp == kQVMH2)
    for (int i = 0; i < kChannels; ++i) Watch(i);
  if (DvcLwVlt || DvcTp == kQVMB2 || DvcTp == kQVMB12) Watch(kLnkAnlz);
  Watch(kLnkKmtr);
}

void bindLinkHandlers() {
  if (!MF) return;
  for (int link = 0; link < kLinkCount; ++link) {
    auto& slot = gSockets[static_cast<std::size_t>(link)];
    if (!slot) slot = new plat::ClientSocket(MF);
    slot->onError = ClntScktError;
  }
  for (int link = 0; link < kLinkCount; ++link) ButtonsIdle(View(link));  // "Connect" on, "Disconnect" off
  gSockets[kLnkAnlz]->onRead = ClntScktQvmRead;
  gSockets[kLnkKmtr]->onRead = KMTRClntScktRead;
  for (int i = 0; i < kChannels; ++i)
    gSockets[static_cast<std::size_t>(i)]->onRead = [i](plat::ClientSocket& s) { RcvInstrPkt(i, s); };
  SettingsPage& s = MF->Settings;
  for (int i = 0; i < kChannels; ++i) {
    s.BtnCnnctD[i]->onClick = [i] { LinkCnnctClick(i); };
    s.BtnDsCnnctD[i]->onClick = [i] { LinkDsCnnctClick(i); };
    s.ChckBxAutoD[i]->onClick = [i] { LinkAutoClick(i); };
    s.EdtIPD[i]->onKeyPress = [](QChar& key) { key = key.toUpper(); };  // addresses are typed in upper case
    s.ComboBoxComNCh[i]->onChange = [n = i + 1] { ComboBoxComNChChange(n); };
  }
  s.BQVMConnect->onClick = [] { LinkCnnctClick(kLnkAnlz); };
  s.BQVMDisconnect->onClick = [] { LinkDsCnnctClick(kLnkAnlz); };
  s.CheckBoxQVMAutoConnect->onClick = [] { LinkAutoClick(kLnkAnlz); };
  s.BKMTRConnect->onClick = [] { LinkCnnctClick(kLnkKmtr); };
  s.BKMTRDisconnect->onClick = [] { LinkDsCnnctClick(kLnkKmtr); };
  s.CheckBoxKMTRAutoConnect->onClick = [] { LinkAutoClick(kLnkKmtr); };
  bindFirmwareHandlers();
}
