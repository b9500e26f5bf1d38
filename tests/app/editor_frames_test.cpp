// The editor's compiled program as the frame builders see it, in the started
// window: impulse steps in two slots, the low-voltage resistance counts of
// Scanning R, and the tables reloaded at start.
#include <QFile>
#include <array>

#include "comm/link_state.h"
#include "comm/step_slots.h"
#include "comm/value_codecs.h"
#include "core/device_models.h"
#include "editor/editor.h"
#include "editor/step_state.h"
#include "run/table_state.h"
#include "startup_fixture.h"
#include "support/fixture_files.h"

namespace {

// Types steps into the editor's rows in a started window, lets VldtChTsk turn them into the step
// tables, and checks the outcome in those tables, in a frame built by EncPrgSlots or in the colour
// of a field. A test picks its model with useModel before typing, because the checks on a row
// depend on the model. The last test types nothing and looks at what start itself loads. The link
// flag is global, so TearDown clears it again after useModel has set it.
class EditorFrames : public StartupTest {
 protected:
  void useModel(int item) {
    MF->Settings.ComboBoxDTp->setItemIndex(item);
    ApplyDvcTp(0);
    SetLngTxts();
    AnlzLnk = 1;
    ChSt.fill(1);
  }
  // The units are indexes into the row's unit lists, so those lists must have their items before
  // this is called.
  void typeRow(int r, int mode, std::array<const char*, 3> values, std::array<int, 3> units) {
    StpRowCtrls& row = MF->Tasks.StpRow[r];
    row.StpRowMd->setItemIndex(mode);
    plat::Edit* edits[3] = {row.StpRowV1, row.StpRowV2, row.StpRowV3};
    plat::ComboBox* lists[3] = {row.StpRowU1, row.StpRowU2, row.StpRowU3};
    for (int i = 0; i < 3; ++i) {
      lists[i]->setItemIndex(units[i]);
      edits[i]->setText(QString::fromLatin1(values[i]));
    }
  }
  void TearDown() override {
    AnlzLnk = 0;
    StartupTest::TearDown();
  }
};

TEST_F(EditorFrames, ImpulseStepContinuesInTheSlotBelow) {
  start();
  useModel(4);  // QVMB2
  VldtChTsk();  // the unit lists take their items
  typeRow(3, 14, {"2", "10", "500"}, {0, 0, 1});
  typeRow(4, 0, {"5", "4.2", "1"}, {0, 0, 2});
  VldtChTsk();
  ASSERT_EQ(StpMd[0][3], 14);
  ASSERT_EQ(StpMd[0][4], 0);
  std::array<uint8_t, 512> frame{};
  EncPrgSlots(0, false, frame.data());
  // Slots are ten bytes each from byte 24: row 3 starts at 54, where its code 14 is checked below,
  // and row 4 at 64.
  const uint8_t* next = frame.data() + 24 + 10 * 4;
  EXPECT_EQ(next[0], 0);  // the second row's own code
  // The typed 1 with unit index 2 is expected as 3600.0, an hour in seconds. Each code is laid out
  // high byte first.
  const uint32_t p4 = EncF20E4(5.0), p6 = EncF20E4(3600.0);
  const uint16_t p5 = EncF11E5U(4.2);
  EXPECT_EQ((std::array<uint8_t, 9>{next[1], next[2], next[3], next[4], next[5], next[6], next[7], next[8], next[9]}),
            (std::array<uint8_t, 9>{uint8_t(p4 >> 16), uint8_t(p4 >> 8), uint8_t(p4), uint8_t(p5 >> 8), uint8_t(p5), uint8_t(p6 >> 16),
                                    uint8_t(p6 >> 8), uint8_t(p6), 0}));
  EXPECT_EQ(frame[24 + 30], 14);
}

TEST_F(EditorFrames, ScanningRNeedsCountsOnTheLowVoltageLine) {
  start();
  useModel(0);  // QVMA1
  VldtChTsk();
  typeRow(3, 12, {"100", "10", "1"}, {1, 0, 1});  // 10 R to 1 kR at 100 R/s
  VldtChTsk();
  EXPECT_EQ(MF->Tasks.StpRow[3].StpRowV3->colour(), plat::clBadInput);
  EXPECT_EQ(StpP2[0][3], -1000.0);
  typeRow(3, 12, {"100", "10", "20"}, {1, 0, 0});
  VldtChTsk();
  EXPECT_EQ(MF->Tasks.StpRow[3].StpRowV3->colour(), plat::clWindow);
  useModel(4);  // no count check outside the low-voltage line
  // The same entries as the refused row above, so only the model differs.
  typeRow(3, 12, {"100", "10", "1"}, {1, 0, 1});
  VldtChTsk();
  EXPECT_EQ(MF->Tasks.StpRow[3].StpRowV3->colour(), plat::clWindow);
}

TEST_F(EditorFrames, TablesReloadAtStart) {
  ASSERT_TRUE(writeFixture(dir.file(QStringLiteral("u.csv")), "t;U\r\n0;3\r\n100;4.2\r\n"));
  // The paths are set from within start, so that they are in place when it reloads the tables.
  start([this] {
    TblRec[kTblU].Pth = dir.file(QStringLiteral("u.csv"));
    TblRec[kTblR].Pth = dir.file(QStringLiteral("missing.csv"));
  });
  EXPECT_EQ(TblRec[kTblU].TblLd, 1);
  EXPECT_EQ(TblRec[kTblU].DrtTbl, 100.0);
  EXPECT_EQ(TblRec[kTblR].TblLd, 0);
  // A failed load also clears the path, and gives the only message; the good table adds none.
  EXPECT_TRUE(TblRec[kTblR].Pth.isEmpty());
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("  Resistance table file could not be opened!")});
}

}  // namespace
