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
//     answer to the one before; prints how long the answers took;
//   longrun_tool startup ADDRESS SECONDS PROGRAM [ARGUMENTS...]
//     plays that analyzer (one block a second) while PROGRAM starts in the
//     current folder, from its start to SECONDS after it connected, and
//     prints per second the processor PROGRAM used and its worst answer, and
//     the answers while it was busy starting and after;
//   longrun_tool echo ADDRESS
//     a trivial Qt peer that answers each frame of that analyzer at once, to
//     run under `startup` for comparison.
// And for scripts/kill-check.sh (kill_run.h tells more):
//   longrun_tool begin MODEL ADDRESS [LAST_FOLDER]
//     in the current folder, the test of a played run started on four
//     channels of MODEL (QVMB12 or QVMA8, either with ":clock") as "Start"
//     leaves it (the last channel's result files in LAST_FOLDER, when
//     given);
//   longrun_tool device MODEL ADDRESS CONTROL
//     plays that run's analyzer, keeping each record block until the program
//     acknowledges it, across the program's kills;
//   longrun_tool compare REFERENCE RESULT [FOREIGN]
//     compares the result files of two runs.
// And to try the window without a device (fakes/played_analyzer.h tells
// more):
//   longrun_tool play [ADDRESS]
//     plays a QVMB12 at ADDRESS:5003 (127.0.5.1 by default) whose channels
//     play the program the window starts them with, and says what they do.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <unistd.h>
#include <vector>

#include "../../../bench/month_files.h"
#include "kill_run.h"
#include "app/main_form_build.h"
#include "charts/charts_state.h"
#include "core/device_models.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "fakes/fake_analyzer.h"
#include "fakes/loopback_server.h"
#include "fakes/played_analyzer.h"
#include "form/main_form.h"
#include "form/page_charts.h"
#include "form/page_settings.h"
#include "run/result_state.h"
#include "run/restart/writer_resume.h"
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
    monthfiles::recordIntoMonthFiles(dir);
  };
  auto form = createMainForm();
  SttngsStoredValues = nullptr;
  for (int g = 0; g < 4; ++g) form->Charts.CmbRwGrpSrc[g]->setItemIndex(9);
  form->PageControl->setCurrentIndex(page);
  form->Settings.CheckBoxQVMAutoConnect->setChecked(true);
  // The settings as the program saves them once its writers have taken up
  // the files: a start from them finds the files' last records known.
  for (int ch = 0; ch < 12; ++ch) resumeWriter(ch);
  SvSttngs();
  finishSettingsSaves();  // written off this thread: the tool ends only once it is in place
  std::printf("prepared %s: 12 channels of %d lines, page %d\n", qPrintable(dir), lines, page);
  return 0;
}

// Plays the analyzer at ADDRESS:5003 from the first connection on: a status
// frame every 100 ms and a block of one record per channel (sent twice, as
// the analyzer sends it) `blocksPerSecond` a second, each frame after the
// answer to the one before; keeps when each answer came and how long it took.
class AnalyzerPlayer {
 public:
  struct Answer {
    double sentMs;  // since the player was made
    double tookMs;
  };

  AnalyzerPlayer(const QString& address, int blocksPerSecond, int lostAfterMs)
      : server_(address), every_(std::max(1, 10 / std::max(1, blocksPerSecond))), lostAfterMs_(lostAfterMs) {
    clock_.start();
    server_.onReceive = [this](const QByteArray&) { received(); };
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.setInterval(100);
    timer_.start();
  }
  bool isListening() const { return server_.isListening(); }
  QString errorString() const { return server_.errorString(); }
  // Milliseconds since the first connection; -1 before it.
  double playedMs() const { return run_.isValid() ? static_cast<double>(run_.nsecsElapsed()) / 1e6 : -1.0; }
  const std::vector<Answer>& answers() const { return answers_; }
  int lost() const { return lost_; }

 private:
  void sendNext() {
    if (waiting_ || queue_.empty() || !server_.hasClient()) return;
    server_.send(queue_.front());
    queue_.pop_front();
    sentAt_.start();
    sentMs_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    waiting_ = true;
  }
  void received() {
    if (waiting_ && server_.received().size() - answered_ >= 512) {
      answers_.push_back({sentMs_, static_cast<double>(sentAt_.nsecsElapsed()) / 1e6});
      answered_ += 512;
      waiting_ = false;
      sendNext();
    }
  }
  void tick() {
    if (!run_.isValid()) {
      if (!server_.hasClient()) return;
      run_.start();
    }
    if (waiting_ && sentAt_.elapsed() > lostAfterMs_) {  // no answer: the frame counts as lost
      ++lost_;
      waiting_ = false;
      answered_ = server_.received().size() - server_.received().size() % 512;
    }
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++deviceClock_;
    s.chState.fill(13);  // running
    queue_.push_back(s.encode());
    if (tick_++ % every_ == 0) {
      std::vector<fakes::RecB> recs;
      time_ += static_cast<uint32_t>(100 * every_ / 10);
      for (uint8_t ch = 0; ch < 12; ++ch) {
        fakes::RecB r;
        r.ch = ch;
        r.cycle = 1;
        r.step = 3;
        r.mode = 13;
        r.time = time_;
        r.u = 3700000 - static_cast<int32_t>(tick_ % 100) * 100;
        r.i = -1500000;
        r.t = 2500;
        r.esr = 12;
        recs.push_back(r);
      }
      ++block_;
      queue_.push_back(fakes::recordBlockB(kQVMB12, 1, block_, recs));
      queue_.push_back(fakes::recordBlockB(kQVMB12, 2, block_, recs));
    }
    sendNext();
  }

  fakes::LoopbackServer server_;
  const int every_;
  const int lostAfterMs_;
  QTimer timer_;
  QElapsedTimer clock_, sentAt_, run_;
  std::deque<QByteArray> queue_;
  bool waiting_ = false;
  double sentMs_ = 0;
  qsizetype answered_ = 0;  // bytes of answers taken so far
  std::vector<Answer> answers_;
  int lost_ = 0;
  int tick_ = 0;
  uint64_t deviceClock_ = 1000;
  uint16_t block_ = 0;
  uint32_t time_ = 260000000;  // 2.6 M s, in 0.01 s
};

// "answers N, lost L, over 100 ms K, median, p99, max" of the answers given.
QString answerFigures(std::vector<double> ms, int lost) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double p) { return ms.empty() ? 0.0 : ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1))]; };
  const auto late = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 100; });
  return QString::asprintf("answers %zu, lost %d, over 100 ms %ld, median %.2f ms, p99 %.2f ms, max %.2f ms", ms.size(), lost,
                           static_cast<long>(late), at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back());
}

int feed(const QString& address, int seconds, int blocksPerSecond) {
  AnalyzerPlayer player(address, blocksPerSecond, 2000);
  if (!player.isListening()) {
    std::fprintf(stderr, "cannot listen at %s: %s\n", qPrintable(address), qPrintable(player.errorString()));
    return 1;
  }
  QTimer end;
  QObject::connect(&end, &QTimer::timeout, [&] {
    if (player.playedMs() >= seconds * 1000.0) QCoreApplication::quit();
  });
  end.start(100);
  QCoreApplication::exec();
  std::vector<double> ms;
  for (const auto& a : player.answers()) ms.push_back(a.tookMs);
  std::printf("%s\n", qPrintable(answerFigures(ms, player.lost())));
  return 0;
}

// Processor time of process `pid` so far, in clock ticks; -1 once it is gone.
long processorTicks(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  // The fields after the command name, which ends at the last ')'.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return fields[11].toLong() + fields[12].toLong();  // utime + stime
}

// Starts PROGRAM in the current folder while playing the analyzer at ADDRESS
// from the start (one record block a second), for SECONDS after the program
// connected, and tells how long the answers took while the program was busy
// starting (reading its files) and after. The start-up counts as over at the
// end of the last second in which the program used more than half a
// processor; a line per second shows the worst answer and the processor use.
int startup(const QString& address, int seconds, const QString& program, const QStringList& args) {
  // A frame not answered in 30 s counts as lost (the start-up is to be seen
  // whole, however long it holds an answer back).
  AnalyzerPlayer player(address, 1, 30000);
  if (!player.isListening()) {
    std::fprintf(stderr, "cannot listen at %s: %s\n", qPrintable(address), qPrintable(player.errorString()));
    return 1;
  }
  QProcess process;
  process.setWorkingDirectory(QDir::currentPath());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  process.start(program, args);
  if (!process.waitForStarted()) {
    std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
    return 1;
  }
  const qint64 pid = process.processId();
  const long hz = sysconf(_SC_CLK_TCK);
  std::vector<long> ticks;  // processor ticks at the end of each second
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, [&] {
    const auto second = static_cast<size_t>(clock.elapsed() / 1000);
    if (ticks.size() < second) {
      const long t = processorTicks(pid);
      while (ticks.size() < second) ticks.push_back(t);
    }
    const bool never = player.playedMs() < 0 && clock.elapsed() > 60000;  // the program never connected
    if (never || player.playedMs() >= seconds * 1000.0 || process.state() == QProcess::NotRunning) QCoreApplication::quit();
  });
  sample.start(20);
  QCoreApplication::exec();
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
  process.waitForFinished(5000);

  // Processor use per second, and the end of the busy start-up.
  std::vector<double> use(ticks.size(), 0.0);
  size_t busyUntil = 0;  // seconds
  for (size_t s = 0; s < ticks.size(); ++s) {
    const long before = s == 0 ? 0 : ticks[s - 1];
    if (ticks[s] < 0 || before < 0) continue;
    use[s] = 100.0 * static_cast<double>(ticks[s] - before) / static_cast<double>(hz);
    if (use[s] > 50.0) busyUntil = s + 1;
  }
  std::vector<double> during, later, after;  // later: during, after the first answer
  std::vector<double> worst(ticks.size() + 1, -1.0);
  std::vector<int> count(ticks.size() + 1, 0);
  for (const auto& a : player.answers()) {
    const bool busy = a.sentMs < static_cast<double>(busyUntil) * 1000.0;
    (busy ? during : after).push_back(a.tookMs);
    if (busy && &a != &player.answers().front()) later.push_back(a.tookMs);
    const auto s = std::min(worst.size() - 1, static_cast<size_t>(a.sentMs / 1000.0));
    worst[s] = std::max(worst[s], a.tookMs);
    ++count[s];
  }
  for (size_t s = 0; s < ticks.size(); ++s) {
    std::printf("  %3zu s: processor %5.0f %%", s, use[s]);
    if (count[s]) std::printf(", %3d answers, worst %8.2f ms", count[s], worst[s]);
    std::printf("\n");
  }
  for (const auto& a : player.answers())
    if (a.tookMs > 50) std::printf("  answer to the frame sent at %.3f s took %.2f ms\n", a.sentMs / 1000.0, a.tookMs);
  if (!player.answers().empty())
    std::printf("first answer (to the frame sent at %.3f s) took %.2f ms\n", player.answers().front().sentMs / 1000.0,
                player.answers().front().tookMs);
  std::printf("start-up busy for %zu s\n", busyUntil);
  std::printf("during the start-up: %s\n", qPrintable(answerFigures(during, 0)));
  std::printf("during the start-up, after the first answer: %s\n", qPrintable(answerFigures(later, 0)));
  std::printf("after the start-up: %s\n", qPrintable(answerFigures(after, 0)));
  std::printf("lost %d\n", player.lost());
  return 0;
}

// A trivial Qt peer to compare with: connects to ADDRESS:5003 and answers
// each frame of the analyzer (a 512-byte status or a 1024-byte record block,
// told apart by the first byte) with 512 bytes at once.
int echo(const QString& address) {
  QTcpSocket socket;
  QByteArray pending;
  const QByteArray answer(512, '\0');
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
    pending += socket.readAll();
    for (;;) {
      if (pending.isEmpty()) break;
      const qsizetype size = static_cast<uint8_t>(pending[0]) == 0x15 ? 1024 : 512;
      if (pending.size() < size) break;
      pending.remove(0, size);
      socket.write(answer);
    }
  });
  QObject::connect(&socket, &QTcpSocket::disconnected, [] { QCoreApplication::quit(); });
  socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket.connectToHost(address, 5003);
  return QCoreApplication::exec();
}

// Plays the analyzer to try the window against until ended by a signal,
// printing what its channels do.
int playAnalyzer(const QString& address) {
  fakes::PlayedAnalyzer player(address);
  if (!player.isListening()) {
    std::fprintf(stderr, "cannot listen at %s:5003: %s\n", qPrintable(address), qPrintable(player.errorString()));
    return 1;
  }
  player.say = [](const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
  };
  std::printf("a QVMB12 listens at %s:5003; its channels are idle (Ctrl+C ends it)\n", qPrintable(address));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && QByteArray(argv[1]) == "feed") {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    return feed(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 1);
  }
  if (argc >= 5 && QByteArray(argv[1]) == "startup") {
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int k = 5; k < argc; ++k) args << QString::fromLocal8Bit(argv[k]);
    return startup(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]), args);
  }
  if (argc >= 3 && QByteArray(argv[1]) == "echo") {
    QCoreApplication app(argc, argv);
    return echo(QString::fromLocal8Bit(argv[2]));
  }
  if (argc >= 5 && QByteArray(argv[1]) == "device") {
    QCoreApplication app(argc, argv);
    return playDevice(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
  }
  if (argc >= 2 && argc <= 3 && QByteArray(argv[1]) == "play") {
    QCoreApplication app(argc, argv);
    return playAnalyzer(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("127.0.5.1"));
  }
  if (argc >= 4 && QByteArray(argv[1]) == "compare") {
    QCoreApplication app(argc, argv);
    return compareRuns(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString());
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc >= 5 && QByteArray(argv[1]) == "prepare")
    return prepare(QDir(QString::fromLocal8Bit(argv[2])).absolutePath(), std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 4 && argc <= 5 && QByteArray(argv[1]) == "begin")
    return beginRun(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                    argc > 4 ? QDir(QString::fromLocal8Bit(argv[4])).absolutePath() : QString());
  std::fprintf(stderr,
               "usage: longrun_tool prepare DATA LINES PAGE | feed ADDRESS SECONDS [BLOCKS_PER_SECOND]\n"
               "     | startup ADDRESS SECONDS PROGRAM [ARGUMENTS...] | echo ADDRESS\n"
               "     | begin MODEL ADDRESS [LAST_FOLDER] | device MODEL ADDRESS CONTROL | compare REFERENCE RESULT [FOREIGN]\n"
               "     | play [ADDRESS]\n");
  return 2;
}
