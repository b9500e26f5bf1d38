// What is here: the row of twelve panels below the pages and the columns
// that follow each channel or instrument elsewhere (the current's value
// stands under the voltage's, or right of a sub-range caption too wide for
// that):
//  - RfrshInstrPnls (QVMM, QVMH1, QVMH2): per instrument the state word and
//    colour, cycle and step (from the PC-run clock while the computer runs the
//    group), voltage, current with its sub-range, ESR, temperatures, master
//    mark, the clock, operating time, serial number and firmware columns of
//    the connection groups, the Stop and "Update..." buttons ("Update..." also
//    in every boot-loader state, so a boot loader left waiting by a failed
//    update can be updated again), the port status colour of an unlinked
//    serial instrument, and the visibility of its panel, "Condition" group and
//    radio buttons (shown only while linked).
//  - RfrshAnlzPnls (QVMA1, QVMA2, QVMA8, QVMB2, QVMB12): visibility by model,
//    the low-voltage or mid-voltage state words and current rows, group roles
//    from the reported scheme, ESR, temperatures, the analyzer's "Update..."
//    button, and placeholders ("?", " ?") while the link is down or a
//    channel's values are not valid.
//  - RfrshLinesWait (every model, after the panels): the line under each
//    panel's "Stop" that says the channel's lines wait for its result files
//    (run/results/lines_wait.h), bold red in the window's language with its
//    hint, hidden when none wait; from the writers' state alone.
//  - Number texts: '.' always (locale-free conversions), half away from zero;
//    voltages first rounded to 10 significant digits; a blank before a signed
//    value unless it is below its row's threshold.
//
// Every call rewrites everything it covers and keeps nothing between calls.
#include "display/panels.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "comm/analyzer_state.h"
#include "comm/firmware.h"
#include "comm/link_state.h"
#include "comm/serial_ports.h"
#include "core/device_models.h"
#include "core/format.h"
#include "display/state_codes.h"
#include "editor/editor_state.h"
#include "form/main_form.h"
#include "form/page_condition.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/controls.h"
#include "platform/number_text.h"
#include "run/pc_run_state.h"
#include "run/results/lines_wait.h"

using plat::clBlack;

namespace {

// One row of a current table: caption, scale to the unit shown, unit,
// decimals, and the value (in A, before scaling) below which no blank stands
// before the number; it lies 0.4999 units of the last digit below zero.
struct CurrentRow {
  const char* caption;
  double factor;
  const char* unit;
  int decimals;
  double blankBelow;
};

constexpr CurrentRow kA3{"", 1, "A", 3, -0.0004999};
constexpr CurrentRow kA2{"", 1, "A", 2, -0.0049999};
constexpr CurrentRow kMa1{"", 1000, "mA", 1, -0.00004999};

constexpr CurrentRow withCaption(CurrentRow r, const char* caption) {
  r.caption = caption;
  return r;
}

constexpr std::array<CurrentRow, 3> kQvmmRows{withCaption(kA3, "I@5A:"), withCaption(kA3, "I@1A:"), withCaption(kMa1, "I@0.2A:")};
constexpr std::array<CurrentRow, 4> kQvmh1Rows{withCaption(kA2, "I@30A:"), withCaption(kA3, "I@6A:"), withCaption(kA3, "I@1A:"),
                                               withCaption(kMa1, "I@0.2A:")};
constexpr std::array<CurrentRow, 4> kQvmh2Rows{withCaption(kA2, "I@15A:"), withCaption(kA3, "I@3A:"), withCaption(kMa1, "I@0.5A:"),
                                               withCaption(kMa1, "I@0.1A:")};
constexpr std::array<CurrentRow, 8> kLowVoltageRows{{
    {"I@2.5A:", 1, "A", 3, -0.0004999},
    {"I@0.5A:", 1000, "mA", 1, -4.999e-05},
    {"I@0.1A:", 1000, "mA", 2, -4.999e-06},
    {"I@20mA:", 1000, "mA", 2, -4.999e-06},
    {"I@5mA:", 1000, "mA", 3, -4.999e-07},
    {"I@1mA:", 1000000, "uA", 1, -4.999e-08},
    {"I@.2mA:", 1000000, "uA", 1, -4.999e-08},
    {"I@50uA:", 1000000, "uA", 2, -4.999e-09},
}};
constexpr std::array<CurrentRow, 4> kMidVoltageRows{{
    {"I@10A:", 1, "A", 2, -0.004999},
    {"I@2A:", 1, "A", 3, -0.0004999},
    {"I@0.5A:", 1000, "mA", 1, -4.999e-05},
    {"I@0.1A:", 1000, "mA", 1, -4.999e-05},
}};

template <std::size_t N>
PnlCurrent currentText(const std::array<CurrentRow, N>& rows, uint8_t range, double amps) {
  if (range >= N) return {};
  const CurrentRow& r = rows[range];
  return {QString::fromLatin1(r.caption), pnlSignedText(amps, r.blankBelow, r.factor, r.decimals, r.unit)};
}

const QString& qMark() {
  static const QString s = QStringLiteral("?");
  return s;
}
const QString& blankQMark() {
  static const QString s = QStringLiteral(" ?");
  return s;
}
const QString& iCaption() {
  static const QString s = QStringLiteral("I:");
  return s;
}

// x first rounded to 10 significant digits, then half away from zero to
// `decimals` decimals: a voltage of 1.2345 V (stored as 1.23449999...) shows
// "1.235".
QString fixedOf10Digits(double x, int decimals) { return roundedFixed(x, 10, decimals); }

QString degrees(int64_t t) { return plat::intToStr(t) + QStringLiteral("°C"); }

// The state word of a code.
void showState(plat::Label* label, const StWord& w) {
  label->setCaption(w.slot >= 0 ? MsgTxt[w.slot] : QString());
  label->setFontColour(w.colour);
}

// Panel captions, result-group and "Condition" captions: " " + slot + " ".
void setGroupCaptions(int firstPanelSlot, int firstRadioSlot) {
  const QString blank = QStringLiteral(" ");
  for (int i = 0; i < 12; ++i) {
    const QString caption = blank + MsgTxt[firstPanelSlot + i] + blank;
    MF->GroupBxCtrlCh[i]->setCaption(caption);
    MF->Condition.GroupBxCndCh[i]->setCaption(caption);
    MF->Results.RadioBRsltGrp[i]->setCaption(MsgTxt[firstRadioSlot + i]);
  }
}

// An instrument's place with or without a link: its panel, its "Condition"
// group and its two radio buttons.
void showPlace(int i, bool on) {
  MF->GroupBxCtrlCh[i]->setVisible(on);
  MF->Condition.GroupBxCndCh[i]->setVisible(on);
  MF->Tasks.RadioBCh[i]->setVisible(on);
  MF->Results.RadioBRsltGrp[i]->setVisible(on);
}

// The current's caption and value. The value stands under the voltage's, or
// right of a sub-range caption too wide for that; its right edge stays.
void showCurrent(int i, const QString& caption, const QString& text) {
  plat::Label* c = MF->LabelIRngCh[i];
  plat::Label* v = MF->LabelChI[i];
  c->setCaption(caption);
  v->setCaption(text);
  const int left = std::max(MF->LabelChU[i]->x(), c->x() + c->width() + 2);
  const int right = v->x() + v->width();
  v->setBounds(left, v->y(), right - left, v->height());
}

void setBoth(plat::Label* a, plat::Label* b, const QString& text) {
  a->setCaption(text);
  b->setCaption(text);
}

void instrLinked(int i, const StWord& state, const PnlCurrent& current) {
  SettingsPage& s = MF->Settings;
  const uint8_t st = InstrSt[i];
  setBoth(s.LabelDTmD[i], s.LblDTmD[i], plat::intToStr(StsPktNm[i]));
  setBoth(s.LabelOTmD[i], s.LblOTmD[i], FltToFixed(InstrOTm[i], 1) + QLatin1Char('h'));
  const QString sn = QString::number(InstrSn[i], 16).toUpper().rightJustified(8, QLatin1Char('0'));
  s.EditDSnD[i]->setText(sn);
  s.EdtDSnD[i]->setText(sn);
  setBoth(s.LabelDFvrsD[i], s.LblDFvrsD[i], plat::intToStr(InstrFwVr[i]));
  showState(MF->LblMdCh[i], state);
  MF->LabelChClkNm[i]->setCaption(plat::intToStr(PcRun[i] ? RunClkNm[i] : static_cast<int64_t>(ChClkNm[i])));
  const bool resting = st == 0 || st == 1 || st == 199;
  MF->LabelChStpNm[i]->setCaption(resting ? QStringLiteral("0") : plat::intToStr((PcRun[i] ? RunStpNm[i] : ChStpNm[i]) + 1));
  MF->LabelChU[i]->setCaption(pnlVoltageText(ChU[i]));
  showCurrent(i, current.caption, current.text);
  MF->LabelChESR[i]->setCaption(ChESR[i] == -1.0 ? blankQMark() : QLatin1Char(' ') + FltToStrW6(ChESR[i] * 1000) + QStringLiteral("mR"));
  MF->LabelChT[i]->setCaption(ChT[i] > -300.0 ? FltToFixed(ChT[i], 1) + QStringLiteral("°C") : qMark());
  MF->Condition.LabelChTLd[i]->setCaption(degrees(ChTLd[i]));
  MF->Condition.LabelChTInv[i]->setCaption(degrees(ChTInvD[i]));
  // An update may start from rest, from the boot loader (one left waiting by
  // an update that failed) or from a fault, with nothing left to read out, no
  // start pending and no other update under way.
  const bool updatable = (st == 1 || !isFirmwareState(st)) && InstrMemPnts[i] == 0 && PrgSndCnt[i] == 0 && FwUpdSt == 0;
  s.ButtonFwUpD[i]->setEnabled(updatable);
  s.BtnFwUpD[i]->setEnabled(updatable);
  MF->B_ChStop[i]->setEnabled(st != 0 && st != 1);
  showPlace(i, true);
}

void instrUnlinked(int i) {
  SettingsPage& s = MF->Settings;
  setBoth(s.LabelDTmD[i], s.LblDTmD[i], qMark());
  setBoth(s.LabelOTmD[i], s.LblOTmD[i], qMark());
  MF->LblMdCh[i]->setCaption(qMark());
  MF->LblMdCh[i]->setFontColour(clBlack);
  MF->LabelChClkNm[i]->setCaption(blankQMark());
  MF->LabelChStpNm[i]->setCaption(blankQMark());
  MF->LabelChU[i]->setCaption(blankQMark());
  showCurrent(i, iCaption(), blankQMark());
  MF->LabelChESR[i]->setCaption(blankQMark());
  MF->LabelChT[i]->setCaption(qMark());
  MF->Condition.LabelChTLd[i]->setCaption(qMark());
  MF->Condition.LabelChTInv[i]->setCaption(qMark());
  // A serial instrument whose port is open may be updated before it answers
  // (its boot loader may have no firmware to answer with).
  const bool portChosen = s.ComboBoxComNCh[i]->itemIndex() > 0;
  const bool portOpen = CmPort[i].isOpen();
  if (FwUpdSt == 0 && portChosen && portOpen) {
    s.ButtonFwUpD[i]->setEnabled(true);
  } else {
    s.ButtonFwUpD[i]->setEnabled(false);
    s.BtnFwUpD[i]->setEnabled(false);
  }
  s.PanelDSttsD[i]->setColour(!portChosen ? plat::clBtnFace : portOpen ? plat::clYellow : plat::clRed);
  setBoth(s.LabelDFvrsD[i], s.LblDFvrsD[i], qMark());
  s.EditDSnD[i]->setText(qMark());
  s.EdtDSnD[i]->setText(qMark());
  MF->B_ChStop[i]->setEnabled(false);
  showPlace(i, false);
}

// Channels of each analyzer model that are shown.
int shownChannels(uint8_t tp) {
  switch (tp) {
    case kQVMA1: return 1;
    case kQVMA2: case kQVMB2: return 2;
    case kQVMA8: return 8;
    default: return 12;
  }
}

// The ESR text of an analyzer channel: " ?" for an invalid channel or an ESR
// of exactly zero (none measured yet).
QString anlzEsrText(int i, bool lowVoltage) {
  if (!ChVld[i] || ChESR[i] == 0.0) return blankQMark();
  const double mOhm = ChESR[i] * 1000;
  return QLatin1Char(' ') + (lowVoltage ? FltToStrW5(mOhm) : FltToStrW6(mOhm)) + QStringLiteral("mR");
}

}  // namespace

QString pnlSignedText(double value, double blankBelow, double factor, int decimals, const char* unit) {
  QString s = FltToFixed(value * factor, decimals) + QLatin1String(unit);
  if (!(value < blankBelow)) s.prepend(QLatin1Char(' '));
  return s;
}

QString pnlVoltageText(double volts) {
  QString s = fixedOf10Digits(volts, 3) + QLatin1Char('V');
  if (!(volts < -0.0004999)) s.prepend(QLatin1Char(' '));
  return s;
}

PnlCurrent instrCurrentText(uint8_t dvcTp, uint8_t range, double amps) {
  switch (dvcTp) {
    case kQVMM: return currentText(kQvmmRows, range, amps);
    case kQVMH1: return currentText(kQvmh1Rows, range, amps);
    case kQVMH2: return currentText(kQvmh2Rows, range, amps);
    default: return {};
  }
}

PnlCurrent anlzCurrentText(bool lowVoltage, uint8_t range, double amps) {
  return lowVoltage ? currentText(kLowVoltageRows, range, amps) : currentText(kMidVoltageRows, range, amps);
}

void RfrshInstrPnls() {
  // Panels " Instrument k ", result groups "Is1".."Is12".
  setGroupCaptions(23, 11);
  for (int i = 0; i < 12; ++i) {
    MF->LabelChTLbl[i]->setVisible(true);
    MF->LabelChT[i]->setVisible(true);
    if (DvcTp == kQVMM)
      MF->LabelSchCh[i]->setCaption(QString());
    else
      MF->LabelSchCh[i]->setCaption(MsgTxt[ChMstr[i] ? 154 : 155]);
  }
  for (int i = 0; i < 12; ++i) {
    const StWord& state = InstrStTbl[InstrSt[i]];
    const PnlCurrent current = instrCurrentText(DvcTp, ChIRng[i], ChI[i]);
    if (InstrCnnctd[i])
      instrLinked(i, state, current);
    else
      instrUnlinked(i);
  }
}

void RfrshAnlzPnls() {
  // Panels " Ch k ", result groups "Ch1".."Ch12".
  setGroupCaptions(47, 35);
  const int shown = shownChannels(DvcTp);
  for (int i = 0; i < 12; ++i) {
    const bool on = i < shown;
    MF->GroupBxCtrlCh[i]->setVisible(on);
    MF->Tasks.RadioBCh[i]->setVisible(on && DvcTp != kQVMA1);
    MF->Results.RadioBRsltGrp[i]->setVisible(on);
    // The low-voltage models have no "Condition" page.
    MF->Condition.GroupBxCndCh[i]->setVisible(on && !DvcLwVlt);
  }

  const bool lowVoltage = DvcLwVlt == 1;
  const StTbl& table = lowVoltage ? ChStTblLwVlt : ChStTblMdVlt;
  std::array<PnlCurrent, 12> current;
  if (lowVoltage) {
    MF->Settings.Button_FwUpd->setVisible(false);
    for (int i = 0; i < 12; ++i) current[i] = anlzCurrentText(true, ChIRng[i], ChI[i]);
    if (AnlzLnk) {
      for (int i = 0; i < 8; ++i) {
        MF->LabelSchCh[i]->setCaption(MsgTxt[(ChSchRpt & 0xFF) >> (7 - i) & 1 ? 154 : 155]);
        MF->LabelChESR[i]->setCaption(anlzEsrText(i, true));
      }
      for (int i = 0; i < 12; ++i) {
        MF->LabelChTLbl[i]->setVisible(false);
        MF->LabelChT[i]->setVisible(false);
      }
    }
  } else {
    // A firmware update needs the link, every channel of the model at rest,
    // in a fault or without firmware, nothing left to read out, no start
    // pending and no update under way.
    bool updatable = AnlzLnk && DvcKpCnt == 0 && FwUpdSt == 0;
    const int channels = DvcTp == kQVMB2 ? 2 : 12;
    for (int i = 0; i < channels; ++i) updatable = updatable && (ChSt[i] <= 1 || ChSt[i] >= 190);
    for (int i = 0; i < 12; ++i) updatable = updatable && PrgSndCnt[i] == 0;
    MF->Settings.Button_FwUpd->setVisible(true);
    MF->Settings.Button_FwUpd->setEnabled(updatable);
    for (int i = 0; i < 12; ++i)
      current[i] = ChVld[i] ? anlzCurrentText(false, ChIRng[i], ChI[i]) : PnlCurrent{iCaption(), blankQMark()};
    if (AnlzLnk) {
      for (int i = 0; i < 12; ++i) {
        MF->LabelSchCh[i]->setCaption(MsgTxt[ChSchRpt >> (15 - i) & 1 ? 154 : 155]);
        MF->LabelChESR[i]->setCaption(anlzEsrText(i, false));
        MF->LabelChTLbl[i]->setVisible(true);
        MF->LabelChT[i]->setVisible(true);
        MF->LabelChT[i]->setCaption(ChT[i] > -300.0 && ChVld[i] ? FltToFixed(ChT[i], 1) + QStringLiteral("°C") : qMark());
        MF->Condition.LabelChTLd[i]->setCaption(ChVld[i] ? degrees(ChTLd[i]) : qMark());
        MF->Condition.LabelChTInv[i]->setCaption(ChVld[i] ? degrees(ChTInv[i]) : qMark());
      }
    }
  }

  for (int i = 0; i < 12; ++i) {
    if (AnlzLnk) {
      showState(MF->LblMdCh[i], table[ChSt[i]]);
      // The cycle number is a signed count in the frames.
      MF->LabelChClkNm[i]->setCaption(plat::intToStr(static_cast<int32_t>(ChClkNm[i])));
      MF->LabelChStpNm[i]->setCaption(ChSt[i] <= 1 ? QStringLiteral("0") : plat::intToStr(ChStpNm[i] + 1));
      MF->LabelChU[i]->setCaption(ChVld[i] ? pnlVoltageText(ChU[i]) : blankQMark());
      showCurrent(i, ChVld[i] ? current[i].caption : iCaption(), ChVld[i] ? current[i].text : blankQMark());
      MF->B_ChStop[i]->setEnabled(ChSt[i] > 1 && (FwUpdSt == 0 || FwUpdSt == 17));
    } else {
      MF->LabelSchCh[i]->setCaption(qMark());
      MF->LblMdCh[i]->setCaption(qMark());
      MF->LblMdCh[i]->setFontColour(clBlack);
      MF->LabelChClkNm[i]->setCaption(blankQMark());
      MF->LabelChStpNm[i]->setCaption(blankQMark());
      MF->LabelChU[i]->setCaption(blankQMark());
      showCurrent(i, iCaption(), blankQMark());
      MF->LabelChESR[i]->setCaption(blankQMark());
      MF->LabelChTLbl[i]->setVisible(false);
      MF->LabelChT[i]->setVisible(false);
      MF->Condition.LabelChTLd[i]->setCaption(qMark());
      MF->Condition.LabelChTInv[i]->setCaption(qMark());
      MF->B_ChStop[i]->setEnabled(false);
    }
  }
}

void RfrshLinesWait() {
  const uint16_t waiting = channelsWithLinesWaiting();
  const int language = messageLanguage();
  for (int i = 0; i < 12; ++i) {
    plat::Label* line = MF->LabelChWait[i];
    if (!line) continue;
    const bool on = (waiting >> i & 1) != 0;
    if (on) {
      line->setCaption(LinesWaitCaption(language));
      const QString hint = LinesWaitHint(language);
      if (line->toolTip() != hint) line->setToolTip(hint);
    }
    if (line->isHidden() == on) line->setVisible(on);
  }
}
