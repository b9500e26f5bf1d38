#pragma once
// A main window with the chart page's source lists filled, English texts and
// chart defaults; RAW lines written by a small encoder of the RAW columns.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <memory>

#include "charts/charts.h"
#include "charts/charts_state.h"
#include "form/main_form.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "lang/msg_table.h"

namespace charttest {

// A right-aligned fixed-point field (independent of the locale).
inline QString num(double v, int width, int decimals) { return QString::number(v, 'f', decimals).rightJustified(width, QLatin1Char(' ')); }

struct Sample {
  double t, U, I, T, ESR, Q, E;
};

// Ampere layout: cycle 1-7, step 8-13, time 14-22, U 23-29, I 30-36, T 37-41,
// ESR 42-48 (mR), Q 49-55 (Ah), E 56-62 (Wh).
inline QString ampLine(int cycle, const Sample& s) {
  return QString::number(cycle).rightJustified(7) + QStringLiteral("     1") + num(s.t, 9, 2) + num(s.U, 7, 3) + num(s.I, 7, 3) + num(s.T, 5, 1) +
         num(s.ESR, 7, 2) + num(s.Q, 7, 3) + num(s.E, 7, 3);
}
// Milliampere layout: U 23-29 (V), I 30-37 (mA), ESR 38-44 (R), Q 45-53 (mAh), E 54-62 (mWh).
inline QString mALine(int cycle, double t, double U, double ImA, double EsrOhm, double QmAh, double EmWh) {
  return QString::number(cycle).rightJustified(7) + QStringLiteral("     1") + num(t, 9, 2) + num(U, 7, 3) + num(ImA, 8, 1) + num(EsrOhm, 7, 3) +
         num(QmAh, 9, 1) + num(EmWh, 9, 1);
}

inline const QString kAmpTitle = QStringLiteral("  Cycle  Step   Time,s    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh");
inline const QString kMATitle = QStringLiteral("  Cycle  Step   Time,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh");

class RawChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    ResetChartState();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    QStringList sources{QStringLiteral("Not")};
    for (int i = 1; i <= 8; ++i) sources << QStringLiteral("File %1").arg(i);
    for (int i = 1; i <= 12; ++i) sources << QStringLiteral("Ch %1").arg(i);
    for (auto* c : form->Charts.CmbRwGrpSrc) {
      c->setItems(sources);
      c->setItemIndex(0);
    }
  }
  void TearDown() override {
    form.reset();
    ResetChartState();
  }

  ChartsPage& page() { return form->Charts; }
  // Fills RAW slot `slot` with a header, `title` and `lines`, showing `cycle`.
  void fill(int slot, const QString& title, const QStringList& lines, int cycle) {
    QStringList all{QStringLiteral("Header line"), title};
    all << lines;
    form->Results.MemoRw[slot]->setLines(all);
    ChrtRwSt.Clk[slot] = cycle;
  }
  // Group g reads channel ch (1..12) or history row -f (File f).
  void source(int g, int item) { page().CmbRwGrpSrc[g]->setItemIndex(item); }
  void axes(int l1, int l2, int r1, int r2, int b = 0) {
    page().ComboBChrtRwL1PrmSlct->setItemIndex(l1);
    page().ComboBChrtRwL2PrmSlct->setItemIndex(l2);
    page().ComboBChrtRwR1PrmSlct->setItemIndex(r1);
    page().ComboBChrtRwR2PrmSlct->setItemIndex(r2);
    page().ComboBChrtRwBPrmSlct->setItemIndex(b);
  }
  const ChrtRwAxisPoints& axis(int a) { return ChrtRwPnt[a]; }

  std::unique_ptr<TMF> form;
};

}  // namespace charttest
