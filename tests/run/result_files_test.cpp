/*
 * Checks how a file name chosen for a channel becomes its RAW and CLK result paths. A test sets
 * the channel's steps, preset and options, queues the dialog's answer and calls BFlClick, directly
 * or through the bound button; it then reads RwFlPth, CkFlPth and RsltFlSt, the labels and the
 * recorded messages. These are globals shared by the channels, so the table tests reset what an
 * earlier case could leave behind. The last test calls the renaming functions without a dialog.
 */
#include "run/result_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/format.h"
#include "fakes/dialog_recorder.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "run_fixture.h"

namespace {

using runtest::ReadBytes;
using runtest::RunFixture;
using runtest::UseModel;
using runtest::WriteBytes;

// Starts on a model whose last channel has index 7, which is where numbering the following
// channels ends. Tests that need another model call UseModel again before they choose.
class ResultChoice : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    UseModel(kQVMA8);
    // The trailing slash lets tests append a bare file name to d_.
    d_ = dir_.path() + u'/';
  }
  // Runs the button for channel ch with the dialog answering `chosen`.
  void choose(int ch, std::optional<QString> chosen) {
    // The channel and the answer must both be in place before BFlClick, which asks for the file
    // during the call. No button handler needs to be bound for this path.
    ChSlct = ch;
    rec_.fileAnswers.push_back(std::move(chosen));
    BFlClick();
  }
  // A choice clears the numbering option again, so a test that wants numbering sets it before that
  // choice.
  void setChecks(bool rawFolder, bool numbered) {
    MF->Tasks.CheckB_RwFldr->setCheckedState(rawFolder);
    MF->Tasks.CheckB_PoslNm->setCheckedState(numbered);
  }
  QString d_;
  DialogRecorder rec_;
};

// The one test that goes through the button itself, so it fails if bindResultFileHandlers no
// longer connects the click to the choice.
TEST_F(ResultChoice, TheFileButtonRunsTheChoiceForTheSelectedChannel) {
  bindResultFileHandlers();
  ChSlct = 4;
  rec_.fileAnswers.push_back(d_ + "bound.txt");
  MF->Tasks.B_ChRstsFile->click();
  EXPECT_EQ(rec_.fileRequests.size(), 1u);
  EXPECT_EQ(RwFlPth[4], d_ + "bound-00000001.txt");
  EXPECT_EQ(MF->Tasks.LabelChRAWFNm->caption(), ShrtFlPath(RwFlPth[4], 582, MsgTxt[152]));
}

// A cancelled dialog is not a way to keep the old choice: the paths and the state are dropped,
// while the old file stays on disk with its contents.
TEST_F(ResultChoice, CancelClearsBothPathsAndTouchesNoFile) {
  RwFlPth[1] = d_ + "old-00000003.txt";
  CkFlPth[1] = d_ + "old-CLK.txt";
  RsltFlSt[1] = 1;
  WriteBytes(RwFlPth[1], "data\r\n");
  choose(1, std::nullopt);
  EXPECT_TRUE(RwFlPth[1].isEmpty());
  EXPECT_TRUE(CkFlPth[1].isEmpty());
  EXPECT_EQ(RsltFlSt[1], 0);
  EXPECT_EQ(MF->Tasks.LabelChRAWFNm->caption(), "File not set!");
  EXPECT_EQ(MF->Tasks.LabelChCLKFNm->caption(), "File not set!");
  EXPECT_EQ(ReadBytes(d_ + "old-00000003.txt"), "data\r\n");
  EXPECT_TRUE(rec_.messages.empty());
  ASSERT_EQ(rec_.fileRequests.size(), 1u);
  EXPECT_TRUE(rec_.fileRequests[0].save);
  EXPECT_EQ(rec_.fileRequests[0].filter, "Results (*.txt)|*.txt");
}

// The suffix follows the first part that has a step: preparation gives 0, else the program gives
// 1, else the completion gives the preset plus one, so 5 gives 00000006. Only a .txt ending is
// taken off the chosen name; cell7.dat keeps its own, and a bare .txt serves as the whole name.
TEST_F(ResultChoice, NamesByStepsPresetAndOptions) {
  struct Case {
    const char* name;
    int prepStep, programStep;  // row holding a step, or -1
    double preset;
    bool clk, rawFolder;
    const char* chosen;
    const char* raw;
    const char* ckl;
  };
  const Case cases[] = {
      {"preparation, CLK", 1, -1, 5, true, false, "cell7.txt", "cell7-00000000.txt", "cell7-CLK.txt"},
      {"program only", -1, 20, 5, true, false, "cell7.txt", "cell7-00000001.txt", "cell7-CLK.txt"},
      {"completion only", -1, -1, 5, false, false, "cell7.txt", "cell7-00000006.txt", ""},
      {"RAW folder", 0, 3, 5, true, true, "cell7.txt", "cell7-RAW/cell7-00000000.txt", "cell7-CLK.txt"},
      {"no extension", -1, 3, 5, true, false, "cell7", "cell7-00000001.txt", "cell7-CLK.txt"},
      {"other extension", -1, 3, 5, false, false, "cell7.dat", "cell7.dat-00000001.txt", ""},
      {"nothing but the extension", -1, 3, 5, true, false, ".txt", ".txt-00000001.txt", ".txt-CLK.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Steps left from the previous case would decide this case's suffix.
    ResetStepState();
    if (c.prepStep >= 0) StpMd[3][c.prepStep] = 1;
    if (c.programStep >= 0) StpMd[3][c.programStep] = 4;
    ChClkSt[3] = c.preset;
    MF->Tasks.CheckB_ResF->setCheckedState(c.clk);
    setChecks(c.rawFolder, false);
    choose(3, d_ + c.chosen);
    EXPECT_EQ(RwFlPth[3], d_ + c.raw);
    // Without the test for an empty ckl, the expected path would be the folder d_ instead of no
    // path.
    EXPECT_EQ(CkFlPth[3], *c.ckl ? d_ + c.ckl : QString());
    EXPECT_EQ(RsltFlSt[3], 1);
    if (c.rawFolder) {
      EXPECT_TRUE(QFileInfo(d_ + "cell7-RAW").isDir());
    }
    EXPECT_FALSE(QFile::exists(RwFlPth[3]));  // nothing is written before the start
  }
  EXPECT_TRUE(rec_.messages.empty());
}

// A clash may come from the RAW name, the CLK file alone (the second case, where the RAW paths
// differ by folder) or the RAW folder. The refused channel ends with no paths and the other
// channel keeps its own.
TEST_F(ResultChoice, NameInUseIsRefusedWithTheOtherChannel) {
  struct Case {
    const char* name;
    uint8_t model;
    QString otherRaw, otherClk;
    int other;
    bool rawFolder, clk;
    const char* message;
  };
  const QString d = dir_.path() + u'/';
  const Case cases[] = {
      {"same RAW name", kQVMA8, d + "cell7-00000004.txt", {}, 0, false, false,
       "  ERROR! This file is already in use on channel no.1!"},
      {"same CLK file, RAW in a folder there", kQVMA8, d + "cell7-RAW/cell7-00000001.txt", d + "cell7-CLK.txt", 5,
       false, true, "  ERROR! This file is already in use on channel no.6!"},
      {"same RAW folder", kQVMB12, d + "cell7-RAW/cell7-00000001.txt", {}, 11, true, false,
       "  ERROR! This file is already in use on channel no.12!"},
      {"instrument", kQVMH1, d + "cell7-00000001.txt", {}, 8, false, false,
       "  ERROR! This file is already in use by Instrument no.9!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset comes before the other channel's paths are set; a path left from the previous case
    // could cause the clash instead.
    ResetResultState();
    ResetProgramState();
    rec_.messages.clear();
    UseModel(c.model);
    RwFlPth[c.other] = c.otherRaw;
    CkFlPth[c.other] = c.otherClk;
    MF->Tasks.CheckB_ResF->setCheckedState(c.clk);
    setChecks(c.rawFolder, false);
    choose(1, d + "cell7.txt");
    ASSERT_EQ(rec_.texts(), std::vector<QString>{QString::fromLatin1(c.message)});
    EXPECT_TRUE(RwFlPth[1].isEmpty());
    EXPECT_TRUE(CkFlPth[1].isEmpty());
    EXPECT_EQ(RsltFlSt[1], 0);
    EXPECT_EQ(RwFlPth[c.other], c.otherRaw);
  }
}

// On this model an instrument counts only once a port is selected for it. The suffix does not tell
// files apart: cell-00000009 clashes with a choice that gives cell-00000001. Both instruments then
// clash, and the message names the later one, index 6, as no.7.
TEST_F(ResultChoice, InstrumentsCheckedByPortAndTheLastMatchCounts) {
  UseModel(kQVMM);
  for (auto* c : MF->Settings.ComboBoxComNCh) {
    c->setItems({"No", "COM1", "COM2"});
    c->setItemIndex(0);
  }
  RwFlPth[2] = d_ + "cell-00000001.txt";
  RwFlPth[6] = d_ + "cell-00000009.txt";
  choose(0, d_ + "cell.txt");  // neither instrument has a port
  EXPECT_TRUE(rec_.messages.empty());
  EXPECT_EQ(RwFlPth[0], d_ + "cell-00000001.txt");
  MF->Settings.ComboBoxComNCh[2]->setItemIndex(1);
  MF->Settings.ComboBoxComNCh[6]->setItemIndex(2);
  choose(0, d_ + "cell.txt");
  EXPECT_EQ(rec_.texts(), std::vector<QString>{"  ERROR! This file is already in use by Instrument no.7!"});
  // The refusal also drops the path that the first choice had set.
  EXPECT_TRUE(RwFlPth[0].isEmpty());
}

// Each following channel gets the next number in the name but a suffix from its own steps: index 3
// has none, so cell10 ends in 00000006 (preset 5 plus one), while index 4 has a program step and
// cell11 ends in 00000001.
TEST_F(ResultChoice, NumbersTheFollowingChannels) {
  ChClkSt.fill(5);
  StpMd[2][0] = 1;  // channel 3 begins with the preparation
  StpMd[4][10] = 4;  // channel 5 with the program; the others with the completion
  MF->Tasks.CheckB_ResF->setCheckedState(true);
  setChecks(true, true);
  choose(2, d_ + "cell09.txt");
  EXPECT_EQ(RwFlPth[2], d_ + "cell09-RAW/cell09-00000000.txt");
  const char* const expected[] = {"cell10-RAW/cell10-00000006.txt", "cell11-RAW/cell11-00000001.txt",
                                  "cell12-RAW/cell12-00000006.txt", "cell13-RAW/cell13-00000006.txt",
                                  "cell14-RAW/cell14-00000006.txt"};
  for (int k = 3; k <= 7; ++k) {
    SCOPED_TRACE(k);
    // Index 2 holds cell09, so index k holds number k + 7: index 3 gives cell10.
    const QString name = QStringLiteral("cell%1").arg(k + 7);
    EXPECT_EQ(RwFlPth[k], d_ + expected[k - 3]);
    EXPECT_EQ(CkFlPth[k], d_ + name + "-CLK.txt");
    EXPECT_TRUE(QFileInfo(d_ + name + "-RAW").isDir());
    EXPECT_EQ(RsltFlSt[k], 1);
    EXPECT_EQ(ChResF[k], 1);
    EXPECT_EQ(ChRwFldr[k], 1);
  }
  // Numbering is used up by one choice, on the form and in the channel's stored option.
  EXPECT_FALSE(MF->Tasks.CheckB_PoslNm->checked());
  EXPECT_EQ(ChPoslNm[2], 0);
  EXPECT_TRUE(rec_.messages.empty());
}

// Where numbering cannot apply, the choice still stands for the selected channel, the later ones
// are left alone and the option is cleared. The long number, 12345678901234567890, is above the
// signed 64-bit maximum of 9223372036854775807.
TEST_F(ResultChoice, NumberingThatDoesNotApply) {
  struct Case {
    const char* name;
    uint8_t model;
    int ch;
    const char* chosen;
    int laterWithPath;  // a later channel that has a RAW path, or -1
  };
  const Case cases[] = {
      {"no digit at the end", kQVMA8, 2, "cell.txt", -1},
      {"last channel", kQVMA8, 7, "cell7.txt", -1},
      {"a later channel has files", kQVMA8, 2, "cell7.txt", 6},
      {"one-channel model", kQVMA1, 0, "cell7.txt", -1},
      {"instrument model", kQVMH2, 0, "cell7.txt", -1},
      {"number beyond 64 bits", kQVMA8, 2, "c12345678901234567890.txt", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetResultState();
    UseModel(c.model);
    if (c.laterWithPath >= 0) RwFlPth[c.laterWithPath] = d_ + "z-00000001.txt";
    setChecks(false, true);
    choose(c.ch, d_ + c.chosen);
    EXPECT_FALSE(RwFlPth[c.ch].isEmpty());
    for (int k = c.ch + 1; k < kChannels; ++k)
      if (k != c.laterWithPath) {
        EXPECT_TRUE(RwFlPth[k].isEmpty()) << k;
      }
    EXPECT_FALSE(MF->Tasks.CheckB_PoslNm->checked());
  }
}

// Adding one to 999999999999 carries into a thirteenth digit, and the value is far beyond 32 bits;
// neither may cut the name.
TEST_F(ResultChoice, NumberingKeepsLongNumbersWhole) {
  setChecks(false, true);
  choose(5, d_ + "c999999999999.txt");
  EXPECT_EQ(RwFlPth[6], d_ + "c1000000000000-00000001.txt");
  EXPECT_EQ(RwFlPth[7], d_ + "c1000000000001-00000001.txt");
}

// From cell09 on index 2, index 4 would get cell11, which channel 1 holds. That one clash refuses
// the whole choice, including the free cell09 and cell10.
TEST_F(ResultChoice, NumberedNameInUseRefusesTheChoice) {
  RwFlPth[0] = d_ + "cell11-00000001.txt";
  setChecks(false, true);
  choose(2, d_ + "cell09.txt");
  EXPECT_EQ(rec_.texts(), std::vector<QString>{"  ERROR! This file is already in use on channel no.1!"});
  for (int k = 2; k < kChannels; ++k) EXPECT_TRUE(RwFlPth[k].isEmpty()) << k;
}

// What counts is the file the run would write first, not the typed name: plain.txt holds data, but
// plain-00000000.txt does not exist. An empty file gives no warning either.
TEST_F(ResultChoice, WarnsWhenTheFirstRawFileHoldsData) {
  WriteBytes(d_ + "full-00000000.txt", "line\r\n");
  WriteBytes(d_ + "empty-00000000.txt", "");
  WriteBytes(d_ + "plain.txt", "line\r\n");
  // The task check after each choice compiles the rows again: the step is set anew each time.
  auto chooseWithPreparation = [this](const QString& name) {
    StpMd[0][0] = 1;
    choose(0, d_ + name);
  };
  chooseWithPreparation("empty.txt");
  chooseWithPreparation("plain.txt");
  EXPECT_TRUE(rec_.messages.empty());
  chooseWithPreparation("full.txt");
  EXPECT_EQ(rec_.texts(), std::vector<QString>{MsgTxt[295]});
  EXPECT_EQ(RwFlPth[0], d_ + "full-00000000.txt");  // the choice stands
  EXPECT_EQ(RsltFlSt[0], 1);
}

// An ending of 0, 1 or the preset plus one is taken as a suffix and replaced; another number
// belongs to the name and gets a suffix after it. With preset 5, 00000006 stays, but with preset 1
// it becomes 00000006-00000002. An empty path stays empty.
TEST_F(ResultChoice, FirstFileSuffixAndCycleRename) {
  struct Case {
    const char* before;
    bool prep, program;
    double preset;
    const char* after;
  };
  const Case cases[] = {
      {"x-00000001.txt", true, false, 5, "x-00000000.txt"},
      {"x-00000000.txt", false, true, 5, "x-00000001.txt"},
      {"x-00000006.txt", false, false, 5, "x-00000006.txt"},
      {"x-00000006.txt", false, false, 1, "x-00000006-00000002.txt"},
      {"x-00000012.txt", true, false, 5, "x-00000012-00000000.txt"},
      {"x.txt", false, true, 5, "x-00000001.txt"},
      {"abc", false, true, 5, "abc-00000001.txt"},
      {"", true, false, 5, ""},
  };
  for (const auto& c : cases) {
    ResetStepState();
    StpMd[0][2] = c.prep ? 8 : 0;
    StpMd[0][44] = c.program ? 8 : 0;
    ChClkSt[0] = c.preset;
    RwFlPth[0] = QString::fromLatin1(c.before);
    RwFlNmSt(0);
    EXPECT_EQ(RwFlPth[0], QString::fromLatin1(c.after)) << c.before;
    // A second call must change nothing: the suffix just added has to be recognised, or names
    // would grow with every call.
    RwFlNmSt(0);
    EXPECT_EQ(RwFlPth[0], QString::fromLatin1(c.after)) << c.before << " twice";
  }
  RwFlPth[1] = "/r/x-00000012.txt";
  // Unlike RwFlNmSt, setRawCycle replaces the number whatever it is, here 12 by 13, and leaves a
  // name without a suffix as it stands.
  setRawCycle(1, 13);
  EXPECT_EQ(RwFlPth[1], "/r/x-00000013.txt");
  RwFlPth[1] = "short";
  setRawCycle(1, 13);
  EXPECT_EQ(RwFlPth[1], "short");
}

}  // namespace
