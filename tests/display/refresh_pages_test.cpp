// The chart limit, "Results" and "Postprocessing" sections.
#include "display/page_refresh.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_postproc.h"
#include "form/page_results.h"
#include "refresh_fixture.h"

namespace displaytest {
namespace {

using Pair = std::array<double, 2>;

// One row holds the texts entered as minimum and maximum, the pair that must end up stored, and
// whether each field is accepted, which the test reads from its colour.
struct LimitCase {
  const char* mn;
  const char* mx;
  Pair pair;
  bool mnGood, mxGood;
};

// The RAW U pair (slot 0, -999999 to 9999999).
TEST_F(RefreshTest, RawChartLimitPairs) {
  // A pair entered in reverse is stored in ascending order, so "5" and "2" give {2, 5}. A rejected
  // field counts as 0 before the ordering: "20" with an empty maximum gives {0, 20}, and "x" with
  // "-5" gives {-5, 0}, although the colours still belong to the fields as entered.
  const LimitCase cases[] = {
      {"5", "2", {2, 5}, true, true},
      {"", "10", {0, 10}, false, true},
      {"20", "", {0, 20}, true, false},
      {"", "", {0, 0}, false, false},
      {"3", "3", {3, 3}, true, true},
      {"x", "-5", {-5, 0}, false, true},
      {"-999999", "9999999", {-999999, 9999999}, true, true},
      {"-1000000", "10000000", {0, 0}, false, false},
      {"-", ".", {0, 0}, false, false},
      {"1.2.3", "1,5", {0, 0}, false, false},
      {" 1.5 ", "2", {1.5, 2}, true, true},
  };
  auto& e = form->Charts.EditChrtRwLmt;
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::string(c.mn) + " / " + c.mx);
    e[0]->setText(QString::fromLatin1(c.mn));
    e[1]->setText(QString::fromLatin1(c.mx));
    RfrshChrtRwLmt();
    EXPECT_EQ(ChrtRwLmt[0], c.pair);
    EXPECT_EQ(e[0]->colour(), c.mnGood ? plat::clWindow : plat::clBadInput);
    EXPECT_EQ(e[1]->colour(), c.mxGood ? plat::clWindow : plat::clBadInput);
    EXPECT_EQ(e[0]->text(), QString::fromLatin1(c.mn));  // never rewritten
  }
}

// The slot order differs from the field order here: edits 6 and 7 fill slot 4, edits 8 and 9 fill
// slot 3. The same text -5000 is entered as both minimums because only the R range accepts it, so
// a swapped range or slot shows up at once.
TEST_F(RefreshTest, RawChartReadsRBeforeTAndStoresEachInItsSlot) {
  auto& e = form->Charts.EditChrtRwLmt;
  for (auto* f : e) f->setText(QStringLiteral("1"));
  e[6]->setText(QStringLiteral("-5000"));  // R minimum: in range
  e[7]->setText(QStringLiteral("7"));
  e[8]->setText(QStringLiteral("-5000"));  // T minimum: below -999
  e[9]->setText(QStringLiteral("9999"));
  RfrshChrtRwLmt();
  EXPECT_EQ(ChrtRwLmt[4], (Pair{-5000, 7}));
  // The rejected T minimum counts as 0, which together with 9999 gives {0, 9999}.
  EXPECT_EQ(ChrtRwLmt[3], (Pair{0, 9999}));
  EXPECT_EQ(e[8]->colour(), plat::clBadInput);
  EXPECT_EQ(e[9]->colour(), plat::clWindow);
  e[8]->setText(QStringLiteral("-999"));
  RfrshChrtRwLmt();
  EXPECT_EQ(ChrtRwLmt[3], (Pair{-999, 9999}));
  EXPECT_EQ(e[8]->colour(), plat::clWindow);
  EXPECT_EQ(e[0]->maxLength(), 7);
}

TEST_F(RefreshTest, AnalysisChartLimitRanges) {
  struct Case {
    int field;  // edit index: pair 2 * slot, minimum first
    const char* text;
    double value;
    bool good;
  };
  // The limits depend on the slot: 99999999 is accepted in field 5 (slot 2) but refused in field
  // 11 (slot 5). Exponent notation is read as a number, so "1e3" gives 1000, while "1e400" is
  // beyond the range of a double and is refused.
  const Case cases[] = {
      {0, "-999", -999, true},          {1, "9999", 9999, true},          {0, "-1000", 0, false},
      {4, "-9999999", -9999999, true},  {5, "99999999", 99999999, true},  {5, "100000000", 0, false},
      {10, "-9999999", 0, false},       {11, "9999999", 9999999, true},   {11, "99999999", 0, false},
      {12, "-9999", -9999, true},       {13, "99999", 99999, true},       {13, "100000", 0, false},
      {5, "10000000", 10000000, true},  {15, "1e3", 1000, true},          {15, "1e400", 0, false},
  };
  auto& e = form->Analysis.EditChrtCkLmt;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + ": " + c.text);
    // With every other field at 0, the partner of the field under test is a valid 0, and no text
    // is left over from the previous case.
    for (auto* f : e) f->setText(QStringLiteral("0"));
    e[c.field]->setText(QString::fromLatin1(c.text));
    RfrshChrtCkLmt();
    const Pair& p = ChrtCkLmt[c.field / 2];
    // The partner is 0, so the ordered pair is the value and 0 sorted: field 4 with -9999999 gives
    // {-9999999, 0}, field 5 with 99999999 gives {0, 99999999}. Refused rows carry the value 0 and
    // therefore expect {0, 0}.
    EXPECT_EQ(p[0], std::min(c.value, 0.0));
    EXPECT_EQ(p[1], std::max(c.value, 0.0));
    EXPECT_EQ(e[c.field]->colour(), c.good ? plat::clWindow : plat::clBadInput);
  }
  // These are the lengths of the maximum fields, at odd edit indices. Some texts above are longer,
  // such as the nine characters of "100000000", so the range cases rely on setText keeping a text
  // whole.
  const int lengths[8] = {4, 7, 8, 8, 8, 8, 4, 4};
  for (int a = 0; a < 8; ++a) EXPECT_EQ(e[2 * a + 1]->maxLength(), lengths[a]);
}

TEST_F(RefreshTest, ResultsShowTheCheckedGroupOnly) {
  ResultsPage& r = form->Results;
  // Collects the visible buffers as one list, with 100 added to the MemoCk indices to tell them
  // apart: {4, 104} means MemoRw[4] and MemoCk[4].
  auto shown = [&r] {
    std::vector<int> out;
    for (int s = 0; s < 40; ++s)
      if (r.MemoRw[s]->visible()) out.push_back(s);
    for (int s = 0; s < 20; ++s)
      if (r.MemoCk[s]->visible()) out.push_back(100 + s);
    return out;
  };
  r.RadioBRsltGrp[4]->setCheckedState(true);
  RfrshRsltPg();
  EXPECT_EQ(shown(), (std::vector<int>{4, 104}));
  // Nothing here unchecks selector 4, so the expected list also shows that checking 13 released
  // it.
  r.RadioBRsltGrp[13]->setCheckedState(true);  // F2
  RfrshRsltPg();
  EXPECT_EQ(shown(), (std::vector<int>{13, 113}));
  r.RadioBRsltGrp[24]->setCheckedState(true);  // a previous cycle: no CLK buffer
  RfrshRsltPg();
  EXPECT_EQ(shown(), (std::vector<int>{24}));
  r.RadioBRsltGrp[24]->setCheckedState(false);
  RfrshRsltPg();
  EXPECT_TRUE(shown().empty());
  // A hidden selector keeps its buffers on the page.
  r.RadioBRsltGrp[9]->setCheckedState(true);
  r.RadioBRsltGrp[9]->setVisible(false);
  RfrshRsltPg();
  EXPECT_EQ(shown(), (std::vector<int>{9, 109}));
}

class PostprocRefresh : public RefreshTest {
 protected:
  PostprocPage& page() { return form->Postproc; }
};

// No field is filled in beforehand, so this pins the texts the form is created with: they must all
// be valid and give offsets of 0 and multipliers of 1.
TEST_F(PostprocRefresh, FirstPassWithTheFormsTexts) {
  RfrshPstPg();
  for (auto* e : {page().EditPPESROffsetF1, page().EditPPESROffsetF2, page().EditPPESRMulttF1, page().EditPPESRMulttF2,
                  page().EditPPDoNuClkF2, page().EditPPAddMClk})
    EXPECT_EQ(e->colour(), plat::clWindow);
  EXPECT_EQ(PPEsrOfs, (Pair{0, 0}));
  EXPECT_EQ(PPEsrMlt, (Pair{1, 1}));
  EXPECT_EQ(PPDoNuClkF2, 0);
  EXPECT_EQ(PPAddMClk, 0);
  EXPECT_EQ(page().LabelPPFile1->caption(), QStringLiteral("File not selected"));
  EXPECT_EQ(page().LabelPPHeadF1->caption(), MsgTxt[208]);  // low-voltage CLK
  EXPECT_EQ(page().LabelPPHeadF2->caption(), MsgTxt[208]);
  EXPECT_TRUE(page().ButtonPPOpenF1->isEnabled());
  EXPECT_TRUE(page().ButtonPPOpenF2->isEnabled());
  EXPECT_FALSE(page().ButtonPPSaveF1->isEnabled());
  EXPECT_FALSE(page().ButtonPPESRcorrF1->isEnabled());  // no title line known
  EXPECT_TRUE(page().RadioBPPCk->isEnabled());
}

TEST_F(PostprocRefresh, FieldRanges) {
  struct Case {
    // A pointer to member lets each row name its edit before the form of the running test exists.
    plat::Edit* PostprocPage::*field;
    const char* text;
    bool good;
  };
  const Case cases[] = {
      {&PostprocPage::EditPPESROffsetF1, "9999999", true},  {&PostprocPage::EditPPESROffsetF1, "-9999999", true},
      {&PostprocPage::EditPPESROffsetF1, "10000000", false}, {&PostprocPage::EditPPESROffsetF1, "", false},
      {&PostprocPage::EditPPESRMulttF2, "0", true},          {&PostprocPage::EditPPDoNuClkF2, "9", true},
      {&PostprocPage::EditPPDoNuClkF2, ".", false},          {&PostprocPage::EditPPDoNuClkF2, "1.5", false},
      {&PostprocPage::EditPPAddMClk, "999999", true},        {&PostprocPage::EditPPAddMClk, "", false},
      {&PostprocPage::EditPPAddMClk, "-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    plat::Edit* e = page().*c.field;
    const QString before = e->text();
    e->setText(QString::fromLatin1(c.text));
    RfrshPstPg();
    EXPECT_EQ(e->colour(), c.good ? plat::clWindow : plat::clBadInput);
    // A refused entry stores a marker outside the accepted range, -1e15 or -1, and not 0, because
    // 0 is a valid entry in these fields.
    if (!c.good) {
      if (c.field == &PostprocPage::EditPPESROffsetF1) {
        EXPECT_EQ(PPEsrOfs[0], -1e15);
      } else if (c.field == &PostprocPage::EditPPDoNuClkF2) {
        EXPECT_EQ(PPDoNuClkF2, -1);
      } else if (c.field == &PostprocPage::EditPPAddMClk) {
        EXPECT_EQ(PPAddMClk, -1);
      }
    }
    // Puts the valid text back so that a refused entry does not carry over into the next case.
    e->setText(before);
  }
  EXPECT_EQ(page().EditPPAddMClk->maxLength(), 6);
  EXPECT_EQ(page().EditPPDoNuClkF2->maxLength(), 1);
}

TEST_F(PostprocRefresh, CorrectionNeedsValidFieldsAndATitleLine) {
  // A nonzero entry stands for a known title line; 0 means none is known.
  PPHdrLn = {5, 5};
  RfrshPstPg();
  EXPECT_TRUE(page().ButtonPPESRcorrF1->isEnabled());
  EXPECT_TRUE(page().ButtonPPESRcorrF2->isEnabled());
  page().EditPPESRMulttF1->setText(QString());
  RfrshPstPg();
  EXPECT_EQ(PPEsrMlt[0], -1e15);
  EXPECT_FALSE(page().ButtonPPESRcorrF1->isEnabled());
  // Each button depends on its own file's fields, so the empty F1 multiplier leaves F2 enabled.
  EXPECT_TRUE(page().ButtonPPESRcorrF2->isEnabled());
  // The multiplier is made valid again first, which leaves the missing title line as the only
  // reason for the button to be disabled.
  page().EditPPESRMulttF1->setText(QStringLiteral("2"));
  PPHdrLn[0] = 0;
  RfrshPstPg();
  EXPECT_FALSE(page().ButtonPPESRcorrF1->isEnabled());
}

TEST_F(PostprocRefresh, LoadedFileLocksTheLayoutChoice) {
  PPF1Name = QStringLiteral("/data/cell-CLK.txt");
  page().MemoPPClk1->addLine(QStringLiteral("line"));
  RfrshPstPg();
  for (auto* b : {page().RadioBPPRw, page().RadioBPPCk, page().RadioBPPQvmAxClk, page().RadioBPPQvmBxClk}) EXPECT_FALSE(b->isEnabled());
  EXPECT_EQ(page().LabelPPFile1->caption(), QStringLiteral("/data/cell-CLK.txt"));
  EXPECT_TRUE(page().ButtonPPSaveF1->isEnabled());
  // The name and the text are both emptied to return to the state without a file, in which the
  // choice is free again.
  PPF1Name.clear();
  page().MemoPPClk1->clearLines();
  RfrshPstPg();
  for (auto* b : {page().RadioBPPRw, page().RadioBPPCk, page().RadioBPPQvmAxClk, page().RadioBPPQvmBxClk}) EXPECT_TRUE(b->isEnabled());
  EXPECT_FALSE(page().ButtonPPSaveF1->isEnabled());
}

TEST_F(PostprocRefresh, TitleAndOpenButtonsFollowTheLayout) {
  page().RadioBPPQvmBxClk->setCheckedState(true);
  page().RadioBPPRw->setCheckedState(true);
  RfrshPstPg();
  EXPECT_EQ(page().LabelPPHeadF1->caption(), MsgTxt[203]);
  EXPECT_EQ(page().LabelPPHeadF2->caption(), MsgTxt[203]);
  EXPECT_TRUE(page().ButtonPPOpenF1->isEnabled());
  // In this layout only the first file can be opened, whereas the form's initial layout offers
  // both.
  EXPECT_FALSE(page().ButtonPPOpenF2->isEnabled());
  page().RadioBPPRw->setCheckedState(false);  // no file type
  RfrshPstPg();
  EXPECT_TRUE(page().LabelPPHeadF1->caption().isEmpty());
  EXPECT_FALSE(page().ButtonPPOpenF1->isEnabled());
}

}  // namespace
}  // namespace displaytest
