/*
 * Checks the text lines written for raw measurement data, in a four-value layout (the A functions)
 * and a five-value layout (the B functions). A line is a head plus a tail, and the field readers
 * must cut each column back out of the finished text. Two lookups feed the head: a mode code
 * becomes a three-letter mnemonic, and a pair of ESR codes becomes a duty factor that scales the
 * current. Tests that read or write the global step, group and device tables run in a fixture that
 * resets them, while the two lookup tests depend on their arguments alone.
 */
#include "run/results/raw_lines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/device_models.h"
#include "editor/editor_state.h"
#include "editor/step_state.h"

namespace {

// Resets on both sides of a test, so leftovers from earlier tests cannot change a result and the
// globals written here do not leak into later ones.
class RawLines : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ResetStepState();
    ResetEditorState();
    ResetModelState();
  }
};

// Step indexes count from 0 but print from 1, so index 4 shows as 5. A's current is multiplied by
// 1000, so -0.5 prints as -500.00, while B prints 2.0 as it is. The argument after the mode picks
// the time format: with 1, 90.0 prints as 1.500000, and with 4, 3725.4 prints as 1:02:05.
TEST_F(RawLines, ExactLinesInBothLayouts) {
  struct Case {
    const char* name;
    QString line;
    const char* expected;
  };
  // The lines are built after SetUp, so the currents here carry no duty factor. A value too large
  // for its column is clamped to nines, and a minus sign uses up one digit: B stops at 999999 and
  // -99999, A at 9999999 and -999999.
  const Case cases[] = {
      {"five-value",
       RwLnHeadB(12, 0, 10, 0, 12.5, 3.7, RwCurrentB(0, 0, 2.0), 25.0, 0.0123) + RwLnTailB(0.5, 1.85),
       "     12  1CCC 12.50000 3.7000 2.0000 25.0 12.300 .50000 1.8500"},
      {"five-value, clamps, clock time, T at -300, unknown mode",
       RwLnHeadB(9999999, 98, 6, 4, 3725.4, 4.2, RwCurrentB(0, 98, 2e6), -300.0, 0.0) + RwLnTailB(-0.125, 0.0),
       "9999999 99???  1:02:05 4.2000 999999 .000 .00000 -.1250 .00000"},
      {"five-value, lowest current", RwLnHeadB(1, 2, 13, 2, 0.0, 0.0, RwCurrentB(0, 2, -2e6), 0.0, 0.0) + RwLnTailB(0, 0),
       "      1  3DCC 0.000000 0.0000 -99999 .000 .00000 .00000 .00000"},
      {"four-value",
       RwLnHeadA(3, 4, 11, 1, 90.0, 1.2345, RwCurrentA(0, 4, -0.5), 0.05) + RwLnTailA(-0.0625, 1.85),
       "      3  5DCC 1.500000 1.2345 -500.00 .05000 -.062500 1.850000"},
      {"four-value, clamps and an unknown mode",
       RwLnHeadA(0, 0, 7, 3, 0.0, 0.0, RwCurrentA(0, 0, 20000.0), 0.0) + RwLnTailA(0, 0),
       "      0  1??? 0.000000 0.0000 9999999 .00000 .0000000 .0000000"},
      {"four-value, lowest current", RwLnHeadA(0, 0, 1, 0, 0.0, 0.0, RwCurrentA(0, 0, -2000.0), 0.0) + RwLnTailA(0, 0),
       "      0  1IDL 0.000000 0.0000 -999999 .00000 .0000000 .0000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, QString::fromLatin1(c.expected)) << c.name;
    // Columns are found by position, so clamped and unknown values must still fill the exact
    // width.
    EXPECT_EQ(c.line.size(), kRawLineWidth) << c.name;
  }
  // Whole lines share one width, but the heads need a constant each, as B's head carries one more
  // value than A's.
  EXPECT_EQ(RwLnHeadA(1, 0, 1, 0, 0, 0, 0, 0).size(), kRawHeadWidthA);
  EXPECT_EQ(RwLnHeadB(1, 0, 1, 0, 0, 0, 0, 0, 0).size(), kRawHeadWidthB);
}

// Fields come back with their padding, and a space before a number belongs to that number's field.
TEST_F(RawLines, FieldsReadBackByColumn) {
  const QString b = RwLnHeadB(12, 0, 10, 0, 12.5, 3.7, 2.0, 25.0, 0.0123) + RwLnTailB(0.5, 1.85);
  EXPECT_EQ(RwFldCycle(b), u"     12");
  EXPECT_EQ(RwFldStep(b), u"  1");
  EXPECT_EQ(RwFldMnemonic(b), u"CCC");
  EXPECT_EQ(RwFldTime(b), u" 12.50000");
  EXPECT_EQ(RwFldU(b), u" 3.7000");
  EXPECT_EQ(RwFldIB(b), u" 2.0000");
  // The head takes a current that is already scaled, hence -500.0 here. A's current field is one
  // character wider than B's.
  const QString a = RwLnHeadA(3, 4, 11, 1, 90.0, 1.2345, -500.0, 0.05);
  EXPECT_EQ(RwFldIA(a), u" -500.00");
  // Short and empty lines give what they hold.
  EXPECT_EQ(RwFldStep(u"     12 "), u" ");
  // The line above holds eight characters: seven for the cycle and one of the step's three, so the
  // step reads as a single space.
  EXPECT_TRUE(RwFldU(u"").isEmpty());
}

TEST(ModeMnemonics, BothTables) {
  struct Case {
    int code;
    const char* a;
    const char* b;
  };
  const Case cases[] = {
      {0, "INI", "INI"},   {1, "IDL", "IDL"},   {2, "END", "END"},   {3, "???", "OON"},   {4, "???", "OOF"},
      {5, "ESR", "ESR"},   {6, "???", "???"},   {7, "???", "???"},   {10, "CCC", "CCC"},  {11, "DCC", "CCP"},
      {12, "CCP", "CCV"},  {13, "DCP", "DCC"},  {14, "CCV", "DCP"},  {15, "DCV", "DCR"},  {16, "DCC", "DCV"},
      {17, "CCC", "RLX"},  {18, "DCP", "SNU"},  {19, "CCP", "SNI"},  {20, "DCR", "SNP"},  {21, "DCV", "SNR"},
      {22, "CCV", "IPU"},  {23, "RLX", "IPI"},  {24, "RLX", "IPP"},  {25, "SNU", "IPR"},  {26, "SNU", "TBU"},
      {27, "SNU", "TBI"},  {28, "SNU", "TBP"},  {29, "SNI", "TBR"},  {30, "SNI", "LGU"},  {31, "SNI", "PSE"},
      {32, "SNI", "MPT"},  {33, "SNP", "???"},  {36, "SNP", "???"},  {37, "SNR", "???"},  {38, "IPI", "???"},
      {40, "IPI", "???"},  {41, "IPI", "OON"},  {42, "IPP", "OOF"},  {43, "IPP", "CCC"},  {44, "IPP", "CCP"},
      {45, "IPP", "CCV"},  {46, "IPR", "DCC"},  {47, "LGU", "DCP"},  {48, "LGU", "DCR"},  {49, "???", "DCV"},
      {50, "???", "RLX"},  {51, "???", "SNU"},  {52, "???", "SNI"},  {53, "???", "SNP"},  {54, "???", "SNR"},
      {55, "???", "IPU"},  {56, "???", "IPI"},  {57, "???", "IPP"},  {58, "???", "IPR"},  {59, "???", "TBU"},
      {60, "???", "TBI"},  {61, "???", "TBP"},  {62, "???", "TBR"},  {63, "???", "LGU"},  {64, "???", "PSE"},
      {65, "???", "MPT"},  {66, "???", "???"},  {79, "???", "???"},  {80, "CLB", "CLB"},  {122, "CLB", "CLB"},
      {123, "CLB", "???"}, {135, "CLB", "VRF"}, {136, "???", "VRF"}, {129, "CLB", "???"}, {140, "VRF", "VRF"},
      {160, "VRF", "VRF"}, {161, "VRF", "???"}, {183, "VRF", "???"}, {184, "???", "???"}, {200, "OAL", "MAL"},
      {201, "OUP", "VAL"}, {202, "OUN", "???"}, {203, "OVI", "???"}, {204, "OVT", "???"}, {210, "PAL", "OUB"},
      {211, "???", "OUS"}, {212, "???", "PSA"}, {213, "???", "OUP"}, {214, "???", "OTL"}, {215, "VAL", "OTI"},
      {216, "???", "OLI"}, {217, "???", "OLP"}, {218, "???", "RPB"}, {219, "???", "RPS"}, {220, "ULL", "ICL"},
      {221, "UHL", "IDL"}, {222, "ICL", "ULL"}, {223, "IDL", "UHL"}, {224, "???", "TLL"}, {225, "???", "THL"},
      {226, "???", "IVA"}, {227, "???", "OLS"}, {228, "???", "ITA"}, {229, "???", "OAL"}, {230, "???", "OAL"},
      {231, "???", "PAL"}, {232, "???", "PCA"}, {233, "???", "???"}, {235, "???", "???"}, {236, "???", "FAL"},
      {237, "???", "PCA"}, {238, "???", "ISA"}, {239, "???", "DMA"}, {240, "???", "???"}, {250, "IAL", "IAL"},
      {254, "???", "???"}, {255, "MAL", "???"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModeMnemonicA(static_cast<uint8_t>(c.code)), QLatin1String(c.a)) << c.code;
    EXPECT_EQ(ModeMnemonicB(static_cast<uint8_t>(c.code)), QLatin1String(c.b)) << c.code;
  }
}

// The factor has the form a / (a + b). A first code of 0 gives exactly 1.0 whatever the second
// code, so the current stays unchanged.
TEST(EsrDuty, FactorsOfBothTables) {
  for (int d = 0; d <= 15; ++d) {
    EXPECT_EQ(EsrDutyA(0, d), 1.0);
    EXPECT_EQ(EsrDutyB(0, d), 1.0);
  }
  EXPECT_DOUBLE_EQ(EsrDutyA(1, 15), 0.99 / (0.99 + 60.02));
  EXPECT_DOUBLE_EQ(EsrDutyB(1, 15), 0.999 / (0.999 + 60.0));
  EXPECT_DOUBLE_EQ(EsrDutyA(15, 0), 86400.0 / (86400.0 + 0.0008));
  // This factor is only about 9e-9 below 1, yet it must not collapse to the exact 1.0 of first
  // code 0.
  EXPECT_LT(EsrDutyA(15, 0), 1.0);
  EXPECT_DOUBLE_EQ(EsrDutyA(4, 9), 9.99 / (9.99 + 0.52));
  EXPECT_DOUBLE_EQ(EsrDutyB(4, 9), 9.999 / (9.999 + 0.501));
  EXPECT_DOUBLE_EQ(EsrDutyA(5, 3), 20.0 / (20.0 + 0.009));
  EXPECT_DOUBLE_EQ(EsrDutyB(5, 3), 20.0 / (20.0 + 0.006));
  EXPECT_DOUBLE_EQ(EsrDutyB(13, 13), 18000.0 / (18000.0 + 10.0));
  // Codes the compiler never makes still give a finite factor.
  for (int v : {16, 200, 255}) {
    EXPECT_TRUE(std::isfinite(EsrDutyA(v, 3)));
    EXPECT_TRUE(std::isfinite(EsrDutyB(3, v)));
  }
}

// The factor for codes 1 and 15 is about 0.0162 in A, so -0.5 becomes -500 and then roughly -8.11.
TEST_F(RawLines, CurrentScaledByTheStepsDutyFactor) {
  const double fa = EsrDutyA(1, 15);
  const double fb = EsrDutyB(1, 15);
  for (int md : {1, 2, 4, 5, 6, 10, 11, 12}) {
    StpMd[2][5] = md;
    StpPESR[2][5] = 1;
    StpDESR[2][5] = 15;
    EXPECT_DOUBLE_EQ(RwCurrentA(2, 5, -0.5), -500.0 * fa) << md;
    EXPECT_DOUBLE_EQ(RwCurrentB(2, 5, 3.0), 3.0 * fb) << md;
  }
  // The ESR codes set above are still in place, so the mode alone switches the factor off here.
  for (int md : {0, 3, 7, 8, 9, 13, 21, 23}) {
    StpMd[2][5] = md;
    EXPECT_DOUBLE_EQ(RwCurrentA(2, 5, -0.5), -500.0) << md;
    EXPECT_DOUBLE_EQ(RwCurrentB(2, 5, 3.0), 3.0) << md;
  }
  // An instrument heading a parallel group carries no factor; an analyzer channel does.
  StpMd[2][5] = 1;
  GrpSz[2] = 2;
  DvcTp = kQVMH1;
  EXPECT_DOUBLE_EQ(RwCurrentB(2, 5, 3.0), 3.0);
  // Only the device type changes between these two checks; mode, ESR codes and group size stay the
  // same.
  DvcTp = kQVMB12;
  EXPECT_DOUBLE_EQ(RwCurrentB(2, 5, 3.0), 3.0 * fb);
  // Steps past the compiled table and channels past the twelve carry none.
  EXPECT_DOUBLE_EQ(RwCurrentA(2, 98, 1.0), 1000.0);
  // Valid channels are 0 to 11, so 12 and -1 probe just outside each end.
  EXPECT_DOUBLE_EQ(RwCurrentB(12, 5, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(RwCurrentB(-1, 5, 1.0), 1.0);
}

}  // namespace
