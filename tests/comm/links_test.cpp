/*
 * Drives the connection watchdog of the analyzer, switch and instrument links tick by tick and
 * checks when a link counts as alive, lost, reopened or given up. Most tests click or tick the
 * form's controls, let a fake peer or a bare socket on loopback answer, then step the ticks and
 * read the shared link globals, the socket and the buttons. Others write the connected state
 * straight into those globals, so that loss or disconnect handling runs without a peer. The
 * boundary is usually checked from both sides, as in 24 ticks and then 1 more.
 */
#include "comm/links.h"

#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fakes/fake_analyzer.h"
#include "link_fixture.h"
#include "platform/client_socket.h"

// Link tests use their own loopback addresses from 127.0.0.2 up, port 5003.

namespace {

using namespace linktest;
using fakes::StatusB;
using fakes::waitUntil;

// Starts from model kQVMB12, the one the analyzer link tests use; tests of other links call
// ApplyModel again with their own model.
class Links : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    ApplyModel(kQVMB12);
  }
  plat::ClientSocket& Qvm() { return *ClntScktQvm(); }
  // True when the link can be opened by hand: connect enabled, disconnect disabled. Under
  // automatic connection both are disabled, so checking the pair tells the two modes apart.
  bool ButtonsIdle(plat::Button* c, plat::Button* d) { return c->isEnabled() && !d->isEnabled(); }
  QByteArray Status(uint64_t clock) {
    StatusB s;
    s.model = kQVMB12;
    s.clock = clock;
    s.chState.fill(1);
    return s.encode();
  }
};

TEST_F(Links, ConnectByHandIsAliveOnlyAfterAValidFrameAndLostAfter25SilentTicks) {
  fakes::FakeAnalyzer dev("127.0.0.2");
  ASSERT_TRUE(dev.isListening());
  S().Edit_QVM_IP->setText(QStringLiteral("127.0.0.2"));
  S().BQVMConnect->click();
  EXPECT_FALSE(S().BQVMConnect->isEnabled());
  EXPECT_TRUE(S().BQVMDisconnect->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return dev.hasClient(); }));
  EXPECT_EQ(Qvm().port(), 5003);
  // This clock differs from the valid frame's 6 below, so the two frames are distinct.
  QByteArray bad = Status(5);
  bad[300] = static_cast<char>(bad[300] ^ 0x10);  // check block no longer fits
  dev.send(bad);
  // The predicate never holds, so this is a plain delay that gives the bad frame time to arrive.
  // That nothing happens cannot be waited for in any other way.
  waitUntil([] { return false; }, 100);
  EXPECT_EQ(AnlzLnk, 0);
  EXPECT_EQ(dev.answerCount(), 0);

  dev.send(Status(6));
  ASSERT_TRUE(waitUntil([&] { return dev.answerCount() == 1; }));
  EXPECT_EQ(AnlzLnk, 1);
  EXPECT_EQ(AnlzNoDtCnt, 0);
  EXPECT_TRUE(fakes::commandCheckOk(dev.answers()[0]));

  // The valid frame left the silence count at 0, so 24 ticks keep the link and the 25th drops it.
  Ticks(24);
  EXPECT_EQ(AnlzLnk, 1);
  Ticks(1);
  EXPECT_EQ(AnlzLnk, 0);
  EXPECT_FALSE(Qvm().isOpen());
  EXPECT_EQ(DvcClkPrv, 0u);
  EXPECT_TRUE(ButtonsIdle(S().BQVMConnect, S().BQVMDisconnect));
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Links, ConnectThatBringsNoFrameClosesSilentlyAfter25Ticks) {
  fakes::FakeAnalyzer dev("127.0.0.3");
  S().Edit_QVM_IP->setText(QStringLiteral("127.0.0.3"));
  S().BQVMConnect->click();
  ASSERT_TRUE(waitUntil([&] { return dev.hasClient(); }));
  Ticks(24);
  EXPECT_TRUE(Qvm().isOpen());
  Ticks(1);
  EXPECT_FALSE(Qvm().isOpen());
  EXPECT_TRUE(ButtonsIdle(S().BQVMConnect, S().BQVMDisconnect));
  EXPECT_EQ(AnlzNoDtCnt, 0);
  EXPECT_EQ(AnlzRcnctCnt, 0);
  // An automatic link would reopen 10 ticks after its close; 100 ticks without a reopening show
  // that a link opened by hand is not retried.
  Ticks(100);
  EXPECT_FALSE(Qvm().isOpen());
  EXPECT_TRUE(dialogs.messages.empty());
}

// Attempt n opens at tick 60 n - 25 and closes at 60 n + 25; the close of
// attempt 50 gives up with the link's message, once.
TEST_F(Links, ReconnectScheduleAndGiveUpOnEveryKindOfLink) {
  struct Case {
    uint8_t model;
    int link;
    const char* address;
    QString message;
  };
  // The expected text for link index 6 ends in 7, because messages number instruments from 1 while
  // the arrays count from 0.
  const Case cases[] = {
      {kQVMB12, kLnkAnlz, "127.0.0.4", MsgTxt[286]},
      {kQVMH1, 6, "127.0.0.4", MsgTxt[286] + QStringLiteral(" 7")},
      {kQVMH2, kLnkKmtr, "127.0.0.4", MsgTxt[287]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    dialogs.messages.clear();
    ApplyModel(c.model);
    // The analyzer and the switch have controls of their own; any other link number indexes the
    // instrument control arrays.
    plat::Edit* edit = c.link == kLnkAnlz ? S().Edit_QVM_IP : c.link == kLnkKmtr ? S().Edit_KMTR_IP : S().EdtIPD[c.link];
    plat::CheckBox* box = c.link == kLnkAnlz   ? S().CheckBoxQVMAutoConnect
                          : c.link == kLnkKmtr ? S().CheckBoxKMTRAutoConnect
                                               : S().ChckBxAutoD[c.link];
    plat::Button* cn = c.link == kLnkAnlz ? S().BQVMConnect : c.link == kLnkKmtr ? S().BKMTRConnect : S().BtnCnnctD[c.link];
    plat::Button* ds = c.link == kLnkAnlz   ? S().BQVMDisconnect
                       : c.link == kLnkKmtr ? S().BKMTRDisconnect
                                            : S().BtnDsCnnctD[c.link];
    plat::ClientSocket& sock = *LinkSocket(c.link);
    edit->setText(QString::fromLatin1(c.address));
    box->setCheckedState(true);  // nothing listens there: every attempt fails
    EXPECT_TRUE(sock.isOpen());  // the box opens at once, as attempt 0
    EXPECT_FALSE(cn->isEnabled());
    EXPECT_FALSE(ds->isEnabled());
    // Only changes of state are logged. Attempt 0 is open before the loop, so it adds a close but
    // no open: 50 opens against 51 closes.
    std::vector<int> opens, closes;
    bool wasOpen = true;
    // The last close is due at 60 * 50 + 25 = 3025. A 51st attempt would open at 60 * 51 - 25 =
    // 3035, so running to 3100 would catch it.
    for (int tick = 1; tick <= 3100; ++tick) {
      CnctTmrTimer();
      const bool open = sock.isOpen();
      if (open && !wasOpen) opens.push_back(tick);
      if (!open && wasOpen) closes.push_back(tick);
      wasOpen = open;
      // One tick before the final close the box must still be ticked, which pins the giving up to
      // tick 3025 itself.
      if (tick == 3024) {
        EXPECT_TRUE(box->checked());
      }
    }
    ASSERT_EQ(opens.size(), 50u);
    ASSERT_EQ(closes.size(), 51u);
    EXPECT_EQ(closes[0], 25);
    for (int n = 1; n <= 50; ++n) {
      // For n = 1 this gives open at 35 and close at 85: 10 ticks of pause after the close at 25,
      // then 50 ticks for the attempt.
      EXPECT_EQ(opens[n - 1], 60 * n - 25) << n;
      EXPECT_EQ(closes[n], 60 * n + 25) << n;
    }
    EXPECT_FALSE(box->checked());
    EXPECT_TRUE(ButtonsIdle(cn, ds));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, c.message);
  }
}

TEST_F(Links, LostAutomaticLinkReconnectsOnScheduleAndComesBack) {
  // Held by pointer so that the analyzer can be destroyed and created again on the same address
  // within the test.
  auto dev = std::make_unique<fakes::FakeAnalyzer>("127.0.0.5");
  S().Edit_QVM_IP->setText(QStringLiteral("127.0.0.5"));
  S().CheckBoxQVMAutoConnect->setCheckedState(true);
  ASSERT_TRUE(waitUntil([&] { return dev->hasClient(); }));
  dev->send(Status(10));
  ASSERT_TRUE(waitUntil([&] { return AnlzLnk == 1; }));
  // A nonzero value, so that the 0 expected after the loss proves the loss cleared it.
  AnlzKpPktNm = 44;
  dev.reset();  // the analyzer is switched off
  Ticks(24);
  EXPECT_EQ(AnlzLnk, 1);
  Ticks(1);
  EXPECT_EQ(AnlzLnk, 0);
  // The count is already 1 at the loss, 10 ticks before the attempt it stands for opens.
  EXPECT_EQ(AnlzRcnctCnt, 1);
  EXPECT_EQ(AnlzKpPktNm, 0);
  EXPECT_FALSE(Qvm().isOpen());
  Ticks(9);
  EXPECT_FALSE(Qvm().isOpen());
  Ticks(1);  // tick 35
  EXPECT_TRUE(Qvm().isOpen());
  Ticks(50);  // tick 85
  EXPECT_FALSE(Qvm().isOpen());
  dev = std::make_unique<fakes::FakeAnalyzer>("127.0.0.5");  // back on
  Ticks(10);  // tick 95: attempt 2
  ASSERT_TRUE(waitUntil([&] { return dev->hasClient(); }));
  dev->send(Status(1));  // a fresh connection: any clock is decoded
  ASSERT_TRUE(waitUntil([&] { return AnlzLnk == 1; }));
  EXPECT_EQ(AnlzNoDtCnt, 0);
  EXPECT_EQ(AnlzRcnctCnt, 0);
  // Clock 1 is lower than the 10 sent before the loss, so accepting it shows that the old clock
  // does not hold back a new connection.
  EXPECT_EQ(DvcClk, 1u);
  EXPECT_FALSE(S().BQVMConnect->isEnabled());
  EXPECT_FALSE(S().BQVMDisconnect->isEnabled());
  // Unticking the box keeps the link, now by hand.
  S().CheckBoxQVMAutoConnect->setCheckedState(false);
  EXPECT_FALSE(S().BQVMConnect->isEnabled());
  EXPECT_TRUE(S().BQVMDisconnect->isEnabled());
  EXPECT_TRUE(dialogs.messages.empty());
}

// A peer whose listen queue is full never accepts: the attempt stays
// connecting in the kernel; the watchdog closes it and opens the next.
TEST_F(Links, PeerThatNeverAcceptsIsClosedAndRetriedOnSchedule) {
  const int srv = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5003);
  ::inet_pton(AF_INET, "127.0.0.9", &a.sin_addr);
  const int one = 1;
  ::setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(srv, 0), 0);
  std::vector<int> fillers;
  // These connections occupy the queue of a listener that never calls accept. They are
  // non-blocking because a blocking connect could hang here, and their results are ignored since a
  // pending connect reports an error at once.
  for (int k = 0; k < 3; ++k) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  waitUntil([] { return false; }, 50);

  S().Edit_QVM_IP->setText(QStringLiteral("127.0.0.9"));
  S().CheckBoxQVMAutoConnect->setCheckedState(true);
  waitUntil([] { return false; }, 200);
  // Open but not connected is the state under test: the socket is in use while the handshake is
  // still pending.
  EXPECT_TRUE(Qvm().isOpen());
  EXPECT_FALSE(Qvm().isConnected());
  // The running tick totals are 25, 35, 85 and 95, the same schedule as for a refused connection.
  Ticks(25);
  EXPECT_FALSE(Qvm().isOpen());
  Ticks(10);
  EXPECT_TRUE(Qvm().isOpen());
  waitUntil([] { return false; }, 200);
  EXPECT_FALSE(Qvm().isConnected());
  Ticks(50);
  EXPECT_FALSE(Qvm().isOpen());
  Ticks(10);
  EXPECT_TRUE(Qvm().isOpen());
  EXPECT_EQ(AnlzRcnctCnt, 2);
  for (int c : fillers) ::close(c);
  ::close(srv);
}

TEST_F(Links, DisconnectAsksWhileTablesOrParallelWorkRun) {
  ApplyModel(kQVMH1);
  // The connected state is set by hand, with nonzero counters so that the zeros after Yes mean
  // something.
  InstrCnnctd[2] = 1;
  InstrLstPktNm[2] = 9;
  KpPktNm[2] = 8;
  InstrNoDtCnt[2] = 3;
  S().BtnCnnctD[2]->setEnabled(false);
  S().BtnDsCnnctD[2]->setEnabled(true);
  PcRun[2] = 1;
  // Answering No must leave the link as it was; the same click answered Yes then takes it down.
  dialogs.answers = {plat::MsgResult::No};
  S().BtnDsCnnctD[2]->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, MsgTxt[381]);
  EXPECT_EQ(dialogs.messages[0].caption, MsgTxt[384]);
  EXPECT_EQ(dialogs.messages[0].buttons, plat::MsgButtons::YesNo);
  EXPECT_EQ(dialogs.messages[0].icon, plat::MsgIcon::Warning);
  EXPECT_EQ(InstrCnnctd[2], 1);
  dialogs.answers = {plat::MsgResult::Yes};
  S().BtnDsCnnctD[2]->click();
  EXPECT_EQ(InstrCnnctd[2], 0);
  EXPECT_EQ(InstrNoDtCnt[2], 0);
  EXPECT_EQ(InstrRcnctCnt[2], 0);
  EXPECT_EQ(InstrLstPktNm[2], 0u);
  EXPECT_EQ(KpPktNm[2], 0);
  EXPECT_TRUE(ButtonsIdle(S().BtnCnnctD[2], S().BtnDsCnnctD[2]));

  ApplyModel(kQVMB12);
  AnlzLnk = 1;
  DvcClkPrv = 77;
  // For the analyzer the question is triggered by table work and has a different text from the one
  // for a parallel run.
  TblWrk = 1;
  S().BQVMConnect->setEnabled(false);
  S().BQVMDisconnect->setEnabled(true);
  dialogs.messages.clear();
  dialogs.answers = {plat::MsgResult::No};
  S().BQVMDisconnect->click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, MsgTxt[273]);
  EXPECT_EQ(AnlzLnk, 1);
  dialogs.answers = {plat::MsgResult::Yes};
  S().BQVMDisconnect->click();
  EXPECT_EQ(AnlzLnk, 0);
  EXPECT_EQ(DvcClkPrv, 0u);
  // The switch never asks.
  dialogs.messages.clear();
  KmtrLnk = 1;
  S().BKMTRDisconnect->setEnabled(true);
  S().BKMTRDisconnect->click();
  EXPECT_EQ(KmtrLnk, 0);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Links, InstrumentLossClearsItsStateAndTheCalibrationBlockOfItsOwn) {
  ApplyModel(kQVMH2);
  // Names instrument 4, which is index 3 in the arrays, so only the loss of index 3 may clear
  // ClCoefRdOk.
  ClVrfCh = 4;
  for (int i : {2, 3}) {
    InstrCnnctd[i] = 1;
    InstrLstPktNm[i] = 5;
    KpPktNm[i] = 6;
  }
  InstrNoDtCnt[2] = 1;  // lost one tick before instrument 4
  ClCoefRdOk = 1;
  // Index 2 started at 1 and reaches 25 here, while index 3 stands at 24 and is lost on the next
  // tick.
  Ticks(24);
  EXPECT_EQ(InstrCnnctd[2], 0);
  EXPECT_EQ(InstrLstPktNm[2], 0u);
  EXPECT_EQ(KpPktNm[2], 0);
  EXPECT_EQ(InstrRcnctCnt[2], 1);
  EXPECT_EQ(ClCoefRdOk, 1);
  Ticks(1);
  EXPECT_EQ(InstrCnnctd[3], 0);
  EXPECT_EQ(ClCoefRdOk, 0);
  // A model without TCP instruments no longer watches them.
  ApplyModel(kQVMB12);
  InstrCnnctd[5] = 1;
  // More than the 25 ticks that would have dropped a watched instrument.
  Ticks(30);
  EXPECT_EQ(InstrCnnctd[5], 1);
}

TEST_F(Links, InstrumentAddressesAreTypedInUpperCase) {
  // Typed as key events, since the conversion is expected while typing; the analyzer's field below
  // must keep lower case.
  QTest::keyClicks(S().EdtIPD[0], QStringLiteral("dev-a1.local"));
  EXPECT_EQ(S().EdtIPD[0]->text(), QStringLiteral("DEV-A1.LOCAL"));
  QTest::keyClicks(S().Edit_QVM_IP, QStringLiteral("x"));
  EXPECT_TRUE(S().Edit_QVM_IP->text().endsWith(QLatin1Char('x')));
}

TEST_F(Links, SerialInstrumentsOnlyLoseTheirAliveFlag) {
  ApplyModel(kQVMM);
  InstrCnnctd[0] = 1;
  InstrLstPktNm[0] = 12;
  Ticks(24);
  EXPECT_EQ(InstrCnnctd[0], 1);
  Ticks(1);
  EXPECT_EQ(InstrCnnctd[0], 0);
  EXPECT_EQ(InstrLstPktNm[0], 0u);
  // The silence count stays at 25 here, whereas the analyzer's count is back at 0 after its silent
  // close.
  EXPECT_EQ(InstrNoDtCnt[0], 25);
}

}  // namespace
