// The verification of a mid-voltage analyzer channel: one channel's whole
// run (about 1,400 service ticks, each with its step, its report lines and
// the panel rules of the tick) beside a service tick with nothing running and
// an empty tick; and the save of a twelve-channel report (about 11,000
// lines) beside writing the same bytes with write(2) and fsync.
//
// The bench is simulated in the process, once a second before each tick: the
// analyzer takes the mode it was asked for and reports what it measures, the
// switch follows the panel's radio buttons, the supply takes one request and
// the multimeter reads the supply or the shunt.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "comm/switch_link.h"
#include "core/device_models.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/text_file.h"
#include "service/run_control.h"
#include "service/service_state.h"
#include "service/step_frame.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;
std::unique_ptr<QTemporaryDir> work;

// Messages (the end of a run) are taken and answered at once.
class QuietDialogs : public plat::DialogHost {
 public:
  plat::MsgResult message(const QString&, const QString&, plat::MsgButtons, plat::MsgIcon) override { return {}; }
  std::optional<QString> fileDialog(const plat::FileDialogRequest&) override { return std::nullopt; }
  std::optional<plat::Colour> colourDialog(plat::Colour) override { return std::nullopt; }
} quiet;

constexpr double kSupplyVolts[18] = {0.25, 0.5, 1, 2, 2.232, 2.732, 3, 3.232, 3.732, 4.5, 5, 10, 15, 20, 30, 40, 60, 76};
constexpr double kServiceLsb[4] = {1e-3, 2e-4, 5e-5, 1e-5};
constexpr double kMainLsb[4] = {1e-6, 2e-7, 5e-8, 1e-8};
constexpr double kShuntG[9] = {0, 0.5004599226689328, 0, 2.476023427143258, 0, 9.947675228299146, 0, 49.66824098434507, 0};

// The simulated analyzer, supply, switch and multimeter.
struct Simulation {
  double supplyVolts = 0;
  bool supplyOn = false;

  void second() {
    const auto c = static_cast<std::size_t>(ClVrfCh - 1);
    const bool channel = ClVrfCh >= 1 && ClVrfCh <= DvcChCnt;
    // Analyzer: the mode asked for, the object on while it is driven.
    if (channel && ClMdSndCnt > 0) {
      ChSt[c] = ClMd;
      ClMdSndCnt = 0;
    }
    // Switch: what the radio buttons command.
    GtClbtrCmd();
    const uint8_t relay = ClbtrCmd[0];
    ClbtrChMsk = relay >= 1 && relay <= 32 ? 1u << (relay - 1) : 0u;
    static const uint8_t kMeter[3] = {0, 8, 4}, kSource[4] = {0, 2, 1, 16};
    ClbtrMd = static_cast<uint8_t>((ClbtrCmd[1] < 3 ? kMeter[ClbtrCmd[1]] : 0) | (ClbtrCmd[2] < 4 ? kSource[ClbtrCmd[2]] : 0));
    ClbtrIRng = ClbtrCmd[3];
    // Supply: one request a second.
    bool served = false;
    for (std::size_t i = 0; i < PsVReq.size() && !served; ++i)
      if (PsVReq[i]) {
        PsVReq[i] = 0;
        supplyVolts = kSupplyVolts[i];
        served = true;
      }
    if (!served && PsOnReq) {
      PsOnReq = 0;
      supplyOn = true;
    } else if (!served && PsOffReq) {
      PsOffReq = 0;
      supplyOn = false;
    }
    DmmRngReq = {};
    const double output = supplyOn ? supplyVolts : 0.0;
    // The device's current and the analyzer's reading of the mode's sensor.
    double amps = 0;
    int32_t count = 0;
    const uint8_t mode = channel ? ChSt[c] : 1;
    if (mode >= 136 && mode <= 158 && (mode - 135) % 3 != 0) {
      const int r = 3 - (mode - 135) / 3 / 2;
      amps = ClVl * kServiceLsb[r];
      count = static_cast<int32_t>(std::lround(std::abs(amps) / ((mode - 135) % 3 == 2 ? kMainLsb[r] : kServiceLsb[r]))) + 1;
    } else if (mode >= 131 && mode <= 134) {
      count = static_cast<int32_t>(std::lround(output / (mode <= 132 ? 0.002 : 0.000002))) + 1;
    } else if (mode == 160) {
      count = static_cast<int32_t>(std::lround((output - 2.732) * 10000)) + 3;
    }
    if (channel) ChCndFlg[0][c] = mode >= 130 && mode <= 158 ? 1 : 0;
    ClMsVl = count;
    ClMsT = 1620;
    // Multimeter: the shunt on the current path, the supply on the voltmeter path.
    double reading = 0.000003;
    if (ClbtrMd & 4) reading = kShuntG[ClbtrIRng] > 0 ? amps / kShuntG[ClbtrIRng] * 1.0002 : reading;
    else if ((ClbtrMd & 8) && (ClbtrMd & 16)) reading = output * 1.0002;
    DmmVl = reading;
    ++referenceTick;
    dmmReadingTick = referenceTick;
  }
};

// A verification of the checked channels, started as the start button does
// it for an automatic run, the switch and supply at rest; ticks until it ends.
int verify(int channels) {
  SettingsPage& s = form->Settings;
  for (int n = 0; n < 16; ++n) s.CheckB_ClCh[static_cast<std::size_t>(n)]->setCheckedState(n < channels);
  ChSt.fill(1);
  ChCndFlg[0] = {};
  s.Memo_ClRprt->clearLines();
  s.RadioB_Vrf->setCheckedState(true);
  s.RadioB_ClVrfAuto->setCheckedState(true);
  ButtonClStartClick();
  Simulation sim;
  int ticks = 0;
  while (VrfMdOn && ticks < 20000) {
    sim.second();
    TimerClVrfTimer();
    ++ticks;
  }
  return ticks;
}

void BM_VerifyOneChannel(benchmark::State& state) {
  int ticks = 0;
  for (auto _ : state) {
    ticks = verify(1);
    benchmark::DoNotOptimize(ticks);
  }
  // A run that ends normally leaves the channel past the last; a stop leaves none.
  if (ClVrfCh != DvcChCnt + 1) state.SkipWithError("the run did not end normally");
  state.counters["ticks"] = ticks;
  state.counters["lines"] = form->Settings.Memo_ClRprt->lineCount();
  state.SetItemsProcessed(state.iterations() * ticks);
}
BENCHMARK(BM_VerifyOneChannel)->Unit(benchmark::kMillisecond);

// Baselines: the service tick with nothing running, and an empty tick.
void BM_ServiceTickIdle(benchmark::State& state) {
  VrfMdOn = 0;
  VrfRun = 0;
  for (auto _ : state) {
    TimerClVrfTimer();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ServiceTickIdle)->Unit(benchmark::kMicrosecond);

void BM_EmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyTick);

// The report of twelve channels, saved as the save button does.
void BM_SaveReport12Channels(benchmark::State& state) {
  static const int ticks = verify(12);
  if (ClVrfCh != DvcChCnt + 1) state.SkipWithError("the run did not end normally");
  const plat::Memo* memo = form->Settings.Memo_ClRprt;
  const QString path = work->filePath(QStringLiteral("report.txt"));
  for (auto _ : state) {
    if (!memo->saveToFile(path)) state.SkipWithError("the save failed");
  }
  state.counters["lines"] = memo->lineCount();
  state.counters["ticks"] = ticks;
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_SaveReport12Channels)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes with write(2) and fsync into one file.
void BM_WriteReportBytes(benchmark::State& state) {
  const QByteArray bytes = [] {
    QFile f(work->filePath(QStringLiteral("report.txt")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  if (bytes.isEmpty()) {
    state.SkipWithError("run BM_SaveReport12Channels first");
    return;
  }
  const QByteArray path = QFile::encodeName(work->filePath(QStringLiteral("plain.txt")));
  for (auto _ : state) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())));
    ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_WriteReportBytes)->Unit(benchmark::kMillisecond);

void setUp() {
  work = std::make_unique<QTemporaryDir>();
  QDir::setCurrent(work->path());
  plat::setDialogHost(&quiet);
  SetMsgTxtEnglish();
  form = std::make_unique<TMF>();
  form->createRunTimeControls();
  DvcTp = kQVMB12;
  SetDvcPrms();
  AnlzLnk = 1;
  KmtrLnk = 1;
  ChSt.fill(1);
  SettingsPage& s = form->Settings;
  s.EditPASSWORD->setText(QStringLiteral("8270"));
  for (plat::CheckBox* c : {s.CheckB_DM3068, s.CheckB_M8812, s.CheckB_KMTR}) c->setCheckedState(true);
  TimerClVrfTimer();
}

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, setUp, [] {
    form.reset();
    plat::setDialogHost(nullptr);
    work.reset();
  });
}
