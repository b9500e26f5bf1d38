// The status values of the "Settings" page that the page refresh writes:
// the computer's address, the analyzer memory and extras, and the
// calibrator switch's clock, operating time, temperature and relay
// indicators with the radio buttons of its command. Geometry, object names
// and design texts ("?") only.
//
// What is here: the status values of the "Settings" page that the page
// refresh writes: the computer address in the analyzer's TCP box and in the
// TCP instruments' box, the analyzer memory values, flags and read-out bar,
// the data arrival period and link quality, and the calibrator switch's
// clock, operating time, temperature and 46 relay indicators (beside the
// analyzer boxes, under the instrument boxes) with the 49 radio buttons of
// its command, one container per radio group, each button under its lamp. It
// also gives the boxes of the analyzer column the rows these values need.
#include "form/main_form.h"
#include "form/placing.h"
#include "form/page_settings.h"

using namespace plat;
using formctl::place;

namespace {

// A value label ("?" at design) whose width follows its text.
Label* value(const QString& name, QWidget* parent, int left, int top) {
  auto* l = new Label(parent, QStringLiteral("?"));
  l->move(left, top);
  l->setObjectName(name);
  return l;
}

// A value label of fixed width whose text keeps to its right edge.
Label* rightValue(const QString& name, QWidget* parent, int left, int top, int width) {
  auto* l = place<Label>(name, parent, left, top, width, 13, QStringLiteral("?"));
  l->setAutoSize(false);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

Label* caption(QWidget* parent, int left, int top, const QString& text) {
  auto* l = new Label(parent, text);
  l->move(left, top);
  return l;
}

Panel* relay(const QString& name, QWidget* parent, int left, int top, int width, const QString& text = {}) {
  auto* p = place<Panel>(name, parent, left, top, width, 15);
  p->setCaption(text);
  return p;
}

// A container of one radio group of the switch panel.
QWidget* group(const QString& name, QWidget* parent, int left, int top, int width, int height) {
  auto* w = new QWidget(parent);
  w->setGeometry(left, top, width, height);
  w->setObjectName(name);
  return w;
}

// A switch radio button the size of its indicator: its caption is the name
// of the lamp above it.
RadioButton* switchButton(const QString& name, QWidget* parent, int left, int top, const QString& text) {
  return place<RadioButton>(name, parent, left, top, 16, 17, text);
}

RadioButton* noButton(const QString& name, QWidget* parent, int left, int top) {
  return place<RadioButton>(name, parent, left, top, 50, 17, QStringLiteral("No"));
}

}  // namespace

void TMF::createStatusControls() {
  SettingsPage& s = Settings;
  // The analyzer link box gets a row for the computer's address; the boxes
  // below it move down by the same height.
  constexpr int kIpRow = 16;
  s.GroupBoxTCP->setHeightPx(s.GroupBoxTCP->height() + kIpRow);
  for (GroupBox* g : {s.GroupBoxDvMem, s.GroupBoxDvAdd, s.GroupBoxDvCl, s.GroupBoxDTp}) g->setTop(g->top() + kIpRow);
  // "Additionally" gets a row under its values for the update button.
  constexpr int kButtonRow = 24;
  s.GroupBoxDvAdd->setHeightPx(s.GroupBoxDvAdd->height() + kButtonRow);
  for (GroupBox* g : {s.GroupBoxDvCl, s.GroupBoxDTp}) g->setTop(g->top() + kButtonRow);
  s.LabelQVM_PC_IP = place<Label>(QStringLiteral("LabelQVM_PC_IP"), s.GroupBoxTCP, 8, 68, 280, 13, QStringLiteral("Copmuter IP:"));
  s.LabelQVM_PC_IP->setAutoSize(false);
  // In the TCP instruments' box, on the heading row between the addresses and the identities.
  s.LabelPCIP = place<Label>(QStringLiteral("LabelPCIP"), s.GroupBoxQVMHCnnct, 130, 22, 250, 13, QStringLiteral("Computer IP: 888.888.888.888"));
  s.LabelPCIP->setAutoSize(false);

  // Analyzer memory: "Memory status:", "Volume:" .. "Points", "Filling:" .. "%",
  // the three flags, and the read-out bar under "Loading data:".
  QWidget* mem = s.GroupBoxDvMem;
  s.LblDFlshStt = value(QStringLiteral("LblDFlshStt"), mem, 135, 20);
  s.LabelDKpSpc = rightValue(QStringLiteral("LabelDKpSpc"), mem, 100, 35, 85);
  s.LblDKpCnt = rightValue(QStringLiteral("LblDKpCnt"), mem, 100, 50, 50);
  s.LblDKpCntPnt = rightValue(QStringLiteral("LblDKpCntPnt"), mem, 150, 50, 35);
  s.LblDFlsh50Pnt = value(QStringLiteral("LblDFlsh50Pnt"), mem, 135, 65);
  s.LblDFlshOvf = value(QStringLiteral("LblDFlshOvf"), mem, 135, 80);
  s.LblDFlshBfOvf = value(QStringLiteral("LblDFlshBfOvf"), mem, 135, 95);
  s.PrgrssBrDFlshTrsfr = place<ProgressBar>(QStringLiteral("PrgrssBrDFlshTrsfr"), mem, 190, 110, 100, 7);
  s.PrgrssBrDFlshTrsfr->setTextVisible(false);

  // Additionally: one value beside each caption, in a column clear of the
  // longer Russian captions, and the update button on the row below them.
  QWidget* add = s.GroupBoxDvAdd;
  s.Label_DTime->move(192, 18);
  s.LabelPntTmStp = value(QStringLiteral("LabelPntTmStp"), add, 192, 33);
  s.LblOprTm->move(192, 48);
  s.LblSPIQlty = value(QStringLiteral("LblSPIQlty"), add, 192, 63);
  s.Button_FwUpd->setBounds(200, 78, 92, 23);

  // The status texts of both firmware panels clear of the Russian "Status:".
  for (Label* l : {s.LabelFWUpdateStatus, s.Label_FWUpdateStatus}) l->setLeft(78);

  // Calibrator switch, beside the analyzer boxes under the instrument boxes.
  // Each radio group has a container of its own (checking one button
  // unchecks only its siblings); a button stands under the lamp that shows
  // its relay, which carries the name (the header row for the channels), so
  // only the "No" buttons show their captions.
  GroupBox* k = s.GroupB_KMTR;
  k->setBounds(320, 385, 590, 280);
  caption(k, 8, 74, QStringLiteral("Cbtr clk:"))->setObjectName(QStringLiteral("LabelKMTRClk"));
  s.LabelKMTRTm = value(QStringLiteral("LabelKMTRTm"), k, 60, 74);
  caption(k, 180, 74, QStringLiteral("OprT,h:"))->setObjectName(QStringLiteral("LabelCbtrOT"));
  s.LabelCbtrOperTm = value(QStringLiteral("LabelCbtrOperTm"), k, 225, 74);
  caption(k, 330, 74, QStringLiteral("T,°C:"))->setObjectName(QStringLiteral("LabelCbtrT"));
  s.LabelCbtrTmp = value(QStringLiteral("LabelCbtrTmp"), k, 365, 74);
  // Relays of the sixteen channels: power and temperature, one column each.
  QWidget* relays = group(QStringLiteral("GroupClbtrRelays"), k, 0, 94, 590, 88);
  caption(relays, 8, 18, QStringLiteral("Pwr"));
  caption(relays, 8, 54, QStringLiteral("T"));
  for (int i = 0; i < 16; ++i) {
    const int left = 40 + 30 * i;
    const QString n = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    const QString ch = QStringLiteral("CH") + QString::number(i + 1);
    auto* head = place<Label>(QString(), relays, left - 4, 0, 30, 13, ch);
    head->setAutoSize(false);
    head->setAlignment(Qt::AlignCenter);
    s.PnlClbtrPCh[i] = relay(QStringLiteral("PnlClbtrPCh") + n, relays, left, 16, 22);
    s.RdBClbtrPCh[i] = switchButton(QStringLiteral("RdBClbtrPCh") + n, relays, left + 3, 32, ch);
    s.PnlClbtrTCh[i] = relay(QStringLiteral("PnlClbtrTCh") + n, relays, left, 52, 22);
    s.RdBClbtrTCh[i] = switchButton(QStringLiteral("RdBClbtrTCh") + n, relays, left + 3, 68, ch);
  }
  s.RdBClbtrPChNo = noButton(QStringLiteral("RdBClbtrPChNo"), relays, 528, 42);
  // Voltmeter input and source.
  caption(k, 8, 188, QStringLiteral("V-Meter:"));
  QWidget* meter = group(QStringLiteral("GroupClbtrVMeter"), k, 60, 186, 170, 36);
  s.PnlClbtrPTSns = relay(QStringLiteral("PnlClbtrPTSns"), meter, 0, 0, 50, QStringLiteral("PTSns"));
  s.RdBClbtrPTSns = switchButton(QStringLiteral("RdBClbtrPTSns"), meter, 17, 16, QStringLiteral("PTSns"));
  s.PnlClbtrISns = relay(QStringLiteral("PnlClbtrISns"), meter, 54, 0, 50, QStringLiteral("ISns"));
  s.RdBClbtrISns = switchButton(QStringLiteral("RdBClbtrISns"), meter, 71, 16, QStringLiteral("ISns"));
  s.RdBClbtrSnsNo = noButton(QStringLiteral("RdBClbtrSnsNo"), meter, 112, 8);
  QWidget* source = group(QStringLiteral("GroupClbtrSource"), k, 250, 186, 280, 36);
  s.PnlClbtrVD = relay(QStringLiteral("PnlClbtrVD"), source, 0, 0, 50, QStringLiteral("VD"));
  s.RdBClbtrVD = switchButton(QStringLiteral("RdBClbtrVD"), source, 17, 16, QStringLiteral("VD"));
  s.PnlClbtrPS5V = relay(QStringLiteral("PnlClbtrPS5V"), source, 54, 0, 50, QStringLiteral("PS5V"));
  s.RdBClbtrPS5V = switchButton(QStringLiteral("RdBClbtrPS5V"), source, 71, 16, QStringLiteral("PS5V"));
  s.PnlClbtrPPS = relay(QStringLiteral("PnlClbtrPPS"), source, 108, 0, 50, QStringLiteral("PPS"));
  s.RdBClbtrPPS = switchButton(QStringLiteral("RdBClbtrPPS"), source, 125, 16, QStringLiteral("PPS"));
  s.RdBClbtrPSNo = noButton(QStringLiteral("RdBClbtrPSNo"), source, 166, 8);
  // Current-range shunts.
  static const char* const kRange[9][2] = {{"005", "0.05A"}, {"01", "0.1A"}, {"02", "0.2A"}, {"05", "0.5A"}, {"1", "1A"},
                                           {"2", "2A"},      {"5", "5A"},     {"10", "10A"},  {"25", "25A"}};
  caption(k, 8, 232, QStringLiteral("I range:"));
  QWidget* shunts = group(QStringLiteral("GroupClbtrIRng"), k, 60, 230, 460, 36);
  for (int r = 0; r < 9; ++r) {
    const QString stem = QString::fromLatin1(kRange[r][0]);
    const QString text = QString::fromLatin1(kRange[r][1]);
    s.PnlClbtrIRng[r] = relay(QStringLiteral("PnlClbtrIRng") + stem, shunts, 50 * r, 0, 46, text);
    s.RdBClbtrIRng[r] = switchButton(QStringLiteral("RdBClbtrIRng") + stem, shunts, 50 * r + 15, 16, text);
  }
}
