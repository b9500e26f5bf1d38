/*
 * Runs the event callbacks of the charts and analysis controls directly, then checks what each one
 * leaves behind: the stored colour or limit, the colour of the panel, and the running total of
 * saves requested. Colour dialogs take their answers from a queue that a test fills beforehand,
 * and an empty queue counts as a cancel. The chart state is global, so tests that need a live
 * rebuild raise ChrtCkRdy first and lower it again at the end.
 */
#include <QApplication>
#include <QFocusEvent>
#include <QTabWidget>
#include <QImage>
#include <utility>

#include "charts/chart_handlers.h"
#include "charts/charts.h"
#include "charts_fixture.h"
#include "core/app_state.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_settings.h"

using namespace chartstest;

namespace {

using HandlerTest = ChartsTest;

TEST_F(HandlerTest, SeriesColourGoesToItsRowAndGroupPanelAndSave) {
  // Column RG of data row 3 (Tag 2) is the R row of group 3.
  dialogs.colourAnswers.push_back(plat::Colour(0x123456));
  form->Charts.PnlRwGrpClr[3][2]->onClick();
  EXPECT_EQ(ChrtRwClr.series[3][2], plat::Colour(0x123456));
  EXPECT_EQ(form->Charts.PnlRwGrpClr[3][2]->colour(), plat::Colour(0x123456));
  // A neighbour in the same row and one in the same group must keep other colours, which catches a
  // handler bound with a shifted or swapped index.
  EXPECT_NE(ChrtRwClr.series[3][1], plat::Colour(0x123456));
  EXPECT_NE(ChrtRwClr.series[2][2], plat::Colour(0x123456));
  EXPECT_EQ(saves, 1);

  dialogs.colourAnswers.push_back(plat::Colour(0x00ABCD));
  form->Analysis.PnlCkGrpClr[2][15]->onClick();
  EXPECT_EQ(ChrtCkClr.series[2][15], plat::Colour(0x00ABCD));
  EXPECT_EQ(form->Analysis.PnlCkGrpClr[2][15]->colour(), plat::Colour(0x00ABCD));
  EXPECT_EQ(saves, 2);
}

TEST_F(HandlerTest, CancelledColourDialogChangesNothing) {
  // Whole colour sets are copied before the clicks. No answer is queued, so all four dialogs come
  // back cancelled.
  const auto rw = ChrtRwClr;
  const auto ck = ChrtCkClr;
  const plat::Colour panel = form->Charts.PnlRwGrpClr[0][0]->colour();
  form->Charts.PnlRwGrpClr[0][0]->onClick();
  form->Analysis.PnlCkGrpClr[0][0]->onClick();
  form->Charts.PanelChrtRwClrGnd->onClick();
  form->Analysis.PanelChrtCkClrMnrGrd->onClick();
  EXPECT_EQ(ChrtRwClr.series, rw.series);
  EXPECT_EQ(ChrtRwClr.background, rw.background);
  EXPECT_EQ(ChrtCkClr.series, ck.series);
  EXPECT_EQ(ChrtCkClr.minorGrid, ck.minorGrid);
  EXPECT_EQ(form->Charts.PnlRwGrpClr[0][0]->colour(), panel);
  EXPECT_EQ(saves, 0);
}

TEST_F(HandlerTest, AreaColoursGoToTheirOwnPanels) {
  struct Case {
    plat::Panel* clicked;
    plat::Colour* stored;
    plat::Panel* coloured;
  };
  const Case cases[] = {
      {form->Charts.PanelChrtRwClrGnd, &ChrtRwClr.background, form->Charts.PanelChrtRwClrGnd},
      {form->Charts.PanelChrtRwClrGrd, &ChrtRwClr.grid, form->Charts.PanelChrtRwClrGrd},
      {form->Charts.PanelChrtRwClrMnrGrd, &ChrtRwClr.minorGrid, form->Charts.PanelChrtRwClrMnrGrd},
      {form->Analysis.PanelChrtCkClrGnd, &ChrtCkClr.background, form->Analysis.PanelChrtCkClrGnd},
      {form->Analysis.PanelChrtCkClrGrd, &ChrtCkClr.grid, form->Analysis.PanelChrtCkClrGrd},
      {form->Analysis.PanelChrtCkClrMnrGrd, &ChrtCkClr.minorGrid, form->Analysis.PanelChrtCkClrMnrGrd},
      // A link-status panel sets the analysis background and keeps its own colour.
      {form->Settings.PanelDSttsD[4], &ChrtCkClr.background, form->Analysis.PanelChrtCkClrGnd},
  };
  // Each case gets a colour of its own, from 0x010203 up to 0x070809. The analysis background is
  // written twice, by the fourth and the seventh case, and a single shared colour would let the
  // seventh pass on the fourth's leftover.
  plat::Colour c = 0x010203;
  int n = 0;
  for (const Case& k : cases) {
    const plat::Colour before = k.clicked->colour();
    dialogs.colourAnswers.push_back(c);
    k.clicked->onClick();
    EXPECT_EQ(*k.stored, c) << n;
    EXPECT_EQ(k.coloured->colour(), c) << n;
    if (k.clicked != k.coloured) {
      EXPECT_EQ(k.clicked->colour(), before) << n;
    }
    EXPECT_EQ(saves, ++n);
    c += 0x010101;
  }
}

TEST_F(HandlerTest, SelectorsScheduleASave) {
  std::vector<plat::ComboBox*> combos{form->Charts.ComboBChrtRwPntsTp[0], form->Charts.ComboBChrtRwPntsTp[15], form->Charts.CmbRwGrpSrc[3],
                                      form->Charts.ComboBChrtRwL1PrmSlct, form->Charts.ComboBChrtRwBPrmSlct, form->Charts.ComboBRwClkCnt,
                                      form->Charts.ComboBRwDt, form->Analysis.ComboBChrtCkPntsTp[1], form->Analysis.CmbCkGrpSrc[7],
                                      form->Analysis.ComboBChrtCkPrmR2, form->Analysis.ComboBCkDt};
  int n = 0;
  for (auto* c : combos) {
    // ASSERT rather than EXPECT, so an unbound selector ends the test here instead of being called
    // on the next line.
    ASSERT_TRUE(c->onChange) << n;
    c->onChange();
    EXPECT_EQ(saves, ++n);
  }
  for (auto* b : {form->Analysis.CheckB_Clk0Hd, form->Analysis.CheckB_Clk1Hd, form->Analysis.CheckBmQmE}) {
    // Changing the state is enough to run the handler here, while the combo boxes above have
    // theirs called by hand.
    b->setCheckedState(true);
    EXPECT_EQ(saves, ++n);
  }
  form->Analysis.RadioBCkTmp->setCheckedState(true);
  EXPECT_EQ(saves, ++n);
}

TEST_F(HandlerTest, AnalysisLimitEditTakesEffectAtOnce) {
  SttngsRdy = 1;
  ChrtCkRdy = 1;
  // Axis L1 shows Q; EditChrtCkQMx is the maximum of Q, the third pair.
  form->Analysis.ComboBChrtCkPrmL1->setItemIndex(3);
  form->Analysis.EditChrtCkLmt[5]->setText(QStringLiteral("4321"));
  SttngsRdy = 0;
  ChrtCkRdy = 0;
  // Edit 5 is pair 5 / 2 = 2, element 5 % 2 = 1. Parameter 3 on L1 reads the same pair, 3 - 1 = 2,
  // so the new maximum must also reach the range of axis 0.
  EXPECT_EQ(ChrtCkLmt[2][1], 4321.0);
  EXPECT_EQ(ChrtCkYRng[0][1], 4321.0);
  // Only a lower bound, as the exact number of saves for one edit is left open.
  EXPECT_GE(saves, 1);
}

TEST_F(HandlerTest, EnteringAnAnalysisLimitFieldAppliesTheLimits) {
  SttngsRdy = 1;
  ChrtCkRdy = 1;
  form->Analysis.ComboBChrtCkPrmL1->setItemIndex(3);  // axis L1 shows Q
  // Taken after the set-up above, so only saves caused by focus events are counted in the loop.
  int n = saves;
  for (plat::Edit* e : form->Analysis.EditChrtCkLmt) {
    // A text the field got without its change handler, as a settings load
    // into an unbound field would leave it.
    const auto change = std::exchange(e->onChange, nullptr);
    // Changes the text alone. The 77 found in ChrtCkLmt at the end must therefore come from
    // entering the field.
    e->setText(QStringLiteral("77"));
    e->onChange = change;
    // The window's own activation does not enter the field; a Tab does.
    QFocusEvent activation(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    // sendEvent delivers before it returns, so the save count can be read on the next line without
    // running an event loop.
    QApplication::sendEvent(e, &activation);
    EXPECT_EQ(saves, n) << qPrintable(e->objectName());
    QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(e, &tab);
    EXPECT_EQ(saves, ++n) << qPrintable(e->objectName());
  }
  SttngsRdy = 0;
  ChrtCkRdy = 0;
  EXPECT_EQ(ChrtCkLmt[2][1], 77.0);
  EXPECT_EQ(ChrtCkYRng[0][1], 77.0);
}

TEST_F(HandlerTest, PointTypeOfAnAnalysisGroupRebuildsTheChart) {
  ChrtCkRdy = 1;
  form->Analysis.ComboBChrtCkPntsTp[1]->setItemIndex(7);
  // One save in total shows that setItemIndex requests none by itself. The new type reaches
  // ChrtCkPntTp through the rebuild, which does nothing while ChrtCkRdy is 0.
  form->Analysis.ComboBChrtCkPntsTp[1]->onChange();
  ChrtCkRdy = 0;
  EXPECT_EQ(ChrtCkPntTp[1], 7);
  EXPECT_EQ(saves, 1);
}

TEST_F(HandlerTest, PointTypePicturesShowThirteenShapes) {
  // Counts the pixels of column x with any opacity, whatever their colour, so the thickness check
  // relies on a transparent background.
  auto darkRows = [](const QImage& img, int x) {
    int rows = 0;
    for (int y = 0; y < 16; ++y) rows += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
    return rows;
  };
  // Lines 1 to 5 pixels thick.
  for (int t = 0; t <= 4; ++t) EXPECT_EQ(darkRows(PntTpPicture(t), 2), t + 1) << t;
  // The marker types differ from each other and from the plain line.
  std::vector<QImage> shapes;
  for (int t = 0; t <= 12; ++t) shapes.push_back(PntTpPicture(t));
  // Starts at 5 and compares with every lower type, so a marker is held against the five plain
  // lines as well as the markers before it.
  for (int a = 5; a <= 12; ++a)
    for (int b = 0; b < a; ++b) EXPECT_NE(shapes[a], shapes[b]) << a << " " << b;
  EXPECT_FALSE(form->Charts.ComboBChrtRwPntsTp[0]->itemIcon(7).isNull());
}

}  // namespace

namespace {

TEST_F(HandlerTest, RawLimitKeysFilterAndRequestADeferredRedraw) {
  int filtered = 0;
  // The filter keeps a reference to the local counter, so these handlers must not run after the
  // test body returns.
  bindChartHandlers(*form, [&filtered](QChar&) { ++filtered; }, [](QChar&) {});
  form->PageControl->setCurrentIndex(TMF::kPgCharts);
  QChar key('5');
  form->Charts.EditChrtRwLmt[3]->onKeyPress(key);
  EXPECT_EQ(filtered, 1);
  // The key press leaves the redraw countdown at 10 and requests no save.
  EXPECT_EQ(ChrtRwRdrwCnt, 10);
  EXPECT_EQ(saves, 0);
  // The analysis limits take the same filter.
  form->Analysis.EditChrtCkLmt[0]->onKeyPress(key);
  EXPECT_EQ(filtered, 2);
}

}  // namespace

namespace {

// Records the colour each colour dialog opens with.
class OpeningColours : public DialogRecorder {
 public:
  std::vector<plat::Colour> initial;
  std::optional<plat::Colour> colourDialog(plat::Colour c) override {
    // Recorded before the answer is fetched, so a cancelled dialog leaves an entry too.
    initial.push_back(c);
    return DialogRecorder::colourDialog(c);
  }
};

TEST_F(HandlerTest, ColourDialogOpensWithTheColourItLastReturned) {
  // Constructing the host is all it takes for the handlers to ask it instead of the fixture's
  // recorder.
  OpeningColours host;
  host.colourAnswers = {plat::Colour(0x0000AA), std::nullopt, plat::Colour(0x00BB00)};
  form->Charts.PnlRwGrpClr[0][0]->onClick();
  form->Analysis.PanelChrtCkClrGrd->onClick();  // cancelled
  form->Charts.PnlRwGrpClr[7][9]->onClick();
  // The first dialog opens with 0 and returns 0x0000AA. The second opens with that on the other
  // page, so both charts share the remembered colour, and its cancel leaves it alone. The third
  // therefore opens with 0x0000AA again, and its own answer 0x00BB00 comes too late to be listed.
  EXPECT_EQ(host.initial, (std::vector<plat::Colour>{0, 0x0000AA, 0x0000AA}));
  EXPECT_EQ(form->Charts.PnlRwGrpClr[7][9]->colour(), plat::Colour(0x00BB00));
  EXPECT_EQ(saves, 2);
}

}  // namespace
