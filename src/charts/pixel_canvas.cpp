/*
 * Draws rectangles, pen lines and small chart markers straight into the pixels of a QImage,
 * dropping whatever falls outside it. Lines run from a current point that moveTo sets and lineTo
 * advances; markers are built from the same two calls, so drawing one moves that point. The canvas
 * keeps a bare pointer, so the image must outlive it and hold 32-bit pixels.
 */
#include "charts/pixel_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace {

// Colour has red in its low byte, the pixel has blue there, so the two swap: 0x0000FF becomes
// 0xFFFF0000, opaque red.
uint32_t argb(plat::Colour c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

}  // namespace

PixelCanvas::PixelCanvas(QImage& image)
    : bits_(reinterpret_cast<uint32_t*>(image.bits())),
      stride_(image.bytesPerLine() / 4),
      w_(image.width()),
      h_(image.height()) {}

void PixelCanvas::fill(plat::Colour c) { fillRect(0, 0, w_, h_, c); }

void PixelCanvas::fillRect(int l, int t, int r, int b, plat::Colour c) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, w_);
  b = std::min(b, h_);
  const uint32_t v = argb(c);
  // The right and bottom edges are excluded. std::max(l, r) turns a rectangle with r left of l
  // into an empty run instead of a reversed range.
  for (int y = t; y < b; ++y) std::fill(bits_ + y * stride_ + l, bits_ + y * stride_ + std::max(l, r), v);
}

void PixelCanvas::setPen(plat::Colour c, int width) {
  pen_ = argb(c);
  penWidth_ = std::clamp(width, 1, 5);
}

void PixelCanvas::moveTo(int x, int y) {
  cx_ = x;
  cy_ = y;
}

void PixelCanvas::plot(int x, int y) {
  if (penWidth_ == 1) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) bits_[y * stride_ + x] = pen_;
    return;
  }
  // A wide pen paints a square around the pixel.
  const int l = x - (penWidth_ - 1) / 2, t = y - (penWidth_ - 1) / 2;
  // An even width reaches one pixel further right and down: width 4 at x = 10 covers 9 to 12.
  for (int yy = std::max(t, 0); yy < std::min(t + penWidth_, h_); ++yy)
    for (int xx = std::max(l, 0); xx < std::min(l + penWidth_, w_); ++xx) bits_[yy * stride_ + xx] = pen_;
}

void PixelCanvas::segment(int x0, int y0, int x1, int y1, bool withEnd) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    plot(x0, y0);
    // Both tests must use the error from before either step. From (0,0) to (3,1) this plots (0,0),
    // (1,0) and (2,1); (3,1) is left to withEnd.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  if (withEnd) plot(x1, y1);
}

void PixelCanvas::lineTo(int x, int y) {
  const int x0 = cx_, y0 = cy_;
  // The current point takes the uncut target before any return, so the next line starts from the
  // true position even when this one is out of sight.
  cx_ = x;
  cy_ = y;
  // Lines that stay near the image are drawn as they are; longer ones are
  // first cut to the image (with a margin for wide pens), so a point far
  // outside costs no more than one across the image.
  const int m = 8;
  const int lo_x = -m, lo_y = -m, hi_x = w_ + m, hi_y = h_ + m;
  auto inside = [&](int px, int py) { return px >= lo_x && px <= hi_x && py >= lo_y && py <= hi_y; };
  if (inside(x0, y0) && inside(x, y)) {
    segment(x0, y0, x, y, false);
    return;
  }
  // Liang-Barsky clipping of the segment to the box.
  double t0 = 0, t1 = 1;
  const double dx = double(x) - x0, dy = double(y) - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {double(x0) - lo_x, double(hi_x) - x0, double(y0) - lo_y, double(hi_y) - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const double r = q[i] / p[i];
    // A negative p means the line enters across this edge, a positive one that it leaves.
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return;
  }
  const int ax = static_cast<int>(std::lround(x0 + t0 * dx)), ay = static_cast<int>(std::lround(y0 + t0 * dy));
  const int bx = static_cast<int>(std::lround(x0 + t1 * dx)), by = static_cast<int>(std::lround(y0 + t1 * dy));
  // A cut end lies short of the target, so its pixel is drawn; the real target is left out. With a
  // width of 100, a level line from x = 0 to 1000 gets t1 = 0.108 and stops at 108, in the margin.
  segment(ax, ay, bx, by, t1 < 1);
}

void PixelCanvas::marker(int type, int x, int y, plat::Colour inside) {
  const uint32_t outline = pen_;
  const int width = penWidth_;
  penWidth_ = 1;
  // Since lineTo leaves out its end, an open stroke names one pixel past its last: x - 2 to x + 3
  // paints five pixels.
  auto chain = [this](std::initializer_list<std::pair<int, int>> pts) {
    auto it = pts.begin();
    moveTo(it->first, it->second);
    for (++it; it != pts.end(); ++it) lineTo(it->first, it->second);
  };
  auto paintInside = [&](auto&& draw) {
    pen_ = argb(inside);
    draw();
    pen_ = outline;
  };
  switch (type) {
    case 5:
    case 6:
      // The path winds round the centre and ends on it, painting each pixel of the 3 by 3 square
      // once.
      paintInside([&] { chain({{x - 1, y - 1}, {x + 1, y - 1}, {x + 1, y + 1}, {x - 1, y + 1}, {x - 1, y}, {x + 1, y}}); });
      if (type == 5) {
        chain({{x - 2, y - 2}, {x + 2, y - 2}, {x + 2, y + 2}, {x - 2, y + 2}, {x - 2, y - 2}});
      } else {
        // Four separate sides leave the corner pixels out, which rounds the square.
        chain({{x - 1, y - 2}, {x + 2, y - 2}});
        chain({{x + 2, y - 1}, {x + 2, y + 2}});
        chain({{x + 1, y + 2}, {x - 2, y + 2}});
        chain({{x - 2, y + 1}, {x - 2, y - 2}});
      }
      break;
    case 7:
      // The inside goes first: its upright stroke also covers (x, y - 2), which the outline's
      // sides then repaint as the tip.
      paintInside([&] {
        chain({{x - 1, y + 1}, {x + 2, y + 1}});
        chain({{x, y}, {x, y - 3}});
      });
      chain({{x - 2, y + 2}, {x, y - 3}});
      chain({{x + 2, y + 2}, {x, y - 3}});
      chain({{x - 2, y + 2}, {x + 3, y + 2}});
      break;
    case 8:
      paintInside([&] {
        chain({{x - 1, y - 1}, {x + 2, y - 1}});
        chain({{x, y}, {x, y + 3}});
      });
      chain({{x - 2, y - 2}, {x, y + 3}});
      chain({{x + 2, y - 2}, {x, y + 3}});
      chain({{x - 2, y - 2}, {x + 3, y - 2}});
      break;
    case 9:
      chain({{x, y - 2}, {x, y + 3}});
      break;
    case 10:
      chain({{x - 2, y - 2}, {x + 3, y + 3}});
      chain({{x - 2, y + 2}, {x + 3, y - 3}});
      break;
    case 11:
      chain({{x, y - 2}, {x, y + 3}});
      chain({{x - 2, y}, {x + 3, y}});
      chain({{x - 2, y - 2}, {x + 3, y + 3}});
      chain({{x - 2, y + 2}, {x + 3, y - 3}});
      break;
    case 12:
      paintInside([&] {
        chain({{x - 1, y}, {x + 2, y}});
        chain({{x, y - 1}, {x, y + 2}});
      });
      chain({{x - 2, y}, {x, y + 2}, {x + 2, y}, {x, y - 2}, {x - 2, y}});
      break;
    default:
      break;
  }
  penWidth_ = width;
}
