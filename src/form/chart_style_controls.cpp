// The axis-limit edits, point-type pickers and area-colour panels of both
// charts, the "-Q -E" box of the analysis chart, and the service panel's
// choice of reference instruments and of channels to calibrate. Geometry,
// object names and fixed items only; no handler is bound here.
#include "form/main_form.h"
#include "form/placing.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_settings.h"

using namespace plat;
using formctl::place;

namespace {

// Sixteen limit edits in (minimum, maximum) pairs, two rows of eight; each
// pair takes at most its own number of typed characters.
void limitEdits(std::array<Edit*, 16>& edits, QWidget* box, const char* stem, std::initializer_list<const char*> quantities,
                const std::array<int, 8>& lengths) {
  int a = 0;
  for (const char* q : quantities) {
    for (int m = 0; m < 2; ++m) {
      const int i = 2 * a + m;
      const QString name = QString::fromLatin1(stem) + QString::fromLatin1(q) + QString::fromLatin1(m == 0 ? "Mn" : "Mx");
      edits[i] = place<Edit>(name, box, 5 + 49 * a, 14 + 17 * m, 47, 16);
      edits[i]->setMaxLen(lengths[a]);
    }
    ++a;
  }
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

void areaPanels(QWidget* box, const char* stem, Panel*& ground, Panel*& grid, Panel*& minor) {
  const QString s = QString::fromLatin1(stem);
  ground = place<Panel>(s + QStringLiteral("Gnd"), box, 60, 24, 12, 12);
  grid = place<Panel>(s + QStringLiteral("Grd"), box, 160, 24, 12, 12);
  minor = place<Panel>(s + QStringLiteral("MnrGrd"), box, 290, 24, 12, 12);
}

}  // namespace

void TMF::createChartStyleAndServiceControls() {
  limitEdits(Charts.EditChrtRwLmt, Charts.GroupBChrtRwVrt, "EditChrtRw", {"U", "I", "P", "R", "T", "Q", "E", "ESR"}, {7, 7, 7, 7, 7, 7, 7, 7});
  pointTypePickers(Charts.ComboBChrtRwPntsTp, Charts.GroupBChrtRwSt, "ComboBChrtRwPntsTp", 205, 20);
  areaPanels(Charts.GroupBChrtRwAdd, "PanelChrtRwClr", Charts.PanelChrtRwClrGnd, Charts.PanelChrtRwClrGrd, Charts.PanelChrtRwClrMnrGrd);

  limitEdits(Analysis.EditChrtCkLmt, Analysis.GroupBChrtCkVrt, "EditChrtCk", {"T", "ESR", "Q", "E", "C", "Ilk", "EFq", "EFe"}, {4, 7, 8, 8, 8, 8, 4, 4});
  pointTypePickers(Analysis.ComboBChrtCkPntsTp, Analysis.GroupBChrtAnSt, "ComboBChrtCkPntsTp", 151, 21);
  areaPanels(Analysis.GroupBChrtCkAdd, "PanelChrtCkClr", Analysis.PanelChrtCkClrGnd, Analysis.PanelChrtCkClrGrd, Analysis.PanelChrtCkClrMnrGrd);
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
