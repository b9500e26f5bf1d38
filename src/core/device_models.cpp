#include "core/device_models.h"

#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "core/main_form.h"
#include "editor/editor.h"
#include "lang/msg_table.h"

uint8_t DvcTp = 0;
uint8_t DvcChCnt = 0;
uint8_t DvcLwVlt = 0;
uint64_t DvcMemSz = 270336;
uint8_t DvcHiFrqOk = 1;
std::array<double, 28> DvcPrms{};

namespace {

// Model constants by column: low-voltage analyzers (19..21; index 2 is not
// written for them), mid-voltage analyzers (22, 23), QVMM (31), QVMH1 (38),
// QVMH2 (39). Limits lie a little beyond the nominal bound so that a typed
// value equal to the bound passes "low <= value <= high".
constexpr std::array<double, 28> kPrmsLowVoltage = {
    0.0065536, 0.00015625, 0.0, 7.6294e-06, 2.4999e-06, 2.50000001, 1e-05, 11.2500001, 11.2500001,
    0.99999999, 1000000.01, -4.5000001, 0.09999999, 4.50000001, 0.19999999, 28147497.0, 0.19999999,
    28147497.0, 1.0, 9999998.0, 0.00199999, 1.00000001, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
constexpr std::array<double, 28> kPrmsMidVoltage = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 10.0000001, 0.001, 50.0000001, 75.0000001,
    0.199999999, 10000.01, 0.099999999, 0.099999999, 20.0000001, 0.09999999, 42949672.0, 0.09999999,
    42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001, 9.9999e-05,
    1.000000001, 0.000999999, 25.00000001};
constexpr std::array<double, 28> kPrmsQVMM = {
    0.01, 1e-05, 1e-05, 1e-09, 0.0099999999, 5.0000001, 0.01, 50.0000001, 40.0000001,
    0.399999999, 1000.01, 0.499999999, 0.999999999, 15.0000001, 0.09999999, 42949672.0, 0.09999999,
    42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001, 9.9999e-05,
    1.000000001, 0.000999999, 10.00000001};
constexpr std::array<double, 28> kPrmsQVMH1 = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 30.000001, 0.01, 500.000001, 500.000001,
    0.009999999, 10000.01, 0.099999999, 0.499999999, 42.0000001, 0.09999999, 42949672.0, 0.09999999,
    42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001, 9.9999e-05,
    1.000000001, 0.000999999, 50.00000001};
constexpr std::array<double, 28> kPrmsQVMH2 = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 15.000001, 0.01, 500.000001, 500.000001,
    0.019999999, 20000.01, 0.099999999, 0.999999999, 84.0000001, 0.09999999, 42949672.0, 0.09999999,
    42949672.0, 1.0, 9999998.0, 0.000999999, 20.0000001, -40.000001, 125.000001, 9.9999e-05,
    1.000000001, 0.000999999, 50.00000001};

void setTitleLabels(int rawSlot, int clkSlot) {
  MF->Results.Label_RAWNm->setCaption(MsgTxt[rawSlot]);
  MF->Results.Label_CLKNm->setCaption(MsgTxt[clkSlot]);
}

// Every instrument heads a group of one; instrument groups never survive a
// model application.
void makeGroupsOfOne() {
  DvcHiFrqOk = 1;
  ChMstr.fill(1);
  GrpOk.fill(1);
  GrpSz.fill(1);
  DvcKpCnt = 0;
}

}  // namespace

uint8_t DvcTpOfItem(int item) {
  static constexpr uint8_t kCodes[8] = {kQVMA1, kQVMA2, kQVMA8, kQVMM, kQVMB2, kQVMB12, kQVMH1, kQVMH2};
  return (item >= 0 && item < 8) ? kCodes[item] : 0;
}

void SetDvcPrms() {
  switch (DvcTp) {
    case kQVMA1:
    case kQVMA2:
    case kQVMA8: {
      DvcChCnt = DvcTp == kQVMA1 ? 1 : (DvcTp == kQVMA2 ? 2 : 8);
      const double current = DvcPrms[2];  // not used by the low-voltage line; kept
      DvcPrms = kPrmsLowVoltage;
      DvcPrms[2] = current;
      if (MF) {
        MF->Condition.TabSheetState->setVisible(false);
        setTitleLabels(198, 208);  // milliampere titles
      }
      DvcMemSz = 270336;
      DvcLwVlt = 1;
      return;
    }
    default:
      break;
  }
  DvcLwVlt = 0;
  switch (DvcTp) {
    case kQVMB2:
    case kQVMB12:
      DvcChCnt = DvcTp == kQVMB2 ? 2 : 12;
      DvcPrms = kPrmsMidVoltage;
      break;
    case kQVMM:
    case kQVMH1:
    case kQVMH2:
      DvcChCnt = 12;
      DvcPrms = DvcTp == kQVMM ? kPrmsQVMM : (DvcTp == kQVMH1 ? kPrmsQVMH1 : kPrmsQVMH2);
      DvcMemSz = 524288;
      break;
    default:
      return;  // no model: nothing more
  }
  if (MF) {
    MF->Condition.TabSheetState->setVisible(true);
    setTitleLabels(203, 213);  // ampere titles with temperature
  }
}

void ApplyDvcTp(uint8_t full) {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  const uint8_t tp = DvcTpOfItem(s.ComboBoxDTp->itemIndex());
  if (tp != 0) DvcTp = tp;  // any other index leaves the model as it was
  SetDvcPrms();

  if (DvcTp == kQVMM) {
    s.GroupBoxQVMMCnnct->setVisible(true);
    for (auto* g : {s.GroupBoxTCP, s.GroupBoxDvMem, s.GroupBoxDvAdd, s.GroupBoxDvCl, s.GroupBoxQVMHCnnct}) g->setVisible(false);
    makeGroupsOfOne();
    if (full == 1)
      for (int n = 1; n <= 12; ++n) OpnCmCh(n);
  } else {
    for (int n = 1; n <= 12; ++n) ClsCmCh(n);
    if (DvcTp == kQVMH1 || DvcTp == kQVMH2) {
      s.GroupBoxQVMHCnnct->setVisible(true);
      s.GroupBoxDvCl->setVisible(true);
      for (auto* g : {s.GroupBoxTCP, s.GroupBoxDvMem, s.GroupBoxDvAdd, s.GroupBoxQVMMCnnct}) g->setVisible(false);
      makeGroupsOfOne();
    } else if (DvcTp >= kQVMA1 && DvcTp <= kQVMB12) {
      for (auto* g : {s.GroupBoxTCP, s.GroupBoxDvMem, s.GroupBoxDvAdd, s.GroupBoxDvCl}) g->setVisible(true);
      s.GroupBoxQVMMCnnct->setVisible(false);
      s.GroupBoxQVMHCnnct->setVisible(false);
    }
  }

  // Data sources of both charts: "Not", the eight history files, then the
  // channels or instruments of the model.
  QStringList items;
  items << MsgTxt[267];
  for (int slot = 259; slot <= 266; ++slot) items << MsgTxt[slot];
  if (IsInstrModel(DvcTp)) {
    for (int slot = 247; slot <= 258; ++slot) items << MsgTxt[slot];
  } else if (DvcTp >= kQVMA1 && DvcTp <= kQVMB12) {
    for (int slot = 47; slot < 47 + DvcChCnt; ++slot) items << MsgTxt[slot];
  }
  auto refill = [&items](plat::ComboBox* c) {
    const int keep = c->itemIndex();
    c->setItems(items);
    c->setItemIndex(keep <= static_cast<int>(items.size()) - 1 ? keep : 0);
  };
  for (auto* c : MF->Charts.CmbRwGrpSrc) refill(c);
  for (auto* c : MF->Analysis.CmbCkGrpSrc) refill(c);
}
