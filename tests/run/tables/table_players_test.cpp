// The table players: the value at the elapsed time of a playing table,
// start and stop, and the range check with its message. Time is stepped
// through the run clock.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "fakes/dialog_recorder.h"
#include "form/main_form.h"
#include "lang/msg_table.h"
#include "run/pc_run_state.h"
#include "run/run_clock.h"
#include "run/tables/table_players.h"
#include "run/tables/tables.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

namespace {

const QByteArray kThreeLines = "Time;Value\r\n0;1\r\n10;2\r\n20;4\r\n";

class TablePlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    ResetTableState();
    ResetPcRunState();
    ResetLinkState();
    ResetEditorState();
    UseModel(kQVMH1);
    form = std::make_unique<TMF>();
    setRunClock([this] { return now; });
  }
  void TearDown() override {
    setRunClock({});
    form.reset();
    ResetTableState();
    ResetModelState();
  }
  static void UseModel(uint8_t tp) {
    DvcTp = tp;
    SetDvcPrms();
  }
  void Load(int k, const QByteArray& bytes, double offset = 0, double mltVl = 1, double mltTm = 1) {
    const QString path = dir.file(QStringLiteral("t%1.csv").arg(k));
    ASSERT_TRUE(writeFixture(path, bytes));
    TblRec[k].Pth = path;
    LdTbl(k);
    ASSERT_EQ(TblRec[k].TblLd, 1);
    TblRec[k].OftVl = offset;
    TblRec[k].MltVl = mltVl;
    TblRec[k].MltTm = mltTm;
  }
  // Instrument ch runs table k's step; the device asks for the table at the
  // present time and drops its start flag.
  void Begin(int k, int ch = 0) {
    InstrSt[ch] = static_cast<uint8_t>(26 + k);
    ChTblFlg[k][ch] = 1;
    ExecTbl(k, ch);
    ChTblFlg[k][ch] = 0;
    origin = now;
  }
  // The player's value at `elapsed` seconds after the start.
  double At(int k, double elapsed, int ch = 0) {
    now = origin + elapsed;
    ExecTbl(k, ch);
    return TblRec[k].TblVl[ch];
  }

  DialogRecorder dialogs;
  ScopedWorkDir dir;
  std::unique_ptr<TMF> form;
  double now = 100.0, origin = 0;
};

TEST_F(TablePlayers, InterpolatesBetweenLinesAndEndsAfterTheLast) {
  struct Case {
    uint8_t model;
    double offset, mltVl, mltTm;
    std::vector<std::pair<double, double>> points;  // elapsed s, TblVl
  };
  const Case cases[] = {
      {kQVMH1, 0, 1, 1, {{0, 1e6}, {5, 1.5e6}, {10, 2e6}, {15, 3e6}, {20, 4e6}}},
      {kQVMM, 0, 1, 1, {{5, 150000}, {10, 200000}}},
      {kQVMH1, 0, 1, 60, {{300, 1.5e6}, {600, 2e6}, {1200, 4e6}}},
      {kQVMH1, 0.5, 2, 1, {{0, 3e6}, {5, 4e6}, {20, 9e6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.model} << " offset " << c.offset << " x" << c.mltVl << " t x" << c.mltTm);
    UseModel(c.model);
    Load(kTblU, kThreeLines, c.offset, c.mltVl, c.mltTm);
    now = 100.0;
    Begin(kTblU);
    EXPECT_EQ(TblRec[kTblU].TblPly[0], 1);
    for (const auto& [t, v] : c.points) {
      EXPECT_DOUBLE_EQ(At(kTblU, t), v) << t;
      EXPECT_EQ(TblRec[kTblU].ElpsTm[0], t);
    }
    At(kTblU, 20 * c.mltTm + 0.01);
    EXPECT_EQ(TblRec[kTblU].TblPly[0], 0);
    EXPECT_EQ(TblRec[kTblU].TblVl[0], 0);
    EXPECT_EQ(TblRec[kTblU].ElpsTm[0], 0);
  }
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(TablePlayers, TwoDataLinesAndTheUnitsOfEachTable) {
  Load(kTblU, "T;U\r\n0;1\r\n10;3\r\n");
  Begin(kTblU);
  EXPECT_DOUBLE_EQ(At(kTblU, 2.5), 1.5e6);
  Load(kTblR, "T;R\r\n0;2\r\n10;4\r\n");
  Begin(kTblR, 1);
  EXPECT_DOUBLE_EQ(At(kTblR, 5, 1), 3e4);  // ten-thousandths of an Ohm
  UseModel(kQVMM);
  Load(kTblP, "T;P\r\n0;-1\r\n10;-3\r\n");
  Begin(kTblP, 2);
  EXPECT_DOUBLE_EQ(At(kTblP, 5, 2), -2e4);  // hundreds of microwatts
  // An analyzer channel plays by its own state code.
  UseModel(kQVMB12);
  Load(kTblI, "T;I\r\n0;-1\r\n10;1\r\n");
  ChSt[3] = 27;
  ChTblFlg[kTblI][3] = 1;
  ExecTbl(kTblI, 3);
  ChTblFlg[kTblI][3] = 0;
  origin = now;
  EXPECT_DOUBLE_EQ(At(kTblI, 7.5, 3), 0.5e6);
}

TEST_F(TablePlayers, StartFlagHoldsLineOneAndTheStepOrStopFlagEndIt) {
  Load(kTblU, kThreeLines);
  InstrSt[0] = 26;
  ChTblFlg[kTblU][0] = 1;
  origin = now;
  for (double t : {0.0, 1.0, 2.0, 3.0}) EXPECT_DOUBLE_EQ(At(kTblU, t), 1e6) << t;
  ChTblFlg[kTblU][0] = 0;  // the table's time runs from the last call that saw the flag
  EXPECT_DOUBLE_EQ(At(kTblU, 8), 1.5e6);

  // The stop flag of a channel heading a group of two does not stop the table.
  GrpSz[0] = 2;
  ChTblFlg[4 + kTblU][0] = 1;
  EXPECT_DOUBLE_EQ(At(kTblU, 13), 2e6);
  GrpSz[0] = 1;
  EXPECT_EQ(At(kTblU, 14), 0);
  EXPECT_EQ(TblRec[kTblU].TblPly[0], 0);
  ChTblFlg[4 + kTblU][0] = 0;

  // Leaving the step stops the table; it begins again only on a new request.
  Begin(kTblU);
  EXPECT_DOUBLE_EQ(At(kTblU, 5), 1.5e6);
  InstrSt[0] = 43;
  EXPECT_EQ(At(kTblU, 6), 0);
  EXPECT_EQ(TblRec[kTblU].TblPly[0], 0);
  InstrSt[0] = 26;
  EXPECT_EQ(At(kTblU, 7), 0);
  EXPECT_EQ(TblRec[kTblU].TblPly[0], 0);

  // A PC-run group asks through its own request, in the PC-run state code.
  InstrSt[0] = 59;
  RunTblStrt[kTblU][0] = 1;
  ExecTbl(kTblU, 0);
  EXPECT_EQ(TblRec[kTblU].TblPly[0], 1);
  // Closing the table stops it.
  ClsTbl(kTblU);
  EXPECT_EQ(TblRec[kTblU].TblPly[0], 0);
  ExecTbl(kTblU, 0);
  EXPECT_EQ(TblRec[kTblU].TblPly[0], 0);
  EXPECT_EQ(TblRec[kTblU].TblVl[0], 0);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(TablePlayers, ValueOutOfRangeStopsTheTableAndNamesItsLine) {
  struct Case {
    const char* name;
    int k;
    QByteArray bytes;
    double offset, mltVl, mltTm;
    double elapsed;  // of the call after the start
    QString message;
  };
  const QByteArray nineLines = "T;U\r\n0;1\r\n1;1\r\n2;1\r\n3;1\r\n4;50\r\n5;1\r\n6;1\r\n7;1\r\n8;1\r\n";
  const Case cases[] = {
      {"probe of the search", kTblU, nineLines, 0, 1, 1, 0.5,
       "  Executable voltage value according to voltage table (50.00 V, see. line no.5) is outside of the "
       "operating range of the Analyzer!"},
      {"between the last two lines", kTblU, "T;U\r\n0;1\r\n10;2\r\n20;100\r\n", 0, 1, 1, 15,
       "  Executable voltage value according to voltage table (51.00 V, see. line no.2) is outside of the "
       "operating range of the Analyzer!"},
      {"after scaling", kTblU, kThreeLines, 0.5, 30, 1, -1,
       "  Executable voltage value according to voltage table (45.00 V, see. line no.1) is outside of the "
       "operating range of the Analyzer!"},
      {"current", kTblI, "T;I\r\n0;-40.125\r\n10;2\r\n", 0, 1, 1, -1,
       "  Executable current value according to current table (-40.13 A, see. line no.1) is outside of the "
       "operating range of the Analyzer!"},
      {"time multiplier 0", kTblP, "T;P\r\n0;1\r\n10;2\r\n", 0, 1, 0, -1,
       "  Executable power value according to power table (1.00 W, see. line no.1) is outside of the operating "
       "range of the Analyzer!"},
      {"offset not set", kTblR, "T;R\r\n0;1\r\n10;2\r\n", -1e15, 1, 1, -1,
       "  Executable resistance value according to resistance table (-999999999999999.00 Ohm, see. line no.1) is "
       "outside of the operating range of the Analyzer!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.messages.clear();
    Load(c.k, c.bytes, c.offset, c.mltVl, c.mltTm);
    InstrSt[0] = static_cast<uint8_t>(59 + c.k);  // a PC-run group asks for the table
    RunTblStrt[c.k][0] = 1;
    ExecTbl(c.k, 0);
    origin = now;
    if (c.elapsed >= 0) {
      ASSERT_TRUE(dialogs.messages.empty());
      EXPECT_EQ(TblRec[c.k].TblPly[0], 1);
      RunTblStrt[c.k][0] = 0;
      At(c.k, c.elapsed);
    }
    ASSERT_EQ(dialogs.texts(), std::vector<QString>{c.message});
    EXPECT_EQ(TblRec[c.k].TblPly[0], 0);
    EXPECT_EQ(TblRec[c.k].TblVl[0], 0);
    EXPECT_EQ(RunTblStrt[c.k][0], 0);  // the group's step ends instead of asking again
    ClsTbl(c.k);
  }
}

}  // namespace
