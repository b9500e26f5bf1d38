// Measuring the program on a month-long test of twelve channels (not a
// test; scripts/measure-longrun.sh drives it):
//   longrun_tool prepare DATA LINES PAGE
//     writes into folder DATA the RAW file of cycle 1 (LINES records) and a
//     CLK file for each of the 12 channels (unless they are there already),
//     and into the current folder the settings files of a QVMB12 whose
//     analyzer is at 127.0.0.140 with automatic connection, every channel
//     recording into those files, page PAGE shown (2 is "Charts") and the
//     RAW chart's groups 1 to 4 on channel 1;
//   longrun_tool feed ADDRESS SECONDS [BLOCKS_PER_SECOND]
//     plays that analyzer at ADDRESS:5003: a status frame every 100 ms and a
//     block of one record per channel (sent twice, as the analyzer sends it)
//     every second, or BLOCKS_PER_SECOND a second, each frame after the
//     answer to the one before; prints how long the answers took.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "../../../bench/month_files.h"
#include "app/main_form_build.h"
#include "charts/charts_state.h"
#include "core/device_models.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "fakes/fake_analyzer.h"
#include "fakes/loopback_server.h"
#include "form/main_form.h"
#include "form/page_charts.h"
#include "form/page_settings.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "settings/settings.h"

namespace {

int prepare(const QString& dir, int lines, int page) {
  QDir().mkpath(dir);
  for (int ch = 0; ch < 12; ++ch) {
    const QString name = QStringLiteral("%1/cell%2-").arg(dir).arg(ch + 1);
    if (QFile::exists(name + QStringLiteral("CLK.txt"))) continue;
    if (!monthfiles::writeRawFile(name + QStringLiteral("00000001.txt"), lines) || !monthfiles::writeClkFile(name + QStringLiteral("CLK.txt"), 50)) {
      std::fprintf(stderr, "cannot write the result files in %s\n", qPrintable(dir));
      return 1;
    }
  }
  SttngsStoredValues = [&dir] {
    MF->Settings.ComboBoxDTp->setItemIndex(5);  // QVMB12
    MF->Settings.Edit_QVM_IP->setText(QStringLiteral("127.0.0.140"));
    for (int ch = 0; ch < 12; ++ch) {
      const QString name = QStringLiteral("%1/cell%2-").arg(dir).arg(ch + 1);
      RwFlPth[ch] = name + QStringLiteral("00000001.txt");
      CkFlPth[ch] = name + QStringLiteral("CLK.txt");
      RwSvOn[ch] = 1;
      ChResF[ch] = 1;
      ChClkSt[ch] = 1000;
      KpBfLstClk[ch] = 1;
    }
  };
  auto form = createMainForm();
  SttngsStoredValues = nullptr;
  for (int g = 0; g < 4; ++g) form->Charts.CmbRwGrpSrc[g]->setItemIndex(9);
  form->PageControl->setCurrentIndex(page);
  form->Settings.CheckBoxQVMAutoConnect->setChecked(true);
  SvSttngs();
  std::printf("prepared %s: 12 channels of %d lines, page %d\n", qPrintable(dir), lines, page);
  return 0;
}

int feed(const QString& address, int seconds, int blocksPerSecond) {
  fakes::LoopbackServer server(address);
  if (!server.isListening()) {
    std::fprintf(stderr, "cannot listen at %s: %s\n", qPrintable(address), qPrintable(server.errorString()));
    return 1;
  }
  std::deque<QByteArray> queue;
  QElapsedTimer sentAt, run;
  bool waiting = false;
  qsizetype answered = 0;  // bytes of answers taken so far
  std::vector<double> latencies;
  int lost = 0;
  uint64_t clock = 1000;
  uint16_t block = 0;
  uint32_t time = 260000000;  // 2.6 M s, in 0.01 s
  auto sendNext = [&] {
    if (waiting || queue.empty() || !server.hasClient()) return;
    server.send(queue.front());
    queue.pop_front();
    sentAt.start();
    waiting = true;
  };
  server.onReceive = [&](const QByteArray&) {
    if (waiting && server.received().size() - answered >= 512) {
      latencies.push_back(static_cast<double>(sentAt.nsecsElapsed()) / 1e6);
      answered += 512;
      waiting = false;
      sendNext();
    }
  };
  int tick = 0;
  QTimer timer;
  timer.setInterval(100);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (waiting && sentAt.elapsed() > 2000) {  // no answer: the frame counts as lost
      ++lost;
      waiting = false;
      answered = server.received().size() - server.received().size() % 512;
    }
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock;
    s.chState.fill(13);  // running
    queue.push_back(s.encode());
    const int every = std::max(1, 10 / std::max(1, blocksPerSecond));
    if (tick++ % every == 0) {
      std::vector<fakes::RecB> recs;
      time += 100 * every / 10;
      for (uint8_t ch = 0; ch < 12; ++ch) {
        fakes::RecB r;
        r.ch = ch;
        r.cycle = 1;
        r.step = 3;
        r.mode = 13;
        r.time = time;
        r.u = 3700000 - static_cast<int32_t>(tick % 100) * 100;
        r.i = -1500000;
        r.t = 2500;
        r.esr = 12;
        recs.push_back(r);
      }
      ++block;
      queue.push_back(fakes::recordBlockB(kQVMB12, 1, block, recs));
      queue.push_back(fakes::recordBlockB(kQVMB12, 2, block, recs));
    }
    sendNext();
    if (run.isValid() && run.elapsed() >= seconds * 1000) QCoreApplication::quit();
    if (!run.isValid() && server.hasClient()) run.start();
  });
  timer.start();
  QCoreApplication::exec();
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double p) { return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(p * static_cast<double>(latencies.size() - 1))]; };
  const auto late = std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 100; });
  std::printf("answers %zu, lost %d, over 100 ms %ld, median %.2f ms, p99 %.2f ms, max %.2f ms\n", latencies.size(), lost,
              static_cast<long>(late), at(0.5), at(0.99), latencies.empty() ? 0.0 : latencies.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && QByteArray(argv[1]) == "feed") {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    return feed(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 1);
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc >= 5 && QByteArray(argv[1]) == "prepare")
    return prepare(QDir(QString::fromLocal8Bit(argv[2])).absolutePath(), std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: longrun_tool prepare DATA LINES PAGE | feed ADDRESS SECONDS [BLOCKS_PER_SECOND]\n");
  return 2;
}
