// The task check of the selected channel over 48 filled program rows, as the
// 200 ms display tick runs it, beside an empty tick and a copy of the
// compiled record's size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_tasks.h"
#include "lang/language.h"
#include "lang/msg_table.h"
#include "run/result_state.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;

void makeForm() {
  SetMsgTxtEnglish();
  ResetModelState();
  ResetEditorState();
  ResetProgramState();
  ResetStepState();
  ResetResultState();
  ResetLinkState();
  DvcTp = kQVMB12;
  SetDvcPrms();
  form = std::make_unique<TMF>();
  form->createRunTimeControls();
  bindEditorHandlers([](QChar&) {}, [](QChar&) {});
  AnlzLnk = 1;
  ChSt.fill(1);
  TasksPage& t = form->Tasks;
  TskRfrshOff = 1;
  // 48 rows of the one-row step kinds with ESR choices, a table step among them.
  const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 21, 22, 23};
  for (int r = 0; r < kSteps; ++r) {
    StpRowCtrls& row = t.StpRow[r];
    row.StpRowMd->setItems(StepKindItems(r));
    row.StpRowESRPrd->setItems(EsrPeriodItems());
    row.StpRowMd->setItemIndex(kinds[r % 16]);
    row.StpRowV1->setText(QStringLiteral("1.5"));
    row.StpRowV2->setText(r % 3 ? QStringLiteral("4.2") : QString());
    row.StpRowV3->setText(QStringLiteral("2"));
    row.StpRowU3->setItemIndex(2);
    row.StpRowESRPrd->setItemIndex(r % 4);
    row.StpRowDESR->setItemIndex(5);
  }
  t.Edit_ClkSt->setText(QStringLiteral("10"));
  t.EditdU->setText(QStringLiteral("5"));
  t.ComboBdU->setItemIndex(1);
  t.Edit_ObjName->setText(QStringLiteral("cell"));
  RwFlPth[0] = QStringLiteral("/tmp/cell-00000000.txt");
  TskRfrshOff = 0;
  VldtChTsk();
}

void BM_VldtChTsk48Rows(benchmark::State& state) {
  for (auto _ : state) {
    VldtChTsk();
    benchmark::DoNotOptimize(PrgOk);
  }
}
BENCHMARK(BM_VldtChTsk48Rows)->Unit(benchmark::kMicrosecond);

// Baseline: an empty tick.
void BM_EmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyTick);

// Baseline: copying one compiled parameter of one channel (48 doubles).
void BM_MemcpyRecord(benchmark::State& state) {
  std::vector<double> dst(48);
  for (auto _ : state) {
    std::memcpy(dst.data(), StpP1[0].data(), 48 * sizeof(double));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyRecord);

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, makeForm, [] { form.reset(); });
}
