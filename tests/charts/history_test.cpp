/*
 * Drives the history rows of the RAW and CLK pages through their buttons and looks at the buffers,
 * paths, captions and messages that result. A click takes its path from the answers queued in the
 * dialog recorder, and counts as a cancel when none is queued. Row r of either page uses buffer 12
 * + r; a RAW row also keeps the cycle before in buffer 32 + r, read from the neighbouring file on
 * disk. The chart and result state is global, and ChartsTest resets it around each test.
 */
#include <set>
#include <vector>

#include "charts/charts.h"
#include "charts/history.h"
#include "core/app_state.h"
#include "charts_fixture.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "lang/language.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "support/fixture_files.h"
#include "support/hostile_paths.h"

using namespace chartstest;

namespace {

class HistoryTest : public ChartsTest {
 protected:
  // A RAW file of one cycle: two header lines, the title line, three data lines.
  QStringList rawLines(int cycle, int foreignCycle = -2) {
    // The cycle number is right-justified in the first 7 columns, so cycle 3 becomes six spaces
    // and a 3.
    const QString c = PadLSpc(QString::number(cycle), 7);
    QStringList l{QStringLiteral("Test header"), QStringLiteral("Start 01.01.2026"), MsgTxt[194]};
    for (int i = 0; i < 3; ++i) l << c + QStringLiteral("     1      %1  1.200  100.00 .01200    1.000    1.000").arg(i);
    // -2 stands for no foreign line; another value adds a fourth data line, which makes the file
    // hold two cycles.
    if (foreignCycle != -2) l << PadLSpc(QString::number(foreignCycle), 7) + QStringLiteral("     1        9  1.200");
    return l;
  }
  // The eight digits before the extension carry the cycle: 7 gives cell-00000007.txt. Stepping and
  // loading the previous cycle find their files by these digits, so files of one series must
  // differ in nothing else.
  QString rawName(int cycle) { return QStringLiteral("cell-") + PadLZr(QString::number(cycle), 8) + QStringLiteral(".txt"); }
  QString writeRaw(int cycle) { return writeFile(rawName(cycle), rawLines(cycle)); }
  // Opens `path` into RAW history row `row` through its file button.
  void openRow(int row, const QString& path) {
    // The answer must be queued before the click, because the handler asks for the path while it
    // runs.
    dialogs.fileAnswers.push_back(path);
    form->Charts.BtnHstRwOpn[row]->onClick();
  }
  // The chart's rebuild after a file was read, which reads the points in
  // slices at the timer's ticks.
  static void chartRebuilt() {
    while (ChrtRwRdrwCnt > 0) ChrtRwTmrTick();
  }
};

TEST_F(HistoryTest, OpeningARawFileShowsItsCycleAndLoadsThePreviousOne) {
  // Cycle 6 has to be on disk before 7 is opened, since opening 7 also loads its predecessor into
  // buffer 34.
  writeRaw(6);
  const QString path = writeRaw(7);
  openRow(2, path);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(RwFlPth[14], path);
  EXPECT_EQ(ChrtRwSt.Clk[14], 7);
  EXPECT_EQ(form->Charts.LblHstRwFl[2]->caption(), ShrtFlPath(path, 250, MsgTxt[153]));
  EXPECT_EQ(ChrtRwSt.Clk[34], 6);
  EXPECT_EQ(RwFlPth[34], dir.file(rawName(6)));
  // Two headers, the title and three data lines: the buffer holds the whole file, not just its
  // data.
  EXPECT_EQ(form->Results.MemoRw[34]->lineCount(), 6);
  EXPECT_EQ(dialogs.fileRequests.at(0).filter, QStringLiteral("Results (*.txt)|*.txt"));

  // Cancelling empties the row.
  form->Charts.BtnHstRwOpn[2]->onClick();
  // -1 marks a buffer that shows no cycle; 0 cannot serve, as cycle 0 is a real one.
  EXPECT_EQ(ChrtRwSt.Clk[14], -1);
  EXPECT_TRUE(RwFlPth[14].isEmpty());
  EXPECT_TRUE(RwFlPth[34].isEmpty());
  EXPECT_EQ(form->Results.MemoRw[14]->lineCount(), 0);
  EXPECT_EQ(form->Results.MemoRw[34]->lineCount(), 0);
  EXPECT_EQ(form->Charts.LblHstRwFl[2]->caption(), MsgTxt[153]);
}

TEST_F(HistoryTest, RejectedRawFiles) {
  struct Case {
    const char* what;
    QStringList lines;
  };
  // Index 2 is the title line in what rawLines returns, so the next lines damage or drop just
  // that.
  QStringList shortTitle = rawLines(3);
  shortTitle[2] = QStringLiteral("  Cycle  Step");
  QStringList noTitle = rawLines(3);
  noTitle.removeAt(2);
  const Case cases[] = {{"two cycles", rawLines(3, 4)}, {"short title", shortTitle}, {"no title", noTitle}};
  for (const Case& c : cases) {
    dialogs.messages.clear();
    openRow(0, writeFile(rawName(3), c.lines));
    // A file that was read but fails its check gives one message; one that could not be read gives
    // two, as the loop further down expects.
    ASSERT_EQ(dialogs.messages.size(), 1u) << c.what;
    EXPECT_EQ(dialogs.messages[0].text, MsgTxt[322]) << c.what;
    EXPECT_EQ(ChrtRwSt.Clk[12], -1) << c.what;
    EXPECT_EQ(form->Charts.LblHstRwFl[0]->caption(), MsgTxt[153]) << c.what;
  }
  // A file that cannot be read, or a path that names no file of its kind
  // (refused at once, none read): both messages, the buffer as before.
  QStringList unread{dir.file(QStringLiteral("missing-00000001.txt"))};
  for (const HostilePath& p : makeHostilePaths(dir.path(), QStringLiteral("h-"), QStringLiteral("-00000001.txt"), kRawFileMaxBytes))
    unread << p.path;
  for (const QString& path : unread) {
    SCOPED_TRACE(path.toStdString());
    dialogs.messages.clear();
    openRow(0, path);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].text, MsgTxt[321]);
    EXPECT_EQ(dialogs.messages[1].text, MsgTxt[322]);
  }
}

TEST_F(HistoryTest, StepButtonsFindTheNearestFile) {
  struct Case {
    const char* what;
    std::set<int> files;
    int start;
    int button;  // 0 "<<<<" .. 7 ">>>>"
    int expected;
  };
  // The far steps prefer their own direction. From 5, >>> passes over 40 and lands on 200; with
  // 20000 in place of 200 nothing ahead is in reach, and it comes back to 40. The plain < from 5
  // skips the absent 4 and takes 3.
  const Case cases[] = {
      {"< over a gap", {0, 1, 2, 3, 5, 30}, 5, 3, 3},
      {"> to the next", {0, 5, 6, 30}, 5, 4, 6},
      {">>>> ends on the last file", {0, 1, 2, 3, 5, 30}, 5, 7, 30},
      {"<<<< to file 0", {0, 1, 2, 3, 5, 30}, 5, 0, 0},
      {"<<<< without file 0", {2, 3, 5}, 5, 0, 2},
      {"< on cycle 0 reloads it", {0, 1}, 0, 3, 0},
      {">> with nothing ahead stays", {4, 5}, 5, 5, 5},
      {"> from the last file stays", {29, 30}, 30, 4, 30},
      {">>> onward first", {5, 40, 200}, 5, 6, 200},
      {">>> back when nothing is ahead within reach", {5, 40, 20000}, 5, 6, 40},
      {"<<< onward down", {5, 17, 300}, 300, 1, 17},
  };
  for (const Case& c : cases) {
    // Each case gets a folder of its own, or files left by an earlier case would be found as
    // neighbours.
    ScopedWorkDir sub;
    for (int n : c.files) {
      QByteArray bytes;
      // The bytes are put together here because writeFile writes into the fixture's folder, not
      // into sub.
      for (const QString& l : rawLines(n)) bytes += plat::toCp1251(l) + "\r\n";
      ASSERT_TRUE(writeFixture(sub.file(rawName(n)), bytes));
    }
    openRow(5, sub.file(rawName(c.start)));
    ASSERT_EQ(ChrtRwSt.Clk[17], c.start) << c.what;
    form->Charts.BtnHstRwStp[c.button][5]->onClick();
    EXPECT_EQ(ChrtRwSt.Clk[17], c.expected) << c.what;
    EXPECT_EQ(RwFlPth[17], sub.file(rawName(c.expected))) << c.what;
    EXPECT_EQ(form->Charts.LblHstRwFl[5]->caption(), ShrtFlPath(RwFlPth[17], 250, MsgTxt[153])) << c.what;
    // The step reloads buffer 37 as well. Landing on 3 with file 2 present gives 2; landing on 30
    // without a file 29 gives -1, and so does cycle 0, which has no predecessor.
    EXPECT_EQ(ChrtRwSt.Clk[37], c.files.count(c.expected - 1) ? c.expected - 1 : -1) << c.what;
    EXPECT_TRUE(dialogs.messages.empty()) << c.what;
  }
}

TEST_F(HistoryTest, StepWithoutAFileOrOntoACorruptedOne) {
  // No file chosen: the step buttons do nothing.
  EXPECT_FALSE(HstRwStp(12, 1));
  // A path of 16 characters or fewer is no test's file, even where the
  // files it would step to exist (the working folder holds them); 17 is.
  for (const QString& name :
       {QStringLiteral("a-00000001.txt"), QStringLiteral("abc-00000001.txt"), QStringLiteral("abcd-00000001.txt")}) {
    // Cuts the 12 characters of 00000001.txt and puts the next cycle's number in their place. The
    // three names are 14, 16 and 17 characters long, so the last two sit on either side of the
    // limit.
    const QString next = name.left(name.size() - 12) + QStringLiteral("00000002.txt");
    writeFile(name, rawLines(1));
    writeFile(next, rawLines(2));
    RwFlPth[12] = name;
    ChrtRwSt.Clk[12] = 1;
    const bool stepped = HstRwStp(12, 1);
    EXPECT_EQ(stepped, name.size() >= 17) << name.toStdString();
    EXPECT_EQ(RwFlPth[12], stepped ? next : name) << name.toStdString();
    // The previous cycle's file is looked for under the same rule.
    RwFlPth[12] = next;
    // Now the cycle shown is 2, and the file looked for is the one written as cycle 1 under the
    // first name.
    ChrtRwSt.Clk[12] = 2;
    bool read = false;
    // The flag is read right after the call, so the callback has to have run by then.
    loadPreviousCycleLater(12, [&read] { read = true; });
    EXPECT_EQ(read, name.size() >= 17) << name.toStdString();
    EXPECT_EQ(ChrtRwSt.Clk[32], name.size() >= 17 ? 1 : -1) << name.toStdString();
  }
  EXPECT_TRUE(dialogs.messages.empty());
  // Puts the buffer back to no file and no cycle before the second half opens one through the
  // button.
  ChrtRwSt.Clk[12] = -1;
  RwFlPth[12].clear();

  writeRaw(2);
  openRow(0, writeRaw(3));
  // A line of cycle 9 in the file of cycle 4 makes the check fail after the step has found the
  // file.
  writeFile(rawName(4), rawLines(4, 9));
  EXPECT_TRUE(HstRwStp(12, 1));  // the step is made; the file it finds fails its check
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, MsgTxt[323]);
  // The buffer, path and cycle show the new file; the previous cycle stays.
  EXPECT_EQ(ChrtRwSt.Clk[12], 4);
  EXPECT_EQ(RwFlPth[12], dir.file(rawName(4)));
  EXPECT_EQ(ChrtRwSt.Clk[32], 2);
}

TEST_F(HistoryTest, PreviousCycleOfCycleZeroIsEmpty) {
  // The old line is there so that an empty buffer afterwards proves it was cleared, not merely
  // never filled.
  form->Results.MemoRw[32]->setLines({QStringLiteral("old")});
  openRow(0, writeRaw(0));
  EXPECT_EQ(ChrtRwSt.Clk[12], 0);
  EXPECT_EQ(form->Results.MemoRw[32]->lineCount(), 0);
  bool read = false;
  // Buffer 20 is itself the previous-cycle buffer of buffer 0, and no read follows for it.
  loadPreviousCycleLater(20, [&read] { read = true; });
  EXPECT_FALSE(read);
}

class ClkHistoryTest : public ChartsTest {
 protected:
  // A cycle's result line in fixed columns. Only the cycle number varies, so tests tell lines
  // apart by it.
  QString goodLine(int cycle) {
    return PadLSpc(QString::number(cycle), 7) +
           QStringLiteral("  GNRL     3600  1.200  100.00 .01200  100.000  120.000  1.0000 .00100 .00200    .010  98.0  95.0");
  }
  void openRow(int row, const QString& path) {
    dialogs.fileAnswers.push_back(path);
    form->Analysis.BtnHstCkOpn[row]->onClick();
  }
};

TEST_F(ClkHistoryTest, OpenCountsReadableCycleLines) {
  const QString path = writeFile(QStringLiteral("cell.txt"), {QStringLiteral("h"), MsgTxt[204], goodLine(1), goodLine(2)});
  openRow(1, path);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(HstCkChk(13), 2);
  EXPECT_EQ(CkFlPth[13], path);
  EXPECT_EQ(form->Analysis.LblHstCkFl[1]->caption(), ShrtFlPath(path, 162, MsgTxt[153]));

  // Cancelling empties the buffer and keeps the path.
  form->Analysis.BtnHstCkOpn[1]->onClick();
  EXPECT_EQ(form->Results.MemoCk[13]->lineCount(), 0);
  EXPECT_EQ(CkFlPth[13], path);
  EXPECT_EQ(form->Analysis.LblHstCkFl[1]->caption(), MsgTxt[153]);
}

TEST_F(ClkHistoryTest, CorruptedClkFiles) {
  QString bad = goodLine(1);
  // Column 40, counted from 0, falls inside .01200 and turns it into .0x200, which does not
  // convert. The title is intact, so the file fails for having no readable cycle line.
  bad[40] = QLatin1Char('x');
  const QStringList cases[] = {{QStringLiteral("h"), goodLine(1)}, {QStringLiteral("h"), MsgTxt[204], bad}};
  for (const QStringList& lines : cases) {
    dialogs.messages.clear();
    openRow(0, writeFile(QStringLiteral("bad.txt"), lines));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, MsgTxt[325]);
    EXPECT_EQ(form->Analysis.LblHstCkFl[0]->caption(), MsgTxt[153]);
  }
  EXPECT_EQ(HstCkChk(12), 0);
  // Paths that name no CLK file: refused at once, none read.
  for (const HostilePath& p : makeHostilePaths(dir.path(), QStringLiteral("c-"), QStringLiteral("-CLK.txt"), kClkFileMaxBytes)) {
    SCOPED_TRACE(p.kind.toStdString());
    dialogs.messages.clear();
    openRow(0, p.path);
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{MsgTxt[324], MsgTxt[325]}));
  }
}

// A file opened in place of another replaces the row's buffer: the chart and
// the checks read the new file's lines, and lines appended to a buffer count
// in the checks at once.
TEST_F(HistoryTest, AFileOpenedInPlaceOfAnotherShowsItsOwnPoints) {
  // Both files have three data lines in the same places, so only their contents can show which one
  // is being read. The voltages are written with three decimals: 1.0 gives 1.000, 1.100 and 1.200,
  // which convert to the very doubles the test compares with.
  auto cycleFile = [this](int cycle, double u0) {
    QStringList l{QStringLiteral("Test header"), QStringLiteral("Start 01.01.2026"), MsgTxt[199]};
    for (int i = 0; i < 3; ++i)
      l << PadLSpc(QString::number(cycle), 7) +
               QStringLiteral("  1DCC%1%2 -1.000 25.0  12.00 -0.100 -0.370").arg(i, 9).arg(QString::number(u0 + i * 0.1, 'f', 3), 7);
    return writeFile(QStringLiteral("cell%1-").arg(u0) + PadLZr(QString::number(cycle), 8) + QStringLiteral(".txt"), l);
  };
  form->Charts.ComboBChrtRwL1PrmSlct->setItemIndex(1);  // U
  form->Charts.CmbRwGrpSrc[0]->setItems(ChartSourceItems(false, 12));
  form->Charts.CmbRwGrpSrc[0]->setItemIndex(1);  // File 1
  auto shown = [] {
    std::vector<double> u;
    for (int i = 0; i < ChrtRwPnt[0].Cnt[0]; ++i) u.push_back(ChrtRwPnt[0].YVl[0][i]);
    return u;
  };
  openRow(0, cycleFile(7, 1.0));
  EXPECT_EQ(ChrtRwSt.Clk[12], 7);
  // Without running the ticks out, the points might still be missing or belong to the file before.
  chartRebuilt();
  EXPECT_EQ(shown(), (std::vector<double>{1.0, 1.1, 1.2}));
  openRow(0, cycleFile(3, 2.0));
  EXPECT_EQ(ChrtRwSt.Clk[12], 3);
  chartRebuilt();
  EXPECT_EQ(shown(), (std::vector<double>{2.0, 2.1, 2.2}));
  EXPECT_TRUE(HstRwChk(12, 3));
  form->Results.MemoRw[12]->addLine(PadLSpc(QStringLiteral("4"), 7) + QStringLiteral("     1      9  2.900"));
  // One line of cycle 4 is enough: the buffer no longer holds a single cycle, so the check fails
  // and the last cycle is reported as -1.
  EXPECT_FALSE(HstRwChk(12, 3));
  EXPECT_EQ(HstRwLstClk(12), -1);
}

TEST_F(ClkHistoryTest, AFileOpenedInPlaceOfAnotherShowsItsOwnPoints) {
  ChrtCkRdy = 1;
  form->Analysis.ComboBChrtCkPrmL1->setItemIndex(3);  // Q
  form->Analysis.CmbCkGrpSrc[0]->setItems(ChartSourceItems(false, 12));
  form->Analysis.CmbCkGrpSrc[0]->setItemIndex(1);  // File 1
  // The horizontal values are the cycle numbers, the one thing that differs between these lines.
  // Unlike the RAW chart, this one has its points as soon as the click returns, with no ticks to
  // run.
  auto shown = [] {
    std::vector<double> x;
    for (int i = 0; i < ChrtCkPnt[0][0].Cnt; ++i) x.push_back(ChrtCkPnt[0][0].XVl[i]);
    return x;
  };
  openRow(0, writeFile(QStringLiteral("a.txt"), {QStringLiteral("h"), MsgTxt[204], goodLine(1), goodLine(2)}));
  EXPECT_EQ(shown(), (std::vector<double>{1, 2}));
  openRow(0, writeFile(QStringLiteral("b.txt"), {QStringLiteral("h"), MsgTxt[204], goodLine(5), goodLine(6), goodLine(7)}));
  EXPECT_EQ(shown(), (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(HstCkChk(12), 3);
  form->Results.MemoCk[12]->addLine(goodLine(8));
  EXPECT_EQ(HstCkChk(12), 4);
}

}  // namespace
