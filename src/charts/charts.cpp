#include "charts/charts.h"

#include "core/format.h"
#include "core/main_form.h"
#include "lang/title_lines.h"
#include "platform/number_text.h"
#include "run/result_state.h"

std::array<int32_t, 40> ChrtRwSt{};
int32_t ChrtRwRdrwCnt = 0;
std::array<int32_t, 4> ChrtRwGrd{};
std::array<std::array<double, 2>, 5> ChrtRwAxRng{};
ChartColours ChrtRwClr{};
std::array<std::array<double, 2>, 8> ChrtRwLmt{};
int32_t ChrtRwTmDiv = 1;
std::array<int32_t, 4> ChrtCkGrd{};
std::array<std::array<double, 2>, 5> ChrtCkAxRng{};
ChartColours ChrtCkClr{};
std::array<std::array<double, 2>, 8> ChrtCkLmt{};
std::array<std::array<int32_t, 4>, 16> ChrtCkPntCnt{};

void ResetChartDefaults() {
  ChrtRwGrd = {12, 12, 2, 5};
  ChrtRwAxRng = {{{-6, 6}, {-6, 6}, {-6, 6}, {-6, 6}, {0, 10}}};
  ChrtRwClr = {0x000000, 0xF0F0F0, 0xF8F8F8};
  ChrtRwLmt = {{{-6, 6}, {-3, 3}, {-12, 12}, {0, 60}, {0, 24}, {0, 12}, {0, 12}, {0, 0.3}}};
  ChrtRwTmDiv = 1;
  ChrtRwRdrwCnt = 0;
  ChrtCkGrd = {12, 12, 1, 5};
  ChrtCkAxRng = {{{-6, 6}, {-6, 6}, {-6, 6}, {-6, 6}, {0, 10}}};
  // The analysis grid is 0x0F0F0F, not 0xF0F0F0 as on the RAW chart.
  ChrtCkClr = {0x000000, 0x0F0F0F, 0xF8F8F8};
  ChrtCkLmt = {{{0, 60}, {0, 0.3}, {0, 6000}, {0, 12000}, {0, 120}, {-12, 12}, {88, 112}, {88, 112}}};
  ChrtCkPntCnt = {};
}

void ChrtRwUpdt() {}

void ChrtCkUpdt() {}

void ChrtRwRdrwRqst() {
  if (MF && MF->activePage() == TMF::kPgCharts && ChrtRwRdrwCnt == 0) ChrtRwRdrwCnt = 10;
}

void ChrtCkRdrwDly(int32_t ms) {
  if (!MF) return;
  MF->ChrtCkTmr->setInterval(ms);
  MF->ChrtCkTmr->setEnabled(true);
}

int32_t HstRwLstClk(int32_t slot) {
  if (!MF || slot < 0 || slot > 39) return -1;
  const QStringList& lines = MF->Results.MemoRw[slot]->lines();
  // The column-title line lies among the first 68 lines.
  const int limit = std::min<int>(68, lines.size());
  bool titled = false;
  for (int i = 0; i < limit && !titled; ++i) titled = IsTitleLine(lines[i]);
  if (!titled) return -1;
  for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
    const QString& line = lines[i];
    if (line.size() < 7) continue;
    // A data line begins with the cycle number right-aligned in 7 characters.
    if (auto cycle = plat::parseInt(QStringView(line).left(7))) return *cycle;
  }
  return -1;
}

bool HstRwLdPrv(int32_t slot) {
  if (!MF || slot < 0 || slot > 19) return false;
  const QString& path = RwFlPth[slot];
  if (ChrtRwSt[slot] == -1 || path.size() <= 16) return false;
  const int32_t prev = ChrtRwSt[slot] - 1;
  const QString prevPath = path.left(path.size() - 12) + PadLZr(plat::intToStr(prev), 8) + QStringLiteral(".txt");
  if (prev >= 0 && MF->Results.MemoRw[slot + 20]->loadFromFile(prevPath)) {
    ChrtRwSt[slot + 20] = prev;
    return true;
  }
  ChrtRwSt[slot + 20] = -1;
  return false;
}

void CrtRwSt(int) {}
void CrtCkGrpSt(int) {}
void PanelCrtRwClrClick(int, int) {}
void PanelCrtAnClrClick(int, int) {}
void BttnHstRwFOpnClick(int) {}
void BttnHstRwStpClick(int, int) {}
void BttnHstAnFOpnClick(int) {}

std::array<double, 2> PPEsrOfs{}, PPEsrMlt{};
std::array<int32_t, 2> PPHdrLn{};
int32_t PPDoNuClkF2 = -1, PPAddMClk = -1;
QString PPF1Name, PPF2Name;

void ResetPostprocDefaults() {
  PPEsrOfs = {-1e15, -1e15};
  PPEsrMlt = {-1e15, -1e15};
  PPHdrLn = {0, 0};
  PPDoNuClkF2 = -1;
  PPAddMClk = -1;
  PPF1Name.clear();
  PPF2Name.clear();
}
