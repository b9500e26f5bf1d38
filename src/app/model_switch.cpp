#include "app/model_switch.h"

#include <QTabWidget>

#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_condition.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "lang/language.h"
#include "lang/msg_table.h"

namespace {

// The "Condition" page and the Results titles follow the model line: the
// low-voltage analyzers measure in milliamperes and report no temperature.
void showModelPages() {
  const bool low = DvcTp == kQVMA1 || DvcTp == kQVMA2 || DvcTp == kQVMA8;
  const bool other = DvcTp == kQVMB2 || DvcTp == kQVMB12 || IsInstrModel(DvcTp);
  if (!low && !other) return;
  // The page's tab comes and goes; showing the page widget itself would lay
  // it over the page in front.
  MF->PageControl->setTabVisible(MF->PageControl->indexOf(MF->Condition.TabSheetState), !low);
  MF->Results.Label_RAWNm->setCaption(MsgTxt[low ? 198 : 203]);
  MF->Results.Label_CLKNm->setCaption(MsgTxt[low ? 208 : 213]);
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

void ApplyDvcTp(uint8_t full) {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  const uint8_t tp = DvcTpOfItem(s.ComboBoxDTp->itemIndex());
  if (tp != 0) DvcTp = tp;  // any other index leaves the model as it was
  SetDvcPrms();
  showModelPages();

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
  const bool analyzer = DvcTp >= kQVMA1 && DvcTp <= kQVMB12;
  const QStringList items = ChartSourceItems(IsInstrModel(DvcTp), analyzer ? DvcChCnt : 0);
  auto refill = [&items](plat::ComboBox* c) {
    const int keep = c->itemIndex();
    if (c->items() != items) c->setItems(items);  // the same texts again replace nothing
    c->setItemIndex(keep <= static_cast<int>(items.size()) - 1 ? keep : 0);
  };
  for (auto* c : MF->Charts.CmbRwGrpSrc) refill(c);
  for (auto* c : MF->Analysis.CmbCkGrpSrc) refill(c);
}
