// One channel's whole mid-voltage calibration (every tick from the start to
// the channel's end, 59 steps and 22 points, the report lines included)
// beside the service tick with nothing running and an empty loop. The bench
// around the machine is simulated in process: each simulated second the
// switch takes what its radios command, the supply its requests, the
// analyzer the mode and value requested, and the multimeter reads what they
// imply; then the real service tick runs.
#include <benchmark/benchmark.h>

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
#include "service/step_frame.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;

// Messages are counted, never shown.
class CountingHost : public plat::DialogHost {
 public:
  int messages = 0;
  plat::MsgResult message(const QString&, const QString&, plat::MsgButtons, plat::MsgIcon) override {
    ++messages;
    return plat::MsgResult::Ok;
  }
  std::optional<QString> fileDialog(const plat::FileDialogRequest&) override { return std::nullopt; }
  std::optional<plat::Colour> colourDialog(plat::Colour) override { return std::nullopt; }
} host;

// The simulated bench.
struct Bench {
  double supplyVolts = 0;
  bool supplyOn = false;
  int32_t sentValue = 0;
} bench;

constexpr std::array<double, 18> kSupplyVolts = {0.25, 0.5, 1, 2, 2.232, 2.732, 3, 3.232, 3.732,
                                                 4.5,  5,   10, 15, 20, 30, 40, 60, 76};
constexpr std::array<double, 9> kConductance = {0, 0.5004599226689328, 0, 2.476023427143258, 0,
                                                9.947675228299146, 0, 49.66824098434507, 0};

double testCurrent(int mode) {
  if (mode < 96 || mode > 118 || (mode - 96) % 3 == 2) return 0;
  static constexpr double kAmps[] = {0.083127, 0.431873, 1.628337, 8.311327};
  const double amps = kAmps[(mode - 96) / 6];
  return (mode - 96) % 6 < 3 ? amps : -amps;
}

// The analyzer's own reading of the sensor of its mode, in its units.
int32_t reading(int mode) {
  if (bench.sentValue != 0) return mode == 120 || mode == 122 ? bench.sentValue : (bench.sentValue & 0xFFFFFF);
  const double v = bench.supplyOn ? bench.supplyVolts : 0;
  if (mode == 84 || mode == 86) return static_cast<int32_t>(std::lround(v / 0.002));
  if (mode == 88 || mode == 90) return static_cast<int32_t>(std::lround(v / 0.000002));
  if (mode == 120 || mode == 122) return static_cast<int32_t>(std::lround((v - 2.732) * 100 / 0.01));
  static constexpr double kService[] = {0.00001, 0.00005, 0.0002, 0.001};
  static constexpr double kMain[] = {0.00000001, 0.00000005, 0.0000002, 0.000001};
  const double amps = std::fabs(testCurrent(mode));
  if (amps == 0) return 0;
  const int k = mode - 96;
  return static_cast<int32_t>(std::lround(amps / ((k % 3 == 0 ? kService : kMain)[k / 6])));
}

void simulatedSecond() {
  // The switch reports what the last answer commanded.
  GtClbtrCmd();
  const uint8_t relay = ClbtrCmd[0];
  ClbtrChMsk = relay >= 1 && relay <= 32 ? 1u << (relay - 1) : 0;
  static constexpr uint8_t kMeterBits[] = {0, 8, 4}, kSourceBits[] = {0, 2, 1, 16};
  ClbtrMd = static_cast<uint8_t>((ClbtrCmd[1] < 3 ? kMeterBits[ClbtrCmd[1]] : 0) | (ClbtrCmd[2] < 4 ? kSourceBits[ClbtrCmd[2]] : 0));
  ClbtrIRng = ClbtrCmd[3];
  // The supply and the multimeter take their requests.
  for (std::size_t i = 0; i < PsVReq.size(); ++i)
    if (PsVReq[i]) {
      bench.supplyVolts = kSupplyVolts[i];
      PsVReq[i] = 0;
    }
  if (PsOnReq) bench.supplyOn = true;
  if (PsOffReq) bench.supplyOn = false;
  PsOnReq = PsOffReq = 0;
  DmmRngReq = {};
  // The analyzer takes the mode and value requested and reports its reading.
  const int ch = ClVrfCh >= 1 && ClVrfCh <= 12 ? ClVrfCh - 1 : 0;
  if (ClMdSndCnt > 0 || ClVlReSnd) {
    ChSt[ch] = ClMd;
    bench.sentValue = ClVl;
    if (ClMdSndCnt > 0) --ClMdSndCnt;
    ClVlReSnd = 0;
  }
  const int mode = ChSt[ch];
  ChCndFlg[0][ch] = mode >= 81 && mode <= 118;
  ClMsVl = reading(mode);
  // The multimeter reads the current across the shunt or the supply on the voltmeter path.
  double v = 0.000003;
  if ((ClbtrMd & 4) && ClbtrIRng < kConductance.size() && kConductance[ClbtrIRng] > 0)
    v = testCurrent(mode) / kConductance[ClbtrIRng];
  else if ((ClbtrMd & 8) && (ClbtrMd & 16) && bench.supplyOn)
    v = bench.supplyVolts;
  DmmVl = v == 0 ? 0.000003 : v;
  ++referenceTick;
  dmmReadingTick = referenceTick;
}

// Starts the calibration of channel 1 and runs it to its end; the number of ticks.
int calibrateOneChannel(void (*tick)()) {
  ChSt[0] = 1;
  ButtonClStartClick();
  int ticks = 0;
  while (ClMdOn && ticks < 2000) {
    simulatedSecond();
    tick();
    ++ticks;
  }
  return ticks;
}

// The calibration half of the service tick alone (no panel rules).
void calibrationTick() {
  clVrfStpClockTick();
  ClTck();
  DmmAvgRdy = 0;
}

// Through the whole service tick, or through its calibration half alone (no
// panel rules).
void BM_ChannelCalibration(benchmark::State& state, void (*tick)()) {
  int ticks = 0;
  for (auto _ : state) {
    ticks = calibrateOneChannel(tick);
    benchmark::ClobberMemory();
  }
  state.counters["ticks"] = ticks;
  state.counters["lines"] = form->Settings.Memo_ClRprt->lineCount();
  if (ClVrfStp != 0 || host.messages == 0) state.SkipWithError("the channel did not complete");
}
BENCHMARK_CAPTURE(BM_ChannelCalibration, serviceTick, TimerClVrfTimer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChannelCalibration, stepsOnly, calibrationTick)->Unit(benchmark::kMillisecond);

// Baseline: the service tick with the panel shown and nothing running.
void BM_ServiceTickIdle(benchmark::State& state) {
  for (auto _ : state) {
    TimerClVrfTimer();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ServiceTickIdle)->Unit(benchmark::kMicrosecond);

// Baseline: an empty tick.
void BM_EmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyTick);

void setUp() {
  SetMsgTxtEnglish();
  plat::setDialogHost(&host);
  form = std::make_unique<TMF>();
  form->createRunTimeControls();
  bindServiceHandlers();
  DvcTp = kQVMB2;
  SetDvcPrms();
  AnlzLnk = 1;
  KmtrLnk = 1;
  ChSt.fill(1);
  SettingsPage& s = form->Settings;
  s.EditPASSWORD->setText(QStringLiteral("8270"));
  for (plat::CheckBox* c : {s.CheckB_DM3068, s.CheckB_M8812, s.CheckB_KMTR}) c->setCheckedState(true);
  s.CheckB_ClCh[0]->setCheckedState(true);
  TimerClVrfTimer();
  s.RadioB_ClVrfAuto->setCheckedState(true);
  s.RadioB_Cl->setCheckedState(true);
  TimerClVrfTimer();
}

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, setUp, [] {
    form.reset();
    plat::setDialogHost(nullptr);
  });
}
