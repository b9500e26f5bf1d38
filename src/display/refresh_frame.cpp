// The page refresh: its entry (settings guard, channel selectors, the task
// check of a channel that has become free) and its sections in their fixed
// order, then the hidden step view and debug labels.
#include <algorithm>

#include "comm/link_state.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "display/display.h"
#include "display/page_refresh.h"
#include "display/refresh_sections.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/step_views.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"

namespace {

bool noStartPending() {
  return std::all_of(PrgSndCnt.begin(), PrgSndCnt.end(), [](int32_t n) { return n == 0; });
}

// The selected channel may be edited again: the conditions are tested in
// this order and the first that fails ends the test.
bool selectedChannelFree() {
  const int c = ChSlct;
  if (c < 0 || c >= kChannels) return false;
  if (IsInstrModel(DvcTp))
    return InstrCnnctd[c] != 0 && InstrSt[c] == 1 && ChMstr[c] != 0 && InstrMemPnts[c] == 0 && PrgSndCnt[c] == 0;
  return AnlzLnk != 0 && ChSt[c] == 1 && ChMstr[c] != 0 && GrpOk[c] != 0 && DvcKpCnt == 0 && noStartPending();
}

}  // namespace

void RfrshFrm() {
  if (!SttngsRdy || !MF) return;
  TasksPage& t = MF->Tasks;

  // A pending start of any channel keeps the selected channel where it is.
  const bool selectable = noStartPending();
  for (auto* r : t.RadioBCh) r->setEnabled(selectable);

  // While the "Tasks" page shows a locked editor, a channel that has become
  // free gets its editor back without any user action.
  if (MF->activePage() == TMF::kPgTasks && !t.Edit_ClkSt->enabled() && selectedChannelFree()) VldtChTsk();

  RfrshTblPg();
  RfrshChrtRwLmt();
  RfrshRsltPg();
  RfrshChrtCkLmt();
  // An update state under a low-voltage analyzer is neither stepped nor reset.
  if (FwUpdSt == 0 || DvcLwVlt == 0) RfrshFwUpd();
  RfrshSttngsPg();
  RfrshCndPg();
  RfrshPstPg();

  ShwStpInf(ChSlct, t.ComboBStpPrmSlct->itemIndex());
  RfrshDbgLbls();
}

void RfrshDbgLbls() {
  static const char* const kPrefixes[12] = {"aaa = ", "bbb = ", "ccc = ", "ddd = ", "eee = ", "fff = ",
                                            "ggg = ", "hhh = ", "mmm = ", "nnn = ", "ooo = ", "ppp = "};
  auto& labels = MF->Settings.LabelDbgVl;
  for (int i = 0; i < 12; ++i) {
    const int32_t v = DbgVl[i];
    labels[i]->setCaption(QString::fromLatin1(kPrefixes[i]) + QString::number(v) + QLatin1Char(' ') +
                          QStringLiteral("%1").arg(static_cast<uint32_t>(v), 8, 16, QLatin1Char('0')).toUpper());
  }
}
