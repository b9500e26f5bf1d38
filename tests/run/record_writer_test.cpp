#include "run/record_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

#include "charts/charts_state.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "form/page_results.h"
#include "platform/number_text.h"
#include "platform/text_file.h"
#include "run/results/raw_lines.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/result_state.h"
#include "run/results/step_results.h"
#include "run/time_format.h"
#include "run/writer_state.h"
#include "run_fixture.h"
#include "platform/serve_events.h"
#include "run/record_writer.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/small_filesystem.h"
#include "support/storage_off_thread.h"
#include "support/thread_times.h"

namespace {

using runtest::ReadBytes;
using runtest::RunFixture;
using runtest::UseModel;
using runtest::AddFailedHead;
using runtest::OpenFailedHead;
using runtest::WaitMessage;

const QDateTime kStarted(QDate(2026, 12, 14), QTime(10, 0, 0));

class Writer : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    UseModel(kQVMB12);
  }
  // What a start does for the channel: cleared writer state, the first RAW
  // file with its header and, with a CLK file, the CLK header.
  void start(int ch, const QString& name, bool clk = false) {
    ClearWriterChannel(ch);
    RwSvOn[ch] = 1;
    ChResF[ch] = clk;
    RwFlPth[ch] = file(name + ".txt");
    RwFlNmSt(ch);
    if (clk) CkFlPth[ch] = file(name + "-CLK.txt");
    EXPECT_TRUE(RunFilesStarted(static_cast<uint8_t>(ch), clk, DvcLwVlt == 0, kStarted));
  }
  QStringList raw(int ch) const { return MF->Results.MemoRw[ch]->lines().toStringList(); }
  QStringList clk(int ch) const { return MF->Results.MemoCk[ch]->lines().toStringList(); }
  // Data lines of a buffer (after the column-title line).
  QStringList data(const QStringList& lines) const {
    const int title = static_cast<int>(lines.indexOf(lines.filter(QStringLiteral("  Cycle")).value(0)));
    return lines.mid(title + 1);
  }
  static QByteArray bytesOf(const QStringList& lines) {
    QByteArray b;
    for (const auto& l : lines) b += l.toLatin1() + "\r\n";  // the lines hold ASCII and the degree sign, 0xB0 in both
    return b;
  }
  DialogRecorder rec_;
};

TEST_F(Writer, WithoutRawPathEveryRecordIsAcknowledgedAndDropped) {
  AnlzRecBlkNm = 41;
  RecBlkNm[3] = 42;
  SvSmplRecT(3, 1, 3, 25, 1, 3.5, 0, 10, 10);
  EXPECT_EQ(AnlzKpPktNm, 41);
  EXPECT_EQ(KpPktNm[3], 42);
  EXPECT_EQ(raw(3).size(), 0);
  EXPECT_EQ(KpBfWr[3], 0);
}

TEST_F(Writer, RepeatsAreDroppedAndAcknowledgedUntilTheRingForgetsThem) {
  start(0, "rep");
  const qsizetype headerLines = raw(0).size();
  auto feed = [](double time) { SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0.01, time, 10); };
  feed(1.0);
  ASSERT_EQ(raw(0).size(), headerLines + 1);
  AnlzRecBlkNm = 7;
  feed(1.0);  // a repeat
  EXPECT_EQ(raw(0).size(), headerLines + 1);
  EXPECT_EQ(AnlzKpPktNm, 7);
  for (int k = 0; k < 91; ++k) feed(2.0 + k);
  const qsizetype lines = raw(0).size();
  feed(1.0);  // still among the last 92
  EXPECT_EQ(raw(0).size(), lines);
  feed(500.0);  // the 92nd other record pushes the first out of the ring
  feed(1.0);
  EXPECT_EQ(raw(0).size(), lines + 2);
  // A temperature that differs makes another record; the four-value writer ignores it.
  feed(500.0);
  EXPECT_EQ(raw(0).size(), lines + 2);
  SvSmplRecT(0, 1, 3, 26, 1, 3.5, 0.01, 500.0, 10);
  EXPECT_EQ(raw(0).size(), lines + 3);
}

TEST_F(Writer, AllZeroRecordRightAfterAStartIsARepeat) {
  start(1, "zero");
  const qsizetype n = raw(1).size();
  SvSmplRecT(1, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(raw(1).size(), n);
  SvSmplRecT(1, 0, 0, 5, 0, 0, 0, 0, 0);  // another temperature
  EXPECT_EQ(raw(1).size(), n + 1);
}

TEST_F(Writer, CycleJumpLosesOneRecordUnacknowledged) {
  start(0, "jump");
  SvSmplRecT(0, 5, 3, 25, 1, 3.5, 0, 1, 10);
  AnlzRecBlkNm = 3;
  AnlzKpPktNm = 2;
  SvSmplRecT(0, 7, 3, 25, 1, 3.5, 0, 1, 10);
  EXPECT_EQ(AnlzKpPktNm, 2);
  EXPECT_EQ(data(raw(0)).size(), 1);  // the line of cycle 5 only
  SvSmplRecT(0, 7, 3, 25, 1, 3.5, 0, 2, 10);
  EXPECT_EQ(AnlzKpPktNm, 3);
  ASSERT_EQ(data(raw(0)).size(), 1);
  EXPECT_TRUE(data(raw(0))[0].startsWith("      7  4CCC"));
  EXPECT_TRUE(RwFlPth[0].endsWith("-00000007.txt"));
  // A negative cycle is dropped without acknowledgement.
  AnlzRecBlkNm = 4;
  SvSmplRecT(0, -1, 3, 25, 1, 3.5, 0, 3, 10);
  EXPECT_EQ(AnlzKpPktNm, 3);
}

TEST_F(Writer, JumpFromThePreparationIsAccepted) {
  start(0, "prep");
  SvSmplRecT(0, 0, 0, 25, 1, 3.5, 0, 1, 10);
  SvSmplRecT(0, 5, 3, 25, 1, 3.5, 0, 1, 10);
  EXPECT_TRUE(data(raw(0)).value(0).startsWith("      5  4CCC"));
}

TEST_F(Writer, CycleAndStepLimits) {
  start(0, "lim");
  SvSmplRecT(0, 12345678, 120, 25, 1, 3.5, 0, 1, 10);
  ASSERT_EQ(data(raw(0)).size(), 1);
  EXPECT_TRUE(data(raw(0))[0].startsWith("9999999 99CCC"));
  EXPECT_EQ(ChrtRwSt.Clk[0], 9999999);
  EXPECT_EQ(ChrtRwSt.Clk[20], 9999998);
  // The cycle field holds seven digits: the largest cycle is 9999999.
  const struct {
    int32_t cycle;
    const char* head;
  } edges[] = {{9999998, "9999998  4CCC"}, {9999999, "9999999  4CCC"}, {10000000, "9999999  4CCC"}};
  for (const auto& e : edges) {
    start(1, QStringLiteral("edge%1").arg(e.cycle));
    SvSmplRecT(1, e.cycle, 3, 25, 1, 3.5, 0, 1, 10);
    ASSERT_EQ(data(raw(1)).size(), 1) << e.cycle;
    EXPECT_TRUE(data(raw(1))[0].startsWith(e.head)) << data(raw(1))[0].toStdString();
    EXPECT_EQ(ChrtRwSt.Clk[1], std::min(e.cycle, 9999999)) << e.cycle;
  }
}

TEST_F(Writer, NegativeCycleAfterThePreparationIsDropped) {
  // Cycle 0 to -1 is no jump (the jump rule does not see it): the limit alone drops it.
  start(0, "neg");
  SvSmplRecT(0, 0, 0, 25, 1, 3.5, 0, 1, 10);
  AnlzRecBlkNm = 6;
  AnlzKpPktNm = 5;
  const QStringList before = raw(0);
  SvSmplRecT(0, -1, 3, 25, 1, 3.5, 0, 2, 10);
  EXPECT_EQ(raw(0), before);
  EXPECT_EQ(AnlzKpPktNm, 5);
  EXPECT_EQ(ChrtRwSt.Clk[0], 0);
}

TEST_F(Writer, BlankLineAtAStepChangeOnly) {
  StpMd[0][3] = 1;  // the first RAW file is the first cycle's
  start(0, "blank");
  SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, 1, 10);
  SvSmplRecT(0, 1, 3, 25, 1, 3.6, 0, 2, 10);
  SvSmplRecT(0, 1, 4, 25, -1, 3.4, 0, 1, 13);
  SvSmplRecT(0, 2, 3, 25, 1, 3.5, 0, 1, 10);
  const QStringList first = data(MF->Results.MemoRw[20]->lines().toStringList());
  ASSERT_EQ(first.size(), 4);
  EXPECT_TRUE(first[2].isEmpty());
  EXPECT_FALSE(first[3].isEmpty());
  EXPECT_EQ(data(raw(0)).size(), 1);  // a new cycle starts from the header
  const QByteArray bytes = ReadBytes(file("blank-00000001.txt"));
  EXPECT_EQ(bytes.count("\r\n\r\n"), 1);
}

TEST_F(Writer, PreparationRecordWhileTheFirstFileIsTheFirstCycles) {
  StpMd[0][3] = 1;
  start(0, "late");
  ASSERT_TRUE(RwFlPth[0].endsWith("-00000001.txt"));
  SvSmplRecT(0, 0, 0, 25, 1, 3.5, 0, 1, 10);
  EXPECT_TRUE(RwFlPth[0].endsWith("-00000000.txt"));
  const QStringList lines = raw(0);
  EXPECT_EQ(ReadBytes(RwFlPth[0]).count("\r\n"), lines.size());
  EXPECT_TRUE(ReadBytes(RwFlPth[0]).startsWith("Analyzer: QVMB12"));
}

TEST_F(Writer, UnsavedCycleMakesNoFileAndKeepsItsSums) {
  ChClkSt[0] = 100;
  ChHdClk[0] = 1;  // every second cycle
  start(0, "every2");
  SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, 3600, 10);
  SvSmplRecT(0, 2, 3, 25, 1, 3.5, 0, 3600, 10);
  SvSmplRecT(0, 3, 3, 25, 1, 3.5, 0, 1800, 10);
  EXPECT_EQ(RwSvOn[0], 0);
  EXPECT_TRUE(RwFlPth[0].endsWith("-00000002.txt"));
  EXPECT_FALSE(QFile::exists(file("every2-00000003.txt")));
  EXPECT_EQ(data(raw(0)).size(), 1);
  EXPECT_DOUBLE_EQ(RsltPrm.QChg[0], 0.5);
  EXPECT_DOUBLE_EQ(RsltPrm.QAcc[0], 0.5);
}

TEST_F(Writer, FirstRecordOfAStepIntegratesFromTheStepStart) {
  start(0, "integ");
  SvSmplRecT(0, 1, 3, 25, 1, 3.0, 0, 5, 10);
  SvSmplRecT(0, 1, 4, 25, 2, 4.0, 0, 10, 10);
  EXPECT_DOUBLE_EQ(RsltPrm.QAcc[0], 10.0 * 2.0 / 3600.0);
  EXPECT_DOUBLE_EQ(RsltPrm.EAcc[0], 10.0 * 8.0 / 3600.0);
  // The next record of the step takes the trapezoid with the line before.
  SvSmplRecT(0, 1, 4, 25, 4, 5.0, 0, 20, 10);
  EXPECT_DOUBLE_EQ(RsltPrm.QAcc[0], 10.0 * 2.0 / 3600.0 + 10.0 * 3.0 / 3600.0);
  EXPECT_DOUBLE_EQ(RsltPrm.EAcc[0], 10.0 * 8.0 / 3600.0 + 10.0 * (20.0 + 8.0) / 2.0 / 3600.0);
  EXPECT_DOUBLE_EQ(RsltPrm.QChg[0], 5.0 * 1.0 / 3600.0 + 50.0 / 3600.0);
}

TEST_F(Writer, ClosingTheFilesBetweenRecordsLosesNothing) {
  start(0, "close", true);
  SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, 10, 10);
  closeResultFiles();
  SvSmplRecT(0, 1, 3, 25, 1, 3.6, 0, 20, 10);
  closeResultFiles();
  SvSmplRecT(0, 1, 4, 25, 1, 3.7, 0, 10, 10);  // a step line goes to the CLK file
  closeResultFiles();
  EXPECT_EQ(ReadBytes(RwFlPth[0]), bytesOf(raw(0)));
  EXPECT_EQ(ReadBytes(CkFlPth[0]), bytesOf(clk(0)));
  EXPECT_TRUE(rec_.messages.empty());
}

// A result folder that is gone: one message for the wait, naming both
// files, each after the text of its own failure (the RAW header's own
// message stands for the RAW file) and why, the channel's own records not
// acknowledged meanwhile (an analyzer's block stands: the journal keeps the
// lines), and once the folder is back every held line goes to the file in
// order, once.
TEST_F(Writer, FileFailuresAreReportedOncePerChannelForTheWait) {
  ClearWriterChannel(0);  // no record of an earlier test in the ring
  RwSvOn[0] = 1;
  ChResF[0] = 1;
  RwFlPth[0] = file("gone/x-00000001.txt");
  CkFlPth[0] = file("gone/x-CLK.txt");
  OpnRwFlT(0);
  AnlzRecBlkNm = 5;
  RecBlkNm[0] = 5;
  for (int k = 1; k <= 3; ++k) SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, k, 10);
  SvSmplRecT(0, 1, 4, 25, 1, 3.5, 0, 1, 10);
  SvSmplRecT(0, 1, 5, 25, 1, 3.5, 0, 1, 10);
  plat::showQueuedMessages();
  EXPECT_EQ(rec_.texts(), (std::vector<QString>{ResultFilesWaitMessage(
                              messageLanguage(), QString(),
                              {{1, RwFlPth[0], ENOENT, MsgTxt[313]}, {1, CkFlPth[0], ENOENT, OpenFailedHead(0, true)}}, false)}));
  EXPECT_EQ(KpPktNm[0], 0);  // no line on disk: the channel's own records not acknowledged
  // The folder appears: the held header and lines go first, then the new line.
  ASSERT_TRUE(QDir().mkdir(file("gone")));
  SvSmplRecT(0, 1, 5, 25, 1, 3.5, 0, 2, 10);
  EXPECT_EQ(KpPktNm[0], 5);
  EXPECT_EQ(AnlzKpPktNm, 5);
  EXPECT_EQ(ReadBytes(RwFlPth[0]), bytesOf(raw(0)));
  EXPECT_EQ(ReadBytes(CkFlPth[0]), bytesOf(clk(0)));
  // Gone again at once: the same wait (storage that fails again so soon is
  // flaky), said no more; the files must take their lines for a while
  // before a failure is news.
  ASSERT_TRUE(QDir(file("gone")).removeRecursively());
  SvSmplRecT(0, 1, 5, 25, 1, 3.5, 0, 3, 10);
  plat::showQueuedMessages();
  ASSERT_EQ(rec_.messages.size(), 1u) << rec_.messages.back().text.toStdString();
  EXPECT_EQ(data(raw(0)).size(), 9);  // every line and both step separators are in the buffer
}

TEST_F(Writer, DeviceValuesNeverIndexPastTheTables) {
  start(0, "bounds");
  AnlzRecBlkNm = 9;
  SvSmplRecT(12, 1, 3, 25, 1, 3.5, 0, 1, 10);
  SvSmplRec(200, 1, 3, 1, 3.5, 0, 1, 10);
  EXPECT_EQ(AnlzKpPktNm, 9);
  StpMd[0][47] = 1;
  StpPESR[0][47] = 1;
  SvSmplRecT(0, 1, 60, 25, 1, 3.5, 0, 1, 10);
  const QString line = data(raw(0)).value(0);
  EXPECT_TRUE(line.startsWith("      1 61CCC")) << line.toStdString();
  EXPECT_EQ(line.mid(29, 7), " 1.0000");  // no duty factor behind step 61
}

TEST_F(Writer, StoredStateOutOfRangeStillGivesWholeLines) {
  ChTmFrmt[0] = 9;  // from a damaged settings file
  KpBfWr[0] = 500;
  start(0, "odd", true);
  KpBfWr[0] = -3;
  MF->Results.MemoRw[0]->clearLines();  // a buffer that was not reloaded
  const qsizetype clkLines = clk(0).size();
  SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, 10, 10);
  SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, 20, 10);
  EXPECT_EQ(clk(0).size(), clkLines);  // nothing to analyse, no step line of nothing
  const QString line = raw(0).last();
  EXPECT_EQ(line.size(), kRawLineWidth);
  EXPECT_EQ(line.mid(13, 9), " 20.00000");
  EXPECT_EQ(raw(0)[raw(0).size() - 3], MsgTxt[199]);  // title of the seconds format
}

TEST_F(Writer, FourValueCycleInMilliampereHours) {
  UseModel(kQVMA2);
  ChResF[1] = 1;
  ChCLK[1] = 1;
  RecBlkNm[1] = 5;
  AnlzRecBlkNm = 6;
  start(1, "lv", true);
  SvSmplRec(1, 1, 3, 1.0, 3.5, 0.05, 1800, 10);
  SvSmplRec(1, 1, 3, 1.0, 4.0, 0.05, 3600, 10);
  SvSmplRec(1, 1, 4, -0.95, 3.6, 0.05, 1800, 11);
  SvSmplRec(1, 1, 4, -0.95, 3.0, 0.05, 3600, 11);
  SvSmplRec(1, 1, 4, 0.0, 3.0, 0.05, 3601, 2);
  EXPECT_EQ(AnlzKpPktNm, 6);
  EXPECT_EQ(KpPktNm[1], 0);  // the four-value writer acknowledges on the analyzer link only
  const QStringList lines = data(raw(1));
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[1], "      1  4CCC 3600.000 4.0000 1000.00 .05000 1000.000 3625.000") << lines[1].toStdString();
  const QString gnrl = clk(1).last();
  ASSERT_EQ(gnrl.size(), 104);
  EXPECT_EQ(gnrl.left(22), "      1  GNRL 7200.000");
  EXPECT_EQ(gnrl.mid(22, 15), lines[4].mid(22, 15));  // U and I of the cycle's last record before the end
  EXPECT_EQ(gnrl.mid(44, 9), u' ' + FltToStrD8(-950.0));
  EXPECT_EQ(gnrl.mid(84, 8), u' ' + FltToStrD7(50.0 / 2));
  EXPECT_EQ(gnrl.mid(92, 6), "  95.0");
}

// A process that dies right after records were acknowledged leaves every
// line of them on disk: the writer acknowledges only lines handed to the system.
TEST_F(Writer, LinesOfAcknowledgedRecordsSurviveTheProcess) {
  start(0, "kill", true);
  AnlzRecBlkNm = 77;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int k = 1; k <= 20; ++k) SvSmplRecT(0, 1, k <= 10 ? 3 : 4, 25, 1, 3.5, 0, k, 10);
    _exit(AnlzKpPktNm == 77 ? 0 : 2);  // no destructor, no close, no flush
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const QByteArray bytes = ReadBytes(RwFlPth[0]);
  for (int k = 1; k <= 20; ++k) {
    const QByteArray head = QStringLiteral("      1  %1CCC").arg(k <= 10 ? 4 : 5, 1).toLatin1() + FmtTm(0, k).toLatin1();
    EXPECT_TRUE(bytes.contains(head)) << k;
  }
  EXPECT_TRUE(ReadBytes(CkFlPth[0]).contains("      1  4CCC"));  // the step line
}

// A step whose first part the program did not write itself (a restart read
// the RAW buffer back from its file) ends with the step line of a step
// recorded whole: two channels get the same records, the second loses what
// it kept of its step half way through a discharge.
TEST_F(Writer, AStepReadBackFromItsFileEndsAsOneRecordedWhole) {
  for (int ch : {0, 1}) {
    ChCLK[ch] = 0;
    StpMd[ch][3] = 1;
    StpMd[ch][4] = 4;
    start(ch, ch == 0 ? "whole" : "reread", true);
  }
  const auto records = [](int ch, int from, int to) {
    for (int k = from; k < to; ++k) {
      if (k < 10) {
        SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25, 1.0, 3.5 + 0.05 * k, 0.02, 60.0 * (k + 1), 10);
        continue;
      }
      // A discharge that falls unevenly, with a rise on the way and fields
      // that change from record to record.
      const int j = k - 10;
      const double u = 4.0 - 0.002 * j * j + (j == 17 ? 0.3 : 0.0);
      SvSmplRecT(static_cast<uint8_t>(ch), 1, 4, 25 + j % 3, -0.95, u, 0.02 + 0.001 * (j % 4), 60.0 * (j + 1), 13);
    }
  };
  records(0, 0, 50);
  records(1, 0, 30);
  rawStepScan[1] = RawStepScan{};  // what a restart keeps of it
  MF->Results.MemoRw[1]->setLines(QStringList());
  ASSERT_TRUE(MF->Results.MemoRw[1]->loadFromFile(RwFlPth[1], kRawFileMaxBytes));
  ASSERT_EQ(raw(1).size(), raw(0).size() - 20);
  records(1, 30, 50);
  for (int ch : {0, 1}) SvSmplRecT(static_cast<uint8_t>(ch), 1, 5, 25, 0.0, 2.5, 0, 1, 10);  // the next step
  const QStringList steps = data(clk(0));
  ASSERT_EQ(steps.size(), 3);  // a blank line and the two step lines
  EXPECT_EQ(data(clk(1)), steps);
  // C from the times of the 90 % and 10 % crossings, one on each side of the
  // lost part.
  EXPECT_GT(plat::parseDouble(steps[2].mid(62, 8)).value_or(0), 100.0) << steps[2].toStdString();
}

// A device's block ends the steps of three channels, two of them steps
// whose scan, kept as the lines came, does not hold them (their buffers read
// back from their files bare, as a buffer whose file's read-back made no
// scan): the window's thread does not go through the steps' lines. The
// block is left to the device while they are gone through on workers, both
// asked for by its first copy, and the copy that comes once they are in is
// acknowledged; the step lines are the one of the step whose scan was kept.
TEST_F(Writer, AStepEndWhoseScanIsNotKeptLeavesTheBlockUntilItIsMadeElsewhere) {
  const StorageOffThread offThread;
  const std::array<int, 3> channels = {0, 1, 2};
  for (int ch : channels) {
    ChCLK[ch] = 0;
    StpMd[ch][3] = 1;
    StpMd[ch][4] = 4;
    start(ch, QStringLiteral("step%1").arg(ch), true);
  }
  for (int k = 0; k < 3000; ++k)
    for (int ch : channels)
      SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25 + k % 3, 1.0, 3.5 + 1e-4 * k - (k == 1700 ? 0.2 : 0.0),
                 0.02 + 0.001 * (k % 4), k + 1, 10);
  ASSERT_TRUE(CommitsEnded());
  for (int ch : {1, 2}) {
    rawStepScan[ch] = RawStepScan{};
    MF->Results.MemoRw[ch]->setLines(QStringList());
    ASSERT_TRUE(MF->Results.MemoRw[ch]->loadFromFile(RwFlPth[ch], kRawFileMaxBytes));
    ASSERT_EQ(data(raw(ch)), data(raw(0)));
  }
  // The next step's records, in a block of the device.
  const auto block = [&channels] {
    AnlzRecBlkNm = 7;
    const RecordBlockAck ack(0b111);
    for (int ch : channels) SvSmplRecT(static_cast<uint8_t>(ch), 1, 4, 25, -0.95, 3.4, 0.02, 1, 13);
  };
  block();
  for (int ch : {1, 2}) EXPECT_EQ(data(clk(ch)).size(), 0) << ch << ": the step's lines were gone through on the window's thread";
  ASSERT_TRUE(CommitsEnded());
  EXPECT_NE(AnlzKpPktNm, 7) << "the block was acknowledged before its steps' scans were made";
  ASSERT_TRUE(plat::serveEventsUntil([] { return !stepScanUnderWay[1] && !stepScanUnderWay[2]; }, 10000));
  block();
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(AnlzKpPktNm, 7) << "the copy that came once the scans were in was left to the device";
  const QStringList steps = data(clk(0));
  ASSERT_EQ(steps.size(), 2);  // a blank line and the step line
  for (int ch : {1, 2}) {
    EXPECT_EQ(data(clk(ch)), steps) << ch;
    EXPECT_EQ(data(raw(ch)), data(raw(0))) << ch;
  }
}

// Holds a channel's lines worker busy until it ends (or let go sooner): the
// work handed to the worker meanwhile waits behind it.
class LinesWorkerBusy {
 public:
  explicit LinesWorkerBusy(int ch) {
    std::shared_future<void> go = go_.get_future().share();
    linesWorker(ch).post([go] { go.wait(); });
  }
  ~LinesWorkerBusy() { letGo(); }
  void letGo() {
    if (!let_) go_.set_value();
    let_ = true;
  }

 private:
  std::promise<void> go_;
  bool let_ = false;
};

// A step whose scan, kept as the lines came, does not hold it (channel 2's
// buffer read back bare from its file) ends while the channel's lines
// worker is busy: its lines are never gone through on the window's thread.
// A device's block is left to the device for as long as the scan is not in,
// every copy of it that comes meanwhile; the program's own records (a
// PC-run group's) wait, with every later one of the channel, in order. Once
// the scan is in, both go on as channel 1, whose scan was kept.
TEST_F(Writer, AStepEndWaitsForItsScanMadeOnAWorker) {
  const StorageOffThread offThread;
  struct Case {
    const char* name;
    bool device;
  } cases[] = {{"a device's block", true}, {"the program's own records", false}};
  uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int ch : {0, 1}) {
      ChCLK[ch] = 0;
      StpMd[ch][3] = 1;
      StpMd[ch][4] = 4;
      start(ch, QStringLiteral("%1-%2").arg(c.device ? "device" : "own").arg(ch), true);
    }
    for (int k = 0; k < 3000; ++k)
      for (int ch : {0, 1})
        SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25 + k % 3, 1.0, 3.5 + 1e-4 * k - (k == 1700 ? 0.2 : 0.0),
                   0.02 + 0.001 * (k % 4), k + 1, 10);
    ASSERT_TRUE(CommitsEnded());
    rawStepScan[1] = RawStepScan{};
    MF->Results.MemoRw[1]->setLines(QStringList());
    ASSERT_TRUE(MF->Results.MemoRw[1]->loadFromFile(RwFlPth[1], kRawFileMaxBytes));
    ASSERT_EQ(data(raw(1)), data(raw(0)));
    // Record k of the next step, of both channels.
    const auto nextStep = [&c, &n](int k) {
      const auto records = [k] {
        for (int ch : {0, 1}) SvSmplRecT(static_cast<uint8_t>(ch), 1, 4, 25, -0.95, 3.4 - 1e-3 * k, 0.02, k, 13);
      };
      if (!c.device) return records();
      AnlzRecBlkNm = n;
      const RecordBlockAck ack(0b11);
      records();
    };
    LinesWorkerBusy busy(1);
    ++n;
    nextStep(1);
    EXPECT_EQ(data(clk(1)).size(), 0) << "the step's lines were gone through on the window's thread";
    if (c.device) {
      for (int copy = 0; copy < 5; ++copy) {
        ASSERT_TRUE(CommitsEnded());
        EXPECT_NE(AnlzKpPktNm, n) << "a copy acknowledged while the step's scan was made";
        nextStep(1);
      }
    } else {
      nextStep(2);
      EXPECT_TRUE(ownRecordsWait(1));
    }
    EXPECT_EQ(data(raw(1)).size(), 3000) << "a record written before the step's scan was in";
    EXPECT_EQ(data(clk(1)).size(), 0) << "the step's lines were gone through on the window's thread";
    busy.letGo();
    if (c.device) {
      ASSERT_TRUE(plat::serveEventsUntil([] { return !stepScanUnderWay[1]; }, 10000));
      nextStep(1);
      ASSERT_TRUE(CommitsEnded());
      EXPECT_EQ(AnlzKpPktNm, n) << "the copy that came once the scan was in was left to the device";
      ++n;
      nextStep(2);
    } else {
      ASSERT_TRUE(plat::serveEventsUntil([] { return !ownRecordsWait(1); }, 10000)) << "the records never went on";
    }
    ASSERT_TRUE(CommitsEnded());
    EXPECT_EQ(data(clk(1)), data(clk(0)));
    EXPECT_EQ(data(raw(1)), data(raw(0)));
    EXPECT_EQ(data(raw(1)).size(), 3000 + 3);  // a blank line and the next step's two records
  }
}

// A RAW buffer whose lines were replaced otherwise (so the line its records
// are judged against was not kept as they came), its last record line far
// back behind thousands of lines another program left: that line is found
// on the channel's lines worker, never by going through the buffer on the
// window's thread. A device's block is left to the device while the worker
// is busy, every copy of it; once the line is in, the next copy is written,
// judged against that record line (the same step: no blank line before it).
TEST_F(Writer, ALineToJudgeByFarBackInABufferReplacedIsFoundOnAWorker) {
  const StorageOffThread offThread;
  start(0, QStringLiteral("far"));
  for (int k = 1; k <= 5; ++k) SvSmplRecT(0, 1, 3, 25, 1.0, 3.5 + 1e-3 * k, 0.02, k, 10);
  ASSERT_TRUE(CommitsEnded());
  QStringList lines = raw(0);
  for (int k = 0; k < 5000; ++k) lines << QStringLiteral("  a note of another program, no record: %1").arg(k);
  MF->Results.MemoRw[0]->setLines(lines);
  const auto block = [] {
    AnlzRecBlkNm = 1;
    const RecordBlockAck ack(1);
    SvSmplRecT(0, 1, 3, 25, 1.0, 3.506, 0.02, 6, 10);
  };
  LinesWorkerBusy busy(0);
  for (int copy = 0; copy < 5; ++copy) {
    block();
    ASSERT_TRUE(CommitsEnded());
    EXPECT_NE(AnlzKpPktNm, 1) << "a copy acknowledged while the line was being found: it was looked for on the window's thread";
  }
  EXPECT_EQ(ReadBytes(RwFlPth[0]).count(" 4CCC"), 5) << "a record written before its line was found";
  busy.letGo();
  ASSERT_TRUE(plat::serveEventsUntil([] { return judgingUnderWay[0] == 0; }, 10000));
  block();
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(AnlzKpPktNm, 1) << "the copy that came once the line was in was left to the device";
  const QByteArray bytes = ReadBytes(RwFlPth[0]);
  EXPECT_EQ(bytes.count(" 4CCC"), 6);
  EXPECT_EQ(bytes.count("\r\n\r\n"), 0) << "judged as a step's end";
}

// A RAW buffer read in anew (its lines replaced) after the line its records
// are judged against was kept as they came: the next record is judged
// against the new lines, never against the line kept of the lines it held
// before. Here the buffer read in anew holds a line fewer, its last record
// of the next step (as another channel's lines of the same records): the
// record of that step that comes is no step's end.
TEST_F(Writer, ABufferReadInAnewJudgesTheNextRecordByItsOwnLines) {
  ChResF[0] = 1;
  start(0, QStringLiteral("kept"), true);
  start(1, QStringLiteral("other"), true);
  for (int k = 1; k <= 5; ++k) {
    SvSmplRecT(0, 1, 3, 25, 1.0, 3.5 + 1e-3 * k, 0.02, k, 10);
    if (k < 5) SvSmplRecT(1, 1, 3, 25, 1.0, 3.5 + 1e-3 * k, 0.02, k, 10);
  }
  SvSmplRecT(1, 1, 4, 25, -1.0, 3.4, 0.02, 1, 13);
  ASSERT_TRUE(CommitsEnded());
  // Channel 2's lines without the blank line at its step's change and
  // without its first record: a line fewer than channel 1's, the last a
  // record of step 4.
  QStringList anew = raw(1);
  anew.removeAll(QString());
  ASSERT_EQ(anew.size(), raw(0).size());
  anew.removeAt(anew.size() - 5);
  MF->Results.MemoRw[0]->setLines(anew);
  const qsizetype stepLines = ReadBytes(CkFlPth[0]).size();
  const qsizetype lineCount = ReadBytes(RwFlPth[0]).count("\r\n");
  SvSmplRecT(0, 1, 4, 25, -1.0, 3.399, 0.02, 2, 13);
  ASSERT_TRUE(CommitsEnded());
  const QByteArray bytes = ReadBytes(RwFlPth[0]);
  EXPECT_EQ(bytes.count("\r\n"), lineCount + 1) << "the record's line alone";
  EXPECT_EQ(bytes.count("\r\n\r\n"), 0) << "judged against a line of the buffer before it was read in anew (a step's end)";
  EXPECT_EQ(ReadBytes(CkFlPth[0]).size(), stepLines) << "a step's results written";
}

// A device's record for a channel whose buffers hold nothing of their files
// (the start-up's read-back could not open them): the window's thread reads
// neither file; the RAW file is read in the background while the block is
// left to the device, and so is the CLK file when the record ends a step;
// the copies that come once they are in are written as a channel that never
// stopped writes them.
TEST_F(Writer, BuffersThatHoldNothingOfTheirFilesAreReadInTheBackgroundForADevicesRecord) {
  for (int ch : {0, 1}) {
    ChCLK[ch] = 0;
    StpMd[ch][3] = 1;
    StpMd[ch][4] = 4;
    start(ch, ch == 0 ? "whole" : "emptied", true);
  }
  uint32_t n = 0;
  const auto block = [&n](uint8_t step, int k) {
    AnlzRecBlkNm = n;
    const RecordBlockAck ack(0b11);
    for (int ch : {0, 1}) SvSmplRecT(static_cast<uint8_t>(ch), 1, step, 25, 1.0, 3.5 + 1e-3 * k, 0.02, k, step == 3 ? 10 : 13);
  };
  // Sent again as the device does until it is acknowledged: the copies it
  // took.
  const auto taken = [&](uint8_t step, int k) {
    ++n;
    int copies = 0;
    while (AnlzKpPktNm != n && copies < 200) {
      block(step, k);
      ++copies;
      (void)plat::serveEventsUntil([&n] { return AnlzKpPktNm == n; }, 20);
    }
    EXPECT_EQ(AnlzKpPktNm, n) << "block " << n << " never acknowledged";
    return copies;
  };
  for (int k = 1; k <= 20; ++k) taken(3, k);
  ASSERT_TRUE(CommitsEnded());
  // Within the step, then at its end.
  for (int emptied : {0, 1}) {
    SCOPED_TRACE(emptied == 0 ? "within the step" : "at the step's end");
    closeResultFiles();
    MF->Results.MemoRw[1]->setLines(QStringList());
    MF->Results.MemoCk[1]->setLines(QStringList());
    rawStepScan[1] = RawStepScan{};
    ++n;
    block(emptied == 0 ? 3 : 4, 21);
    EXPECT_TRUE(MF->Results.MemoRw[1]->isLoading()) << "the RAW file was read on the window's thread";
    EXPECT_NE(AnlzKpPktNm, n);
    --n;
    EXPECT_GT(taken(emptied == 0 ? 3 : 4, 21), 1);
  }
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(data(raw(1)), data(raw(0)));
  EXPECT_EQ(data(clk(1)), data(clk(0)));
  closeResultFiles();
  const auto lines = [](const QString& path) {
    QStringList l;
    EXPECT_TRUE(plat::loadLines(path, l, kRawFileMaxBytes)) << path.toStdString();
    return l;
  };
  EXPECT_EQ(data(lines(RwFlPth[1])), data(lines(RwFlPth[0])));
  EXPECT_EQ(data(lines(CkFlPth[1])), data(lines(CkFlPth[0])));
}

// A channel whose buffers hold nothing of its files when its next record
// comes (a restart whose start-up let the link's records in before it read
// the buffers back, as a message box it shows does) goes on in its files as
// a channel that never stopped: two channels get the same records, and the
// second's buffers are emptied and its files closed before the record that
// continues a step, ends one, or begins a new cycle. (The program's own
// records wait, in order, while the files are read in the background.)
TEST_F(Writer, BuffersThatHoldNothingOfTheirFilesGoOnInTheFiles) {
  const auto record = [](int ch, int k) {
    const int32_t cycle = k < 10 ? 1 : 2;
    const uint8_t step = k % 10 < 5 ? 3 : 4;
    SvSmplRecT(static_cast<uint8_t>(ch), cycle, step, 25 + k % 3, step == 3 ? 1.0 : -0.95, 3.5 + 0.01 * k, 0.02, 60.0 * (k % 5 + 1),
               step == 3 ? 10 : 13);
  };
  struct Case {
    const char* name;
    int emptiedBefore;  // the record that comes first after the restart
  } cases[] = {{"within a step", 2}, {"at a step's end", 5}, {"at a cycle's end", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int ch : {0, 1}) {
      ChCLK[ch] = 0;
      StpMd[ch][3] = 1;
      StpMd[ch][4] = 4;
      start(ch, QString::fromLatin1(c.name) + (ch == 0 ? "-whole" : "-restarted"), true);
    }
    for (int k = 0; k < 15; ++k) {
      if (k == c.emptiedBefore) {
        closeResultFiles();
        MF->Results.MemoRw[1]->setLines(QStringList());
        MF->Results.MemoCk[1]->setLines(QStringList());
        rawStepScan[1] = RawStepScan{};
      }
      record(0, k);
      record(1, k);
    }
    ASSERT_TRUE(plat::serveEventsUntil([] { return !ownRecordsWait(1); }, 10000)) << "the records never went on";
    closeResultFiles();
    for (const char* end : {"-00000001.txt", "-00000002.txt", "-CLK.txt"}) {
      SCOPED_TRACE(end);
      QStringList whole, restarted;
      ASSERT_TRUE(plat::loadLines(file(QString::fromLatin1(c.name) + "-whole" + end), whole, kRawFileMaxBytes));
      ASSERT_TRUE(plat::loadLines(file(QString::fromLatin1(c.name) + "-restarted" + end), restarted, kRawFileMaxBytes));
      EXPECT_EQ(restarted.count(restarted.first()), 1) << "a header again";
      EXPECT_EQ(restarted.size(), whole.size());
      EXPECT_EQ(data(restarted), data(whole));
    }
  }
}

// A channel whose buffers hold nothing of their files when its next record
// comes (emptied after its files were closed), its files on a share that
// answers nothing: the window's thread never waits on the share. The file
// is looked at and opened on a worker; a device's block is left to the
// device meanwhile, the program's own records wait. Once the share answers,
// the channel goes on in its files as channel 1 on the plain disk does.
TEST_F(Writer, ABufferThatLacksItsFileOnAShareThatDoesNotAnswerNeverHoldsTheWindow) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  const StorageOffThread offThread;
  struct Case {
    const char* name;
    bool device;
  } cases[] = {{"a device's block", true}, {"the program's own record", false}};
  uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.device ? "device" : "own");
    start(0, name);
    ClearWriterChannel(1);
    RwSvOn[1] = 1;
    ChResF[1] = 1;
    RwFlPth[1] = share.file(name + ".txt");
    RwFlNmSt(1);
    CkFlPth[1] = share.file(name + "-CLK.txt");
    ASSERT_TRUE(RunFilesStarted(1, true, true, kStarted));
    const auto record = [&c, &n](int k) {
      const auto records = [k] {
        for (int ch : {0, 1}) SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25, 1.0, 3.5 + 1e-3 * k, 0.02, k, 10);
      };
      if (!c.device) return records();
      AnlzRecBlkNm = n;
      const RecordBlockAck ack(0b11);
      records();
    };
    for (int k = 1; k <= 5; ++k) record(k);
    closeResultFiles();
    ASSERT_TRUE(CommitsEnded());
    MF->Results.MemoRw[1]->setLines(QStringList());
    MF->Results.MemoCk[1]->setLines(QStringList());
    rawStepScan[1] = RawStepScan{};

    share.holdCalls();
    {
      const ReleaseLater guard(share, 10000);
      ++n;
      const HeldSince handler;  // a loaded machine's wait for the processor is no wait of the handler's
      record(6);
      EXPECT_LT(handler.ms(), fakes::kServedMs) << "the record's handler waited on the share";
      if (c.device) {
        EXPECT_NE(AnlzKpPktNm, n) << "the block acknowledged before the buffer had its file";
      } else {
        EXPECT_TRUE(ownRecordsWait(1));
      }
      share.release();
    }
    if (c.device) {
      for (int copies = 0; AnlzKpPktNm != n && copies < 200; ++copies) {
        record(6);
        (void)plat::serveEventsUntil([&n] { return AnlzKpPktNm == n; }, 50);
      }
      EXPECT_EQ(AnlzKpPktNm, n) << "the block was never acknowledged";
    } else {
      ASSERT_TRUE(plat::serveEventsUntil([] { return !ownRecordsWait(1); }, 10000)) << "the record never went on";
    }
    ++n;
    record(7);
    ASSERT_TRUE(CommitsEnded());
    EXPECT_EQ(data(raw(1)), data(raw(0)));
    closeResultFiles();
    ASSERT_TRUE(CommitsEnded());
    EXPECT_EQ(data(QString::fromLatin1(ReadBytes(RwFlPth[1])).split(QStringLiteral("\r\n"))),
              data(QString::fromLatin1(ReadBytes(RwFlPth[0])).split(QStringLiteral("\r\n"))));
  }
}

// A RAW file that cannot be read back (larger than a RAW file can be) is
// never created anew: a record of the cycle its name gives goes on in it, a
// record of the next cycle begins that cycle's own file.
TEST_F(Writer, AFileThatCannotBeReadBackIsNeverCreatedAnew) {
  start(0, "huge");
  SvSmplRecT(0, 1, 3, 25, 1.0, 3.5, 0.02, 1, 10);
  closeResultFiles();
  const QString path = RwFlPth[0];
  ASSERT_TRUE(QFile(path).resize(kRawFileMaxBytes + 1));  // sparse: no room taken
  MF->Results.MemoRw[0]->setLines(QStringList());
  SvSmplRecT(0, 1, 3, 25, 1.0, 3.6, 0.02, 2, 10);
  closeResultFiles();
  EXPECT_EQ(RwFlPth[0], path);
  EXPECT_GT(QFileInfo(path).size(), kRawFileMaxBytes + 1);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(100).startsWith("Analyzer: QVMB12")) << "the header is where it was";
  SvSmplRecT(0, 2, 3, 25, 1.0, 3.7, 0.02, 1, 10);
  closeResultFiles();
  EXPECT_TRUE(RwFlPth[0].endsWith(QStringLiteral("huge-00000002.txt"))) << RwFlPth[0].toStdString();
  EXPECT_GT(QFileInfo(path).size(), kRawFileMaxBytes + 1);
  EXPECT_TRUE(ReadBytes(RwFlPth[0]).contains("      2  4CCC"));
}

// A start whose RAW and CLK files lie in a small file system of the test's.
class WriterOnSmallDisk : public Writer {
 protected:
  void SetUp() override {
    Writer::SetUp();
    if (!fs_.available()) GTEST_SKIP() << fs_.whyNot().toStdString();
    ClearWriterChannel(0);
    StpMd[0][3] = 1;
    RwSvOn[0] = 1;
    ChResF[0] = 1;
    RwFlPth[0] = fs_.file("pc.txt");
    RwFlNmSt(0);
    CkFlPth[0] = fs_.file("pc-CLK.txt");
    ASSERT_TRUE(RunFilesStarted(0, true, true, kStarted));
    ASSERT_TRUE(QFileInfo::exists(RwFlPth[0]) && QFileInfo::exists(CkFlPth[0]));
  }
  SmallFilesystem fs_{8 << 20};  // room for more lines than are held
};

// Records the program makes itself (a PC-run group's), which no device sends
// again, are held in order while the folder is full, RAW and CLK lines alike,
// and written once there is room: the files end up as the buffers show them.
TEST_F(WriterOnSmallDisk, ProgramRecordsAreHeldInOrderUntilThereIsRoom) {
  ASSERT_TRUE(fs_.fill(1024));
  // A new row every five records: more step lines than the CLK file's last
  // page takes.
  const auto rec = [](int k) { SvSmplRecT(0, 1, static_cast<uint8_t>(3 + (k / 5) % 40), 25, 1, 3.5 + 1e-4 * k, 0, k % 5 + 1, 10); };
  for (int k = 0; k < 400; ++k) rec(k);
  EXPECT_TRUE(resultLinesHeld(0));
  // One trouble, the full disk: one box for both files.
  plat::showQueuedMessages();
  EXPECT_EQ(rec_.texts(), (std::vector<QString>{ResultFilesWaitMessage(
                              messageLanguage(), QString(),
                              {{1, RwFlPth[0], ENOSPC, AddFailedHead(0, false)}, {1, CkFlPth[0], ENOSPC, AddFailedHead(0, true)}}, false)}));
  fs_.release();
  rec(400);
  EXPECT_FALSE(resultLinesHeld(0));
  closeResultFiles();
  EXPECT_EQ(ReadBytes(RwFlPth[0]), bytesOf(raw(0)));
  EXPECT_EQ(ReadBytes(CkFlPth[0]), bytesOf(clk(0)));
  EXPECT_EQ(clk(0).filter(QStringLiteral("CCC")).size(), 80);  // a step line for each row but the running one
  plat::showQueuedMessages();
  EXPECT_EQ(rec_.messages.size(), 1u);
}

// Held lines are bounded: the lines past the bound are given up, and once
// the file can be written again one message names the first and the last of
// them; the file holds everything else, in order.
TEST_F(WriterOnSmallDisk, HeldLinesAreBoundedAndTheLostOnesNamed) {
  heldLinesMax = 300;  // the bound's work at a few hundred records, not 50,000
  ChResF[0] = 0;
  ASSERT_TRUE(fs_.fill(0));
  const auto rec = [](int k) { SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, k + 1, 10); };
  int k = 0;
  const auto& file = resultFiles[RwFlPth[0]];
  while (file.lost < 10 && k < 2000) rec(k++);
  const auto waiting = std::count_if(file.pieces.begin(), file.pieces.end(),
                                     [](const ResultPiece& p) { return p.stage != ResultPiece::Stage::Written; });
  ASSERT_EQ(static_cast<std::size_t>(waiting), heldLinesMax);
  plat::showQueuedMessages();  // the full disk's box
  fs_.release();
  rec(k);
  EXPECT_FALSE(resultLinesHeld(0));
  const QStringList shown = raw(0);
  const QStringList lost = shown.mid(shown.size() - 11, 10);  // the ten before the last
  ASSERT_EQ(rec_.messages.size(), 2u);
  EXPECT_EQ(rec_.messages[1].text, "  Failed to add data to RAW measurement file for channel no.1!\n" + lost.first() +
                                       "\n...\n" + lost.last());
  QStringList kept = shown;
  kept.remove(shown.size() - 11, 10);
  EXPECT_EQ(ReadBytes(RwFlPth[0]), bytesOf(kept));
}

// Records of a two-cycle test: exact RAW files of both cycles and the CLK
// file in both CLK modes.
class TwoCycles : public Writer {
 protected:
  void run(int clkMode) {
    ChClkSt[0] = 2;
    ChCLK[0] = clkMode;
    StpMd[0][3] = 1;
    StpMd[0][4] = 4;
    start(0, "two", true);
    // Cycle 1: charge 1 A for an hour, discharge 0.95 A for an hour.
    SvSmplRecT(0, 1, 3, 25, 1.0, 3.5, 0.02, 1800, 10);
    SvSmplRecT(0, 1, 3, 25, 1.0, 4.0, 0.02, 3600, 10);
    SvSmplRecT(0, 1, 4, 25, -0.95, 3.6, 0.02, 1200, 13);
    SvSmplRecT(0, 1, 4, 25, -0.95, 3.3, 0.02, 2400, 13);
    SvSmplRecT(0, 1, 4, 25, -0.95, 3.0, 0.02, 3600, 13);
    // Cycle 2: a short charge, a long discharge, then the end.
    SvSmplRecT(0, 2, 3, 0, 1.0, 3.5, 0, 360, 10);
    SvSmplRecT(0, 2, 4, 0, -1.1, 3.0, 0, 3600, 13);
    SvSmplRecT(0, 2, 4, 0, 0.0, 3.0, 0, 3601, 2);
    closeResultFiles();
  }
  // One RAW line, columns assembled here.
  static QString rawLine(const char* head, double t, double u, double i, double temp, double esrMilli, double q,
                         double e) {
    return QString::fromLatin1(head) + FmtTm(0, t) + u' ' + FltToStrW6(u) + u' ' + FltToStrD6(i) + u' ' +
           FltToStrD4(temp) + u' ' + FltToStrD6(esrMilli) + u' ' + FltToStrD6(q) + u' ' + FltToStrD6(e);
  }
  static QString results(double temp, double esr, double q, double e, double c, double erc, double erd) {
    return u' ' + FltToStrD4(temp) + u' ' + FltToStrD6(esr) + u' ' + FltToStrD6(q) + u' ' + FltToStrD6(e) + u' ' +
           FltToStrD7(c) + u' ' + FltToStrD6(erc) + u' ' + FltToStrD6(erd);
  }

  QStringList cycle1Data() const {
    return {rawLine("      1  4CCC", 1800, 3.5, 1.0, 25, 20, 0.5, 1.75),
            rawLine("      1  4CCC", 3600, 4.0, 1.0, 25, 20, 1.0, 3.625),
            QString(),
            rawLine("      1  5DCC", 1200, 3.6, -0.95, 25, 20, -0.95 / 3, -1.14),
            rawLine("      1  5DCC", 2400, 3.3, -0.95, 25, 20, -0.95 / 3 * 2, -1.14 - 1.0925),
            rawLine("      1  5DCC", 3600, 3.0, -0.95, 25, 20, -0.95, -1.14 - 1.0925 - 0.9975)};
  }
  QStringList cycle2Data() const {
    const double q2 = -1.1 * (3600 - 0) / 3600;
    return {rawLine("      2  4CCC", 360, 3.5, 1.0, 0, 0, 0.1, 0.35),
            QString(),
            rawLine("      2  5DCC", 3600, 3.0, -1.1, 0, 0, q2, -3.3),
            rawLine("      2  5END", 3601, 3.0, 0.0, 0, 0, q2 - 1.1 / 2 / 3600, -3.3 - 3.3 / 2 / 3600)};
  }
  QStringList clkLines(bool steps) const {
    // Cycle 1: ERd of the discharge from the jump 1 A -> -0.95 A at 4.0 V -> 3.6 V;
    // C from the 90 % and 10 % crossings (3.3 V at 2/3 h, 3.0 V at 1 h).
    const double erd = std::fabs((3.6 - 4.0) / (-0.95 - 1.0)) * 1000.0;
    const double c = (2.0 / 3 - 1.0) * -0.95 / (3.3 - 3.0) * 3600;
    const QString s1 = cycle1Data()[1].left(36) + results(25, 20, 1.0, 3.625, 0, 0, 0);
    const QString s2 = cycle1Data()[5].left(36) + results(25, 20, -0.95, -3.23, c, 0, erd);
    const QString g1 = QStringLiteral("      1  GNRL") + FmtTm(0, 7200) + cycle1Data()[5].mid(22, 14) +
                       results(25, 20, -0.95, -3.23, c, 0, erd) + u' ' + FltToStrD7(0.05 / 2) + "  95.0" + "  89.1";
    // Cycle 2: no ESR and no temperature; the discharge exceeds the charge tenfold.
    // ERc of the charge from -0.95 A at 3.0 V to 1 A at 3.5 V; ERd of the discharge.
    const double erc2 = std::fabs((3.5 - 3.0) / (1.0 + 0.95)) * 1000.0;
    const double erd2 = std::fabs((3.0 - 3.5) / (-1.1 - 1.0)) * 1000.0;
    const QString s3 = cycle2Data()[0].left(36) + results(0, 0, 0.1, 0.35, 0, erc2, 0);
    const QString s4 = cycle2Data()[2].left(36) + results(0, 0, -1.1, -3.3, 0, 0, erd2);
    const QString g2 = QStringLiteral("      2  GNRL") + FmtTm(0, 3960) + cycle2Data()[2].mid(22, 14) +
                       results(0, 0, -1.1, -3.3, 0, erc2, erd2) + u' ' + FltToStrD7((0.1 - 1.1) / 1.1) +
                       " 999.9" + " 942.9";
    QStringList out = ResultHeaderLines(0, false, true, kStarted);
    if (steps) return out << QString() << s1 << s2 << g1 << QString() << s3 << s4 << g2;
    return out << g1 << g2;
  }
};

TEST_F(TwoCycles, ForEachStep) {
  run(0);
  QStringList raw1 = ResultHeaderLines(0, true, true, {});
  raw1 << cycle1Data();
  QStringList raw2 = ResultHeaderLines(0, true, true, {});
  raw2 << cycle2Data();
  EXPECT_EQ(MF->Results.MemoRw[20]->lines().toStringList(), raw1);
  EXPECT_EQ(raw(0), raw2);
  EXPECT_EQ(ReadBytes(file("two-00000001.txt")), bytesOf(raw1));
  EXPECT_EQ(ReadBytes(file("two-00000002.txt")), bytesOf(raw2));
  EXPECT_EQ(clk(0), clkLines(true));
  EXPECT_EQ(ReadBytes(file("two-CLK.txt")), bytesOf(clkLines(true)));
  EXPECT_TRUE(rec_.messages.empty());
}

TEST_F(TwoCycles, ForEachCycleOnly) {
  run(1);
  EXPECT_EQ(clk(0), clkLines(false));
  EXPECT_EQ(ReadBytes(file("two-CLK.txt")), bytesOf(clkLines(false)));
  // A second end record writes no second cycle line.
  SvSmplRecT(0, 2, 4, 0, 0.0, 3.0, 0, 3602, 2);
  EXPECT_EQ(clk(0), clkLines(false));
}

}  // namespace
