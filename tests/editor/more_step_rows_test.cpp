// Scanning, impulse, table, logger, pause and MPPT rows compiled into the
// step record, on low-voltage, mid-voltage and high-power models.
#include <cmath>

#include "editor_fixture.h"

using namespace editortest;
using plat::Colour;

namespace {

// Compiles program rows with RdPrgStpRw, or a whole task with VldtChTsk, and checks the step
// record, the step text and the look of the row. A test selects the model, links the channels,
// forms the group and calls CalcChGrps before it types a row, because limits and stored values
// depend on the model and the group size. Rows often compile once before the checked call, so that
// their lists hold the right items when a sub-range is chosen. Table steps also read TblRec, which
// their fixture fills directly.
constexpr Colour W = plat::clWindow;
// Yellow marks an accepted but notable setting, such as an open end voltage or a sub-range other
// than the first. Yellow alone does not refuse a row; a pink field does.
constexpr Colour Y = plat::clYellow;
constexpr Colour K = plat::clBadInput;
// Stored in the record for a voltage limit whose field is empty. A limit that was typed but
// refused is stored as 0 instead, so the two cases stay apart.
constexpr double kNS = -222.0;

// Positions in the unit lists of a row; none3 is the item without a unit. Only the position
// counts, so power rows reuse A for W and mA for mW.
enum { A = 0, mA = 1, uA = 2, none3 = 3 };
// The voltage list ends in empty items, and none2 picks the first of them. A number with such a
// unit is refused.
enum { V = 0, mV = 1, none2 = 2 };
enum { s = 0, mn = 1, h = 2, d = 3 };

// One row to type and what its compile must give. The numbers in the record are in base units and
// per channel where the group shares the value: 20 A typed for a group of two is expected as 10.
struct Case {
  const char* name;
  uint8_t model;
  int group;
  int row;
  RowInput in;
  RowInput below;  // the second row of an impulse step (mode ignored)
  int subRange;    // item of the row's (or, for Impulses U, the row below's) sub-range list
  bool ok;
  // Code expected in StpMd, which need not equal the list item. Item 14 becomes 13 on kQVMA1, and
  // on a row with the short list item 17 becomes 16 there. On kQVMB12 the short items 18 and 19
  // become 22 and 23.
  uint8_t md;
  std::array<double, 6> p;
  const char* text;
  std::array<Colour, 3> colours;  // value edits 1..3 of the row (0: not checked)
};

// The third value of a scanning step is its length in seconds, here 0.5 V at 10 mV/s, about 50 s.
// The record is compared exactly, so the figure is built from the same products with 0.001 that a
// unit conversion gives; a plain 50 could miss by a rounding error.
const double kScanU = std::fabs(1.0 - 500 * 0.001) / (10 * 0.001);

// Grouping acts differently by quantity. For three channels 25 A passes as 25/3 each, while 35 A
// exceeds the limit and is stored as 0. Resistances go the other way: for two channels 10 R to 20
// R is stored as -20 and -40, and at 100 R/s the scan lasts 20 / 100 / 2 = 0.1 s. MPPT halves the
// rate from 1.5 to 0.75 but keeps the 60 W.
const Case kCases[] = {
    // ---- Scanning ----
    {"ScanningU", kQVMB2, 1, 0, {9, "10", mV, "1", V, "500", mV}, {}, 2, true, 9, {1.0, 0.5, kScanU, 0, 0, 0},
     " 1 Scanning U 10mV/s frm 1V to 500mV. I subrange 500mA.", {W, Y, W}},
    {"ScanningUNegativeOnLowVoltage", kQVMA1, 1, 3, {9, "1", V, "-1", V, "3", V}, {}, 0, true, 9, {-1.0, 3.0, 4.0, 0, 0, 0},
     " 4 Scanning U 1V/s frm -1V to 3V. I subrange 2.5A.", {W, Y, W}},
    {"ScanningUStartOnEmptyUnit", kQVMB2, 1, 3, {9, "1", V, "3", none2, "4", V}, {}, 0, false, 9, {0.0, 4.0, 4.0, 0, 0, 0},
     " 4 Scanning U 1V/s frm 3 to 4V. I subrange 10A.", {W, K, W}},
    {"ScanningIGroupOfTwo", kQVMB2, 2, 3, {10, "1", A, "20", A, "0", A}, {}, 0, true, 10, {10.0, 0.0, 20.0, 0, 0, 0},
     " 4 Scanning I 1A/s frm 20A to 0A. ESR: Not meas.", {W, W, W}},
    {"ScanningIAboveGroupCurrent", kQVMB2, 2, 3, {10, "1", A, "21", A, "0", A}, {}, 0, false, 10, {0.0, 0.0, 0.0, 0, 0, 0},
     " 4 Scanning I 1A/s frm 21A to 0A. ESR: Not meas.", {K, K, W}},
    {"ScanningITooShortPerChannel", kQVMB2, 2, 3, {10, "2", A, "0.3", A, "0", A}, {}, 0, false, 10, {0.15, 0.0, 0.0, 0, 0, 0},
     " 4 Scanning I 2A/s frm 0.3A to 0A. ESR: Not meas.", {K, W, W}},
    {"ScanningZeroRate", kQVMB2, 1, 3, {10, "0", A, "1", A, "0", A}, {}, 0, false, 10, {1.0, 0.0, 0.0, 0, 0, 0},
     " 4 Scanning I 0A/s frm 1A to 0A. ESR: Not meas.", {K, W, W}},
    {"ScanningStartEqualsEnd", kQVMB2, 1, 3, {9, "1", V, "3", V, "3", V}, {}, 0, false, 9, {3.0, 3.0, 0.0, 0, 0, 0},
     " 4 Scanning U 1V/s frm 3V to 3V. I subrange 10A.", {K, Y, W}},
    {"ScanningPDischargeToCharge", kQVMB2, 1, 3, {11, "10", A, "-60", A, "40", A, false, 6, 5}, {}, 0, true, 11, {-60.0, 40.0, 10.0, 0, 0, 0},
     " 4 Scanning P 10W/s frm -60W to 40W. Period ESR: 1min. Duration ESR: 1s.", {W, W, W}},
    {"ScanningRAlone", kQVMB12, 1, 3, {12, "100", 1, "10", 0, "1", 1}, {}, 0, true, 12, {-10.0, -1000.0, 990.0 / 100, 0, 0, 0},
     " 4 Scanning R 100R/s frm 10R to 1kR. ESR: Not meas.", {W, W, W}},
    {"ScanningRGroupOfTwo", kQVMB12, 2, 3, {12, "100", 1, "10", 0, "20", 0}, {}, 0, true, 12, {-20.0, -40.0, 20.0 / 100 / 2, 0, 0, 0},
     " 4 Scanning R 100R/s frm 10R to 20R. ESR: Not meas.", {W, W, W}},
    {"ScanningRRateOnEmptyUnit", kQVMB12, 1, 3, {12, "100", 3, "10", 0, "1", 1}, {}, 0, false, 12, {-10.0, -1000.0, 0.0, 0, 0, 0},
     " 4 Scanning R 100 frm 10R to 1kR. ESR: Not meas.", {K, W, W}},
    // ---- Impulses ----
    {"ImpulsesI", kQVMB2, 1, 3, {14, "2", A, "10", s, "500", mA}, {0, "5", s, "4.2", V, "1", h}, 0, true, 14, {2.0, 0.5, 10.0, 5.0, 4.2, 3600.0},
     " 4 Impulses I 2A on 10s and 500mA on 5s to 4.2V or 1h.", {W, W, W}},
    {"ImpulsesINoEndVoltage", kQVMB2, 1, 3, {14, "2", A, "10", s, "500", mA}, {0, "5", s, "", V, "1", h}, 0, true, 14, {2.0, 0.5, 10.0, 5.0, kNS, 3600.0},
     " 4 Impulses I 2A on 10s and 500mA on 5s during 1h.", {W, W, W}},
    {"ImpulsesILowVoltage", kQVMA1, 1, 3, {14, "2", A, "10", s, "-500", mA}, {0, "5", s, "-1", V, "1", h}, 0, true, 13, {2.0, -0.5, 10.0, 5.0, -1.0, 3600.0},
     " 4 Impulses I 2A on 10s and -500mA on 5s to -1V or 1h.", {W, W, W}},
    {"ImpulsesIGroupOfThree", kQVMB12, 3, 3, {14, "25", A, "10", s, "35", A}, {0, "5", s, "", V, "1", h}, 0, false, 14, {25.0 / 3, 0.0, 10.0, 5.0, kNS, 3600.0},
     " 4 Impulses I 25A on 10s and 35A on 5s during 1h.", {W, W, K}},
    {"ImpulsesIZeroLevel", kQVMB2, 1, 3, {14, "0", A, "10", s, "-1", A}, {0, "5", s, "", V, "1", d}, 0, false, 14, {0.0, -1.0, 10.0, 5.0, kNS, 86400.0},
     " 4 Impulses I 0A on 10s and -1A on 5s during 1d.", {K, W, W}},
    {"ImpulsesPSigns", kQVMB2, 1, 3, {15, "-60", A, "10", s, "60", A}, {0, "5", s, "", V, "1", h}, 0, false, 15, {-60.0, 0.0, 10.0, 5.0, kNS, 3600.0},
     " 4 Impulses P -60W on 10s and 60W on 5s during 1h.", {W, W, K}},
    {"ImpulsesPBelowLeastPower", kQVMB2, 1, 3, {15, "0.5", mA, "10", s, "1", A}, {0, "5", s, "", V, "1", h}, 0, false, 15, {0.0, 1.0, 10.0, 5.0, kNS, 3600.0},
     " 4 Impulses P 0.5mW on 10s and 1W on 5s during 1h.", {K, W, W}},
    {"ImpulsesRGroupOfTwo", kQVMH1, 2, 3, {16, "1", 0, "10", s, "2", 0}, {0, "5", s, "0.2", V, "1", h}, 0, false, 16, {2.0, 4.0, 10.0, 5.0, 0.0, 3600.0},
     " 4 Impulses R 1R on 10s and 2R on 5s to 0.2V or 1h.", {W, W, W}},
    {"ImpulsesIEndVoltageBelowResistanceLimit", kQVMH1, 1, 3, {14, "1", A, "10", s, "2", A}, {0, "5", s, "0.2", V, "1", h}, 0, true, 14, {1.0, 2.0, 10.0, 5.0, 0.2, 3600.0},
     " 4 Impulses I 1A on 10s and 2A on 5s to 0.2V or 1h.", {W, W, W}},
    {"ImpulsesPhaseTooShort", kQVMB2, 1, 3, {14, "1", A, "0.05", s, "2", A}, {0, "5", s, "", V, "1", h}, 0, false, 14, {1.0, 2.0, 0.0, 5.0, kNS, 3600.0},
     " 4 Impulses I 1A on 0.05s and 2A on 5s during 1h.", {W, K, W}},
    {"ImpulsesU", kQVMH1, 1, 9, {13, "3.6", V, "10", s, "3", V}, {0, "20", s, "", V, "2", h}, 2, true, 13, {3.6, 3.0, 10.0, 20.0, kNS, 7200.0},
     "10 Impulses U 3.6V on 10s and 3V on 20s during 2h. I subrange 1A.", {W, W, W}},
    {"ImpulsesUAboveHighestVoltage", kQVMH1, 1, 9, {13, "45", V, "10", s, "3", none2}, {0, "20", s, "9", V, "2", h}, 0, false, 13, {0.0, 0.0, 10.0, 20.0, kNS, 7200.0},
     "10 Impulses U 45V on 10s and 3 on 20s during 2h. I subrange 30A.", {K, W, K}},
    {"ImpulsesOnRow47", kQVMB12, 1, 45, {14, "1", A, "1", s, "1", A}, {0, "1", s, "", V, "1", h}, 0, true, 14, {1.0, 1.0, 1.0, 1.0, kNS, 3600.0},
     "46 Impulses I 1A on 1s and 1A on 1s during 1h.", {W, W, W}},
    // ---- Logger U, Pause, MPPT ----
    {"LoggerU", kQVMB2, 1, 5, {21, "", 0, "3", V, "2", h}, {}, 0, true, 21, {0.0, 3.0, 7200.0, 0, 0, 0}, " 6 Logger U to 3V or 2h.", {0, W, W}},
    {"LoggerULowVoltage", kQVMA1, 1, 5, {21, "", 0, "-1", V, "2", h}, {}, 0, true, 16, {0.0, -1.0, 7200.0, 0, 0, 0}, " 6 Logger U to -1V or 2h.", {0, W, W}},
    {"LoggerUNegativeMidVoltage", kQVMB2, 1, 5, {21, "", 0, "-1", V, "2", h}, {}, 0, false, 21, {0.0, 0.0, 7200.0, 0, 0, 0}, " 6 Logger U to -1V or 2h.", {0, K, W}},
    {"LoggerUNoEnd", kQVMB2, 1, 5, {21, "", 0, "", V, "2", h}, {}, 0, true, 21, {0.0, kNS, 7200.0, 0, 0, 0}, " 6 Logger U during 2h.", {0, Y, W}},
    {"LoggerUEndOnEmptyUnit", kQVMB2, 1, 5, {21, "", 0, "3", none2, "", h}, {}, 0, false, 21, {0.0, 0.0, 0.0, 0, 0, 0}, " 6 Logger U to 3 or h.", {0, K, K}},
    {"LoggerUShortRowLowVoltage", kQVMA1, 1, 2, {17, "", 0, "", V, "1", h}, {}, 0, true, 16, {0.0, kNS, 3600.0, 0, 0, 0}, " 3 Logger U during 1h.", {0, Y, W}},
    {"Pause", kQVMB2, 1, 19, {22, "10", mn}, {}, 0, true, 22, {0.0, 0.0, 600.0, 0, 0, 0}, "20 Pause during 10min.", {W, 0, 0}},
    {"PauseTooShort", kQVMB2, 1, 19, {22, "0.05", s}, {}, 0, false, 22, {0.0, 0.0, 0.0, 0, 0, 0}, "20 Pause during 0.05s.", {K, 0, 0}},
    {"PauseShortRow", kQVMB12, 1, 44, {18, "", s}, {}, 0, false, 22, {0.0, 0.0, 0.0, 0, 0, 0}, "45 Pause during s.", {K, 0, 0}},
    {"Mppt", kQVMB2, 1, 3, {23, "10", 1, "50", 1, "1", h}, {}, 1, true, 23, {0.01, 0.05, 3600.0, 0, 0, 0},
     " 4 MPPT dP 10mSm/s to 50mW on 1h. I subrange 2A.", {W, W, W}},
    {"MpptGroupOfTwo", kQVMH1, 2, 3, {23, "1.5", 0, "60", 0, "1", h}, {}, 0, true, 23, {0.75, 60.0, 3600.0, 0, 0, 0},
     " 4 MPPT dP 1.5Sm/s to 60W on 1h. I subrange 30A.", {W, W, W}},
    {"MpptNegativePowerStep", kQVMB2, 1, 3, {23, "10", 1, "-50", 1, "1", h}, {}, 0, true, 23, {0.01, 0.05, 3600.0, 0, 0, 0},
     " 4 MPPT dP 10mSm/s to -50mW on 1h. I subrange 10A.", {W, W, W}},
    {"MpptEmptyUnits", kQVMB2, 1, 3, {23, "0.01", 3, "50", 3, "1", h}, {}, 0, false, 23, {0.01, 0.0, 3600.0, 0, 0, 0},
     " 4 MPPT dP 0.01 to 50 on 1h. I subrange 10A.", {W, K, W}},
    {"MpptRateTooSmall", kQVMB2, 1, 3, {23, "0.5", 2, "50", 1, "1", h}, {}, 0, false, 23, {0.0, 0.05, 3600.0, 0, 0, 0},
     " 4 MPPT dP 0.5uSm/s to 50mW on 1h. I subrange 10A.", {K, W, W}},
    {"MpptShortRow", kQVMB12, 1, 47, {19, "10", 1, "50", 1, "1", h}, {}, 0, true, 23, {0.01, 0.05, 3600.0, 0, 0, 0},
     "48 MPPT dP 10mSm/s to 50mW on 1h. I subrange 10A.", {W, W, W}},
};

// GoogleTest finds this overload through the argument's namespace, so a failure prints the name of
// the case rather than its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MoreStepKinds : public EditorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(MoreStepKinds, CompileToTheRecordAndText) {
  const Case& c = GetParam();
  useModel(c.model);
  linkAll();
  // The group is written into ChMstr first, because CalcChGrps derives GrpSz from it. With a wrong
  // size the per-channel figures below would mean nothing, hence the ASSERT.
  group(0, c.group);
  CalcChGrps();
  ASSERT_EQ(GrpSz[0], c.group);
  const int r = c.row;
  // The lists take the model's items first, as a pass over the rows does.
  setRow(r, c.in);
  RdPrgStpRw(0, r);
  // Codes 13 to 16 are the impulse kinds, which take up two rows. On kQVMA1 code 16 is Logger U, a
  // one-row kind, and has to be left out.
  const bool impulses = c.md >= 13 && c.md <= 16 && !(c.model == kQVMA1 && c.md == 16);
  if (impulses) {
    // The row below supplies the second phase time, the end voltage and the total time. ImpulsesI
    // takes 2 A, 10 s and 0.5 A from the first row and 5 s, 4.2 V and 1 h from the second,
    // recorded as 2, 0.5, 10, 5, 4.2, 3600.
    RowInput below = c.below;
    below.mode = 0;
    setRow(r + 1, below);
    row(r + 1).StpRowMd->setItemIndex(0);
  }
  // Impulses U has its sub-range list in the row below, the other kinds in the row itself.
  StpRowCtrls& ranges = (c.md == 13 && impulses) ? row(r + 1) : row(r);
  RdPrgStpRw(0, r);
  // setRow does not touch the sub-range. It is chosen here, after a compile, because the list must
  // already hold the items for this kind and model.
  ranges.StpRowESRI->setItemIndex(c.subRange);

  // The passes before only prepared the lists; the result, the record and the colours checked
  // below come from this call.
  EXPECT_EQ(RdPrgStpRw(0, r), c.ok);
  EXPECT_EQ(StpMd[0][r], c.md);
  const std::array<double, 6> got{StpP1[0][r], StpP2[0][r], StpP3[0][r], StpP4[0][r], StpP5[0][r], StpP6[0][r]};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.p[i]) << "StpP" << i + 1;
  EXPECT_EQ(StpTtl[0][r], QString::fromUtf8(c.text));
  const plat::Edit* edits[3] = {row(r).StpRowV1, row(r).StpRowV2, row(r).StpRowV3};
  for (int i = 0; i < 3; ++i)
    if (c.colours[i] != 0) {
      EXPECT_EQ(edits[i]->colour(), c.colours[i]) << "value " << i + 1;
    }
  if (impulses) {
    // The lower row of an impulse step must compile to an empty record, or it would count as a
    // step of its own. The call stands to the left of ||, so it also runs for refused cases and
    // the checks below read its outcome.
    EXPECT_TRUE(RdPrgStpRw(0, r + 1) || !c.ok);
    EXPECT_FALSE(row(r + 1).StpRowMd->visible());
    EXPECT_EQ(StpMd[0][r + 1], 0);
    EXPECT_EQ(StpP4[0][r + 1], 0.0);
    EXPECT_TRUE(StpTtl[0][r + 1].isEmpty());
  }
  EXPECT_EQ(StpCHdUnF[0][r], 0);
}

// The case name becomes part of the test name, so it must be unique and hold nothing but letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, MoreStepKinds, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, ImpulseRowsArrangement) {
  linkAll();
  CalcChGrps();
  setRow(3, {14, "1", 0, "1", 0, "1", 0});
  // Item 8 stays selected in row 4 while that row is hidden under the impulse step. When row 3
  // turns into a one-row kind, row 4 compiles to 8 without being typed again.
  setRow(4, {8, "1", 0, "1", 0, "1", 0});
  VldtChTsk();
  EXPECT_FALSE(row(4).StpRowMd->visible());
  EXPECT_TRUE(row(4).StpRowL1->visible());
  EXPECT_EQ(row(4).StpRowL2->caption(), QStringLiteral("to"));
  EXPECT_EQ(row(4).StpRowL3->caption(), QStringLiteral("or"));
  EXPECT_EQ(row(3).StpRowL2->caption(), QStringLiteral("on"));
  EXPECT_EQ(row(3).StpRowL3->caption(), QStringLiteral("and"));
  EXPECT_EQ(row(4).StpRowU2->items(), (QStringList{"V", "mV", "", ""}));
  EXPECT_FALSE(row(3).StpRowESRPrd->visible());
  // Back to a one-row kind: the row below compiles on its own again.
  setRow(3, {8, "1", 0});
  VldtChTsk();
  EXPECT_TRUE(row(4).StpRowMd->visible());
  EXPECT_EQ(StpMd[0][4], 8);
}

TEST_F(EditorTest, ImpulsesUSubRangeFollowsModelAndGroup) {
  useModel(kQVMB12);
  linkAll();
  CalcChGrps();
  setRow(3, {13, "3", 0, "1", 0, "3", 0});
  setRow(4, {0, "1", 0, "", 0, "1", 2});
  VldtChTsk();
  // The item is set between two checks: the first fills the list for kQVMB12, the second takes the
  // choice and colours it.
  row(4).StpRowESRI->setItemIndex(3);
  VldtChTsk();
  EXPECT_TRUE(row(4).StpRowESRI->visible());
  EXPECT_EQ(row(4).StpRowESRI->colour(), plat::clYellow);
  EXPECT_FALSE(row(4).StpRowV2->visible());
  useModel(kQVMM);  // three sub-ranges: the index falls to the last
  VldtChTsk();
  EXPECT_EQ(row(4).StpRowESRI->items(), (QStringList{"5A", "1A", "200mA"}));
  EXPECT_EQ(row(4).StpRowESRI->itemIndex(), 2);
  useModel(kQVMH1);
  group(0, 2);
  VldtChTsk();
  // The list disappears for a group on kQVMH1, but its index 2 is kept and still names the
  // sub-range in the step text.
  EXPECT_FALSE(row(4).StpRowESRI->visible());
  EXPECT_FALSE(row(4).StpRowL5->visible());
  EXPECT_TRUE(StpTtl[0][3].endsWith(QStringLiteral(". I subrange 1A.")));
}

TEST_F(EditorTest, ScanningRCountsOnTheLowVoltageLine) {
  useModel(kQVMA1);
  linkAll();
  CalcChGrps();
  std::vector<double> ranged, fixed;
  // This hook stands in for the choice of a range: it leaves the range in PrgRngCd and returns the
  // counts. The other hook must then be asked with that same range, 1, for the second resistance.
  resistanceRangeCount = [&](int ch, double ohm) {
    ranged.push_back(ohm);
    PrgRngCd[ch] = 1;
    return -20000;
  };
  resistanceFixedCount = [&](int range, double ohm) {
    EXPECT_EQ(range, 1);
    fixed.push_back(ohm);
    return -320;  // too few counts
  };
  setRow(3, {12, "100", 1, "1", 1, "10", 0});  // from 1 kR down to 10 R
  EXPECT_FALSE(RdPrgStpRw(0, 3));
  // The scan runs from 1000 to 10 Ohm, so here the smaller resistance is the end value. It picks
  // the range, and the start value is then counted on that range.
  EXPECT_EQ(ranged, std::vector<double>{-10.0});  // the smaller resistance chooses the range
  EXPECT_EQ(fixed, std::vector<double>{-1000.0});
  EXPECT_EQ(row(3).StpRowV3->colour(), plat::clBadInput);
  EXPECT_EQ(StpP2[0][3], -10.0);  // the value stays
  // 640 counts suffice where 320 did not, so the same row is accepted without being typed again
  // and its pink field clears.
  resistanceFixedCount = [](int, double) { return -640; };
  EXPECT_TRUE(RdPrgStpRw(0, 3));
  EXPECT_EQ(row(3).StpRowV3->colour(), plat::clWindow);
  // The hooks are not local to this test, and the first one refers to vectors that are. They must
  // be cleared before the test returns, which a failing ASSERT placed above would prevent.
  resistanceRangeCount = nullptr;
  resistanceFixedCount = nullptr;
}

// ---- Table steps ----

class TableSteps : public EditorTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since it creates the form and resets the table state. It leaves
    // kQVMB12 selected, so the model changes here, before the groups are calculated.
    EditorTest::SetUp();
    useModel(kQVMB2);
    linkAll();
    CalcChGrps();
  }
  // A loaded table scaled for execution to mn .. mx over the given seconds.
  void loaded(int k, double mn, double mx, double seconds, double first = 1.0) {
    // Writes the executed values directly, without a refresh of the tables page, so mn and mx are
    // not scaled again. Offset 0.5 and multiplier 2 matter for the first value alone: 1 becomes (1
    // + 0.5) x 2 = 3.
    TblRecord& t = TblRec[k];
    t.TblLd = 1;
    t.MnVl = mn;
    t.MxVl = mx;
    t.DrtVl = seconds;
    t.FrstVl = first;
    t.OftVl = 0.5;
    t.MltVl = 2.0;
  }
};

TEST_F(TableSteps, TableIWithinTheModel) {
  loaded(kTblI, -5, 5, 600);
  setRow(4, {18, "", 0, "2.5", V, "4.2", V});
  // Cleared by hand so that the 1 checked below can come from nothing but the compile of this row.
  ChTblUse[0] = 0;
  EXPECT_TRUE(RdPrgStpRw(0, 4));
  EXPECT_EQ(StpMd[0][4], 18);
  EXPECT_EQ(StpP1[0][4], 2.5);
  EXPECT_EQ(StpP2[0][4], 4.2);
  EXPECT_EQ(StpP5[0][4], 3.0);  // (1 + 0.5) x 2
  EXPECT_EQ(StpP3[0][4], 0.0);
  EXPECT_EQ(row(4).StpRowMd->colour(), plat::clWindow);
  EXPECT_EQ(ChTblUse[0], 1);
  EXPECT_EQ(StpTtl[0][4], QStringLiteral(" 5 Table I between 2.5V and 4.2V."));
  EXPECT_FALSE(row(4).StpRowV1->visible());
  EXPECT_EQ(row(4).StpRowL2->caption(), QStringLiteral("between"));
}

// A table step against its table as scaled for execution; one whose
// table's file is still being read is not refused but shows yellow (a
// Start waits for the read and checks it then), while another table's read
// excuses nothing.
TEST_F(TableSteps, TableCheckAgainstTheModel) {
  struct Case {
    int kind, k;
    double mn, mx, seconds;
    bool loaded, ok;
    int reading = -1;  // the table whose file is being read
  };
  // The limits need not be symmetric: for Table P 40 passes and 60 fails on the charge side, while
  // -60 passes and -80 fails on the other. The lower ends of U and R count too, as 0.1 V passes
  // and 0.0 V fails, and 0.2 Ohm passes and 0.1 Ohm fails.
  const Case cases[] = {
      {18, kTblI, -5, 5, 600, false, true, kTblI},   // being read
      {18, kTblI, -5, 12, 600, true, true, kTblI},   // being read anew
      {18, kTblI, -5, 5, 600, false, false, kTblU},  // another table being read
      {18, kTblI, -5, 12, 600, true, false},      // above the largest current
      {18, kTblI, -5, 5, 600, false, false},      // not loaded
      {18, kTblI, -5, 5, 0.05, true, false},      // too short
      {18, kTblI, -5, 5, -1e15, true, false},     // duration unknown
      {19, kTblP, -60, 40, 600, true, true},
      {19, kTblP, -60, 60, 600, true, false},     // above the largest charge power
      {19, kTblP, -80, 40, 600, true, false},     // below the largest discharge power
      {17, kTblU, 0.1, 20, 600, true, true},
      {17, kTblU, 0.0, 20, 600, true, false},
      {20, kTblR, 0.2, 10000, 600, true, true},
      {20, kTblR, 0.1, 100, 600, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ResetTableState();
    loaded(c.k, c.mn, c.mx, c.seconds);
    TblRec[c.k].TblLd = c.loaded ? 1 : 0;
    if (c.reading >= 0) tableReading[static_cast<size_t>(c.reading)] = 1;
    setRow(4, {c.kind, "", 0, "", V, "", V});
    ChTblUse[0] = 0;
    EXPECT_EQ(RdPrgStpRw(0, 4), c.ok);
    // The read of the step's own table is tested first, so yellow wins over both other colours.
    // The default of -1 matches no table.
    EXPECT_EQ(row(4).StpRowMd->colour(),
              c.reading == c.k ? plat::clYellow : c.ok ? plat::clWindow : plat::clBadInput);
    EXPECT_EQ(StpMd[0][4], c.kind);  // compiled all the same
    EXPECT_EQ(StpP5[0][4], 3.0);
    // A refused table step is still compiled and still marks the channel as a table user; the
    // refusal shows in the return value and the colour.
    EXPECT_EQ(ChTblUse[0], 1);
  }
}

TEST_F(TableSteps, VoltageLimitsAndTexts) {
  // All four tables are loaded and within the model, so a refusal below can come from the voltage
  // fields alone.
  loaded(kTblI, -5, 5, 600);
  loaded(kTblP, -5, 5, 600);
  loaded(kTblR, 1, 5, 600);
  loaded(kTblU, 1, 5, 600);
  struct Case {
    int row;
    RowInput in;
    bool ok;
    double p1, p2;
    const char* text;
    Colour c2, c3;
  };
  const Colour W = plat::clWindow, Y = plat::clYellow, K = plat::clBadInput;
  // StpP1 takes the lower limit and StpP2 the upper, which must be truly greater: 2.5 V against
  // 2500 mV is equal and refused, and StpP2 becomes 0. An open limit is stored as -222 and dropped
  // from the text. Table R has a single end voltage, so its StpP2 stays 0.
  const Case cases[] = {
      {4, {18, "", 0, "4.2", V, "2.5", V}, false, 4.2, 0.0, " 5 Table I between 4.2V and 2.5V.", W, K},
      {4, {18, "", 0, "2.5", V, "2500", mV}, false, 2.5, 0.0, " 5 Table I between 2.5V and 2500mV.", W, K},
      {4, {18, "", 0, "", V, "4.2", V}, true, -222.0, 4.2, " 5 Table I no more 4.2V.", Y, W},
      {4, {18, "", 0, "2.5", V, "", V}, true, 2.5, -222.0, " 5 Table I not less 2.5V.", W, Y},
      {4, {18, "", 0, "", V, "", V}, true, -222.0, -222.0, " 5 Table I.", Y, Y},
      {4, {18, "", 0, "2.5", none2, "", V}, false, 0.0, -222.0, " 5 Table I not less 2.5.", K, Y},
      {4, {18, "", 0, "x", V, "3", V}, false, 0.0, 3.0, " 5 Table I between xV and 3V.", K, W},
      {11, {19, "", 0, "3", V, "", V}, true, 3.0, -222.0, "12 Table P not less 3V.", W, Y},
      {7, {19, "", 0, "", V, "", V}, true, -222.0, -222.0, " 8 Table P.", Y, Y},
      {2, {16, "", 0, "", V, "", V}, true, -222.0, 0.0, " 3 Table R.", Y, 0},
      {2, {16, "", 0, "3", V, "", V}, true, 3.0, 0.0, " 3 Table R to 3V.", W, 0},
      {9, {17}, true, 0.0, 0.0, "10 Table U. I subrange 2A.", 0, 0},
      {44, {13}, true, 0.0, 0.0, "45 Table U. I subrange 2A.", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    setRow(c.row, c.in);
    RdPrgStpRw(0, c.row);
    // Item 1 is set on every case, but the sub-range appears in the text of Table U alone.
    row(c.row).StpRowESRI->setItemIndex(1);
    EXPECT_EQ(RdPrgStpRw(0, c.row), c.ok);
    EXPECT_EQ(StpP1[0][c.row], c.p1);
    EXPECT_EQ(StpP2[0][c.row], c.p2);
    EXPECT_EQ(StpTtl[0][c.row], QString::fromUtf8(c.text));
    if (c.c2) {
      EXPECT_EQ(row(c.row).StpRowV2->colour(), c.c2);
    }
    if (c.c3) {
      EXPECT_EQ(row(c.row).StpRowV3->colour(), c.c3);
    }
  }
  // Rows 2 and 44 offer a shorter list, where item 16 stands for code 20 and item 13 for code 17.
  EXPECT_EQ(StpMd[0][2], 20);
  EXPECT_EQ(StpMd[0][44], 17);
  EXPECT_EQ(row(44).StpRowESRI->colour(), plat::clYellow);
}

TEST_F(TableSteps, TableUSubRangeHiddenInAnInstrumentGroup) {
  useModel(kQVMH1);
  group(0, 2);
  // RdPrgStpRw is called directly here, so the new group has to be calculated first.
  CalcChGrps();
  loaded(kTblU, 1, 5, 600);
  setRow(3, {17});
  RdPrgStpRw(0, 3);
  row(3).StpRowESRI->setItemIndex(2);
  EXPECT_TRUE(RdPrgStpRw(0, 3));
  EXPECT_FALSE(row(3).StpRowESRI->visible());
  EXPECT_FALSE(row(3).StpRowL5->visible());
  // Hiding the list neither resets its index nor its colour, and the compiled text still follows
  // item 2.
  EXPECT_EQ(row(3).StpRowESRI->colour(), plat::clYellow);
  EXPECT_EQ(StpTtl[0][3], QStringLiteral(" 4 Table U. I subrange 1A."));
}

TEST_F(TableSteps, NoTablesOnTheLowVoltageLine) {
  useModel(kQVMA1);
  loaded(kTblI, -1, 1, 600);
  for (int item : {17, 18, 19, 20}) {
    setRow(3, {item, "", 0, "3", V, "4", V});
    ChTblUse[0] = 0;
    EXPECT_TRUE(RdPrgStpRw(0, 3));
    EXPECT_EQ(StpMd[0][3], 0);
    EXPECT_TRUE(StpTtl[0][3].isEmpty());
    EXPECT_EQ(ChTblUse[0], 0);
    EXPECT_FALSE(row(3).StpRowV2->visible());
  }
}

TEST_F(TableSteps, TaskCheckClearsAndSetsTableUse) {
  validTaskFields();
  // A mark left by an earlier program. The task check must clear it before it compiles the rows,
  // as no row here sets or resets it.
  ChTblUse[0] = 1;
  setRow(3, {8, "1", 0});
  VldtChTsk();
  EXPECT_EQ(ChTblUse[0], 0);
  loaded(kTblP, -5, 5, 600);
  setRow(5, {19});
  VldtChTsk();
  EXPECT_EQ(ChTblUse[0], 1);
  EXPECT_EQ(PrgOk, 1);
  // Only the loaded mark changes, so the same program turns from good to refused and Start is
  // disabled with it.
  TblRec[kTblP].TblLd = 0;
  VldtChTsk();
  EXPECT_EQ(PrgOk, 0);
  EXPECT_FALSE(tasks().BStart->enabled());
}

}  // namespace
