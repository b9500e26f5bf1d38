#include "comm/serial_exchange.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <functional>
#include <vector>

#include "comm/instrument_answer.h"
#include "serial_fixture.h"

namespace {

using namespace serialtest;
using fakes::serialStatusWithRecord;
using linktest::At;

constexpr int kPortNo = 4;

class SerialExchange : public SerialFixture {
 protected:
  void SetUp() override {
    SerialFixture::SetUp();
    dev = &Plug(kPortNo);
    Choose(0, kPortNo);
    ASSERT_TRUE(CmPort[0].isOpen());
    skippedBefore = CmSkpBytes(0);
  }
  uint64_t Skipped() const { return CmSkpBytes(0) - skippedBefore; }
  // The bytes reach the ring; then one tick.
  void Arrive(const QByteArray& bytes, std::size_t waitingAfter) {
    ASSERT_TRUE(Deliver(*dev, 0, bytes));
    DcdCmFrmCh(1);
    EXPECT_EQ(CmPort[0].waiting(), waitingAfter);
  }
  std::vector<uint32_t> Cycles() const {
    std::vector<uint32_t> c;
    for (const auto& r : Recs()) c.push_back(r.cycle);
    return c;
  }
  fakes::FakeSerialInstrument* dev = nullptr;
  uint64_t skippedBefore = 0;
};

QByteArray Garbage(int n) {
  QByteArray g;
  for (int k = 0; k < n; ++k) g.append(static_cast<char>(0x40 + k % 20));
  return g;
}

TEST_F(SerialExchange, GarbageIsSkippedFramesDecodedAndAnIncompleteFrameKept) {
  const QByteArray f2 = serialStatusWithRecord(2);
  Arrive(Garbage(37) + serialStatusWithRecord(1) + f2.left(150), 150);
  EXPECT_EQ(Cycles(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Skipped(), 37u);
  EXPECT_EQ(InstrLstPktNm[0], 1u);
  Arrive(f2.mid(150), 0);  // split over two ticks
  Arrive(serialStatusWithRecord(3) + serialStatusWithRecord(4), 0);  // two in one tick
  EXPECT_EQ(Cycles(), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Skipped(), 37u);
}

TEST_F(SerialExchange, FewerThanAFrameWaitingIsLeftWholeEvenGarbage) {
  const QByteArray f = serialStatusWithRecord(5);
  Arrive(f.left(311), 311);
  Arrive(f.right(1), 0);
  EXPECT_EQ(Cycles(), (std::vector<uint32_t>{5}));
  Arrive(Garbage(100), 100);  // under 312 bytes: nothing is consumed
  Arrive(Garbage(300), 0);
  EXPECT_EQ(Skipped(), 400u);
}

TEST_F(SerialExchange, ABadCheckOrAStrayStartCostsTwoBytesAndTheHuntGoesOn) {
  QByteArray bad = serialStatusWithRecord(1);
  bad[311] = static_cast<char>(bad[311] ^ 1);
  Arrive(bad + serialStatusWithRecord(2), 0);
  EXPECT_EQ(Cycles(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Skipped(), 312u);
  // 0x20 0x20: skipped together, so the frame behind the stray byte is lost
  // too; the next one is found.
  Arrive(QByteArray(1, '\x20') + serialStatusWithRecord(3) + serialStatusWithRecord(4), 0);
  EXPECT_EQ(Cycles(), (std::vector<uint32_t>{2, 4}));
  // A frame start whose check fails is left by two bytes: a frame right
  // behind it is still found.
  Arrive(QByteArray("\x20\x1f", 2) + serialStatusWithRecord(5), 0);
  EXPECT_EQ(Cycles(), (std::vector<uint32_t>{2, 4, 5}));
  // A stale packet number: taken out of the ring, not decoded.
  Arrive(serialStatusWithRecord(5, 9), 0);
  EXPECT_EQ(InstrSt[0], 1);
  EXPECT_EQ(Cycles(), (std::vector<uint32_t>{2, 4, 5}));
}

TEST_F(SerialExchange, FirmwareModeTakesOnlyFirmwareResponsesAndSendsBlocks) {
  FwUpdD = 1;
  FwUpdSt = 5;
  FwPg = 2;
  FwBlkNm = 9;
  FwBlkDt.fill(0x5A);
  const QByteArray rsp = fakes::firmwareResponse(0x1F, 8, 1, 2, 0x0F);
  ASSERT_EQ(rsp.mid(6, 4), QByteArray::fromHex("E3C78F1F"));
  Arrive(serialStatusWithRecord(1) + rsp, 0);
  EXPECT_EQ(InstrLstPktNm[0], 0u);  // the status frame was skipped
  EXPECT_TRUE(Recs().empty());
  EXPECT_EQ(InstrSt[0], 0xC7);
  EXPECT_EQ(FwRspPg, 8);
  EXPECT_EQ(FwRspBlk, 1);
  EXPECT_EQ(FwRspSt, 2);
  EXPECT_EQ(FwRspFlg, (std::array<uint8_t, 6>{0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(InstrCnnctd[0], 1);
  EXPECT_EQ(Panel(0), plat::clLime);
  Arrive(rsp.left(9), 9);  // fewer than 10 bytes: kept

  SndCmNxtCh(1);
  ASSERT_TRUE(dev->waitFrames(1));
  const QByteArray block = dev->frames()[0];
  const FwBlkFrm expected = BldFwBlk();
  EXPECT_EQ(block, QByteArray(reinterpret_cast<const char*>(expected.data()), 270));
  EXPECT_EQ(At(block, 1), 2);
  EXPECT_EQ(At(block, 2), 9);
  EXPECT_TRUE(fakes::sentCheckOk(block));

  FwUpdSt = 8;  // the walk has moved on: status frames count again
  Arrive(rsp.right(1) + serialStatusWithRecord(1), 0);
  EXPECT_EQ(InstrLstPktNm[0], 1u);
}

// One frame per tick, the first of start (only while selected), firmware
// request, stop, poll; each byte for byte the serial command frame.
TEST_F(SerialExchange, OneFramePerTickByPriority) {
  ChSlct = 1;  // another instrument is selected
  PrgSndCnt[0] = 2;
  FwUpdD = 1;
  FwSndCnt = 1;
  StpSndCnt[0] = 1;
  KpPktNm[0] = 0x1234;
  ChClkSt[0] = 20000000;
  ChTHLmt[0] = 130.0;
  struct Step {
    const char* name;
    std::function<void()> before;
    InstrCmdFrm expected;
    std::function<void()> after;
  };
  const auto plain = [](uint8_t command, uint16_t kp) {
    return BldInstrCmd(false, 0, command, 0, 0, 0, kp, 0, 0, 0, 0, 0, 0, 0);
  };
  const auto start = [] {
    return BldInstrCmd(false, 0, kInstrCmdStart, ChClkSt[0], DtPrd, 0, 0, ChULLmt[0], ChUHLmt[0], ChIChLmt[0],
                       ChIDChLmt[0], ChTLLmt[0], ChTHLmt[0], ChdU[0]);
  };
  std::vector<Step> steps = {
      {"firmware request, the start waits", [] {}, plain(kInstrCmdFwReq, 0),
       [] {
         EXPECT_EQ(FwSndCnt, 0);
         EXPECT_EQ(PrgSndCnt[0], 2);
       }},
      {"stop", [] {}, plain(kInstrCmdStop, 0), [] { EXPECT_EQ(StpSndCnt[0], 0); }},
      {"poll with the acknowledgement", [] {}, plain(kInstrCmdPoll, 0x1234), [] {}},
      {"start once selected", [] { ChSlct = 0; }, start(), [] { EXPECT_EQ(PrgSndCnt[0], 1); }},
  };
  int got = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.before();
    CmTmrTimer();
    ASSERT_TRUE(dev->waitFrames(++got));
    const QByteArray f = dev->frames().back();
    EXPECT_EQ(f, QByteArray(reinterpret_cast<const char*>(s.expected.data()), 512));
    EXPECT_TRUE(fakes::sentCheckOk(f));
    s.after();
  }
  const QByteArray startFrame = dev->frames().back();
  EXPECT_EQ(At(startFrame, 1), 0x02);
  EXPECT_EQ(At(startFrame, 21), 126);  // upper temperature limit, clamped
  EXPECT_EQ(At(startFrame, 6), 0);     // no PC-run mode on the serial line
  EXPECT_FALSE(dev->waitFrames(got + 1, 150));
  EXPECT_EQ(dev->strayBytes(), 0);
}

TEST_F(SerialExchange, OtherModelsAndClosedPortsAreNotServed) {
  linktest::ApplyModel(kQVMH1);
  CmTmrTimer();
  EXPECT_FALSE(dev->waitFrames(1, 150));
  linktest::ApplyModel(kQVMM);
  Choose(0, 0);
  CmTmrTimer();
  EXPECT_FALSE(dev->waitFrames(1, 150));
}

}  // namespace
