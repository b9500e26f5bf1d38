#include "display/state_codes.h"

#include <initializer_list>

using plat::clBlack;
using plat::clGreen;
using plat::clRed;

namespace {

// Codes first..last show one slot in one colour.
struct Row {
  int first, last, slot;
  plat::Colour colour;
};

constexpr int kClbrSlot = 117;
constexpr int kVrfcSlot = 118;

// The table of the rows, then the calibration and verification ranges, which
// no row overlaps. Built once at start: GCC 12 mis-evaluates this as a
// constant expression (a code outside every row came out with slot 0).
StTbl makeTable(std::initializer_list<Row> rows, Row clbr, Row vrfc) {
  StTbl t{};
  for (const Row& r : rows)
    for (int c = r.first; c <= r.last; ++c) t[c] = StWord{static_cast<int16_t>(r.slot), r.colour};
  for (const Row& r : {clbr, vrfc})
    for (int c = r.first; c <= r.last; ++c) t[c] = StWord{static_cast<int16_t>(r.slot), r.colour};
  return t;
}

}  // namespace

const StTbl ChStTblLwVlt = makeTable(
    {
        {0, 0, 59, clBlack},      {1, 1, 60, clBlack},      {2, 2, 61, clGreen},      {5, 5, 64, clBlack},
        {10, 10, 65, clBlack},    {11, 11, 68, clBlack},    {12, 12, 66, clBlack},    {13, 13, 69, clBlack},
        {14, 14, 67, clBlack},    {15, 15, 71, clBlack},    {16, 16, 68, clBlack},    {17, 17, 65, clBlack},
        {18, 18, 69, clBlack},    {19, 19, 66, clBlack},    {20, 20, 70, clBlack},    {21, 21, 71, clBlack},
        {22, 22, 67, clBlack},    {23, 24, 72, clBlack},    {25, 28, 73, clBlack},    {29, 32, 74, clBlack},
        {33, 36, 75, clBlack},    {37, 37, 76, clBlack},    {38, 41, 78, clBlack},    {42, 45, 79, clBlack},
        {46, 46, 80, clBlack},    {47, 48, 85, clBlack},    {200, 200, 119, clRed},   {201, 201, 120, clRed},
        {202, 202, 121, clRed},   {203, 203, 122, clRed},   {204, 204, 123, clRed},   {210, 210, 113, clRed},
        {215, 215, 91, clRed},    {220, 220, 102, clRed},   {221, 221, 103, clRed},   {222, 222, 104, clRed},
        {223, 223, 105, clRed},   {250, 250, 116, clRed},   {255, 255, 90, clRed},
    },
    {80, 135, kClbrSlot, clFuchsia}, {140, 183, kVrfcSlot, clFuchsia});

// The mid-voltage analyzers and the instruments share the step words: codes
// 10..32 carry slots 65..87 in order, and codes 43..65 the same words again
// (the twin states while the computer runs the group).
const StTbl ChStTblMdVlt = makeTable(
    {
        {0, 0, 59, clBlack},     {1, 1, 60, clBlack},     {2, 2, 61, clGreen},     {3, 3, 62, clBlack},     {4, 4, 63, clBlack},
        {5, 5, 64, clBlack},     {10, 10, 65, clBlack},   {11, 11, 66, clBlack},   {12, 12, 67, clBlack},   {13, 13, 68, clBlack},
        {14, 14, 69, clBlack},   {15, 15, 70, clBlack},   {16, 16, 71, clBlack},   {17, 17, 72, clBlack},   {18, 18, 73, clBlack},
        {19, 19, 74, clBlack},   {20, 20, 75, clBlack},   {21, 21, 76, clBlack},   {22, 22, 77, clBlack},   {23, 23, 78, clBlack},
        {24, 24, 79, clBlack},   {25, 25, 80, clBlack},   {26, 26, 81, clBlack},   {27, 27, 82, clBlack},   {28, 28, 83, clBlack},
        {29, 29, 84, clBlack},   {30, 30, 85, clBlack},   {31, 31, 86, clBlack},   {32, 32, 87, clBlack},   {41, 41, 62, clBlack},
        {42, 42, 63, clBlack},   {43, 43, 65, clBlack},   {44, 44, 66, clBlack},   {45, 45, 67, clBlack},   {46, 46, 68, clBlack},
        {47, 47, 69, clBlack},   {48, 48, 70, clBlack},   {49, 49, 71, clBlack},   {50, 50, 72, clBlack},   {51, 51, 73, clBlack},
        {52, 52, 74, clBlack},   {53, 53, 75, clBlack},   {54, 54, 76, clBlack},   {55, 55, 77, clBlack},   {56, 56, 78, clBlack},
        {57, 57, 79, clBlack},   {58, 58, 80, clBlack},   {59, 59, 81, clBlack},   {60, 60, 82, clBlack},   {61, 61, 83, clBlack},
        {62, 62, 84, clBlack},   {63, 63, 85, clBlack},   {64, 64, 86, clBlack},   {65, 65, 87, clBlack},   {190, 190, 88, clFuchsia},
        {191, 192, 89, clFuchsia}, {199, 199, 89, clFuchsia}, {200, 200, 90, clRed}, {201, 201, 91, clRed},   {210, 210, 92, clRed},
        {211, 211, 93, clRed},   {212, 212, 94, clRed},   {213, 213, 95, clRed},   {214, 214, 96, clRed},   {215, 215, 97, clRed},
        {216, 216, 98, clRed},   {217, 217, 99, clRed},   {218, 218, 100, clRed},  {219, 219, 101, clRed},  {220, 220, 104, clRed},
        {221, 221, 105, clRed},  {222, 222, 102, clRed},  {223, 223, 103, clRed},  {224, 224, 106, clRed},  {225, 225, 107, clRed},
        {226, 226, 108, clRed},  {227, 227, 109, clRed},  {228, 228, 110, clRed},  {229, 229, 111, clRed},  {230, 230, 112, clRed},
        {231, 231, 113, clRed},  {232, 232, 114, clRed},  {233, 235, 115, clRed},  {250, 250, 116, clRed},
    },
    {80, 122, kClbrSlot, clFuchsia}, {130, 160, kVrfcSlot, clFuchsia});

// The instruments' words are the mid-voltage analyzers' but for these
// codes: 40 is a finished PC-run test, 236..239 are the instruments' own
// alarms, and 250 (a link error of the analyzer) does not occur.
const StTbl InstrStTbl = [] {
  StTbl t = ChStTblMdVlt;
  t[40] = StWord{61, clGreen};
  t[236] = StWord{124, clRed};
  t[237] = StWord{125, clRed};
  t[238] = StWord{126, clRed};
  t[239] = StWord{127, clRed};
  t[250] = StWord{};
  return t;
}();
