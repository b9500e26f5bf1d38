#include "comm/analyzer_link.h"

#include <QTest>
#include <gtest/gtest.h>

#include "fakes/fake_analyzer.h"
#include "link_fixture.h"

// Link tests use their own loopback addresses from 127.0.0.2 up, port 5003.

namespace {

using namespace linktest;
using fakes::RecA;
using fakes::RecB;
using fakes::StatusA;
using fakes::StatusB;
using fakes::waitUntil;

uint32_t Be16(const QByteArray& f, int at) { return static_cast<uint32_t>(At(f, at)) << 8 | At(f, at + 1); }

class AnalyzerLink : public FormFixture {
 protected:
  // Connects to a fake analyzer at address by hand.
  void Connect(const char* address, uint8_t model) {
    ApplyModel(model);
    dev = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(address));
    ASSERT_TRUE(dev->isListening());
    S().Edit_QVM_IP->setText(QString::fromLatin1(address));
    S().BQVMConnect->click();
    ASSERT_TRUE(waitUntil([&] { return dev->hasClient(); }));
  }
  QByteArray StatusBFrame(std::array<uint8_t, 12> states = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) {
    StatusB s;
    s.model = DvcTp;
    s.clock = ++clock;
    s.chState = states;
    return s.encode();
  }
  void Send(const QByteArray& b) { ASSERT_TRUE(dev->send(b)); }
  bool Answers(int n) {
    return waitUntil([&] { return dev->answerCount() >= n; }) && dev->answerCount() == n && dev->strayBytes() == 0;
  }
  // No further answer comes (waits a little for a wrong one).
  bool NoMoreThan(int n) {
    waitUntil([&] { return dev->answerCount() > n; }, 150);
    return dev->answerCount() == n;
  }

  std::unique_ptr<fakes::FakeAnalyzer> dev;
  uint64_t clock = 100;
};

TEST_F(AnalyzerLink, EveryAcceptedFrameGetsOneAnswerAndWrongOnesNone) {
  Connect("127.0.0.6", kQVMB12);
  Send(StatusBFrame());
  ASSERT_TRUE(Answers(1));
  QByteArray wrongModel = StatusBFrame();
  wrongModel[1] = static_cast<char>(kQVMB2);
  QByteArray wrongStart = StatusBFrame();
  wrongStart[0] = 0x11;
  QByteArray wrongCheck = StatusBFrame();
  wrongCheck[511] = static_cast<char>(wrongCheck[511] ^ 1);
  for (const QByteArray& bad : {wrongModel, wrongStart, wrongCheck}) Send(bad);
  EXPECT_TRUE(NoMoreThan(1));
  // A frame cut short, then a whole one: only the whole one is answered.
  Send(StatusBFrame().left(300));
  Send(StatusBFrame());
  ASSERT_TRUE(Answers(2));
  EXPECT_TRUE(NoMoreThan(2));
  for (const QByteArray& a : dev->answers()) EXPECT_TRUE(fakes::commandCheckOk(a));
  EXPECT_GT(AnlzDrpBytes, 3u * 512u);
}

TEST_F(AnalyzerLink, FramingSplitJoinedAndBehindGarbage) {
  Connect("127.0.0.7", kQVMB12);
  // Split over two writes 20 ms apart.
  const QByteArray a = StatusBFrame();
  Send(a.left(256));
  QTest::qWait(20);
  EXPECT_EQ(dev->answerCount(), 0);
  Send(a.mid(256));
  ASSERT_TRUE(Answers(1));
  // Two frames in one write.
  Send(StatusBFrame() + StatusBFrame());
  ASSERT_TRUE(Answers(3));
  // Garbage before a frame.
  const uint64_t dropped = AnlzDrpBytes;
  Send(QByteArray("\x00\x10\x15\x01garbage", 11) + StatusBFrame());
  ASSERT_TRUE(Answers(4));
  EXPECT_EQ(AnlzDrpBytes - dropped, 11u);
  // A record frame split at byte 536: stored by its first copy, decoded by the repeat.
  RecB r;
  r.ch = 3;
  r.cycle = 2;
  r.u = 1000000;
  const QByteArray first = fakes::recordBlockB(kQVMB12, 1, 41, {r, r});
  const QByteArray repeat = fakes::recordBlockB(kQVMB12, 2, 41, {r, r});
  Send(first);
  ASSERT_TRUE(Answers(5));
  EXPECT_TRUE(Recs().empty());
  Send(repeat.left(536));
  QTest::qWait(20);
  Send(repeat.mid(536));
  ASSERT_TRUE(Answers(6));
  ASSERT_EQ(Recs().size(), 2u);
  EXPECT_EQ(Recs()[0].ch, 3);
  EXPECT_DOUBLE_EQ(Recs()[0].u, 1.0);
  // The answer to the repeat acknowledges the block; so does the next poll.
  EXPECT_EQ(Be16(dev->answers()[5], 10), 41u);
  EXPECT_EQ(Be16(dev->answers()[4], 10), 0u);
  Send(StatusBFrame());
  ASSERT_TRUE(Answers(7));
  EXPECT_EQ(Be16(dev->answers()[6], 10), 41u);
  EXPECT_TRUE(NoMoreThan(7));
}

TEST_F(AnalyzerLink, StartRequestEndsWhenTheChannelRuns) {
  Connect("127.0.0.8", kQVMB12);
  ChSlct = 2;
  PrgSndCnt[2] = 50;
  ChSlct = 5;
  Send(StatusBFrame());
  ASSERT_TRUE(Answers(1));
  EXPECT_EQ(At(dev->answers()[0], 1), 3);
  EXPECT_EQ(At(dev->answers()[0], 2), 0x02);
  auto running = std::array<uint8_t, 12>{1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  Send(StatusBFrame(running));
  ASSERT_TRUE(Answers(2));
  EXPECT_EQ(At(dev->answers()[1], 1), 0);
  EXPECT_EQ(PrgSndCnt[2], 0);
}

TEST_F(AnalyzerLink, FormAFramesAreAnsweredInFormA) {
  Connect("127.0.0.10", kQVMA8);
  StatusA s;
  s.model = kQVMA8;
  s.clock = 5;
  s.chState.fill(1);
  AnlzKpPktNm = 0x0102;
  Send(s.encode());
  ASSERT_TRUE(Answers(1));
  const QByteArray a = dev->answers()[0];
  EXPECT_TRUE(fakes::commandCheckOk(a));
  EXPECT_EQ(At(a, 8), 0x02);  // little-endian acknowledgement
  EXPECT_EQ(At(a, 9), 0x01);
  RecA r;
  r.ch = 1;
  Send(fakes::recordBlockA(1, 0x0A0B, {r}) + fakes::recordBlockA(2, 0x0A0B, {r}));
  ASSERT_TRUE(Answers(3));
  EXPECT_EQ(Recs().size(), 1u);
  EXPECT_EQ(At(dev->answers()[2], 8), 0x0B);
  EXPECT_EQ(At(dev->answers()[2], 9), 0x0A);
  // A record block whose count runs past the frame is dropped unanswered.
  Send(fakes::recordBlockA(3, 7, {r}, 40));
  EXPECT_TRUE(NoMoreThan(3));
}

}  // namespace
