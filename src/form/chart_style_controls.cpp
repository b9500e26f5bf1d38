// The axis-limit edits, point-type pickers and area-colour panels of both
// charts, the "-Q -E" box of the analysis chart, and the service panel's
// choice of reference instruments and of channels to calibrate. Geometry,
// object names and fixed items only; no handler is bound here.
//
// What is here: the sixteen axis-limit edits of each chart (two rows of four
// pairs, each pair right of its caption label, the box as wide as they need),
// sixteen point-type pickers (13 items without text) and three area-colour
// panels of each chart (their box right of the limits), the "-Q -E" box of
// the analysis chart, and the service panel's choice of reference
// instruments, the 16 calibration channel boxes (hidden until the service
// mode shows them), and the hidden debug group GroupBox1 of the "Settings"
// page with its twelve labels Label_aaa .. Label_ppp.
#include "form/main_form.h"
#include "form/placing.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_settings.h"

using namespace plat;
using formctl::place;

namespace {

// Sixteen limit edits in (minimum, maximum) pairs, two rows of four pairs
// under the box's caption (the box is only tall enough for two), each pair
// right of its caption label (the quantity and its unit, the same in both
// languages), the minimum left of the maximum; each pair takes at most its
// own number of typed characters. The box gets the width the pairs need.
void limitEdits(std::array<Edit*, 16>& edits, GroupBox* box, const char* stem, const std::array<const char*, 8>& quantities,
                const std::array<const char*, 8>& captions, const std::array<int, 8>& lengths,
                const std::array<const char*, 16>& startTexts) {
  constexpr int kRowTop[2] = {19, 34};
  int left = 6;
  for (int column = 0; column < 4; ++column) {
    std::array<Label*, 2> caption{};
    int captionWidth = 0;
    for (int row = 0; row < 2; ++row) {
      caption[row] = new Label(box, QString::fromUtf8(captions[4 * row + column]));
      caption[row]->move(left, kRowTop[row] + 1);
      captionWidth = std::max(captionWidth, caption[row]->width());
    }
    const int fieldsLeft = left + captionWidth + 3;
    for (int row = 0; row < 2; ++row) {
      const int a = 4 * row + column;
      for (int m = 0; m < 2; ++m) {
        const QString name = QString::fromLatin1(stem) + QString::fromLatin1(quantities[a]) + QString::fromLatin1(m == 0 ? "Mn" : "Mx");
        edits[2 * a + m] = place<Edit>(name, box, fieldsLeft + 49 * m, kRowTop[row], 47, 15);
        edits[2 * a + m]->setMaxLen(lengths[a]);
        edits[2 * a + m]->setText(QString::fromLatin1(startTexts[2 * a + m]));
      }
    }
    left = fieldsLeft + 2 * 49 + 8;
  }
  box->setBounds(box->x(), box->y(), left - 4, kRowTop[1] + 17);
}

// Sixteen point-type pickers: 13 items without text, item 0 selected.
void pointTypePickers(std::array<ComboBox*, 16>& pickers, QWidget* box, const char* stem, int left, int top) {
  const QStringList items(13, QString());
  for (int r = 0; r < 16; ++r) {
    const QString name = QString::fromLatin1(stem) + QStringLiteral("%1").arg(r + 1, 2, 10, QLatin1Char('0'));
    auto* c = pickers[r] = place<ComboBox>(name, box, left, top + 18 * r, 51, 16);
    c->setItems(items);
    c->setItemIndex(0);
    c->Tag = r;
  }
}

// The area colour box, right of the axis-limit box.
void areaPanels(GroupBox* box, const GroupBox* limits, const char* stem, Panel*& ground, Panel*& grid, Panel*& minor) {
  box->setBounds(limits->x() + limits->width() + 5, limits->y(), 310, limits->height());
  const QString s = QString::fromLatin1(stem);
  ground = place<Panel>(s + QStringLiteral("Gnd"), box, 60, 24, 12, 12);
  grid = place<Panel>(s + QStringLiteral("Grd"), box, 160, 24, 12, 12);
  minor = place<Panel>(s + QStringLiteral("MnrGrd"), box, 290, 24, 12, 12);
}

}  // namespace

void TMF::createChartStyleAndServiceControls() {
  limitEdits(Charts.EditChrtRwLmt, Charts.GroupBChrtRwVrt, "EditChrtRw", {"U", "I", "P", "R", "T", "Q", "E", "ESR"},
             {"U,V", "I,A", "P,W", "R,R", "T,°C", "Q,Ah", "E,Wh", "ESR,mR"}, {7, 7, 7, 7, 7, 7, 7, 7},
             // The axis ranges of a first start (the stored texts replace them).
             {"-6", "6", "-3", "3", "-12", "12", "0", "24", "0", "60", "0", "12", "0", "12", "0", "0.3"});
  pointTypePickers(Charts.ComboBChrtRwPntsTp, Charts.GroupBChrtRwSt, "ComboBChrtRwPntsTp", 205, 20);
  areaPanels(Charts.GroupBChrtRwAdd, Charts.GroupBChrtRwVrt, "PanelChrtRwClr", Charts.PanelChrtRwClrGnd, Charts.PanelChrtRwClrGrd, Charts.PanelChrtRwClrMnrGrd);

  limitEdits(Analysis.EditChrtCkLmt, Analysis.GroupBChrtCkVrt, "EditChrtCk", {"T", "ESR", "Q", "E", "C", "Ilk", "EFq", "EFe"},
             {"T,°C", "ESR, mR", "Q, Ah", "E, Wh", "C, F", "Ilk, A", "EFq, %", "EFe, %"}, {4, 7, 8, 8, 8, 8, 4, 4},
             {"0", "60", "0", "0.3", "0", "6000", "0", "12000", "0", "120", "-12", "12", "88", "112", "88", "112"});
  pointTypePickers(Analysis.ComboBChrtCkPntsTp, Analysis.GroupBChrtAnSt, "ComboBChrtCkPntsTp", 151, 21);
  areaPanels(Analysis.GroupBChrtCkAdd, Analysis.GroupBChrtCkVrt, "PanelChrtCkClr", Analysis.PanelChrtCkClrGnd, Analysis.PanelChrtCkClrGrd, Analysis.PanelChrtCkClrMnrGrd);
  Analysis.CheckBmQmE = place<CheckBox>(QStringLiteral("CheckBmQmE"), Analysis.GroupBoxDpyCk, 130, 40, 70, 17, QStringLiteral("-Q -E"));

  // Service panel (hidden like the other service boxes until service mode shows it).
  SettingsPage& s = Settings;
  auto* devs = s.GroupB_CalDevsSlct = place<GroupBox>(QStringLiteral("GroupB_CalDevsSlct"), s.TabSheetSettings, 750, 260, 440, 90,
                                                     QStringLiteral(" Выбор оборудования для поверки / калибровки "));
  s.CheckB_DM3068 = place<CheckBox>(QStringLiteral("CheckB_DM3068"), devs, 8, 18, 300, 17, QStringLiteral("DM3068 - Образцовый мультиметр"));
  s.CheckB_M8812 = place<CheckBox>(QStringLiteral("CheckB_M8812"), devs, 8, 42, 300, 17, QStringLiteral("M8812 - Программируемый источник питания"));
  s.CheckB_KMTR = place<CheckBox>(QStringLiteral("CheckB_KMTR"), devs, 8, 66, 300, 17, QStringLiteral("Калибратор QVM"));
  auto* chs = s.GroupB_ClChsSclt = place<GroupBox>(QStringLiteral("GroupB_ClChsSclt"), s.TabSheetSettings, 750, 355, 440, 50,
                                                  QStringLiteral(" Выбор каналов для автоповерки / автокалибровки "));
  place<Label>(QString(), chs, 8, 24, 12, 13, QStringLiteral("1"));
  for (int n = 0; n < 16; ++n) s.CheckB_ClCh[n] = place<CheckBox>(QStringLiteral("CheckB_ClCh") + QString::number(n + 1), chs, 24 + 24 * n, 22, 17, 17);
  place<Label>(QString(), chs, 24 + 24 * 16, 24, 18, 13, QStringLiteral("16"));
  devs->setVisible(false);
  chs->setVisible(false);

  // Debug group: twelve values, never shown to the user.
  auto* dbg = s.GroupBox1 = place<GroupBox>(QStringLiteral("GroupBox1"), s.TabSheetSettings, 750, 410, 440, 120, QStringLiteral(" Dbg "));
  static const char* const kDebugNames[12] = {"aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh", "mmm", "nnn", "ooo", "ppp"};
  for (int i = 0; i < 12; ++i) {
    const QString name = QString::fromLatin1(kDebugNames[i]);
    s.LabelDbgVl[i] = place<Label>(QStringLiteral("Label_") + name, dbg, 8 + 216 * (i / 6), 18 + 16 * (i % 6), 200, 13, name + QStringLiteral(" = "));
  }
  dbg->setVisible(false);
  dbg->setEnabled(false);
}
