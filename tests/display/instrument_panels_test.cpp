// The instrument panels of QVMM, QVMH1 and QVMH2 and the instrument columns
// of the other pages, drawn by the display tick's panel refresh.
#include <QLocale>

#include "comm/serial_ports.h"
#include "core/format.h"
#include "fakes/pty_peer.h"
#include "display/panels.h"
#include "panels_fixture.h"

namespace displaytest {
namespace {

using plat::clBlack;

// The tests pick a model, write the global link-state arrays by hand, run RfrshChPnls() and read
// the controls back. link() and text() take an instrument number from 1, while the arrays and the
// control columns are indexed from 0.
class InstrumentPanels : public PanelsTest {
 protected:
  // Instrument k linked and idle.
  void link(int k) {
    InstrCnnctd[k - 1] = 1;
    // State 1 is drawn as "IDLE". A test that needs another state must write it after link(),
    // which would overwrite it.
    InstrSt[k - 1] = 1;
  }
};

// Calls the text function directly, so no form or link state is needed.
TEST(PanelTexts, InstrumentVoltageAndCurrent) {
  struct Case {
    uint8_t tp, range;
    double amps;
    const char* caption;
    const char* text;
  };
  // The range index has a meaning only together with the model: index 2 is 0.2A on QVMM but 0.5A
  // on QVMH2. It chooses the caption, the unit and the number of decimals, so -0.00012 A becomes
  // "-0.1mA" on QVMM range 2. A value that rounds to zero loses its minus: -0.0003 on range 1
  // gives " 0.000A". An index beyond the model's ranges, 3 on QVMM or 4 on QVMH2, gives two empty
  // texts.
  const Case cases[] = {
      {kQVMM, 2, -0.00012, "I@0.2A:", "-0.1mA"}, {kQVMM, 2, 0.00012, "I@0.2A:", " 0.1mA"}, {kQVMM, 0, 1.2346, "I@5A:", " 1.235A"},
      {kQVMM, 1, -0.0003, "I@1A:", " 0.000A"},   {kQVMM, 3, 1.0, "", ""},                   {kQVMH1, 0, -2.5, "I@30A:", "-2.50A"},
      {kQVMH1, 0, 2.5, "I@30A:", " 2.50A"},      {kQVMH1, 3, 0.0001, "I@0.2A:", " 0.1mA"},  {kQVMH2, 2, -0.0003, "I@0.5A:", "-0.3mA"},
      {kQVMH2, 2, 0.0003, "I@0.5A:", " 0.3mA"},  {kQVMH2, 0, -0.004, "I@15A:", " 0.00A"},   {kQVMH2, 3, 0.01, "I@0.1A:", " 10.0mA"},
      {kQVMH2, 4, 0.01, "", ""},
  };
  for (const Case& c : cases) {
    const PnlCurrent p = instrCurrentText(c.tp, c.range, c.amps);
    // The casts to int make a failure print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(p.caption.toStdString(), c.caption) << int(c.tp) << "/" << int(c.range) << " " << c.amps;
    EXPECT_EQ(p.text.toStdString(), c.text) << int(c.tp) << "/" << int(c.range) << " " << c.amps;
  }
}

TEST(PanelTexts, Voltage) {
  // A leading space takes the place of the minus sign. The sign is decided after rounding, and
  // halves go away from zero: -0.0004999 gives " 0.000V", while -0.0005 gives "-0.001V".
  const struct {
    double volts;
    const char* text;
  } cases[] = {{12.3456, " 12.346V"}, {1.2345, " 1.235V"}, {-1.2345, "-1.235V"}, {0, " 0.000V"},    {-0.0003, " 0.000V"},
               {-0.0004999, " 0.000V"}, {-0.0005, "-0.001V"}, {-0.0006, "-0.001V"}, {84.0, " 84.000V"}, {0.0005, " 0.001V"},
               {-4.5, "-4.500V"},     {123456.78949, " 123456.790V"}};
  for (const auto& c : cases) EXPECT_EQ(pnlVoltageText(c.volts).toStdString(), c.text) << c.volts;
  // Beyond any device's range the text is still whole.
  EXPECT_EQ(pnlVoltageText(1e300), QStringLiteral(" 1") + QString(300, QLatin1Char('0')) + QStringLiteral(".000V"));
  // The double nearest to 1e300 is not exactly that power of ten, so a run of 300 zeros also shows
  // that the digits come from its short decimal form, not from its full binary value.
  EXPECT_EQ(pnlVoltageText(-1e300), QStringLiteral("-1") + QString(300, QLatin1Char('0')) + QStringLiteral(".000V"));
}

TEST_F(InstrumentPanels, LinkedInstrumentShowsItsValues) {
  useModel(kQVMH1);
  link(3);
  const int i = 2;
  InstrSt[i] = 12;  // charging at constant voltage
  ChClkNm[i] = 7;
  // The step is stored from 0 and shown from 1, so 4 appears as "5". The cycle number above is
  // shown as stored.
  ChStpNm[i] = 4;
  ChIRng[i] = 1;
  ChI[i] = 1.5;
  ChESR[i] = 0.0123;
  // Just above -300, the value drawn as "?" further down, so this one must still appear as a
  // number.
  ChT[i] = -299.9;
  ChTLd[i] = 31;
  ChTInvD[i] = -5;
  StsPktNm[i] = 123456;
  InstrOTm[i] = 12.25;
  InstrSn[i] = 0xABCDE;
  InstrFwVr[i] = 17;
  // Instrument 4 is never linked here, yet its "Slve" is checked too: the word follows ChMstr and
  // not the link.
  ChMstr[i] = 1;
  ChMstr[3] = 0;

  const struct {
    double volts;
    const char* text;
  } volts[] = {{12.3456, " 12.346V"}, {0, " 0.000V"}, {-0.0003, " 0.000V"}, {-0.0005, "-0.001V"}, {-1.5, "-1.500V"}};
  // Each voltage gets a full refresh. The checks after the loop read what the last of these runs
  // has drawn.
  for (const auto& v : volts) {
    ChU[i] = v.volts;
    RfrshChPnls();
    EXPECT_EQ(text(form->LabelChU, 3).toStdString(), v.text) << v.volts;
  }
  EXPECT_EQ(text(form->LblMdCh, 3), QStringLiteral("CHCV"));
  EXPECT_EQ(form->LblMdCh[i]->fontColour(), clBlack);
  EXPECT_EQ(text(form->LabelChClkNm, 3), QStringLiteral("7"));
  EXPECT_EQ(text(form->LabelChStpNm, 3), QStringLiteral("5"));
  EXPECT_EQ(text(form->LabelIRngCh, 3), QStringLiteral("I@6A:"));
  EXPECT_EQ(text(form->LabelChI, 3), QStringLiteral(" 1.500A"));
  // The stored 0.0123 is multiplied by a thousand for the mR unit.
  EXPECT_EQ(text(form->LabelChESR, 3), QStringLiteral(" 12.300mR"));
  EXPECT_EQ(text(form->LabelChT, 3), QString::fromUtf8("-299.9°C"));
  EXPECT_EQ(text(form->LabelSchCh, 3), QStringLiteral("Mstr"));
  EXPECT_EQ(text(form->LabelSchCh, 4), QStringLiteral("Slve"));
  EXPECT_EQ(text(form->Condition.LabelChTLd, 3), QString::fromUtf8("31°C"));
  EXPECT_EQ(text(form->Condition.LabelChTInv, 3), QString::fromUtf8("-5°C"));
  const SettingsPage& s = form->Settings;
  // The settings page holds two columns for each of these values, and one refresh must fill both
  // alike.
  EXPECT_EQ(text(s.LabelDTmD, 3), QStringLiteral("123456"));
  EXPECT_EQ(text(s.LblDTmD, 3), QStringLiteral("123456"));
  // 12.25 is exact in binary, so this is a true half, and it is rounded up to 12.3 and not to the
  // even 12.2.
  EXPECT_EQ(text(s.LabelOTmD, 3), QStringLiteral("12.3h"));
  EXPECT_EQ(text(s.LblOTmD, 3), QStringLiteral("12.3h"));
  EXPECT_EQ(s.EditDSnD[i]->text(), QStringLiteral("000ABCDE"));
  EXPECT_EQ(s.EdtDSnD[i]->text(), QStringLiteral("000ABCDE"));
  EXPECT_EQ(text(s.LabelDFvrsD, 3), QStringLiteral("17"));
  EXPECT_EQ(text(s.LblDFvrsD, 3), QStringLiteral("17"));
  EXPECT_TRUE(form->B_ChStop[i]->enabled());
  EXPECT_TRUE(form->GroupBxCtrlCh[i]->visible());
  EXPECT_TRUE(form->Condition.GroupBxCndCh[i]->visible());
  EXPECT_TRUE(form->Tasks.RadioBCh[i]->visible());
  EXPECT_TRUE(form->Results.RadioBRsltGrp[i]->visible());
  EXPECT_TRUE(form->LabelChT[i]->visible());
  EXPECT_EQ(form->GroupBxCtrlCh[i]->caption(), QStringLiteral(" Instrument 3 "));
  EXPECT_EQ(form->Results.RadioBRsltGrp[i]->caption(), QStringLiteral("Is3"));
  // Places without a link stay hidden.
  EXPECT_FALSE(form->GroupBxCtrlCh[0]->visible());
  EXPECT_FALSE(form->Tasks.RadioBCh[0]->visible());

  // Missing values and a large serial number.
  ChESR[i] = -1.0;
  ChT[i] = -300.0;
  // Eight hexadecimal digits are a minimum width, not a limit: 0xABCDE is padded to 000ABCDE,
  // while this number keeps its ten digits.
  InstrSn[i] = 0x123456789AULL;
  RfrshChPnls();
  EXPECT_EQ(text(form->LabelChESR, 3), QStringLiteral(" ?"));
  EXPECT_EQ(text(form->LabelChT, 3), QStringLiteral("?"));
  EXPECT_EQ(s.EditDSnD[i]->text(), QStringLiteral("123456789A"));
}

TEST_F(InstrumentPanels, StepAndCycleFollowTheComputerRunAndRestStates) {
  useModel(kQVMH2);
  link(1);
  // The four numbers differ so that each text reveals its source. Step "3" is ChStpNm plus one and
  // "7" is RunStpNm plus one; cycle "9" is ChClkNm and "3" is RunClkNm. With PcRun set the cycle
  // comes from the computer's run, and in states 0, 1 and 199 the step is then "0".
  ChStpNm[0] = 2;
  ChClkNm[0] = 9;
  RunStpNm[0] = 6;
  RunClkNm[0] = 3;
  const struct {
    uint8_t st, pcRun;
    const char* step;
    const char* cycle;
  } cases[] = {{0, 1, "0", "3"}, {1, 1, "0", "3"}, {199, 1, "0", "3"}, {10, 0, "3", "9"}, {43, 1, "7", "3"}, {2, 0, "3", "9"}};
  for (const auto& c : cases) {
    InstrSt[0] = c.st;
    PcRun[0] = c.pcRun;
    RfrshChPnls();
    EXPECT_EQ(text(form->LabelChStpNm, 1).toStdString(), c.step) << int(c.st);
    EXPECT_EQ(text(form->LabelChClkNm, 1).toStdString(), c.cycle) << int(c.st);
  }
}

TEST_F(InstrumentPanels, StopAndFirmwareButtonsOfALinkedInstrument) {
  useModel(kQVMH1);
  link(2);
  const int i = 1;
  // In state 1 an update also needs no stored points, nothing pending to send and no update under
  // way; any one of the three turns the button off. From 190 upwards the listed states allow it,
  // but not while FwUpdSt is 21. "Stop" is off only in states 0 and 1 of this table.
  const struct {
    uint8_t st;
    uint32_t mem;
    int32_t pending;
    uint8_t fw;
    bool update, stop;
  } cases[] = {
      {1, 0, 0, 0, true, false},  {0, 0, 0, 0, false, false},  {1, 5, 0, 0, false, false},  {1, 0, 3, 0, false, false},
      {1, 0, 0, 2, false, false}, {190, 0, 0, 0, true, true},  {200, 0, 0, 0, true, true},  {255, 0, 0, 0, true, true},
      {2, 0, 0, 0, false, true},  {12, 0, 0, 0, false, true},  {100, 0, 0, 0, false, true}, {150, 0, 0, 0, false, true},
      // A boot loader left behind by a failed update can be updated again.
      {191, 0, 0, 0, true, true},  {192, 0, 0, 0, true, true},  {199, 0, 0, 0, true, true},  {189, 0, 0, 0, false, true},
      {191, 0, 0, 21, false, true},
  };
  // Every input is rewritten for each case, so no case depends on the one before it.
  for (const auto& c : cases) {
    InstrSt[i] = c.st;
    InstrMemPnts[i] = c.mem;
    PrgSndCnt[i] = c.pending;
    FwUpdSt = c.fw;
    RfrshChPnls();
    EXPECT_EQ(form->Settings.ButtonFwUpD[i]->enabled(), c.update) << int(c.st) << " " << c.mem << " " << c.pending << " " << int(c.fw);
    EXPECT_EQ(form->Settings.BtnFwUpD[i]->enabled(), c.update) << int(c.st);
    EXPECT_EQ(form->B_ChStop[i]->enabled(), c.stop) << int(c.st);
  }
}

// A Start on an instrument at rest that has not gone out: its "Stop" is
// enabled while the start waits, linked or not, and drops it.
TEST_F(InstrumentPanels, StopDropsAStartThatHasNotGoneOut) {
  useModel(kQVMH1);
  link(2);
  // Instrument 3 is the control: linked and idle like instrument 2 but with no start waiting, so
  // its "Stop" has to stay off in both passes.
  link(3);
  startPending[1] = 1;
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "linked" : "link down");
    InstrCnnctd[1] = linked;
    RfrshChPnls();
    EXPECT_TRUE(form->B_ChStop[1]->enabled());
    EXPECT_FALSE(form->B_ChStop[2]->enabled());
  }
  InstrCnnctd[1] = 1;
  // With the link back and the instrument idle, the waiting start was the only reason for "Stop"
  // to be enabled.
  startPending[1] = 0;
  RfrshChPnls();
  EXPECT_FALSE(form->B_ChStop[1]->enabled());
}

TEST_F(InstrumentPanels, UnlinkedSerialInstrumentShowsPlaceholdersAndPortState) {
  useModel(kQVMM);
  const int i = 3;
  // First linked, then the link is lost.
  link(4);
  ChU[i] = 3.3;
  // This run makes the panel visible and fills its labels. Without it, the hidden panel and
  // question marks checked below could be just the initial look of the form.
  RfrshChPnls();
  ASSERT_TRUE(form->GroupBxCtrlCh[i]->visible());
  // On QVMM the master/slave column is empty even for a linked instrument.
  EXPECT_EQ(text(form->LabelSchCh, 4), QString());
  InstrCnnctd[i] = 0;
  RfrshChPnls();
  EXPECT_FALSE(form->GroupBxCtrlCh[i]->visible());
  EXPECT_FALSE(form->Condition.GroupBxCndCh[i]->visible());
  EXPECT_FALSE(form->Tasks.RadioBCh[i]->visible());
  EXPECT_FALSE(form->Results.RadioBRsltGrp[i]->visible());
  EXPECT_EQ(text(form->LblMdCh, 4), QStringLiteral("?"));
  EXPECT_EQ(form->LblMdCh[i]->fontColour(), clBlack);
  // These columns show the question mark with a leading space, which the temperature, state and
  // settings labels do not have.
  for (auto col : {&TMF::LabelChClkNm, &TMF::LabelChStpNm, &TMF::LabelChU, &TMF::LabelChI, &TMF::LabelChESR})
    EXPECT_EQ(lbl(col, 4), QStringLiteral(" ?"));
  EXPECT_EQ(text(form->LabelIRngCh, 4), QStringLiteral("I:"));
  EXPECT_EQ(text(form->LabelChT, 4), QStringLiteral("?"));
  EXPECT_EQ(text(form->Condition.LabelChTLd, 4), QStringLiteral("?"));
  const SettingsPage& s = form->Settings;
  for (const auto* col : {&s.LabelDTmD, &s.LblDTmD, &s.LabelOTmD, &s.LblOTmD, &s.LabelDFvrsD, &s.LblDFvrsD}) EXPECT_EQ(text(*col, 4), QStringLiteral("?"));
  EXPECT_EQ(s.EditDSnD[i]->text(), QStringLiteral("?"));
  EXPECT_FALSE(form->B_ChStop[i]->enabled());

  // No port: button face, no update. A chosen port that is not open: red.
  s.ComboBoxComNCh[i]->setItemIndex(0);
  RfrshChPnls();
  EXPECT_EQ(s.PanelDSttsD[i]->colour(), plat::clBtnFace);
  EXPECT_FALSE(s.ButtonFwUpD[i]->enabled());
  EXPECT_FALSE(s.BtnFwUpD[i]->enabled());
  // Item 0 means that no port is chosen. Item 2 names one, but nothing has opened it yet.
  s.ComboBoxComNCh[i]->setItemIndex(2);
  RfrshChPnls();
  EXPECT_EQ(s.PanelDSttsD[i]->colour(), plat::clRed);
  EXPECT_FALSE(s.ButtonFwUpD[i]->enabled());

  // An open port with no frames yet: yellow, and the update may start unless
  // another one runs.
  fakes::PtyPeer peer;
  ASSERT_TRUE(peer.isOpen());
  // Whatever port number is asked for leads to the pseudo-terminal, so OpnCmCh() needs no
  // hardware. The lambda refers to the local peer and must not be called once the test has ended.
  plat::SerialPort::setPathResolver([&](int) { return peer.slavePath(); });
  OpnCmCh(4);
  ASSERT_TRUE(CmPort[i].isOpen());
  RfrshChPnls();
  EXPECT_EQ(s.PanelDSttsD[i]->colour(), plat::clYellow);
  EXPECT_TRUE(s.ButtonFwUpD[i]->enabled());
  // The port is still open, so only the running update can turn the button off.
  FwUpdSt = 2;
  RfrshChPnls();
  EXPECT_FALSE(s.ButtonFwUpD[i]->enabled());
  // Closed while the peer still exists, and before the resolver that refers to it is removed.
  ClsCmCh(4);
  plat::SerialPort::setPathResolver({});
}

TEST_F(InstrumentPanels, LanguageSwitchShowsOnTheNextTick) {
  useModel(kQVMM);
  link(1);
  RfrshChPnls();
  EXPECT_EQ(form->GroupBxCtrlCh[0]->caption(), QStringLiteral(" Instrument 1 "));
  EXPECT_EQ(text(form->LblMdCh, 1), QStringLiteral("IDLE"));
  // Only the table is replaced here. The captions change because the refresh reads MsgTxt again on
  // its next run.
  SetMsgTxtRussian();
  RfrshChPnls();
  EXPECT_EQ(form->GroupBxCtrlCh[0]->caption(), QLatin1Char(' ') + MsgTxt[23] + QLatin1Char(' '));
  EXPECT_EQ(form->Results.RadioBRsltGrp[0]->caption(), MsgTxt[11]);
  EXPECT_EQ(text(form->LblMdCh, 1), MsgTxt[60]);
  EXPECT_EQ(form->windowTitle(), MsgTxt[3]);
  // The table is global, so the English words are put back for whatever runs next.
  SetMsgTxtEnglish();
}

// Number texts do not follow the locale's decimal comma.
TEST_F(InstrumentPanels, NumbersUseAPointUnderACommaLocale) {
  // A number text built with the default locale would now read "1,250".
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  useModel(kQVMH1);
  link(1);
  ChU[0] = 1.25;
  InstrOTm[0] = 2.5;
  RfrshChPnls();
  EXPECT_EQ(text(form->LabelChU, 1), QStringLiteral(" 1.250V"));
  EXPECT_EQ(text(form->Settings.LabelOTmD, 1), QStringLiteral("2.5h"));
  // The default locale belongs to the whole process, so it must not stay Russian for later tests.
  QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace displaytest
