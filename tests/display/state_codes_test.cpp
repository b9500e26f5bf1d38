// The three state-code tables: words, colours, the calibration and
// verification ranges and the codes without a word.
#include <gtest/gtest.h>

#include "display/state_codes.h"
#include "lang/msg_table.h"

namespace {

using plat::clBlack;
using plat::clGreen;
using plat::clRed;

// Looks state codes up in the three tables and compares the word and colour found with the
// expected ones. A table entry holds a slot into MsgTxt and a colour, so the word depends on the
// language loaded last; check() therefore loads English before it reads. Two further tests compare
// the slots themselves, which do not change with the language.
struct Case {
  int code;
  const char* word;  // English; "" for no word
  plat::Colour colour;
};

void check(const StTbl& table, std::initializer_list<Case> cases, const char* name) {
  SetMsgTxtEnglish();
  for (const Case& c : cases) {
    const StWord& w = table[c.code];
    // A negative slot means the code has no word. It must not index MsgTxt and is read as an empty
    // string, which matches "" in the case.
    const QString word = w.slot >= 0 ? MsgTxt[w.slot] : QString();
    EXPECT_EQ(word.toStdString(), c.word) << name << " code " << c.code;
    // The colour counts only together with a word, so the 0 in cases without one is a filler.
    if (*c.word) {
      EXPECT_EQ(w.colour, c.colour) << name << " code " << c.code;
    }
  }
}

TEST(StateCodes, Instruments) {
  // Cases sit on the edges of the ranges: 122 is still CLBR and 123 has no word, 160 is still VRFC
  // and 161 has none.
  check(InstrStTbl,
        {{0, "INIT", clBlack},       {1, "IDLE", clBlack},       {2, "TST CMPLT", clGreen},  {40, "TST CMPLT", clGreen},
         {26, "TBL U", clBlack},     {59, "TBL U", clBlack},     {32, "MPPT", clBlack},      {65, "MPPT", clBlack},
         {41, "CNNECTING", clBlack}, {80, "CLBR", clFuchsia},    {122, "CLBR", clFuchsia},   {123, "", 0},
         {129, "", 0},               {130, "VRFC", clFuchsia},   {160, "VRFC", clFuchsia},   {161, "", 0},
         {190, "NO FW", clFuchsia},  {191, "UPDATE", clFuchsia}, {192, "UPDATE", clFuchsia}, {198, "", 0},
         {199, "UPDATE", clFuchsia}, {220, "IC MX LMT", clRed},  {222, "U MIN LMT", clRed},  {235, "UPDTE FLT", clRed},
         {239, "DM ALM", clRed},     {240, "", 0},               {250, "", 0},               {255, "", 0},
         {6, "", 0},                 {33, "", 0},                {39, "", 0},                {202, "", 0}},
        "instrument");
}

TEST(StateCodes, LowVoltageAnalyzers) {
  check(ChStTblLwVlt,
        {{0, "INIT", clBlack},      {2, "TST CMPLT", clGreen},  {3, "", 0},                 {11, "DCHCC", clBlack},
         {16, "DCHCC", clBlack},    {22, "CHCV", clBlack},      {28, "SCANING U", clBlack}, {46, "IMP R", clBlack},
         {48, "LGG U", clBlack},    {49, "", 0},                {100, "CLBR", clFuchsia},   {125, "CLBR", clFuchsia},
         {135, "CLBR", clFuchsia},  {136, "", 0},               {150, "VRFC", clFuchsia},   {175, "VRFC", clFuchsia},
         {184, "", 0},              {200, "OBJ FLT", clRed},    {204, "OVERHEAT", clRed},   {210, "PRG FAULT", clRed},
         {220, "U MIN LMT", clRed}, {223, "ID MX LMT", clRed},  {250, "CNNCT ERR", clRed},  {255, "GNRL FLT", clRed}},
        "low-voltage");
}

TEST(StateCodes, MidVoltageAnalyzers) {
  // The same code can differ between the lines: 3 and 255 have words in one analyzer table and
  // none in the other, and 200 is GNRL FLT here but OBJ FLT there.
  check(ChStTblMdVlt,
        {{3, "CNNECTING", clBlack}, {10, "CHCC", clBlack},      {43, "CHCC", clBlack},      {40, "", 0},
         {100, "CLBR", clFuchsia},  {125, "", 0},               {150, "VRFC", clFuchsia},   {175, "", 0},
         {190, "NO FW", clFuchsia}, {200, "GNRL FLT", clRed},   {220, "IC MX LMT", clRed},  {233, "UPDTE FLT", clRed},
         {236, "", 0},              {250, "CNNCT ERR", clRed},  {255, "", 0}},
        "mid-voltage");
}

// The step words follow the step modes in order on the mid-voltage line and
// the instruments, and again for the computer-run twins.
TEST(StateCodes, StepWordsInModeOrder) {
  // Code 10 takes slot 65 and code 32 slot 87. The twins lie 33 higher, so 43 shares slot 65 and
  // 65 shares slot 87.
  for (int c = 10; c <= 32; ++c) {
    EXPECT_EQ(ChStTblMdVlt[c].slot, 55 + c) << c;
    EXPECT_EQ(ChStTblMdVlt[c + 33].slot, 55 + c) << c;
    EXPECT_EQ(InstrStTbl[c].slot, 55 + c) << c;
    EXPECT_EQ(InstrStTbl[c + 33].slot, 55 + c) << c;
  }
}

TEST(StateCodes, RussianWordsFromTheSameSlots) {
  SetMsgTxtRussian();
  // The word is copied out before the switch back, because both languages use the same slots of
  // MsgTxt.
  const QString ru = MsgTxt[InstrStTbl[1].slot];
  SetMsgTxtEnglish();
  EXPECT_EQ(InstrStTbl[1].slot, 60);
  EXPECT_NE(ru, MsgTxt[60]);
  EXPECT_EQ(ChStTblLwVlt[0].slot, 59);
}

}  // namespace
