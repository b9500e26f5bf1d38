#include "comm/serial_ports.h"

#include "comm/link_state.h"
#include "form/main_form.h"
#include "form/page_settings.h"

std::array<plat::SerialPort, 12> CmPort;

namespace {

constexpr int kInstrBaud = 460800;

plat::Panel* statusPanel(int i) { return MF ? MF->Settings.PanelDSttsD[i] : nullptr; }

}  // namespace

void ClsCmCh(int n) {
  if (n < 1 || n > 12) return;
  const int i = n - 1;
  CmPort[i].close();
  InstrCnnctd[i] = 0;
  if (auto* p = statusPanel(i)) p->setColour(plat::clBtnFace);
}

void OpnCmCh(int n) {
  if (n < 1 || n > 12 || !MF) return;
  const int i = n - 1;
  const int k = MF->Settings.ComboBoxComNCh[i]->itemIndex();
  if (k <= 0) {
    ClsCmCh(n);
    return;
  }
  if (CmPort[i].isOpen()) ClsCmCh(n);
  if (!CmPort[i].open(k, kInstrBaud)) {
    ClsCmCh(n);
    return;
  }
  CmPort[i].purge();
  if (auto* p = statusPanel(i)) p->setColour(plat::clYellow);
}

void ComboBoxComNChChange(int n) {
  if (n < 1 || n > 12) return;
  ClsCmCh(n);
  InstrLstPktNm[n - 1] = 0;
  OpnCmCh(n);
}
