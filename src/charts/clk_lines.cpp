/*
 * Cuts CLK result lines into fixed-column fields and turns them into numbers in one set of units.
 * The title's layout gives the ampere flag, and that flag picks the columns and factors the cycle
 * reader uses. A cycle line is taken whole or not at all.
 */
#include "charts/clk_lines.h"

#include "lang/title_lines.h"
#include "platform/number_text.h"

QStringView LineField(QStringView line, int first, int length) {
  const qsizetype from = first - 1;
  if (from >= line.size()) return {};
  // With first 93, length 6 and a line of 95 characters, from is 92 and the last 3 characters come
  // back.
  return line.mid(from, std::min<qsizetype>(length, line.size() - from));
}

std::optional<double> FieldReal(QStringView line, int first, int length) { return plat::parseDouble(LineField(line, first, length)); }

int FindTitleLine(const QStringList& lines) {
  int title = -1;
  for (int i = 0; i < std::min<int>(kTitleLines, lines.size()); ++i)
    if (IsTitleLine(lines[i])) title = i;
  return title;
}

bool IsAmpereClkTitle(QStringView title) {
  const TitleInfo info = RecogniseTitle(title);
  return info.isClk && info.layout == TitleLayout::WithTemperature;
}

namespace {

bool readReal(QStringView line, int first, int length, double factor, double& out) {
  const auto v = FieldReal(line, first, length);
  if (!v) return false;
  out = *v * factor;
  return true;
}

}  // namespace

std::optional<ClkCycleValues> ReadClkCycleLine(QStringView line, bool ampere) {
  if (line.size() < 13 || line.mid(7, 6) != u"  GNRL") return std::nullopt;
  const auto cycle = plat::parseInt(line.left(7));
  if (!cycle) return std::nullopt;
  ClkCycleValues v;
  v.cycle = *cycle;
  bool ok;
  if (ampere) {
    ok = readReal(line, 37, 5, 1, v.t) && readReal(line, 42, 7, 1, v.esr) && readReal(line, 49, 7, 1, v.q) &&
         readReal(line, 56, 7, 1, v.e) && readReal(line, 63, 8, 1, v.c) && readReal(line, 71, 7, 1, v.erc) &&
         readReal(line, 78, 7, 1, v.erd) && readReal(line, 85, 8, 1, v.ilk) && readReal(line, 93, 6, 1, v.efq) &&
         readReal(line, 99, 6, 1, v.efe);
  } else {
    // The factors bring this layout to the ampere units: an esr field of 0.025 gives 25, a q field
    // of 1500 gives 1.5. From column 63 on, both layouts share their columns.
    ok = readReal(line, 38, 7, 1000, v.esr) && readReal(line, 45, 9, 0.001, v.q) && readReal(line, 54, 9, 0.001, v.e) &&
         readReal(line, 63, 8, 1, v.c) && readReal(line, 71, 7, 1000, v.erc) && readReal(line, 78, 7, 1000, v.erd) &&
         readReal(line, 85, 8, 0.001, v.ilk) && readReal(line, 93, 6, 1, v.efq) && readReal(line, 99, 6, 1, v.efe);
  }
  if (!ok) return std::nullopt;
  return v;
}
