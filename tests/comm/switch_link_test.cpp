// The calibrator switch link: status frames shown and answered with the
// command of the switch panel's radio buttons, frames taken from the byte
// stream by the shared assembly, against a fake switch on 127.0.0.70..72.
#include <gtest/gtest.h>

#include <QByteArray>

#include "comm/check_blocks.h"
#include "comm/switch_link.h"
#include "fakes/fake_switch.h"
#include "fakes/loopback_server.h"
#include "link_fixture.h"
#include "platform/client_socket.h"
#include "support/scheme_button_face.h"

namespace {

using fakes::SwitchStatus;
using fakes::switchCommand;
using fakes::waitUntil;
using linktest::Bytes;

QByteArray Answer(const ClbtrCmdFrm& f) { return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size())); }

QByteArray Hex(std::initializer_list<int> bytes) {
  QByteArray out;
  for (int b : bytes) out.append(static_cast<char>(b));
  return out;
}

// The status frame of the worked example: temperature relay of channel 3,
// PPS and PTSns, shunt 0, clock 0, 25 degC, 90 minutes.
QByteArray ExampleStatus() {
  return Hex({0x80, 0x00, 0x04, 0x00, 0x00, 0x18, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x4B, 0x00, 0x00, 0x00, 0x5A, 0x42, 0x84,
              0x08, 0x10});
}

class SwitchLink : public linktest::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    KmtrRxReset();
  }
  void TearDown() override {
    KmtrRxReset();
    FormFixture::TearDown();
  }

  std::vector<plat::Panel*> Lamps() {
    std::vector<plat::Panel*> all(S().PnlClbtrPCh.begin(), S().PnlClbtrPCh.end());
    all.insert(all.end(), S().PnlClbtrTCh.begin(), S().PnlClbtrTCh.end());
    for (auto* p : {S().PnlClbtrPTSns, S().PnlClbtrISns, S().PnlClbtrPS5V, S().PnlClbtrVD, S().PnlClbtrPPS}) all.push_back(p);
    all.insert(all.end(), S().PnlClbtrIRng.begin(), S().PnlClbtrIRng.end());
    return all;
  }
  std::vector<plat::Panel*> LitLamps() {
    std::vector<plat::Panel*> lit;
    for (auto* p : Lamps())
      if (p->colour() == plat::clLime) lit.push_back(p);
    return lit;
  }

  // The link opened by hand to a fake switch at the address.
  void Connect(const char* address) {
    S().Edit_KMTR_IP->setText(QString::fromLatin1(address));
    S().BKMTRConnect->click();
  }
};

// Both frames' check bytes: each is 1 plus the sum of the bytes before it.
TEST_F(SwitchLink, CheckBytesOfTheWorkedExamples) {
  QByteArray zero(24, '\0');
  zero[0] = static_cast<char>(0x80);
  zero.replace(20, 4, Hex({0x81, 0x02, 0x04, 0x08}));
  EXPECT_TRUE(ClbtrChkBtsOk(Bytes(zero), 20));
  EXPECT_TRUE(ClbtrChkBtsOk(Bytes(ExampleStatus()), 20));
  for (int k = 20; k < 24; ++k) {
    QByteArray bad = ExampleStatus();
    bad[k] = static_cast<char>(bad[k] + 1);
    EXPECT_FALSE(ClbtrChkBtsOk(Bytes(bad), 20)) << k;
  }
  QByteArray body = ExampleStatus();
  body[3] = 0x01;  // a body byte changed, the check bytes kept
  EXPECT_FALSE(ClbtrChkBtsOk(Bytes(body), 20));
  EXPECT_FALSE(ClbtrChkBtsOk(Bytes(zero), 24));  // no check byte at all
}

// The answer carries the checked button of each group; "0.05A", "No" and a
// group without a checked button all give 0.
TEST_F(SwitchLink, AnswerCarriesTheRadioButtons) {
  struct Case {
    std::vector<plat::RadioButton*> checked;
    QByteArray answer;
  };
  const Case cases[] = {
      {{}, Hex({0x81, 0, 0, 0, 0, 0x82, 0x04, 0x08})},
      {{S().RdBClbtrTCh[2], S().RdBClbtrPTSns, S().RdBClbtrPPS, S().RdBClbtrIRng[0]},
       Hex({0x81, 0x13, 0x01, 0x03, 0x00, 0x99, 0x32, 0x64})},
      {{S().RdBClbtrPCh[0], S().RdBClbtrISns, S().RdBClbtrVD, S().RdBClbtrIRng[1]}, switchCommand(1, 2, 1, 1)},
      {{S().RdBClbtrPCh[15], S().RdBClbtrISns, S().RdBClbtrPS5V, S().RdBClbtrIRng[8]}, switchCommand(16, 2, 2, 8)},
      {{S().RdBClbtrTCh[0], S().RdBClbtrIRng[4]}, switchCommand(17, 0, 0, 4)},
      {{S().RdBClbtrTCh[15], S().RdBClbtrIRng[7]}, switchCommand(32, 0, 0, 7)},
      {{S().RdBClbtrPChNo, S().RdBClbtrSnsNo, S().RdBClbtrPSNo, S().RdBClbtrIRng[0]}, switchCommand(0, 0, 0, 0)},
  };
  std::vector<plat::RadioButton*> all(S().RdBClbtrPCh.begin(), S().RdBClbtrPCh.end());
  all.insert(all.end(), S().RdBClbtrTCh.begin(), S().RdBClbtrTCh.end());
  for (auto* b : {S().RdBClbtrPChNo, S().RdBClbtrPTSns, S().RdBClbtrISns, S().RdBClbtrSnsNo, S().RdBClbtrVD,
                  S().RdBClbtrPS5V, S().RdBClbtrPPS, S().RdBClbtrPSNo})
    all.push_back(b);
  all.insert(all.end(), S().RdBClbtrIRng.begin(), S().RdBClbtrIRng.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.toHex().toStdString());
    for (auto* b : all) b->setCheckedState(false);
    for (auto* b : c.checked) b->setCheckedState(true);
    EXPECT_EQ(Answer(KmtrFrame(Bytes(ExampleStatus()))), c.answer);
    EXPECT_EQ(Answer(BldClbtrCmdFrm()).mid(1, 4), c.answer.mid(1, 4));
  }
}

// Checking a button of a group unchecks the others of that group only.
TEST_F(SwitchLink, EachGroupHoldsOneCheckedButton) {
  S().RdBClbtrPCh[4]->setCheckedState(true);
  S().RdBClbtrPTSns->setCheckedState(true);
  S().RdBClbtrPPS->setCheckedState(true);
  S().RdBClbtrIRng[3]->setCheckedState(true);
  S().RdBClbtrTCh[9]->setCheckedState(true);
  EXPECT_FALSE(S().RdBClbtrPCh[4]->checked());
  S().RdBClbtrVD->setCheckedState(true);
  EXPECT_FALSE(S().RdBClbtrPPS->checked());
  GtClbtrCmd();
  EXPECT_EQ(ClbtrCmd, (std::array<uint8_t, 4>{26, 1, 1, 3}));
}

TEST_F(SwitchLink, StatusIsShownAndKept) {
  const SchemeButtonFace face(QColor(201, 202, 203));
  const ClbtrCmdFrm answer = KmtrFrame(Bytes(ExampleStatus()));
  EXPECT_EQ(answer[0], 0x81);
  EXPECT_EQ(ClbtrChMsk, 1u << 18);
  EXPECT_EQ(ClbtrMd, 24);
  EXPECT_EQ(ClbtrIRng, 0);
  EXPECT_EQ(S().LabelKMTRTm->caption(), QStringLiteral("0"));
  EXPECT_EQ(S().LabelCbtrTmp->caption(), QStringLiteral("25"));
  EXPECT_EQ(S().LabelCbtrOperTm->caption(), QStringLiteral("1.5"));
  EXPECT_EQ(LitLamps(), (std::vector<plat::Panel*>{S().PnlClbtrTCh[2], S().PnlClbtrPTSns, S().PnlClbtrPPS, S().PnlClbtrIRng[0]}));
  // The others in the window scheme's button face.
  for (auto* p : Lamps()) {
    if (p->colour() != plat::clLime) {
      EXPECT_EQ(p->colour(), plat::rgbColour(201, 202, 203)) << p->objectName().toStdString();
    }
  }
  EXPECT_EQ(KmtrLnk, 1);

  // Every relay and path closed, the largest shunt, the ends of the fields.
  SwitchStatus s;
  s.relays = 0xFFFFFFFFu;
  s.md = 0xFF;
  s.shunt = 8;
  s.clock = 18446744073709551615ull;
  s.temperature = 0;
  s.minutes = 4294967295u;
  KmtrFrame(Bytes(s.frame()));
  EXPECT_EQ(S().LabelKMTRTm->caption(), QStringLiteral("18446744073709551615"));
  EXPECT_EQ(S().LabelCbtrTmp->caption(), QStringLiteral("-50"));
  EXPECT_EQ(S().LabelCbtrOperTm->caption(), QStringLiteral("71582788.3"));
  auto lit = LitLamps();
  EXPECT_EQ(lit.size(), 32u + 5u + 1u);
  EXPECT_EQ(S().PnlClbtrIRng[8]->colour(), plat::clLime);

  // A shunt code above 8 lights no shunt lamp; a single power relay.
  s.relays = 1u << 15;
  s.md = 1 << 0 | 1 << 2;  // PS5V, ISns
  s.shunt = 9;
  s.temperature = 255;
  KmtrFrame(Bytes(s.frame()));
  EXPECT_EQ(LitLamps(), (std::vector<plat::Panel*>{S().PnlClbtrPCh[15], S().PnlClbtrISns, S().PnlClbtrPS5V}));
  EXPECT_EQ(S().LabelCbtrTmp->caption(), QStringLiteral("205"));
  EXPECT_EQ(ClbtrIRng, 9);
}

// A frame with a wrong check byte or start byte gets no answer and changes
// nothing: no label, no lamp, no state, no link.
TEST_F(SwitchLink, BadFramesChangeNothing) {
  QByteArray badCheck = ExampleStatus();
  badCheck[21] = static_cast<char>(0x85);
  QByteArray badStart = ExampleStatus();
  badStart[0] = static_cast<char>(0x81);
  const uint64_t before = KmtrDrpBytes();
  for (const QByteArray& f : {badCheck, badStart}) {
    KmtrRxBytes(Bytes(f));
    EXPECT_EQ(KmtrLnk, 0);
    EXPECT_EQ(ClbtrChMsk, 0u);
    EXPECT_EQ(ClbtrMd, 0);
    EXPECT_EQ(S().LabelCbtrTmp->caption(), QStringLiteral("?"));
    EXPECT_TRUE(LitLamps().empty());
  }
  EXPECT_EQ(KmtrNoDtCnt, 25);
  EXPECT_EQ(KmtrDrpBytes() - before, 48u);
}

// Over a real link: split frames are joined, two frames in one segment are
// each answered, garbage in front of a frame is dropped and counted, and each
// answer follows the radio buttons at the moment of its frame.
TEST_F(SwitchLink, FramesFromTheStreamAreEachAnsweredOnce) {
  fakes::FakeSwitch sw(QStringLiteral("127.0.0.70"));
  ASSERT_TRUE(sw.isListening());
  Connect("127.0.0.70");
  ASSERT_TRUE(waitUntil([&] { return sw.hasClient(); }));

  // Split 20 ms apart.
  const QByteArray f = ExampleStatus();
  sw.send(f.left(11));
  waitUntil([] { return false; }, 20);  // the first part is read alone
  EXPECT_EQ(sw.answerCount(), 0);
  sw.send(f.mid(11));
  ASSERT_TRUE(waitUntil([&] { return sw.answerCount() == 1; }));
  EXPECT_EQ(sw.answers()[0], switchCommand(0, 0, 0, 0));
  EXPECT_EQ(KmtrLnk, 1);
  EXPECT_EQ(ClbtrMd, 24);

  // Two frames in one segment, the radio buttons changed in between.
  S().RdBClbtrTCh[2]->setCheckedState(true);
  S().RdBClbtrPTSns->setCheckedState(true);
  S().RdBClbtrPPS->setCheckedState(true);
  sw.send(f + f);
  ASSERT_TRUE(waitUntil([&] { return sw.answerCount() == 3; }));
  EXPECT_EQ(sw.answers()[1], Hex({0x81, 0x13, 0x01, 0x03, 0x00, 0x99, 0x32, 0x64}));
  EXPECT_EQ(sw.answers()[2], sw.answers()[1]);

  // Garbage, a frame with a bad check, then a good frame.
  QByteArray bad = f;
  bad[23] = 0;
  const uint64_t before = KmtrDrpBytes();
  sw.send(Hex({0x00, 0x80, 0x13}) + bad + f);
  ASSERT_TRUE(waitUntil([&] { return sw.answerCount() == 4; }));
  EXPECT_EQ(KmtrDrpBytes() - before, 3u + 24u);
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(sw.answerCount(), 4);
  EXPECT_EQ(sw.strayBytes(), 0);
}

// A partial frame of an old connection never spoils the next one.
TEST_F(SwitchLink, NewConnectionStartsANewStream) {
  fakes::FakeSwitch sw(QStringLiteral("127.0.0.71"));
  Connect("127.0.0.71");
  ASSERT_TRUE(waitUntil([&] { return sw.hasClient(); }));
  sw.send(ExampleStatus().left(15));
  waitUntil([] { return false; }, 50);
  S().BKMTRDisconnect->click();
  EXPECT_EQ(KmtrLnk, 0);
  Connect("127.0.0.71");
  ASSERT_TRUE(waitUntil([&] { return sw.connectionCount() == 2 && sw.hasClient(); }));
  sw.sendStatus();
  ASSERT_TRUE(waitUntil([&] { return sw.answerCount() == 1; }));
  EXPECT_EQ(KmtrLnk, 1);
  EXPECT_EQ(sw.strayBytes(), 0);
}

// A switch that acts on the commands reports what the panel asked for.
TEST_F(SwitchLink, FollowingSwitchReportsTheCommandedState) {
  fakes::FakeSwitch sw(QStringLiteral("127.0.0.72"));
  sw.setFollowCommands(true);
  Connect("127.0.0.72");
  ASSERT_TRUE(waitUntil([&] { return sw.hasClient(); }));
  S().RdBClbtrPCh[6]->setCheckedState(true);
  S().RdBClbtrISns->setCheckedState(true);
  S().RdBClbtrVD->setCheckedState(true);
  S().RdBClbtrIRng[5]->setCheckedState(true);
  sw.startSending(30);
  ASSERT_TRUE(waitUntil([&] { return ClbtrMd == 6 && ClbtrChMsk == (1u << 6) && ClbtrIRng == 5; }));
  EXPECT_EQ(S().PnlClbtrPCh[6]->colour(), plat::clLime);
  EXPECT_EQ(S().PnlClbtrIRng[5]->colour(), plat::clLime);
  sw.stopSending();
}

}  // namespace
