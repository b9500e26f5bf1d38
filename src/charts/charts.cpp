#include "charts/charts.h"

#include "core/format.h"
#include "form/main_form.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "platform/timer.h"
#include "lang/title_lines.h"
#include "platform/number_text.h"
#include "run/result_state.h"

namespace {

void fitBitmap(QImage& bitmap, const QWidget* group) {
  if (!group) return;
  const QSize size(std::max(1, group->width() - 4), std::max(1, group->height() - 20));
  if (bitmap.size() != size) bitmap = QImage(size, QImage::Format_RGB32);
}

}  // namespace

void ChrtRwPaint() {
  if (MF) fitBitmap(MF->BmpChrtRw, MF->Charts.GroupBChrtRw);
}

void ChrtRwUpdt() {}


void ChrtRwRdrwRqst() {
  if (MF && MF->activePage() == TMF::kPgCharts && ChrtRwRdrwCnt == 0) ChrtRwRdrwCnt = 10;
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
