#pragma once
// Pixel drawing straight into an RGB32 QImage with the canvas rules the charts
// are laid out by: a line from p to q paints p and not q; a rectangle from
// (l, t) to (r, b) covers l..r-1 and t..b-1; pens 1 to 5 pixels wide.
// Everything outside the image is clipped.
#include <QImage>
#include <cstdint>

#include "platform/colour.h"

class PixelCanvas {
 public:
  // The image must be in QImage::Format_RGB32 and outlive the canvas.
  explicit PixelCanvas(QImage& image);

  void fill(plat::Colour c);
  void fillRect(int l, int t, int r, int b, plat::Colour c);
  void setPen(plat::Colour c, int width = 1);
  void moveTo(int x, int y);
  void lineTo(int x, int y);
  void line(int x0, int y0, int x1, int y1) {
    moveTo(x0, y0);
    lineTo(x1, y1);
  }
  // Point marker of type 5..12 at (x, y): an inside painted in `inside` where
  // the type has one, then the outline in the pen colour.
  void marker(int type, int x, int y, plat::Colour inside);

 private:
  void plot(int x, int y);
  void segment(int x0, int y0, int x1, int y1, bool withEnd);

  uint32_t* bits_;
  qsizetype stride_;  // pixels per scan line
  int w_, h_;
  uint32_t pen_ = 0xFF000000u;
  int penWidth_ = 1;
  int cx_ = 0, cy_ = 0;
};
