// The files a person opens or saves from the pages, on a share that holds
// every call (the tests' held file system), on the real window linked to an
// analyzer:
//  - A table opened from the held share during a run: every frame of the
//    device is answered within the served bound and its record blocks are
//    acknowledged, the window's timers run, the table's label says the file
//    is being read; once the share answers the table is in, checked.
//  - A program file loaded from the held share and one saved onto it, its
//    syncs held, during a run: the same; the program lands in the channel
//    it was chosen for, the saved file is the task byte for byte.
//  - A program file saved into a local folder through Qt's own dialog while
//    a share a dialog visited before holds every call: saved at once, the
//    window's timers running throughout.
//  - Postprocessing: of an older "Open" of File 1 whose read waits on the
//    share and a newer one, only the newer lands, whichever read ends
//    first.
//  - Postprocessing's File 1 "Save...", the calibration report's save and
//    the firmware image's read on the held share: the window served, the
//    page saying so, each done once the share answers.
//  - With no run going, a table held on the share brings the storage's
//    notice, naming the file.
//  - What a person does while a file waits decides what lands: a table
//    closed, another channel chosen, a newer load, a firmware panel closed.
//  - A table the settings name, on the held share at start, the device in
//    that table's step: the window is up and the device served from the
//    connect while the file waits; the step waits for its table, then plays.
//  - Loads on two channels, the first from the held share: each program
//    lands in its own channel.
//  - A program read that lands on a channel whose Start is under way (its
//    files being made, its request going out) or whose test runs leaves its
//    task, and the person is told.
// Needs /dev/fuse and root's rights; without them the tests skip and say
// why. The analyzers listen on 127.0.66.1 and up, port 5003.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>

#include "charts/charts_state.h"
#include "comm/firmware.h"
#include "comm/firmware_state.h"
#include "core/format.h"
#include "editor/program_files.h"
#include "fakes/open_file_dialog.h"
#include "form/file_dialog.h"
#include "form/page_postproc.h"
#include "form/page_settings.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "lang/captions.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/storage_worker.h"
#include "played_run.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "support/fixture_files.h"
#include "support/held_filesystem.h"

namespace {

using namespace playedrun;

// A file's bytes as the program saves its lines: each line in cp1251 and
// CR LF.
QByteArray savedBytes(const QStringList& lines) {
  QByteArray bytes;
  for (const QString& line : lines) bytes += plat::toCp1251(line) + "\r\n";
  return bytes;
}

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PersonFiles : public PlayedRun {
 protected:
  const Model& model() const override { return model_; }
  void TearDown() override {
    RecordProperty("longestAnswerMs", std::to_string(longestAnswer));
    RecordProperty("windowLongestWaitMs", std::to_string(longestWindowWait));
    fs.release();
    releaseLater.reset();
    plat::setDialogHost(&dialogs);
    if (form) form->close();
    form.reset();
    analyzer.reset();
    PlayedRun::TearDown();
  }

  // The window linked to a fresh analyzer, no test running.
  void windowLinked() {
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
    ASSERT_TRUE(analyzer->isListening());
    startWindow();
  }
  // A run on the model's channel, its first records played (the result
  // files in the local working folder).
  void runGoing() {
    beginRun();
    for (int k = 0; k < 2 && !HasFatalFailure(); ++k) play(k);
    nextRecord = 2;
  }
  // A file of the test's in the share's backing folder: its path through
  // the share.
  QString onTheShare(const QString& name, const QByteArray& bytes) {
    EXPECT_TRUE(writeFixture(fs.backingFile(name), bytes));
    return fs.file(name);
  }
  // The share holds every call from now on (for 20 s at most).
  void holdTheShare() {
    fs.holdCalls();
    releaseLater = std::make_unique<ReleaseLater>(fs, 20000);
  }

  // A click whose file waits on the held share: the device served until
  // the click has returned and its work waits there.
  void clickWhileHeld(plat::Button* button) {
    const auto clicked = clickLater(button);
    ASSERT_TRUE(servedUntil([&] { return *clicked && fs.heldCalls() > 0; }));
  }
  // The device served for `ms` more.
  void servedFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(servedUntil([&] { return clock.elapsed() >= ms; }));
  }

  // During a run the device sends a status, then its next record block
  // (again until it is acknowledged), in turn; the blocks acknowledged are
  // counted.
  QByteArray servedFrame() override {
    if (tableStep) return tableStepStatus();
    sendBlock = !running.empty() && !sendBlock;
    return sendBlock ? block(static_cast<uint16_t>(nextRecord + 1), ++copy, nextRecord) : status();
  }
  void servedFrameAnswered() override {
    if (!sendBlock || AnlzKpPktNm != nextRecord + 1) return;
    ++nextRecord;
    ++acknowledged;
    copy = 0;
  }

  // Answers the next file dialog of the Qt host that opens with `path`
  // (typed into its name field, then Return), as a person does; true once
  // answered.
  std::shared_ptr<bool> answerQtDialog(const QString& path) {
    auto answered = std::make_shared<bool>(false);
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, path, answered] {
      QDialog* dialog = fakes::openFileDialog();
      auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      if (!name) return;
      poll->stop();
      poll->deleteLater();
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
      *answered = true;
    });
    poll->start(50);
    return answered;
  }

  // The device runs channel 1's Table U step (its state 26) and asks for
  // the table with the step's start flag, as it does when the program
  // restarts during the step.
  QByteArray tableStepStatus() {
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock;
    s.chState.fill(kIdle);
    s.chState[0] = 26;
    s.tableRows[kTblU] = 1;
    return s.encode();
  }

  // A program file on the share: channel 1's task under the object's name
  // `object`; its lines.
  QStringList programNamed(const QString& object) {
    QStringList lines = ProgramFileLines(0);
    lines[kProgramFileLines - 8] = object;  // the object's name (ChObjNm)
    return lines;
  }

  Model model_{5, kQVMB12, {0}, "127.0.66.1"};
  bool tableStep = false;  // the device reports tableStepStatus()
  HeldFilesystem fs;
  std::unique_ptr<ReleaseLater> releaseLater;
  bool sendBlock = false;  // the frame sent last was a record block
  int nextRecord = 0;  // the record block the device sends next
  uint8_t copy = 0;    // its copies sent so far
  int acknowledged = 0;
};

// A table of three data lines as a person keeps one: a title, then time and
// value.
const QByteArray kTable = "Time Value\r\n0 1.5\r\n10 2.5\r\n30 2.0\r\n";

TEST_F(PersonFiles, ATableOpenedOnAHeldShareDuringARunKeepsTheDeviceServed) {
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  runGoing();
  if (HasFatalFailure()) return;
  const QString path = onTheShare(QStringLiteral("u.tbl"), kTable);
  MF->PageControl->setCurrentIndex(TMF::kPgTables);
  dialogs.messages.clear();

  holdTheShare();
  dialogs.fileAnswers.push_back(path);
  clickWhileHeld(MF->Tables.ButtonFOpnTbl[kTblU]);
  if (HasFatalFailure()) return;
  const int before = acknowledged;
  servedFor(3000);
  if (HasFatalFailure()) return;
  EXPECT_GT(acknowledged, before) << "no record block acknowledged while the table's file was read";
  EXPECT_EQ(MF->Tables.LabelFlTbl[kTblU]->caption(), HistoryReadingCaption(messageLanguage()));
  EXPECT_EQ(TblRec[kTblU].TblLd, 0);

  fs.release();
  ASSERT_TRUE(servedUntil([] { return TblRec[kTblU].TblLd == 1; }));
  EXPECT_EQ(TblRec[kTblU].Pth, path);
  EXPECT_DOUBLE_EQ(TblRec[kTblU].MnVlTbl, 1.5);
  EXPECT_DOUBLE_EQ(TblRec[kTblU].MxVlTbl, 2.5);
  EXPECT_DOUBLE_EQ(TblRec[kTblU].DrtTbl, 30.0);
  EXPECT_EQ(MF->Tables.MemoTbl[kTblU]->lineCount(), 4);
  ASSERT_TRUE(servedUntil([&] { return MF->Tables.LabelFlTbl[kTblU]->caption() != HistoryReadingCaption(messageLanguage()); }));
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

// A program file loaded from the held share into an idle channel while
// another runs, then the task saved onto the share while it holds its
// syncs: the device served throughout, the label saying what is under way;
// once the share answers the task is in the channel and the editor, and the
// saved file is in place, the task byte for byte.
TEST_F(PersonFiles, AProgramFileLoadedAndSavedOnAHeldShareDuringARunKeepsTheDeviceServed) {
  model_.address = "127.0.66.2";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  runGoing();
  if (HasFatalFailure()) return;
  TasksPage& t = MF->Tasks;
  MF->PageControl->setCurrentIndex(TMF::kPgTasks);
  // The file: channel 1's task under another object's name.
  QStringList lines = ProgramFileLines(0);
  const QString object = QStringLiteral("cell from the share");
  lines[kProgramFileLines - 8] = object;  // the object's name (ChObjNm)
  const QString path = onTheShare(QStringLiteral("cell.prg"), savedBytes(lines));
  t.RadioBCh[1]->setCheckedState(true);
  ASSERT_EQ(ChSlct, 1);
  dialogs.messages.clear();

  holdTheShare();
  dialogs.fileAnswers.push_back(path);
  clickWhileHeld(t.B_PrgLoad);
  if (HasFatalFailure()) return;
  int before = acknowledged;
  servedFor(3000);
  if (HasFatalFailure()) return;
  EXPECT_GT(acknowledged, before) << "no record block acknowledged while the program file was read";
  EXPECT_EQ(t.Label_PrgFName->caption(), HistoryReadingCaption(messageLanguage()));
  fs.release();
  ASSERT_TRUE(servedUntil([&] { return t.Label_PrgFName->caption() == ShrtFlPath(path, 250, MsgTxt[152]); }))
      << t.Label_PrgFName->caption().toStdString();
  EXPECT_EQ(ChObjNm[1], object);
  EXPECT_EQ(t.Edit_ObjName->text(), object);
  EXPECT_EQ(ProgramFileLines(1), lines);

  // The save: its data written, its sync held.
  const QString saved = fs.file(QStringLiteral("saved.prg"));
  fs.holdSyncs();
  releaseLater = std::make_unique<ReleaseLater>(fs, 20000);
  dialogs.fileAnswers.push_back(saved);
  clickWhileHeld(t.B_PrgSave);
  if (HasFatalFailure()) return;
  before = acknowledged;
  servedFor(3000);
  if (HasFatalFailure()) return;
  EXPECT_GT(acknowledged, before) << "no record block acknowledged while the program file was saved";
  EXPECT_EQ(t.Label_PrgFName->caption(), FileSavingCaption(messageLanguage()));
  EXPECT_FALSE(QFile::exists(fs.backingFile(QStringLiteral("saved.prg")))) << "in place before its sync";
  fs.release();
  ASSERT_TRUE(servedUntil([&] { return t.Label_PrgFName->caption() == ShrtFlPath(saved, 250, MsgTxt[152]); }))
      << t.Label_PrgFName->caption().toStdString();
  EXPECT_EQ(bytesOf(fs.backingFile(QStringLiteral("saved.prg"))), savedBytes(ProgramFileLines(1)));
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

// The Qt host's file dialog, answered as a person answers it: a table opened
// from the share first (the dialog visits the share's folder), then, while
// the share holds every call, the task saved into the local working folder.
// The save dialog opens, takes its Return and the file is in place at once,
// the window's timers running throughout: no dialog looks at the share
// again, whatever the dialogs visited before.
TEST_F(PersonFiles, AProgramSavedIntoALocalFolderWhileAShareVisitedBeforeHoldsIsSavedAtOnce) {
  model_.address = "127.0.66.3";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowLinked();
  if (HasFatalFailure()) return;
  const QString table = onTheShare(QStringLiteral("u.tbl"), kTable);
  plat::setDialogHost(nullptr);  // Qt's dialogs
  MF->OpenDialogTblU->FileName = table;  // the dialog opens in the share's folder
  auto answered = answerQtDialog(table);
  clickLater(MF->Tables.ButtonFOpnTbl[kTblU]);
  ASSERT_TRUE(servedUntil([&] { return *answered && TblRec[kTblU].TblLd == 1; }));

  holdTheShare();
  const QString saved = dir.file(QStringLiteral("local.prg"));
  answered = answerQtDialog(saved);
  clickLater(MF->Tasks.B_PrgSave);
  ASSERT_TRUE(servedUntil([&] { return QFile::exists(saved); }, 10000)) << "not saved while the share held";
  EXPECT_TRUE(*answered);
  EXPECT_EQ(bytesOf(saved), savedBytes(ProgramFileLines(ChSlct)));
  fs.release();
}

// Postprocessing's File 1: an "Open" whose read waits on the held share,
// then a newer "Open" of a file on a second share. Whichever read ends
// first, only the newer lands: when it ends first, the older one, ending
// once the share answers, lands nothing; when the older one ends while the
// newer still reads (the second share holding it too), it lands nothing
// either, and the newer one lands once its share answers. Neither says
// anything.
TEST_F(PersonFiles, AnOlderPostprocessingOpenLandsNothingWhicheverReadEndsFirst) {
  model_.address = "127.0.66.4";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  HeldFilesystem other;
  if (!other.available()) GTEST_SKIP() << other.whyNot().toStdString();
  windowLinked();
  if (HasFatalFailure()) return;
  PostprocPage& pp = MF->Postproc;
  MF->PageControl->setCurrentIndex(TMF::kPgPostproc);
  pp.RadioBPPQvmAxClk->setCheckedState(true);
  pp.RadioBPPRw->setCheckedState(true);
  // RAW files of the milliampere layout, a few records each: a title, the
  // column titles, the records.
  const auto rawFile = [](int records) {
    QByteArray bytes = "Analyzer: QVMA8\r\n" + plat::toCp1251(MsgTxt[194]) + "\r\n";
    for (int k = 0; k < records; ++k) {
      char line[80];
      std::snprintf(line, sizeof line, "%7d     1%9d  1.200  100.00  .1200    1.000    1.000\r\n", 1, k + 1);
      bytes += line;
    }
    return bytes;
  };
  const struct {
    const char* what;
    bool newerHeld;  // the newer file's share holds it until the older read has ended
  } cases[] = {{"the newer read ends first", false}, {"the older read ends while the newer one reads", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    const QString older = onTheShare(QStringLiteral("older%1.txt").arg(n), rawFile(5));
    ASSERT_TRUE(writeFixture(other.backingFile(QStringLiteral("newer%1.txt").arg(n)), rawFile(3)));
    const QString newer = other.file(QStringLiteral("newer%1.txt").arg(n));
    dialogs.messages.clear();

    holdTheShare();
    if (c.newerHeld) other.holdCalls();
    const ReleaseLater otherAtTheLatest(other, 20000);
    dialogs.fileAnswers.push_back(older);
    clickWhileHeld(pp.ButtonPPOpenF1);
    if (HasFatalFailure()) return;
    dialogs.fileAnswers.push_back(newer);
    const auto clicked = clickLater(pp.ButtonPPOpenF1);
    if (c.newerHeld) {
      ASSERT_TRUE(servedUntil([&] { return *clicked && other.heldCalls() > 0; }));
      fs.release();
      ASSERT_TRUE(servedUntil([] { return plat::fileWorkUnderWay() == 1; })) << "the older read never ended";
      QTest::qWait(100);
      EXPECT_NE(PPF1Name, older) << "the older read landed";
      EXPECT_TRUE(PPReading[0]) << "the newer read was dropped";
      other.release();
    } else {
      ASSERT_TRUE(servedUntil([&] { return PPF1Name == newer && !PPReading[0]; }, 10000))
          << "the newer file waited for the older one's read";
      EXPECT_EQ(pp.MemoPPClk1->lineCount(), 5);
      fs.release();
    }
    ASSERT_TRUE(servedUntil([] { return plat::fileWorkUnderWay() == 0; }));
    QTest::qWait(100);
    EXPECT_EQ(PPF1Name, newer);
    EXPECT_EQ(pp.MemoPPClk1->lineCount(), 5);
    EXPECT_EQ(PPHdrLn[0], 1);
    EXPECT_FALSE(PPReading[0]);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  }
}

// The other files a person opens or saves, each on the held share: the
// device is served and the page says what is under way while the share
// holds; once it answers the work is done as before.
TEST_F(PersonFiles, TheOtherFilesOnAHeldShareKeepTheWindowServed) {
  model_.address = "127.0.66.5";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowLinked();
  if (HasFatalFailure()) return;
  SettingsPage& s = MF->Settings;
  PostprocPage& pp = MF->Postproc;
  const QStringList report{QStringLiteral("### КАНАЛ №1 #####"), QStringLiteral("U 3.600 V"), QString()};
  const QStringList file1{QStringLiteral("Analyzer: QVMA8"), QStringLiteral("title"), QStringLiteral("      1 record")};
  QByteArray image(static_cast<qsizetype>(kFwImgQvmB), '\0');
  for (qsizetype i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);

  struct Case {
    const char* what;
    QString file;                         // on the share
    std::function<void()> prepare;        // before the click
    plat::Button* button;
    std::function<bool()> saysSo;         // the page says what is under way
    std::function<bool()> done;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"Postprocessing's File 1 saved", fs.file(QStringLiteral("pp.txt")),
       [&] {
         MF->PageControl->setCurrentIndex(TMF::kPgPostproc);
         pp.MemoPPClk1->setLines(file1);
       },
       pp.ButtonPPSaveF1, [&] { return pp.LabelPPFile1->caption() == FileSavingCaption(messageLanguage()); },
       [] { return PPSaving == 0; },
       [&] { EXPECT_EQ(bytesOf(fs.backingFile(QStringLiteral("pp.txt"))), savedBytes(file1)); }},
      {"the calibration report saved", fs.file(QStringLiteral("report.txt")),
       [&] {
         MF->PageControl->setCurrentIndex(TMF::kPgSettings);
         s.Memo_ClRprt->setLines(report);
       },
       s.Button_ClRprtSv, [&] { return s.GroupB_ClRprt->caption().contains(FileSavingCaption(messageLanguage())); },
       [&] { return !s.GroupB_ClRprt->caption().contains(FileSavingCaption(messageLanguage())); },
       [&] { EXPECT_EQ(bytesOf(fs.backingFile(QStringLiteral("report.txt"))), savedBytes(report)); }},
      {"the firmware image read", fs.file(QStringLiteral("fw.bin")),
       [&] {
         EXPECT_TRUE(writeFixture(fs.backingFile(QStringLiteral("fw.bin")), image));
         MF->PageControl->setCurrentIndex(TMF::kPgSettings);
         Button_FwUpdClick();
       },
       s.Button_FWOpen, [&] { return s.Label_FWFilePath->caption() == HistoryReadingCaption(messageLanguage()); },
       [] { return FwUpdSt == 12; },
       [&] {
         EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(FwImg.data()), image.size()), image);
         EXPECT_EQ(s.Label_FWFilePath->caption(), ShrtFlPath(fs.file(QStringLiteral("fw.bin")), 164, MsgTxt[153]));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    dialogs.messages.clear();
    holdTheShare();
    dialogs.fileAnswers.push_back(c.file);
    clickWhileHeld(c.button);
    if (HasFatalFailure()) return;
    servedFor(2000);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(c.saysSo());
    EXPECT_FALSE(c.done());
    fs.release();
    ASSERT_TRUE(servedUntil([&] { return c.done() && plat::fileWorkUnderWay() == 0; }));
    c.check();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  }
}

// With no run going, a table whose file the share holds: the storage's
// notice comes within its bound, naming the file, and goes once the share
// answers and the table is in.
TEST_F(PersonFiles, ATableHeldOnTheShareWithNoRunGoingBringsTheNoticeNamingIt) {
  model_.address = "127.0.66.6";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowLinked();
  if (HasFatalFailure()) return;
  const QString path = onTheShare(QStringLiteral("i.tbl"), kTable);
  dialogs.notices.clear();

  holdTheShare();
  dialogs.fileAnswers.push_back(path);
  clickWhileHeld(MF->Tables.ButtonFOpnTbl[kTblI]);
  if (HasFatalFailure()) return;
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(servedUntil([&] { return !dialogs.notices.empty(); }, 15000)) << "no notice that the storage does not answer";
  ASSERT_FALSE(dialogs.notices[0].texts.empty());
  EXPECT_TRUE(dialogs.notices[0].texts.back().contains(path)) << dialogs.notices[0].texts.back().toStdString();
  fs.release();
  ASSERT_TRUE(servedUntil([] { return TblRec[kTblI].TblLd == 1; }));
  ASSERT_TRUE(servedUntil([&] { return dialogs.notices[0].withdrawn; }, 20000)) << "the notice stayed";
}

// What a person does next while a file waits on the held share, and what
// lands once the share answers: a table closed meanwhile stays closed; a
// program file lands in the channel it was chosen for though the person
// went on to another, whose editor stays; a newer load of a local file
// lands at once and the older one lands nothing; a firmware panel closed
// meanwhile arms no image. No message in any of these.
TEST_F(PersonFiles, WhatAPersonDoesWhileAFileWaitsOnTheShareDecidesWhatLands) {
  model_.address = "127.0.66.7";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowLinked();
  if (HasFatalFailure()) return;
  TasksPage& t = MF->Tasks;
  const auto heldThenReleased = [&](plat::Button* button, const QString& path, const std::function<void()>& meanwhile) {
    holdTheShare();
    dialogs.fileAnswers.push_back(path);
    clickWhileHeld(button);
    if (HasFatalFailure()) return;
    meanwhile();
    fs.release();
    ASSERT_TRUE(servedUntil([] { return plat::fileWorkUnderWay() == 0; }));
    QTest::qWait(100);
  };
  dialogs.messages.clear();

  // The table closed.
  heldThenReleased(MF->Tables.ButtonFOpnTbl[kTblP], onTheShare(QStringLiteral("p.tbl"), kTable),
                   [] { MF->Tables.ButtonFClsTbl[kTblP]->onClick(); });
  if (HasFatalFailure()) return;
  EXPECT_EQ(TblRec[kTblP].TblLd, 0);
  EXPECT_TRUE(TblRec[kTblP].Pth.isEmpty());
  EXPECT_EQ(MF->Tables.MemoTbl[kTblP]->lineCount(), 0);

  // Another channel chosen.
  QStringList lines = ProgramFileLines(0);
  lines[kProgramFileLines - 8] = QStringLiteral("from the share");
  const QString shared = onTheShare(QStringLiteral("share.prg"), savedBytes(lines));
  t.RadioBCh[1]->setCheckedState(true);
  const QString second = ChObjNm[2];
  heldThenReleased(t.B_PrgLoad, shared, [&] { t.RadioBCh[2]->setCheckedState(true); });
  if (HasFatalFailure()) return;
  EXPECT_EQ(ProgramFileLines(1), lines);
  EXPECT_EQ(ChSlct, 2);
  EXPECT_EQ(t.Edit_ObjName->text(), second);
  EXPECT_TRUE(t.Label_PrgFName->caption().isEmpty()) << t.Label_PrgFName->caption().toStdString();

  // A newer load from a local folder.
  QStringList local = ProgramFileLines(0);
  local[kProgramFileLines - 8] = QStringLiteral("from the local folder");
  ASSERT_TRUE(writeFixture(dir.file(QStringLiteral("local.prg")), savedBytes(local)));
  heldThenReleased(t.B_PrgLoad, shared, [&] {
    dialogs.fileAnswers.push_back(dir.file(QStringLiteral("local.prg")));
    t.B_PrgLoad->onClick();
    EXPECT_TRUE(servedUntil([&] { return t.Edit_ObjName->text() == local[kProgramFileLines - 8]; }, 10000))
        << "the newer load waited for the older one";
  });
  if (HasFatalFailure()) return;
  EXPECT_EQ(ProgramFileLines(2), local);
  EXPECT_EQ(t.Label_PrgFName->caption(), ShrtFlPath(dir.file(QStringLiteral("local.prg")), 250, MsgTxt[152]));

  // The firmware panel closed.
  QByteArray image(static_cast<qsizetype>(kFwImgQvmB), '\x5A');
  Button_FwUpdClick();
  heldThenReleased(MF->Settings.Button_FWOpen, onTheShare(QStringLiteral("fw.bin"), image), [] { Button_FWUpdateCloseClick(); });
  if (HasFatalFailure()) return;
  EXPECT_EQ(FwUpdSt, 0);
  EXPECT_EQ(MF->Settings.Label_FWFilePath->caption(), MsgTxt[153]);

  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

// The tables the settings name are read as the program starts, the table
// file on a share that holds every call, the device running channel 1's
// Table U step and asking for the table (the program restarted during the
// step): the window is up while the file waits, the device's frames are
// answered within the served bound from the connect, the "Tables" page
// says the file is being read and a notice says the step waits for it;
// once the share answers the table is in and plays, and the notice goes.
TEST_F(PersonFiles, ATableTheSettingsNameOnAHeldShareIsReadWhileTheDeviceIsServedAndItsStepWaits) {
  model_.address = "127.0.66.8";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QString path = onTheShare(QStringLiteral("u.tbl"), kTable);
  analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(model().address));
  ASSERT_TRUE(analyzer->isListening());
  tableStep = true;
  analyzer->keepLinkUp([this] { return tableStepStatus(); });

  holdTheShare();
  start([&] {
    MF->Settings.ComboBoxDTp->setItemIndex(model().modelItem);
    MF->Settings.Edit_QVM_IP->setText(QString::fromLatin1(model().address));
    MF->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
    TblRec[kTblU].Pth = path;
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(form);
  EXPECT_EQ(tableReading[kTblU], 1) << "the window was built only once the table's file was read";
  // The read's worker (below the window's thread) reaches the share in its
  // own time on a loaded machine.
  EXPECT_TRUE(waitUntil([&] { return fs.heldCalls() > 0; }, kStorageWaitMs)) << "the table's read never reached the share";
  ASSERT_TRUE(waitUntil([&] { return analyzer->hasClient(); }, kStorageWaitMs)) << "the device was never linked";
  servedFor(3000);
  if (HasFatalFailure()) return;
  EXPECT_EQ(AnlzLnk, 1);
  EXPECT_EQ(TblRec[kTblU].TblLd, 0);
  EXPECT_EQ(TblRec[kTblU].TblPly[0], 0);
  EXPECT_EQ(TblRec[kTblU].Pth, path);
  EXPECT_EQ(MF->Tables.LabelFlTbl[kTblU]->caption(), HistoryReadingCaption(messageLanguage()));
  const auto awaited = [&]() -> const RecordedNotice* {
    for (const RecordedNotice& n : dialogs.notices)
      if (!n.texts.empty() && n.texts.back() == TableAwaitedNotice(messageLanguage(), path)) return &n;
    return nullptr;
  };
  ASSERT_TRUE(awaited()) << "no notice that the table step waits for its table";
  EXPECT_FALSE(awaited()->withdrawn);

  fs.release();
  ASSERT_TRUE(servedUntil([] { return TblRec[kTblU].TblPly[0] == 1; })) << "the table step never went on";
  EXPECT_EQ(TblRec[kTblU].TblLd, 1);
  EXPECT_NEAR(TblRec[kTblU].TblVl[0], 1.5e6, 1e3);  // its first line while the step asks for the table
  EXPECT_TRUE(awaited()->withdrawn);
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

// A program loaded into channel 2 from the held share, then, while that
// read waits, another loaded into channel 3 from a local folder: the second
// lands at once in channel 3 and the editor, and once the share answers the
// first lands in channel 2, the editor staying on channel 3.
TEST_F(PersonFiles, LoadsOnTwoChannelsTheFirstFromAHeldShareEachLandInItsChannel) {
  model_.address = "127.0.66.9";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  windowLinked();
  if (HasFatalFailure()) return;
  TasksPage& t = MF->Tasks;
  MF->PageControl->setCurrentIndex(TMF::kPgTasks);
  const QStringList first = programNamed(QStringLiteral("first, from the share"));
  const QStringList second = programNamed(QStringLiteral("second, from the local folder"));
  const QString shared = onTheShare(QStringLiteral("first.prg"), savedBytes(first));
  const QString local = dir.file(QStringLiteral("second.prg"));
  ASSERT_TRUE(writeFixture(local, savedBytes(second)));
  dialogs.messages.clear();

  t.RadioBCh[1]->setCheckedState(true);
  holdTheShare();
  dialogs.fileAnswers.push_back(shared);
  clickWhileHeld(t.B_PrgLoad);
  if (HasFatalFailure()) return;
  t.RadioBCh[2]->setCheckedState(true);
  dialogs.fileAnswers.push_back(local);
  clickLater(t.B_PrgLoad);
  ASSERT_TRUE(servedUntil([&] { return ChObjNm[2] == second[kProgramFileLines - 8]; }, 10000))
      << "the load of channel 3 waited for channel 2's";
  EXPECT_EQ(t.Edit_ObjName->text(), second[kProgramFileLines - 8]);

  fs.release();
  ASSERT_TRUE(servedUntil([] { return plat::fileWorkUnderWay() == 0; }));
  QTest::qWait(100);
  EXPECT_EQ(ProgramFileLines(1), first) << "channel 2's program was dropped";
  EXPECT_EQ(ProgramFileLines(2), second);
  EXPECT_EQ(ChSlct, 2);
  EXPECT_EQ(t.Edit_ObjName->text(), second[kProgramFileLines - 8]);
  EXPECT_EQ(t.Label_PrgFName->caption(), ShrtFlPath(local, 250, MsgTxt[152]));
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

// A program file chosen for a channel waits on the held share while the
// person starts the channel's test; the read lands while the Start's files
// are being made (their folder on a second share that holds them), while
// its request goes out (the device not yet running the channel), or once
// the test runs: the channel's task stays as it was started, and a message
// says the file did not go in.
TEST_F(PersonFiles, AProgramReadLandingOnAChannelBeingStartedLeavesItsTask) {
  model_.address = "127.0.66.10";
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  HeldFilesystem results;
  if (!results.available()) GTEST_SKIP() << results.whyNot().toStdString();
  windowLinked();
  if (HasFatalFailure()) return;
  TasksPage& t = MF->Tasks;
  MF->PageControl->setCurrentIndex(TMF::kPgTasks);
  enum class Lands { FilesMade, RequestGoing, TestRunning };
  const struct {
    const char* what;
    int ch;
    Lands lands;
  } cases[] = {
      {"its request going out", 0, Lands::RequestGoing},
      {"its test running", 1, Lands::TestRunning},
      {"its files being made", 2, Lands::FilesMade},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t ch = static_cast<size_t>(c.ch);
    t.RadioBCh[ch]->setCheckedState(true);
    ASSERT_EQ(ChSlct, c.ch);
    typeTask();
    const QString folder = c.lands == Lands::FilesMade ? results.path() : dir.path();
    dialogs.fileAnswers.push_back(QDir(folder).filePath(QStringLiteral("cell%1.txt").arg(c.ch + 1)));
    t.B_ChRstsFile->click();
    ASSERT_TRUE(servedUntil([&] {
      VldtChTsk();
      return t.BStart->enabled();
    })) << "the task cannot be started";
    const QString path = onTheShare(QStringLiteral("load%1.prg").arg(c.ch + 1), savedBytes(programNamed(QStringLiteral("loaded"))));
    dialogs.messages.clear();

    holdTheShare();
    dialogs.fileAnswers.push_back(path);
    clickWhileHeld(t.B_PrgLoad);
    if (HasFatalFailure()) return;
    if (c.lands == Lands::FilesMade) results.holdCalls();
    const ReleaseLater resultsAtTheLatest(results, 20000);
    dialogs.answers.push_back(plat::MsgResult::Yes);
    clickLater(t.BStart);
    if (c.lands == Lands::FilesMade) {
      ASSERT_TRUE(servedUntil([&] { return startPending[ch] == 1 && results.heldCalls() > 0; }));
    } else {
      ASSERT_TRUE(waitUntil([&] { return PrgSndCnt[ch] > 0; }, kStorageWaitMs));
      if (c.lands == Lands::TestRunning) {
        deviceRuns(c.ch);
        if (HasFatalFailure()) return;
        ASSERT_EQ(TstRnFlg[ch], 1);
      }
    }
    const QStringList started = ProgramFileLines(c.ch);
    const QString refused = ProgramLoadRefusedMessage(messageLanguage(), c.ch + 1, path);

    // The read lands (no frame but the device's own pace meanwhile, so a
    // request going out stays under way).
    const auto said = [&] {
      std::vector<std::string> texts;  // after the Start's question
      for (const auto& m : dialogs.messages)
        if (m.text != MsgTxt[383]) texts.push_back(m.text.toStdString());
      return texts;
    };
    fs.release();
    ASSERT_TRUE(waitUntil([] { return plat::fileWorkUnderWay() == 0 && plat::queuedMessageCount() == 0; }, kStorageWaitMs));
    EXPECT_EQ(said(), std::vector<std::string>{refused.toStdString()});
    EXPECT_EQ(ProgramFileLines(c.ch), started) << "the program read replaced the task of a channel being started";
    EXPECT_EQ(ChObjNm[ch], QStringLiteral("cell"));
    if (c.lands == Lands::TestRunning) {
      EXPECT_NE(t.Edit_ObjName->text(), QStringLiteral("loaded"));
    }

    // The start goes on as it was asked for, and the device runs the channel.
    results.release();
    if (c.lands != Lands::TestRunning) {
      ASSERT_TRUE(waitUntil([&] { return PrgSndCnt[ch] > 0; }, kStorageWaitMs));
      deviceRuns(c.ch);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(said().size(), 1u);
  }
  // The window goes while the results' share is there.
  form->close();
  form.reset();
}

}  // namespace
