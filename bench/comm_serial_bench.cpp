// The serial tick's work on one full receive ring: hunting through 2048
// bytes of garbage, and decoding a ring full of status frames (six whole
// frames with 16 records each and the start of a seventh), with the ring
// refilled before each pass. Beside them the copy of 2048 bytes as a
// baseline, and the refill alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/link_state.h"
#include "comm/record_sink.h"
#include "comm/serial_exchange.h"
#include "comm/serial_ports.h"
#include "core/device_models.h"
#include "device_frames.h"

namespace {

uint64_t gRecords = 0;

void CountRec(uint8_t, int32_t, uint8_t, double, double, double, double, uint8_t) { ++gRecords; }
void CountRecT(uint8_t, int32_t, uint8_t, double, double, double, double, double, uint8_t) { ++gRecords; }

std::vector<uint8_t> FullRingOfFrames() {
  std::vector<uint8_t> b;
  for (uint32_t p = 1; b.size() < kCmRxRngBytes; ++p) {
    const auto f = benchframes::InstrStatus(false, 0, p);
    b.insert(b.end(), f.begin(), f.end());
  }
  b.resize(kCmRxRngBytes);
  return b;
}

std::vector<uint8_t> Garbage() {
  std::vector<uint8_t> b(kCmRxRngBytes);
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(0x40 + k % 150);  // never 0x20
  return b;
}

void Setup() {
  DvcTp = kQVMM;
  SetDvcPrms();
  RecWriters = {CountRec, CountRecT};
  InstrCnnctd[0] = 1;
}

SerialChannel& Channel() {
  static SerialChannel c;  // never opened: only its ring is used
  return c;
}

void Empty(SerialChannel& c) {
  c.withRing([](SerialRxRing& r) {
    r.skip(r.CmRxCnt);
    return 0;
  });
}

void BM_Memcpy2048(benchmark::State& state) {
  const auto src = Garbage();
  std::array<uint8_t, kCmRxRngBytes> dst{};
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(BM_Memcpy2048);

void BM_RefillRing(benchmark::State& state) {
  const auto src = Garbage();
  SerialChannel& c = Channel();
  for (auto _ : state) {
    Empty(c);
    benchmark::DoNotOptimize(c.received(src));
  }
  Empty(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(BM_RefillRing);

void BM_HuntGarbage2048(benchmark::State& state) {
  Setup();
  const auto src = Garbage();
  SerialChannel& c = Channel();
  for (auto _ : state) {
    c.received(src);
    benchmark::DoNotOptimize(DcdCmRing(0, c));
  }
  Empty(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}
BENCHMARK(BM_HuntGarbage2048);

void BM_DecodeFullRing(benchmark::State& state) {
  Setup();
  const auto src = FullRingOfFrames();
  SerialChannel& c = Channel();
  const uint64_t before = gRecords;
  int frames = 0;
  for (auto _ : state) {
    Empty(c);
    InstrLstPktNm[0] = 0;
    c.received(src);
    frames += DcdCmRing(0, c);
  }
  Empty(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
  state.counters["frames/ring"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  state.counters["records/ring"] = static_cast<double>(gRecords - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeFullRing);

}  // namespace
