// The README's "First test" against the played analyzer of "Trying it
// without a device" (tests/fakes/played_analyzer.h), followed to the end
// through the window and its real record path: a program of two steps and
// two cycles, typed and started as the README says, plays to its end by
// itself; the files hold each cycle's lines, the CLK step and cycle lines and
// the end record, and the channel's files and object name are cleared when
// the played channel is idle again; a test stopped in its second cycle gets
// the end text after the last line of both files. The player runs ten
// times faster than real time (a played second in 100 ms).
//
// The players listen at 127.0.5.2 to 127.0.5.4, port 5003 (one each case:
// ctest runs them side by side).
#include <QDir>
#include <ostream>

#include "comm/link_state.h"
#include "core/file_limits.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "fakes/played_analyzer.h"
#include "platform/text_file.h"
#include "run/result_state.h"
#include "startup_fixture.h"
#include "support/commits_ended.h"

namespace {

using fakes::waitUntil;

constexpr int kItemQVMB12 = 5;

// A program of two rows in the " Program " group (rows 3 and 4, steps 4 and
// 5 of the files), and how its steps end.
struct Program {
  const char* name;
  const char* address;  // of the played analyzer
  // Row 3: Charge CC; row 4: Discharge CC (current A, end voltage V, time s).
  const char *chargeA, *chargeToV, *chargeS;
  const char *dischargeA, *dischargeToV, *dischargeS;
  int chargeRecords, dischargeRecords;  // records per step and cycle
  const char *chargeEnd, *dischargeEnd;  // the step time of each step's last record
};

const Program kPrograms[] = {
    // Both steps end by their time: 3 and 2.5 played seconds (the last
    // record at 2.5 s).
    {"ByTime", "127.0.5.2", "1", "4.2", "3", "1", "3", "2.5", 3, 3, " 3.000000", " 2.500000"},
    // The charge ends at its end voltage (5 A from 3.6 V: 50 mV a second,
    // past 3.69 V after 2 s of its 60), the discharge by its time, which
    // brings the voltage back for the next cycle.
    {"ByEndVoltage", "127.0.5.3", "5", "3.69", "60", "5", "3", "2", 2, 2, " 2.000000", " 2.000000"},
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// The window linked to a played analyzer as "Trying it without a device"
// says, and a test typed and started on channel 1 as "First test" says.
class PlayedTest : public StartupTest {
 protected:
  // "Settings": the model, the played analyzer's address, "Connect".
  void linkWindow(const QString& address) {
    start();
    MF->Settings.ComboBoxDTp->setItemIndex(kItemQVMB12);
    ApplyDvcTp(0);
    SetLngTxts();
    MF->Settings.Edit_QVM_IP->setText(address);
    MF->Settings.BQVMConnect->click();
    ASSERT_TRUE(waitUntil([] { return AnlzLnk == 1 && ChSt[0] == 1; }));
  }
  // "Tasks", channel 1: the program, two cycles, -dU, the object, the CLK
  // file for each step, the result name `cell1`; "Start" and "Yes".
  void startTest(const Program& p) {
    TasksPage& t = MF->Tasks;
    t.RadioBCh[0]->setCheckedState(true);
    VldtChTsk();  // the unit lists take their items
    auto row = [&](int r, int mode, const char* v1, const char* v2, const char* v3) {
      StpRowCtrls& s = t.StpRow[static_cast<size_t>(r)];
      s.StpRowMd->setItemIndex(mode);
      VldtChTsk();
      s.StpRowV1->setText(QString::fromLatin1(v1));
      s.StpRowV2->setText(QString::fromLatin1(v2));
      s.StpRowV3->setText(QString::fromLatin1(v3));
      s.StpRowU1->setItemIndex(0);  // A
      s.StpRowU2->setItemIndex(0);  // V
      s.StpRowU3->setItemIndex(0);  // s
    };
    row(3, 1, p.chargeA, p.chargeToV, p.chargeS);           // Charge CC
    row(4, 4, p.dischargeA, p.dischargeToV, p.dischargeS);  // Discharge CC
    t.Edit_ClkSt->setText(QStringLiteral("2"));
    t.ComboBdU->setItemIndex(1);  // mV
    t.EditdU->setText(QStringLiteral("10"));
    t.Edit_ObjName->setText(QStringLiteral("played cell"));
    t.CheckB_ResF->setCheckedState(true);
    t.ComboBCLK->setItemIndex(0);  // "For each step"
    dialogs.fileAnswers.push_back(dir.file(QStringLiteral("cell1")));
    t.B_ChRstsFile->click();
    VldtChTsk();
    ASSERT_TRUE(t.BStart->enabled());
    dialogs.answers.push_back(plat::MsgResult::Yes);
    t.BStart->click();
  }
  // The played channel is idle again with nothing kept, and the window has
  // ended the test: the channel's files and object name are cleared.
  void awaitTheEnd(const fakes::PlayedAnalyzer& player) {
    ASSERT_TRUE(waitUntil(
        [&] { return player.channelState(0) == fakes::PlayedAnalyzer::kIdle && player.keptRecords() == 0; }, 60000));
    ASSERT_TRUE(waitUntil([] { return RwFlPth[0].isEmpty() && CkFlPth[0].isEmpty() && TstRnFlg[0] == 0; }));
    ASSERT_TRUE(CommitsEnded());
    EXPECT_TRUE(ChObjNm[0].isEmpty());
    EXPECT_TRUE(MF->Tasks.Edit_ObjName->text().isEmpty());
  }

  QStringList fileLines(const QString& name) {
    QStringList lines;
    EXPECT_TRUE(plat::loadLines(dir.file(name), lines, kRawFileMaxBytes)) << name.toStdString();
    return lines;
  }
  // The data lines of a RAW file (those after the column-title line).
  static QStringList records(const QStringList& lines) {
    QStringList out;
    bool data = false;
    for (const QString& line : lines) {
      if (data && !line.trimmed().isEmpty()) out << line;
      data = data || line.startsWith(QStringLiteral("  Cycle"));
    }
    return out;
  }
};

class FirstTestPlayed : public PlayedTest, public ::testing::WithParamInterface<Program> {};

TEST_P(FirstTestPlayed, ATwoStepTwoCycleProgramPlaysThroughTheWindowToItsEnd) {
  const Program& p = GetParam();
  const QString address = QString::fromLatin1(p.address);
  fakes::PlayedAnalyzer player(address, 100);
  ASSERT_TRUE(player.isListening()) << player.errorString().toStdString();
  linkWindow(address);
  if (HasFatalFailure()) return;
  startTest(p);
  if (HasFatalFailure()) return;

  // The played channel runs the program to its end and is idle again; the
  // window then ends the test.
  ASSERT_TRUE(waitUntil([&] { return player.channelState(0) != fakes::PlayedAnalyzer::kIdle; }));
  awaitTheEnd(player);
  if (HasFatalFailure()) return;

  // One RAW file a cycle: its steps' records, a blank line between the two
  // steps; the end record closes the last.
  QStringList names = QDir(dir.path()).entryList({QStringLiteral("cell1*")}, QDir::Files, QDir::Name);
  EXPECT_EQ(names.join(u' ').toStdString(), "cell1-00000001.txt cell1-00000002.txt cell1-CLK.txt");
  for (int cycle = 1; cycle <= 2; ++cycle) {
    SCOPED_TRACE(cycle);
    const QStringList lines = fileLines(QStringLiteral("cell1-0000000%1.txt").arg(cycle));
    const QStringList recs = records(lines);
    const int steps = p.chargeRecords + p.dischargeRecords;
    ASSERT_EQ(recs.size(), steps + (cycle == 2 ? 1 : 0)) << lines.join(u'\n').toStdString();
    const QString head = QStringLiteral("%1").arg(cycle, 7);
    for (int k = 0; k < steps; ++k) {
      const bool charge = k < p.chargeRecords;
      EXPECT_TRUE(recs[k].startsWith(head + (charge ? QStringLiteral("  4CCC") : QStringLiteral("  5DCC")))) << recs[k].toStdString();
    }
    EXPECT_EQ(recs[p.chargeRecords - 1].mid(13, 9).toStdString(), p.chargeEnd);
    EXPECT_EQ(recs[steps - 1].mid(13, 9).toStdString(), p.dischargeEnd);
    // The blank line of the step change stands before the discharge's first record.
    const auto first = lines.indexOf(recs[p.chargeRecords]);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(lines[first - 1].isEmpty());
    if (cycle == 2) {
      EXPECT_TRUE(recs.last().startsWith(head + QStringLiteral("  5END"))) << recs.last().toStdString();
    }
  }

  // The CLK file: a step line per step, with the step's last time, and a
  // GNRL line per cycle.
  QStringList clk;
  for (const QString& line : fileLines(QStringLiteral("cell1-CLK.txt"))) {
    const QString kind = line.mid(7, 6);
    if (kind == QStringLiteral("  GNRL")) clk << line.left(13);
    if (kind == QStringLiteral("  4CCC")) clk << line.left(13) + QStringLiteral(" after ") + line.mid(13, 9);
    if (kind == QStringLiteral("  5DCC")) clk << line.left(13) + QStringLiteral(" after ") + line.mid(13, 9);
  }
  const QString charge = QStringLiteral("  4CCC after ") + QString::fromLatin1(p.chargeEnd);
  const QString discharge = QStringLiteral("  5DCC after ") + QString::fromLatin1(p.dischargeEnd);
  EXPECT_EQ(clk.join(u'|').toStdString(),
            (QStringList{QStringLiteral("      1") + charge, QStringLiteral("      1") + discharge, QStringLiteral("      1  GNRL"),
                         QStringLiteral("      2") + charge, QStringLiteral("      2") + discharge, QStringLiteral("      2  GNRL")})
                .join(u'|')
                .toStdString());
}

// "Stop" in the second cycle: the played channel is idle at once, and the
// window ends the test with the end text after the last line of both files.
// Steps of 30 played seconds (3 s), so the program is still in its second
// cycle when the Stop comes, however loaded the machine.
TEST_F(PlayedTest, AStopInTheSecondCycleEndsTheTestWithTheEndTextInBothFiles) {
  const QString address = QStringLiteral("127.0.5.4");
  fakes::PlayedAnalyzer player(address, 100);
  ASSERT_TRUE(player.isListening()) << player.errorString().toStdString();
  linkWindow(address);
  if (HasFatalFailure()) return;
  const Program longSteps{"LongSteps", "127.0.5.4", "1", "4.2", "30", "1", "3", "30", 30, 30, "30.000000", "30.000000"};
  startTest(longSteps);
  if (HasFatalFailure()) return;
  // The second cycle's first record is written.
  ASSERT_TRUE(waitUntil([] { return RwFlPth[0].endsWith(QStringLiteral("-00000002.txt")); }, 60000));
  MF->B_ChStop[0]->click();
  awaitTheEnd(player);
  if (HasFatalFailure()) return;

  for (const char* name : {"cell1-00000002.txt", "cell1-CLK.txt"}) {
    SCOPED_TRACE(name);
    const QStringList lines = fileLines(QString::fromLatin1(name));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[lines.size() - 2].isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Aborted by User: "))) << lines.last().toStdString();
  }
  // The second cycle's records before it (the end text is the last of
  // these lines), none of them an end record.
  const QStringList recs = records(fileLines(QStringLiteral("cell1-00000002.txt")));
  ASSERT_FALSE(recs.isEmpty());
  for (const QString& r : recs.mid(0, recs.size() - 1)) {
    EXPECT_TRUE(r.startsWith(QStringLiteral("      2  "))) << r.toStdString();
    EXPECT_NE(r.mid(10, 3), QStringLiteral("END")) << r.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, FirstTestPlayed, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
