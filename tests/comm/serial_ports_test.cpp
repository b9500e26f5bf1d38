#include "comm/serial_ports.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <array>
#include <vector>

#include "serial_fixture.h"

namespace {

using namespace serialtest;
using fakes::serialStatusWithRecord;
using fakes::waitUntil;

std::vector<uint8_t> Counting(std::size_t n, uint32_t from) {
  std::vector<uint8_t> b(n);
  for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(from + k);
  return b;
}

std::vector<uint8_t> Unread(SerialRxRing& r) {
  std::vector<uint8_t> out(r.CmRxCnt);
  r.copy(0, out.size(), out.data());
  return out;
}

// What the ring keeps of successive reads: the newest 2048 unread bytes; a
// single read of more than 2048 is thrown away whole.
TEST(SerialRing, KeepsTheNewest2048AndDiscardsLongerReads) {
  struct Case {
    const char* name;
    std::vector<std::size_t> reads;
    std::size_t consumedFirst;  // bytes the GUI took after the first read
    std::size_t waiting, dropped;
  };
  const Case cases[] = {
      {"fits", {1500, 500}, 0, 2000, 0},
      {"1000 onto 1500 unread", {1500, 1000}, 0, 2048, 452},
      {"room made by the reader", {1500, 1000}, 600, 1900, 0},
      {"a read of 2100", {2100}, 0, 0, 2100},
      {"2100 onto 100", {100, 2100, 10}, 0, 110, 2100},
      {"wraps many times", {2000, 2000, 2000, 7}, 0, 2048, 3959},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SerialChannel ch;
    std::vector<uint8_t> stream;  // what the ring took, in order
    uint32_t next = 0;
    for (std::size_t k = 0; k < c.reads.size(); ++k) {
      const auto bytes = Counting(c.reads[k], next);
      next += static_cast<uint32_t>(c.reads[k]);
      if (ch.received(bytes)) stream.insert(stream.end(), bytes.begin(), bytes.end());
      if (k == 0 && c.consumedFirst) ch.withRing([&](SerialRxRing& r) {
        r.skip(c.consumedFirst);
        return 0;
      });
    }
    EXPECT_EQ(ch.waiting(), c.waiting);
    EXPECT_EQ(ch.droppedBytes(), c.dropped);
    const auto unread = ch.withRing([](SerialRxRing& r) { return Unread(r); });
    // The unread bytes are the newest of the kept stream, in order.
    ASSERT_LE(unread.size(), stream.size());
    EXPECT_TRUE(std::equal(unread.begin(), unread.end(), stream.end() - static_cast<long>(unread.size())));
    ch.withRing([&](SerialRxRing& r) {
      EXPECT_EQ(r.CmRxWr, (r.CmRxRd + r.CmRxCnt) % kCmRxRngBytes);
      return 0;
    });
  }
}

class SerialPorts : public SerialFixture {};

TEST_F(SerialPorts, OpenTwiceFailsNoClosesAndChoosingAgainReopensWithTheOldBytes) {
  auto& dev = Plug(3);
  Choose(0, 3);
  ASSERT_TRUE(CmPort[0].isOpen());
  EXPECT_EQ(Panel(0), plat::clYellow);
  Choose(1, 3);  // held by place 1
  EXPECT_FALSE(CmPort[1].isOpen());
  EXPECT_FALSE(CmPort[1].threadsRunning());
  EXPECT_EQ(Panel(1), plat::clBtnFace);

  ASSERT_TRUE(Deliver(dev, 0, serialStatusWithRecord(7)));
  CmTmrTimer();
  EXPECT_EQ(InstrLstPktNm[0], 7u);
  EXPECT_EQ(InstrCnnctd[0], 1);
  EXPECT_EQ(Panel(0), plat::clLime);
  ASSERT_TRUE(dev.waitFrames(1));  // the poll of this tick

  // Half a frame waits when the port is closed; the ring keeps it.
  const QByteArray next = serialStatusWithRecord(3);
  ASSERT_TRUE(Deliver(dev, 0, next.left(100)));
  Choose(0, 0);
  EXPECT_FALSE(CmPort[0].isOpen());
  EXPECT_FALSE(CmPort[0].threadsRunning());
  EXPECT_EQ(InstrCnnctd[0], 0);
  EXPECT_EQ(Panel(0), plat::clBtnFace);
  CmTmrTimer();  // a closed port is neither read nor served
  EXPECT_EQ(CmPort[0].waiting(), 100u);
  EXPECT_FALSE(dev.waitFrames(2, 150));

  InstrLstPktNm[0] = 50;
  Choose(0, 3);
  ASSERT_TRUE(CmPort[0].isOpen());
  EXPECT_EQ(InstrLstPktNm[0], 0u);  // so packet 3 counts as new
  ASSERT_TRUE(Deliver(dev, 0, next.mid(100)));
  CmTmrTimer();
  EXPECT_EQ(InstrLstPktNm[0], 3u);
  // Place 1 can have the port now that place 0 let it go.
  Choose(0, 0);
  Choose(1, 3);
  EXPECT_TRUE(CmPort[1].isOpen());
}

// A frame queued while the port is closed (as one the write thread had not
// taken when the port closed) was meant for the old connection: the next
// open writes nothing until a frame is queued.
TEST_F(SerialPorts, AFrameQueuedBeforeAnOpenNeverGoesOut) {
  Plug(3);
  const std::array<uint8_t, 4> stale{0x30, 1, 2, 3};
  CmPort[0].queue(stale);
  const uint64_t written = CmPort[0].framesWritten();
  Choose(0, 3);
  ASSERT_TRUE(CmPort[0].isOpen());
  ASSERT_TRUE(fakes::waitUntil([] { return CmPort[0].sendIdle(); }));
  EXPECT_EQ(CmPort[0].framesWritten(), written);
}

TEST_F(SerialPorts, APortWhosePeerHangsUpStopsAloneAndOpensAgainWhenTheDeviceIsBack) {
  auto& gone = Plug(2);
  auto& stays = Plug(5);
  Choose(0, 2);
  Choose(1, 5);
  ASSERT_TRUE(CmPort[0].isOpen() && CmPort[1].isOpen());
  ASSERT_TRUE(Deliver(gone, 0, serialStatusWithRecord(1)));
  ASSERT_TRUE(Deliver(stays, 1, serialStatusWithRecord(1)));
  CmTmrTimer();
  ASSERT_EQ(InstrCnnctd[0], 1);
  ASSERT_EQ(InstrCnnctd[1], 1);
  // The poll of this tick is out before a later tick's poll could take its
  // place in the port's queue (a slow write thread writes the last only).
  ASSERT_TRUE(stays.waitFrames(1));

  gone.hangUp();
  ASSERT_TRUE(waitUntil([] { return CmPort[0].lost(); }));
  CmTmrTimer();
  EXPECT_FALSE(CmPort[0].isOpen());
  EXPECT_FALSE(CmPort[0].threadsRunning());
  EXPECT_EQ(InstrCnnctd[0], 0);
  EXPECT_EQ(Panel(0), plat::clBtnFace);

  // The other port goes on.
  ASSERT_TRUE(Deliver(stays, 1, serialStatusWithRecord(2)));
  CmTmrTimer();
  EXPECT_EQ(InstrLstPktNm[1], 2u);
  EXPECT_EQ(Panel(1), plat::clLime);
  EXPECT_TRUE(stays.waitFrames(2));

  // The device is back (a new line behind the same port number).
  auto& back = Plug(2);
  Choose(0, 2);
  ASSERT_TRUE(CmPort[0].isOpen());
  EXPECT_EQ(Panel(0), plat::clYellow);
  ASSERT_TRUE(Deliver(back, 0, serialStatusWithRecord(1)));
  CmTmrTimer();
  EXPECT_EQ(InstrLstPktNm[0], 1u);
  EXPECT_EQ(Panel(0), plat::clLime);
  EXPECT_TRUE(back.waitFrames(1));
}

TEST_F(SerialPorts, AMissingDeviceLeavesThePortClosedAndClosingAClosedPortOnlyClearsTheLink) {
  Choose(3, 9);  // nothing behind COM9
  EXPECT_FALSE(CmPort[3].isOpen());
  EXPECT_EQ(Panel(3), plat::clBtnFace);
  InstrCnnctd[4] = 1;
  MF->Settings.PanelDSttsD[4]->setColour(plat::clLime);
  ClsCmCh(5);
  EXPECT_EQ(InstrCnnctd[4], 0);
  EXPECT_EQ(Panel(4), plat::clBtnFace);
}

}  // namespace
