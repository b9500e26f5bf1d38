// The whole automatic calibration of one simulated high-power instrument
// (QVMH1): every service tick from Start to the end of the run (some four
// hundred ticks, the panel rules, progress list, data panel and report
// included), beside an empty tick and an idle service tick. The instrument,
// the switch, the supply and the multimeter are simulated in-process between
// the ticks, as their links and the reference tick would leave the state.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <array>
#include <cmath>
#include <memory>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "comm/switch_link.h"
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

// Messages are taken and dropped: no modal box in a benchmark.
class SilentDialogs : public plat::DialogHost {
 public:
  plat::MsgResult message(const QString&, const QString&, plat::MsgButtons, plat::MsgIcon) override {
    ++messages;
    return plat::MsgResult::Ok;
  }
  std::optional<QString> fileDialog(const plat::FileDialogRequest&) override { return std::nullopt; }
  std::optional<plat::Colour> colourDialog(plat::Colour) override { return std::nullopt; }
  int messages = 0;
} silentDialogs;

// The instrument's truth: zeros of its ADC inputs, counts per volt and per
// ampere, the current each sub-range drives, the shunts' conductances.
constexpr std::array<int32_t, 9> kZero = {40, 41, 100000, 101000, 2, 120, 0, 300000, 290000};
constexpr std::array<double, 9> kPerVolt = {0, 0, 0, 0, 76, 75, 0, 150000, 149000};
constexpr double kPerAmp[4][4] = {
    {104.4, 509, 2760, 16375}, {101.6, 496, 2689, 15895}, {243600, 1190000, 6450000, 38375000}, {238000, 1170000, 6290000, 37000000}};
constexpr double kAmps[4] = {25, 5, 1, 0.2};
constexpr double kConductance[9] = {0, 0.5004599226689328, 0.9988154049297534, 2.476023427143258, 5.148047551485624,
                                    0, 24.76311603203753, 0, 124.0299309029255};
constexpr double kPsVolts[18] = {0.25, 0.5, 1, 2, 2.232, 2.732, 3, 3.232, 3.732, 4.5, 5, 10, 15, 20, 30, 40, 60, 76};

// What the links and the reference tick leave in the shared state, one
// simulated second at a time.
struct Simulation {
  uint8_t pendingMode = 1;  // the mode the last answer carried: entered at the next frame
  uint8_t storeAsked = 0;   // the last answer asked for a store: acknowledged at the next frame
  std::array<uint8_t, 4> command{};  // the switch command of the last answer
  double psSet = 0;
  bool psOn = false;
  std::array<int32_t, 37> block{};

  void reset() {
    *this = Simulation{};
    for (int i = 0; i < 28; ++i) block[static_cast<std::size_t>(9 + i)] = 1000 + i;
  }

  void instrument() {
    const uint8_t mode = pendingMode;
    InstrSt[0] = mode;
    const int sub = mode >= 99 && mode <= 102 ? 0 : mode >= 95 && mode <= 98 ? 1 : mode >= 91 && mode <= 94 ? 2 : 3;
    const bool drives = mode >= 88 && mode <= 102 && mode % 2 == 0;
    const double amps = drives ? ((mode - 88) % 4 == 0 ? kAmps[sub] : -kAmps[sub]) : 0.0;
    const double volts = mode >= 81 && mode <= 84 && psOn ? psSet : 0.0;
    InstrStsFlg[0] = (mode >= 81 && mode <= 84) || drives;
    ChIRng[0] = static_cast<uint8_t>(sub);
    ChTInvD[0] = 25;
    for (int k = 0; k < 4; ++k) {
      const bool flows = k % 2 == 0 ? amps > 0 : amps < 0;
      block[static_cast<std::size_t>(k)] = kZero[static_cast<std::size_t>(k)] + (flows ? static_cast<int32_t>(std::lround(std::fabs(amps) * kPerAmp[k][sub])) : 0);
    }
    for (int k : {4, 5, 7, 8}) block[static_cast<std::size_t>(k)] = kZero[static_cast<std::size_t>(k)] + static_cast<int32_t>(std::lround(volts * kPerVolt[static_cast<std::size_t>(k)]));
    if (storeAsked) ClCoefSvOn = 0;
    ClCoefRd = block;
    ClCoefRdOk = 1;
    // The answer to this frame: the mode, the applied coefficients, the store.
    pendingMode = ClMd;
    if (ClCoefWrOn)
      for (int i = 0; i < 28; ++i) block[static_cast<std::size_t>(9 + i)] = static_cast<int32_t>(ClCoefWr[static_cast<std::size_t>(i)]);
    storeAsked = ClCoefSvOn;
    deviceAmps = amps;
  }

  // The switch reports what the last answer commanded, then gets the radios' command.
  void calibratorSwitch() {
    const uint8_t relay = command[0];
    ClbtrChMsk = relay == 0 ? 0u : 1u << (relay - 1);  // codes 17 to 32 are bits 16 to 31
    ClbtrMd = static_cast<uint8_t>((command[1] == 1 ? 8 : command[1] == 2 ? 4 : 0) |
                                   (command[2] == 1 ? 2 : command[2] == 2 ? 1 : command[2] == 3 ? 16 : 0));
    ClbtrIRng = command[3];
    GtClbtrCmd();
    command = ClbtrCmd;
  }

  // One reference tick: one supply command, and a multimeter reading unless
  // a range command goes out instead.
  void references() {
    ++referenceTick;
    bool served = false;
    for (std::size_t k = 0; k < PsVReq.size() && !served; ++k)
      if (PsVReq[k]) {
        PsVReq[k] = 0;
        psSet = kPsVolts[k];
        served = true;
      }
    if (!served && PsOnReq) {
      PsOnReq = 0;
      psOn = true;
    } else if (!served && PsOffReq) {
      PsOffReq = 0;
      psOn = false;
    }
    for (uint8_t& r : DmmRngReq)
      if (r) {
        r = 0;
        return;
      }
    double v = 0.000003;
    if (ClbtrMd & 4) v = deviceAmps / kConductance[ClbtrIRng];
    else if ((ClbtrMd & 8) && (ClbtrMd & 16) && psOn) v = psSet;
    DmmVl = v;
    dmmReadingTick = referenceTick;
    if (++DmmAvgN % 8 == 0) DmmAvgRdy = 1;
  }

  void second() {
    instrument();
    calibratorSwitch();
    references();
    TimerClVrfTimer();
  }

  double deviceAmps = 0;
} sim;

void startRun() {
  sim.reset();
  InstrSt[0] = 1;
  ClbtrChMsk = 0;
  ClbtrMd = 0;
  ClbtrIRng = 0;
  TimerClVrfTimer();
  MF->Settings.ButtonClStart->click();
}

// One instrument's whole calibration, Start to the end of the run.
void BM_OneInstrumentCalibration(benchmark::State& state) {
  int64_t ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    startRun();
    state.ResumeTiming();
    if (!ClRun) state.SkipWithError("the run did not start");
    int n = 0;
    while (ClMdOn && n < 2000) {
      sim.second();
      ++n;
    }
    if (ClMdOn || ClVrfCh != 0) state.SkipWithError("the calibration did not end");
    ticks += n;
    benchmark::ClobberMemory();
  }
  state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks) / static_cast<double>(state.iterations()));
  state.counters["per_tick"] =
      benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneInstrumentCalibration)->Unit(benchmark::kMillisecond);

// A service tick with nothing running: the panel rules only.
void BM_IdleServiceTick(benchmark::State& state) {
  ClMdOn = 0;
  ClRun = 0;
  for (auto _ : state) {
    TimerClVrfTimer();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IdleServiceTick)->Unit(benchmark::kMicrosecond);

// Baseline: an empty tick.
void BM_EmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyTick);

void setUp() {
  SetMsgTxtEnglish();
  plat::setDialogHost(&silentDialogs);
  form = std::make_unique<TMF>();
  form->createRunTimeControls();
  bindServiceHandlers();
  DvcTp = kQVMH1;
  SetDvcPrms();
  InstrCnnctd[0] = 1;
  KmtrLnk = 1;
  SettingsPage& s = form->Settings;
  s.EditPASSWORD->setText(QStringLiteral("8270"));
  for (plat::CheckBox* c : {s.CheckB_DM3068, s.CheckB_M8812, s.CheckB_KMTR}) c->setCheckedState(true);
  TimerClVrfTimer();
  s.RadioB_ClVrfAuto->setCheckedState(true);
  s.RadioB_Cl->setCheckedState(true);
  s.CheckB_ClCh[0]->setCheckedState(true);
}

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, setUp, [] {
    form.reset();
    plat::setDialogHost(nullptr);
  });
}
