// The road of one test through the started window, with fake devices on
// loopback: the result-file choice, "Start" with its question, the start
// commands the device receives, "Stop", the stop commands and the end text
// after the last data line of the group's files.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <array>
#include <memory>

#include "app/form_handlers.h"
#include "comm/instrument_answer.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/file_limits.h"
#include "display/display.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "fakes/fake_analyzer.h"
#include "fakes/fake_instrument.h"
#include "lang/msg_table.h"
#include "platform/cp1251.h"
#include "platform/text_file.h"
#include "run/pc_run_state.h"
#include "run/result_state.h"
#include "run/start_stop.h"
#include "run/results/result_output.h"
#include "startup_fixture.h"
#include "support/storage_off_thread.h"
#include "platform/file_sync.h"
#include "settings/settings_lines.h"

// These tests use the loopback addresses 127.0.0.181 to 127.0.0.189 and
// 127.0.61.13, port 5003.

namespace {

using fakes::waitUntil;

constexpr int kItemQVMB12 = 5, kItemQVMH2 = 7;
constexpr uint8_t kRunning = 4;

uint8_t At(const QByteArray& a, int i) { return static_cast<uint8_t>(a[i]); }
uint32_t Be16(const QByteArray& f, int at) { return static_cast<uint32_t>(At(f, at)) << 8 | At(f, at + 1); }
uint32_t Be32(const QByteArray& f, int at) { return Be16(f, at) << 16 | Be16(f, at + 2); }

class StartStopRoad : public StartupTest {
 protected:
  void TearDown() override {
    startStopHooks.beginGroupStep = nullptr;
    startStopHooks.nextGroupStep = nullptr;
    StartupTest::TearDown();
  }
  void useModel(int item) {
    MF->Settings.ComboBoxDTp->setItemIndex(item);
    ApplyDvcTp(0);
    SetLngTxts();
  }
  void chooseResultFile(const char* name) {
    dialogs.fileAnswers.push_back(dir.file(QString::fromLatin1(name) + QStringLiteral(".txt")));
    MF->Tasks.B_ChRstsFile->click();
  }
  void pressStart() {
    VldtChTsk();
    ASSERT_TRUE(MF->Tasks.BStart->enabled());
    dialogs.answers.push_back(plat::MsgResult::Yes);
    MF->Tasks.BStart->click();
    ASSERT_EQ(PrgSndCnt[0], 50);
  }
  QStringList fileLines(const QString& path) {
    QStringList lines;
    EXPECT_TRUE(plat::loadLines(path, lines, kRawFileMaxBytes)) << path.toStdString();
    return lines;
  }

  // ---- The analyzer ----
  void connectAnalyzer(const char* address) {
    useModel(kItemQVMB12);
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(address));
    ASSERT_TRUE(analyzer->isListening());
    MF->Settings.Edit_QVM_IP->setText(QString::fromLatin1(address));
    MF->Settings.BQVMConnect->click();
    ASSERT_TRUE(waitUntil([&] { return analyzer->hasClient(); }));
    exchange(status());
    ASSERT_EQ(AnlzLnk, 1);
  }
  QByteArray status(uint8_t first = 1, uint8_t second = 1) {
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock;
    s.chState.fill(1);
    s.chState[0] = first;
    s.chState[1] = second;
    return s.encode();
  }
  // Sends frames in one write and waits for one answer to each.
  void exchange(const QByteArray& frames, int count = 1) {
    const int before = analyzer->answerCount();
    ASSERT_TRUE(analyzer->send(frames));
    ASSERT_TRUE(waitUntil([&] { return analyzer->answerCount() >= before + count; }));
    ASSERT_EQ(analyzer->answerCount(), before + count);
  }
  QByteArray lastAnswer() const { return analyzer->answers().back(); }
  // Records of channel 1: two of step 4, one of step 5, which ends step 4
  // with a line in the CLK file. A block is taken on its repeat.
  void sendThreeRecords() {
    std::vector<fakes::RecB> recs;
    for (int k = 0; k < 3; ++k) {
      fakes::RecB r;
      r.ch = 0;
      r.cycle = 1;
      r.step = k < 2 ? 3 : 4;
      r.mode = 1;
      r.time = 100u * (k + 1);
      r.u = 3600000 + 1000 * k;
      r.i = 1000000;
      recs.push_back(r);
    }
    exchange(fakes::recordBlockB(kQVMB12, 1, 7, recs));
    exchange(fakes::recordBlockB(kQVMB12, 2, 7, recs));
  }
  // Channel 1 heads a group with channel 2, started with a result file.
  void startGroupOnAnalyzer(const char* address) {
    start();
    connectAnalyzer(address);
    ChMstr[1] = 0;
    typeChargeTask();
    chooseResultFile("cell");
    analyzer->clearAnswers();
    pressStart();
  }
  // A run on channel 1 stopped while each sync takes a second, its end text
  // (`endText`) waiting for its journal record; the same task and result
  // name typed again, "Start" enabled and its question to be answered Yes.
  void runEndedWithItsLastLinesWaiting(const char* address, QString& endText) {
    start();
    connectAnalyzer(address);
    typeChargeTask();
    chooseResultFile("cell");
    VldtChTsk();
    dialogs.answers.push_back(plat::MsgResult::Yes);
    MF->Tasks.BStart->click();
    ASSERT_TRUE(waitUntil([] { return PrgSndCnt[0] == 50; }));
    exchange(status(kRunning));
    sendThreeRecords();
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
    RfrshChPnls();
    MF->B_ChStop[0]->click();
    endText = EndTxt[0];
    ASSERT_FALSE(endText.isEmpty());
    plat::setSyncDelay(1000);
    exchange(status());  // the run ends: its end text goes to its files after its record's sync
    ASSERT_TRUE(RwFlPth[0].isEmpty());

    typeChargeTask();
    chooseResultFile("cell");
    ASSERT_TRUE(waitUntil([&] {
      VldtChTsk();
      return MF->Tasks.BStart->enabled();
    }));
    dialogs.answers.push_back(plat::MsgResult::Yes);
  }

  std::unique_ptr<fakes::FakeAnalyzer> analyzer;
  uint64_t clock = 100;
};

TEST_F(StartStopRoad, TheAnalyzerGetsTheStartUntilTheChannelRuns) {
  startGroupOnAnalyzer("127.0.0.181");
  ASSERT_EQ(fileLines(dir.file("cell-00000001.txt")).first(),
            QStringLiteral("Analyzer: QVMB12  IP: 127.0.0.181  Channels: 1, 2"));
  ASSERT_EQ(fileLines(dir.file("cell-CLK.txt")).first(),
            QStringLiteral("Analyzer: QVMB12  IP: 127.0.0.181  Channels: 1, 2 (x2)"));
  QByteArray three;
  for (int k = 0; k < 3; ++k) three += status();
  exchange(three, 3);
  for (const QByteArray& a : analyzer->answers()) {
    EXPECT_EQ(At(a, 1), 1);           // channel 1
    EXPECT_EQ(At(a, 2), 0x02);        // start, no further flags
    EXPECT_EQ(Be32(a, 3), 1u);        // one cycle
    EXPECT_EQ(Be16(a, 8), 0xBFFFu);   // channel 2 in parallel with channel 1
    EXPECT_EQ(At(a, 24 + 10 * 3), 1); // the Charge CC row
    EXPECT_EQ(At(a, 24), 0);
    EXPECT_TRUE(fakes::commandCheckOk(a));
  }
  EXPECT_EQ(PrgSndCnt[0], 47);
  exchange(status(kRunning, kRunning));
  EXPECT_EQ(At(lastAnswer(), 1), 0);  // a poll
  EXPECT_EQ(PrgSndCnt[0], 0);
  EXPECT_EQ(RsltFlSt[0], 0);
  EXPECT_EQ(TstRnFlg[0], 1);
}

// "Start" sends no request until the block journal holds the start (the
// files' headers, the run's identity) and the settings name the run under
// that identity: a crash right after the request finds the run in both, so
// the journal is taken up for it and none of its records is dropped. The
// storage is slow (each sync 300 ms): the answers meanwhile carry no start.
TEST_F(StartStopRoad, TheRequestWaitsForTheJournalAndTheSettings) {
  const StorageOffThread offThread;
  start();
  connectAnalyzer("127.0.0.189");
  typeChargeTask();
  chooseResultFile("cell");
  plat::setSyncDelay(300);
  VldtChTsk();
  dialogs.answers.push_back(plat::MsgResult::Yes);
  MF->Tasks.BStart->click();
  EXPECT_EQ(PrgSndCnt[0], 0) << "the request went out before the journal held the start";
  EXPECT_FALSE(MF->Tasks.BStart->enabled()) << "a second start could be asked meanwhile";
  analyzer->clearAnswers();
  exchange(status());
  EXPECT_EQ(At(analyzer->answers().back(), 2), 0x00) << "a start request in the answer";
  ASSERT_TRUE(waitUntil([] { return PrgSndCnt[0] == 50; }));
  plat::setSyncDelay(0);
  const QString id = QStringLiteral("%1").arg(RunId[0], 16, 16, QLatin1Char('0')).toUpper();
  ASSERT_NE(RunId[0], 0u);
  const QStringList settings = fileLines(dir.file(QStringLiteral("Settings.bi1")));
  ASSERT_GT(settings.size(), kSttngsLanguageLine + 2);
  EXPECT_TRUE(settings.mid(kSttngsLanguageLine + 1).contains(id)) << "the settings do not name the run";
  EXPECT_EQ(settings.indexOf(dir.file(QStringLiteral("cell-00000001.txt"))) >= 0, true);
}

TEST_F(StartStopRoad, AStartRequestEndsAfterFiftyCommands) {
  startGroupOnAnalyzer("127.0.0.182");
  QByteArray frames;
  for (int k = 0; k < 55; ++k) frames += status();
  exchange(frames, 55);
  const auto answers = analyzer->answers();
  for (int k = 0; k < 55; ++k) EXPECT_EQ(At(answers[k], 2), k < 50 ? 0x02 : 0x00) << k;
  // The files stay open for the run that did not come.
  EXPECT_EQ(RsltFlSt[0], 1);
  EXPECT_FALSE(RwFlPth[0].isEmpty());
}

TEST_F(StartStopRoad, StopSendsFiftyStopsPerChannelAndTheEndTextFollowsTheLastData) {
  startGroupOnAnalyzer("127.0.0.183");
  exchange(status(kRunning, kRunning));
  sendThreeRecords();
  ASSERT_EQ(MF->Results.MemoRw[0]->lineCount(), 8 + 3 + 1);  // header, three lines, a blank between the steps

  RfrshChPnls();             // the display tick enables the stop buttons
  MF->B_ChStop[1]->click();  // channel 2 stops its group
  EXPECT_FALSE(EndTxt[0].isEmpty());
  EXPECT_TRUE(EndTxt[1].isEmpty());
  QByteArray frames;
  for (int k = 0; k < 105; ++k) frames += status(kRunning, kRunning);
  analyzer->clearAnswers();
  exchange(frames, 105);
  std::array<int, 3> stops{};
  for (const QByteArray& a : analyzer->answers()) {
    if (At(a, 2) == 0x01) ++stops[At(a, 1) <= 2 ? At(a, 1) : 0];
    else EXPECT_EQ(At(a, 1), 0);
  }
  EXPECT_EQ(stops, (std::array<int, 3>{0, 50, 50}));
  EXPECT_EQ(RwFlPth[0], dir.file("cell-00000001.txt"));  // still running

  // The device ends, with nothing left unread: the run ends at the master.
  const QString endText = EndTxt[0];
  exchange(status());
  EXPECT_TRUE(RwFlPth[0].isEmpty());
  EXPECT_TRUE(EndTxt[0].isEmpty());
  for (const char* name : {"cell-00000001.txt", "cell-CLK.txt"}) {
    SCOPED_TRACE(name);
    const QStringList lines = fileLines(dir.file(name));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.last(), endText);
    EXPECT_EQ(lines[lines.size() - 2], QString());
    EXPECT_TRUE(lines[lines.size() - 3].startsWith(QStringLiteral("      1 "))) << lines[lines.size() - 3].toStdString();
  }
  EXPECT_EQ(fileLines(dir.file("cell-00000001.txt")).size(), 12 + 2);
  EXPECT_TRUE(endText.startsWith(QStringLiteral("Aborted by User: ")));
}

// A stop more than a minute after the last record: the minute's close has
// closed both files, and the end text still reaches them, reopened for
// appending. Each file ends as its buffer on the "Results" page does, byte
// for byte.
TEST_F(StartStopRoad, AStopAfterTheMinutesCloseStillEndsBothFilesWithTheEndText) {
  startGroupOnAnalyzer("127.0.0.105");
  exchange(status(kRunning, kRunning));
  sendThreeRecords();
  formTimers::TimerSvTimer();  // a minute later: every result file closed, the settings saved
  RfrshChPnls();
  MF->B_ChStop[0]->click();
  const QString endText = EndTxt[0];
  ASSERT_TRUE(endText.startsWith(QStringLiteral("Aborted by User: ")));
  exchange(status());  // idle, nothing kept: the run ends
  ASSERT_TRUE(RwFlPth[0].isEmpty());
  const auto shown = [](const plat::Memo* memo) {
    QByteArray b;
    for (const QString& line : memo->lines()) b += plat::toCp1251(line) + "\r\n";
    return b;
  };
  const std::pair<const char*, const plat::Memo*> files[] = {{"cell-00000001.txt", MF->Results.MemoRw[0]},
                                                            {"cell-CLK.txt", MF->Results.MemoCk[0]}};
  for (const auto& [name, memo] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(memo->lines().last(), endText);
    QFile f(dir.file(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), shown(memo));
  }
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{MsgTxt[383]});  // the start's question, no file message
}

// A Start right after a run ended, on the same result name, while the
// ended run's last lines (its end text) still wait for their journal record
// (each sync takes a second, and the Start's look at its files ends first):
// the Start waits for those lines to reach the old files, then makes its
// own and goes on, with no message that its files could not be prepared;
// none of the ended run's lines land in the files it made. Storage off the
// window's thread, as in the program.
TEST_F(StartStopRoad, AStartRightAfterARunEndedPutsNoneOfItsLastLinesInTheNewFiles) {
  const StorageOffThread offThread;
  QString endText;
  runEndedWithItsLastLinesWaiting("127.0.61.13", endText);
  if (HasFatalFailure()) return;
  const uint64_t synced = plat::syncsRun();
  MF->Tasks.BStart->click();
  // The window's thread busy until the journal's sync of the end text's
  // record has ended too: the Start's look at its files ended before, so its
  // end comes first, while those lines still wait for their record.
  QElapsedTimer busy;
  busy.start();
  while (plat::syncsRun() == synced && busy.elapsed() < 10000) QThread::msleep(5);
  QThread::msleep(100);
  const bool ended = waitUntil([] { return startPending[0] == 0; }, 20000);
  plat::setSyncDelay(0);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  for (const QString& text : dialogs.texts()) {
    EXPECT_NE(text, MsgTxt[313]);
    EXPECT_NE(text, MsgTxt[314]);
  }
  EXPECT_EQ(PrgSndCnt[0], 50);  // the start request went out
  for (const char* name : {"cell-00000001.txt", "cell-CLK.txt"}) {
    SCOPED_TRACE(name);
    const QStringList lines = fileLines(dir.file(QString::fromLatin1(name)));
    EXPECT_FALSE(lines.isEmpty());
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("      1 ")); }));
    EXPECT_FALSE(lines.contains(endText)) << lines.join(u'\n').toStdString();
  }
}

// The same Start, stopped while its files wait for the ended run's last
// lines: no file is made anew (the ended run's files keep their records and
// their end text), no start request goes out, and no message says a file
// could not be prepared.
TEST_F(StartStopRoad, AStopWhileTheStartWaitsForTheEndedRunsLinesMakesNoFile) {
  const StorageOffThread offThread;
  QString endText;
  runEndedWithItsLastLinesWaiting("127.0.61.15", endText);
  if (HasFatalFailure()) return;
  const auto endedRunShown = [&] { return MF->Results.MemoCk[0]->lines().toStringList().contains(endText); };
  ASSERT_TRUE(endedRunShown());
  MF->Tasks.BStart->click();
  // The Start's look at its files has ended (its CLK buffer holds the new
  // file's header): the files wait for the end text.
  ASSERT_TRUE(waitUntil([&] { return !endedRunShown(); }));
  ASSERT_EQ(startPending[0], 1);
  MF->B_ChStop[0]->setEnabled(true);  // as the panels enable it
  MF->B_ChStop[0]->click();
  EXPECT_EQ(startPending[0], 0);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, 20000));
  plat::setSyncDelay(0);
  waitUntil([] { return false; }, 300);  // whatever the ends would start, started
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  EXPECT_NE(PrgSndCnt[0], 50) << "the start request went out";
  for (const QString& text : dialogs.texts()) {
    EXPECT_NE(text, MsgTxt[313]);
    EXPECT_NE(text, MsgTxt[314]);
  }
  for (const char* name : {"cell-00000001.txt", "cell-CLK.txt"}) {
    SCOPED_TRACE(name);
    const QStringList lines = fileLines(dir.file(QString::fromLatin1(name)));
    EXPECT_TRUE(lines.contains(endText)) << lines.join(u'\n').toStdString();
  }
  const QStringList raw = fileLines(dir.file(QStringLiteral("cell-00000001.txt")));
  EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](const QString& l) { return l.startsWith(QStringLiteral("      1 ")); }))
      << raw.join(u'\n').toStdString();
}

TEST_F(StartStopRoad, AChannelThatCompletedItsTestGetsNoEndText) {
  startGroupOnAnalyzer("127.0.0.184");
  exchange(status(kRunning, kRunning));
  exchange(status(2, 2));  // "TST CMPLT"
  RfrshChPnls();
  MF->B_ChStop[0]->click();
  EXPECT_EQ(StpSndCnt[0], 50);
  EXPECT_TRUE(EndTxt[0].isEmpty());
  exchange(status());
  const QStringList lines = fileLines(dir.file("cell-00000001.txt"));
  EXPECT_EQ(lines.last(), MsgTxt[199]);
  EXPECT_TRUE(RwFlPth[0].isEmpty());
}

// ---- A group of three QVMH2 instruments run by the PC ----

class InstrumentGroup : public StartStopRoad {
 protected:
  void connectInstrument(int i, const char* address) {
    instruments[i] = std::make_unique<fakes::FakeInstrument>(QString::fromLatin1(address));
    ASSERT_TRUE(instruments[i]->isListening());
    MF->Settings.EdtIPD[i]->setText(QString::fromLatin1(address));
    MF->Settings.BtnCnnctD[i]->click();
    ASSERT_TRUE(waitUntil([&] { return instruments[i]->hasClient(); }));
    report(i);
    ASSERT_EQ(InstrCnnctd[i], 1);
  }
  // The instrument reports itself idle and waits for the answer.
  void report(int i) {
    fakes::InstrStatus s;
    s.model = kQVMH2;
    s.packet = ++packets[i];
    s.state = 1;
    s.serial = 0xABC0 + i;
    const int before = instruments[i]->frameCount();
    ASSERT_TRUE(instruments[i]->send(s.tcp()));
    ASSERT_TRUE(waitUntil([&] { return instruments[i]->frameCount() == before + 1; }));
  }
  QByteArray lastFrame(int i) const { return instruments[i]->frames().back(); }

  std::array<std::unique_ptr<fakes::FakeInstrument>, 3> instruments;
  std::array<uint32_t, 3> packets{};
};

TEST_F(InstrumentGroup, StartsWithEqualSetPointsOnAllThree) {
  start();
  useModel(kItemQVMH2);
  const char* addresses[3] = {"127.0.0.185", "127.0.0.186", "127.0.0.187"};
  for (int i = 0; i < 3; ++i) connectInstrument(i, addresses[i]);
  ChMstr[1] = 0;
  ChMstr[2] = 0;
  // The step machine's first step: Charge CC at 0.5 A per instrument.
  startStopHooks.nextGroupStep = [](int m) {
    RmtMd[m] = 43;
    RmtVl[m] = 0.5;
  };
  typeChargeTask();
  chooseResultFile("pack");
  pressStart();
  EXPECT_EQ(fileLines(dir.file("pack-CLK.txt")).first(), QStringLiteral("Analyzer: QVMH2 ID: 000000000000ABC0 (x3)"));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PcRun[i], 1);
    EXPECT_EQ(PrgSndCnt[i], 50);
    report(i);
    const QByteArray f = lastFrame(i);
    EXPECT_TRUE(fakes::sentCheckOk(f));
    EXPECT_EQ(At(f, 1) & 0x03, kInstrCmdStart);
    EXPECT_EQ((At(f, 1) & 0x04) != 0, i > 0);  // a member, not the master
    EXPECT_EQ(At(f, 6), 43);
    EXPECT_EQ(f.mid(7, 3), lastFrame(0).mid(7, 3));
    EXPECT_EQ(At(f, 24), 0x7F);  // the PC runs the program
  }
  EXPECT_NE(lastFrame(0).mid(7, 3), QByteArray(3, '\0'));
  EXPECT_EQ(PcRun[3], 0);
}

}  // namespace
