/*
 * Fits the RAW chart's bitmap to its group box and starts the countdown for a deferred redraw.
 */
#include "charts/charts.h"

#include "form/main_form.h"
#include "form/page_charts.h"
#include "platform/timer.h"

namespace {

void fitBitmap(QImage& bitmap, const QWidget* group) {
  if (!group) return;
  const QSize size(std::max(1, group->width() - 4), std::max(1, group->height() - 20));
  // Reallocates only on a size change; a new QImage starts with undefined pixels.
  if (bitmap.size() != size) bitmap = QImage(size, QImage::Format_RGB32);
}

}  // namespace

void ChrtRwPaint() {
  if (MF) fitBitmap(MF->BmpChrtRw, MF->Charts.GroupBChrtRw);
}

void ChrtRwUpdt() {}


void ChrtRwRdrwRqst() {
  // A running countdown is not restarted, so quick typing cannot postpone the redraw.
  if (MF && MF->activePage() == TMF::kPgCharts && ChrtRwRdrwCnt == 0) ChrtRwRdrwCnt = 10;
}

