// The pages as a user sees them: no caption clipped by its own box or by the
// box around it, no two captions over each other, no caption across the top
// line of a group box's frame; in both languages, on one model of each line.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app/language_switch.h"
#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/format.h"
#include "display/display.h"
#include "editor/editor.h"
#include "form/page_charts.h"
#include "form/page_postproc.h"
#include "lang/msg_table.h"
#include "platform/text_file.h"
#include "startup_fixture.h"

namespace {

// The rectangle a control's text takes, in its parent's coordinates.
QRect textRect(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    const int width = l->fontMetrics().horizontalAdvance(l->text());
    QRect r(l->pos(), QSize(std::min(width, l->width()), l->height()));
    if (l->alignment() & Qt::AlignRight) r.moveLeft(l->x() + l->width() - r.width());
    if (l->alignment() & Qt::AlignHCenter) r.moveLeft(l->x() + (l->width() - r.width()) / 2);
    return r;
  }
  return QRect(w->pos(), QSize(std::min(w->sizeHint().width(), w->width()), w->height()));
}

bool hasText(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) return !l->text().trimmed().isEmpty() && l->pixmap().isNull();
  if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) return !static_cast<const QAbstractButton*>(w)->text().isEmpty();
  return false;
}

QString describe(const QWidget* w) {
  QString text;
  if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
  QString path;
  for (const QWidget* p = w->parentWidget(); p && p != MF; p = p->parentWidget())
    if (!p->objectName().isEmpty()) {
      path = p->objectName();
      break;
    }
  return QStringLiteral("%1 \"%2\" in %3").arg(w->objectName(), text, path);
}

// The row of the top line of a titled group box's frame, as the style draws
// it (below the caption).
int frameLine(const QGroupBox* g) {
  return std::max(g->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight), g->fontMetrics().height()) + 4;
}

QStringList faultsUnder(QWidget* root) {
  QStringList faults;
  for (QWidget* parent : root->findChildren<QWidget*>()) {
    if (!parent->isVisibleTo(MF)) continue;
    std::vector<QWidget*> texts;
    for (QObject* o : parent->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || !w->isVisibleTo(MF) || w->isWindow() || !hasText(w)) continue;
      // No text across the top line of a titled group box (a text's first
      // row of pixels lies one below the control's top).
      if (auto* g = qobject_cast<QGroupBox*>(parent); g && !g->title().isEmpty() && w->y() < frameLine(g) && w->y() + w->height() > frameLine(g))
        faults << QStringLiteral("across the frame line: %1").arg(describe(w));
      texts.push_back(w);
      const QRect t = textRect(w);
      // Clipped by its own width (a check box or a fixed-width label).
      const int need = qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->fontMetrics().horizontalAdvance(static_cast<QLabel*>(w)->text())
                                                : w->sizeHint().width();
      if (need > w->width() + 1) faults << QStringLiteral("clipped by itself (%1 > %2): %3").arg(need).arg(w->width()).arg(describe(w));
      // Clipped by its parent.
      if (t.right() >= parent->width() || t.bottom() >= parent->height() + 1)
        faults << QStringLiteral("clipped by its box: %1").arg(describe(w));
    }
    // A group box's caption and a button's caption within their control.
    if (auto* g = qobject_cast<QGroupBox*>(parent); g && g->fontMetrics().horizontalAdvance(g->title()) + 8 > g->width())
      faults << QStringLiteral("caption wider than its box: %1").arg(describe(g));
    if (auto* b = qobject_cast<QPushButton*>(parent); b && b->fontMetrics().horizontalAdvance(b->text()) + 4 > b->width())
      faults << QStringLiteral("caption wider than its button: %1").arg(describe(b));
    for (size_t a = 0; a < texts.size(); ++a)
      for (size_t b = a + 1; b < texts.size(); ++b)
        if (textRect(texts[a]).adjusted(0, 2, 0, -2).intersects(textRect(texts[b]).adjusted(0, 2, 0, -2)))
          faults << QStringLiteral("over each other: %1 / %2").arg(describe(texts[a]), describe(texts[b]));
  }
  return faults;
}

class PageLayout : public StartupTest {
 protected:
  void TearDown() override {
    AnlzLnk = 0;
    InstrCnnctd = {};
    ChVld = {};
    StartupTest::TearDown();
  }
  // The channels linked and idle, so that the panels show their values; the
  // program rows hold one step of every kind the model offers.
  void linkAndFillProgram() {
    AnlzLnk = 1;
    ChSt.fill(1);
    ChVld.fill(1);
    InstrCnnctd.fill(1);
    InstrSt.fill(1);
    ChIRng.fill(0);
    for (int mode = 1; mode < 24; ++mode) MF->Tasks.StpRow[2 + mode].StpRowMd->setItemIndex(mode);
    VldtChTsk();
    RfrshChPnls();
  }
};

TEST_F(PageLayout, NoCaptionClippedOrOverlappedOnAnyPage) {
  for (int model : {2, 5, 3, 7}) {
    form.reset();
    start([model] { MF->Settings.ComboBoxDTp->setItemIndex(model); });
    linkAndFillProgram();
    for (int language : {0, 1}) {
      MF->Settings.ComboBLng->setItemIndex(language);
      ComboBLngChange();
      VldtChTsk();
      RfrshChPnls();
      for (int page = 0; page < MF->PageControl->count(); ++page) {
        MF->PageControl->setCurrentIndex(page);
        for (const QString& f : faultsUnder(MF->PageControl->widget(page)))
          ADD_FAILURE() << "model " << model << " language " << language << " page " << page << ": " << f.toStdString();
      }
      for (const QString& f : faultsUnder(MF->centralWidget()))
        if (!f.contains(QLatin1String("TabSheet")))
          ADD_FAILURE() << "model " << model << " language " << language << " panels: " << f.toStdString();
    }
  }
}

// The quantity letters over the eight colour columns of the RAW chart's data
// selection, which stand 11 pixels apart: each letter's middle over its own
// column, none past the outer columns or down to the columns' top, and two
// letters that come within 3 pixels of each other across stand on different
// lines, their ink apart ("PRG" read as one word, "ESR" ran past the last
// column).
TEST_F(PageLayout, DataSelectionLettersStandEachOverItsOwnColumn) {
  start();
  MF->show();
  MF->PageControl->setCurrentIndex(TMF::kPgCharts);
  QApplication::processEvents();
  const QStringList names{QStringLiteral("U"), QStringLiteral("I"), QStringLiteral("P"), QStringLiteral("RG"),
                          QStringLiteral("T"), QStringLiteral("Q"), QStringLiteral("E"), QStringLiteral("ESR")};
  // Each letter's ink, in the box's coordinates (a label draws its text
  // from its left edge, centred on its height).
  std::vector<QRect> ink(names.size());
  for (const QLabel* l : MF->Charts.GroupBChrtRwSt->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    const qsizetype k = names.indexOf(l->text());
    if (k < 0) continue;
    const QFontMetrics fm = l->fontMetrics();
    const int baseline = l->y() + (l->height() - fm.height()) / 2 + fm.ascent();
    ink[k] = fm.tightBoundingRect(l->text()).translated(l->x(), baseline);
  }
  const QRect first = MF->Charts.PnlRwGrpClr[0][0]->geometry(), last = MF->Charts.PnlRwGrpClr[7][0]->geometry();
  for (int c = 0; c < names.size(); ++c) {
    SCOPED_TRACE(names[c].toStdString());
    ASSERT_FALSE(ink[c].isNull());
    const QRect column = MF->Charts.PnlRwGrpClr[c][0]->geometry();
    const int middle = ink[c].left() + ink[c].width() / 2;
    EXPECT_GE(middle, column.left());
    EXPECT_LE(middle, column.right());
    // A glyph's ink may reach a pixel past its advance.
    EXPECT_GE(ink[c].left(), first.left() - 1);
    EXPECT_LE(ink[c].right(), last.right() + 1);
    EXPECT_GE(ink[c].top(), 0);
    EXPECT_LT(ink[c].bottom(), column.top() - 1);
  }
  for (int a = 0; a < names.size(); ++a) {
    for (int b = a + 1; b < names.size(); ++b) {
      const bool near = ink[a].left() - 3 <= ink[b].right() && ink[b].left() <= ink[a].right() + 3;
      const bool apart = ink[a].bottom() < ink[b].top() || ink[b].bottom() < ink[a].top();
      EXPECT_TRUE(!near || apart) << names[a].toStdString() << " and " << names[b].toStdString() << " run together";
    }
  }
}

// The File 1 label of "Postprocessing" is on screen and shows what the page
// holds after each Open, Clear and cancelled Open.
TEST_F(PageLayout, FileLabelFollowsOpenClearAndCancel) {
  start();
  MF->show();
  MF->PageControl->setCurrentIndex(TMF::kPgPostproc);
  QApplication::processEvents();
  PostprocPage& p = MF->Postproc;
  auto clkLine = [](int cycle) {
    return QString::number(cycle).rightJustified(7) + QStringLiteral("  GNRL     3600  1.200  100.00 .01200  100.000  120.000  1.0000 .00100 .00200    .010  98.0  95.0");
  };
  const QString path = dir.file(QStringLiteral("cell-CLK.txt"));
  ASSERT_TRUE(plat::saveLinesAtomic(path, {QStringLiteral("Header"), MsgTxt[204], clkLine(1), clkLine(2)}));
  // The label is 426 pixels wide: the temporary folder's path decides whether
  // it shows the path whole or shortened by the file labels' rule.
  const QString label = ShrtFlPath(path, 426, MsgTxt[153]);
  auto shown = [&p] {
    RfrshFrm();  // one display tick
    QApplication::processEvents();
    EXPECT_TRUE(p.LabelPPFile1->isVisible());
    EXPECT_FALSE(p.LabelPPFile1->visibleRegion().isEmpty());
    return p.LabelPPFile1->caption();
  };
  EXPECT_EQ(shown(), MsgTxt[153]);
  dialogs.fileAnswers.push_back(path);
  p.ButtonPPOpenF1->click();
  ASSERT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(shown(), label);
  p.ButtonPPClearF1->click();
  EXPECT_EQ(shown(), MsgTxt[153]);
  dialogs.fileAnswers.push_back(path);
  p.ButtonPPOpenF1->click();
  EXPECT_EQ(shown(), label);
  p.ButtonPPOpenF1->click();  // cancelled
  EXPECT_EQ(shown(), MsgTxt[153]);
}

}  // namespace
