// One page refresh (RfrshFrm) with twelve channels linked and every table
// loaded, beside an empty tick: the refresh runs five times a second on the
// GUI thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <cstdlib>
#include <memory>

#include "charts/charts_state.h"
#include "comm/link_state.h"
#include "core/app_state.h"
#include "core/device_models.h"
#include "display/display.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "lang/msg_table.h"
#include "run/table_state.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;

// Nothing changes between calls: every property write finds its value.
void BM_RfrshFrm(benchmark::State& state) {
  for (auto _ : state) {
    RfrshFrm();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RfrshFrm)->Unit(benchmark::kMicrosecond);

// A table value changes on every call, so its labels are written anew.
void BM_RfrshFrmTableChanges(benchmark::State& state) {
  double v = 1.0;
  for (auto _ : state) {
    v = v > 4.0 ? 1.0 : v + 0.001;
    TblRec[kTblU].MxVlTbl = v;
    RfrshFrm();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RfrshFrmTableChanges)->Unit(benchmark::kMicrosecond);

// Baseline: an empty tick.
void BM_EmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyTick);

void setUp() {
  SetMsgTxtEnglish();
  form = std::make_unique<TMF>();
  form->createRunTimeControls();
  DvcTp = kQVMB12;
  SetDvcPrms();
  AnlzLnk = 1;
  ChSt.fill(5);  // every channel running
  ChTblUse.fill(1);
  for (int k = 0; k < 4; ++k) {
    TblRec[k].Pth = QStringLiteral("/home/operator/profiles/a rather long folder name/profile-%1.csv").arg(k);
    TblRec[k].MnVlTbl = 1.0;
    TblRec[k].MxVlTbl = 3.0;
    TblRec[k].DrtTbl = 3600.0;
  }
  for (auto* e : form->Charts.EditChrtRwLmt) e->setText(QStringLiteral("-5"));
  for (auto* e : form->Analysis.EditChrtCkLmt) e->setText(QStringLiteral("10"));
  form->PageControl->setCurrentIndex(TMF::kPgTasks);
  SttngsRdy = 1;
}

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, setUp, [] { form.reset(); });
}
