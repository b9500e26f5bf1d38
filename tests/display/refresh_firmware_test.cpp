// The firmware walk driven run by run with the state the links would report:
// the serial sender and decoder of a QVMM instrument, the block requests of
// a TCP instrument, the echo of the mid-voltage analyzer.
#include <cstring>
#include <map>

#include "display/refresh_sections.h"
#include "sections_fixture.h"

namespace {

using namespace sectiontest;
using plat::clBlack;
using plat::clGreen;
using plat::clRed;

class FirmwareWalk : public SectionFixture {
 protected:
  void SetUp() override {
    SectionFixture::SetUp();
    for (std::size_t k = 0; k < FwImg.size(); ++k) FwImg[k] = static_cast<uint8_t>(k * 13 + k / 256);
  }
  plat::Label* L() { return S().LabelFWUpdateStatus; }
  plat::Label* AL() { return S().Label_FWUpdateStatus; }
  // Enabled flags of Open, Update and Close of the instrument panel.
  std::array<bool, 3> Buttons() { return {S().ButtonFWOpen->enabled(), S().ButtonFWUpdate->enabled(), S().ButtonFWUpdateClose->enabled()}; }
  std::array<bool, 3> AnlzButtons() { return {S().Button_FWOpen->enabled(), S().Button_FWUpdate->enabled(), S().Button_FWUpdateClose->enabled()}; }
  // The instrument confirms the block on offer, with all four page flags.
  void Confirm(bool pageFlags = true) {
    FwRspPg = FwPg;
    FwRspBlk = FwBlkNm;
    FwRspFlg = {0, 0, 1, 1, 1, uint8_t(pageFlags ? 1 : 0)};
  }
  bool BlockIs(int firstPage) {
    const std::size_t at = static_cast<std::size_t>(FwPg - firstPage) * 2048 + static_cast<std::size_t>(FwBlkNm - 1) * 256;
    return std::memcmp(FwBlkDt.data(), FwImg.data() + at, 256) == 0;
  }
  static QString Progress(int p) { return MsgTxt[166] + QString::number(p) + QLatin1Char('%'); }
};

TEST_F(FirmwareWalk, IdleResetsBothPanelsForEveryModel) {
  for (uint8_t tp : {kQVMA1, kQVMA8, kQVMB2, kQVMB12, kQVMM, kQVMH1, kQVMH2}) {
    SCOPED_TRACE(tp);
    Model(tp);
    S().GroupBoxFWUpdate->setVisible(true);
    S().GroupBox_FwUpd->setVisible(true);
    for (auto* b : {S().ButtonFWOpen, S().Button_FWOpen, S().ButtonFWUpdate, S().Button_FWUpdate, S().ButtonFWUpdateClose, S().Button_FWUpdateClose})
      b->setEnabled(true);
    L()->setCaption(QStringLiteral("x"));
    L()->setFontColour(clRed);
    FwPg = 9;
    FwBlkNm = 3;
    FwUpdSt = 0;
    RfrshFwUpd();
    EXPECT_EQ(WordOf(L()), (Word{QStringLiteral("?"), clBlack}));
    EXPECT_EQ(WordOf(AL()), (Word{QStringLiteral("?"), clBlack}));
    EXPECT_FALSE(S().GroupBoxFWUpdate->visible());
    EXPECT_FALSE(S().GroupBox_FwUpd->visible());
    EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(AnlzButtons(), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(FwPg, 0);
    EXPECT_EQ(FwBlkNm, 255);
  }
}

TEST_F(FirmwareWalk, SerialInstrumentFromRequestToCompletion) {
  Model(kQVMM);
  RfrshFwUpd();  // idle: every button off
  FwUpdD = 12;
  FwUpdSt = 1;
  RfrshFwUpd();
  EXPECT_TRUE(S().GroupBoxFWUpdate->visible());
  EXPECT_EQ(S().GroupBoxFWUpdate->caption(), QStringLiteral(" Instrument No. 12 firmware update "));
  EXPECT_EQ(WordOf(L()), (Word{MsgTxt[161], clBlack}));
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{true, false, true}));
  FwUpdSt = 2;
  RfrshFwUpd();
  EXPECT_EQ(L()->caption(), MsgTxt[162]);
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{true, true, true}));

  // "Update" with the target linked: the boot-loader request.
  const int i = 11;
  InstrCnnctd[i] = 1;
  InstrSt[i] = 1;
  InstrSn[i] = 777;
  InstrMemPnts[i] = 5;
  ChU[i] = 3.3;
  InstrCndFlg[7][i] = 1;
  FwSndCnt = 50;
  FwRspSt = 9;
  FwUpdSt = 3;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 3);
  EXPECT_EQ(L()->caption(), MsgTxt[163]);
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, true}));
  // The boot loader answers: connecting at once, the instrument's values cleared.
  InstrSt[i] = 199;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 4);
  EXPECT_EQ(FwRspSt, 0);
  EXPECT_EQ(L()->caption(), MsgTxt[164]);
  EXPECT_EQ(FwPg, 0);
  EXPECT_EQ(FwBlkNm, 255);
  EXPECT_EQ(InstrSn[i], 0u);
  EXPECT_EQ(InstrMemPnts[i], 0u);
  EXPECT_EQ(ChU[i], 0.0);
  EXPECT_EQ(InstrCndFlg[7][i], 0);
  EXPECT_EQ(InstrSt[i], 199);
  EXPECT_EQ(InstrCnnctd[i], 1);
  // Status 1: connected, frames carry page 0 block 0; nothing can be closed now.
  FwRspSt = 1;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 5);
  EXPECT_EQ(L()->caption(), MsgTxt[165]);
  EXPECT_EQ(FwPg, 0);
  EXPECT_EQ(FwBlkNm, 0);
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, false}));
  // Status 2: the transfer starts with page 8 block 1 and shows 0 % in the same run.
  FwRspSt = 2;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 6);
  EXPECT_EQ(FwPg, 8);
  EXPECT_EQ(FwBlkNm, 1);
  EXPECT_TRUE(BlockIs(8));
  EXPECT_EQ(L()->caption(), Progress(0));

  // Every run the instrument confirms what is on offer: one step per run.
  int runs = 0;
  std::array<uint8_t, 256> before{};
  while (FwUpdSt == 6 && runs < 1000) {
    const uint8_t pg = FwPg, blk = FwBlkNm;
    if ((pg == 9 && blk == 0) || (pg == 47 && blk == 8)) {
      // Not yet confirmed: the block stays on offer and shows its progress.
      FwRspBlk = 99;
      RfrshFwUpd();
      EXPECT_EQ(FwBlkNm, blk);
      EXPECT_EQ(L()->caption(), Progress(pg == 9 ? 2 : 99));
    }
    Confirm();
    before = FwBlkDt;
    RfrshFwUpd();
    ++runs;
    if (FwUpdSt != 6) break;
    if (FwBlkNm == 0) {
      EXPECT_EQ(FwPg, pg + 1);
      EXPECT_EQ(FwBlkDt, before);  // the announcement carries the previous block's data
    } else {
      EXPECT_EQ(FwPg, pg);
      EXPECT_EQ(FwBlkNm, blk + 1);
      EXPECT_TRUE(BlockIs(8));
    }
  }
  EXPECT_EQ(runs, 359);
  ASSERT_EQ(FwUpdSt, 7);
  EXPECT_EQ(L()->caption(), MsgTxt[166] + QStringLiteral("100%"));
  EXPECT_EQ(FwPg, 255);
  EXPECT_EQ(FwBlkNm, 255);
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, true}));
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 7);
  // The instrument restarts with the new firmware: its link falls silent.
  InstrCnnctd[i] = 0;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 8);
  EXPECT_EQ(WordOf(L()), (Word{MsgTxt[167], clGreen}));
}

TEST_F(FirmwareWalk, SerialBlockWaitsForItsOwnConfirmationAndThePageFlags) {
  Model(kQVMM);
  FwUpdD = 3;
  InstrCnnctd[2] = 1;
  FwUpdSt = 6;
  FwPg = 10;
  FwBlkNm = 8;
  // A confirmation of another block, then of block 8 with one page flag clear.
  FwRspPg = 10;
  FwRspBlk = 7;
  FwRspFlg = {1, 1, 1, 1, 1, 1};
  RfrshFwUpd();
  EXPECT_EQ(FwPg, 10);
  EXPECT_EQ(FwBlkNm, 8);
  Confirm(false);
  RfrshFwUpd();
  RfrshFwUpd();
  EXPECT_EQ(FwPg, 10);
  EXPECT_EQ(FwBlkNm, 8);
  Confirm(true);
  RfrshFwUpd();
  EXPECT_EQ(FwPg, 11);
  EXPECT_EQ(FwBlkNm, 0);
  // The next confirmation of the announcement brings block 1 of the new page.
  RfrshFwUpd();
  EXPECT_EQ(FwBlkNm, 0);
  Confirm();
  RfrshFwUpd();
  EXPECT_EQ(FwBlkNm, 1);
  EXPECT_TRUE(BlockIs(8));
}

TEST_F(FirmwareWalk, SerialLinkLossAndFailures) {
  Model(kQVMM);
  FwUpdD = 1;
  // A target that was not linked at "Update" waits in state 4 for status 1.
  FwUpdSt = 4;
  for (int k = 0; k < 3; ++k) RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 4);
  EXPECT_EQ(L()->caption(), MsgTxt[164]);
  // A silent target in state 3 has restarted into its boot loader.
  FwUpdSt = 3;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 4);

  struct Case {
    uint8_t from;
    bool linked;
    uint8_t rspSt;
    uint8_t instrSt;
    QString text;  // empty: the text before the failure stays
  };
  const Case cases[] = {
      {5, true, 203, 199, {}},            // unknown fault code: the text stays, now red
      {5, true, 201, 199, MsgTxt[171]},   // firmware save error
      {5, true, 200, 199, MsgTxt[170]},   // flash memory error
      {6, true, 202, 199, MsgTxt[172]},   // the instrument lost the PC
      {6, false, 0, 199, MsgTxt[169]},    // the link was lost during the transfer
      {5, false, 0, 199, MsgTxt[169]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    SCOPED_TRACE(c.rspSt);
    L()->setCaption(QStringLiteral("before"));
    InstrCnnctd[0] = c.linked ? 1 : 0;
    InstrSt[0] = c.instrSt;
    FwRspSt = c.rspSt;
    FwPg = 9;
    FwBlkNm = 2;
    FwUpdSt = c.from;
    RfrshFwUpd();
    EXPECT_EQ(FwUpdSt, 201);
    EXPECT_EQ(WordOf(L()), (Word{c.text.isEmpty() ? QStringLiteral("before") : c.text, clRed}));
    EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, true}));
  }
  // In the failed state a link lost later changes the text on the next run.
  InstrCnnctd[0] = 1;
  FwRspSt = 203;
  L()->setCaption(QStringLiteral("before"));
  RfrshFwUpd();
  EXPECT_EQ(L()->caption(), QStringLiteral("before"));
  InstrCnnctd[0] = 0;
  RfrshFwUpd();
  EXPECT_EQ(WordOf(L()), (Word{MsgTxt[169], clRed}));
  // A block that cannot be prepared.
  FwUpdSt = 200;
  RfrshFwUpd();
  EXPECT_EQ(WordOf(L()), (Word{MsgTxt[168], clRed}));
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, true}));
}

TEST_F(FirmwareWalk, TcpInstrumentFromRequestToCompletion) {
  Model(kQVMH1);
  FwUpdD = 2;
  const int i = 1;
  S().ChckBxAutoD[i]->setCheckedState(true);  // as the target's "Update..." leaves it
  InstrCnnctd[i] = 1;
  InstrSt[i] = 1;
  InstrOTm[i] = 12.5;
  FwUpdSt = 18;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 18);
  EXPECT_EQ(L()->caption(), MsgTxt[163]);
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, true}));
  // The boot loader waits: page 4 block 1 is prepared in the same run.
  InstrSt[i] = 190;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 19);
  EXPECT_EQ(L()->caption(), MsgTxt[165]);
  EXPECT_EQ(FwPg, 4);
  EXPECT_EQ(FwBlkNm, 1);
  EXPECT_TRUE(BlockIs(4));
  EXPECT_EQ(InstrOTm[i], 0.0);
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, false}));
  InstrSt[i] = 191;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 20);
  EXPECT_EQ(L()->caption(), Progress(0));

  int runs = 0;
  while (FwUpdSt == 20 && runs < 1000) {
    Confirm();
    const uint8_t pg = FwPg, blk = FwBlkNm;
    // Half way the link is lost for a few runs: the walk waits.
    if (runs == 100) {
      InstrCnnctd[i] = 0;
      FwRspBlk = 99;
      for (int k = 0; k < 3; ++k) RfrshFwUpd();
      EXPECT_EQ(FwUpdSt, 20);
      EXPECT_EQ(FwPg, pg);
      EXPECT_EQ(FwBlkNm, blk);
      InstrCnnctd[i] = 1;
      Confirm();
    }
    if (pg == 27 && blk == 8) {
      FwRspBlk = 99;
      RfrshFwUpd();
      EXPECT_EQ(L()->caption(), Progress(99));
      Confirm();
    }
    RfrshFwUpd();
    ++runs;
    if (FwUpdSt == 20 && FwBlkNm != 0) {
      EXPECT_TRUE(BlockIs(4));
    }
  }
  EXPECT_EQ(runs, 215);
  ASSERT_EQ(FwUpdSt, 21);
  EXPECT_EQ(L()->caption(), MsgTxt[166] + QStringLiteral("100%"));
  EXPECT_EQ(FwPg, 255);
  EXPECT_EQ(FwBlkNm, 255);
  // Idle again under the new firmware, link alive: completed, shown on the next run.
  InstrSt[i] = 1;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 22);
  EXPECT_EQ(L()->caption(), MsgTxt[166] + QStringLiteral("100%"));
  RfrshFwUpd();
  EXPECT_EQ(WordOf(L()), (Word{MsgTxt[167], clGreen}));
  EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, true}));
}

TEST_F(FirmwareWalk, TcpInstrumentFailsOnlyOnAFaultWhileLinked) {
  Model(kQVMH2);
  FwUpdD = 7;
  const int i = 6;
  FwPg = 5;
  FwBlkNm = 3;
  FwUpdSt = 20;
  S().ChckBxAutoD[i]->setCheckedState(true);
  InstrCnnctd[i] = 0;
  InstrSt[i] = 202;  // the last state before the loss
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 20);
  InstrCnnctd[i] = 1;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 201);
  EXPECT_EQ(WordOf(L()), (Word{MsgTxt[172], clRed}));
  // Lost in the finishing state: the instrument restarted.
  FwUpdSt = 21;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 21);
  InstrCnnctd[i] = 0;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 22);
}

TEST_F(FirmwareWalk, AnalyzerFromPanelToCompletion) {
  Model(kQVMB12);
  RfrshFwUpd();  // idle: every button off
  FwUpdSt = 11;
  RfrshFwUpd();
  EXPECT_TRUE(S().GroupBox_FwUpd->visible());
  EXPECT_FALSE(S().GroupBoxFWUpdate->visible());
  EXPECT_EQ(WordOf(AL()), (Word{MsgTxt[161], clBlack}));
  EXPECT_EQ(AnlzButtons(), (std::array<bool, 3>{true, false, true}));
  FwUpdSt = 12;
  RfrshFwUpd();
  EXPECT_EQ(AL()->caption(), MsgTxt[162]);
  EXPECT_EQ(AnlzButtons(), (std::array<bool, 3>{true, true, true}));
  // Erasing: waits until the controller and all twelve channels are in the
  // boot loader; a fault code meanwhile is not acted upon.
  FwPktCnt = 1;
  FwUpdSt = 13;
  AnlzLnk = 1;
  DvcCnd.St = 190;
  for (int ch = 0; ch < 12; ++ch) ChSt[ch] = ch % 2 ? 191 : 190;
  ChSt[11] = 234;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 13);
  EXPECT_EQ(AL()->caption(), MsgTxt[163]);
  EXPECT_EQ(AnlzButtons(), (std::array<bool, 3>{false, false, true}));
  ChSt[11] = 192;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 13);
  ChSt[11] = 191;
  FwPktEcho = 1;  // the analyzer already reports packet 1
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 14);
  EXPECT_EQ(FwPktCnt, 2);
  EXPECT_EQ(AL()->caption(), Progress(0));
  EXPECT_EQ(AnlzButtons(), (std::array<bool, 3>{false, false, false}));

  // An echo other than the packet in flight moves nothing.
  FwPktEcho = 3;
  RfrshFwUpd();
  EXPECT_EQ(FwPktCnt, 2);

  // The percentage of the packet in flight, before the step of the run.
  const std::map<int, int> shown = {{6, 1}, {100, 17}, {207, 36}, {208, 37}, {232, 37}, {233, 38}, {1000, 69}, {1743, 99}, {1744, 100}};
  int runs = 0;
  while (FwUpdSt != 17 && runs < 3000) {
    const int k = FwPktCnt;
    const uint8_t st = FwUpdSt;
    FwPktEcho = FwPktCnt;
    RfrshFwUpd();
    ++runs;
    if (k == 208) {
      // Packet 208 closes the first stage, and the same run sends packet 209.
      EXPECT_EQ(st, 14);
      EXPECT_EQ(FwUpdSt, 15);
      EXPECT_EQ(FwPktCnt, 209);
    }
    if (FwUpdSt != 17) {
      auto it = shown.find(k);
      if (it != shown.end() && k != 208) {
        EXPECT_EQ(AL()->caption(), Progress(it->second)) << k;
      }
      if (k == 208) {
        EXPECT_EQ(AL()->caption(), Progress(37));
      }
    }
  }
  EXPECT_EQ(runs, 1743);
  // The last packet in flight shows 100 % until its echo arrives.
  FwUpdSt = 15;
  FwPktEcho = 1743;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 15);
  EXPECT_EQ(AL()->caption(), Progress(100));
  FwPktEcho = 1744;
  RfrshFwUpd();
  EXPECT_EQ(FwPktCnt, 1744);
  EXPECT_EQ(WordOf(AL()), (Word{MsgTxt[167], clGreen}));
  EXPECT_EQ(AnlzButtons(), (std::array<bool, 3>{false, false, true}));
}

TEST_F(FirmwareWalk, AnalyzerFaultTestCoversTheModelsChannelsOnly) {
  struct Case {
    uint8_t model;
    uint8_t controller;
    int channel;  // index of the channel that reports `code`
    uint8_t code;
    int slot;     // the words of the failure; -1: no failure
  };
  const Case cases[] = {
      {kQVMB2, 190, 5, 250, -1},   // channel 6 is not a channel of QVMB2
      {kQVMB12, 190, 5, 250, 116},  // the code's state word
      {kQVMB12, 190, 1, 199, -1},  // updating, not a fault
      {kQVMB12, 190, 1, 200, 170},  // flash memory error
      {kQVMB2, 190, 1, 234, 171},   // firmware save error
      {kQVMB2, 191, 0, 235, 172},   // the analyzer lost the PC
      {kQVMB12, 191, 11, 201, 91},
      {kQVMB12, 191, 3, 240, 90},   // a fault code without a word: the general fault
      {kQVMB2, 254, 0, 191, -1},
      {kQVMB2, 255, 0, 191, 90},    // the controller's fault
      {kQVMB12, 255, 4, 234, 171},  // a channel's fault says more than the controller's
  };
  for (const Case& c : cases) {
    for (uint8_t state : {uint8_t{14}, uint8_t{15}}) {
      SCOPED_TRACE(c.model);
      SCOPED_TRACE(int(c.code));
      SCOPED_TRACE(int(state));
      Model(c.model);
      AnlzLnk = 1;
      ChSt.fill(191);
      DvcCnd.St = c.controller;
      ChSt[c.channel] = c.code;
      FwUpdSt = state;
      FwPktCnt = state == 14 ? 100 : 1000;
      FwPktEcho = 0;
      AL()->setCaption(QStringLiteral("last"));
      AL()->setFontColour(clBlack);
      RfrshFwUpd();
      if (c.slot >= 0) {
        EXPECT_EQ(FwUpdSt, 211);
        EXPECT_EQ(WordOf(AL()), (Word{MsgTxt[c.slot], clRed}));
        EXPECT_EQ(AnlzButtons(), (std::array<bool, 3>{false, false, true}));
      } else {
        EXPECT_EQ(FwUpdSt, state);
        EXPECT_EQ(AL()->fontColour(), clBlack);
      }
    }
  }
}

TEST_F(FirmwareWalk, PanelFollowsTheLanguageOnTheNextRun) {
  Model(kQVMH1);
  FwUpdD = 5;
  InstrCnnctd[4] = 1;
  FwUpdSt = 18;
  RfrshFwUpd();
  EXPECT_EQ(S().GroupBoxFWUpdate->caption(), QStringLiteral(" Instrument No. 5 firmware update "));
  SetMsgTxtRussian();
  RfrshFwUpd();
  EXPECT_EQ(S().GroupBoxFWUpdate->caption(), MsgTxt[159] + QStringLiteral("5") + MsgTxt[160]);
  EXPECT_EQ(L()->caption(), MsgTxt[163]);
  EXPECT_NE(L()->caption(), QStringLiteral("erasing the previous firmware"));
}

TEST_F(FirmwareWalk, LowVoltageModelLeavesAnyStateAndBothPanelsAlone) {
  Model(kQVMA8);
  FwUpdSt = 14;
  FwPktCnt = 20;
  FwPktEcho = 20;
  S().GroupBox_FwUpd->setVisible(true);
  AL()->setCaption(QStringLiteral("updating 3%"));
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 14);
  EXPECT_EQ(FwPktCnt, 20);
  EXPECT_TRUE(S().GroupBox_FwUpd->visible());
  EXPECT_EQ(AL()->caption(), QStringLiteral("updating 3%"));
  // An instrument state under an analyzer model only shows the panel.
  Model(kQVMB12);
  FwUpdSt = 6;
  FwPg = 9;
  FwBlkNm = 2;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 6);
  EXPECT_EQ(FwPg, 9);
}

// Where "Close" is off, the update still ends: when the link is given up (the
// automatic connection unticked) or the device answers from its own firmware.
TEST_F(FirmwareWalk, EveryTransferStateHasAWayOut) {
  enum Cause { kLinkDown, kGivenUp, kOwnFirmware };
  struct Case {
    uint8_t model, state;
    Cause cause;
    uint8_t code;  // the state the device reports
    int slot;      // the words of the failure; -1: the state waits
  };
  const Case cases[] = {
      {kQVMH2, 18, kLinkDown, 1, -1},       {kQVMH2, 19, kLinkDown, 190, -1},     {kQVMH2, 20, kLinkDown, 191, -1},
      {kQVMH2, 18, kGivenUp, 1, 169},       {kQVMH2, 19, kGivenUp, 190, 169},     {kQVMH1, 20, kGivenUp, 191, 169},
      {kQVMH2, 18, kOwnFirmware, 1, -1},    {kQVMH2, 19, kOwnFirmware, 1, 60},    {kQVMH1, 20, kOwnFirmware, 1, 60},
      {kQVMH2, 20, kOwnFirmware, 12, 67},   {kQVMH2, 20, kOwnFirmware, 192, -1},
      {kQVMB12, 13, kLinkDown, 1, -1},      {kQVMB12, 14, kLinkDown, 191, -1},    {kQVMB2, 15, kLinkDown, 191, -1},
      {kQVMB12, 13, kGivenUp, 1, 169},      {kQVMB12, 14, kGivenUp, 191, 169},    {kQVMB2, 15, kGivenUp, 191, 169},
      {kQVMB12, 13, kOwnFirmware, 1, -1},   {kQVMB12, 14, kOwnFirmware, 1, 60},   {kQVMB2, 15, kOwnFirmware, 0, 59},
      {kQVMB12, 15, kOwnFirmware, 199, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    SCOPED_TRACE(int(c.cause));
    SCOPED_TRACE(int(c.code));
    Model(c.model);
    const bool analyzer = c.model == kQVMB2 || c.model == kQVMB12;
    const int i = 8;
    FwUpdD = analyzer ? 0 : i + 1;
    const bool linked = c.cause == kOwnFirmware;
    plat::CheckBox* box = analyzer ? S().CheckBoxQVMAutoConnect : S().ChckBxAutoD[i];
    box->setCheckedState(c.cause != kGivenUp);
    AnlzLnk = InstrCnnctd[i] = linked ? 1 : 0;
    InstrSt[i] = DvcCnd.St = c.code;
    ChSt.fill(191);
    FwPg = 6;
    FwBlkNm = 3;
    FwRspPg = FwRspBlk = 0;
    FwPktCnt = c.state == 15 ? 1000 : 20;
    FwPktEcho = 0;
    FwUpdSt = c.state;
    plat::Label* label = analyzer ? AL() : L();
    RfrshFwUpd();
    if (c.slot < 0) {
      EXPECT_EQ(FwUpdSt, c.state);
      continue;
    }
    EXPECT_EQ(FwUpdSt, analyzer ? 211 : 201);
    EXPECT_EQ(WordOf(label), (Word{MsgTxt[c.slot], clRed}));
    EXPECT_EQ(analyzer ? AnlzButtons() : Buttons(), (std::array<bool, 3>{false, false, true}));
  }
}

// A boot loader may confirm the last block already reporting the idle state
// of the new firmware: the update completes.
TEST_F(FirmwareWalk, LastConfirmationInTheNewFirmwareCompletes) {
  Model(kQVMH2);
  FwUpdD = 1;
  InstrCnnctd[0] = 1;
  InstrSt[0] = 1;
  FwUpdSt = 20;
  FwPg = 27;
  FwBlkNm = 8;
  Confirm();
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 22);  // finishing, and done at once: the instrument is idle
  RfrshFwUpd();
  EXPECT_EQ(WordOf(L()), (Word{MsgTxt[167], clGreen}));

  Model(kQVMB12);
  AnlzLnk = 1;
  DvcCnd.St = 1;
  ChSt.fill(1);
  FwUpdSt = 15;
  FwPktCnt = 1744;
  FwPktEcho = 1744;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 17);
  EXPECT_EQ(WordOf(AL()), (Word{MsgTxt[167], clGreen}));
}

// A target outside 1..12 has no instrument to talk to: every instrument
// state fails with "Close" left, and no state indexes the arrays with it.
TEST_F(FirmwareWalk, TargetOutsideTheInstrumentsFailsInEveryState) {
  const uint8_t states[] = {1, 2, 3, 4, 5, 6, 7, 8, 18, 19, 20, 21, 22, 201};
  for (uint8_t model : {kQVMM, kQVMH2}) {
    Model(model);
    InstrCnnctd.fill(1);
    InstrSt.fill(1);
    for (uint8_t target : {uint8_t{0}, uint8_t{13}, uint8_t{255}}) {
      for (uint8_t st : states) {
        SCOPED_TRACE(int(model));
        SCOPED_TRACE(int(target));
        SCOPED_TRACE(int(st));
        FwUpdD = target;
        FwUpdSt = st;
        FwRspSt = 0;
        RfrshFwUpd();
        EXPECT_EQ(FwUpdSt, 201);
        EXPECT_EQ(WordOf(L()), (Word{MsgTxt[169], clRed}));
        EXPECT_EQ(Buttons(), (std::array<bool, 3>{false, false, true}));
      }
      FwUpdSt = 200;
      RfrshFwUpd();
      EXPECT_EQ(FwUpdSt, 200);
    }
  }
  // The analyzer's states (its target is 0) under an instrument model are left alone.
  FwUpdD = 0;
  FwUpdSt = 14;
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 14);
}

TEST_F(FirmwareWalk, UpdateIsOffWhileNoImageIsArmed) {
  for (auto [model, state] : {std::pair{kQVMH1, uint8_t{1}}, std::pair{kQVMB12, uint8_t{11}}}) {
    Model(model);
    FwUpdD = model == kQVMH1 ? 4 : 0;
    FwUpdSt = state;
    S().ButtonFWUpdate->setEnabled(true);
    S().Button_FWUpdate->setEnabled(true);
    RfrshFwUpd();
    EXPECT_FALSE((model == kQVMH1 ? S().ButtonFWUpdate : S().Button_FWUpdate)->enabled());
  }
}

}  // namespace
