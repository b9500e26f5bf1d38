// The calibrator switch seen from the service panel: a fake switch on
// 127.0.0.73 linked automatically, lamps and labels while it is heard, "?"
// and unlit lamps once the watchdog has declared it lost, and the link coming
// back on the shared reconnect schedule.
#include <gtest/gtest.h>

#include <memory>

#include "comm/link_state.h"
#include "comm/links.h"
#include "comm/switch_link.h"
#include "core/device_models.h"
#include "display/refresh_sections.h"
#include "fakes/dialog_recorder.h"
#include "fakes/fake_switch.h"
#include "fakes/loopback_server.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/msg_table.h"
#include "platform/client_socket.h"
#include "service/references.h"
#include "service/service_state.h"

namespace {

using fakes::waitUntil;

class SwitchPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMsgTxtEnglish();
    ResetModelState();
    ResetLinkState();
    ResetServiceState();
    KmtrRxReset();
    form = std::make_unique<TMF>();
    bindLinkHandlers();
  }
  void TearDown() override {
    form.reset();
    KmtrRxReset();
    ResetLinkState();
    ResetServiceState();
  }
  SettingsPage& S() { return form->Settings; }
  static void Ticks(int n) {
    for (int k = 0; k < n; ++k) CnctTmrTimer();
  }
  int LitLamps() {
    int lit = 0;
    for (auto* p : form->Settings.GroupB_KMTR->findChildren<plat::Panel*>()) lit += p->colour() == plat::clLime;
    return lit;
  }

  DialogRecorder dialogs;
  std::unique_ptr<TMF> form;
};

TEST_F(SwitchPanel, SilentSwitchIsLostShownAsUnknownAndReconnected) {
  fakes::FakeSwitch sw(QStringLiteral("127.0.0.73"));
  ASSERT_TRUE(sw.isListening());
  fakes::SwitchStatus st;
  st.relays = 1u << 20;  // temperature relay of channel 5
  st.md = 24;
  st.shunt = 3;
  st.temperature = 80;
  st.minutes = 600;
  st.clock = 123456789;
  sw.setStatus(st);
  S().Edit_KMTR_IP->setText(QStringLiteral("127.0.0.73"));
  S().CheckBoxKMTRAutoConnect->setCheckedState(true);
  ASSERT_TRUE(waitUntil([&] { return sw.hasClient(); }));
  ASSERT_TRUE(sw.sendStatus());
  ASSERT_TRUE(waitUntil([&] { return sw.answerCount() == 1; }));
  EXPECT_EQ(KmtrLnk, 1);
  EXPECT_EQ(LitLamps(), 4);  // T5, PPS, PTSns, 0.5A
  RfrshSttngsPg();           // leaves a heard switch's panel alone
  EXPECT_EQ(S().LabelKMTRTm->caption(), QStringLiteral("123456789"));
  EXPECT_EQ(S().LabelCbtrTmp->caption(), QStringLiteral("30"));
  EXPECT_EQ(S().LabelCbtrOperTm->caption(), QStringLiteral("10.0"));
  EXPECT_EQ(LitLamps(), 4);

  // Silent for 2.5 s: lost at the 25th watchdog tick, then "?" and no lamp.
  Ticks(24);
  EXPECT_EQ(KmtrLnk, 1);
  Ticks(1);
  EXPECT_EQ(KmtrLnk, 0);
  EXPECT_EQ(KmtrRcnctCnt, 1);
  EXPECT_FALSE(KMTRClntSckt()->isOpen());
  RfrshSttngsPg();
  for (auto* l : {S().LabelKMTRTm, S().LabelCbtrOperTm, S().LabelCbtrTmp}) EXPECT_EQ(l->caption(), QStringLiteral("?"));
  EXPECT_EQ(LitLamps(), 0);
  EXPECT_EQ(ClbtrMd, 24);  // the last report is kept
  EXPECT_EQ(ClbtrChMsk, 1u << 20);

  // Attempt 1 opens at tick 35 of the silence; a status brings the link back.
  Ticks(9);
  EXPECT_FALSE(KMTRClntSckt()->isOpen());
  Ticks(1);
  EXPECT_TRUE(KMTRClntSckt()->isOpen());
  ASSERT_TRUE(waitUntil([&] { return sw.connectionCount() == 2 && sw.hasClient(); }));
  S().RdBClbtrPCh[1]->setCheckedState(true);
  ASSERT_TRUE(sw.sendStatus());
  ASSERT_TRUE(waitUntil([&] { return sw.answerCount() == 2; }));
  EXPECT_EQ(sw.answers()[1], fakes::switchCommand(2, 0, 0, 0));
  EXPECT_EQ(KmtrLnk, 1);
  EXPECT_EQ(KmtrNoDtCnt, 0);
  EXPECT_EQ(KmtrRcnctCnt, 0);
  EXPECT_EQ(LitLamps(), 4);
  EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
