// A run against a fake analyzer on loopback: the analyzer's frames open the
// access field and make the checked channels ready, an automatic calibration
// takes its first channel, and a stop (Abort, or a Stop of another channel on
// the "Tasks" page) reaches the analyzer as stop commands for the channel
// under work. These tests use 127.0.0.60 and 127.0.0.61, port 5003.
#include "comm/links.h"
#include "fakes/fake_analyzer.h"
#include "service_fixture.h"

namespace servicetest {
namespace {

using fakes::waitUntil;

uint8_t At(const QByteArray& a, int i) { return static_cast<uint8_t>(a[i]); }

class AnalyzerRun : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    form->createRunTimeControls();
    bindLinkHandlers();
  }
  void TearDown() override {
    analyzer.reset();
    ServiceTest::TearDown();
  }
  void connect(const char* address) {
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(address));
    ASSERT_TRUE(analyzer->isListening());
    S().Edit_QVM_IP->setText(QString::fromLatin1(address));
    S().BQVMConnect->click();
    ASSERT_TRUE(waitUntil([&] { return analyzer->hasClient(); }));
  }
  // One status frame with the channels' state codes; waits for its answer.
  QByteArray exchange(std::initializer_list<std::pair<int, uint8_t>> states) {
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock;
    s.chState.fill(4);
    for (auto [ch, st] : states) s.chState[ch - 1] = st;
    const int before = analyzer->answerCount();
    EXPECT_TRUE(analyzer->send(s.encode()));
    EXPECT_TRUE(waitUntil([&] { return analyzer->answerCount() > before; }));
    return analyzer->answers().back();
  }
  // Unlocked by hand with the analyzer's link up; channels 1 and 3 idle.
  void startCalibration(const char* address) {
    connect(address);
    exchange({{1, 1}, {3, 1}});
    ASSERT_EQ(AnlzLnk, 1);
    tick();
    ASSERT_TRUE(S().EditPASSWORD->enabled());
    unlock(true, true);
    check({1, 3});
    tick();
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(ClVrfCh, 1);
    ASSERT_EQ(ClRun, 1);
    // The procedure asks for its first mode; the analyzer enters it.
    requestDeviceMode(80);
    const QByteArray cal = exchange({{1, 1}, {3, 1}});
    EXPECT_EQ(At(cal, 1), 1);
    EXPECT_EQ(At(cal, 2), 0x80);
    EXPECT_EQ(At(cal, 8), 80);
    exchange({{1, 80}, {3, 1}});
    tick();
  }
  // Stop commands per channel in the next answers, with channel 1 still in
  // calibration and channel 7 running.
  std::map<int, int> stopsInNext(int frames) {
    std::map<int, int> stops;
    for (int k = 0; k < frames; ++k) {
      const QByteArray a = exchange({{1, 80}, {3, 1}, {7, 4}});
      if (At(a, 2) == 0x01) ++stops[At(a, 1)];
      EXPECT_NE(At(a, 2), 0x80);  // no calibration command after the stop
    }
    return stops;
  }

  std::unique_ptr<fakes::FakeAnalyzer> analyzer;
  uint64_t clock = 10;
};

TEST_F(AnalyzerRun, AbortStopsTheChannelUnderCalibration) {
  startCalibration("127.0.0.60");
  S().ButtonClAbort->click();
  EXPECT_EQ(ClMdOn + ClRun, 0);
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_EQ(DmmRngReq[4], 1);
  EXPECT_EQ(stopsInNext(3), (std::map<int, int>{{1, 3}}));
  tick();
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(AnalyzerRun, AStopOfAnotherChannelEndsTheRunWhole) {
  startCalibration("127.0.0.61");
  BStpClck(6);  // channel 7's "Stop" on the "Tasks" page
  EXPECT_EQ(ClMdOn + ClRun, 0);
  EXPECT_EQ(ClVrfCh, 0);
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_EQ(DmmRngReq[4], 1);
  // Channel 1 (under calibration) and channel 7 are both stopped, lowest first.
  const std::map<int, int> stops = stopsInNext(4);
  EXPECT_EQ(stops.at(1), 4);
  ticks(130);
  EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace servicetest
