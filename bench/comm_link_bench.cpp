// Costs of the links' per-frame work on the GUI thread: decoding a
// full record block (46 records) and building its answer, the same through
// the frame assembler, an analyzer status frame and an instrument status
// frame with 16 records, each with its answer; beside them the
// copy of the same bytes as a baseline.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/analyzer_answer.h"
#include "comm/analyzer_decode.h"
#include "comm/analyzer_link.h"
#include "comm/instrument_link.h"
#include "comm/record_sink.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "device_frames.h"

namespace {

uint64_t gRecords = 0;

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

void Setup() {
  DvcTp = kQVMB12;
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
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
  state.counters["records/frame"] = static_cast<double>(gRecords - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadPathRecordBlock);

void BM_ReadPathStatus(benchmark::State& state) {
  Setup();
  uint64_t clock = 1;
  std::vector<std::vector<uint8_t>> frames;
  for (int k = 0; k < 64; ++k) frames.push_back(StatusB(clock++));
  std::size_t i = 0;
  for (auto _ : state) {
    DvcClkPrv = 0;
    QvmRxBytes(frames[i++ % frames.size()]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
}
BENCHMARK(BM_ReadPathStatus);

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
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 316);
  state.counters["records/frame"] = static_cast<double>(gRecords - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadPathInstrumentStatus);

}  // namespace
