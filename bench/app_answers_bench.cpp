// How long the started program takes to answer its devices over real links,
// from the device's send to the answer in the device's hands: a played
// analyzer's status frame of form A and of form B and a played high-power
// instrument's status frame over loopback TCP, and a played serial
// instrument's status frame over a pseudo-terminal (read by the port's
// thread, decoded and answered by the 50 ms serial tick). Each once with no
// message box and once while a message box is open (its nested event loop
// serves the links, as while a write failure is shown). The whole window
// runs with its timers; the figures are the mean per answer and, as
// "slowest_ms", the slowest answer of the run. The tests only tell an answer
// from a stall; these are the figures.
//
// The devices listen on 127.0.0.161 to 127.0.0.163, port 5003.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/main_form_build.h"
#include "app/model_switch.h"
#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "fakes/fake_analyzer.h"
#include "fakes/fake_instrument.h"
#include "fakes/loopback_server.h"
#include "fakes/open_boxes.h"
#include "fakes/pty_peer.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "widget_bench_main.h"

namespace {

// Items of the model list.
constexpr int kItemQVMA8 = 2, kItemQVMM = 3, kItemQVMB12 = 5, kItemQVMH2 = 7;
constexpr int kInstrument = 4;  // the TCP instrument's place, 0-based
constexpr int kSerialPort = 5;  // the serial instrument's port number
// An answer not in after this long counts as lost: the run stops with an error.
constexpr qint64 kLostMs = 5000;
constexpr qsizetype kAnswerBytes = 512;  // the PC's command frame

std::unique_ptr<QTemporaryDir> work;
std::unique_ptr<TMF> form;

void useModel(int item) {
  MF->Settings.ComboBoxDTp->setItemIndex(item);
  ApplyDvcTp(0);
  // The "Settings" page, as while a user links a device: no chart rebuilds.
  MF->PageControl->setCurrentIndex(TMF::kPgSettings);
}

// Runs the event loop until done() holds; false when kLostMs passed first.
bool serveUntil(const std::function<bool()>& done, const std::function<void()>& eachPass = {}) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > kLostMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);  // the program's timers wake it at least
    if (eachPass) eachPass();
  }
  return true;
}

// Times `exchange` (one frame sent and its answer awaited; false when lost)
// once per iteration, with no box or inside an open message box.
void measure(benchmark::State& state, const std::function<bool()>& exchange) {
  const bool box = state.range(0) != 0;
  qint64 slowestNs = 0;
  const auto run = [&] {
    for (auto _ : state) {
      QElapsedTimer clock;
      clock.start();
      if (!exchange()) {
        state.SkipWithError("an answer was lost");
        break;
      }
      slowestNs = std::max(slowestNs, clock.nsecsElapsed());
    }
  };
  if (box) {
    fakes::OpenBoxes boxes;
    boxes.whileOpen = [&](QMessageBox&, int) { run(); };
    plat::showMessage(QStringLiteral("A message the user has not answered yet"));  // returns once answered
  } else {
    run();
  }
  state.counters["slowest_ms"] = static_cast<double>(slowestNs) / 1e6;
}

// A TCP device at address, linked by the address field and the buttons of
// its place; each exchange sends the frame `next` builds and waits for one
// command frame back.
struct Place {
  plat::Edit* address;
  plat::Button* connect;
  plat::Button* disconnect;
};
Place analyzerPlace() { return {MF->Settings.Edit_QVM_IP, MF->Settings.BQVMConnect, MF->Settings.BQVMDisconnect}; }
Place instrumentPlace() {
  SettingsPage& s = MF->Settings;
  return {s.EdtIPD[kInstrument], s.BtnCnnctD[kInstrument], s.BtnDsCnnctD[kInstrument]};
}

void tcpAnswers(benchmark::State& state, const char* address, int item, Place (*place)(),
                const std::function<QByteArray()>& next) {
  useModel(item);
  fakes::LoopbackServer device{QString::fromLatin1(address)};
  if (!device.isListening()) return state.SkipWithError("cannot listen");
  const Place p = place();
  p.address->setText(QString::fromLatin1(address));
  p.connect->click();
  if (!fakes::waitUntil([&] { return device.hasClient(); })) return state.SkipWithError("not linked");
  measure(state, [&] {
    device.clearReceived();
    return device.send(next()) && serveUntil([&] { return device.received().size() >= kAnswerBytes; });
  });
  p.disconnect->click();
}

uint64_t analyzerClock = 100;

template <class Status>
QByteArray analyzerStatus(uint8_t model) {
  Status s;
  s.model = model;
  s.clock = ++analyzerClock;
  s.chState.fill(1);
  return s.encode();
}

void BM_AnalyzerFormAAnswer(benchmark::State& state) {
  tcpAnswers(state, "127.0.0.161", kItemQVMA8, analyzerPlace, [] { return analyzerStatus<fakes::StatusA>(kQVMA8); });
}
BENCHMARK(BM_AnalyzerFormAAnswer)->ArgName("box")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalyzerFormBAnswer(benchmark::State& state) {
  tcpAnswers(state, "127.0.0.162", kItemQVMB12, analyzerPlace, [] { return analyzerStatus<fakes::StatusB>(kQVMB12); });
}
BENCHMARK(BM_AnalyzerFormBAnswer)->ArgName("box")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstrumentAnswer(benchmark::State& state) {
  static uint32_t packet = 1;
  tcpAnswers(state, "127.0.0.163", kItemQVMH2, instrumentPlace, [] {
    fakes::InstrStatus s;
    s.model = kQVMH2;
    s.packet = ++packet;
    return s.tcp();
  });
}
BENCHMARK(BM_InstrumentAnswer)->ArgName("box")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Answered: the place has decoded the frame and the port has written the
// next frame; the pseudo-terminal is drained on every pass, so it never fills.
void BM_SerialInstrumentAnswer(benchmark::State& state) {
  static uint32_t packet = 1;
  fakes::PtyPeer device;
  if (!device.isOpen()) return state.SkipWithError("no pseudo-terminal");
  plat::SerialPort::setPathResolver(
      [&](int k) { return k == kSerialPort ? device.slavePath() : std::string("/nonexistent/port"); });
  useModel(kItemQVMM);
  MF->Settings.ComboBoxComNCh[0]->setItemIndex(kSerialPort);
  emit MF->Settings.ComboBoxComNCh[0]->activated(kSerialPort);
  if (!CmPort[0].isOpen()) return state.SkipWithError("the port did not open");
  measure(state, [&] {
    fakes::InstrStatus s;
    s.packet = ++packet;
    const uint64_t written = CmPort[0].framesWritten();
    return device.write(s.serialForm()) &&
           serveUntil([&] { return InstrLstPktNm[0] == packet && CmPort[0].framesWritten() > written; },
                      [&] { (void)device.readSome(0); });
  });
  MF->Settings.ComboBoxComNCh[0]->setItemIndex(0);
  emit MF->Settings.ComboBoxComNCh[0]->activated(0);
  plat::SerialPort::setPathResolver({});
}
BENCHMARK(BM_SerialInstrumentAnswer)->ArgName("box")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return runWidgetBenchmarks(
      argc, argv,
      [] {
        work = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(work->path());
        form = createMainForm();
      },
      [] {
        form.reset();
        work.reset();
      });
}
