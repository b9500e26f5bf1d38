// The service panel's boxes of the reference multimeter (DM3068) and the
// programmable supply (M8812): the port list, the port state, the readings
// and the manual buttons. Geometry, object names and fixed captions only;
// the captions never follow the language switch.
#include "form/main_form.h"
#include "form/page_settings.h"
#include "form/placing.h"

using namespace plat;
using formctl::place;

namespace {

// Port list of 99 items "<stem>1" .. "<stem>99"; item i is port i + 1.
ComboBox* portList(const QString& name, QWidget* box, const QString& stem) {
  QStringList items;
  for (int k = 1; k <= 99; ++k) items << stem + QString::number(k);
  auto* c = place<ComboBox>(name, box, 8, 20, 90, 21);
  c->setItems(items);
  c->setItemIndex(0);
  return c;
}

Label* valueLabel(const QString& name, QWidget* box, int left, int top, const QString& text) {
  auto* l = new Label(box, text);
  l->move(left, top);
  l->setObjectName(name);
  return l;
}

}  // namespace

void TMF::createReferenceControls() {
  SettingsPage& s = Settings;

  // Multimeter: port, state, reading and mean, then the five voltage and six
  // current ranges on two rows.
  auto* dmm = s.GroupB_DM3068 = place<GroupBox>(QStringLiteral("GroupB_DM3068"), s.TabSheetSettings, 915, 385, 300, 140,
                                                QStringLiteral(" DM3068 - Образцовый мультиметр "));
  s.ComboB_DM3068CmNm = portList(QStringLiteral("ComboB_DM3068CmNm"), dmm, QStringLiteral("COM "));
  s.Lbl_CmAccssDM3068 = valueLabel(QStringLiteral("Lbl_CmAccssDM3068"), dmm, 108, 24, QString());
  s.LabelMesDM3068 = valueLabel(QStringLiteral("LabelMesDM3068"), dmm, 8, 52, QStringLiteral("?"));
  s.LabelMesDM3068Av = valueLabel(QStringLiteral("LabelMesDM3068Av"), dmm, 150, 52, QStringLiteral("?"));
  static const char* const kDmmRanges[11][2] = {
      {"ButtonDM3068200mV", "200mV"}, {"DM30682V", "2V"},     {"DM306820V", "20V"},     {"DM3068200V", "200V"},
      {"DM30681000V", "1000V"},       {"DM3068200uA", "200uA"}, {"DM30682mA", "2mA"},   {"DM306820mA", "20mA"},
      {"DM3068200mA", "200mA"},       {"DM30682A", "2A"},     {"DM306810A", "10A"}};
  for (int r = 0; r < 11; ++r) {
    const bool volts = r < 5;
    const int left = volts ? 8 + 57 * r : 8 + 48 * (r - 5);
    s.ButtonDM3068Rng[r] = place<Button>(QString::fromLatin1(kDmmRanges[r][0]), dmm, left, volts ? 76 : 106, volts ? 54 : 45, 25,
                                         QString::fromLatin1(kDmmRanges[r][1]));
  }

  // Supply: port and state, then sixteen voltages and "Откл." in rows of six.
  auto* ps = s.GroupB_M8812 = place<GroupBox>(QStringLiteral("GroupB_M8812"), s.TabSheetSettings, 915, 530, 300, 140,
                                              QStringLiteral(" M8812 "));
  s.ComboB_M8812CmNm = portList(QStringLiteral("ComboB_M8812CmNm"), ps, QStringLiteral("COM"));
  s.Lbl_CmAccssM8812 = valueLabel(QStringLiteral("Lbl_CmAccssM8812"), ps, 108, 24, QString());
  struct VoltageButton {
    int index;
    const char* name;
    const char* caption;
  };
  static const VoltageButton kVoltages[16] = {
      {0, "Button_M8812250mV", "0.25V"}, {1, "Button_M8812500mV", "0.5V"}, {2, "Button_M88121V", "1V"},
      {3, "Button_M88122V", "2V"},       {4, "Button_M88122232V", "2.232V"}, {6, "Button_M88123V", "3V"},
      {8, "Button_M88123732V", "3.732V"}, {9, "Button_M88124V5", "4.5V"},   {10, "Button_M88125V", "5V"},
      {11, "Button_M881210V", "10V"},    {12, "Button_M881215V", "15V"},    {13, "Button_M881220V", "20V"},
      {14, "Button_M881230V", "30V"},    {15, "Button_M881240V", "40V"},    {16, "Button_M881260V", "60V"},
      {17, "Button_M881276V", "76V"}};
  auto slot = [](int k, int& left, int& top) {
    left = 8 + 48 * (k % 6);
    top = 50 + 28 * (k / 6);
  };
  int left = 0;
  int top = 0;
  for (int k = 0; k < 16; ++k) {
    slot(k, left, top);
    s.Button_M8812V[kVoltages[k].index] = place<Button>(QString::fromLatin1(kVoltages[k].name), ps, left, top, 45, 25,
                                                        QString::fromLatin1(kVoltages[k].caption));
  }
  slot(16, left, top);
  s.Button_M8812Off = place<Button>(QStringLiteral("Button_M8812Off"), ps, left, top, 45, 25, QStringLiteral("Откл."));

  dmm->setVisible(false);
  ps->setVisible(false);
}
