/*
 * Runs the instrument link over real loopback sockets: the fake instrument listens, a click on the
 * settings page connects to it, and the frames it sends must bring the right number and kind of
 * answers. Each test calls Connect first, then sends frames and checks the fake's running total of
 * answers, which is never reset within a test.
 */
#include "comm/instrument_link.h"

#include <gtest/gtest.h>

#include "comm/instrument_answer.h"
#include "fakes/fake_instrument.h"
#include "link_fixture.h"

// Link tests use their own loopback addresses from 127.0.0.2 up, port 5003.

namespace {

using namespace linktest;
using fakes::InstrStatus;
using fakes::waitUntil;

class InstrLink : public FormFixture {
 protected:
  void Connect(int i, const char* address) {
    ApplyModel(kQVMH2);
    // The fake must be listening before the click below, or the connection would find no listener.
    dev = std::make_unique<fakes::FakeInstrument>(QString::fromLatin1(address));
    ASSERT_TRUE(dev->isListening());
    S().EdtIPD[i]->setText(QString::fromLatin1(address));
    S().BtnCnnctD[i]->click();
    ASSERT_TRUE(waitUntil([&] { return dev->hasClient(); }));
  }
  // Each call takes the next packet number, even when the test then damages the frame, so a later
  // valid frame is always newer than the last one decoded.
  QByteArray Status(uint8_t state = 1) {
    InstrStatus s;
    s.model = kQVMH2;
    s.packet = ++packet;
    s.state = state;
    return s.tcp();
  }
  // Waits for n answers in total since the connection, then requires exactly n, so a surplus
  // answer already received fails too.
  bool Frames(int n) {
    return waitUntil([&] { return dev->frameCount() >= n; }) && dev->frameCount() == n && dev->strayBytes() == 0;
  }
  bool NoMoreThan(int n) {
    // The wait's result is ignored on purpose: it only gives a surplus answer 150 ms to show up.
    waitUntil([&] { return dev->frameCount() > n; }, 150);
    return dev->frameCount() == n;
  }
  std::unique_ptr<fakes::FakeInstrument> dev;
  uint32_t packet = 0;
};

TEST_F(InstrLink, TwoStatusFramesInOneReadGiveTwoAnswersAndWrongOnesNone) {
  Connect(2, "127.0.0.11");
  dev->send(Status() + Status());
  ASSERT_TRUE(Frames(2));
  EXPECT_EQ(InstrCnnctd[2], 1);
  EXPECT_EQ(InstrLstPktNm[2], 2u);
  QByteArray wrongModel = Status();
  wrongModel[1] = static_cast<char>(kQVMH1);
  QByteArray badCheck = Status();
  badCheck[315] = static_cast<char>(badCheck[315] ^ 1);
  dev->send(wrongModel + badCheck);
  EXPECT_TRUE(NoMoreThan(2));
  // Split over two writes: one answer.
  const QByteArray s = Status();
  dev->send(s.left(100));
  // The condition is never true, so this is a 20 ms pause that lets the first 100 bytes travel on
  // their own.
  waitUntil([] { return false; }, 20);
  dev->send(s.mid(100));
  ASSERT_TRUE(Frames(3));
  // A stale frame is answered but not decoded.
  InstrStatus stale;
  stale.model = kQVMH2;
  // Packet 1 is below the 5 of the split frame, so state 9 must not reach InstrSt. The answer is
  // still due, because a device sends again only once its frame is answered.
  stale.packet = 1;
  stale.state = 9;
  dev->send(stale.tcp());
  ASSERT_TRUE(Frames(4));
  EXPECT_EQ(InstrSt[2], 1);
  for (const QByteArray& f : dev->frames()) {
    EXPECT_EQ(At(f, 0), 0x30);
    EXPECT_TRUE(fakes::sentCheckOk(f));
  }
  EXPECT_GT(InstrDrpBytes(2), 0u);
}

TEST_F(InstrLink, FirmwareBlocksGoOnlyToTheUpdateTarget) {
  Connect(0, "127.0.0.12");
  // FwUpdD counts from 1, so 1 is the instrument at index 0 and the 2 set later points away from
  // it.
  FwUpdD = 1;
  FwUpdSt = 20;
  FwPg = 5;
  FwBlkNm = 2;
  FwBlkDt.fill(0x5A);
  FwSndCnt = 7;
  dev->send(fakes::firmwareResponse(kQVMH2, 5, 1, 0xBF, 0x2A));
  ASSERT_TRUE(Frames(1));
  const QByteArray b = dev->frames()[0];
  EXPECT_EQ(b.size(), 270);
  EXPECT_EQ(At(b, 1), 5);
  EXPECT_EQ(At(b, 2), 2);
  EXPECT_TRUE(fakes::sentCheckOk(b));
  EXPECT_EQ(FwRspPg, 5);
  EXPECT_EQ(FwRspBlk, 1);
  EXPECT_EQ(InstrSt[0], 0xBF);
  // The low six bits of 0x2A, 101010, are spread out from bit 5 down to bit 0.
  EXPECT_EQ(FwRspFlg, (std::array<uint8_t, 6>{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(FwSndCnt, 0);
  EXPECT_EQ(InstrCnnctd[0], 1);

  // Another instrument's boot loader gets its ordinary answer; the target's
  // response state is left alone.
  FwUpdD = 2;
  dev->send(fakes::firmwareResponse(kQVMH2, 40, 8, 1, 0x3F));
  ASSERT_TRUE(Frames(2));
  EXPECT_EQ(dev->frames()[1].size(), 512);
  EXPECT_EQ(At(dev->frames()[1], 0), 0x30);
  EXPECT_EQ(FwRspPg, 5);
  EXPECT_EQ(FwRspBlk, 1);
  // The state is stored for an instrument that is not the target as well; only the page, block and
  // flags belong to the update.
  EXPECT_EQ(InstrSt[0], 1);
  // A response with the other model's code is dropped.
  dev->send(fakes::firmwareResponse(kQVMH1, 5, 1, 0xBF, 0));
  EXPECT_TRUE(NoMoreThan(2));
}

}  // namespace
