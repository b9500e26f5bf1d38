/*
 * Connects the chart controls to the state they change. bindChartHandlers installs the callbacks.
 * Selector and colour callbacks pass through a few shared handlers, which update the form or the
 * colour record first, then call the chart's update function, and ask for a settings save last.
 * Saving goes through chartHooks, so this code needs no knowledge of who stores the settings. The
 * colour handlers use the global MF, not the form given to bindChartHandlers, and do nothing while
 * it is null.
 */
#include "charts/chart_handlers.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "charts/chart_data.h"
#include "charts/charts.h"
#include "charts/history.h"
#include "charts/postproc.h"
#include "display/display.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "platform/dialogs.h"

ChartHooks chartHooks;

namespace {

// The hook is tested because calling an empty std::function throws; until one is installed, a
// change is simply not scheduled for saving.
void scheduleSave() {
  if (chartHooks.scheduleSave) chartHooks.scheduleSave();
}

// Runs the colour dialog from the colour it last returned; nothing when cancelled.
std::optional<plat::Colour> pickColour() {
  auto c = plat::dialogs().colourDialog(ColorDialogClr);
  if (c) ColorDialogClr = *c;
  return c;
}

// Two overloads are needed because ChartColours<8> and ChartColours<4> are unrelated types. Any
// area other than 0 or 1 lands on the minor grid, so callers check the range 0..2 beforehand.
plat::Colour& areaColour(ChartColours<8>& rec, int area) { return area == 0 ? rec.background : area == 1 ? rec.grid : rec.minorGrid; }
plat::Colour& areaColour(ChartColours<4>& rec, int area) { return area == 0 ? rec.background : area == 1 ? rec.grid : rec.minorGrid; }

}  // namespace

// The row is ignored: the update covers the whole chart, which is why selectors without a row can
// pass 0.
void CrtRwSt(int) {
  ChrtRwUpdt();
  scheduleSave();
}

// Unlike CrtCkCmnSt, this runs no form refresh, so edited limits are not parsed on this path.
void CrtCkGrpSt(int) {
  ChrtCkUpdt();
  scheduleSave();
}

void CrtCkCmnSt() {
  // The refresh parses the limit edits, so the rebuild sees a new limit at once.
  RfrshFrm();
  ChrtCkUpdt();
  scheduleSave();
}

// The bounds match series[8][16] and are checked before the dialog opens, so a bad index never
// prompts the user. On cancel neither the record nor the panel has been touched.
void PanelCrtRwClrClick(int p, int row) {
  if (!MF || p < 0 || p > 7 || row < 0 || row > 15) return;
  auto c = pickColour();
  if (!c) return;
  ChrtRwClr.series[p][row] = *c;
  MF->Charts.PnlRwGrpClr[p][row]->setColour(*c);
  ChrtRwUpdt();
  scheduleSave();
}

void PanelCrtAnClrClick(int a, int row) {
  if (!MF || a < 0 || a > 3 || row < 0 || row > 15) return;
  auto c = pickColour();
  if (!c) return;
  ChrtCkClr.series[a][row] = *c;
  MF->Analysis.PnlCkGrpClr[a][row]->setColour(*c);
  ChrtCkUpdt();
  scheduleSave();
}

void PanelChrtRwAreaClrClick(int area) {
  if (!MF || area < 0 || area > 2) return;
  auto c = pickColour();
  if (!c) return;
  areaColour(ChrtRwClr, area) = *c;
  // The order of this array must match areaColour: 0 background, 1 grid, 2 minor grid. Otherwise
  // the panel showing the new colour would not be the one whose record changed.
  plat::Panel* panels[3] = {MF->Charts.PanelChrtRwClrGnd, MF->Charts.PanelChrtRwClrGrd, MF->Charts.PanelChrtRwClrMnrGrd};
  panels[area]->setColour(*c);
  ChrtRwUpdt();
  scheduleSave();
}

void PanelChrtCkAreaClrClick(int area) {
  if (!MF || area < 0 || area > 2) return;
  auto c = pickColour();
  if (!c) return;
  areaColour(ChrtCkClr, area) = *c;
  plat::Panel* panels[3] = {MF->Analysis.PanelChrtCkClrGnd, MF->Analysis.PanelChrtCkClrGrd, MF->Analysis.PanelChrtCkClrMnrGrd};
  panels[area]->setColour(*c);
  ChrtCkUpdt();
  scheduleSave();
}

QImage PntTpPicture(int type) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  // The top edge is 8 - type / 2 in integer division, so type 4 fills rows 6 to 10, centred on row
  // 8, while type 3 fills rows 7 to 10 and reaches one row further down than up.
  if (type >= 0 && type <= 4) {
    // A line 1 to 5 pixels thick across the middle.
    p.fillRect(QRect(1, 8 - type / 2, 14, type + 1), Qt::black);
    return img;
  }
  // Types 5 to 12 are a marker over this thin line. A type outside 0..12 matches no case and keeps
  // the bare line.
  p.drawLine(1, 8, 14, 8);
  switch (type) {
    case 5: p.drawRect(5, 5, 6, 6); break;
    case 6: p.drawEllipse(QPoint(8, 8), 3, 3); break;
    case 7: p.drawPolygon(QPolygon({QPoint(8, 4), QPoint(12, 11), QPoint(4, 11)})); break;
    case 8: p.drawPolygon(QPolygon({QPoint(8, 12), QPoint(12, 5), QPoint(4, 5)})); break;
    case 9: p.drawLine(8, 3, 8, 13); break;
    case 10: p.drawLine(4, 4, 12, 12); p.drawLine(12, 4, 4, 12); break;
    case 11: p.drawLine(8, 3, 8, 13); p.drawLine(4, 4, 12, 12); p.drawLine(12, 4, 4, 12); break;
    case 12: p.drawPolygon(QPolygon({QPoint(8, 3), QPoint(13, 8), QPoint(8, 13), QPoint(3, 8)})); break;
    default: break;
  }
  return img;
}

void bindChartHandlers(TMF& f, const KeyFilter& pointMinus, const KeyFilter& point) {
  ChartsPage& ch = f.Charts;
  AnalysisPage& an = f.Analysis;
  // The result buffers keep what the charts need beside their lines, also
  // when a file is read into them.
  for (auto* memo : f.Results.MemoRw) memo->setCompanionFactory(makeRawChartData);
  for (auto* memo : f.Results.MemoCk) memo->setCompanionFactory(makeClkChartData);
  // The pickers show only their pictures.
  for (auto* pickers : {&ch.ComboBChrtRwPntsTp, &an.ComboBChrtCkPntsTp}) {
    for (auto* c : *pickers) {
      c->setIconSize(QSize(16, 16));
      // The count test keeps a picker with fewer than 13 entries from being given icons for
      // entries it does not have.
      for (int t = 0; t < 13 && t < c->count(); ++t) c->setItemIcon(t, QIcon(QPixmap::fromImage(PntTpPicture(t))));
    }
  }
  for (int i = 0; i < 16; ++i) {
    auto* rw = ch.CmbRwGrpSrc[i];
    // The lambdas capture the control's pointer and read Tag when the event fires, so the row
    // handled is the one in Tag then, not the loop index i. The controls must therefore outlive
    // their callbacks, which they do as long as each callback is held by its own control.
    rw->onChange = [rw] { CrtRwSt(rw->Tag); };
    auto* ck = an.CmbCkGrpSrc[i];
    ck->onChange = [ck] { CrtCkGrpSt(ck->Tag); };
    auto* rwTp = ch.ComboBChrtRwPntsTp[i];
    rwTp->onChange = [rwTp] { CrtRwSt(rwTp->Tag); };
    auto* ckTp = an.ComboBChrtCkPntsTp[i];
    ckTp->onChange = [ckTp] { CrtCkGrpSt(ckTp->Tag); };
    for (int p = 0; p < 8; ++p) {
      auto* panel = ch.PnlRwGrpClr[p][i];
      // p is captured by value because the loop variable is gone by the time of a click.
      panel->onClick = [panel, p] { PanelCrtRwClrClick(p, panel->Tag); };
    }
    for (int a = 0; a < 4; ++a) {
      auto* panel = an.PnlCkGrpClr[a][i];
      panel->onClick = [panel, a] { PanelCrtAnClrClick(a, panel->Tag); };
    }
  }
  for (auto* c : {ch.ComboBChrtRwL1PrmSlct, ch.ComboBChrtRwL2PrmSlct, ch.ComboBChrtRwR1PrmSlct, ch.ComboBChrtRwR2PrmSlct, ch.ComboBChrtRwBPrmSlct,
                  ch.ComboBRwClkCnt, ch.ComboBRwDt})
    c->onChange = [] { CrtRwSt(0); };
  // A typed RAW limit asks for a deferred redraw.
  for (auto* e : ch.EditChrtRwLmt) {
    // The filter is copied into the lambda, since the reference parameter may not outlive this
    // call. It may be empty, hence the test. The redraw is requested for every key, including one
    // the filter rejects.
    e->onKeyPress = [pointMinus](QChar& key) {
      if (pointMinus) pointMinus(key);
      ChrtRwRdrwRqst();
    };
  }
  for (auto* e : an.EditChrtCkLmt) {
    // Analysis limits take no countdown: the key press only filters, and the change and enter
    // events run CrtCkCmnSt directly.
    e->onKeyPress = pointMinus;
    e->onChange = [] { CrtCkCmnSt(); };
    e->onEnter = [] { CrtCkCmnSt(); };
  }
  an.RadioBCkClk->onClick = [] { CrtCkCmnSt(); };
  an.RadioBCkTmp->onClick = [] { CrtCkCmnSt(); };
  for (auto* b : {an.CheckB_Clk0Hd, an.CheckB_Clk1Hd, an.CheckBmQmE}) b->onClick = [] { CrtCkCmnSt(); };
  for (auto* c : {an.ComboBChrtCkPrmL1, an.ComboBChrtCkPrmL2, an.ComboBChrtCkPrmR1, an.ComboBChrtCkPrmR2, an.ComboBCkDt})
    c->onChange = [] { CrtCkCmnSt(); };

  ch.PanelChrtRwClrGnd->onClick = [] { PanelChrtRwAreaClrClick(0); };
  ch.PanelChrtRwClrGrd->onClick = [] { PanelChrtRwAreaClrClick(1); };
  ch.PanelChrtRwClrMnrGrd->onClick = [] { PanelChrtRwAreaClrClick(2); };
  an.PanelChrtCkClrGnd->onClick = [] { PanelChrtCkAreaClrClick(0); };
  an.PanelChrtCkClrGrd->onClick = [] { PanelChrtCkAreaClrClick(1); };
  an.PanelChrtCkClrMnrGrd->onClick = [] { PanelChrtCkAreaClrClick(2); };
  // The link-status panels share the analysis background's handler.
  for (auto* p : f.Settings.PanelDSttsD) p->onClick = [] { PanelChrtCkAreaClrClick(0); };

  bindHistoryHandlers(f);
  // `point` is not used by the chart controls themselves; it is only handed on here.
  bindPostprocHandlers(f, pointMinus, point);
}
