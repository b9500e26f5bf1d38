// The charge, discharge and rest rows compiled into the step record: values,
// units, bounds, group scaling, signs, flags, colours and step texts.
#include <cmath>

#include "editor_fixture.h"

using namespace editortest;
using plat::Colour;

namespace {

constexpr Colour W = plat::clWindow;
// Yellow marks an empty end value that is allowed, and in the CV rows also the accepted voltage in
// the first edit.
constexpr Colour Y = plat::clYellow;
constexpr Colour K = plat::clBadInput;  // light pink
// Stored for an end current or voltage that was left empty where that is allowed. It must stay
// distinct from 0.0, which the record holds for a refused value.
constexpr double kNS = -222.0;

// Unit items: current / voltage / time / resistance lists.
enum { A = 0, mA = 1, uA = 2, none3 = 3 };
// The values are positions in the unit list, not factors. The last item of the current and voltage
// lists is empty, and a number typed beside it is refused, as in ChargeCcEndOnEmptyUnit.
enum { V = 0, mV = 1, none2 = 2 };
enum { s = 0, mn = 1, h = 2, d = 3 };
enum { R = 0, kR = 1 };

struct Case {
  const char* name;
  uint8_t model;
  // Current and power are divided among the channels and resistance is multiplied, while voltages
  // and times stay as typed: 20A in a group of three is 20/3 each, 10R in a group of two is 20.
  int group;  // size of the group channel 1 heads
  int row;
  RowInput in;
  bool ok;
  uint8_t md;
  // Kept in base units, so 100mA is 0.1, 5kR is 5000 and 2h is 7200. A discharge current is
  // negative whether it was typed with a minus or not. A rest has its time typed in the first
  // edit, yet it goes into p3.
  double p1, p2, p3;
  // desr is 15 minus the chosen list index: index 5 gives 10, and index 0 gives 15. A charge CV
  // row stores 0 in all three even when its controls are set.
  uint8_t chdu, pesr, desr;
  const char* text;
  Colour c1, c2, c3;  // colours of the three value edits
};

// Several cases mark the edge of a rule. An empty end voltage passes for CC but not for CR; an end
// of -1V passes on kQVMA1 when discharging but not when charging; 42949672 seconds passes and one
// more does not. A refused value becomes 0 in its own field, while the rest of the row is still
// compiled and the step text still shows what was typed.
const Case kCases[] = {
    {"ChargeCcAlone", kQVMB2, 1, 3, {1, "1.5", A, "4.2", V, "2", h}, true, 1, 1.5, 4.2, 7200.0, 0, 0, 15,
     " 4 Charge CC 1.5A to 4.2V or 2h. ESR: Not meas.", W, W, W},
    {"ChargeCcWithDuAndEsr", kQVMB2, 1, 3, {1, "1.5", A, "4.2", V, "2", h, true, 6, 5}, true, 1, 1.5, 4.2, 7200.0, 1, 6, 10,
     " 4 Charge CC 1.5A to 4.2V or 2h or -dU 5mV. Period ESR: 1min. Duration ESR: 1s.", W, W, W},
    {"ChargeCcNoEndVoltage", kQVMB2, 1, 3, {1, "1.5", A, "", V, "2", h}, true, 1, 1.5, kNS, 7200.0, 0, 0, 15,
     " 4 Charge CC 1.5A during 2h. ESR: Not meas.", W, Y, W},
    {"ChargeCcEndOnEmptyUnit", kQVMB2, 1, 3, {1, "1.5", A, "4.2", none2, "2", h}, false, 1, 1.5, 0.0, 7200.0, 0, 0, 15,
     " 4 Charge CC 1.5A to 4.2 or 2h. ESR: Not meas.", W, K, W},
    {"ChargeCcCurrentOnEmptyUnit", kQVMB2, 1, 3, {1, "2", none3, "4.2", V, "2", h}, false, 1, 0.0, 4.2, 7200.0, 0, 0, 15,
     " 4 Charge CC 2 to 4.2V or 2h. ESR: Not meas.", K, W, W},
    {"ChargeCcGroupOfThree", kQVMB12, 3, 3, {1, "20", A, "", V, "1", h}, true, 1, 20.0 / 3, kNS, 3600.0, 0, 0, 15,
     " 4 Charge CC 20A during 1h. ESR: Not meas.", W, Y, W},
    {"ChargeCcNegativeCurrent", kQVMB2, 1, 3, {1, "-1", A, "", V, "1", h}, false, 1, 0.0, kNS, 3600.0, 0, 0, 15,
     " 4 Charge CC -1A during 1h. ESR: Not meas.", K, Y, W},
    {"DischargeCcMinusTyped", kQVMB2, 1, 5, {4, "-2", A, "", V, "1", h}, true, 4, -2.0, kNS, 3600.0, 0, 0, 15,
     " 6 Discharge CC -2A during 1h. ESR: Not meas.", W, Y, W},
    {"DischargeCcPlusTyped", kQVMB2, 1, 5, {4, "2", A, "", V, "1", h}, true, 4, -2.0, kNS, 3600.0, 0, 0, 15,
     " 6 Discharge CC 2A during 1h. ESR: Not meas.", W, Y, W},
    {"ChargeCcBelowLeastCurrent", kQVMA1, 1, 3, {1, "1", uA, "", V, "1", h}, false, 1, 0.0, kNS, 3600.0, 0, 0, 15,
     " 4 Charge CC 1uA during 1h. ESR: Not meas.", K, Y, W},
    {"ChargeEndBelowZeroLowVoltage", kQVMA1, 1, 3, {1, "1", A, "-1", V, "1", h}, false, 1, 1.0, 0.0, 3600.0, 0, 0, 15,
     " 4 Charge CC 1A to -1V or 1h. ESR: Not meas.", W, K, W},
    {"DischargeEndBelowZeroLowVoltage", kQVMA1, 1, 3, {4, "1", A, "-1", V, "1", h}, true, 4, -1.0, -1.0, 3600.0, 0, 0, 15,
     " 4 Discharge CC 1A to -1V or 1h. ESR: Not meas.", W, W, W},
    {"ChargeCvZeroVoltsLowVoltage", kQVMA1, 1, 3, {3, "0", V, "", A, "1", h}, true, 3, 0.0, kNS, 3600.0, 0, 0, 0,
     " 4 Charge CV 0V during 1h.", Y, Y, W},
    {"ChargeCvZeroVoltsMidVoltage", kQVMB2, 1, 3, {3, "0", V, "", A, "1", h}, false, 3, 0.0, kNS, 3600.0, 0, 0, 0,
     " 4 Charge CV 0V during 1h.", K, Y, W},
    {"ChargeCvEndCurrentGroupOfTwo", kQVMB12, 2, 3, {3, "4.2", V, "100", mA, "1", h}, true, 3, 4.2, 0.1 / 2, 3600.0, 0, 0, 0,
     " 4 Charge CV 4.2V to 100mA or 1h.", Y, W, W},
    {"DischargeCrAlone", kQVMB12, 1, 3, {6, "10", R, "2", V, "1", h}, true, 6, 10.0, 2.0, 3600.0, 0, 0, 15,
     " 4 Discharge CR 10R to 2V or 1h. ESR: Not meas.", W, W, W},
    {"DischargeCrGroupOfTwo", kQVMB12, 2, 3, {6, "10", R, "2", V, "1", h}, true, 6, 20.0, 2.0, 3600.0, 0, 0, 15,
     " 4 Discharge CR 10R to 2V or 1h. ESR: Not meas.", W, W, W},
    {"DischargeCrKiloOhm", kQVMB12, 1, 3, {6, "5", kR, "2", V, "1", h}, true, 6, 5000.0, 2.0, 3600.0, 0, 0, 15,
     " 4 Discharge CR 5kR to 2V or 1h. ESR: Not meas.", W, W, W},
    {"DischargeCrEmptyEndVoltage", kQVMB12, 1, 3, {6, "10", R, "", V, "1", h}, false, 6, 10.0, 0.0, 3600.0, 0, 0, 15,
     " 4 Discharge CR 10R during 1h. ESR: Not meas.", W, K, W},
    {"DischargeCvRow12", kQVMB12, 1, 11, {7, "3", V, "0.1", A, "1", h}, true, 7, 3.0, -0.1, 3600.0, 0, 0, 0,
     "12 Discharge CV 3V to 0.1A or 1h.", Y, W, W},
    {"DischargeCvNoEndCurrent", kQVMB12, 1, 11, {7, "3", V, "", A, "1", h}, true, 7, 3.0, kNS, 3600.0, 0, 0, 0,
     "12 Discharge CV 3V during 1h.", Y, Y, W},
    {"TextsThatDoNotConvert", kQVMB12, 1, 3, {1, "1.2.3", A, "-", V, ".", h}, false, 1, 0.0, 0.0, 0.0, 0, 0, 15,
     " 4 Charge CC 1.2.3A to -V or .h. ESR: Not meas.", K, K, K},
    {"Rest", kQVMB2, 1, 3, {8, "30", mn}, true, 8, 0.0, 0.0, 1800.0, 0, 0, 0, " 4 Rest during 30min.", W, W, W},
    {"RestTooShort", kQVMB2, 1, 3, {8, "0.05", s}, false, 8, 0.0, 0.0, 0.0, 0, 0, 0, " 4 Rest during 0.05s.", K, W, W},
    {"RestFirstRow", kQVMB2, 1, 0, {8, "1", s}, true, 8, 0.0, 0.0, 1.0, 0, 0, 0, " 1 Rest during 1s.", W, W, W},
    {"RestTenthRow", kQVMB2, 1, 9, {8, "1", s}, true, 8, 0.0, 0.0, 1.0, 0, 0, 0, "10 Rest during 1s.", W, W, W},
    {"DischargeIgnoresDuBox", kQVMB2, 1, 5, {4, "1", A, "", V, "1", h, true}, true, 4, -1.0, kNS, 3600.0, 0, 0, 15,
     " 6 Discharge CC 1A during 1h. ESR: Not meas.", W, Y, W},
    {"ChargeCvKeepsNoEsrOrDu", kQVMB2, 1, 3, {3, "4.2", V, "", A, "1", h, true, 6, 5}, true, 3, 4.2, kNS, 3600.0, 0, 0, 0,
     " 4 Charge CV 4.2V during 1h.", Y, Y, W},
    {"ChargeCpGroupOfThree", kQVMB12, 3, 3, {2, "6", A, "", V, "1", h}, true, 2, 2.0, kNS, 3600.0, 0, 0, 15,
     " 4 Charge CP 6W during 1h. ESR: Not meas.", W, Y, W},
    {"DischargeCpMinusTyped", kQVMB12, 1, 3, {5, "-60", A, "", V, "1", h}, true, 5, -60.0, kNS, 3600.0, 0, 0, 15,
     " 4 Discharge CP -60W during 1h. ESR: Not meas.", W, Y, W},
    {"DischargeCpAboveGreatestPower", kQVMB12, 1, 3, {5, "80", A, "", V, "1", h}, false, 5, 0.0, kNS, 3600.0, 0, 0, 15,
     " 4 Discharge CP 80W during 1h. ESR: Not meas.", K, Y, W},
    {"TimeEqualToUpperBound", kQVMB12, 1, 3, {8, "42949672", s}, true, 8, 0.0, 0.0, 42949672.0, 0, 0, 0,
     " 4 Rest during 42949672s.", W, W, W},
    {"TimeJustAboveUpperBound", kQVMB12, 1, 3, {8, "42949673", s}, false, 8, 0.0, 0.0, 0.0, 0, 0, 0,
     " 4 Rest during 42949673s.", K, W, W},
    {"EsrPeriodKeptInInstrumentGroup", kQVMH1, 2, 3, {1, "2", A, "", V, "1", h, false, 6, 0}, true, 1, 1.0, kNS, 3600.0, 0, 6, 15,
     " 4 Charge CC 2A during 1h. Period ESR: 1min. Duration ESR: 1min.", W, Y, W},
};

// googletest finds this by argument-dependent lookup and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StepKinds : public EditorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(StepKinds, CompileToTheRecordAndText) {
  const Case& c = GetParam();
  useModel(c.model);
  linkAll();
  group(0, c.group);
  // The -dU limit belongs to the channel, not to the row, and item 1 is mV, which gives the "-dU
  // 5mV" in the step text.
  tasks().EditdU->setText(QStringLiteral("5"));
  tasks().ComboBdU->setItemIndex(1);
  setRow(c.row, c.in);
  CalcChGrps();
  // Scaling depends on the group size CalcChGrps worked out, so the test stops here if it is wrong
  // rather than report misleading values.
  ASSERT_EQ(GrpSz[0], c.group);

  EXPECT_EQ(RdPrgStpRw(0, c.row), c.ok);
  const int r = c.row;
  EXPECT_EQ(StpMd[0][r], c.md);
  // The comparison is exact, so the table writes quotients such as 20.0 / 3 instead of rounded
  // decimals.
  EXPECT_EQ(StpP1[0][r], c.p1);
  EXPECT_EQ(StpP2[0][r], c.p2);
  EXPECT_EQ(StpP3[0][r], c.p3);
  EXPECT_EQ(StpP4[0][r], 0.0);
  EXPECT_EQ(StpP5[0][r], 0.0);
  EXPECT_EQ(StpP6[0][r], 0.0);
  EXPECT_EQ(StpCHdUnF[0][r], c.chdu);
  EXPECT_EQ(StpPESR[0][r], c.pesr);
  EXPECT_EQ(StpDESR[0][r], c.desr);
  EXPECT_EQ(StpTtl[0][r], QString::fromUtf8(c.text));
  // -0.0 equals 0.0 in the comparison above, so the sign bit is tested separately; negating a
  // refused discharge value of 0 would produce it.
  EXPECT_FALSE(std::signbit(StpP1[0][r]) && StpP1[0][r] == 0.0) << "no negative zero";
  EXPECT_EQ(row(r).StpRowV1->colour(), c.c1);
  if (c.md != 8) {
    EXPECT_EQ(row(r).StpRowV2->colour(), c.c2);
    EXPECT_EQ(row(r).StpRowV3->colour(), c.c3);
  }
}

// The case names become parts of test names, so each must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, StepKinds, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, RowArrangementFollowsTheKind) {
  linkAll();
  CalcChGrps();
  struct Shown {
    int mode;
    bool v2, du, esr;
  };
  // These kinds all go through the same row, so controls hidden for one kind must come back for a
  // later one: kind 3 hides the ESR period and kind 4 shows it again.
  for (const Shown& k : {Shown{1, true, true, true}, Shown{2, true, true, true}, Shown{3, true, false, false}, Shown{4, true, false, true},
                         Shown{6, true, false, true}, Shown{7, true, false, false}, Shown{8, false, false, false}}) {
    setRow(3, {k.mode, "1", 0, "1", 0, "1", 0, false, 0, 0});
    RdPrgStpRw(0, 3);
    const StpRowCtrls& w = row(3);
    SCOPED_TRACE(k.mode);
    EXPECT_FALSE(w.StpRowL1->visible());
    EXPECT_TRUE(w.StpRowV1->visible());
    EXPECT_EQ(w.StpRowV2->visible(), k.v2);
    EXPECT_EQ(w.StpRowV3->visible(), k.v2);
    EXPECT_EQ(w.StpRowdU->visible(), k.du);
    EXPECT_EQ(w.StpRowL4->visible(), k.du);
    EXPECT_EQ(w.StpRowLESR->visible(), k.esr);
    EXPECT_EQ(w.StpRowESRPrd->visible(), k.esr);
    EXPECT_FALSE(w.StpRowDESR->visible());  // no period chosen
    EXPECT_FALSE(w.StpRowESRI->visible());
    EXPECT_FALSE(w.StpRowL5->visible());
    if (k.v2) {
      EXPECT_EQ(w.StpRowL2->caption(), QStringLiteral("to"));
      EXPECT_EQ(w.StpRowL3->caption(), QStringLiteral("or"));
    }
  }
  // The loop ended with the rest kind, whose first edit holds the time, so its unit list is now
  // the time list.
  EXPECT_EQ(row(3).StpRowU1->items(), (QStringList{"s", "min", "h", "d"}));
}

TEST_F(EditorTest, UnitItemIndexSurvivesAKindChange) {
  linkAll();
  CalcChGrps();
  setRow(3, {1, "5", mA, "", V, "1", h});
  RdPrgStpRw(0, 3);
  EXPECT_EQ(row(3).StpRowU1->textShown(), QStringLiteral("mA"));
  EXPECT_EQ(row(3).StpRowU1->items(), (QStringList{"A", "mA", "uA", ""}));
  TskRfrshOff = 1;
  row(3).StpRowMd->setItemIndex(2);
  TskRfrshOff = 0;
  RdPrgStpRw(0, 3);
  // The index is kept, not the unit's text: item 1 was mA and is mW in the power list, so 5
  // becomes 0.005.
  EXPECT_EQ(row(3).StpRowU1->itemIndex(), 1);
  EXPECT_EQ(row(3).StpRowU1->textShown(), QStringLiteral("mW"));
  EXPECT_EQ(StpP1[0][3], 0.005);
}

TEST_F(EditorTest, EsrColumnsHiddenInAnInstrumentGroupButStillCompiled) {
  useModel(kQVMH1);
  linkAll();
  group(0, 2);
  ChSlct = 0;
  CalcChGrps();
  setRow(3, {1, "2", A, "", V, "1", h, false, 6, 3});
  EXPECT_TRUE(RdPrgStpRw(0, 3));
  EXPECT_FALSE(row(3).StpRowLESR->visible());
  EXPECT_FALSE(row(3).StpRowESRPrd->visible());
  EXPECT_FALSE(row(3).StpRowDESR->visible());
  // Hiding is a matter of display only: period 6 and duration 15 - 3 = 12 still reach the record.
  EXPECT_EQ(StpPESR[0][3], 6);
  EXPECT_EQ(StpDESR[0][3], 12);
  group(0, 1);
  CalcChGrps();
  RdPrgStpRw(0, 3);
  EXPECT_TRUE(row(3).StpRowESRPrd->visible());
  EXPECT_TRUE(row(3).StpRowDESR->visible());
}

TEST_F(EditorTest, DurationListShortenedForAnAnalyzerGroup) {
  linkAll();
  setRow(3, {1, "2", A, "", V, "1", h, false, 6, 12});  // "100Hz"
  CalcChGrps();
  RdPrgStpRw(0, 3);
  EXPECT_EQ(row(3).StpRowDESR->count(), 16);
  EXPECT_EQ(StpDESR[0][3], 3);
  group(0, 2);
  CalcChGrps();
  RdPrgStpRw(0, 3);
  // The group list ends at index 7, so the old choice of 12 falls back to that last item, stored
  // as 15 - 7 = 8. The record and the step text follow the new choice.
  EXPECT_EQ(row(3).StpRowDESR->count(), 8);
  EXPECT_EQ(row(3).StpRowDESR->textShown(), QStringLiteral("2.5Hz"));
  EXPECT_EQ(StpDESR[0][3], 8);
  EXPECT_EQ(StpTtl[0][3], QStringLiteral(" 4 Charge CC 2A during 1h. Period ESR: 1min. Duration ESR: 2.5Hz."));
}

TEST_F(EditorTest, DurationListWithoutHighFrequencies) {
  linkAll();
  DvcHiFrqOk = 0;
  setRow(3, {1, "2", A, "", V, "1", h, false, 6, 15});  // "1000Hz"
  CalcChGrps();
  RdPrgStpRw(0, 3);
  EXPECT_EQ(row(3).StpRowDESR->count(), 13);
  // Index 15 lies past the shortened list of 13, so the last item, 12, is taken.
  EXPECT_EQ(row(3).StpRowDESR->itemIndex(), 12);
  DvcHiFrqOk = 1;
}

}  // namespace
