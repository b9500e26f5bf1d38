// The channel panels of the analyzer models, with the link up and down.
#include "display/panels.h"
#include "display/state_codes.h"
#include "panels_fixture.h"

namespace displaytest {
namespace {

using plat::clBlack;
using plat::clGreen;

// Tests here write the channel globals directly and then read the widgets. A changed global
// reaches the form only through RfrshChPnls(), so every change needs another call before its
// labels, buttons or visibility are checked.
class AnalyzerPanels : public PanelsTest {
 protected:
  // Puts the first channels into state 1, which the panels show as IDLE, and marks their readings
  // valid. It overwrites ChSt, ChVld and AnlzLnk, so a test's own states, invalid flags or
  // link-down setting must come after it. Readings are left as they are. The count may not exceed
  // 12.
  void linkUp(int channels) {
    AnlzLnk = 1;
    for (int i = 0; i < channels; ++i) {
      ChSt[i] = 1;
      ChVld[i] = 1;
    }
  }
};

TEST(PanelTexts, AnalyzerCurrent) {
  struct Case {
    bool low;
    uint8_t range;
    double amps;
    const char* caption;
    const char* text;
  };
  // The sub-range picks caption, unit and decimals, and the sign is decided after rounding. At
  // three decimals -0.0003 A becomes zero and gets a blank in place of the minus, while -0.0005 A
  // rounds to -0.001A. At "I@5mA:" the value -0.0000004 A is -0.0004 mA, again a blank and zero.
  // Range 8 of the low table and 5 of the other have no row, so both texts come back empty.
  const Case cases[] = {
      {true, 0, -0.0003, "I@2.5A:", " 0.000A"},   {true, 0, -0.0005, "I@2.5A:", "-0.001A"}, {true, 1, 0.01234, "I@0.5A:", " 12.3mA"},
      {true, 2, -0.00001, "I@0.1A:", "-0.01mA"},  {true, 3, 0.004, "I@20mA:", " 4.00mA"},   {true, 4, -0.0000004, "I@5mA:", " 0.000mA"},
      {true, 5, 0.0000123, "I@1mA:", " 12.3uA"},  {true, 6, -0.0000001, "I@.2mA:", "-0.1uA"}, {true, 7, 0.00000123, "I@50uA:", " 1.23uA"},
      {true, 8, 1.0, "", ""},                     {false, 0, -3.456, "I@10A:", "-3.46A"},   {false, 0, -0.004, "I@10A:", " 0.00A"},
      {false, 1, 1.0, "I@2A:", " 1.000A"},        {false, 2, -0.1, "I@0.5A:", "-100.0mA"},  {false, 3, 0.05, "I@0.1A:", " 50.0mA"},
      {false, 5, 1.0, "", ""},
  };
  for (const Case& c : cases) {
    const PnlCurrent p = anlzCurrentText(c.low, c.range, c.amps);
    EXPECT_EQ(p.caption.toStdString(), c.caption) << c.low << "/" << int(c.range) << " " << c.amps;
    EXPECT_EQ(p.text.toStdString(), c.text) << c.low << "/" << int(c.range) << " " << c.amps;
  }
}

TEST_F(AnalyzerPanels, VisibilityByModel) {
  struct Case {
    uint8_t tp;
    int panels, channelRadios, condition;
  };
  // A single-channel model has its panel but no channel radio button, as there is nothing to
  // choose between. The condition boxes appear only for the two kQVMB models of this table.
  const Case cases[] = {{kQVMA1, 1, 0, 0}, {kQVMA2, 2, 2, 0}, {kQVMA8, 8, 8, 0}, {kQVMB2, 2, 2, 2}, {kQVMB12, 12, 12, 12}};
  for (const Case& c : cases) {
    useModel(c.tp);
    // Both link states run with the same expectations, because visibility must follow the model
    // and not the connection.
    for (int linked = 0; linked < 2; ++linked) {
      AnlzLnk = linked;
      RfrshChPnls();
      // All twelve slots are walked even for a small model, so those past its channel count are
      // proven hidden. Their captions are checked too, since they are numbered whether or not they
      // show.
      for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(form->GroupBxCtrlCh[i]->visible(), i < c.panels) << int(c.tp) << " " << i;
        EXPECT_EQ(form->Results.RadioBRsltGrp[i]->visible(), i < c.panels) << int(c.tp) << " " << i;
        EXPECT_EQ(form->Tasks.RadioBCh[i]->visible(), i < c.channelRadios) << int(c.tp) << " " << i;
        EXPECT_EQ(form->Condition.GroupBxCndCh[i]->visible(), i < c.condition) << int(c.tp) << " " << i;
        EXPECT_EQ(form->GroupBxCtrlCh[i]->caption(), QStringLiteral(" Ch %1 ").arg(i + 1));
        EXPECT_EQ(form->Condition.GroupBxCndCh[i]->caption(), QStringLiteral(" Ch %1 ").arg(i + 1));
        EXPECT_EQ(form->Results.RadioBRsltGrp[i]->caption(), QStringLiteral("Ch%1").arg(i + 1));
      }
    }
  }
}

TEST_F(AnalyzerPanels, MidVoltageLinkUp) {
  useModel(kQVMB12);
  linkUp(12);
  form->Settings.Edit_QVM_IP->setText(QStringLiteral("10.0.0.5"));
  ChSt[0] = 2;  // finished: the step shown, stop allowed
  // Steps count from 0 in the data and from 1 on the panel, so 6 is shown as "7".
  ChStpNm[0] = 6;
  ChClkNm[0] = 0xFFFFFFFFu;  // a signed count of -1
  ChU[0] = 12.5;
  ChIRng[0] = 1;
  // Range 1 of this model is "I@2A:", with three decimals in amperes, so -1.2346 becomes
  // "-1.235A".
  ChI[0] = -1.2346;
  ChESR[0] = 0.0456;
  ChT[0] = 25.04;
  ChTLd[0] = 40;
  ChTInv[0] = -3;
  // Only bit 15 is set and only channel 1 reads "Mstr", so on this model channel 1 belongs to bit
  // 15 and not to bit 0.
  ChSchRpt = 0x8000;
  RfrshChPnls();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Vx316 IP10.0.0.5") + MsgTxt[5]);
  EXPECT_EQ(text(form->LblMdCh, 1), QStringLiteral("TST CMPLT"));
  EXPECT_EQ(form->LblMdCh[0]->fontColour(), clGreen);
  EXPECT_EQ(text(form->LabelChStpNm, 1), QStringLiteral("7"));
  EXPECT_EQ(text(form->LabelChClkNm, 1), QStringLiteral("-1"));
  EXPECT_EQ(text(form->LabelChU, 1), QStringLiteral(" 12.500V"));
  EXPECT_EQ(text(form->LabelIRngCh, 1), QStringLiteral("I@2A:"));
  EXPECT_EQ(text(form->LabelChI, 1), QStringLiteral("-1.235A"));
  EXPECT_EQ(text(form->LabelChESR, 1), QStringLiteral(" 45.600mR"));
  EXPECT_EQ(text(form->LabelChT, 1), QString::fromUtf8("25.0°C"));
  EXPECT_TRUE(form->LabelChT[0]->visible());
  EXPECT_TRUE(form->LabelChTLbl[0]->visible());
  EXPECT_EQ(text(form->Condition.LabelChTLd, 1), QString::fromUtf8("40°C"));
  EXPECT_EQ(text(form->Condition.LabelChTInv, 1), QString::fromUtf8("-3°C"));
  EXPECT_TRUE(form->B_ChStop[0]->enabled());
  EXPECT_EQ(text(form->LabelSchCh, 1), QStringLiteral("Mstr"));
  for (int k = 2; k <= 12; ++k) EXPECT_EQ(text(form->LabelSchCh, k), QStringLiteral("Slve")) << k;
  // An idle channel: step "0", no stop, no ESR measured yet.
  EXPECT_EQ(text(form->LabelChStpNm, 2), QStringLiteral("0"));
  EXPECT_FALSE(form->B_ChStop[1]->enabled());
  EXPECT_EQ(text(form->LabelChESR, 2), QStringLiteral(" ?"));
  EXPECT_EQ(text(form->LblMdCh, 2), QStringLiteral("IDLE"));

  // Voltage signs and the blank.
  for (const auto& [v, t] : {std::pair{-0.0003, " 0.000V"}, {-0.0006, "-0.001V"}}) {
    ChU[0] = v;
    RfrshChPnls();
    EXPECT_EQ(text(form->LabelChU, 1).toStdString(), t);
  }

  // An object temperature at -300 or below is not given; a sub-range
  // without a row shows nothing.
  ChT[0] = -300.0;
  // Index 5 does have a row on the low-voltage models ("I@1mA:"), so the empty labels also show
  // that the model's own table is used. Empty text is distinct from the " ?" of a reading that is
  // not valid.
  ChIRng[0] = 5;
  RfrshChPnls();
  EXPECT_EQ(text(form->LabelChT, 1), QStringLiteral("?"));
  EXPECT_EQ(text(form->LabelIRngCh, 1), QString());
  EXPECT_EQ(text(form->LabelChI, 1), QString());
}

TEST_F(AnalyzerPanels, MidVoltageChannelNotValid) {
  useModel(kQVMB2);
  linkUp(2);
  // Only the valid flag is cleared. The readings below are given plausible values, so each "?" can
  // come from the flag alone, while the state word "CHCV" must still be shown.
  ChVld[1] = 0;
  ChSt[1] = 12;
  ChU[1] = 5;
  ChI[1] = 1;
  ChESR[1] = 0.01;
  ChT[1] = 20;
  RfrshChPnls();
  EXPECT_EQ(text(form->LblMdCh, 2), QStringLiteral("CHCV"));
  EXPECT_EQ(text(form->LabelIRngCh, 2), QStringLiteral("I:"));
  EXPECT_EQ(text(form->LabelChI, 2), QStringLiteral(" ?"));
  EXPECT_EQ(text(form->LabelChU, 2), QStringLiteral(" ?"));
  EXPECT_EQ(text(form->LabelChESR, 2), QStringLiteral(" ?"));
  EXPECT_EQ(text(form->LabelChT, 2), QStringLiteral("?"));
  EXPECT_EQ(text(form->Condition.LabelChTLd, 2), QStringLiteral("?"));
  EXPECT_EQ(text(form->Condition.LabelChTInv, 2), QStringLiteral("?"));
}

TEST_F(AnalyzerPanels, StopButtonsDuringAFirmwareUpdate) {
  useModel(kQVMB12);
  linkUp(12);
  // State 12 is one in which "Stop" is normally on, so any false below is due to FwUpdSt. Codes 0
  // and 17 leave the button on; 11, 13 and 211 turn it off.
  ChSt[0] = 12;
  for (const auto& [fw, on] : {std::pair{0, true}, {17, true}, {11, false}, {13, false}, {211, false}}) {
    FwUpdSt = fw;
    RfrshChPnls();
    EXPECT_EQ(form->B_ChStop[0]->enabled(), on) << fw;
  }
}

// A Start that has not gone out (its files made, the journal's room
// awaited) can be dropped: the channel's "Stop" is enabled while it waits,
// at rest and with the link down too, and only on its own panel.
TEST_F(AnalyzerPanels, StopDropsAStartThatHasNotGoneOut) {
  useModel(kQVMB12);
  linkUp(12);
  // Channel 3 stays in state 1, where "Stop" is otherwise off, so the pending start is the sole
  // reason for it to be on.
  startPending[2] = 1;
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "linked" : "link down");
    AnlzLnk = linked;
    RfrshChPnls();
    EXPECT_TRUE(form->B_ChStop[2]->enabled());
    EXPECT_FALSE(form->B_ChStop[3]->enabled());
  }
  // The link is restored before the last check; otherwise the disabled button could be put down to
  // the link and not to the cleared flag.
  AnlzLnk = 1;
  startPending[2] = 0;
  RfrshChPnls();
  EXPECT_FALSE(form->B_ChStop[2]->enabled());
}

TEST_F(AnalyzerPanels, FirmwareButtonOfTheMidVoltageLine) {
  struct Case {
    uint8_t tp;
    int channel;  // 0-based channel set to `st`
    uint8_t st;
    uint64_t unread;
    int32_t pending;
    uint8_t fw, link;
    bool on;
  };
  // Each blocking row spoils one condition: a busy channel, an unread count, a pending send, an
  // update under way or the link down. State 189 blocks and 190 does not, which pins the boundary.
  // Channel index 11 in state 12 blocks the twelve-channel model but not kQVMB2, whose two
  // channels end at index 1.
  const Case cases[] = {
      {kQVMB12, 0, 1, 0, 0, 0, 1, true},    {kQVMB12, 0, 0, 0, 0, 0, 1, true},   {kQVMB12, 5, 190, 0, 0, 0, 1, true},
      {kQVMB12, 5, 250, 0, 0, 0, 1, true},  {kQVMB12, 11, 12, 0, 0, 0, 1, false}, {kQVMB12, 11, 189, 0, 0, 0, 1, false},
      {kQVMB2, 11, 12, 0, 0, 0, 1, true},   {kQVMB2, 1, 12, 0, 0, 0, 1, false},  {kQVMB12, 0, 1, 1, 0, 0, 1, false},
      {kQVMB12, 0, 1, 0, 4, 0, 1, false},   {kQVMB12, 0, 1, 0, 0, 12, 1, false}, {kQVMB12, 0, 1, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    useModel(c.tp);
    // Sets all twelve states back to 1, so a busy channel from an earlier row does not count. It
    // must stay ahead of the next two assignments, because it also sets AnlzLnk to 1.
    linkUp(12);
    AnlzLnk = c.link;
    ChSt[c.channel] = c.st;
    DvcKpCnt = c.unread;
    PrgSndCnt.fill(0);
    // The count goes into the last slot, so the refresh has to look at the whole array to notice
    // it.
    PrgSndCnt[11] = c.pending;
    FwUpdSt = c.fw;
    RfrshChPnls();
    EXPECT_TRUE(form->Settings.Button_FwUpd->visible());
    EXPECT_EQ(form->Settings.Button_FwUpd->enabled(), c.on) << int(c.tp) << " ch" << c.channel << " st" << int(c.st);
  }
  useModel(kQVMA8);
  RfrshChPnls();
  EXPECT_FALSE(form->Settings.Button_FwUpd->visible());
}

TEST_F(AnalyzerPanels, LowVoltageLinkUp) {
  useModel(kQVMA8);
  linkUp(8);
  // Bits 0 and 7 are set, the two ends of an eight-channel mask, so channels 1 and 8 read "Mstr"
  // and the six between read "Slve".
  ChSchRpt = 0x81;
  ChSt[2] = 100;
  // Range 5 is "I@1mA:", shown in microamperes with one decimal: -0.0000123 A becomes "-12.3uA".
  ChIRng[2] = 5;
  ChI[2] = -0.0000123;
  ChESR[2] = 0.1234;
  // A usable temperature is supplied on purpose: the labels checked below must stay hidden because
  // of the model, not for want of a value.
  ChT[2] = 30;
  RfrshChPnls();
  EXPECT_EQ(text(form->LabelSchCh, 1), QStringLiteral("Mstr"));
  EXPECT_EQ(text(form->LabelSchCh, 8), QStringLiteral("Mstr"));
  for (int k = 2; k <= 7; ++k) EXPECT_EQ(text(form->LabelSchCh, k), QStringLiteral("Slve")) << k;
  EXPECT_EQ(text(form->LblMdCh, 3), QStringLiteral("CLBR"));
  EXPECT_EQ(form->LblMdCh[2]->fontColour(), clFuchsia);
  EXPECT_EQ(text(form->LabelIRngCh, 3), QStringLiteral("I@1mA:"));
  EXPECT_EQ(text(form->LabelChI, 3), QStringLiteral("-12.3uA"));
  EXPECT_EQ(text(form->LabelChESR, 3), QStringLiteral(" 123.4mR"));
  for (int i = 0; i < 12; ++i) {
    EXPECT_FALSE(form->LabelChT[i]->visible());
    EXPECT_FALSE(form->LabelChTLbl[i]->visible());
  }
  // Low-voltage codes without a word show nothing.
  ChSt[2] = 3;
  RfrshChPnls();
  EXPECT_EQ(text(form->LblMdCh, 3), QString());
}

TEST_F(AnalyzerPanels, LinkDownShowsPlaceholdersAndLinkUpShowsValuesAgain) {
  useModel(kQVMB12);
  linkUp(12);
  form->Settings.Edit_QVM_IP->setText(QStringLiteral("10.0.0.5"));
  ChSt[4] = 200;
  ChU[4] = 3.7;
  RfrshChPnls();
  ASSERT_EQ(text(form->LblMdCh, 5), QStringLiteral("GNRL FLT"));
  ASSERT_TRUE(form->B_ChStop[4]->enabled());

  // Only the link flag changes. The channel arrays keep their contents, which is why the same
  // state and voltage can return further down without new data.
  AnlzLnk = 0;
  RfrshChPnls();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Vx316") + MsgTxt[5]);
  for (int k = 1; k <= 12; ++k) {
    EXPECT_EQ(text(form->LabelSchCh, k), QStringLiteral("?"));
    EXPECT_EQ(text(form->LblMdCh, k), QStringLiteral("?"));
    EXPECT_EQ(form->LblMdCh[k - 1]->fontColour(), clBlack);
    // Walks five label columns through member pointers, as they share the placeholder with a
    // leading blank. The state, schedule and temperature labels use a bare "?".
    for (auto col : {&TMF::LabelChClkNm, &TMF::LabelChStpNm, &TMF::LabelChU, &TMF::LabelChI, &TMF::LabelChESR})
      EXPECT_EQ(lbl(col, k), QStringLiteral(" ?")) << k;
    EXPECT_EQ(text(form->LabelIRngCh, k), QStringLiteral("I:"));
    EXPECT_FALSE(form->LabelChT[k - 1]->visible());
    EXPECT_FALSE(form->LabelChTLbl[k - 1]->visible());
    EXPECT_EQ(text(form->Condition.LabelChTLd, k), QStringLiteral("?"));
    EXPECT_EQ(text(form->Condition.LabelChTInv, k), QStringLiteral("?"));
    EXPECT_FALSE(form->B_ChStop[k - 1]->enabled());
  }
  EXPECT_FALSE(form->Settings.Button_FwUpd->enabled());

  AnlzLnk = 1;
  RfrshChPnls();
  EXPECT_EQ(text(form->LblMdCh, 5), QStringLiteral("GNRL FLT"));
  EXPECT_EQ(text(form->LabelChU, 5), QStringLiteral(" 3.700V"));
  EXPECT_TRUE(form->B_ChStop[4]->enabled());
  EXPECT_TRUE(form->LabelChT[4]->visible());
}

// Before the first tick no panel shows; the tick shows the model's panels.
TEST_F(AnalyzerPanels, PanelsHiddenUntilTheFirstTick) {
  useModel(kQVMB2);
  // Choosing the model alone must not show a panel; the first RfrshChPnls() does that.
  for (auto* g : form->GroupBxCtrlCh) EXPECT_FALSE(g->visible());
  RfrshChPnls();
  EXPECT_TRUE(form->GroupBxCtrlCh[0]->visible());
  EXPECT_TRUE(form->GroupBxCtrlCh[1]->visible());
  EXPECT_FALSE(form->GroupBxCtrlCh[2]->visible());
}

}  // namespace
}  // namespace displaytest

namespace displaytest {
namespace {

// The current's value stands under the voltage's while its caption is "I:",
// and right of a sub-range caption too wide for that, in its panel either way.
TEST(PanelLayout, CurrentValueUnderTheVoltageOrRightOfItsCaption) {
  // This test has no fixture, so it resets the shared globals itself before building the form, and
  // sets DvcTp before SetDvcPrms().
  SetMsgTxtEnglish();
  ResetModelState();
  ResetLinkState();
  ResetAnalyzerState();
  auto form = std::make_unique<TMF>();
  form->createRunTimeControls();
  DvcTp = kQVMB12;
  SetDvcPrms();
  auto check = [&form](const char* when) {
    for (int i = 0; i < 12; ++i) {
      const plat::Label* caption = form->LabelIRngCh[i];
      const plat::Label* value = form->LabelChI[i];
      if (caption->caption() == QStringLiteral("I:"))
        EXPECT_EQ(value->x(), form->LabelChU[i]->x()) << when << " " << i;
      else
        EXPECT_GT(value->x(), caption->x() + caption->width()) << when << " " << i;
      // The right edge is the same in both layouts, level with the voltage's. A wide caption
      // therefore moves the value's left edge and narrows it, and the value does not slide out to
      // the right.
      EXPECT_EQ(value->x() + value->width(), form->LabelChU[i]->x() + form->LabelChU[i]->width()) << when << " " << i;
    }
  };
  RfrshChPnls();  // link down: "I:"
  check("down");
  AnlzLnk = 1;
  ChSt.fill(1);
  ChVld.fill(1);
  ChIRng.fill(0);
  RfrshChPnls();  // "I@10A:"
  ASSERT_EQ(form->LabelIRngCh[0]->caption(), QStringLiteral("I@10A:"));
  check("up");
  // The third pass proves that the layout goes back once the caption is "I:" again, and not just
  // that it starts out right.
  AnlzLnk = 0;
  RfrshChPnls();
  check("down again");
  // The form goes first, then the globals are reset so that later tests in the same process do not
  // inherit this model or link state.
  form.reset();
  ResetLinkState();
  ResetAnalyzerState();
  ResetModelState();
}

}  // namespace
}  // namespace displaytest
