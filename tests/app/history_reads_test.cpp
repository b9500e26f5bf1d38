// The result history's reads on slow storage, on the real window linked to
// an analyzer: the files of a test on the tests' held file system, which
// holds or slows their calls, as a share does.
//  - A step to a big file on a share where every call is slow: the device is
//    answered within the served bound throughout, the row's label says the
//    file is being read, and the row and the chart show the file once it is
//    read, with its previous cycle.
//  - ">" on the last cycle of a test while the share holds every call: the
//    device is answered throughout; once the share answers, the row shows
//    that last cycle again (no file is ahead), read anew.
//  - Steps clicked while a step is being read: each waits and then goes,
//    whole, from where the one before landed, and nothing of a read a
//    cancelled choice superseded lands. On held storage the same clicks
//    land on the same file as on a fast disk, a step clicked while a chosen
//    file is read included, and a file chosen while a step is read, the
//    row's label saying how many steps wait.
//  - The file the run is writing, and the file of a cycle the run has just
//    begun: read up to the last whole line, never called corrupted.
//  - A restart whose previous cycles' files are on slow storage, and a cycle
//    change while they are read: the device is answered throughout, and the
//    previous cycle the cycle change brought stays.
//  - The row's file dialog: at first in the working folder; once the row's
//    file is on a share that holds every call, at once in a folder that
//    answers, saying why, the device answered meanwhile.
//  - "Postprocessing": File 1, a big RAW file on a slow share, opened while
//    the device is served; the label says it is read, then the file is in.
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why. The analyzers listen on 127.0.63.1 to .7, port 5003.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "charts/charts.h"
#include "charts/charts_state.h"
#include "charts/history.h"
#include "form/page_postproc.h"
#include "core/format.h"
#include "crashed_run.h"
#include "lang/captions.h"
#include "platform/cp1251.h"
#include "platform/text_file.h"
#include "run/results/result_output.h"
#include "settings/settings_state.h"
#include "support/held_filesystem.h"

namespace {

using namespace playedrun;

// Records a second in a history file's cycle: its U goes up by a millivolt a
// record from 3.000 V.
QByteArray historyLine(int cycle, int k) {
  char line[80];
  std::snprintf(line, sizeof line, "%7d  1DCC%9d  3.%03d -1.000 25.0  12.00 -0.100 -0.370\r\n", cycle, k + 1, k % 1000);
  return QByteArray(line);
}

class HistoryReads : public CrashedRun {
 protected:
  const Model& model() const override { return model_; }
  void TearDown() override {
    fs.release();
    releaseLater.reset();
    if (form) form->close();
    form.reset();
    analyzer.reset();
    CrashedRun::TearDown();
  }
  int perStep() const override { return 3; }
  QString resultFolder() const override { return folder.isEmpty() ? QDir::currentPath() : folder; }

  // The window linked to a fresh analyzer, no test running, the "Charts"
  // page shown with RAW group 1 on history row F1.
  void windowOnCharts() {
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
    ASSERT_TRUE(analyzer->isListening());
    startWindow();
    if (HasFatalFailure()) return;
    showRowOneOnTheChart();
  }
  void showRowOneOnTheChart() {
    MF->PageControl->setCurrentIndex(TMF::kPgCharts);
    MF->Charts.ComboBChrtRwL1PrmSlct->setItemIndex(1);  // U
    MF->Charts.CmbRwGrpSrc[0]->setItemIndex(1);         // File 1
  }

  // A RAW file of cycle `cycle` of the test `test` with `records` record
  // lines, written into the held file system's backing folder (as a run
  // wrote it before); its path through the held file system.
  QString historyFile(int cycle, int records, const QString& test = QStringLiteral("hist")) {
    const QString name = test + u'-' + PadLZr(QString::number(cycle), 8) + QStringLiteral(".txt");
    QFile f(fs.backingFile(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes = "Analyzer: QVMB12\r\nObject: cell\r\n" + plat::toCp1251(MsgTxt[199]) + "\r\n";
    for (int k = 0; k < records; ++k) {
      bytes += historyLine(cycle, k);
      if (bytes.size() > (1 << 20)) {
        EXPECT_EQ(f.write(bytes), bytes.size());
        bytes.clear();
      }
    }
    EXPECT_EQ(f.write(bytes), bytes.size());
    return fs.file(name);
  }
  static QString rowLabel() { return MF->Charts.LblHstRwFl[0]->caption(); }
  static QString shownAs(const QString& path) { return ShrtFlPath(path, 250, MsgTxt[153]); }

  // The window on "Charts" and the files of cycles 1, 2, ... of a test, with
  // records[n] records each, history row F1 showing the one of cycle
  // `shown`: their paths.
  QStringList rowOnATest(const std::vector<int>& records, int shown) {
    windowOnCharts();
    if (HasFatalFailure()) return {};
    QStringList files;
    for (size_t n = 0; n < records.size(); ++n) files << historyFile(static_cast<int>(n) + 1, records[n]);
    const QString path = files[shown - 1];
    chooseForRowOne(path);
    EXPECT_TRUE(servedUntil([&] { return rowShows(path, shown, records[static_cast<size_t>(shown) - 1] + 3); }));
    return files;
  }
  // A run whose result files are on the share, its first `records` blocks
  // played and their lines written.
  void runOnTheShare(int records) {
    folder = fs.path();
    beginRun();
    for (int k = 0; k < records && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  }
  // A click on the row while the share holds every call (for 8 s at most):
  // served until its read waits there.
  void clickWhileHeld(plat::Button* button) {
    fs.holdCalls();
    releaseLater = std::make_unique<ReleaseLater>(fs, 8000);
    clickLater(button);
    ASSERT_TRUE(servedUntil([&] { return fs.heldCalls() > 0; }));
  }
  void chooseForRowOne(const QString& path) {
    dialogs.fileAnswers.push_back(path);
    clickLater(MF->Charts.BtnHstRwOpn[0]);
  }

  // The row shows `path`, read, as cycle `cycle` with `lines` lines.
  static bool rowShows(const QString& path, int cycle, int lines) {
    return !historyReadsUnderWay() && ChrtRwSt.Clk[12] == cycle && RwFlPth[12] == path && rowLabel() == shownAs(path) &&
           MF->Results.MemoRw[12]->lineCount() == lines;
  }

  Model model_{5, kQVMB12, {0}, "127.0.63.1"};
  HeldFilesystem fs;
  std::unique_ptr<ReleaseLater> releaseLater;
  QString folder;  // where the run's result files go; empty: the working folder
};

// A step to a big file of a share where every call takes 150 ms: the
// device is answered throughout, the label says the file is read, and the
// file is shown once read.
TEST_F(HistoryReads, AStepToABigFileOnASlowShareKeepsTheDeviceServed) {
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  constexpr int kBig = 200000;  // 13 MB
  const QStringList files = rowOnATest({50, kBig}, 1);
  if (HasFailure()) return;
  const QString &first = files[0], &second = files[1];

  fs.setCallDelay(150);
  clickLater(MF->Charts.BtnHstRwStp[4][0]);  // ">"
  ASSERT_TRUE(servedUntil([] { return historyReadsUnderWay(); }));
  EXPECT_EQ(rowLabel(), HistoryReadingCaption(0));
  ASSERT_TRUE(servedUntil([&] { return rowShows(second, 2, kBig + 3); })) << rowLabel().toStdString();
  fs.setCallDelay(0);
  EXPECT_EQ(ChrtRwSt.Clk[32], 1);
  EXPECT_EQ(RwFlPth[32], first);
  EXPECT_EQ(MF->Results.MemoRw[32]->lineCount(), 53);
  EXPECT_EQ(MF->Results.MemoRw[12]->lines()[kBig + 2], QString::fromLatin1(historyLine(2, kBig - 1).chopped(2)));
  // The chart reads the file's points and is rebuilt.
  ASSERT_TRUE(servedUntil([] { return ChrtRwRdrwCnt == 0 && ChrtRwPnt[0].Cnt[0] > 0; }));
  EXPECT_DOUBLE_EQ(ChrtRwPnt[0].YVl[0][0], 3.0);
  EXPECT_EQ(MF->Charts.LblHstRwClk[0]->caption(), QStringLiteral("2"));
  EXPECT_TRUE(dialogs.messages.empty());
}

// ">" on the last cycle of a test while the share holds every call: the
// device is answered throughout; once the share answers the row shows the
// last cycle again, read anew (it grew meanwhile), and its previous cycle.
TEST_F(HistoryReads, AStepPastTheLastCycleOnAHeldShareKeepsTheDeviceServed) {
  model_.address = "127.0.63.2";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QStringList files = rowOnATest({20, 20}, 2);
  if (HasFailure()) return;
  const QString& second = files[1];
  historyFile(2, 30);

  clickWhileHeld(MF->Charts.BtnHstRwStp[4][0]);  // ">"
  if (HasFatalFailure()) return;
  QElapsedTimer held;
  held.start();
  ASSERT_TRUE(servedUntil([&] { return held.elapsed() > 3000; }));
  EXPECT_EQ(rowLabel(), HistoryReadingCaption(0));
  EXPECT_EQ(ChrtRwSt.Clk[12], 2);
  fs.release();
  ASSERT_TRUE(servedUntil([&] { return rowShows(second, 2, 33); })) << rowLabel().toStdString();
  EXPECT_EQ(ChrtRwSt.Clk[32], 1);
  EXPECT_EQ(MF->Results.MemoRw[32]->lineCount(), 23);
  EXPECT_TRUE(dialogs.messages.empty());
}

// Steps clicked while a step waits on a held share: the newer one goes on
// from where the first landed (two ">" are two cycles on), and a row emptied
// meanwhile stays empty: nothing of a read it superseded lands.
TEST_F(HistoryReads, StepsClickedWhileOneIsReadGoOnInTurnAndNothingStaleLands) {
  model_.address = "127.0.63.3";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QStringList files = rowOnATest({10, 20, 30, 40}, 1);
  if (HasFailure()) return;

  clickWhileHeld(MF->Charts.BtnHstRwStp[4][0]);  // ">"
  if (HasFatalFailure()) return;
  const auto again = clickLater(MF->Charts.BtnHstRwStp[4][0]);  // ">" again
  ASSERT_TRUE(servedUntil([&] { return *again; }));
  fs.release();
  ASSERT_TRUE(servedUntil([&] { return rowShows(files[2], 3, 33); })) << rowLabel().toStdString();
  EXPECT_EQ(ChrtRwSt.Clk[32], 2);
  EXPECT_EQ(MF->Results.MemoRw[32]->lineCount(), 23);

  // A step under way, then the row emptied through its file button.
  clickWhileHeld(MF->Charts.BtnHstRwStp[3][0]);  // "<"
  if (HasFatalFailure()) return;
  const auto cancelled = clickLater(MF->Charts.BtnHstRwOpn[0]);  // the dialog cancelled
  ASSERT_TRUE(servedUntil([&] { return *cancelled; }));
  fs.release();
  ASSERT_TRUE(servedUntil([] { return !historyReadsUnderWay(); }));
  QTest::qWait(200);
  EXPECT_EQ(ChrtRwSt.Clk[12], -1);
  EXPECT_TRUE(RwFlPth[12].isEmpty()) << RwFlPth[12].toStdString();
  EXPECT_EQ(MF->Results.MemoRw[12]->lineCount(), 0);
  EXPECT_EQ(MF->Results.MemoRw[32]->lineCount(), 0);
  EXPECT_EQ(rowLabel(), MsgTxt[153]);
  EXPECT_TRUE(dialogs.messages.empty());
}

// A row's clicks land on the file they land on with a fast disk however
// slowly the storage answers: each step clicked while a read waits on a
// held share goes, whole, from where the one before it landed once that is
// in, and an "Open..." supersedes the read under way, which lands nothing
// though it ends first; the row's label says how many wait meanwhile. Each case is clicked once
// with every click's file in before the next (a fast disk), then with all
// of them clicked while the first waits on the held share.
TEST_F(HistoryReads, ClicksWhileAReadWaitsLandWhereTheyLandOnAFastDisk) {
  model_.address = "127.0.63.21";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowOnCharts();
  if (HasFatalFailure()) return;
  constexpr int kOpen = -1;  // "Open..." of the file of cycle `opened`
  struct Case {
    const char* test;
    std::vector<int> cycles;  // the test's files
    int shown;                // the cycle the row shows first
    std::vector<int> clicks;  // step buttons (0 "<<<<" .. 7 ">>>>") or kOpen
    int opened;
    int landsOn;
  };
  const Case cases[] = {
      {"gap", {5, 7, 8}, 5, {4, 4}, -1, 8},                // ">" ">"
      {"back", {5, 15, 20}, 5, {5, 3}, -1, 5},             // ">>" "<"
      {"open", {5, 7, 8}, 5, {kOpen, 4}, 7, 8},            // "Open..." the file of 7, ">"
      {"step, open", {5, 7, 9}, 5, {4, kOpen}, 9, 9},      // ">", "Open..." the file of 9
      {"three", {1, 2, 3, 40, 41}, 1, {6, 4, 3}, -1, 40},  // ">>>" ">" "<"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    std::map<int, QString> files;
    for (int cycle : c.cycles) files[cycle] = historyFile(cycle, 10 + cycle, QString::fromLatin1(c.test));
    auto showFirst = [&] {
      dialogs.fileAnswers.push_back(files[c.shown]);
      const auto chosen = clickLater(MF->Charts.BtnHstRwOpn[0]);
      return servedUntil([&] { return *chosen && rowShows(files[c.shown], c.shown, 13 + c.shown); });
    };
    auto click = [&](int button) {
      if (button != kOpen) return clickLater(MF->Charts.BtnHstRwStp[static_cast<size_t>(button)][0]);
      dialogs.fileAnswers.push_back(files[c.opened]);
      return clickLater(MF->Charts.BtnHstRwOpn[0]);
    };

    // A fast disk: each click's file in before the next click.
    ASSERT_TRUE(showFirst());
    for (int button : c.clicks) {
      const auto clicked = click(button);
      ASSERT_TRUE(servedUntil([&] { return *clicked && !historyReadsUnderWay(); }));
    }
    const int fast = ChrtRwSt.Clk[12];
    EXPECT_EQ(fast, c.landsOn);

    // The share holds every call while the clicks come.
    ASSERT_TRUE(showFirst());
    std::vector<std::string> labels, waiting;  // the label after each later click, and what it says then
    fs.holdCalls();
    {
      const ReleaseLater guard(fs, 30000);
      const auto first = click(c.clicks.front());
      ASSERT_TRUE(servedUntil([&] { return *first && fs.heldCalls() > 0 && historyReadsUnderWay(); }));
      int steps = 0;  // the steps that wait: an "Open..." supersedes them and the read under way
      for (size_t n = 1; n < c.clicks.size(); ++n) {
        const auto clicked = click(c.clicks[n]);
        ASSERT_TRUE(servedUntil([&] { return *clicked; }));
        steps = c.clicks[n] == kOpen ? 0 : steps + 1;
        labels.push_back(rowLabel().toStdString());
        waiting.push_back(HistoryReadingCaption(messageLanguage(), steps).toStdString());
      }
      EXPECT_EQ(ChrtRwSt.Clk[12], c.shown) << "a step landed while the share held";
      fs.release();
    }
    const bool landed = servedUntil([&] { return !historyReadsUnderWay(); });
    EXPECT_EQ(ChrtRwSt.Clk[12], fast) << "not where the same clicks land on a fast disk";
    ASSERT_TRUE(landed && rowShows(files[fast], fast, 13 + fast)) << rowLabel().toStdString();
    EXPECT_EQ(labels, waiting);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  }
}

// The file the run is writing, chosen in a history row while the run goes
// on: a step past it reads it again up to its last whole line (a line half
// written is left out), and a next cycle's file the run has just made, with
// no record line yet, is no file to show: neither is called corrupted.
TEST_F(HistoryReads, TheFileTheRunWritesIsNeverCalledCorrupted) {
  model_.address = "127.0.63.4";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  runOnTheShare(2);
  if (HasFatalFailure()) return;
  showRowOneOnTheChart();
  const QString path = RwFlPth[0];
  ASSERT_TRUE(path.startsWith(fs.path())) << path.toStdString();
  dialogs.messages.clear();
  chooseForRowOne(path);
  ASSERT_TRUE(servedUntil([&] { return !historyReadsUnderWay() && rowLabel() == shownAs(path); }));
  EXPECT_EQ(ChrtRwSt.Clk[12], 1);
  for (int k = 2; k < 4 && !HasFatalFailure(); ++k) play(k);
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
  const QString name = QFileInfo(path).fileName();
  QStringList whole;
  ASSERT_TRUE(plat::loadLines(fs.backingFile(name), whole, kRawFileMaxBytes));
  // The next line as the run's write has put half of it.
  writeFile(fs.backingFile(name), plat::toCp1251(whole.last().left(30)), true);

  // Each step reads the row's file anew: its lines are replaced.
  plat::Memo* row = MF->Results.MemoRw[12];
  uint64_t before = row->replacements();
  clickLater(MF->Charts.BtnHstRwStp[4][0]);  // ">": no next cycle yet
  ASSERT_TRUE(servedUntil([&] { return !historyReadsUnderWay() && row->replacements() > before; }));
  EXPECT_EQ(rowLabel(), shownAs(path));
  EXPECT_EQ(ChrtRwSt.Clk[12], 1);
  EXPECT_EQ(MF->Results.MemoRw[12]->lines().toStringList(), whole);

  // The run has just made cycle 2's file: its header, as the run writes it
  // first (the lines before cycle 1's first record line), and no record
  // line yet.
  const QString next = path.left(path.size() - 12) + QStringLiteral("00000002.txt");
  const auto firstRecord = std::find_if(whole.begin(), whole.end(), [](const QString& line) {
    return line.left(7) == QStringLiteral("      1");
  });
  ASSERT_NE(firstRecord, whole.begin()) << "no header";
  ASSERT_NE(firstRecord, whole.end()) << "no record line";
  QByteArray header;
  for (auto line = whole.begin(); line != firstRecord; ++line) header += plat::toCp1251(*line) + "\r\n";
  writeFile(fs.backingFile(QFileInfo(next).fileName()), header, false);
  before = row->replacements();
  clickLater(MF->Charts.BtnHstRwStp[4][0]);
  ASSERT_TRUE(servedUntil([&] { return !historyReadsUnderWay() && row->replacements() > before; }));
  EXPECT_EQ(rowLabel(), shownAs(path));
  EXPECT_EQ(ChrtRwSt.Clk[12], 1);
  EXPECT_EQ(RwFlPth[12], path);
  EXPECT_EQ(MF->Results.MemoRw[12]->lines().toStringList(), whole);
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

// A restart in the run's second cycle with the result files on a share
// where every call is slow: the previous cycle's file is opened and read off
// the window's thread (the device is answered throughout), and a cycle
// change while that read waits on the share keeps the previous cycle it
// brings (the buffer's own lines): the file read for the cycle before does
// not land over it.
TEST_F(HistoryReads, ARestartReadsThePreviousCycleOffTheWindowsThreadAndACycleChangeKeepsItsOwn) {
  model_.address = "127.0.63.5";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  runOnTheShare(8);  // cycle 1, then two records of cycle 2
  if (HasFatalFailure()) return;
  ASSERT_EQ(ChrtRwSt.Clk[0], 2);
  crash();
  dialogs.messages.clear();

  fs.setCallDelay(200);
  startWithTakeUpUnderWay();
  ASSERT_TRUE(waitUntil([&] { return analyzer->connectionCount() > connections && analyzer->hasClient(); }, 30000));
  connections = analyzer->connectionCount();
  ASSERT_TRUE(servedUntil([] { return historyReadsUnderWay(); }));
  fs.holdCalls();
  const ReleaseLater atTheLatest(fs, 20000);
  // The device's blocks up to the first record of cycle 3, each frame
  // answered, the window's thread never held for the served bound.
  for (int k = 8; k <= 12 && !HasFailure(); ++k) {
    const auto number = static_cast<uint16_t>(k + 1);
    uint8_t copy = 0;
    ASSERT_TRUE(servedUntil([&] {
      if (AnlzKpPktNm == number) return true;
      const int before = analyzer->answerCount();
      EXPECT_TRUE(analyzer->send(block(number, ++copy, k)));
      EXPECT_TRUE(fakes::waitUntil([&] { return analyzer->answerCount() > before; }, fakes::kStalledMs));
      return false;
    })) << "block "
        << number;
  }
  ASSERT_EQ(ChrtRwSt.Clk[0], 3);
  const QStringList brought = MF->Results.MemoRw[20]->lines().toStringList();
  ASSERT_FALSE(brought.isEmpty());
  EXPECT_TRUE(brought.last().startsWith(QStringLiteral("      2"))) << brought.last().toStdString();
  fs.release();
  fs.setCallDelay(0);
  ASSERT_TRUE(servedUntil([] { return !historyReadsUnderWay(); }));
  EXPECT_EQ(MF->Results.MemoRw[20]->lines().toStringList(), brought);
  EXPECT_EQ(ChrtRwSt.Clk[20], 2);
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

// "F1..." opens its dialog in the working folder at first. Once the row's
// file is on a share that holds every call, "F1..." again opens it at once
// in a folder that answers, saying why, with the row's file's name
// suggested, and the device is answered meanwhile (Qt's dialog would list
// the share's folder on the window's thread for the whole hang).
TEST_F(HistoryReads, TheRowsFileDialogOnAHeldShareOpensWhereTheStorageAnswers) {
  model_.address = "127.0.63.6";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowOnCharts();
  if (HasFatalFailure()) return;
  const QString path = historyFile(1, 20);
  dialogs.fileRequests.clear();
  chooseForRowOne(path);
  ASSERT_TRUE(servedUntil([&] { return rowShows(path, 1, 23); })) << rowLabel().toStdString();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].initialDir.toStdString(), WrkDir.toStdString());
  EXPECT_TRUE(dialogs.fileRequests[0].note.isEmpty());

  dialogs.fileRequests.clear();
  dialogs.listsFolder = true;
  fs.holdCalls();
  releaseLater = std::make_unique<ReleaseLater>(fs, 20000);
  clickLater(MF->Charts.BtnHstRwOpn[0]);  // cancelled: no answer given
  ASSERT_TRUE(servedUntil([&] { return !dialogs.fileRequests.empty(); }));
  const plat::FileDialogRequest request = dialogs.fileRequests[0];
  EXPECT_FALSE(request.initialDir.isEmpty()) << "the dialog opens in the folder that does not answer";
  EXPECT_FALSE(request.initialDir.startsWith(fs.path())) << request.initialDir.toStdString();
  EXPECT_EQ(request.note.toStdString(), FolderNotAnsweringNote(messageLanguage(), fs.path(), request.initialDir).toStdString());
  EXPECT_EQ(request.fileName.toStdString(), QFileInfo(path).fileName().toStdString());
  EXPECT_GT(fs.heldCalls(), 0) << "the look at the folder did not wait on the storage";
  fs.release();
  EXPECT_TRUE(dialogs.messages.empty());
}

// "Open" of File 1 on the "Postprocessing" page, a 13 MB RAW file on a share
// where every call takes 150 ms: the device is answered throughout, the
// file's label says it is being read and the layout choice is locked
// meanwhile, and the page takes the file, checked, once it is read.
TEST_F(HistoryReads, APostprocessingFileOnASlowShareKeepsTheDeviceServed) {
  model_.address = "127.0.63.7";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowOnCharts();
  if (HasFatalFailure()) return;
  PostprocPage& pp = MF->Postproc;
  MF->PageControl->setCurrentIndex(TMF::kPgPostproc);
  pp.RadioBPPQvmAxClk->setCheckedState(true);
  pp.RadioBPPRw->setCheckedState(true);
  constexpr int kRecords = 200000;
  {
    QFile f(fs.backingFile(QStringLiteral("pp.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes = "Analyzer: QVMA8\r\n" + plat::toCp1251(MsgTxt[194]) + "\r\n";
    for (int k = 0; k < kRecords; ++k) {
      // A milliampere-layout RAW line of 62 characters, its ESR at 38.
      char line[80];
      std::snprintf(line, sizeof line, "%7d     1%9d  1.200  100.00  .1200    1.000    1.000\r\n", 1, k + 1);
      bytes += line;
    }
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  const QString path = fs.file(QStringLiteral("pp.txt"));

  fs.setCallDelay(150);
  dialogs.fileAnswers.push_back(path);
  clickLater(pp.ButtonPPOpenF1);
  ASSERT_TRUE(servedUntil([&] { return pp.LabelPPFile1->caption() == HistoryReadingCaption(0); }))
      << pp.LabelPPFile1->caption().toStdString();
  EXPECT_FALSE(pp.RadioBPPCk->enabled()) << "the layout choice is free while its file is read";
  ASSERT_TRUE(servedUntil([&] { return PPF1Name == path; }));
  fs.setCallDelay(0);
  EXPECT_EQ(PPHdrLn[0], 1);
  EXPECT_EQ(pp.MemoPPClk1->lineCount(), kRecords + 2);
  ASSERT_TRUE(servedUntil([&] { return pp.LabelPPFile1->caption() != HistoryReadingCaption(0); }));
  EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
