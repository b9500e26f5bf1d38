// Costs of the per-frame work of the command and status exchange: encoding a
// channel's 48 program rows into step slots, checking a received 512-byte
// frame and sealing a command frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "comm/check_blocks.h"
#include "comm/step_slots.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "editor/step_state.h"
#include "run/table_state.h"

namespace {

struct Step {
  uint8_t md;
  double p1, p2, p3, p4, p5, p6;
  uint8_t pesr, desr, dU;
};

bool IsImpulse(uint8_t md, bool lowVoltage) {
  return lowVoltage ? (md >= 13 && md <= 15) : (md >= 13 && md <= 16);
}

// Fills the 48 rows of channel ch from a repeating list of steps, the way the
// editor compiles them: an impulse step takes the row below it (code 0) and
// never starts on rows 2, 44 or 47, the last rows of their groups.
void FillProgram(int ch, const std::vector<Step>& steps, bool lowVoltage) {
  std::size_t next = 0;
  for (int k = 0; k < kSteps;) {
    Step s = steps[next++ % steps.size()];
    const bool lastOfGroup = k == 2 || k == 44 || k == 47;
    if (IsImpulse(s.md, lowVoltage) && lastOfGroup) continue;
    StpMd[ch][k] = s.md;
    StpP1[ch][k] = s.p1;
    StpP2[ch][k] = s.p2;
    StpP3[ch][k] = s.p3;
    StpP4[ch][k] = s.p4;
    StpP5[ch][k] = s.p5;
    StpP6[ch][k] = s.p6;
    StpPESR[ch][k] = s.pesr;
    StpDESR[ch][k] = s.desr;
    StpCHdUnF[ch][k] = s.dU;
    if (IsImpulse(s.md, lowVoltage)) {
      StpMd[ch][k + 1] = 0;
      k += 2;
    } else {
      k += 1;
    }
  }
}

void UseLowVoltageProgram() {
  DvcTp = kQVMA1;
  SetDvcPrms();
  const std::vector<Step> steps = {
      {1, 0.5, 4.2, 10800, 0, 0, 0, 3, 10, 1},      // Charge CC
      {3, 4.2, 0.05, 3600, 0, 0, 0, 0, 0, 0},       // Charge CV
      {8, 0, 0, 600, 0, 0, 0, 0, 0, 0},             // Rest
      {4, -1.0, 3.0, 7200, 0, 0, 0, 4, 12, 0},      // Discharge CC
      {2, 2.0, -222.0, 3600, 0, 0, 0, 0, 0, 0},     // Charge CP
      {5, -1.5, 3.0, 3600, 0, 0, 0, 0, 0, 0},       // Discharge CP
      {6, 10.0, 3.0, 3600, 0, 0, 0, 2, 8, 0},       // Discharge CR
      {7, 3.0, 0.1, 1800, 0, 0, 0, 0, 0, 0},        // Discharge CV
      {9, 3.0, 4.2, 600, 0, 0, 0, 0, 0, 0},         // Scanning U
      {10, 0.01, 0.5, 600, 0, 0, 0, 0, 0, 0},       // Scanning I
      {11, 0.1, 2.0, 600, 0, 0, 0, 0, 0, 0},        // Scanning P
      {12, 10.0, 1000.0, 600, 0, 0, 0, 0, 0, 0},    // Scanning R
      {13, 1.0, -0.2, 10, 5, 3.0, 3600, 0, 0, 0},   // Impulses I
      {14, 2.0, 0.5, 10, 5, -222.0, 3600, 0, 0, 0}, // Impulses P
      {15, 5.0, 50.0, 10, 5, 3.0, 3600, 0, 0, 0},   // Impulses R
      {16, 0, 3.0, 7200, 0, 0, 0, 0, 0, 0},         // Logger U
  };
  FillProgram(0, steps, true);
}

void UseInstrumentProgram() {
  DvcTp = kQVMB12;
  SetDvcPrms();
  TblRec[kTblI].MnVl = -2.0;
  TblRec[kTblI].MxVl = 3.0;
  TblRec[kTblP].MnVl = 0.5;
  TblRec[kTblP].MxVl = 10.0;
  TblRec[kTblR].MnVl = 5.0;
  TblRec[kTblR].MxVl = 100.0;
  ChULLmt[1] = 2.5;
  ChUHLmt[1] = 4.2;
  const std::vector<Step> steps = {
      {1, 2.0, 4.2, 10800, 0, 0, 0, 3, 10, 1},        // Charge CC
      {3, 4.2, 0.1, 3600, 0, 0, 0, 0, 0, 0},          // Charge CV
      {8, 0, 0, 600, 0, 0, 0, 0, 0, 0},               // Rest
      {4, 5.0, 3.0, 7200, 0, 0, 0, 4, 12, 0},         // Discharge CC
      {2, 20.0, -222.0, 3600, 0, 0, 0, 0, 0, 0},      // Charge CP
      {5, -15.0, 3.0, 3600, 0, 0, 0, 0, 0, 0},        // Discharge CP
      {6, 2.0, 3.0, 3600, 0, 0, 0, 2, 8, 0},          // Discharge CR
      {7, 3.0, 0.5, 1800, 0, 0, 0, 0, 0, 0},          // Discharge CV
      {9, 3.0, 4.2, 600, 0, 0, 0, 0, 0, 0},           // Scanning U
      {10, -1.0, 4.0, 600, 0, 0, 0, 0, 0, 0},         // Scanning I
      {11, 1.0, 20.0, 600, 0, 0, 0, 0, 0, 0},         // Scanning P
      {12, 1.0, 100.0, 600, 0, 0, 0, 0, 0, 0},        // Scanning R
      {13, 4.0, 3.5, 10, 5, -222.0, 3600, 0, 0, 0},   // Impulses U
      {14, 5.0, -1.0, 10, 5, 3.0, 3600, 0, 0, 0},     // Impulses I
      {15, 10.0, 1.0, 10, 5, -222.0, 3600, 0, 0, 0},  // Impulses P
      {16, 1.0, 10.0, 10, 5, 3.0, 3600, 0, 0, 0},     // Impulses R
      {17, 0, 0, 0, 0, 3.7, 0, 0, 0, 0},              // Table U
      {18, 2.5, 4.2, 0, 0, 1.0, 0, 0, 0, 0},          // Table I
      {19, -222.0, 4.2, 0, 0, 2.0, 0, 0, 0, 0},       // Table P
      {20, 2.5, 0, 0, 0, 10.0, 0, 0, 0, 0},           // Table R
      {21, 0, 3.0, 7200, 0, 0, 0, 0, 0, 0},           // Logger U
      {22, 0, 0, 600, 0, 0, 0, 0, 0, 0},              // Pause
      {23, 0.01, 0.05, 3600, 0, 0, 0, 0, 0, 0},       // MPPT
  };
  FillProgram(1, steps, false);
}

void BM_EncPrgSlotsFormA(benchmark::State& state) {
  UseLowVoltageProgram();
  std::array<uint8_t, 512> frame{};
  for (auto _ : state) {
    EncPrgSlots(0, true, frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncPrgSlotsFormA);

void BM_EncPrgSlotsFormB(benchmark::State& state) {
  UseInstrumentProgram();
  StpRowESRIItemIndex = [](int row) { return row % 4; };
  std::array<uint8_t, 512> frame{};
  for (auto _ : state) {
    EncPrgSlots(1, false, frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncPrgSlotsFormB);

std::array<uint8_t, 512> RandomFrame() {
  std::mt19937 rng(1);
  std::array<uint8_t, 512> f{};
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  return f;
}

void BM_RxChkPrs512(benchmark::State& state) {
  auto frame = RandomFrame();
  // Seal it the way a device does, so that the check runs over every pair.
  unsigned s = 1;
  for (std::size_t i = 0; i < 502; ++i) s = (s + frame[i]) & 0xFFFF;
  for (int j = 0; j < 5; ++j) {
    frame[502 + 2 * j] = static_cast<uint8_t>(s >> 8);
    frame[503 + 2 * j] = static_cast<uint8_t>(s);
    s = (s + (s >> 8) + (s & 0xFF)) & 0xFFFF;
  }
  bool ok = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    ok = RxChkPrs(frame, kQvmSttsFrmB);
    benchmark::DoNotOptimize(ok);
  }
  if (!ok) state.SkipWithError("frame not accepted");
  state.SetBytesProcessed(state.iterations() * 512);
}
BENCHMARK(BM_RxChkPrs512);

void BM_TxChkPrs512(benchmark::State& state) {
  auto frame = RandomFrame();
  for (auto _ : state) {
    TxChkPrs(frame, kQvmCmdFrm);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 512);
}
BENCHMARK(BM_TxChkPrs512);

}  // namespace
