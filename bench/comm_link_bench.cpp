// Costs of the links' per-frame work on the GUI thread: decoding a
// full record block (46 records) and building its answer, the same through
// the frame assembler, an analyzer status frame of each form and an
// instrument status frame with 16 records, each with its answer, with the
// main form built and its "Settings" page shown (the read path writes
// controls there); the frame assembler alone on whole, split and garbage-led
// reads; beside them the copy of the same bytes as a baseline.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTabWidget>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/analyzer_answer.h"
#include "comm/analyzer_decode.h"
#include "comm/analyzer_link.h"
#include "comm/instrument_link.h"
#include "comm/record_sink.h"
#include "comm/link_state.h"
#include "comm/frame_assembler.h"
#include "core/device_models.h"
#include "device_frames.h"
#include "form/main_form.h"
#include "lang/msg_table.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;
uint64_t gRecords = 0;

// The event loop runs between two frames (untimed): the repaints and layout
// requests a frame posts do not pile up.
void betweenFrames(benchmark::State& state) {
  state.PauseTiming();
  QCoreApplication::processEvents();
  state.ResumeTiming();
}

void CountRec(uint8_t, int32_t, uint8_t, double, double, double, double, uint8_t) { ++gRecords; }
void CountRecT(uint8_t, int32_t, uint8_t, double t, double, double, double, double, uint8_t) {
  gRecords += t > -1000 ? 1 : 0;
}

using benchframes::Seal;

std::vector<uint8_t> RecordBlockB(uint8_t repeat) {
  std::vector<uint8_t> f(1024, 0);
  f[0] = 0x15;
  f[1] = kQVMB12;
  f[2] = repeat;
  f[3] = 0x12;
  f[4] = 0x34;
  f[5] = 46;
  for (int i = 0; i < 46; ++i) {
    uint8_t* r = f.data() + 6 + 22 * i;
    r[0] = static_cast<uint8_t>(i % 12);
    r[3] = static_cast<uint8_t>(i);
    r[4] = 3;
    r[5] = 4;
    r[9] = static_cast<uint8_t>(i);
    r[11] = 0x38;  // about 3.7 V
    r[15] = 0x26;
    r[18] = 0x09;
    r[20] = 0x0C;
    r[21] = 0x05;
  }
  Seal(f, 1018, 3);
  return f;
}

std::vector<uint8_t> StatusB(uint64_t clock) {
  std::vector<uint8_t> f(512, 0);
  f[0] = 0x10;
  f[1] = kQVMB12;
  for (int k = 0; k < 8; ++k) f[2 + k] = static_cast<uint8_t>(clock >> (56 - 8 * k));
  for (int k = 0; k < 12; ++k) f[41 + k] = 1;
  Seal(f, 502, 5);
  return f;
}

// Form A status frame (128 bytes, little-endian, check pairs low byte first).
std::vector<uint8_t> StatusA(uint64_t clock) {
  std::vector<uint8_t> f(128, 0);
  f[0] = 0x01;
  f[1] = kQVMA8;
  for (int k = 0; k < 5; ++k) f[2 + k] = static_cast<uint8_t>(clock >> (8 * k));
  for (int k = 0; k < 8; ++k) f[10 + k] = 1;
  for (int k = 0; k < 3; ++k) f[115 + k] = static_cast<uint8_t>((clock * 7) >> (8 * k));  // operating time
  benchframes::Seal(f, 118, 5);
  for (int j = 0; j < 5; ++j) std::swap(f[118 + 2 * j], f[119 + 2 * j]);
  return f;
}

void Setup(uint8_t model = kQVMB12) {
  DvcTp = model;
  SetDvcPrms();
  RecWriters = {CountRec, CountRecT};
  for (auto& st : ChSt) st = 1;
}

void BM_MemcpyRecordBlock(benchmark::State& state) {
  const auto f = RecordBlockB(1);
  std::array<uint8_t, 1024> dst{};
  for (auto _ : state) {
    std::memcpy(dst.data(), f.data(), f.size());
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_MemcpyRecordBlock);

// Two copies with different repeat counters in turn: every call decodes.
void BM_DecodeRecordBlockAndAnswer(benchmark::State& state) {
  Setup();
  const auto a = RecordBlockB(1), b = RecordBlockB(2);
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    benchmark::DoNotOptimize(DcdQvmRecB(odd ? a : b));
    auto answer = QvmAnsRecB();
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
  benchmark::DoNotOptimize(gRecords);
}
BENCHMARK(BM_DecodeRecordBlockAndAnswer);

// The whole read path: assembling, checking, decoding and answering.
void BM_ReadPathRecordBlock(benchmark::State& state) {
  Setup();
  const auto a = RecordBlockB(1), b = RecordBlockB(2);
  const uint64_t before = gRecords;
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    QvmRxBytes(odd ? a : b);
    betweenFrames(state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
  state.counters["records/frame"] = static_cast<double>(gRecords - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadPathRecordBlock);

// Status frames whose clock and operating time change from frame to frame,
// as an analyzer sends them, in each form.
void ReadPathStatus(benchmark::State& state, uint8_t model, std::vector<uint8_t> (*frame)(uint64_t)) {
  Setup(model);
  std::vector<std::vector<uint8_t>> frames;
  for (uint64_t clock = 1; clock <= 64; ++clock) frames.push_back(frame(clock));
  std::size_t i = 0;
  for (auto _ : state) {
    DvcClkPrv = 0;
    QvmRxBytes(frames[i++ % frames.size()]);
    betweenFrames(state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames[0].size()));
}

void BM_ReadPathStatus(benchmark::State& state) { ReadPathStatus(state, kQVMB12, StatusB); }
BENCHMARK(BM_ReadPathStatus);

void BM_ReadPathStatusA(benchmark::State& state) { ReadPathStatus(state, kQVMA8, StatusA); }
BENCHMARK(BM_ReadPathStatusA);

// Instrument status frame over TCP (316 bytes) with 16 records: assembly,
// check, decoding and the answer.
void BM_ReadPathInstrumentStatus(benchmark::State& state) {
  DvcTp = kQVMH1;
  SetDvcPrms();
  RecWriters = {CountRec, CountRecT};
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t k = 1; k <= 64; ++k) frames.push_back(benchframes::InstrStatus(true, kQVMH1, k));
  const uint64_t before = gRecords;
  std::size_t i = 0;
  for (auto _ : state) {
    InstrLstPktNm[0] = 0;
    InstrRxBytes(0, frames[i++ % frames.size()]);
    betweenFrames(state);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 316);
  state.counters["records/frame"] = static_cast<double>(gRecords - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadPathInstrumentStatus);

// The frame assembler alone, with the analyzer's four kinds: a stream of
// 64 status frames taken whole (one read per frame), split in two reads at
// byte 200 (as TCP may cut them), and each led by 13 bytes of garbage.
std::vector<std::vector<uint8_t>> StatusStream() {
  std::vector<std::vector<uint8_t>> frames;
  for (uint64_t c = 1; c <= 64; ++c) frames.push_back(StatusB(c));
  return frames;
}

void AssemblerRun(benchmark::State& state, const std::vector<std::vector<uint8_t>>& reads, std::size_t bytes) {
  Setup();
  FrameAssembler a(QvmFrameKinds());
  uint64_t frames = 0;
  const auto count = [&frames](int, std::span<const uint8_t>) { ++frames; };
  for (auto _ : state) {
    for (const auto& r : reads) a.feed(r, count);
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["frames/pass"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_AssembleWholeFrames(benchmark::State& state) {
  const auto frames = StatusStream();
  AssemblerRun(state, frames, frames.size() * 512);
}
BENCHMARK(BM_AssembleWholeFrames);

void BM_AssembleSplitFrames(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> reads;
  for (const auto& f : StatusStream()) {
    reads.emplace_back(f.begin(), f.begin() + 200);
    reads.emplace_back(f.begin() + 200, f.end());
  }
  AssemblerRun(state, reads, 64 * 512);
}
BENCHMARK(BM_AssembleSplitFrames);

void BM_AssembleFramesBehindGarbage(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> reads;
  for (const auto& f : StatusStream()) {
    std::vector<uint8_t> r{0x00, 0x10, 0x15, 0x01, 0x05, 0x20, 0xA9, 0x33, 0x10, 0x17, 0x15, 0x17, 0x7E};
    r.insert(r.end(), f.begin(), f.end());
    reads.push_back(std::move(r));
  }
  AssemblerRun(state, reads, 64 * (512 + 13));
}
BENCHMARK(BM_AssembleFramesBehindGarbage);

// Baseline: the same 64 frames copied.
void BM_MemcpyStatusStream(benchmark::State& state) {
  const auto frames = StatusStream();
  std::array<uint8_t, 512> dst{};
  for (auto _ : state) {
    for (const auto& f : frames) {
      std::memcpy(dst.data(), f.data(), f.size());
      benchmark::DoNotOptimize(dst);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 512);
}
BENCHMARK(BM_MemcpyStatusStream);

}  // namespace

// The main form is built and shown on its "Settings" page, where the read
// path writes its controls.
int main(int argc, char** argv) {
  return runWidgetBenchmarks(argc, argv, [] {
    SetMsgTxtEnglish();
    form = std::make_unique<TMF>();
    form->createRunTimeControls();
    form->show();
    form->PageControl->setCurrentIndex(TMF::kPgSettings);
  }, [] { form.reset(); });
}
