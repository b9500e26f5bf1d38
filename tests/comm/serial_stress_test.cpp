// Twelve ports with fake instruments sending at the line's full rate while
// the GUI thread ticks, one port being closed and reopened meanwhile. Also
// run under ThreadSanitizer by scripts/tsan.sh.
//
// The instruments send for two seconds; the ThreadSanitizer run is not in CI.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "serial_fixture.h"

namespace {

using namespace serialtest;
using Clock = std::chrono::steady_clock;

constexpr int kStreamMs = 2000;
constexpr int kFirstPort = 21;  // COM21..COM32
constexpr int kToggled = 11;    // this place is closed and reopened during the run

class SerialStress : public SerialFixture {};

TEST_F(SerialStress, TwelvePortsAtFullRateLoseNoFrameTheRingKeeps) {
  std::vector<fakes::FakeSerialInstrument*> devs;
  std::vector<uint64_t> writtenBefore, droppedBefore, skippedBefore;
  for (int i = 0; i < 12; ++i) {
    writtenBefore.push_back(CmPort[i].framesWritten());
    droppedBefore.push_back(CmPort[i].droppedBytes());
    skippedBefore.push_back(CmSkpBytes(i));
    devs.push_back(&Plug(kFirstPort + i));
    Choose(i, kFirstPort + i);
    ASSERT_TRUE(CmPort[i].isOpen()) << i;
  }
  for (auto* d : devs) d->startStream(1, kStreamMs);

  // The ticks go on while the stream lasts, and at least 60 times however
  // slow the machine, and until each port but the one closed and reopened
  // has written more than 20 frames (a loaded machine gives its write
  // thread the processor later): the frames each port writes, counted
  // below, are the ticks' polls.
  auto eachWroteSome = [&] {
    for (int i = 0; i < 12; ++i)
      if (i != kToggled && CmPort[i].framesWritten() - writtenBefore[static_cast<std::size_t>(i)] <= 20) return false;
    return true;
  };
  const auto end = Clock::now() + std::chrono::milliseconds(kStreamMs);
  const auto stalled = Clock::now() + std::chrono::minutes(1);
  int ticks = 0;
  while ((Clock::now() < end || ticks < 60 || !eachWroteSome()) && Clock::now() < stalled) {
    CmTmrTimer();
    if (++ticks % 40 == 20) Choose(kToggled, 0);
    if (ticks % 40 == 25) Choose(kToggled, kFirstPort + kToggled);
    // The tick's own period stands for the form's timer.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<int> sent;
  for (auto* d : devs) sent.push_back(d->joinStream());
  // Whatever is still in the rings is taken out.
  ASSERT_TRUE(fakes::waitUntil([] {
    CmTmrTimer();
    for (auto& p : CmPort)
      if (p.isOpen() && p.waiting() >= 312) return false;
    return true;
  }));

  std::vector<std::vector<uint32_t>> cycles(12);
  for (const auto& r : Recs()) cycles[static_cast<std::size_t>(r.ch)].push_back(r.cycle);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const auto& c = cycles[static_cast<std::size_t>(i)];
    ASSERT_FALSE(c.empty());
    for (std::size_t k = 1; k < c.size(); ++k) ASSERT_LT(c[k - 1], c[k]);  // in order, none twice
    EXPECT_LE(c.back(), static_cast<uint32_t>(sent[static_cast<std::size_t>(i)]));
    if (i != kToggled && CmPort[i].droppedBytes() == droppedBefore[static_cast<std::size_t>(i)]) {
      // Every frame sent reached the decoder.
      EXPECT_EQ(c.size(), static_cast<std::size_t>(sent[static_cast<std::size_t>(i)]));
      EXPECT_EQ(CmSkpBytes(i), skippedBefore[static_cast<std::size_t>(i)]);
    }
    // Every frame the port wrote arrived whole, with a right check block.
    const auto written = static_cast<int>(CmPort[i].framesWritten() - writtenBefore[static_cast<std::size_t>(i)]);
    if (i != kToggled) {
      ASSERT_TRUE(devs[static_cast<std::size_t>(i)]->waitFrames(written));
      EXPECT_GT(written, 20);
    }
    for (const QByteArray& f : devs[static_cast<std::size_t>(i)]->frames()) ASSERT_TRUE(fakes::sentCheckOk(f));
  }
}

}  // namespace
