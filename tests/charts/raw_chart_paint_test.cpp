// Drawing the RAW chart into its bitmap: area, grid, frame, series, markers,
// number labels, and a redraw at a new size without a rebuild.
#include "raw_chart_fixture.h"

namespace charttest {
namespace {

class RawChartPaintTest : public RawChartTest {
 protected:
  void SetUp() override {
    RawChartTest::SetUp();
    // A bitmap 606 x 400: GW - 167 by GH - 52.
    page().GroupBChrtRw->setBounds(0, 0, 773, 452);
    ChrtRwClr.background = 0x000000;
    ChrtRwClr.grid = 0x404040;
    ChrtRwClr.minorGrid = 0x202020;
  }
  QRgb at(int x, int y) { return form->BmpChrtRw.pixel(x, y) & 0xFFFFFF; }
  static QRgb rgb(plat::Colour c) { return plat::toQColor(c).rgb() & 0xFFFFFF; }
  // Sets series s of axis a to the given points in data units.
  void series(int a, int s, std::initializer_list<std::pair<double, double>> pts, plat::Colour colour, int type) {
    int i = 0;
    for (auto [x, y] : pts) {
      ChrtRwPnt[a].XVl[s][i] = x;
      ChrtRwPnt[a].YVl[s][i] = y;
      ++i;
    }
    ChrtRwPnt[a].Cnt[s] = i;
    ChrtRwSrsClr[a][s] = colour;
    ChrtRwSrsTp[s] = type;
  }
};

TEST_F(RawChartPaintTest, EmptyChartShowsAreaGridFrameAndLabels) {
  ChrtRwAxRng = {{{-6, 6}, {0, 3}, {-6, 6}, {-6, 6}, {0, 10}}};
  ChrtRwPaint();
  ASSERT_EQ(form->BmpChrtRw.size(), QSize(606, 400));
  EXPECT_EQ(at(0, 1), rgb(plat::clBtnFace));
  EXPECT_EQ(at(1, 0), rgb(plat::clBtnFace));
  // Major verticals at 3, 53, ..., 603; frame black on 3 and w - 3.
  for (int x : {53, 103, 303, 553}) EXPECT_EQ(at(x, 100), 0x404040u) << x;
  EXPECT_EQ(at(28, 100), 0x202020u);  // minor subdivision between 3 and 53
  EXPECT_EQ(at(40, 100), 0x000000u);  // background
  EXPECT_EQ(at(3, 100), 0x000000u);
  EXPECT_EQ(at(603, 100), 0x000000u);
  // Horizontal major lines at (h - 6) k / 12 + 3, and the tick below the frame.
  EXPECT_EQ(at(40, 3 + 394 * 6 / 12), 0x404040u);
  EXPECT_EQ(at(53, 398), 0x000000u);
  EXPECT_EQ(at(52, 398), rgb(plat::clBtnFace));
  // Number labels: maximum on top, minimum at the bottom; 12 + 1 shown.
  EXPECT_EQ(page().LblChrtRwAx[1][0]->caption(), QStringLiteral("3"));
  EXPECT_EQ(page().LblChrtRwAx[1][12]->caption(), QStringLiteral("0"));
  EXPECT_EQ(page().LblChrtRwAx[1][6]->caption(), QStringLiteral("1.5"));
  EXPECT_FALSE(page().LblChrtRwAx[0][13]->isVisibleTo(page().GroupBChrtRw));
  EXPECT_TRUE(page().LblChrtRwAx[0][12]->isVisibleTo(page().GroupBChrtRw));
  EXPECT_EQ(page().LblChrtRwAx[4][12]->caption(), QStringLiteral("10"));
  EXPECT_EQ(page().LblChrtRwAx[4][1]->x(), 600 / 12 + 70);
  EXPECT_EQ(page().LblChrtRwAx[2][0]->x(), 773 - 83);
  EXPECT_EQ(page().LblChrtRwAx[3][0]->x(), 773 - 39);
}

TEST_F(RawChartPaintTest, GridCountsAreCorrectedAndStored) {
  ChrtRwGrd = {0, 1, 11, 0};
  ChrtRwPaint();
  EXPECT_EQ(ChrtRwGrd, (std::array<int32_t, 4>{1, 1, 10, 1}));
  EXPECT_TRUE(page().LblChrtRwAx[0][1]->isVisibleTo(page().GroupBChrtRw));
  EXPECT_FALSE(page().LblChrtRwAx[0][2]->isVisibleTo(page().GroupBChrtRw));
  EXPECT_EQ(at(3 + 60, 100), 0x202020u);  // one of ten minor lines
}

TEST_F(RawChartPaintTest, SeriesLinesAndTheirOrder) {
  ChrtRwAxRng = {{{0, 10}, {0, 10}, {0, 10}, {0, 10}, {0, 10}}};
  // L1 group 1 red and group 2 green over each other at y = 5; R2 blue too.
  series(0, 0, {{0, 5}, {10, 5}}, plat::clRed, 0);
  series(0, 1, {{0, 5}, {10, 5}}, plat::clLime, 0);
  series(3, 5, {{0, 5}, {10, 5}}, plat::clBlue, 4);  // type is per series, on all axes
  series(1, 2, {{5, 8}}, plat::clYellow, 0);  // one point: nothing
  ChrtRwPaint();
  const int y = static_cast<int>((10 - 5) * (394 / 10.0) + 3);
  EXPECT_EQ(at(300, y), rgb(plat::clRed));
  EXPECT_EQ(at(300, y + 2), rgb(plat::clBlue));  // the 5-pixel R2 line shows around it
  const int yy = static_cast<int>((10 - 8) * 39.4 + 3), xx = static_cast<int>(5 * 60.0 + 3);
  EXPECT_NE(at(xx, yy), rgb(plat::clYellow));
}

TEST_F(RawChartPaintTest, MarkersOnEveryPoint) {
  ChrtRwAxRng = {{{0, 10}, {0, 10}, {0, 10}, {0, 10}, {0, 10}}};
  series(0, 0, {{1, 5}, {5, 5}, {9, 5}}, plat::clRed, 5);  // hollow square
  ChrtRwPaint();
  const int y = static_cast<int>(5 * 39.4 + 3), x = static_cast<int>(5 * 60.0 + 3);
  EXPECT_EQ(at(x - 2, y - 2), rgb(plat::clRed));
  EXPECT_EQ(at(x + 2, y + 2), rgb(plat::clRed));
  EXPECT_EQ(at(x, y), 0x000000u);  // inside wiped in the background colour
  EXPECT_EQ(at(x + 10, y), rgb(plat::clRed));  // the 1-pixel line between points
}

TEST_F(RawChartPaintTest, ResizeRedrawsFromTheStoredPoints) {
  ChrtRwAxRng = {{{0, 10}, {0, 10}, {0, 10}, {0, 10}, {0, 10}}};
  series(0, 0, {{0, 5}, {10, 5}}, plat::clRed, 0);
  ChrtRwPaint();
  page().GroupBChrtRw->setBounds(0, 0, 473, 352);
  ChrtRwPaint();
  ASSERT_EQ(form->BmpChrtRw.size(), QSize(306, 300));
  EXPECT_EQ(at(150, static_cast<int>(5 * (294 / 10.0) + 3)), rgb(plat::clRed));
  EXPECT_EQ(page().LblChrtRwAx[3][0]->x(), 473 - 39);
  EXPECT_EQ(page().ImgChrtRwRAx->x(), 473 - 44);
  EXPECT_EQ(page().ImgChrtRw->size(), QSize(306, 300));
}

}  // namespace
}  // namespace charttest
