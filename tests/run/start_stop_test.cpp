// Start and stop of a test on the shared state, without a device: the
// confirmation, the result files and buffers, the start request, the group
// the PC runs, and the stop with its end text and the end of a procedure.
#include "run/start_stop.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>

#include "core/file_limits.h"
#include "editor/editor_fixture.h"
#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "platform/text_file.h"
#include "run/journal/block_journal.h"
#include "run/pc_run_state.h"
#include "comm/link_state.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/table_state.h"
#include "run/tables/tables.h"
#include "lang/captions.h"
#include "run/writer_state.h"
#include "run_fixture.h"
#include "service/service_state.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"
#include "support/storage_off_thread.h"
#include "support/temp_dir.h"

namespace {

using editortest::RowInput;
using plat::MsgResult;

const RowInput kChargeCC{1, "1.5", 0, "4.2", 0, "2", 2};
const RowInput kNot{};

// A recorder that lets something happen while the question is open, as the
// timers and link events do behind a modal box.
class QuestionRecorder : public DialogRecorder {
 public:
  std::function<void()> meanwhile;
  plat::MsgResult message(const QString& text, const QString& caption, plat::MsgButtons buttons,
                          plat::MsgIcon icon) override {
    if (buttons == plat::MsgButtons::YesNo && meanwhile) meanwhile();
    return DialogRecorder::message(text, caption, buttons, icon);
  }
};

// A valid task on channel 1 of a linked QVMB12 with one Charge CC row and a
// result file chosen in a temporary folder.
class StartStop : public editortest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ResetWriterState();
    ResetPcRunState();
    ResetServiceState();
    bindStartStopHandlers();
    startStopHooks = {};
    startStopHooks.scheduleSave = [this] { ++saves; };
    startStopHooks.rebuildAnalysisChart = [this] { ++chartRebuilds; };
    startStopHooks.procedureAtRest = [this] { ++procedureRests; };
    form->Settings.Edit_QVM_IP->setText(QStringLiteral("10.0.0.5"));
    linkAll();
    validTaskFields();
    setRow(3, kChargeCC);
    chooseResultFile(0, QStringLiteral("cell"));
  }
  void TearDown() override {
    startStopHooks = {};
    ResetResultState();  // closes the files before the folder goes
    ResetWriterState();
    ResetPcRunState();
    ResetServiceState();
    EditorTest::TearDown();
  }
  // What a result-file choice leaves: the first program cycle's RAW name and the CLK name.
  void chooseResultFile(int ch, const QString& name) {
    RwFlPth[ch] = dir.file(name + QStringLiteral("-00000001.txt"));
    CkFlPth[ch] = dir.file(name + QStringLiteral("-CLK.txt"));
    RsltFlSt[ch] = 1;
  }
  void keepClk(bool on) { tasks().CheckB_ResF->setCheckedState(on); }
  // Presses "Start" on a task that must be startable and answers the question.
  void pressStart(MsgResult answer) {
    VldtChTsk();
    ASSERT_TRUE(tasks().BStart->enabled());
    dialogs.answers.push_back(answer);
    tasks().BStart->click();
  }
  QStringList fileLines(const QString& path) {
    QStringList lines;
    EXPECT_TRUE(plat::loadLines(path, lines, kRawFileMaxBytes)) << path.toStdString();
    return lines;
  }
  QStringList folder() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
  plat::Memo* memoRw(int slot) { return form->Results.MemoRw[slot]; }
  plat::Memo* memoCk(int slot) { return form->Results.MemoCk[slot]; }

  ScopedWorkDir dir;
  QuestionRecorder dialogs;
  int saves = 0, chartRebuilds = 0, procedureRests = 0;
};

// The header of channel 1's task above, without the line of the start time.
QStringList Header(int titleSlot) {
  return {QStringLiteral("Analyzer: QVMB12  IP: 10.0.0.5  Channel: 1"),
          QStringLiteral("Object: cell"),
          QStringLiteral("Program:"),
          StpTtl[0][3],
          QStringLiteral("Preset number of cycles: 1."),
          QStringLiteral("Limitation Umin: not set; Umax: not set; ICmax: not set; IDmax: not set; t°min: not set; "
                         "t°max: not set."),
          QStringLiteral("Data recording period: 100Hz."),
          MsgTxt[titleSlot]};
}

TEST_F(StartStop, NoLeavesEverythingAsItWas) {
  keepClk(true);
  memoRw(0)->addLine(QStringLiteral("earlier RAW"));
  memoRw(20)->addLine(QStringLiteral("earlier cycle"));
  memoCk(0)->addLine(QStringLiteral("earlier CLK"));
  tasks().CheckB_ISCP->setCheckedState(true);
  KpBfWr[0] = 9;
  const QString raw = RwFlPth[0];
  pressStart(MsgResult::No);

  ASSERT_EQ(dialogs.messages.size(), 1u);
  const RecordedMessage& q = dialogs.messages[0];
  EXPECT_EQ(q.text, MsgTxt[383]);
  EXPECT_EQ(q.caption, QStringLiteral("WARNING!"));
  EXPECT_EQ(q.buttons, plat::MsgButtons::YesNo);
  EXPECT_EQ(q.icon, plat::MsgIcon::Warning);
  EXPECT_TRUE(folder().isEmpty());
  EXPECT_EQ(RwFlPth[0], raw);
  EXPECT_EQ(memoRw(0)->lines().toStringList(), QStringList{QStringLiteral("earlier RAW")});
  EXPECT_EQ(memoRw(20)->lineCount(), 1);
  EXPECT_EQ(memoCk(0)->lines().toStringList(), QStringList{QStringLiteral("earlier CLK")});
  EXPECT_EQ(PrgSndCnt[0], 0);
  EXPECT_EQ(KpBfWr[0], 9);
  EXPECT_TRUE(tasks().CheckB_ISCP->checked());
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(tasks().BStart->enabled());
}

TEST_F(StartStop, YesCreatesBothFilesAndRequestsTheStart) {
  keepClk(true);
  memoRw(20)->addLine(QStringLiteral("earlier cycle"));
  memoCk(0)->addLine(QStringLiteral("earlier CLK"));
  KpBf[0][5] = {7, 3, 1, 10.0, 0.1, 3.5, 1.0, 25.0};
  KpBfWr[0] = 6;
  KpBfLstClk[0] = 7;
  RsltPrm.QAcc[0] = 5.0;
  RsltPrm.QChg[0] = 2.0;
  RsltPrm.RsltStpCd[0] = 3;
  RsltPrm.RsltTCnt[0] = 4;
  const QString before = ResultDateTimeText(QDateTime::currentDateTime());
  pressStart(MsgResult::Yes);
  const QString after = ResultDateTimeText(QDateTime::currentDateTime());

  ASSERT_EQ(dialogs.messages.size(), 1u);  // the question only
  ASSERT_FALSE(StpTtl[0][3].isEmpty());
  const QStringList raw = fileLines(dir.file("cell-00000001.txt"));
  EXPECT_EQ(raw, Header(199));
  EXPECT_EQ(memoRw(0)->lines().toStringList(), raw);
  QStringList clk = fileLines(dir.file("cell-CLK.txt"));
  ASSERT_EQ(clk.size(), 9);
  const QString started = clk.takeAt(7);
  EXPECT_TRUE(started == MsgTxt[312] + before || started == MsgTxt[312] + after) << started.toStdString();
  EXPECT_EQ(clk, Header(209));
  EXPECT_EQ(memoCk(0)->lineCount(), 9);
  EXPECT_EQ(memoRw(20)->lineCount(), 0);
  EXPECT_TRUE(runtest::ReadBytes(dir.file("cell-00000001.txt")).endsWith(MsgTxt[199].toLatin1() + "\r\n"));

  EXPECT_EQ(PrgSndCnt[0], 50);
  EXPECT_EQ(RwSvOn[0], 1);
  EXPECT_EQ(RsltFlSt[0], 1);  // left for the link to clear when the channel runs
  EXPECT_EQ(KpBfWr[0], 0);
  EXPECT_EQ(KpBfLstClk[0], 0);
  EXPECT_EQ(KpBf[0][5].KpBfClk, 0);
  EXPECT_EQ(KpBf[0][5].KpBfU, 0.0);
  EXPECT_EQ(KpBf[0][5].KpBfT, 25.0);  // the temperatures stay
  EXPECT_EQ(RsltPrm.QAcc[0], 0.0);
  EXPECT_EQ(RsltPrm.QChg[0], 0.0);
  EXPECT_EQ(RsltPrm.RsltStpCd[0], 0);
  EXPECT_EQ(RsltPrm.RsltTCnt[0], 0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(chartRebuilds, 1);
  EXPECT_EQ(PcRun[0], 0);
  // With the request pending the task can no longer be started or edited.
  EXPECT_FALSE(tasks().BStart->enabled());
  EXPECT_FALSE(tasks().Edit_ClkSt->isEnabled());
}

TEST_F(StartStop, WithoutClkFileOnlyTheRawFileIsMade) {
  keepClk(false);
  memoCk(0)->addLine(QStringLiteral("earlier CLK"));
  pressStart(MsgResult::Yes);
  EXPECT_EQ(folder(), QStringList{QStringLiteral("cell-00000001.txt")});
  EXPECT_EQ(memoCk(0)->lineCount(), 0);
  EXPECT_EQ(PrgSndCnt[0], 50);
}

TEST_F(StartStop, AnEmptyProgramGroupRunsOneCycle) {
  struct Case {
    int row;
    const char* cycles;
    const char* firstFile;
  };
  const Case cases[] = {{1, "3", "cell-00000000.txt"}, {46, "5", "cell-00000002.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstFile);
    ResetResultState();
    for (const QString& f : folder()) QFile::remove(dir.file(f));
    PrgSndCnt[0] = 0;
    chooseResultFile(0, QStringLiteral("cell"));
    setRow(3, kNot);
    setRow(c.row, kChargeCC);
    tasks().Edit_ClkSt->setText(QString::fromLatin1(c.cycles));
    pressStart(MsgResult::Yes);
    EXPECT_EQ(tasks().Edit_ClkSt->text(), QStringLiteral("1"));
    EXPECT_EQ(ChClkSt[0], 1);
    EXPECT_EQ(ChClkStTxt[0], QStringLiteral("1"));
    EXPECT_EQ(RwFlPth[0], dir.file(c.firstFile));
    EXPECT_EQ(folder(), QStringList{QString::fromLatin1(c.firstFile)});
    EXPECT_TRUE(fileLines(RwFlPth[0]).contains(QStringLiteral("Preset number of cycles: 1.")));
    EXPECT_EQ(PrgSndCnt[0], 50);
    setRow(c.row, kNot);
  }
}

TEST_F(StartStop, AFileThatCannotBeCreatedStopsTheStartWithNothingChanged) {
  struct Case {
    const char* name;
    const char* raw;
    const char* clk;
    int slot;
  };
  const Case cases[] = {
      {"RAW folder missing", "missing-RAW/cell-00000001.txt", "cell-CLK.txt", 313},
      {"CLK folder missing", "cell-00000001.txt", "missing/cell-CLK.txt", 314},
      {"RAW folder missing, new CLK name", "missing-RAW/cell-00000001.txt", "new-CLK.txt", 313},
      {"both folders missing: both named in one message", "missing-RAW/cell-00000001.txt", "missing/cell-CLK.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.messages.clear();
    keepClk(true);
    RwFlPth[0] = dir.file(c.raw);
    CkFlPth[0] = dir.file(c.clk);
    // A file of an earlier test at the other name keeps its content.
    runtest::WriteBytes(dir.file("cell-CLK.txt"), "earlier\r\n");
    runtest::WriteBytes(dir.file("cell-00000001.txt"), "earlier\r\n");
    memoRw(0)->clearLines();
    memoRw(0)->addLine(QStringLiteral("earlier RAW"));
    const QString raw = RwFlPth[0];
    pressStart(MsgResult::Yes);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, c.slot == 0 ? runtest::StartMessageBoth(0, CkFlPth[0], ENOENT, raw, ENOENT)
                                                    : runtest::StartMessage(c.slot, 0, c.slot == 313 ? raw : CkFlPth[0], ENOENT));
    EXPECT_EQ(dialogs.messages[1].buttons, plat::MsgButtons::Ok);
    EXPECT_EQ(PrgSndCnt[0], 0);
    EXPECT_EQ(RwFlPth[0], raw);
    EXPECT_EQ(runtest::ReadBytes(dir.file("cell-CLK.txt")), "earlier\r\n");
    EXPECT_EQ(runtest::ReadBytes(dir.file("cell-00000001.txt")), "earlier\r\n");
    EXPECT_EQ(folder(), (QStringList{QStringLiteral("cell-00000001.txt"), QStringLiteral("cell-CLK.txt")}));
    EXPECT_EQ(memoRw(0)->lines().toStringList(), QStringList{QStringLiteral("earlier RAW")});
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(tasks().BStart->enabled());
  }
}

// Lines an earlier run of the channel still owes its files go before a new
// start; while they cannot be written, nothing starts.
TEST_F(StartStop, LinesAnEarlierRunOwesGoFirstOrNothingStarts) {
  const QString owed = dir.file(QStringLiteral("gone/old-00000003.txt"));
  writeResultLine(0, ResultFile::Raw, owed, QStringLiteral("Aborted by User: earlier"));
  ASSERT_TRUE(resultFileHeld(0, ResultFile::Raw));
  dialogs.messages.clear();  // its failure was reported when it was held
  pressStart(MsgResult::Yes);
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{MsgTxt[383], runtest::StartMessage(313, 0, owed, ENOENT)}));
  EXPECT_EQ(PrgSndCnt[0], 0);
  EXPECT_TRUE(resultFileHeld(0, ResultFile::Raw));
  EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("cell-00000001.txt"))));

  ASSERT_TRUE(QDir().mkdir(dir.file(QStringLiteral("gone"))));
  pressStart(MsgResult::Yes);
  EXPECT_EQ(PrgSndCnt[0], 50);
  EXPECT_FALSE(resultLinesHeld(0));
  EXPECT_EQ(runtest::ReadBytes(owed), "Aborted by User: earlier\r\n");
  EXPECT_EQ(fileLines(RwFlPth[0]), Header(199));
}

// Lines another channel's file holds after a failed write (its folder gone,
// its disk full) hold nothing of this channel's start: the request goes.
TEST_F(StartStop, AnotherChannelsHeldLinesHoldNoStart) {
  const QString held = dir.file(QStringLiteral("gone/other-00000002.txt"));
  writeResultLine(1, ResultFile::Raw, held, QStringLiteral("a line of channel 2"));
  ASSERT_TRUE(resultFileHeld(1, ResultFile::Raw));
  dialogs.messages.clear();
  pressStart(MsgResult::Yes);
  EXPECT_EQ(dialogs.messages.size(), 1u);  // the question only
  EXPECT_EQ(PrgSndCnt[0], 50);
  EXPECT_EQ(fileLines(RwFlPth[0]), Header(199));
  EXPECT_TRUE(resultFileHeld(1, ResultFile::Raw));
}

// Lines the last run owes its CLK file stop a start without a CLK file too,
// with the CLK file's message and before anything is written; once there
// is room they go first and the start goes ahead.
TEST_F(StartStop, LinesOwedToAClkFileStopAStartThatKeepsNone) {
  SmallFilesystem fs(64 << 10);
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  keepClk(false);
  const QString owed = fs.file(QStringLiteral("old-CLK.txt"));
  ASSERT_TRUE(fs.fill(0));
  writeResultLine(0, ResultFile::Clk, owed, QStringLiteral("Aborted by User: earlier"));
  ASSERT_TRUE(resultFileHeld(0, ResultFile::Clk));
  dialogs.messages.clear();  // its failure was reported when it was held
  const QString raw = RwFlPth[0];
  pressStart(MsgResult::Yes);
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{MsgTxt[383], runtest::StartMessage(314, 0, owed, ENOSPC)}));
  EXPECT_EQ(PrgSndCnt[0], 0);
  EXPECT_EQ(RwFlPth[0], raw);
  EXPECT_TRUE(folder().isEmpty());  // no RAW header
  EXPECT_TRUE(resultFileHeld(0, ResultFile::Clk));
  EXPECT_FALSE(resultFileHeld(0, ResultFile::Raw));

  fs.release();
  dialogs.messages.clear();
  pressStart(MsgResult::Yes);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{MsgTxt[383]});
  EXPECT_EQ(PrgSndCnt[0], 50);
  EXPECT_FALSE(resultLinesHeld(0));
  EXPECT_EQ(runtest::ReadBytes(owed), "Aborted by User: earlier\r\n");
  EXPECT_EQ(fileLines(RwFlPth[0]), Header(199));
}

// A file of a Start that can be created but whose header does not fit: no
// start, one message naming every file that could not be made (both, when
// the CLK file is on the full drive too), nothing of the header stays owed,
// and no file the Start made stays behind (neither the one that did not
// fit, left empty, nor the CLK file made before the RAW file that did not).
TEST_F(StartStop, AHeaderThatDoesNotFitStopsTheStartLeavingNoFileAndNothingOwed) {
  SmallFilesystem fs(64 << 10);
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  const QString raw = fs.file(QStringLiteral("cell-00000001.txt"));
  ASSERT_TRUE(fs.fill(0));
  const struct {
    const char* name;
    bool clk;
    QString clkPath;
    int slot;
  } cases[] = {
      {"no CLK file", false, dir.file(QStringLiteral("cell-CLK.txt")), 313},
      {"CLK file made first", true, dir.file(QStringLiteral("cell-CLK.txt")), 313},
      {"CLK file on the full drive too", true, fs.file(QStringLiteral("cell-CLK.txt")), 314},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.messages.clear();
    RwFlPth[0] = raw;
    CkFlPth[0] = c.clkPath;
    keepClk(c.clk);
    pressStart(MsgResult::Yes);
    const QString refusal = c.slot == 313 ? runtest::StartMessage(313, 0, raw, ENOSPC)
                                          : runtest::StartMessageBoth(0, c.clkPath, ENOSPC, raw, ENOSPC);
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{MsgTxt[383], refusal}));
    EXPECT_EQ(PrgSndCnt[0], 0);
    EXPECT_EQ(RunId[0], 0u) << "the start gave the run an identity";
    EXPECT_FALSE(resultLinesHeld(0));
    EXPECT_TRUE(tasks().BStart->enabled());
    EXPECT_TRUE(folder().isEmpty()) << folder().join(u' ').toStdString();
    const QStringList left = QDir(fs.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
  }
}

// A Stop while a Start's files are still looked at and made off the
// window's thread drops the start: once the storage has answered, no file
// is made, the channel keeps its paths, its buffers and its task, gets no
// run identity, no start request goes out and the task is free again.
TEST_F(StartStop, AStopWhileTheStartsFilesAreMadeDropsTheStart) {
  const StorageOffThread offThread;
  keepClk(true);
  // An empty program group: the start would name the first RAW file anew
  // and preset one cycle.
  setRow(3, kNot);
  setRow(1, kChargeCC);
  tasks().Edit_ClkSt->setText(QStringLiteral("3"));
  memoRw(0)->addLine(QStringLiteral("earlier RAW"));
  memoCk(0)->addLine(QStringLiteral("earlier CLK"));
  const QString raw = RwFlPth[0], clk = CkFlPth[0];
  pressStart(MsgResult::Yes);
  ASSERT_EQ(startPending[0], 1) << "the start did not wait for its files";
  form->B_ChStop[0]->setEnabled(true);  // as the panels enable it
  form->B_ChStop[0]->click();
  ASSERT_TRUE(fakes::waitUntil([] { return !resultStorageBusy(); }));
  fakes::waitUntil([] { return false; }, 200);  // whatever the ends would start, started
  EXPECT_EQ(startPending[0], 0);
  EXPECT_EQ(PrgSndCnt[0], 0) << "the start request went out";
  EXPECT_EQ(RunId[0], 0u) << "the dropped start gave the run an identity";
  EXPECT_TRUE(folder().isEmpty()) << folder().join(u' ').toStdString();
  EXPECT_EQ(RwFlPth[0], raw);
  EXPECT_EQ(CkFlPth[0], clk);
  EXPECT_EQ(ChClkSt[0], 3);
  EXPECT_EQ(tasks().Edit_ClkSt->text(), QStringLiteral("3"));
  EXPECT_EQ(memoRw(0)->lines().toStringList(), QStringList{QStringLiteral("earlier RAW")});
  EXPECT_EQ(memoCk(0)->lines().toStringList(), QStringList{QStringLiteral("earlier CLK")});
  EXPECT_EQ(chartRebuilds, 0);
  VldtChTsk();
  EXPECT_TRUE(tasks().BStart->enabled());
}

// The working folder's disk has no room for the block journal: a Start
// makes its files, and its request waits for the journal's record of the
// start. A Stop meanwhile drops the start: no stop command and no end text
// (nothing runs), the run's identity given up, and the files it made
// removed, as a refused Start leaves none; once the journal has room, the
// start still does not go out and nothing of its files comes back. The
// next Start goes ahead.
TEST_F(StartStop, AStopWhileTheStartWaitsForTheJournalsRoomDropsItAndItsFiles) {
  SmallFilesystem disk(12 << 20);
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  const struct KeptWorkDir {
    QString was = WrkDir;
    ~KeptWorkDir() { WrkDir = was; }
  } keptWorkDir;
  WrkDir = disk.path();
  ASSERT_TRUE(disk.fill(5800 << 10));  // less than the journal's 8 MiB
  keepClk(true);
  const QString raw = RwFlPth[0], clk = CkFlPth[0];
  pressStart(MsgResult::Yes);
  // The start waits for the journal's room, its files made.
  const QString noRoom = JournalNoRoomMessage(messageLanguage(), QDir(WrkDir).filePath(QString::fromLatin1(kJournalName)), 8, 0);
  const std::vector<QString> said = dialogs.texts();
  ASSERT_TRUE(std::any_of(said.begin(), said.end(), [&](const QString& t) { return t.section(u'\n', 0, 1) == noRoom.section(u'\n', 0, 1); }))
      << "the journal's disk was not short";
  ASSERT_EQ(startPending[0], 1);
  ASSERT_EQ(PrgSndCnt[0], 0);
  ASSERT_NE(RunId[0], 0u);
  ASSERT_EQ(folder(), (QStringList{QFileInfo(raw).fileName(), QFileInfo(clk).fileName()}));

  form->B_ChStop[0]->setEnabled(true);  // as the panels enable it while the start waits
  form->B_ChStop[0]->click();
  EXPECT_EQ(startPending[0], 0);
  EXPECT_EQ(RunId[0], 0u) << "the dropped start kept its run's identity";
  EXPECT_EQ(StpSndCnt[0], 0) << "a stop went to a channel at rest";
  EXPECT_TRUE(EndTxt[0].isEmpty()) << EndTxt[0].toStdString();
  EXPECT_TRUE(fakes::waitUntil([this] { return folder().isEmpty(); })) << folder().join(u' ').toStdString();
  VldtChTsk();
  EXPECT_TRUE(tasks().BStart->enabled());

  // Room: the journal's record of the dropped start becomes durable; the
  // start stays dropped and its files stay gone.
  disk.release();
  ASSERT_TRUE(fakes::waitUntil([] { return !journalBusy(); }, 20000)) << "the journal never took its records";
  ASSERT_TRUE(awaitResultStorage(20000));
  EXPECT_EQ(PrgSndCnt[0], 0) << "the dropped start's request went out";
  EXPECT_TRUE(folder().isEmpty()) << folder().join(u' ').toStdString();

  dialogs.messages.clear();
  pressStart(MsgResult::Yes);
  EXPECT_TRUE(fakes::waitUntil([] { return PrgSndCnt[0] == 50; }, 20000)) << "the next start never went out";
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{MsgTxt[383]});
  EXPECT_EQ(fileLines(raw), Header(199));
  ASSERT_TRUE(awaitResultStorage(20000));
}

// A file of an earlier test at each of the Start's names (the person was
// warned at the file choice that its data goes): while the start waits for
// the journal's room the earlier files are whole (under another name), a
// Stop that drops the start leaves each at its name as it was and nothing
// else behind, and only a start that goes out leaves its files holding
// their headers alone, no earlier file kept.
TEST_F(StartStop, AStartEmptiesAnEarlierTestsFileOnlyWhenItGoesOut) {
  SmallFilesystem disk(12 << 20);
  if (!disk.available()) GTEST_SKIP() << disk.whyNot().toStdString();
  const struct KeptWorkDir {
    QString was = WrkDir;
    ~KeptWorkDir() { WrkDir = was; }
  } keptWorkDir;
  WrkDir = disk.path();
  ASSERT_TRUE(disk.fill(5800 << 10));  // less than the journal's 8 MiB
  keepClk(true);
  const QString raw = RwFlPth[0], clk = CkFlPth[0];
  const QByteArray earlierRaw = "earlier test, RAW\r\n  1  4CCC 1.000000 3.5 1.0 25.0\r\n";
  const QByteArray earlierClk = "earlier test, CLK\r\n";
  runtest::WriteBytes(raw, earlierRaw);
  runtest::WriteBytes(clk, earlierClk);
  pressStart(MsgResult::Yes);
  ASSERT_EQ(startPending[0], 1) << "the start did not wait for the journal's room";
  ASSERT_EQ(PrgSndCnt[0], 0);

  form->B_ChStop[0]->setEnabled(true);  // as the panels enable it while the start waits
  form->B_ChStop[0]->click();
  EXPECT_EQ(startPending[0], 0);
  const QStringList names{QFileInfo(raw).fileName(), QFileInfo(clk).fileName()};
  EXPECT_TRUE(fakes::waitUntil([&] { return folder() == names && runtest::ReadBytes(raw) == earlierRaw; }, 20000))
      << folder().join(u' ').toStdString();
  EXPECT_EQ(runtest::ReadBytes(raw), earlierRaw);
  EXPECT_EQ(runtest::ReadBytes(clk), earlierClk);

  // Room: the next Start goes out, and only then are the files emptied.
  disk.release();
  ASSERT_TRUE(fakes::waitUntil([] { return !journalBusy(); }, 20000)) << "the journal never took its records";
  dialogs.messages.clear();
  pressStart(MsgResult::Yes);
  ASSERT_TRUE(fakes::waitUntil([] { return PrgSndCnt[0] == 50; }, 20000)) << "the next start never went out";
  ASSERT_TRUE(awaitResultStorage(20000));
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{MsgTxt[383]});
  EXPECT_EQ(folder(), (QStringList{QFileInfo(raw).fileName(), QFileInfo(clk).fileName()}));
  EXPECT_EQ(fileLines(raw), Header(199));
  EXPECT_EQ(fileLines(clk).size(), 9);
}

// A Start refused because its RAW file's header does not fit, once its CLK
// file is made: the file of an earlier test at the CLK name is as it was.
TEST_F(StartStop, ARefusedStartLeavesAnEarlierTestsFileAsItWas) {
  SmallFilesystem fs(64 << 10);
  if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
  ASSERT_TRUE(fs.fill(0));
  keepClk(true);
  RwFlPth[0] = fs.file(QStringLiteral("cell-00000001.txt"));
  const QString clk = CkFlPth[0];
  const QByteArray earlier = "earlier test, CLK\r\nits lines\r\n";
  runtest::WriteBytes(clk, earlier);
  pressStart(MsgResult::Yes);
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{MsgTxt[383], runtest::StartMessage(313, 0, RwFlPth[0], ENOSPC)}));
  EXPECT_EQ(PrgSndCnt[0], 0);
  EXPECT_EQ(folder(), QStringList{QFileInfo(clk).fileName()});
  EXPECT_EQ(runtest::ReadBytes(clk), earlier);
}

// A Stop while the Start's files are being made (their header's write held
// on its storage): once the make ends, every file the start made is gone
// and the file of an earlier test at the RAW name is as it was.
TEST_F(StartStop, AStopWhileTheStartsFilesAreWrittenLeavesNoneOfThem) {
  const StorageOffThread offThread;
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  keepClk(true);
  RwFlPth[0] = share.file(QStringLiteral("cell-00000001.txt"));
  CkFlPth[0] = share.file(QStringLiteral("cell-CLK.txt"));
  const QByteArray earlier = "earlier test, RAW\r\n";
  runtest::WriteBytes(RwFlPth[0], earlier);
  share.holdWrites();
  pressStart(MsgResult::Yes);
  ASSERT_TRUE(fakes::waitUntil([&] { return share.heldCalls() > 0; }, 20000)) << "the files were never written";
  ASSERT_EQ(startPending[0], 1);
  form->B_ChStop[0]->setEnabled(true);  // as the panels enable it
  form->B_ChStop[0]->click();
  share.release();
  ASSERT_TRUE(fakes::waitUntil([] { return !resultStorageBusy(); }, 20000));
  EXPECT_EQ(startPending[0], 0);
  EXPECT_EQ(PrgSndCnt[0], 0) << "the start request went out";
  const QStringList left = QDir(share.backing()).entryList(QDir::Files | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, QStringList{QStringLiteral("cell-00000001.txt")});
  EXPECT_EQ(runtest::ReadBytes(share.backingFile(QStringLiteral("cell-00000001.txt"))), earlier);
}

// A Start whose program plays a table whose file is still being read (at
// start, from a share that takes its time): the row is not refused and the
// Start waits, its task locked and a notice saying why, nothing made yet.
// Once the read has ended the table step takes its first value and the start
// goes on; a file that did not read gives its own message and the start
// ends, saying so; a Stop meanwhile drops the start; the table closed
// meanwhile ends the start as a table that did not read does. The same for
// a resistance table as for a current table.
TEST_F(StartStop, AStartWaitsForTheTablesItsProgramPlaysBeingRead) {
  const QString current = dir.file(QStringLiteral("i.csv"));
  ASSERT_TRUE(writeFixture(current, "Time Current\r\n0 0.5\r\n300 0.8\r\n600 1.0\r\n"));
  const QString resistance = dir.file(QStringLiteral("r.csv"));
  ASSERT_TRUE(writeFixture(resistance, "Time Resistance\r\n0 2.5\r\n300 3.0\r\n600 4.0\r\n"));
  const auto stop = [this] {
    form->B_ChStop[0]->setEnabled(true);  // as the panels enable it
    form->B_ChStop[0]->click();
  };
  struct Case {
    const char* name;
    int step;                          // the table step's kind: 18 Table I, 20 Table R
    QString file;                      // the table file as read
    std::function<void(int table)> meanwhile;  // while the Start waits
    bool readEnds;                     // the table's read ends after that
    double first;                      // the step's first value once it starts, else 0
    QStringList messages;              // after the question
  };
  const Case cases[] = {
      {"read", 18, current, [](int) {}, true, 0.5, {}},
      {"not read", 18, dir.file(QStringLiteral("gone.csv")), [](int) {}, true, 0,
       {MsgTxt[343], TableStartRefusedMessage(0, 1)}},
      {"stopped", 18, current, [&](int) { stop(); }, true, 0, {}},
      {"closed", 18, current, [](int table) { ButtonFClsTblClick(table); }, false, 0, {TableStartRefusedMessage(0, 1)}},
      {"resistance read", 20, resistance, [](int) {}, true, 2.5, {}},
      {"resistance closed", 20, resistance, [](int table) { ButtonFClsTblClick(table); }, false, 0,
       {TableStartRefusedMessage(0, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int table = c.step - 17;
    ResetTableState();
    PrgSndCnt = {};
    startPending = {};
    dialogs.messages.clear();
    dialogs.notices.clear();
    setRow(4, {c.step, "", 0, "", 0, "", 0});
    tableReading[table] = 1;  // as the start-up's read leaves it until the file is in
    pressStart(MsgResult::Yes);
    EXPECT_EQ(startPending[0], 1) << "the start did not wait for its table";
    EXPECT_EQ(PrgSndCnt[0], 0);
    EXPECT_FALSE(QFileInfo::exists(RwFlPth[0])) << "the start made its files before its table was read";
    EXPECT_FALSE(tasks().BStart->enabled());
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].texts.back(), TableAwaitedNotice(0, QString()));
    c.meanwhile(table);

    if (c.readEnds) {
      TblRec[table].Pth = c.file;
      LdTbl(table);  // the read ends (the storage works inline here)
    }
    EXPECT_EQ(tableReading[table], 0);
    EXPECT_TRUE(dialogs.notices[0].withdrawn);
    const bool starts = c.first != 0;
    EXPECT_EQ(PrgSndCnt[0], starts ? 50 : 0);
    EXPECT_EQ(startPending[0], 0) << "the start still waits";
    EXPECT_EQ(QFileInfo::exists(RwFlPth[0]), starts);
    EXPECT_EQ(StpP5[0][4], c.first) << "the table step's first value as the table gives it";
    std::vector<QString> texts;
    for (size_t n = 1; n < dialogs.messages.size(); ++n) texts.push_back(dialogs.messages[n].text);
    EXPECT_EQ(texts, std::vector<QString>(c.messages.begin(), c.messages.end()));
    if (starts) {
      QFile::remove(RwFlPth[0]);
      QFile::remove(CkFlPth[0]);
      chooseResultFile(0, QStringLiteral("cell"));
      PrgSndCnt[0] = 0;
    }
  }
}

TEST_F(StartStop, TheTaskIsCheckedAgainWhenTheQuestionCloses) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
  };
  const Case cases[] = {
      {"link lost", [] { AnlzLnk = 0; }},
      {"channel started elsewhere", [] { ChSt[0] = 3; }},
      {"records waiting", [] { DvcKpCnt = 4; }},
      {"other start pending", [] { PrgSndCnt[7] = 50; }},
      {"result file gone", [] { RwFlPth[0].clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linkAll();
    DvcKpCnt = 0;
    PrgSndCnt = {};
    chooseResultFile(0, QStringLiteral("cell"));
    const QString raw = RwFlPth[0];
    dialogs.meanwhile = c.meanwhile;
    pressStart(MsgResult::Yes);
    EXPECT_TRUE(folder().isEmpty());
    EXPECT_EQ(PrgSndCnt[0], 0);
    EXPECT_EQ(memoRw(0)->lineCount(), 0);
    EXPECT_EQ(saves, 0);
    if (!RwFlPth[0].isEmpty()) {
      EXPECT_EQ(RwFlPth[0], raw);
    }
  }
}

TEST_F(StartStop, IscpDisableCountsForOneStartOnly) {
  tasks().CheckB_ISCP->setCheckedState(true);
  pressStart(MsgResult::Yes);
  EXPECT_EQ(StrtFlgs, 4);
  EXPECT_FALSE(tasks().CheckB_ISCP->checked());
  // The device never ran: the request ran out, and a new start recreates the file.
  PrgSndCnt[0] = 0;
  ASSERT_TRUE(writeFixture(RwFlPth[0], "stray line\r\n", FixtureWrite::Append));
  pressStart(MsgResult::Yes);
  EXPECT_EQ(StrtFlgs, 0);
  EXPECT_EQ(fileLines(RwFlPth[0]).size(), 8);
}

TEST_F(StartStop, AGroupOfInstrumentsIsRunByThePc) {
  useModel(kQVMH2);
  linkAll();
  group(0, 3);
  int begun = 0, advanced = 0;
  startStopHooks.beginGroupStep = [&](int m) {
    ++begun;
    RmtMd[m] = 43;
    RmtVl[m] = 1.25;
  };
  startStopHooks.nextGroupStep = [&](int m) {
    ++advanced;
    RmtMd[m] = 44;
    RmtVl[m] = 4.1;
  };
  struct Case {
    bool firstRowActive;
    uint8_t code;
    double value;
  };
  for (const Case& c : {Case{true, 43, 1.25}, Case{false, 44, 4.1}}) {
    SCOPED_TRACE(c.firstRowActive);
    ResetPcRunState();
    PrgSndCnt = {};
    RunClkNm[0] = 5;
    RunStpNm[0] = 9;
    RunMsmCnt[0] = 7;
    GrpLmtCnt[0] = 2;
    chooseResultFile(0, QStringLiteral("cell"));
    setRow(0, c.firstRowActive ? kChargeCC : kNot);
    pressStart(MsgResult::Yes);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(PcRun[k], 1) << k;
      EXPECT_EQ(PrgSndCnt[k], 50) << k;
      EXPECT_EQ(RmtMd[k], c.code) << k;
      EXPECT_EQ(RmtVl[k], c.value) << k;
    }
    EXPECT_EQ(PcRun[3], 0);
    EXPECT_EQ(PrgSndCnt[3], 0);
    EXPECT_EQ(RmtMd[3], 42);
    EXPECT_EQ(RunClkNm[0], 0);
    EXPECT_EQ(RunStpNm[0], 0);
    EXPECT_EQ(RunMsmCnt[0], 0);
    EXPECT_EQ(GrpLmtCnt[0], 0);
  }
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(advanced, 1);
}

TEST_F(StartStop, AnAnalyzerRunsItsGroupItself) {
  group(0, 3);
  int calls = 0;
  startStopHooks.beginGroupStep = startStopHooks.nextGroupStep = [&](int) { ++calls; };
  pressStart(MsgResult::Yes);
  EXPECT_EQ(PrgSndCnt[0], 50);
  EXPECT_EQ(PrgSndCnt[1], 0);
  EXPECT_EQ(PrgSndCnt[2], 0);
  EXPECT_EQ(std::count(PcRun.begin(), PcRun.end(), 1), 0);
  EXPECT_EQ(calls, 0);
}

// Channel 5 (index 4) runs in parallel with master channel 3 and channel 4;
// channel 6 heads the next group with channel 7.
class Stop : public StartStop {
 protected:
  void SetUp() override {
    StartStop::SetUp();
    group(2, 3);
    group(5, 2);
    PcRun.fill(1);
    RunClkNm[2] = 3;
    RunStpNm[2] = 7;
    // The panels enable the stop buttons of running channels.
    for (auto* b : form->B_ChStop) b->setEnabled(true);
  }
  bool endTextNow(int ch) const {
    return EndTxt[ch].startsWith(MsgTxt[315]) && EndTxt[ch].size() == MsgTxt[315].size() + ResultDateTimeText(QDateTime::currentDateTime()).size();
  }
};

TEST_F(Stop, AMemberStopsItsWholeGroupAndTheMasterGetsTheEndText) {
  EndTxt[2] = MsgTxt[315] + QStringLiteral("an earlier stop");
  form->B_ChStop[4]->click();
  for (int k = 0; k < kChannels; ++k) {
    const bool inGroup = k >= 2 && k <= 4;
    EXPECT_EQ(StpSndCnt[k], inGroup ? 50 : 0) << k;
    EXPECT_EQ(PcRun[k], inGroup ? 0 : 1) << k;
  }
  EXPECT_EQ(RunClkNm[2], 0);
  EXPECT_EQ(RunStpNm[2], 0);
  EXPECT_TRUE(endTextNow(2)) << EndTxt[2].toStdString();
  EXPECT_TRUE(EndTxt[4].isEmpty());
  EXPECT_EQ(saves, 1);
  // The master's own button and a group of one.
  form->B_ChStop[5]->click();
  EXPECT_EQ(StpSndCnt[5], 50);
  EXPECT_EQ(StpSndCnt[6], 50);
  EXPECT_TRUE(endTextNow(5));
  form->B_ChStop[11]->click();
  EXPECT_EQ(StpSndCnt[11], 50);
  EXPECT_EQ(StpSndCnt[10], 0);
  EXPECT_TRUE(endTextNow(11));
}

TEST_F(Stop, EndTextAndTheProcedureUnderTheChannel) {
  struct Case {
    const char* name;
    std::function<void()> before;
    bool endText;
    bool procedureEnds;
  };
  const Case cases[] = {
      {"completed test (analyzer)", [] { ChSt[4] = 2; }, false, false},
      {"completed test (instrument)", [] { InstrSt[4] = 2; }, false, false},
      {"calibrating the stopped channel", [] { ClMdOn = 1; ClVrfCh = 5; }, false, true},
      {"verifying the group's master", [] { VrfMdOn = 1; ClVrfCh = 3; }, false, true},
      {"calibrating another channel", [] { ClMdOn = 1; ClVrfCh = 8; }, true, true},
      {"verifying another channel", [] { VrfMdOn = 1; ClVrfCh = 1; }, true, true},
      {"stopped channel chosen, nothing running", [] { ClVrfCh = 3; }, true, true},
      {"another channel chosen, nothing running", [] { ClVrfCh = 8; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linkAll();
    ResetServiceState();
    EndTxt[2].clear();
    StpSndCnt = {};
    procedureRests = 0;
    c.before();
    form->B_ChStop[4]->click();
    EXPECT_EQ(StpSndCnt[2], 50);
    EXPECT_EQ(StpSndCnt[4], 50);
    EXPECT_EQ(!EndTxt[2].isEmpty(), c.endText);
    EXPECT_TRUE(EndTxt[4].isEmpty());
    // What the end of the procedure resets is the service's stop, behind the hook.
    EXPECT_EQ(procedureRests, c.procedureEnds ? 1 : 0);
  }
}

}  // namespace
