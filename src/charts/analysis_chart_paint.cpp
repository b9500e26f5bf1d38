// Draws the analysis chart into its off-screen bitmap and shows it: plot area,
// grid, ticks, frame, the series of the four Y axes and the axis numbers.
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "charts/charts.h"
#include "charts/pixel_canvas.h"
#include "core/format.h"
#include "form/main_form.h"
#include "form/page_analysis.h"

namespace {

constexpr int kAxisColumns = 4;  // L1, L2, R1, R2; column 4 of the labels is the bottom axis

// Pixel of a value: truncated toward zero, kept within the int range.
int toPixel(double v) {
  if (!(v > -1e8)) return -100000000;
  if (v > 1e8) return 100000000;
  return static_cast<int>(v);
}

}  // namespace

void ChrtCkPaint() {
  if (!MF || !MF->Analysis.GroupBChrtCk) return;
  auto& page = MF->Analysis;
  const int GW = page.GroupBChrtCk->width();
  const int GH = page.GroupBChrtCk->height();

  // Names.
  if (page.LabelChrtCkNm) {
    page.LabelChrtCkNm->setAutoSize(false);
    page.LabelChrtCkNm->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The title in the caption's line, above the top line of the frame.
    page.LabelChrtCkNm->setBounds(GW / 2 - 100, 1, 200, page.LabelChrtCkNm->height());
  }
  const int nameLefts[4] = {4, 48, GW - 89, GW - 45};
  for (int a = 0; a < 4; ++a)
    if (auto* l = page.LabelChrtCkAxNm[a]) l->setBounds(nameLefts[a], GH - 17, l->width(), l->height());

  // Sizes.
  const int w = std::max(1, GW - 167);
  const int h = std::max(1, GH - 54);
  if (page.ImgChrtCk) page.ImgChrtCk->setBounds(page.ImgChrtCk->left(), page.ImgChrtCk->top(), w, h);
  if (page.ImgChrtCkLAx) page.ImgChrtCkLAx->setBounds(page.ImgChrtCkLAx->left(), page.ImgChrtCkLAx->top(), 4, h);
  if (page.ImgChrtCkRAx) page.ImgChrtCkRAx->setBounds(GW - 44, page.ImgChrtCkRAx->top(), 4, h);
  QImage& bmp = MF->BmpChrtCk;
  if (bmp.width() != w || bmp.height() != h || bmp.format() != QImage::Format_RGB32)
    bmp = QImage(w, h, QImage::Format_RGB32);
  QImage leftStrip(4, h, QImage::Format_RGB32);
  QImage rightStrip(4, h, QImage::Format_RGB32);

  // Grid counts within their bounds.
  ChrtCkXDiv = std::clamp(ChrtCkXDiv, 1, 60);
  ChrtCkYDiv = std::clamp(ChrtCkYDiv, 1, 60);
  ChrtCkXSub = std::clamp(ChrtCkXSub, 1, 10);
  ChrtCkYSub = std::clamp(ChrtCkYSub, 1, 10);
  const int NX = ChrtCkXDiv, NY = ChrtCkYDiv, MX = ChrtCkXSub, MY = ChrtCkYSub;

  PixelCanvas c(bmp), ls(leftStrip), rs(rightStrip);
  c.fill(plat::clBtnFace);
  ls.fill(plat::clBtnFace);
  rs.fill(plat::clBtnFace);

  // Plot area and the strips' axis lines.
  c.fillRect(3, 3, w - 2, h - 2, ChrtCkClr.background);
  ls.setPen(plat::clBlack);
  ls.line(3, 3, 3, h - 2);
  rs.setPen(plat::clBlack);
  rs.line(0, 3, 0, h - 2);

  // Minor grid, major grid.
  c.setPen(ChrtCkClr.minorGrid);
  for (int k = 0; k <= NX * MX; ++k) {
    const int x = ((w - 6) * k / NX) / MX + 3;
    c.line(x, 3, x, h - 3);
  }
  for (int k = 0; k <= NY * MY; ++k) {
    const int y = ((h - 6) * k / NY) / MY + 3;
    c.line(3, y, w - 3, y);
  }
  c.setPen(ChrtCkClr.grid);
  for (int k = 0; k <= NX; ++k) {
    const int x = (w - 6) * k / NX + 3;
    c.line(x, 3, x, h - 3);
  }
  for (int k = 0; k <= NY; ++k) {
    const int y = (h - 6) * k / NY + 3;
    c.line(3, y, w - 3, y);
  }

  // Ticks and frame.
  c.setPen(plat::clBlack);
  for (int k = 0; k <= NX; ++k) {
    const int x = (w - 6) * k / NX + 3;
    c.line(x, h - 3, x, h);
  }
  for (int k = 0; k <= NY; ++k) {
    const int y = (h - 6) * k / NY + 3;
    c.line(0, y, 3, y);
    c.line(w - 3, y, w, y);
    ls.line(0, y, 3, y);
    rs.line(0, y, 3, y);
  }
  c.moveTo(3, 3);
  c.lineTo(w - 3, 3);
  c.lineTo(w - 3, h - 3);
  c.lineTo(3, h - 3);
  c.lineTo(3, 3);

  // Axis numbers: vertical ones from the maximum at the top, bottom ones from the minimum.
  for (int a = 0; a < kAxisColumns; ++a) {
    const double mn = ChrtCkYRng[a][0], mx = ChrtCkYRng[a][1];
    for (int i = 0; i <= 60; ++i) {
      plat::Label* l = page.LblChrtCkAx[a][i];
      if (!l) continue;
      if (i > NY) {
        l->setVisible(false);
        continue;
      }
      const int left = a == 2 ? GW - 83 : a == 3 ? GW - 39 : l->left();
      l->setBounds(left, i * (h - 6) / NY + 18, l->width(), l->height());
      l->setCaption(FltToStrW6T(mx - (mx - mn) * i / NY));
      l->setVisible(true);
    }
  }
  const bool cycles = page.RadioBCkClk && page.RadioBCkClk->checked();
  const double minB = ChrtCkXRng[0], maxB = ChrtCkXRng[1];
  for (int j = 0; j <= 60; ++j) {
    plat::Label* l = page.LblChrtCkAx[4][j];
    if (!l) continue;
    if (j > NX) {
      l->setVisible(false);
      continue;
    }
    l->setBounds(j * (w - 6) / NX + 61, GH - 31, l->width(), l->height());
    const double v = (maxB - minB) * j / NX + minB;
    l->setCaption(cycles ? FltToStrW8T(v) : FltToStrW5T(v));
    l->setVisible(true);
  }

  // Scales and series: axes R2, R1, L2, L1, groups 16 down to 1, so that L1
  // and group 1 lie on top.
  const double kx = maxB == minB ? w : (w - 6) / (maxB - minB);
  for (int a = 3; a >= 0; --a) {
    const double mn = ChrtCkYRng[a][0], mx = ChrtCkYRng[a][1];
    const double ky = mx == mn ? 0 : (h - 6) / (mx - mn);
    for (int g = 15; g >= 0; --g) {
      const ChrtCkSeries& s = ChrtCkPnt[a][g];
      const int n = std::clamp(s.Cnt, 0, ChrtCkSeries::kCap);
      if (n < 2) continue;
      const int type = ChrtCkPntTp[g];
      c.setPen(ChrtCkClr.series[a][g], type >= 0 && type <= 4 ? type + 1 : 1);
      c.moveTo(toPixel((s.XVl[0] - minB) * kx + 3), toPixel((mx - s.YVl[0]) * ky + 3));
      for (int i = 1; i < n; ++i) c.lineTo(toPixel((s.XVl[i] - minB) * kx + 3), toPixel((mx - s.YVl[i]) * ky + 3));
      c.setPen(ChrtCkClr.series[a][g]);
      if (type < 5 || type > 12) continue;
      for (int i = 0; i < n; ++i)
        c.marker(type, toPixel((s.XVl[i] - minB) * kx + 3), toPixel((mx - s.YVl[i]) * ky + 3), ChrtCkClr.background);
    }
  }

  // Copy to the page.
  if (page.ImgChrtCk) page.ImgChrtCk->setPixmap(QPixmap::fromImage(bmp));
  if (page.ImgChrtCkLAx) page.ImgChrtCkLAx->setPixmap(QPixmap::fromImage(leftStrip));
  if (page.ImgChrtCkRAx) page.ImgChrtCkRAx->setPixmap(QPixmap::fromImage(rightStrip));
}
