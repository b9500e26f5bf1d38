// Table profile files on disk: loading, the checks with their messages,
// closing, and the "Open..." and "Close" buttons.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "fakes/dialog_recorder.h"
#include "form/main_form.h"
#include "form/page_tables.h"
#include "lang/msg_table.h"
#include "run/tables/tables.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

namespace {

// Records, with each message, whether the table was already unusable.
class LoadRecorder : public DialogRecorder {
 public:
  // One entry per message, holding the sum of TblLd over all of TblRec at that moment, so 0 means
  // that no table counted as loaded while the message was up.
  std::vector<int> loadedAtMessage;
  plat::MsgResult message(const QString& text, const QString& caption, plat::MsgButtons buttons, plat::MsgIcon icon) override {
    int loaded = 0;
    for (const auto& t : TblRec) loaded += t.TblLd;
    loadedAtMessage.push_back(loaded);
    return DialogRecorder::message(text, caption, buttons, icon);
  }
};

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    // The table records are global and outlive a test, so they are reset here and again in
    // TearDown; otherwise a table loaded by one test would still count in the next.
    ResetTableState();
    form = std::make_unique<TMF>();
    bindTableHandlers([](QChar&) {});
  }
  void TearDown() override {
    form.reset();
    ResetTableState();
  }
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.file(name);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(writeFixture(path, bytes));
    return path;
  }
  // Loads bytes as table k; true when it loaded.
  bool load(int k, const QByteArray& bytes, const QString& name = QStringLiteral("t.csv")) {
    // LdTbl takes its file from the record, so the path has to be set first. With the default
    // name, successive loads go through the same path.
    TblRec[k].Pth = write(name, bytes);
    LdTbl(k);
    return TblRec[k].TblLd == 1;
  }
  void expectClosed(int k) {
    EXPECT_EQ(TblRec[k].TblLd, 0);
    EXPECT_TRUE(TblRec[k].Pth.isEmpty());
    EXPECT_EQ(form->Tables.MemoTbl[k]->lineCount(), 0);
    // The three figures of a closed table are -1e15 and not 0, since 0 is a possible result: the
    // resistance table loaded below has a minimum of 0.
    EXPECT_EQ(TblRec[k].MnVlTbl, -1e15);
    EXPECT_EQ(TblRec[k].MxVlTbl, -1e15);
    EXPECT_EQ(TblRec[k].DrtTbl, -1e15);
  }

  // Members are destroyed in reverse order, so the folder and the recorder outlive the form even
  // if TearDown did not release it first.
  ScopedWorkDir dir;
  LoadRecorder dialogs;
  std::unique_ptr<TMF> form;
};

TEST_F(Tables, GoodCsvAndTxtLoad) {
  ASSERT_TRUE(load(kTblI, "Time;Current\r\n100;0.5\r\n130;-2.25\r\n160;1e1\r\n"));
  const TblRecord& i = TblRec[kTblI];
  EXPECT_EQ(i.FrstTm, 100.0);
  EXPECT_EQ(i.FrstVl, 0.5);
  EXPECT_EQ(i.MnVlTbl, -2.25);
  EXPECT_EQ(i.MxVlTbl, 10.0);
  // The duration is the last time less the first, 160 - 100, so a table need not start at zero.
  EXPECT_EQ(i.DrtTbl, 60.0);
  // The memo keeps the header with the three data lines, and the final line break adds no fifth
  // line.
  EXPECT_EQ(form->Tables.MemoTbl[kTblI]->lineCount(), 4);

  // Tabs, blanks around the first number and a plus sign are all accepted here. Times may be
  // negative as long as they rise: from -5 to 0 gives a duration of 5.
  ASSERT_TRUE(load(kTblR, "t\tR\n-5\t2\n  -4.5 \t+3.5\n0\t0\n", QStringLiteral("r.txt")));
  const TblRecord& r = TblRec[kTblR];
  EXPECT_EQ(r.FrstTm, -5.0);
  EXPECT_EQ(r.FrstVl, 2.0);
  EXPECT_EQ(r.MnVlTbl, 0.0);  // a later zero is allowed
  EXPECT_EQ(r.MxVlTbl, 3.5);
  EXPECT_EQ(r.DrtTbl, 5.0);
  ASSERT_TRUE(load(kTblU, "\r1 3\r2 4", QStringLiteral("u.txt")));  // lone CRs, empty header, spaces
  EXPECT_EQ(TblRec[kTblU].DrtTbl, 1.0);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Tables, BadFilesGiveTheirMessageAndCloseTheTable) {
  struct Case {
    int k;
    QByteArray bytes;
    QString message;
  };
  const Case cases[] = {
      {kTblU, "h\r\n1;2\r\n", "  There are not enough lines in the voltage table to work!"},
      {kTblI, "h\r\n1,5;2\r\n2;3\r\n", "  Failed to get data from line no.1 of the current table!"},
      {kTblP, "h\r\n1;2,5\r\n2;3\r\n", "  Failed to get data from line no.1 of the power table!"},
      {kTblU, "h\r\n1;2\r\n2;3\r\n3;x\r\n", "  Failed to get data from line no.3 of the voltage table!"},
      {kTblU, "h\r\n1;2\r\n2;3\r\n\r\n", "  Failed to get data from line no.3 of the voltage table!"},  // two line breaks at the end
      {kTblI, "h\r\n1;2\r\n2; 3\r\n", "  Failed to get data from line no.2 of the current table!"},
      {kTblI, "h\r\n1;2\r\n2;3 \r\n", "  Failed to get data from line no.2 of the current table!"},
      {kTblI, "h\r\n1;2\r\n\t2;3\r\n", "  Failed to get data from line no.2 of the current table!"},
      {kTblP, "h\r\n1;2\r\n2;3\r\n3;4\r\n3;5\r\n", "  The times in the power table are not incremental! See line no.4!"},
      {kTblR, "h\r\n1;2\r\n0;3\r\n", "  The times in the resistance table are not incremental! See line no.2!"},
      {kTblR, "h\r\n1;0\r\n2;3\r\n", "  Line no.1 of the resistance table contains an invalid resistance value!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    // Loading a good table first means that the failed load must wipe real figures, a path and
    // memo lines, not merely leave an empty record alone.
    ASSERT_TRUE(load(c.k, "h\n0;1\n1;2\n"));  // a table that was loaded before
    dialogs.messages.clear();
    dialogs.loadedAtMessage.clear();
    EXPECT_FALSE(load(c.k, c.bytes));
    ASSERT_EQ(dialogs.texts(), std::vector<QString>{c.message});
    // The single 0 shows that the table is marked as not loaded before its message appears, so
    // whatever runs while the message is open finds no half-checked table.
    EXPECT_EQ(dialogs.loadedAtMessage, std::vector<int>{0});
    expectClosed(c.k);
  }
}

TEST_F(Tables, MissingFile) {
  TblRec[kTblR].Pth = dir.file(QStringLiteral("gone.csv"));
  LdTbl(kTblR);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("  Resistance table file could not be opened!")});
  expectClosed(kTblR);
}

TEST_F(Tables, OpenAndCloseButtons) {
  const QString path = write(QStringLiteral("p.csv"), "h\n0;1\n10;5\n");
  // One answer is queued for the file dialog. The click on the disabled button must not use it up,
  // or the second click would have no file to load.
  dialogs.fileAnswers.push_back(path);
  form->Tables.ButtonFOpnTbl[kTblP]->click();  // disabled until the refresh enables it
  EXPECT_EQ(TblRec[kTblP].TblLd, 0);
  form->Tables.ButtonFOpnTbl[kTblP]->setEnabled(true);
  form->Tables.ButtonFOpnTbl[kTblP]->click();
  // Two clicks but one request: the disabled button never reached the dialog.
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].title, QStringLiteral("Selecting a power table (power profile)"));
  EXPECT_EQ(dialogs.fileRequests[0].filter, QStringLiteral("Tables (*.csv)|*.csv|Text (*.txt)|*.txt"));
  EXPECT_EQ(TblRec[kTblP].TblLd, 1);
  EXPECT_EQ(TblRec[kTblP].Pth, path);
  EXPECT_EQ(TblRec[kTblP].DrtTbl, 10.0);

  // Nonzero values are planted in one element of each array, to show that closing clears these too
  // and not only the figures expectClosed looks at.
  TblRec[kTblP].TblPly[3] = 1;
  TblRec[kTblP].TblVl[3] = 7;
  // The one queued answer is already used, so this request comes back without a file.
  ButtonFOpnTblClick(kTblP);  // cancelled: the table closes
  expectClosed(kTblP);
  EXPECT_EQ(TblRec[kTblP].TblPly[3], 0);
  EXPECT_EQ(TblRec[kTblP].TblVl[3], 0.0);
  EXPECT_TRUE(dialogs.messages.empty());

  TblRec[kTblU].Pth = write(QStringLiteral("u.csv"), "h\n0;1\n10;5\n");
  LdTbl(kTblU);
  ASSERT_EQ(TblRec[kTblU].TblLd, 1);
  ButtonFClsTblClick(kTblU);
  expectClosed(kTblU);
}

TEST_F(Tables, LineParsing) {
  struct Case {
    const char* line;
    bool ok;
    double t, v;
  };
  // A semicolon, a tab or a blank separates exactly two numbers, and the decimal sign is a point.
  // Words such as nan and inf are refused although many number parsers take them; a nan compares
  // false with everything and would defeat checks on order and range.
  const Case cases[] = {
      {"1;2", true, 1, 2},        {"1\t2", true, 1, 2},      {" 1 \t-2.5e-1", true, 1, -0.25}, {"1 2", true, 1, 2},
      {"+1;+2", true, 1, 2},      {"1;2;3", false, 0, 0},    {";2", false, 0, 0},              {"12", false, 0, 0},
      {"1;", false, 0, 0},        {"1,5;2", false, 0, 0},    {"1;2,5", false, 0, 0},           {"1;nan", false, 0, 0},
      {"1;inf", false, 0, 0},     {"1 ;2", true, 1, 2},      {"1\t;2", false, 0, 0},           {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // No accepted case expects -1, so an output the parser forgot to set shows up as a mismatch.
    double t = -1, v = -1;
    EXPECT_EQ(parseTableLine(QString::fromLatin1(c.line), t, v), c.ok) << c.line;
    // After a refusal only the return value is checked; what t and v then hold is left open.
    if (c.ok) {
      EXPECT_EQ(t, c.t) << c.line;
      EXPECT_EQ(v, c.v) << c.line;
    }
  }
}

}  // namespace
