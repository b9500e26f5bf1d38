// One language switch over the whole window (every caption, dialog, fixed
// list, message slot, program row, history row and the model's chart lists),
// beside writing the 385 message slots alone and an empty tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "app/language_switch.h"
#include "app/main_form_build.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/controls.h"

namespace {

TMF& window() {
  static std::unique_ptr<TMF> form = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "language_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    static QTemporaryDir work;
    QDir::setCurrent(work.path());
    return createMainForm();
  }();
  return *form;
}

// English and Russian in turn: every item and caption really changes.
void BM_SwitchLanguage(benchmark::State& state) {
  TMF& f = window();
  int language = 0;
  for (auto _ : state) {
    language = 1 - language;
    f.Settings.ComboBLng->setItemIndex(language);
    SetLngTxts();
  }
}
BENCHMARK(BM_SwitchLanguage)->Unit(benchmark::kMillisecond);

// The language already shown: every write finds its text in place.
void BM_SameLanguage(benchmark::State& state) {
  TMF& f = window();
  f.Settings.ComboBLng->setItemIndex(1);
  SetLngTxts();
  for (auto _ : state) SetLngTxts();
}
BENCHMARK(BM_SameLanguage)->Unit(benchmark::kMillisecond);

// Baseline: the message table alone, in turn English and Russian.
void BM_BaselineMessageTable(benchmark::State& state) {
  int language = 0;
  for (auto _ : state) {
    language = 1 - language;
    if (language == 1)
      SetMsgTxtRussian();
    else
      SetMsgTxtEnglish();
    benchmark::DoNotOptimize(MsgTxt[0]);
  }
}
BENCHMARK(BM_BaselineMessageTable)->Unit(benchmark::kMicrosecond);

void BM_BaselineEmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_BaselineEmptyTick);

}  // namespace
