#pragma once
// A main window with its run-time controls, the English message table, the
// analysis chart's group sources filled and the chart allowed to rebuild,
// without the start-up of app; CLK lines written by a small encoder of the
// CLK column table.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

#include "charts/analysis_chart.h"
#include "charts/charts.h"
#include "charts/charts_state.h"
#include "core/app_state.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "lang/language.h"
#include "form/page_results.h"
#include "lang/msg_table.h"

namespace chartstest {

// Ampere-layout title with durations in hours, and its Russian twin.
inline const QString kTitleA = QStringLiteral(
    "  Cycle  Step    Drt,h   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%");
inline const QString kTitleARu = QStringLiteral(
    "   Цикл   Шаг Длит-сть   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%");
// Milliampere-layout title.
inline const QString kTitleMA = QStringLiteral(
    "  Cycle  Step    Drt,s   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%");

inline QString rightIn(const QString& s, int width) { return s.rightJustified(width, QLatin1Char(' ')); }
inline QString num(double v, int decimals, int width) { return rightIn(QString::number(v, 'f', decimals), width); }

// Values of one cycle line in the ampere layout's units.
struct CycleValues {
  int cycle;
  double t = 25, esr = 12.5, q = 1.25, e = 4.5, c = 10, erc = 20, erd = 30, ilk = 0.002, efq = 99.5, efe = 90.25;
};

// "  GNRL" line of the ampere layout (104 characters).
inline QString gnrlA(const CycleValues& v) {
  return rightIn(QString::number(v.cycle), 7) + QStringLiteral("  GNRL") + rightIn(QStringLiteral("1.50"), 9) +
         num(3.7, 3, 7) + num(0.5, 3, 7) + num(v.t, 1, 5) + num(v.esr, 2, 7) + num(v.q, 3, 7) + num(v.e, 3, 7) +
         num(v.c, 2, 8) + num(v.erc, 2, 7) + num(v.erd, 2, 7) + num(v.ilk, 4, 8) + num(v.efq, 2, 6) + num(v.efe, 2, 6);
}

// "  GNRL" line of the milliampere layout, the values given in its own units
// (Ω, mAh, mWh, mA).
inline QString gnrlMA(int cycle, double esrOhm, double qmAh, double emWh, double ercOhm, double erdOhm, double ilkmA) {
  return rightIn(QString::number(cycle), 7) + QStringLiteral("  GNRL") + rightIn(QStringLiteral("5400"), 9) +
         num(3.7, 3, 7) + num(500, 1, 8) + num(esrOhm, 4, 7) + num(qmAh, 2, 9) + num(emWh, 2, 9) + num(10, 2, 8) +
         num(ercOhm, 4, 7) + num(erdOhm, 4, 7) + num(ilkmA, 3, 8) + num(99.5, 2, 6) + num(90.25, 2, 6);
}

// A step line: a cycle line's fields with the step number where a cycle
// line has "  GNRL".
inline QString stepLine(int cycle, int step) {
  CycleValues v{cycle};
  v.q = 77;
  return gnrlA(v).replace(7, 6, rightIn(QString::number(step), 6));
}

// A CLK buffer: three header lines, the title, then the given lines.
inline QStringList clkBuffer(const QString& title, const QStringList& body) {
  QStringList lines{QStringLiteral("QVMB12 1.0"), QStringLiteral("Channel 1"), QStringLiteral("Started 2026-01-01 10:00:00"), title};
  lines << body;
  return lines;
}

class AnalysisChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    ResetChartState();
    ResetAppState();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    const QStringList sources = ChartSourceItems(false, 12);
    for (auto* c : page().CmbCkGrpSrc) {
      c->setItems(sources);
      c->setItemIndex(0);
    }
    ChrtCkLmt = {{{0, 60}, {0, 300}, {0, 6}, {0, 12}, {0, 120}, {-1, 1}, {80, 100}, {80, 100}}};
    ChrtCkRdy = 1;
  }
  void TearDown() override {
    form.reset();
    ResetChartState();
    ResetAppState();
  }

  AnalysisPage& page() { return form->Analysis; }
  // Group g (0..15) reads CLK slot `slot` (0..11 channels, 12..19 history rows).
  void source(int g, int slot) { page().CmbCkGrpSrc[g]->setItemIndex(slot >= 12 ? slot - 11 : slot + 9); }
  void setClk(int slot, const QStringList& lines) { form->Results.MemoCk[slot]->setLines(lines); }
  void axes(int l1, int l2, int r1, int r2) {
    page().ComboBChrtCkPrmL1->setItemIndex(l1);
    page().ComboBChrtCkPrmL2->setItemIndex(l2);
    page().ComboBChrtCkPrmR1->setItemIndex(r1);
    page().ComboBChrtCkPrmR2->setItemIndex(r2);
  }
  const ChrtCkSeries& pts(int axis, int g) const { return ChrtCkPnt[axis][g]; }

  std::unique_ptr<TMF> form;
};

}  // namespace chartstest
