// The reference tick (RSTmr) with a supply voltage request on every tick,
// once with a supply that takes every byte and once with a supply whose
// line stalled (nobody reads the far end of its pseudo-terminal, so after
// a few kilobytes every command waits in the port's own writer): the figures
// are the mean per tick and, as "slowest_ms", the slowest tick. The tests
// only tell a tick that goes on from one the line holds up.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "fakes/pty_peer.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/controls.h"
#include "platform/serial_port.h"
#include "service/references.h"
#include "service/service_state.h"
#include "widget_bench_main.h"

namespace {

std::unique_ptr<TMF> form;

void BM_ReferenceTickWithSupplyCommand(benchmark::State& state) {
  const bool stalled = state.range(0) != 0;
  fakes::PtyPeer supply;
  if (!supply.isOpen()) return state.SkipWithError("no pseudo-terminal");
  std::atomic<bool> stop{false};
  std::thread drain;
  if (!stalled)
    drain = std::thread([&] {
      while (!stop) (void)supply.readSome(20);
    });
  plat::SerialPort::setPathResolver([&](int) { return supply.slavePath(); });
  SettingsPage& s = form->Settings;
  s.ComboB_M8812CmNm->setItemIndex(0);
  SrvcMd = 1;
  s.CheckB_M8812->setCheckedState(true);
  RSTmrTimer();
  if (PsPortState() != RefPortState::Open) state.SkipWithError("the supply's port did not open");
  qint64 slowestNs = 0;
  for (auto _ : state) {
    if (PsPortState() != RefPortState::Open) break;
    PsVReq[16] = 1;
    QElapsedTimer one;
    one.start();
    RSTmrTimer();
    slowestNs = std::max(slowestNs, one.nsecsElapsed());
  }
  state.counters["slowest_ms"] = static_cast<double>(slowestNs) / 1e6;
  s.CheckB_M8812->setCheckedState(false);
  RSTmrTimer();
  CloseReferencePorts();
  plat::SerialPort::setPathResolver({});
  stop = true;
  if (drain.joinable()) drain.join();
}
BENCHMARK(BM_ReferenceTickWithSupplyCommand)
    ->ArgName("stalled")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(
      argc, argv,
      [] {
        form = std::make_unique<TMF>();
        bindReferenceHandlers();
      },
      [] { form.reset(); });
}
