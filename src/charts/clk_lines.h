#pragma once
// Reading fields of stored result-file lines by their 1-based columns.
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>

// Characters first..first+length-1 (1-based) of `line`, cut at its end.
QStringView LineField(QStringView line, int first, int length);
// The field as a number ('.' decimal, blanks around it allowed); nothing for
// an empty field or text.
std::optional<double> FieldReal(QStringView line, int first, int length);

// The column-title line of a result file is one of its first 68 lines.
constexpr int kTitleLines = 68;
// Index of the column-title line: the last among the first kTitleLines lines
// whose first seven characters are "  Cycle" or "   Цикл"; -1 when there is none.
int FindTitleLine(const QStringList& lines);
// True when the CLK title line is one of the ampere-set titles.
bool IsAmpereClkTitle(QStringView title);

// The values of a CLK cycle line in the ampere layout's units (°C, mΩ, Ah,
// Wh, F, A, %); T is 0 in the milliampere layout.
struct ClkCycleValues {
  int32_t cycle = 0;
  double t = 0, esr = 0, q = 0, e = 0, c = 0, erc = 0, erd = 0, ilk = 0, efq = 0, efe = 0;
};
// A readable CLK cycle line: "  GNRL" at 8..13, an integer cycle at 1..7 and
// every value field of the layout a number; nothing otherwise.
std::optional<ClkCycleValues> ReadClkCycleLine(QStringView line, bool ampere);
