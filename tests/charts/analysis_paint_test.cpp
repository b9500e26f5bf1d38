// Drawing the analysis chart into its bitmap: area, grid, ticks, frame,
// series, markers and the axis number labels.
#include <QPixmap>

#include "analysis_fixture.h"

namespace chartstest {
namespace {

QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }
const QRgb kBtnFace = rgb(240, 240, 240);
const QRgb kBlack = rgb(0, 0, 0);

class AnalysisPaintTest : public AnalysisChartTest {
 protected:
  void SetUp() override {
    AnalysisChartTest::SetUp();
    // A group box of 773 × 460 gives a bitmap of 606 × 406.
    page().GroupBChrtCk->setBounds(0, 0, 773, 460);
  }
  QRgb px(int x, int y) const { return form->BmpChrtCk.pixel(x, y); }
  void series(int axis, int g, std::initializer_list<std::pair<double, double>> points) {
    ChrtCkSeries& s = ChrtCkPnt[axis][g];
    s.Cnt = 0;
    for (auto [x, y] : points) {
      s.XVl[s.Cnt] = x;
      s.YVl[s.Cnt] = y;
      ++s.Cnt;
    }
  }
  QString label(int column, int i) const { return form->Analysis.LblChrtCkAx[column][i]->caption(); }
  bool shown(int column, int i) const { return form->Analysis.LblChrtCkAx[column][i]->visible(); }
};

TEST_F(AnalysisPaintTest, EmptyChart) {
  axes(0, 0, 0, 0);
  ChrtCkUpdt();  // cycles 0..10, 10 major divisions, 1 minor; every Y axis (0, 0)
  const QImage& bmp = form->BmpChrtCk;
  ASSERT_EQ(bmp.size(), QSize(606, 406));
  EXPECT_EQ(page().ImgChrtCk->pixmap().size(), QSize(606, 406));
  EXPECT_EQ(page().ImgChrtCkRAx->left(), 773 - 44);
  // Margins, frame, ticks.
  EXPECT_EQ(px(0, 10), kBtnFace);
  EXPECT_EQ(px(604, 10), kBtnFace);
  EXPECT_EQ(px(3, 100), kBlack);
  EXPECT_EQ(px(603, 100), kBlack);
  EXPECT_EQ(px(100, 403), kBlack);
  EXPECT_EQ(px(63, 405), kBlack);     // tick under the major line at x = 63
  EXPECT_EQ(px(64, 405), kBtnFace);
  EXPECT_EQ(px(0, 36), kBlack);       // left tick at the major line y = 36
  EXPECT_EQ(px(605, 36), kBlack);
  // Background, major grid (15, 15, 15) every 60 pixels across, every 33 or
  // 34 down, minor grid (248, 248, 248) between the horizontal major lines.
  EXPECT_EQ(px(10, 10), kBlack);
  EXPECT_EQ(px(63, 10), rgb(15, 15, 15));
  EXPECT_EQ(px(543, 10), rgb(15, 15, 15));
  EXPECT_EQ(px(10, 36), rgb(15, 15, 15));
  EXPECT_EQ(px(10, 9), rgb(248, 248, 248));
  // Strips: axis line and ticks.
  const QImage left = page().ImgChrtCkLAx->pixmap().toImage();
  ASSERT_EQ(left.size(), QSize(4, 406));
  EXPECT_EQ(left.pixel(3, 200), kBlack);
  EXPECT_EQ(left.pixel(0, 36), kBlack);
  EXPECT_EQ(left.pixel(0, 37), kBtnFace);
  // Every vertical label reads 0; 13 of each column shown; bottom labels 0..10.
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(label(a, 0), QStringLiteral("0"));
    EXPECT_EQ(label(a, 12), QStringLiteral("0"));
    EXPECT_TRUE(shown(a, 12));
    EXPECT_FALSE(shown(a, 13));
  }
  EXPECT_EQ(form->Analysis.LblChrtCkAx[2][0]->left(), 773 - 83);
  EXPECT_EQ(form->Analysis.LblChrtCkAx[3][5]->top(), 5 * 400 / 12 + 18);
  for (int j = 0; j <= 10; ++j) {
    EXPECT_EQ(label(4, j), QString::number(j));
    EXPECT_EQ(form->Analysis.LblChrtCkAx[4][j]->left(), j * 600 / 10 + 61);
    EXPECT_EQ(form->Analysis.LblChrtCkAx[4][j]->top(), 460 - 31);
  }
  EXPECT_FALSE(shown(4, 11));
}

TEST_F(AnalysisPaintTest, NumbersOfTheAxes) {
  ChrtCkYRng = {{{0, 60}, {-6, 6}, {0, 0.3}, {0, 12000}}};
  ChrtCkXRng = {0, 120};
  ChrtCkXDiv = 12;
  ChrtCkPaint();
  EXPECT_EQ(label(0, 0), QStringLiteral("60"));
  EXPECT_EQ(label(0, 12), QStringLiteral("0"));
  EXPECT_EQ(label(1, 6), QStringLiteral("0"));
  EXPECT_EQ(label(1, 7), QStringLiteral("-1"));
  EXPECT_EQ(label(2, 2), QStringLiteral("0.25"));
  EXPECT_EQ(label(3, 1).trimmed(), QStringLiteral("11000"));
  EXPECT_EQ(label(4, 3), QStringLiteral("30"));
  EXPECT_EQ(label(4, 12), QStringLiteral("120"));
  // On temperature the bottom numbers are 5-character texts.
  page().RadioBCkTmp->setCheckedState(true);
  ChrtCkXRng = {0, 60};
  ChrtCkPaint();
  for (int j = 0; j <= 12; ++j) EXPECT_EQ(label(4, j), QString::number(5 * j));
  ChrtCkXRng = {-12.345, 100000};
  ChrtCkPaint();
  EXPECT_LE(label(4, 0).size(), 5);
  EXPECT_LE(label(4, 12).size(), 5);
  // Grid counts out of range are corrected and stored back.
  ChrtCkXDiv = 0;
  ChrtCkXSub = 11;
  ChrtCkYDiv = 61;
  ChrtCkPaint();
  EXPECT_EQ(ChrtCkXDiv, 1);
  EXPECT_EQ(ChrtCkXSub, 10);
  EXPECT_EQ(ChrtCkYDiv, 60);
  EXPECT_TRUE(shown(4, 1));
  EXPECT_FALSE(shown(4, 2));
}

TEST_F(AnalysisPaintTest, SeriesOrderWidthsAndMarkers) {
  ChrtCkXRng = {0, 10};
  ChrtCkXDiv = 10;
  ChrtCkYRng = {{{0, 100}, {0, 100}, {0, 100}, {0, 100}}};
  ChrtCkClr.series[0][0] = plat::clGreen;
  ChrtCkClr.series[0][1] = plat::clBlue;
  ChrtCkClr.series[1][0] = plat::clRed;
  ChrtCkPntTp.fill(0);
  const QRgb green = rgb(0, 128, 0), blue = rgb(0, 0, 255);
  // y = (100 - 50) * 4 + 3 = 203 for all three; L1 group 1 lies on top.
  series(0, 0, {{0, 50}, {10, 50}});
  series(0, 1, {{0, 50}, {10, 50}});
  series(1, 0, {{0, 50}, {10, 50}});
  series(0, 2, {{5, 10}});  // one point: nothing
  ChrtCkPaint();
  EXPECT_EQ(px(300, 203), green);
  EXPECT_EQ(px(4, 203), green);
  EXPECT_EQ(px(300, 204), kBlack);
  EXPECT_EQ(px(303, 363), rgb(15, 15, 15));  // the major line x = 303 under the lone point
  // Without group 1 on L1, group 2 (blue) shows; red L2 still lies under L1.
  ChrtCkPnt[0][0].Cnt = 0;
  ChrtCkPaint();
  EXPECT_EQ(px(300, 203), blue);
  ChrtCkPnt[0][1].Cnt = 0;
  ChrtCkPaint();
  EXPECT_EQ(px(300, 203), rgb(255, 0, 0));

  // Point type 3: a 4-pixel line, no markers.
  ChrtCkPnt[1][0].Cnt = 0;
  series(0, 0, {{0, 50}, {5, 50}, {10, 50}});
  ChrtCkPntTp[0] = 3;
  ChrtCkPaint();
  int thick = 0;
  for (int y = 195; y <= 211; ++y) thick += px(200, y) == green;
  EXPECT_EQ(thick, 4);
  EXPECT_EQ(px(303, 203), green);

  // Point type 5: 1-pixel line, hollow squares whose inside wipes the line.
  ChrtCkPntTp[0] = 5;
  ChrtCkPaint();
  EXPECT_EQ(px(200, 203), green);
  EXPECT_EQ(px(200, 202), kBlack);
  EXPECT_EQ(px(303, 203), kBlack);  // inside of the marker at (303, 203)
  EXPECT_EQ(px(301, 201), green);   // its outline
  EXPECT_EQ(px(305, 205), green);
  EXPECT_EQ(px(306, 205), kBlack);
  // Type 9: a vertical bar from y - 2 to y + 2.
  ChrtCkPntTp[0] = 9;
  ChrtCkPaint();
  EXPECT_EQ(px(303, 201), green);
  EXPECT_EQ(px(303, 205), green);
  EXPECT_EQ(px(303, 206), rgb(15, 15, 15));

  // Points far outside the ranges are cut at the bitmap's edge.
  series(0, 0, {{-1e12, 50}, {1e12, -1e300}});
  ChrtCkPntTp[0] = 0;
  ChrtCkPaint();
  EXPECT_EQ(form->BmpChrtCk.size(), QSize(606, 406));
}

TEST_F(AnalysisPaintTest, ResizeRedrawsAtTheNewSize) {
  ChrtCkXRng = {0, 10};
  ChrtCkYRng[0] = {0, 100};
  series(0, 0, {{0, 50}, {10, 50}});
  ChrtCkPaint();
  page().GroupBChrtCk->setBounds(0, 0, 473, 260);  // bitmap 306 × 206
  ChrtCkPaint();
  ASSERT_EQ(form->BmpChrtCk.size(), QSize(306, 206));
  EXPECT_EQ(page().ImgChrtCk->pixmap().size(), QSize(306, 206));
  EXPECT_EQ(px(150, (100 - 50) * 200 / 100 + 3), rgb(0, 128, 0));
  EXPECT_EQ(form->Analysis.LblChrtCkAx[3][0]->left(), 473 - 39);
  EXPECT_EQ(form->Analysis.LblChrtCkAx[0][12]->top(), 200 + 18);
  EXPECT_EQ(page().LabelChrtCkAxNm[2]->left(), 473 - 89);
  EXPECT_EQ(page().LabelChrtCkAxNm[0]->top(), 260 - 17);
}

}  // namespace
}  // namespace chartstest
