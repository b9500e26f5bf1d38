// The progress lists of every model line at their edge codes, their caption
// forms and channel captions, and the high-power calibration data panel.
#include "form/service_lists.h"
#include "service/progress_lists.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

constexpr plat::Colour kFuchsia = plat::rgbColour(255, 0, 255);

// The marks are compared as whole vectors; when a comparison fails, GoogleTest prints the values
// as 0, 1 and 2 in this order.
enum Mark { Pending, Current, Done };

// One list as the tests see it: its steps, labels, width and painter.
struct List {
  const char* name;
  // steps[i] and labels[i] belong together by index: the text expected in a label is that of the
  // step at the same place.
  std::vector<const ProgressStep*> steps;
  std::vector<plat::Label*> labels;
  // The width to which a step's text is padded, without the two or three characters of the mark in
  // front; 0 means the text is not padded.
  int width;
  void (*paint)(int);
};

// Both arrays share the one N, so a step table and a label array of different lengths do not
// compile.
template <std::size_t N>
List list(const char* name, const std::array<ProgressStep, N>& steps, const std::array<plat::Label*, N>& labels, int width, void (*paint)(int)) {
  List l{name, {}, {labels.begin(), labels.end()}, width, paint};
  // Only the address of each step is kept, so the table passed in must outlive the List; a
  // temporary array would leave dangling pointers.
  for (const ProgressStep& s : steps) l.steps.push_back(&s);
  return l;
}

class ProgressLists : public ServiceTest {
 protected:
  // The order matters: the edge-code cases and the abort test pick a list by its index here, 0 to
  // 4. The labels are those of the current form, so call this after the form exists.
  std::vector<List> lists() {
    return {list("calibration, low voltage", kClStepsQvmA, S().ClStpLblQvmA, 41, ShwClPrgrsQvmA),
            list("calibration, mid voltage", kClStepsQvmB, S().ClStpLblQvmB, 41, ShwClPrgrsQvmB),
            list("calibration, high power", kClStepsQvmH, S().ClStpLblQvmH, 21, ShwClPrgrsQvmH),
            list("verification, mid voltage", kVrfStepsQvmB, S().VrfStpLblQvmB, 40, ShwVrfPrgrsQvmB),
            list("verification, high power", kVrfStepsQvmH, S().VrfStpLblQvmH, 0, ShwVrfPrgrsQvmH)};
  }
  // The mark each label shows, read back from its caption and colour.
  static std::vector<Mark> marks(const List& l) {
    std::vector<Mark> out;
    for (std::size_t i = 0; i < l.labels.size(); ++i) {
      const plat::Label* label = l.labels[i];
      const QString text = QString::fromUtf8(l.steps[i]->text);
      // leftJustified pads but does not cut, so a text longer than the width would stay whole.
      const QString padded = l.width > 0 ? text.leftJustified(l.width) : text;
      // Text and colour must both match. The pending mark has two blanks after its dash, the other
      // two marks one blank, which makes a pending caption one character longer.
      if (label->caption() == QStringLiteral("-  ") + padded && label->fontColour() == plat::clBlack) out.push_back(Pending);
      else if (label->caption() == QStringLiteral("> ") + padded && label->fontColour() == kFuchsia) out.push_back(Current);
      else if (label->caption() == QStringLiteral("+ ") + padded && label->fontColour() == plat::clBlack) out.push_back(Done);
      else ADD_FAILURE() << l.name << " step " << i << ": \"" << label->caption().toStdString() << "\"";
    }
    return out;
  }
  // Steps below `current` done, that one current, the rest pending.
  static std::vector<Mark> at(std::size_t count, int current) {
    std::vector<Mark> out(count, Pending);
    // With current -1 no index is below or equal to it and all stay pending; with current equal to
    // count all are done. For count 23 and current 22, the first 22 are done and the last is
    // current.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<int>(i) < current ? Done : static_cast<int>(i) == current ? Current : Pending;
    return out;
  }
};

TEST_F(ProgressLists, TheFormMakesEveryListPendingWithItsLabelNames) {
  for (const List& l : lists()) {
    SCOPED_TRACE(l.name);
    // No painter has been called yet, so this checks the state the form itself creates.
    EXPECT_EQ(marks(l), at(l.steps.size(), -1));
    for (std::size_t i = 0; i < l.labels.size(); ++i) EXPECT_EQ(l.labels[i]->objectName(), QString::fromUtf8(l.steps[i]->label));
  }
  // The form's own caption has no colon; once a painter has run without a channel it reads "Канал:
  // ?", as the channel caption test expects.
  EXPECT_EQ(S().Label_ClCh->caption(), QStringLiteral("Канал ?"));
  EXPECT_EQ(S().Label_VrfChQvmBx->caption(), QStringLiteral("Канал ?"));
  EXPECT_EQ(S().GrpBx_ClQvmH->caption(), QStringLiteral(" Ход калибровки Прибора "));
  EXPECT_EQ(S().GrpBx_VfQvmH->caption(), QStringLiteral(" Ход поверки Прибора "));
}

TEST_F(ProgressLists, EdgeCodesOfEachList) {
  struct Case {
    int list;
    int code;
    int current;  // index of the current step; -1 none; `all` every step done
  };
  constexpr int all = 1000;
  // Inside a list's range the expected index is the code minus the list's first code: 135 - 80 =
  // 55, the last of 56 steps, and 160 - 130 = 30, the last of 31.
  const Case cases[] = {
      // Low-voltage calibration, 80 to 135; above 135 counts as nothing reached.
      {0, 0, -1}, {0, 1, -1}, {0, 79, -1}, {0, 80, 0}, {0, 135, 55}, {0, 136, -1}, {0, 200, -1}, {0, 255, -1},
      // Mid-voltage calibration, 80 to 122; 123 to 135 all done, above 135 nothing.
      {1, 1, -1}, {1, 80, 0}, {1, 122, 42}, {1, 123, all}, {1, 135, all}, {1, 136, -1}, {1, 210, -1},
      // High-power calibration, 80 to 102; every code above is taken as it is.
      {2, 0, -1}, {2, 80, 0}, {2, 102, 22}, {2, 103, all}, {2, 200, all}, {2, 255, all},
      // Mid-voltage verification, 130 to 160; calibration codes pending, above 160 nothing.
      {3, 1, -1}, {3, 80, -1}, {3, 129, -1}, {3, 130, 0}, {3, 160, 30}, {3, 161, -1}, {3, 220, -1},
      // High-power verification, 130 to 148.
      {4, 100, -1}, {4, 130, 0}, {4, 148, 18}, {4, 149, all}, {4, 201, all},
  };
  // The cases of a list paint the same labels one after another, so each also checks that the
  // marks of the one before are replaced: code 136 must clear the 55 done steps that code 135
  // left.
  const std::vector<List> ls = lists();
  for (const Case& c : cases) {
    const List& l = ls[c.list];
    SCOPED_TRACE(std::string(l.name) + ", code " + std::to_string(c.code));
    l.paint(c.code);
    EXPECT_EQ(marks(l), at(l.steps.size(), c.current == all ? static_cast<int>(l.steps.size()) : c.current));
  }
}

TEST_F(ProgressLists, CaptionLengths) {
  // A pending caption is one character longer than a current or done one.
  ShwClPrgrsQvmA(0);
  // Three characters of mark and 41 of padded text give 44; the current mark takes two, giving 43.
  EXPECT_EQ(S().ClStpLblQvmA[0]->caption().size(), 44);
  ShwClPrgrsQvmA(80);
  EXPECT_EQ(S().ClStpLblQvmA[0]->caption().size(), 43);
  ShwVrfPrgrsQvmB(0);
  EXPECT_EQ(S().VrfStpLblQvmB[0]->caption().size(), 43);
  ShwVrfPrgrsQvmB(130);
  EXPECT_EQ(S().VrfStpLblQvmB[0]->caption().size(), 42);
  // The high-power verification list is not padded: "Все U" takes 8 and 7.
  ShwVrfPrgrsQvmH(0);
  EXPECT_EQ(S().VrfStpLblQvmH[2]->caption().size(), 8);
  ShwVrfPrgrsQvmH(132);
  // Code 132 makes index 2 current (132 - 130), so its five-character text follows a two-character
  // mark.
  EXPECT_EQ(S().VrfStpLblQvmH[2]->caption().size(), 7);
  // The longest text of a padded list fills its width without blanks.
  ShwClPrgrsQvmA(0);
  for (plat::Label* l : S().ClStpLblQvmA) EXPECT_EQ(l->caption().size(), 44);
}

TEST_F(ProgressLists, ChannelCaptions) {
  // 0 comes after 3 so that a number already shown has to give way to the form without one; 12
  // checks two digits.
  for (int ch : {3, 0, 12}) {
    SCOPED_TRACE(ch);
    ClVrfCh = static_cast<uint8_t>(ch);
    ShwClPrgrsQvmA(0);
    ShwClPrgrsQvmB(0);
    ShwVrfPrgrsQvmB(0);
    ShwClPrgrsQvmH(0);
    ShwVrfPrgrsQvmH(0);
    const QString number = QString::number(ch);
    const QString analyzer = ch > 0 ? QStringLiteral("Канал: ") + number : QStringLiteral("Канал: ?");
    EXPECT_EQ(S().Label_ClCh->caption(), analyzer);
    EXPECT_EQ(S().Label_ClChQvmBx->caption(), analyzer);
    EXPECT_EQ(S().Label_VrfChQvmBx->caption(), analyzer);
    // With a number the group caption still ends in a blank, which is added after the number.
    EXPECT_EQ(S().GrpBx_ClQvmH->caption(), ch > 0 ? QStringLiteral(" Ход калибровки Прибора ") + number + QLatin1Char(' ') : QStringLiteral(" Ход калибровки Прибора "));
    EXPECT_EQ(S().GrpBx_VfQvmH->caption(), ch > 0 ? QStringLiteral(" Ход поверки Прибора ") + number + QLatin1Char(' ') : QStringLiteral(" Ход поверки Прибора "));
  }
}

TEST_F(ProgressLists, AnAbortResetsOnlyTheHighPowerLists) {
  // A channel is set so that the group captions carry a number before the abort; the last check
  // needs it gone.
  ClVrfCh = 4;
  ShwClPrgrsQvmA(90);
  ShwClPrgrsQvmB(90);
  ShwVrfPrgrsQvmB(140);
  ShwClPrgrsQvmH(90);
  ShwVrfPrgrsQvmH(140);
  StpClVrf();
  const std::vector<List> ls = lists();
  // Codes 90 and 140 both stand for index 10, counted from 80 and 130. The analyzer lists must
  // keep that mark through the stop, while the high-power ones fall back to all pending.
  EXPECT_EQ(marks(ls[0]), at(56, 10));
  EXPECT_EQ(marks(ls[1]), at(43, 10));
  EXPECT_EQ(marks(ls[3]), at(31, 10));
  EXPECT_EQ(marks(ls[2]), at(23, -1));
  EXPECT_EQ(marks(ls[4]), at(19, -1));
  EXPECT_EQ(S().GrpBx_ClQvmH->caption(), QStringLiteral(" Ход калибровки Прибора "));
}

// ---- High-power calibration data ----

class DataPanel : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    useModel(kQVMH2);
    // Each word's value carries its own index (1005 is word 5, 5027 is computed word 27), so a
    // label showing the wrong word is noticed.
    for (int k = 0; k < 37; ++k) ClCoefRd[k] = 1000 + k;
    for (int j = 0; j < 28; ++j) ClCoefWr[j] = static_cast<uint32_t>(5000 + j);
  }
  QString read(int index) { return S().ClCoefRdLbl[index]->caption(); }
  QString computed(int j) { return S().ClCoefWrLbl[j]->caption(); }
  bool allRead(const QString& text, int from, int to) {
    for (int k = from; k <= to; ++k)
      if (k != 6 && read(k) != text) return false;
    return true;
  }
};

TEST_F(DataPanel, NothingUnderWorkShowsQuestionMarksAndNoComputedColumn) {
  EXPECT_TRUE(allRead(QStringLiteral("?"), 0, 36));  // as the form makes them
  EXPECT_EQ(S().ClCoefRdLbl[6], nullptr);           // word 6 is never shown
  ClVrfCh = 3;
  // Channels count from 1 but the per-instrument arrays from 0, so channel 3 uses index 2.
  InstrCnnctd[2] = 1;
  ClCoefRdOk = 1;
  InstrSt[2] = 80;
  ShwClDtQvmH();
  // The column must really be filled first, otherwise the question marks checked below could be
  // those the form started with.
  ASSERT_EQ(read(0), QStringLiteral("1000"));
  ClVrfCh = 0;
  ShwClDtQvmH();
  EXPECT_TRUE(allRead(QStringLiteral("?"), 0, 36));
  EXPECT_FALSE(S().Lbl_ClQvmH_Bfr->visible());
  EXPECT_FALSE(S().Lbl_ClQvmH_Aftr->visible());
  for (int j = 0; j < 28; ++j) EXPECT_TRUE(computed(j).isEmpty());
}

TEST_F(DataPanel, TheReadColumnIsTakenInTheFirstStepOnlyAndFrozenAfter) {
  ClVrfCh = 5;
  InstrCnnctd[4] = 1;
  ClCoefRdOk = 1;
  // 80 and 130 are the first step codes of the high-power calibration and verification, the steps
  // in which the coefficients are taken.
  for (uint8_t first : {80, 130}) {
    SCOPED_TRACE(first);
    // The words are put back to their first values because the previous pass left them at 2000 +
    // k.
    for (int k = 0; k < 37; ++k) ClCoefRd[k] = 1000 + k;
    InstrSt[4] = first;
    ShwClDtQvmH();
    EXPECT_EQ(read(5), QStringLiteral("1005"));
    EXPECT_EQ(read(36), QStringLiteral("1036"));
    // A later step with a changed block: the ADC averages follow, the coefficients keep their values.
    for (int k = 0; k < 37; ++k) ClCoefRd[k] = 2000 + k;
    InstrSt[4] = static_cast<uint8_t>(first + 1);
    ShwClDtQvmH();
    // Words 8 and 9 sit on either side of the border: word 8 follows the block in a later step,
    // while from word 9 on the value taken in the first step stays.
    EXPECT_EQ(read(8), QStringLiteral("2008"));
    EXPECT_EQ(read(9), QStringLiteral("1009"));
    EXPECT_EQ(read(36), QStringLiteral("1036"));
  }
}

TEST_F(DataPanel, ALostLinkShowsQuestionMarksUntilTheFirstStepAgain) {
  ClVrfCh = 1;
  InstrCnnctd[0] = 1;
  ClCoefRdOk = 1;
  InstrSt[0] = 80;
  ShwClDtQvmH();
  InstrCnnctd[0] = 0;
  ShwClDtQvmH();
  EXPECT_TRUE(allRead(QStringLiteral("?"), 0, 36));
  InstrCnnctd[0] = 1;
  // The link returns in the second step. The words below 9 are shown again at once, but 9 to 36
  // have no value taken since the loss and stay "?" until step 80 is painted again.
  InstrSt[0] = 81;
  ShwClDtQvmH();
  EXPECT_EQ(read(2), QStringLiteral("1002"));
  EXPECT_TRUE(allRead(QStringLiteral("?"), 9, 36));
  InstrSt[0] = 80;
  ShwClDtQvmH();
  EXPECT_EQ(read(20), QStringLiteral("1020"));
}

TEST_F(DataPanel, TheComputedColumnShowsOnlyInACalibrationWithValues) {
  struct Case {
    const char* name;
    uint8_t clMdOn, vrfMdOn, wrOn, ch;
    bool shown;
  };
  // The shown case comes first, so the cases after it must also hide and empty a column that was
  // filled. Taken together, the column needs calibration mode, computed values and a channel, all
  // three.
  const Case cases[] = {
      {"calibration with values", 1, 0, 1, 2, true},
      {"calibration, no values yet", 1, 0, 0, 2, false},
      {"verification", 0, 1, 1, 2, false},
      {"no instrument", 1, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClMdOn = c.clMdOn;
    VrfMdOn = c.vrfMdOn;
    ClCoefWrOn = c.wrOn;
    ClVrfCh = c.ch;
    ShwClDtQvmH();
    EXPECT_EQ(S().Lbl_ClQvmH_Bfr->visible(), c.shown);
    EXPECT_EQ(S().Lbl_ClQvmH_Aftr->visible(), c.shown);
    EXPECT_EQ(computed(0), c.shown ? QStringLiteral("5000") : QString());
    // Indices 0 and 27 are the two ends of the computed column.
    EXPECT_EQ(computed(27), c.shown ? QStringLiteral("5027") : QString());
  }
}

TEST_F(DataPanel, WordsAreShownSigned) {
  ClVrfCh = 1;
  InstrCnnctd[0] = 1;
  ClCoefRdOk = 1;
  // The first verification step is needed here: in a later one word 9 would not be taken from the
  // block.
  InstrSt[0] = 130;
  ClCoefRd[3] = -1;
  ClCoefRd[9] = std::numeric_limits<int32_t>::min();
  ClMdOn = 1;
  ClCoefWrOn = 1;
  // The computed words are stored unsigned; shown without conversion to signed, these two would
  // read 4294967295 and 2147483648.
  ClCoefWr[0] = 0xFFFFFFFFu;
  ClCoefWr[1] = 0x80000000u;
  ShwClDtQvmH();
  EXPECT_EQ(read(3), QStringLiteral("-1"));
  EXPECT_EQ(read(9), QStringLiteral("-2147483648"));
  EXPECT_EQ(computed(0), QStringLiteral("-1"));
  EXPECT_EQ(computed(1), QStringLiteral("-2147483648"));
}

}  // namespace
}  // namespace servicetest
