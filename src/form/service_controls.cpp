// The service panel of the "Settings" page beyond the access box and the
// choice of reference instruments and channels: the choice of work, the
// progress lists of every model line, the high-power calibration data and the
// report. Its captions are fixed Russian texts that no language switch
// touches. Every box is made hidden; the service tick shows what the work
// needs and the panel layout places the boxes.
#include <QGridLayout>
#include <QWidget>
#include <algorithm>

#include "form/main_form.h"
#include "form/page_settings.h"
#include "form/placing.h"
#include "form/service_lists.h"

using namespace plat;
using formctl::named;
using formctl::place;

namespace {

constexpr int kRowPitch = 14;  // one label row of a list
constexpr int kListTop = 36;   // first step row under the channel caption
constexpr int kMargin = 8;

QString utf8(const char* text) { return QString::fromUtf8(text); }

// The step labels of a list, made pending, in columns of `rows` from the top
// down; the box is sized to hold them.
template <std::size_t N>
void stepLabels(GroupBox* box, const std::array<ProgressStep, N>& steps, int width, std::array<Label*, N>& labels, int top, int rows) {
  int left = kMargin;
  int columnWidth = 0;
  int bottom = top;
  for (std::size_t i = 0; i < N; ++i) {
    const int row = static_cast<int>(i) % rows;
    if (i > 0 && row == 0) {
      left += columnWidth + 12;
      columnWidth = 0;
    }
    auto* l = labels[i] = new Label(box, progressCaption(kStepPending, steps[i].text, width));
    l->setObjectName(utf8(steps[i].label));
    l->move(left, top + kRowPitch * row);
    columnWidth = std::max(columnWidth, l->width());
    bottom = std::max(bottom, l->y() + l->height());
  }
  box->resize(left + columnWidth + kMargin, bottom + kMargin);
}

GroupBox* hiddenBox(const char* name, QWidget* page, const QString& caption) {
  auto* g = place<GroupBox>(QString::fromLatin1(name), page, 0, 0, 100, 40, caption);
  g->setVisible(false);
  return g;
}

Label* channelCaption(const char* name, GroupBox* box) {
  auto* l = new Label(box, QStringLiteral("Канал ?"));
  l->setObjectName(QString::fromLatin1(name));
  l->move(kMargin, 18);
  return l;
}

Label* rowCaption(QWidget* box, int top, const char* text) {
  auto* l = new Label(box, utf8(text));
  l->move(kMargin, top);
  return l;
}

// A value of the data panel: fixed width, right-aligned.
Label* value(const char* name, QWidget* box, int left, int top, const QString& text) {
  auto* l = place<Label>(utf8(name), box, left, top, 80, 13, text);
  l->setAutoSize(false);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

}  // namespace

void TMF::createServicePanel() {
  SettingsPage& s = Settings;
  QWidget* pg = s.TabSheetSettings;

  // Calibration or verification, and automatic or by hand: each pair is a
  // radio group of its own.
  auto* md = s.GroupB_ClMdSlct = hiddenBox("GroupB_ClMdSlct", pg, QStringLiteral(" Выбор режимов "));
  md->resize(300, 70);
  auto* kind = new QWidget(md);
  kind->setGeometry(kMargin, 18, 130, 44);
  s.RadioB_Cl = place<RadioButton>(QStringLiteral("RadioB_Cl"), kind, 0, 0, 130, 17, QStringLiteral("Калибровка"));
  s.RadioB_Vrf = place<RadioButton>(QStringLiteral("RadioB_Vrf"), kind, 0, 22, 130, 17, QStringLiteral("Поверка"));
  auto* how = new QWidget(md);
  how->setGeometry(150, 18, 130, 44);
  s.RadioB_ClVrfAuto = place<RadioButton>(QStringLiteral("RadioB_ClVrfAuto"), how, 0, 0, 130, 17, QStringLiteral("Авто"));
  s.RadioB_ClVrfHnd = place<RadioButton>(QStringLiteral("RadioB_ClVrfHnd"), how, 0, 22, 130, 17, QStringLiteral("Вручную"));
  s.RadioB_Vrf->setCheckedState(true);
  s.RadioB_ClVrfHnd->setCheckedState(true);

  // Calibration progress of the three model lines.
  s.GroupB_ClMdQvmAx = hiddenBox("GroupB_ClMdQvmAx", pg, QStringLiteral(" Ход автокалибровки канала Прибора "));
  s.Label_ClCh = channelCaption("Label_ClCh", s.GroupB_ClMdQvmAx);
  stepLabels(s.GroupB_ClMdQvmAx, kClStepsQvmA, kClWidthQvmA, s.ClStpLblQvmA, kListTop, 28);
  s.GroupB_ClMdQvmBx = hiddenBox("GroupB_ClMdQvmBx", pg, QStringLiteral(" Ход автокалибровки канала Прибора "));
  s.Label_ClChQvmBx = channelCaption("Label_ClChQvmBx", s.GroupB_ClMdQvmBx);
  stepLabels(s.GroupB_ClMdQvmBx, kClStepsQvmB, kClWidthQvmB, s.ClStpLblQvmB, kListTop, 22);
  s.GrpBx_ClQvmH = hiddenBox("GrpBx_ClQvmH", pg, QStringLiteral(" Ход калибровки Прибора "));
  stepLabels(s.GrpBx_ClQvmH, kClStepsQvmH, kClWidthQvmH, s.ClStpLblQvmH, 18, 23);

  // Verification progress; the low-voltage line has no list of its own.
  s.GroupB_VrfMdQvmAx = hiddenBox("GroupB_VrfMdQvmAx", pg, QStringLiteral(" Ход автоповерки канала Прибора "));
  s.GroupB_VrfMdQvmAx->resize(300, 40);
  s.GroupB_VrfMdQvmBx = hiddenBox("GroupB_VrfMdQvmBx", pg, QStringLiteral(" Ход автоповерки канала Прибора "));
  s.Label_VrfChQvmBx = channelCaption("Label_VrfChQvmBx", s.GroupB_VrfMdQvmBx);
  stepLabels(s.GroupB_VrfMdQvmBx, kVrfStepsQvmB, kVrfWidthQvmB, s.VrfStpLblQvmB, kListTop, 16);
  s.GrpBx_VfQvmH = hiddenBox("GrpBx_VfQvmH", pg, QStringLiteral(" Ход поверки Прибора "));
  stepLabels(s.GrpBx_VfQvmH, kVrfStepsQvmH, kVrfWidthQvmH, s.VrfStpLblQvmH, 18, 19);

  // High-power calibration data: the ADC averages, and the coefficients the
  // instrument holds beside those the computer worked out.
  auto* adc = s.GrpBxQVMHAdc = hiddenBox("GrpBxQVMHAdc", pg, QStringLiteral(" Результаты АЦП Прибора "));
  auto* cf = s.GrpBx_ClVlQvmH = hiddenBox("GrpBx_ClVlQvmH", pg, QStringLiteral(" Калибровочные параметры Прибора "));
  s.Lbl_ClQvmH_Bfr = value("Lbl_ClQvmH_Bfr", cf, 96, 18, QStringLiteral("До калибр."));
  s.Lbl_ClQvmH_Aftr = value("Lbl_ClQvmH_Aftr", cf, 186, 18, QStringLiteral("После калибр."));
  s.Lbl_ClQvmH_Bfr->setVisible(false);
  s.Lbl_ClQvmH_Aftr->setVisible(false);
  int adcRow = 0, coefRow = 0;
  for (const CoefRow& r : kCoefRows) {
    if (r.computedLabel == nullptr) {
      const int top = 18 + kRowPitch * adcRow++;
      rowCaption(adc, top, r.caption);
      s.ClCoefRdLbl[r.index] = value(r.readLabel, adc, 96, top, QStringLiteral("?"));
    } else {
      const int top = 34 + kRowPitch * coefRow++;
      rowCaption(cf, top, r.caption);
      s.ClCoefRdLbl[r.index] = value(r.readLabel, cf, 96, top, QStringLiteral("?"));
      s.ClCoefWrLbl[r.index - 9] = value(r.computedLabel, cf, 186, top, QString());
    }
  }
  adc->resize(96 + 80 + kMargin, 18 + kRowPitch * adcRow + kMargin);
  cf->resize(186 + 80 + kMargin, 34 + kRowPitch * coefRow + kMargin);

  // The report of an automatic run and its save button.
  auto* rp = s.GroupB_ClRprt = hiddenBox("GroupB_ClRprt", pg, QStringLiteral(" Отчет об автоповерке / автокалибровке "));
  rp->resize(420, 300);
  s.Memo_ClRprt = named(new Memo(rp), QStringLiteral("Memo_ClRprt"));
  s.Button_ClRprtSv = named(new Button(rp, QStringLiteral("Сохранить...")), QStringLiteral("Button_ClRprtSv"));
  s.Button_ClRprtSv->setEnabled(false);
  // The memo takes whatever size the layout gives the box.
  auto* grid = new QGridLayout(rp);
  grid->setContentsMargins(kMargin, 18, kMargin, kMargin);
  grid->addWidget(s.Memo_ClRprt, 0, 0, 1, 2);
  grid->addWidget(s.Button_ClRprtSv, 1, 1);
  grid->setColumnStretch(0, 1);
}
