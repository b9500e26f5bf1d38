// One 10 ms tick of the PC-run sequencer with twelve instruments in four
// groups of three (charge with -dU, scanning, impulses, MPPT), records on
// every tick ("100Hz"), beside an empty tick over the same twelve places.
#include <benchmark/benchmark.h>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "run/pc_run/pc_run.h"
#include "run/pc_run_state.h"
#include "run/record_writer.h"
#include "run/run_clock.h"

namespace {

double now = 0;
int64_t records = 0;

void countRecord(uint8_t, int32_t, uint8_t, double, double, double, double, double, uint8_t) { ++records; }

void setUpGroups(GrpRecordWriter writer) {
  ResetPcRunState();
  ResetLinkState();
  ResetEditorState();
  ResetStepState();
  ResetProgramState();
  DvcTp = kQVMH1;
  SetDvcPrms();
  now = 0;
  setRunClock([] { return now; });
  GrpRecWriter = writer;
  const struct {
    uint8_t type;
    double p1, p2, p3, p4, p5, p6;
  } steps[4] = {{1, 3.0, 4.2, 1e9, 0, 0, 0},
                {9, 3.0, 4.0, 1e9, 0, 0, 0},
                {14, 2.0, -1.0, 2.0, 1.0, kNotSet, 1e9},
                {23, 0.001, 1.0, 1e9, 0, 0, 0}};
  for (int g = 0; g < 4; ++g) {
    const int m = 3 * g;
    for (int k = 0; k < 3; ++k) {
      ChMstr[m + k] = k == 0 ? 1 : 0;
      InstrCnnctd[m + k] = 1;
      InstrCndFlg[4][m + k] = 1;
      ChU[m + k] = g == 3 ? 12.0 : 3.5;
      ChI[m + k] = g == 3 ? -1.0 : 1.0;
    }
    GrpSz[m] = 3;
    ChIChLmt[m] = ChIDChLmt[m] = kNotSet;
    ChdU[m] = 0.01;
    StpCHdUnF[m][0] = 1;
    StpMd[m][0] = steps[g].type;
    StpP1[m][0] = steps[g].p1;
    StpP2[m][0] = steps[g].p2;
    StpP3[m][0] = steps[g].p3;
    StpP4[m][0] = steps[g].p4;
    StpP5[m][0] = steps[g].p5;
    StpP6[m][0] = steps[g].p6;
    ChRwPrd[m] = 0;
    PcRun[m] = 1;
    BgnGrpStp(m);
    for (int k = 1; k < 3; ++k) PcRun[m + k] = 1;
  }
  // Every member follows its master's code.
  for (int m = 0; m < 12; m += 3)
    for (int k = 0; k < 3; ++k) InstrSt[m + k] = RmtMd[m];
}

void BM_TickTwelveInstruments(benchmark::State& state) {
  setUpGroups(countRecord);
  records = 0;
  for (auto _ : state) {
    now += 0.01;
    PllTmrTimer();
    for (int m = 0; m < 12; m += 3)
      for (int k = 0; k < 3; ++k) InstrSt[m + k] = RmtMd[m];
  }
  state.counters["records/tick"] = static_cast<double>(records) / static_cast<double>(state.iterations());
  if (RmtMd[0] != 43 || RmtMd[9] != 65) state.SkipWithError("a group left its step");
  setRunClock({});
  GrpRecWriter = SvSmplRecT;
}
BENCHMARK(BM_TickTwelveInstruments);

// The same with the record writer itself (channels without result files:
// each record is checked and acknowledged, then dropped).
void BM_TickTwelveInstrumentsThroughTheWriter(benchmark::State& state) {
  setUpGroups(SvSmplRecT);
  for (auto _ : state) {
    now += 0.01;
    PllTmrTimer();
    for (int m = 0; m < 12; m += 3)
      for (int k = 0; k < 3; ++k) InstrSt[m + k] = RmtMd[m];
  }
  setRunClock({});
}
BENCHMARK(BM_TickTwelveInstrumentsThroughTheWriter);

// Baseline: a tick that visits the twelve places and finds nothing to do.
void BM_EmptyTick(benchmark::State& state) {
  ResetPcRunState();
  for (auto _ : state) {
    now += 0.01;
    for (int i = 0; i < 12; ++i) {
      benchmark::DoNotOptimize(PcRun[i]);
      RunGrpTck(i);
    }
    for (int i = 0; i < 12; ++i) benchmark::DoNotOptimize(InstrSt[i]);
  }
}
BENCHMARK(BM_EmptyTick);

}  // namespace
