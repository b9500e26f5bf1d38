/*
 * Drives the post-processing page by setting its radio buttons and clicking its buttons, then
 * checks the memos, the PP* globals and the messages shown. Files are written as fixed-column
 * text, opened through scripted file dialogs, corrected in the ESR field, joined, saved and
 * cleared. Dialog answers are queued before the click that uses them, so the order of push_back
 * and onClick matters. PPHdrLn, the file names, the ESR numbers and the join numbers are globals
 * shared with the code under test, so tests set the ones they depend on.
 */
#include "charts/postproc.h"
#include "charts_fixture.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "form/page_postproc.h"
#include "platform/number_text.h"
#include "run/time_format.h"
#include "support/hostile_paths.h"

using namespace chartstest;

namespace {

// A milliampere-layout CLK cycle line (104 characters): Ue 1.2 V, Ie 100 mA,
// ESRa 0.012 Ω, Q 100 mAh, E 120 mWh, C 1 F, ESRc 0.001 Ω, ESRd 0.002 Ω, Ilk 0.01 mA.
QString clkA(int cycle, const QString& duration, const QString& efq) {
  // Widths add up to 7 + 6 + 9 + 70 + 6 + 6 = 104; duration and efq are right-aligned, so they may
  // not be longer than 9 and 6 characters.
  return PadLSpc(QString::number(cycle), 7) + QStringLiteral("  GNRL") + PadLSpc(duration, 9) +
         QStringLiteral("  1.200  100.00 .01200  100.000  120.000  1.0000 .00100 .00200    .010") + PadLSpc(efq, 6) + QStringLiteral("  95.0");
}
// An ampere-layout CLK cycle line with ESR 12.5 mΩ in characters 42..48.
QString clkB(int cycle) {
  return PadLSpc(QString::number(cycle), 7) + QStringLiteral("  GNRL     3600  1.200  1.000 25.0  12.50  1.000  1.200  1.0000  1.000  2.000    .010  98.0  95.0");
}
// A milliampere-layout RAW line (62 characters) with the given ESR field (7 characters).
QString rawA(int cycle, const QString& esr) {
  // esr is inserted unpadded: a string that is not exactly 7 characters shifts the columns after
  // it and changes the length of 62.
  return PadLSpc(QString::number(cycle), 7) + QStringLiteral("     1     3600  1.200  100.00") + esr + QStringLiteral("    1.000    1.000");
}

class PostprocTest : public ChartsTest {
 protected:
  void SetUp() override {
    // select() works through the inherited form, so the base set-up comes first.
    ChartsTest::SetUp();
    select(false, false);
  }
  PostprocPage& pp() { return form->Postproc; }
  // The first flag picks the layout (false for milliampere lines, true for ampere lines), the
  // second picks RAW instead of CLK. Open judges a file by this selection, so call it before
  // open().
  void select(bool qvmbx, bool raw) {
    (qvmbx ? pp().RadioBPPQvmBxClk : pp().RadioBPPQvmAxClk)->setCheckedState(true);
    (raw ? pp().RadioBPPRw : pp().RadioBPPCk)->setCheckedState(true);
  }
  // Title of the milliampere CLK selection, the one SetUp() leaves active; the ampere CLK title is
  // MsgTxt[209] and the milliampere RAW title MsgTxt[194].
  QString clkTitle() { return MsgTxt[204]; }
  // k is 0 for File 1 and anything else for File 2. The path is queued first because the click
  // consumes it.
  void open(int k, const QString& path) {
    dialogs.fileAnswers.push_back(path);
    (k == 0 ? pp().ButtonPPOpenF1 : pp().ButtonPPOpenF2)->onClick();
  }
};

// Guards the assumptions of the other tests: the column offsets used below hold only for these
// line lengths, and the durations are written as seconds.
TEST_F(PostprocTest, TitleLinesAreCycleTitlesInSeconds) {
  ASSERT_TRUE(clkTitle().startsWith(QStringLiteral("  Cycle")));
  ASSERT_EQ(clkTitle().mid(13, 9), QStringLiteral("    Drt,s"));
  ASSERT_EQ(clkA(1, "3600", "98.0").size(), 104);
  ASSERT_EQ(clkB(1).size(), 104);
  ASSERT_EQ(rawA(1, "  .1200").size(), 62);
}

TEST_F(PostprocTest, OpenAcceptsAFileOfTheSelection) {
  const QStringList lines{QStringLiteral("Header"), clkTitle(), clkA(1, "3600", "98.0"), clkA(2, "3700", "97.0")};
  const QString path = writeFile(QStringLiteral("f1.txt"), lines);
  open(0, path);
  EXPECT_TRUE(dialogs.messages.empty());
  // PPHdrLn is the zero-based index of the title line, here 1 after "Header". The value 0 stands
  // for no file loaded, which fits with a title on the first line being refused.
  EXPECT_EQ(PPHdrLn[0], 1);
  EXPECT_EQ(PPF1Name, path);
  EXPECT_EQ(pp().MemoPPClk1->lines().toStringList(), lines);
  EXPECT_EQ(dialogs.fileRequests.at(0).filter, QStringLiteral("Results (*.txt)|*.txt"));

  // A file that cannot be read keeps the loaded one whole.
  open(0, dir.file(QStringLiteral("missing.txt")));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // Slot 326 reports a path that could not be read and leaves the old file in place; slot 329, for
  // a readable file of the wrong form, goes with emptying it.
  EXPECT_EQ(dialogs.messages[0].text, MsgTxt[326]);
  EXPECT_EQ(PPF1Name, path);
  EXPECT_EQ(PPHdrLn[0], 1);
  EXPECT_EQ(pp().MemoPPClk1->lines().toStringList(), lines);

  // Paths that name no result file, for either selection: refused at once,
  // none read, the loaded file kept.
  for (const bool raw : {false, true}) {
    // Changing the selection does not touch the loaded file: the CLK lines are still expected in
    // the memo while RAW is selected.
    select(false, raw);
    for (const HostilePath& p : makeHostilePaths(dir.path(), raw ? QStringLiteral("r-") : QStringLiteral("c-"), QStringLiteral(".txt"),
                                                 raw ? kRawFileMaxBytes : kClkFileMaxBytes)) {
      SCOPED_TRACE(p.kind.toStdString());
      dialogs.messages.clear();
      open(0, p.path);
      // Comparing the whole list also proves that each path gives exactly one message.
      EXPECT_EQ(dialogs.texts(), std::vector<QString>{MsgTxt[326]});
      EXPECT_EQ(PPF1Name, path);
      EXPECT_EQ(pp().MemoPPClk1->lines(), lines);
    }
  }
  select(false, false);

  // Cancelling empties File 1.
  pp().ButtonPPOpenF1->onClick();
  // No path was queued for this click, so the dialog counts as cancelled. Unlike an unreadable
  // path, a cancel does drop the loaded file.
  EXPECT_EQ(PPHdrLn[0], 0);
  EXPECT_TRUE(PPF1Name.isEmpty());
  EXPECT_EQ(pp().MemoPPClk1->lineCount(), 0);
}

TEST_F(PostprocTest, OpenRejectsFilesThatDoNotFit) {
  QStringList late;
  // Indexes 0 to 67 are filler, which puts the title at index 68.
  for (int i = 0; i < 68; ++i) late << QStringLiteral("h");
  late << clkTitle() << clkA(1, "3600", "98.0");
  const QString cyc = clkA(1, "3600", "98.0");
  struct Case {
    const char* what;
    bool raw;
    QStringList lines;
  };
  // Each row breaks one condition: where the title stands, whether a cycle line follows it,
  // whether the title matches the selection, or the length of the last line. In the final row the
  // first RAW line is right at 62 characters, so the 63 of the last one must cause the refusal.
  const Case cases[] = {
      {"title on the first line", false, {clkTitle(), cyc}},
      {"title at index 68", false, late},
      {"ends with its title", false, {QStringLiteral("h"), clkTitle()}},
      {"empty line and end text",
       false,
       {QStringLiteral("h"), clkTitle(), cyc, QString(), QStringLiteral("Aborted by User")}},
      {"RAW file as CLK", false, {QStringLiteral("h"), MsgTxt[194], rawA(1, "  .1200")}},
      {"CLK file as RAW", true, {QStringLiteral("h"), clkTitle(), cyc}},
      {"last RAW line of 63 characters",
       true,
       {QStringLiteral("h"), MsgTxt[194], rawA(1, "  .1200"), rawA(2, "  .1200") + u' '}},
  };
  for (const Case& c : cases) {
    select(false, c.raw);
    // A loaded File 2 is replaced by nothing.
    open(1, writeFile(QStringLiteral("good.txt"), {QStringLiteral("h"), c.raw ? MsgTxt[194] : clkTitle(),
                                                   c.raw ? rawA(1, "  .1200") : cyc}));
    // Without a file loaded first, the checks for an empty File 2 below would pass even if the
    // refusal cleared nothing.
    ASSERT_EQ(PPHdrLn[1], 1) << c.what;
    dialogs.messages.clear();
    open(1, writeFile(QStringLiteral("bad.txt"), c.lines));
    ASSERT_EQ(dialogs.messages.size(), 1u) << c.what;
    EXPECT_EQ(dialogs.messages[0].text, MsgTxt[329]) << c.what;
    EXPECT_EQ(PPHdrLn[1], 0) << c.what;
    EXPECT_TRUE(PPF2Name.isEmpty()) << c.what;
    EXPECT_EQ(pp().MemoPPClk2->lineCount(), 0) << c.what;
  }
}

TEST_F(PostprocTest, EsrCorrectionRewritesOnlyTheValueField) {
  select(false, true);
  const QStringList lines{QStringLiteral("h"), MsgTxt[194], rawA(1, "  .1200"), rawA(1, " .00000"), rawA(1, "  .0100")};
  open(0, writeFile(QStringLiteral("raw.txt"), lines));
  ASSERT_EQ(PPHdrLn[0], 1);
  // The offset is in milliohms while this layout stores ohms: 50 adds 0.05, so .1200 becomes
  // .17000 and .0100 becomes .06000.
  PPEsrOfs[0] = 50;
  PPEsrMlt[0] = 1;
  // Cancel changes nothing.
  dialogs.answers.push_back(plat::MsgResult::Cancel);
  pp().ButtonPPESRcorrF1->onClick();
  EXPECT_EQ(pp().MemoPPClk1->lines().toStringList(), lines);
  dialogs.answers.push_back(plat::MsgResult::Ok);
  pp().ButtonPPESRcorrF1->onClick();
  // One question for each click and nothing else: neither the cancel nor the finished correction
  // adds a message.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].text, MsgTxt[331]);
  EXPECT_EQ(dialogs.messages[1].buttons, plat::MsgButtons::OkCancel);
  EXPECT_EQ(dialogs.messages[1].icon, plat::MsgIcon::None);
  const QStringList& out = pp().MemoPPClk1->lines().toStringList();
  EXPECT_EQ(out[0], lines[0]);
  EXPECT_EQ(out[1], lines[1]);
  EXPECT_EQ(out[2], QStringLiteral("      1     1     3600  1.200  100.00 .17000    1.000    1.000"));
  EXPECT_EQ(out[3], lines[3]);  // zero stays zero
  EXPECT_EQ(out[4].mid(37, 7), QStringLiteral(" .06000"));

  // A negative offset larger than the value writes 0; a multiplier of 0 too.
  PPEsrOfs[0] = -1000;
  dialogs.answers.push_back(plat::MsgResult::Ok);
  pp().ButtonPPESRcorrF1->onClick();
  // The value is compared as a number, so the test does not depend on how zero is written; the
  // length check then shows the columns did not move.
  EXPECT_EQ(plat::parseDouble(QStringView(pp().MemoPPClk1->lines()[2]).mid(37, 7)), 0.0);
  EXPECT_EQ(pp().MemoPPClk1->lines()[2].size(), 62);
}

TEST_F(PostprocTest, EsrCorrectionChecksItsNumbersAndFileAgainAfterTheQuestion) {
  select(false, true);
  const QStringList lines{QStringLiteral("h"), MsgTxt[194], rawA(1, "  .1200")};
  const QString path = writeFile(QStringLiteral("raw.txt"), lines);
  const struct {
    const char* what;
    // Runs while the question is open, standing in for a user who edits the page before answering.
    std::function<void()> meanwhile;
    const char* esr;  // the field after the correction
  } cases[] = {
      {"offset made invalid", [] { PPEsrOfs[0] = -1e15; }, "  .1200"},
      {"multiplier made invalid", [] { PPEsrMlt[0] = -1e15; }, "  .1200"},
      {"file emptied", [this] { pp().ButtonPPClearF1->onClick(); }, nullptr},
      {"offset changed", [] { PPEsrOfs[0] = 10; }, " .13000"},  // the number as it is after the question
  };
  // The file is reopened and both numbers are set again in each round, because the round before
  // may have changed or emptied them.
  for (const auto& c : cases) {
    open(0, path);
    ASSERT_EQ(PPHdrLn[0], 1) << c.what;
    PPEsrOfs[0] = 50;
    PPEsrMlt[0] = 1;
    dialogs.whileAsked = c.meanwhile;
    dialogs.answers.push_back(plat::MsgResult::Ok);
    pp().ButtonPPESRcorrF1->onClick();
    dialogs.whileAsked = nullptr;
    EXPECT_TRUE(dialogs.answers.empty()) << c.what;  // the question was asked
    // A null esr marks the row in which the file was cleared: there is no line to read a field
    // from, so the memo must stay empty.
    if (c.esr)
      EXPECT_EQ(pp().MemoPPClk1->lines()[2].mid(37, 7), QString::fromLatin1(c.esr)) << c.what;
    else
      EXPECT_EQ(pp().MemoPPClk1->lineCount(), 0) << c.what;
  }
}

TEST_F(PostprocTest, EsrCorrectionAmpereLayoutOfFile2) {
  select(true, false);
  const QString title = MsgTxt[209];
  const QStringList lines{QStringLiteral("h"), title, clkB(1), clkB(2)};
  open(1, writeFile(QStringLiteral("b.txt"), lines));
  ASSERT_EQ(PPHdrLn[1], 1);
  PPEsrOfs[1] = 0;
  PPEsrMlt[1] = 2;
  dialogs.answers.push_back(plat::MsgResult::Ok);
  pp().ButtonPPESRcorrF2->onClick();
  // File 2 has its own question, slot 332, where File 1 uses 331.
  EXPECT_EQ(dialogs.messages.back().text, MsgTxt[332]);
  const QString line = pp().MemoPPClk2->lines()[2];
  ASSERT_EQ(line.size(), 104);
  // The field takes zero-based characters 41 to 47, so the text before 41 and from 48 on must be
  // identical. Its first character stays blank to keep it apart from the column before.
  EXPECT_EQ(line.left(41), clkB(1).left(41));
  EXPECT_EQ(line.mid(48), clkB(1).mid(48));
  EXPECT_EQ(line[41], QLatin1Char(' '));
  // This layout stores milliohms: 12.50 times 2 with offset 0 gives 25.
  EXPECT_EQ(plat::parseDouble(QStringView(line).mid(41, 7)), 25.0);
}

class JoinTest : public PostprocTest {
 protected:
  void load(const QStringList& f1, const QStringList& f2) {
    open(0, writeFile(QStringLiteral("f1.txt"), f1));
    open(1, writeFile(QStringLiteral("f2.txt"), f2));
    // A failed ASSERT leaves load() only; the calling test body carries on.
    ASSERT_GT(PPHdrLn[0], 0);
    ASSERT_GT(PPHdrLn[1], 0);
  }
  // The ends that meet in a join are 3600 and 10.0 here and 3900 and 13.0 in file2(), so two
  // inserted cycles fall on round steps of 100 and 1.
  QStringList file1() { return {QStringLiteral("h"), clkTitle(), clkA(4, "3500", "9.0"), clkA(5, "3600", "10.0")}; }
  QStringList file2() { return {QStringLiteral("h"), clkTitle(), clkA(1, "3900", "13.0"), clkA(2, "4000", "14.0"), clkA(3, "4100", "15.0")}; }
};

TEST_F(JoinTest, InsertsInterpolatedCyclesAndRenumbersFile2) {
  load(file1(), file2());
  // PPDoNuClkF2 is the number of File 2 cycles to skip, PPAddMClk the number of cycles to insert
  // between the files.
  PPDoNuClkF2 = 0;
  PPAddMClk = 2;
  dialogs.answers.push_back(plat::MsgResult::Ok);
  pp().ButtonPPAddF2toF1->onClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, MsgTxt[334]);
  const QStringList out = pp().MemoPPClk1->lines().toStringList();
  ASSERT_EQ(out.size(), 4 + 2 + 3);
  EXPECT_EQ(out.mid(0, 4), file1());
  // The gap of 300 is split into 2 + 1 parts: 3600 + 100 = 3700 and 3600 + 200 = 3800. The last
  // column but one goes from 10 to 13 in the same way, giving 11 and 12.
  const double durations[2] = {3700, 3800};
  const char* efq[2] = {"  11.0", "  12.0"};
  for (int i = 0; i < 2; ++i) {
    const QString& l = out[4 + i];
    ASSERT_EQ(l.size(), 104) << i;
    EXPECT_EQ(l.left(13), PadLSpc(QString::number(6 + i), 7) + QStringLiteral("  GNRL"));
    EXPECT_EQ(l.mid(13, 9), FmtTm(0, durations[i]));
    // Every value lands in its own column in the file's own units.
    const struct {
      // first counts from 1, hence the first - 1 below. These values are equal on both sides of
      // the gap, so interpolation must return them unchanged and a difference points to a wrong
      // column or unit.
      int first, length;
      double value;
    } cols[] = {{23, 7, 1.2}, {30, 8, 100}, {38, 7, 0.012}, {45, 9, 100}, {54, 9, 120}, {63, 8, 1}, {71, 7, 0.001}, {78, 7, 0.002}, {85, 8, 0.01}};
    for (const auto& c : cols) {
      const auto v = plat::parseDouble(QStringView(l).mid(c.first - 1, c.length));
      ASSERT_TRUE(v) << i << " column " << c.first;
      EXPECT_NEAR(*v, c.value, 1e-9) << i << " column " << c.first;
      EXPECT_EQ(l[c.first - 1], QLatin1Char(' ')) << i << " column " << c.first;
    }
    EXPECT_EQ(l.mid(92), QString::fromLatin1(efq[i]) + QStringLiteral("  95.0"));
  }
  // Numbering runs on from the inserted cycles 6 and 7; just the first 7 characters of a File 2
  // line are replaced.
  EXPECT_EQ(out[6], QStringLiteral("      8") + file2()[2].mid(7));
  EXPECT_EQ(out[7], QStringLiteral("      9") + file2()[3].mid(7));
  EXPECT_EQ(out[8], QStringLiteral("     10") + file2()[4].mid(7));

  // Saving writes the lines with CR LF in cp1251; a name without extension gets ".txt".
  pp().MemoPPClk1->setLines({out[0], QStringLiteral("Цикл"), out[8]});
  dialogs.fileAnswers.push_back(dir.file(QStringLiteral("joined")));
  pp().ButtonPPSaveF1->onClick();
  EXPECT_EQ(readBytes(dir.file(QStringLiteral("joined.txt"))),
            QByteArray("h\r\n\xD6\xE8\xEA\xEB\r\n") + plat::toCp1251(out[8]) + "\r\n");
  // The one message is still the join question, so saving reported nothing.
  EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(JoinTest, SkippedCyclesAndNoInsertedOnes) {
  load(file1(), file2());
  PPDoNuClkF2 = 2;
  PPAddMClk = 0;
  dialogs.answers.push_back(plat::MsgResult::Ok);
  pp().ButtonPPAddF2toF1->onClick();
  const QStringList& out = pp().MemoPPClk1->lines().toStringList();
  ASSERT_EQ(out.size(), 5);
  // Skipping 2 leaves the third cycle of File 2, which follows cycle 5 directly and becomes 6.
  EXPECT_EQ(out[4], QStringLiteral("      6") + file2()[4].mid(7));
}

TEST_F(JoinTest, RefusalsLeaveFile1Unchanged) {
  QStringList rawTitled = file1();
  rawTitled[1] = MsgTxt[194];
  QStringList endText = file1();
  endText << QStringLiteral("Aborted by User");
  struct Case {
    const char* what;
    int n, m;
    int slot;
    bool loadF2;
    QStringList f1;
  };
  // For N = 3 the first line to append is 1 + 1 + 3 = 5, while File 2 has indexes 0 to 4. Keep the
  // end-text row last: the cancel check after the loop relies on the state it leaves.
  const Case cases[] = {
      {"bad N", -1, 0, 333, true, file1()},
      {"no File 2", 0, 0, 333, false, file1()},
      {"not enough lines", 3, 0, 335, true, file1()},  // the first line to append is one past the end
      {"far too few lines", 9, 0, 335, true, file1()},
      {"File 1 title is not CLK", 0, 0, 336, true, rawTitled},
      {"File 1 ends in text", 0, 0, 338, true, endText},
  };
  for (const Case& c : cases) {
    ButtonPPClearF1Click();
    dialogs.messages.clear();
    open(1, writeFile(QStringLiteral("f2.txt"), file2()));
    // The File 1 clear button empties File 2 as well, which is how this row gets rid of the file
    // just opened.
    if (!c.loadF2) pp().ButtonPPClearF1->onClick();
    // File 1 goes in as the memo holds it (a typed end text is not checked again).
    pp().MemoPPClk1->setLines(c.f1);
    // Filling the memo directly sets neither the title index nor the name, so both are set by hand
    // to make File 1 count as loaded.
    PPHdrLn[0] = 1;
    PPF1Name = QStringLiteral("f1");
    PPDoNuClkF2 = c.n;
    PPAddMClk = c.m;
    // Slot 333 is given before the question is asked, so no answer is queued for it. The other
    // refusals come after an Ok, which is why the last message is the one compared.
    if (c.slot != 333) dialogs.answers.push_back(plat::MsgResult::Ok);
    pp().ButtonPPAddF2toF1->onClick();
    ASSERT_FALSE(dialogs.messages.empty()) << c.what;
    EXPECT_EQ(dialogs.messages.back().text, MsgTxt[c.slot]) << c.what;
    EXPECT_EQ(pp().MemoPPClk1->lines().toStringList(), c.f1) << c.what;
  }
  // A refused question appends nothing.
  dialogs.answers.push_back(plat::MsgResult::Cancel);
  PPDoNuClkF2 = 0;
  pp().ButtonPPAddF2toF1->onClick();
  EXPECT_EQ(pp().MemoPPClk1->lines().toStringList(), endText);
}

TEST_F(JoinTest, ClearEmptiesBothFiles) {
  load(file1(), file2());
  pp().ButtonPPClearF1->onClick();
  EXPECT_EQ(PPHdrLn[0], 0);
  EXPECT_EQ(PPHdrLn[1], 0);
  EXPECT_TRUE(PPF1Name.isEmpty());
  EXPECT_TRUE(PPF2Name.isEmpty());
  EXPECT_EQ(pp().MemoPPClk1->lineCount(), 0);
  EXPECT_EQ(pp().MemoPPClk2->lineCount(), 0);
}

}  // namespace
