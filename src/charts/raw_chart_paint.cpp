// Drawing the RAW chart: background, grid, ticks, frame and every series
// into the off-screen bitmap, the axis strips and number labels around it,
// then one copy into the page's image.
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "charts/charts.h"
#include "charts/pixel_canvas.h"
#include "core/format.h"
#include "form/main_form.h"
#include "form/page_charts.h"

namespace {

// When the bounds cross, hi wins, because the minimum is taken last.
int clampInt(int v, int lo, int hi) { return std::min(hi, std::max(lo, v)); }

// Pixel coordinate, truncated toward zero and kept within what the painter takes.
int pixel(double v) {
  // The negated test also catches NaN, which fails every comparison and so ends at -1000000.
  // Without both limits the cast below would be undefined for values an int can't hold.
  if (!(v > -1e6)) return -1000000;
  if (v > 1e6) return 1000000;
  return static_cast<int>(v);
}

void showPicture(plat::Label* image, const QImage& bitmap) {
  if (image) image->setPixmap(QPixmap::fromImage(bitmap));
}

}  // namespace

void ChrtRwPaint() {
  // Returns without touching anything while the form or the chart's group box doesn't exist.
  if (!MF || !MF->Charts.GroupBChrtRw) return;
  ChartsPage& c = MF->Charts;
  const int GW = c.GroupBChrtRw->width(), GH = c.GroupBChrtRw->height();

  // 1. Names.
  // The title in the caption's line, above the top line of the frame.
  c.LabelChrtRwNm->setBounds(GW / 2 - 100, 1, 200, c.LabelChrtRwNm->height());
  for (plat::Label* l : {c.LabelChrtRwL1AxNm, c.LabelChrtRwL2AxNm, c.LabelChrtRwR1AxNm, c.LabelChrtRwR2AxNm, c.LabelChrtRwBAxNm}) l->setTop(GH - 17);
  c.LabelChrtRwBAxNm->setLeft(GW / 2 - 100);
  c.LabelChrtRwR1AxNm->setLeft(GW - 89);
  c.LabelChrtRwR2AxNm->setLeft(GW - 45);

  // 2. Sizes.
  const int w = std::max(1, GW - 167), h = std::max(1, GH - 52);
  // The image leaves 83 pixels on the left of the group box and 84 on the right. In a box too
  // small for that, w and h stay at 1, so the bitmaps are never empty.
  c.ImgChrtRw->setBounds(83, 22, w, h);
  c.ImgChrtRwLAx->setBounds(39, 22, 4, h);
  c.ImgChrtRwRAx->setBounds(GW - 44, 22, 4, h);
  QImage& bmp = MF->BmpChrtRw;
  // The bitmap outlives the call and is reallocated only when the size changes. A new QImage
  // starts with undefined pixels, so step 4 has to fill it.
  if (bmp.size() != QSize(w, h)) bmp = QImage(w, h, QImage::Format_RGB32);
  QImage left(4, h, QImage::Format_RGB32), right(4, h, QImage::Format_RGB32);

  // 3. Grid counts into range.
  int32_t& NX = ChrtRwGrd[0];
  int32_t& NY = ChrtRwGrd[1];
  int32_t& MX = ChrtRwGrd[2];
  int32_t& MY = ChrtRwGrd[3];
  // These are references, so the clamped counts are written back to ChrtRwGrd. The lower limit 1
  // keeps the divisions below off zero; the upper limit 60 matches the label indexes 0..60.
  NX = clampInt(NX, 1, 60);
  NY = clampInt(NY, 1, 60);
  MX = clampInt(MX, 1, 10);
  MY = clampInt(MY, 1, 10);

  {
    // The inner block ends the canvases' lifetime before step 15 copies the bitmaps.
    PixelCanvas pen(bmp), penL(left), penR(right);
    // 4. Clear; 5. plot area (x 3..w-3, y 3..h-3).
    pen.fill(plat::clBtnFace);
    penL.fill(plat::clBtnFace);
    penR.fill(plat::clBtnFace);
    pen.fillRect(3, 3, w - 2, h - 2, ChrtRwClr.background);

    // 6. Axis lines of the strips.
    penL.setPen(plat::clBlack);
    penL.line(3, 3, 3, h - 2);
    penR.setPen(plat::clBlack);
    penR.line(0, 3, 0, h - 2);

    // 7. Minor grid.
    pen.setPen(ChrtRwClr.minorGrid);
    for (int k = 0; k <= NX * MX; ++k) {
      const int x = ((w - 6) * k / NX) / MX + 3;
      pen.line(x, 3, x, h - 3);
    }
    for (int k = 0; k <= NY * MY; ++k) {
      const int y = ((h - 6) * k / NY) / MY + 3;
      pen.line(3, y, w - 3, y);
    }
    // 8. Major grid.
    pen.setPen(ChrtRwClr.grid);
    for (int k = 0; k <= NX; ++k) {
      const int x = (w - 6) * k / NX + 3;
      pen.line(x, 3, x, h - 3);
    }
    for (int k = 0; k <= NY; ++k) {
      const int y = (h - 6) * k / NY + 3;
      pen.line(3, y, w - 3, y);
    }
    // 9. Ticks.
    pen.setPen(plat::clBlack);
    for (int k = 0; k <= NX; ++k) {
      const int x = (w - 6) * k / NX + 3;
      pen.line(x, h - 3, x, h);
    }
    for (int k = 0; k <= NY; ++k) {
      const int y = (h - 6) * k / NY + 3;
      pen.line(0, y, 3, y);
      pen.line(w - 3, y, w, y);
      penL.line(0, y, 3, y);
      penR.line(0, y, 3, y);
    }
    // 10. Frame.
    pen.moveTo(3, 3);
    pen.lineTo(w - 3, 3);
    pen.lineTo(w - 3, h - 3);
    pen.lineTo(3, h - 3);
    pen.lineTo(3, 3);

    // 13. Scales.
    const double minB = ChrtRwAxRng[4][0], maxB = ChrtRwAxRng[4][1];
    // An empty range would divide by zero, so a fixed scale stands in. Otherwise w = 506 and a
    // range of 0..100 give 5 pixels per unit, and value 40 lands at x = 203.
    const double kx = maxB == minB ? w : (w - 6) / (maxB - minB);

    // 14. Series: R2, R1, L2, L1; on each axis series 31 down to 0.
    for (int a = 3; a >= 0; --a) {
      const double minA = ChrtRwAxRng[a][0], maxA = ChrtRwAxRng[a][1];
      // With an empty range the scale is 0, which puts the whole series on the top line, y = 3.
      const double ky = maxA == minA ? 0.0 : (h - 6) / (maxA - minA);
      const ChrtRwAxisPoints& pts = ChrtRwPnt[a];
      // Counting down paints series 0 last, so the shown cycles (0..15) lie over the previous ones
      // (16..31).
      for (int s = 31; s >= 0; --s) {
        const int n = std::min(pts.Cnt[s], kChrtRwMaxPnt);
        // A single point draws nothing, not even its marker.
        if (n < 2) continue;
        const int type = ChrtRwSrsTp[s];
        const plat::Colour colour = ChrtRwSrsClr[a][s];
        auto px = [&](int i) { return pixel((pts.XVl[s][i] - minB) * kx + 3); };
        // Pixel rows grow downward, so the distance is measured from the axis maximum.
        auto py = [&](int i) { return pixel((maxA - pts.YVl[s][i]) * ky + 3); };
        pen.setPen(colour, type >= 0 && type <= 4 ? type + 1 : 1);
        pen.moveTo(px(0), py(0));
        for (int i = 1; i < n; ++i) pen.lineTo(px(i), py(i));
        pen.setPen(colour);
        if (type < 5 || type > 12) continue;
        // Markers get their own pass after the whole line, so no later segment crosses them.
        for (int i = 0; i < n; ++i) pen.marker(type, px(i), py(i), ChrtRwClr.background);
      }
    }
  }

  // 11. Vertical axis numbers.
  for (int i = 0; i <= 60; ++i) {
    for (int a = 0; a < 4; ++a) {
      plat::Label* l = c.LblChrtRwAx[a][i];
      // Labels beyond the current count are hidden, since an earlier, denser grid may have left
      // them visible.
      if (i > NY) {
        l->setVisible(false);
        continue;
      }
      // Same division as the ticks: 18 is the image top 22 plus the plot inset 3, less 7, so the
      // label starts 7 pixels above its tick.
      l->setTop(i * (h - 6) / NY + 18);
      if (a == 2) l->setLeft(GW - 83);
      if (a == 3) l->setLeft(GW - 39);
      const double mn = ChrtRwAxRng[a][0], mx = ChrtRwAxRng[a][1];
      // Label 0 is at the top and shows the maximum: for 0..10 with NY = 5, label 1 reads 8.
      l->setCaption(FltToStrW6T(mx - (mx - mn) * i / NY));
      l->setVisible(true);
    }
    // 12. Bottom axis numbers.
    plat::Label* b = c.LblChrtRwAx[4][i];
    if (i > NX) {
      b->setVisible(false);
      continue;
    }
    // 70 is the image left 83 plus the inset 3, less 16, so the label starts 16 pixels left of its
    // tick.
    b->setBounds(i * (w - 6) / NX + 70, GH - 29, b->width(), b->height());
    const double mn = ChrtRwAxRng[4][0], mx = ChrtRwAxRng[4][1];
    b->setCaption(FltToStrW6T((mx - mn) * i / NX + mn));
    b->setVisible(true);
  }

  // 15. Copy.
  showPicture(c.ImgChrtRw, bmp);
  showPicture(c.ImgChrtRwLAx, left);
  showPicture(c.ImgChrtRwRAx, right);
}
