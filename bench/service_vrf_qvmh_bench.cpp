// One simulated QVMH1 instrument's whole automatic verification (about 520
// service ticks: preparation, five voltage points, eight current groups,
// hand-over and both summaries), tick by tick through the service timer's
// handler, beside an empty service tick: the same handler with no run
// active. The devices answer at once between the ticks (the tests'
// InstantBench), so the figures are the program's own work on the GUI
// thread.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/service/vrf_stp_qvmh_devices.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "service/run_control.h"
#include "service/service_state.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;

// Messages are taken and dropped: the run's closing message must not block.
class SilentHost : public plat::DialogHost {
 public:
  plat::MsgResult message(const QString&, const QString&, plat::MsgButtons, plat::MsgIcon) override { return plat::MsgResult::Ok; }
  std::optional<QString> fileDialog(const plat::FileDialogRequest&) override { return std::nullopt; }
  std::optional<plat::Colour> colourDialog(plat::Colour) override { return std::nullopt; }
} silentHost;

// One whole verification per iteration: Start, then ticks until the run ends.
void BM_VerificationOfOneInstrument(benchmark::State& state) {
  int64_t ticks = 0;
  for (auto _ : state) {
    servicetest::InstantBench devices;
    devices.instruments.emplace(1, servicetest::QvmhInstrument{0.0013, {0.0002, 0.0001, 0.0003, 0.0004}, {}, {}, {}, {}, 31});
    InstrSt[0] = 1;
    ButtonClStartClick();
    while (VrfMdOn) {
      devices.second();
      TimerClVrfTimer();
      ++ticks;
    }
    if (ClVrfCh != DvcChCnt + 1) state.SkipWithError("the verification did not end");
    benchmark::DoNotOptimize(form->Settings.Memo_ClRprt->lineCount());
  }
  state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
  state.counters["per_tick"] =
      benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VerificationOfOneInstrument)->Unit(benchmark::kMillisecond);

// Baseline: the service tick with nothing running.
void BM_EmptyServiceTick(benchmark::State& state) {
  for (auto _ : state) {
    TimerClVrfTimer();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EmptyServiceTick)->Unit(benchmark::kMicrosecond);

// The service panel unlocked for an automatic verification of instrument 1,
// with its link, the switch link and the three reference devices.
void setUp() {
  plat::setDialogHost(&silentHost);
  SetMsgTxtEnglish();
  form = std::make_unique<TMF>();
  form->createRunTimeControls();
  DvcTp = kQVMH1;
  SetDvcPrms();
  InstrCnnctd[0] = 1;
  InstrSt[0] = 1;
  KmtrLnk = 1;
  SettingsPage& s = form->Settings;
  s.EditPASSWORD->setText(QStringLiteral("8270"));
  for (plat::CheckBox* c : {s.CheckB_DM3068, s.CheckB_M8812, s.CheckB_KMTR}) c->setCheckedState(true);
  TimerClVrfTimer();
  s.RadioB_ClVrfAuto->setCheckedState(true);
  s.RadioB_Vrf->setCheckedState(true);
  s.CheckB_ClCh[0]->setCheckedState(true);
  TimerClVrfTimer();
}

void tearDown() {
  form.reset();
  plat::setDialogHost(nullptr);
}

}  // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv, setUp, tearDown); }
