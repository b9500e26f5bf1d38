// One run of the later refresh sections on a form: the Condition page with
// twelve linked instruments (values changing every run, so every label is
// rewritten), with the analyzer, the Settings status, and a firmware block
// step, beside an empty tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "comm/analyzer_state.h"
#include "comm/firmware_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "display/refresh_sections.h"
#include "form/main_form.h"
#include "lang/msg_table.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;

void Model(uint8_t tp) {
  DvcTp = tp;
  SetDvcPrms();
}

void BM_ConditionInstruments(benchmark::State& state) {
  Model(kQVMH1);
  InstrCnnctd.fill(1);
  uint32_t k = 0;
  for (auto _ : state) {
    ++k;
    for (int i = 0; i < kChannels; ++i) {
      InstrOTm[i] = k * 0.1;
      InstrCanQ[i] = 40 + (k % 80) * 0.1;
      InstrMemPnts[i] = k % 1000;
      InstrMemPntsMx[i] = 1000;
      InstrFrPrgrs[i] = static_cast<uint8_t>(k % 100);
      for (auto& row : InstrCndFlg) row[i] = static_cast<uint8_t>(k & 1);
    }
    RfrshCndPg();
  }
}
BENCHMARK(BM_ConditionInstruments)->Unit(benchmark::kMicrosecond);

// The usual run: nothing changed since the last one.
void BM_ConditionInstrumentsSteady(benchmark::State& state) {
  Model(kQVMH1);
  InstrCnnctd.fill(1);
  for (auto _ : state) RfrshCndPg();
}
BENCHMARK(BM_ConditionInstrumentsSteady)->Unit(benchmark::kMicrosecond);

void BM_ConditionAnalyzer(benchmark::State& state) {
  Model(kQVMB12);
  AnlzLnk = 1;
  ChVld.fill(1);
  uint32_t k = 0;
  for (auto _ : state) {
    ++k;
    DvcCnd.U12Avg = 12 + (k % 10) * 0.01;
    for (auto& row : ChCndFlg) row.fill(static_cast<uint8_t>(k & 1));
    ChCanQ.fill(static_cast<uint8_t>(k % 101));
    RfrshCndPg();
  }
}
BENCHMARK(BM_ConditionAnalyzer)->Unit(benchmark::kMicrosecond);

void BM_SettingsStatus(benchmark::State& state) {
  Model(kQVMB12);
  AnlzLnk = 1;
  KmtrLnk = 0;
  uint64_t k = 0;
  for (auto _ : state) {
    ++k;
    DvcKpCnt = k % 5000;
    DvcKpCntMx = 5000;
    FrmPrdAvg = 0.2 + (k % 7) * 0.001;
    RfrshSttngsPg();
  }
}
BENCHMARK(BM_SettingsStatus)->Unit(benchmark::kMicrosecond);

void BM_FirmwareBlockStep(benchmark::State& state) {
  Model(kQVMM);
  FwUpdD = 1;
  InstrCnnctd[0] = 1;
  FwRspFlg = {1, 1, 1, 1, 1, 1};
  for (auto _ : state) {
    if (FwUpdSt != 6) {
      FwUpdSt = 6;
      FwPg = 8;
      FwBlkNm = 1;
    }
    FwRspPg = FwPg;
    FwRspBlk = FwBlkNm;
    RfrshFwUpd();
  }
}
BENCHMARK(BM_FirmwareBlockStep)->Unit(benchmark::kMicrosecond);

// Baseline: a tick that does nothing.
void BM_EmptyTick(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyTick);

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, [] {
    SetMsgTxtEnglish();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
  }, [] { form.reset(); });
}
