// The status values of the "Settings" page that the page refresh writes:
// the computer's address, the analyzer memory and extras, and the
// calibrator switch's clock, operating time, temperature and relay
// indicators. Geometry, object names and design texts ("?") only.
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
  GroupBox* k = s.GroupB_KMTR;
  k->setBounds(320, 385, 520, 250);
  caption(k, 8, 74, QStringLiteral("Cbtr clk:"))->setObjectName(QStringLiteral("LabelKMTRClk"));
  s.LabelKMTRTm = value(QStringLiteral("LabelKMTRTm"), k, 60, 74);
  caption(k, 180, 74, QStringLiteral("OprT,h:"))->setObjectName(QStringLiteral("LabelCbtrOT"));
  s.LabelCbtrOperTm = value(QStringLiteral("LabelCbtrOperTm"), k, 225, 74);
  caption(k, 330, 74, QStringLiteral("T,°C:"))->setObjectName(QStringLiteral("LabelCbtrT"));
  s.LabelCbtrTmp = value(QStringLiteral("LabelCbtrTmp"), k, 365, 74);
  // Relays of the sixteen channels: power and temperature, one column each.
  caption(k, 8, 117, QStringLiteral("Pwr"));
  caption(k, 8, 137, QStringLiteral("T"));
  for (int i = 0; i < 16; ++i) {
    const int left = 40 + 29 * i;
    const QString n = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    auto* head = place<Label>(QString(), k, left - 4, 98, 30, 13, QStringLiteral("CH") + QString::number(i + 1));
    head->setAutoSize(false);
    head->setAlignment(Qt::AlignCenter);
    s.PnlClbtrPCh[i] = relay(QStringLiteral("PnlClbtrPCh") + n, k, left, 116, 22);
    s.PnlClbtrTCh[i] = relay(QStringLiteral("PnlClbtrTCh") + n, k, left, 136, 22);
  }
  // Measuring paths and supplies.
  caption(k, 8, 166, QStringLiteral("V-Meter:"));
  s.PnlClbtrPTSns = relay(QStringLiteral("PnlClbtrPTSns"), k, 60, 164, 50, QStringLiteral("PTSns"));
  s.PnlClbtrISns = relay(QStringLiteral("PnlClbtrISns"), k, 114, 164, 50, QStringLiteral("ISns"));
  s.PnlClbtrPS5V = relay(QStringLiteral("PnlClbtrPS5V"), k, 200, 164, 50, QStringLiteral("PS5V"));
  s.PnlClbtrVD = relay(QStringLiteral("PnlClbtrVD"), k, 254, 164, 50, QStringLiteral("VD"));
  s.PnlClbtrPPS = relay(QStringLiteral("PnlClbtrPPS"), k, 308, 164, 50, QStringLiteral("PPS"));
  // Current-range shunts.
  static const char* const kRange[9][2] = {{"005", "0.05A"}, {"01", "0.1A"}, {"02", "0.2A"}, {"05", "0.5A"}, {"1", "1A"},
                                           {"2", "2A"},      {"5", "5A"},     {"10", "10A"},  {"25", "25A"}};
  caption(k, 8, 194, QStringLiteral("I range:"));
  for (int r = 0; r < 9; ++r)
    s.PnlClbtrIRng[r] = relay(QStringLiteral("PnlClbtrIRng") + QString::fromLatin1(kRange[r][0]), k, 60 + 50 * r, 192, 46,
                              QString::fromLatin1(kRange[r][1]));
}
