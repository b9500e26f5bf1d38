#include "comm/frame_assembler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Two kinds: 'A' frames of 6 bytes whose last byte is the sum of the others,
// 'B' frames of 4 bytes whose second byte must be 0x42.
std::vector<FrameKind> Kinds() {
  return {
      {1, 'A', 6,
       [](std::span<const uint8_t> f) {
         return static_cast<uint8_t>(std::accumulate(f.begin(), f.end() - 1, 0)) == f[5];
       },
       {}},
      {2, 'B', 4, [](std::span<const uint8_t> f) { return f[1] == 0x42; },
       [](std::span<const uint8_t> f) { return f.size() < 2 || f[1] == 0x42; }},
  };
}

std::vector<uint8_t> FrameA(uint8_t x) {
  std::vector<uint8_t> f{'A', x, 2, 3, 4, 0};
  f[5] = static_cast<uint8_t>('A' + x + 2 + 3 + 4);
  return f;
}

struct Collect {
  std::vector<std::pair<int, std::vector<uint8_t>>> got;
  void operator()(int id, std::span<const uint8_t> f) { got.emplace_back(id, std::vector<uint8_t>(f.begin(), f.end())); }
};

void Feed(FrameAssembler& a, Collect& c, const std::vector<uint8_t>& bytes) {
  a.feed(bytes, [&](int id, std::span<const uint8_t> f) { c(id, f); });
}

TEST(FrameAssembler, SplitFramesWaitAndJoinedFramesSplit) {
  FrameAssembler a(Kinds());
  Collect c;
  const auto f1 = FrameA(1), f2 = FrameA(2);
  Feed(a, c, {f1.begin(), f1.begin() + 2});
  EXPECT_TRUE(c.got.empty());
  EXPECT_EQ(a.buffered(), 2u);
  std::vector<uint8_t> rest(f1.begin() + 2, f1.end());
  rest.insert(rest.end(), f2.begin(), f2.end());
  rest.insert(rest.end(), {'B', 0x42, 9, 9});
  Feed(a, c, rest);
  ASSERT_EQ(c.got.size(), 3u);
  EXPECT_EQ(c.got[0].second, f1);
  EXPECT_EQ(c.got[1].second, f2);
  EXPECT_EQ(c.got[2].first, 2);
  EXPECT_EQ(a.buffered(), 0u);
  EXPECT_EQ(a.droppedBytes(), 0u);
}

TEST(FrameAssembler, GarbageIsDroppedAndCountedAndTheNextFrameFound) {
  FrameAssembler a(Kinds());
  Collect c;
  std::vector<uint8_t> bytes{0, 1, 'B', 0x41, 'A', 'A', 7};  // junk, a 'B' with a bad second byte, 'A's that do not check
  const auto f = FrameA(5);
  bytes.insert(bytes.end(), f.begin(), f.end());
  Feed(a, c, bytes);
  ASSERT_EQ(c.got.size(), 1u);
  EXPECT_EQ(c.got[0].second, f);
  EXPECT_EQ(a.droppedBytes(), 7u);
}

TEST(FrameAssembler, BufferNeverPassesItsCapacityAndClearForgetsAPartialFrame) {
  FrameAssembler a(Kinds());
  Collect c;
  std::vector<uint8_t> partial{'A', 1, 2};
  Feed(a, c, partial);
  a.clear();
  EXPECT_EQ(a.buffered(), 0u);
  std::vector<uint8_t> flood(3 * FrameAssembler::kCapacity, 'A');  // never checks
  const auto f = FrameA(9);
  flood.insert(flood.end(), f.begin(), f.end());
  Feed(a, c, flood);
  ASSERT_EQ(c.got.size(), 1u);
  EXPECT_LE(a.buffered(), FrameAssembler::kCapacity);
  EXPECT_EQ(a.droppedBytes(), 3 * FrameAssembler::kCapacity);
}

// The kinds above and a long one: 'L' frames of 16 bytes ending in 'l',
// whose start byte alone keeps a candidate waiting.
std::vector<FrameKind> KindsWithLong() {
  auto k = Kinds();
  k.push_back({3, 'L', 16, [](std::span<const uint8_t> f) { return f[15] == 'l'; }, {}});
  return k;
}

// A clock the test steps.
struct StepClock {
  FrameAssembler::Clock::time_point t{};
  std::function<FrameAssembler::Clock::time_point()> fn() {
    return [this] { return t; };
  }
};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> r;
  for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// A partial candidate never holds the frames behind it: each defect is
// followed, in the same read, by two valid frames, which come out at once;
// the bytes of the defect are dropped and counted.
TEST(FrameAssembler, ACompleteFrameBehindAPartialCandidateWins) {
  const auto a = FrameA(7), b = FrameA(8);
  std::vector<uint8_t> longFrame(16, 'x');
  longFrame[0] = 'L';
  longFrame[15] = 'l';
  struct Case {
    const char* name;
    std::vector<uint8_t> defect;
  } cases[] = {
      {"stray start of the long kind", {'L'}},
      {"long frame cut short", {longFrame.begin(), longFrame.end() - 1}},
      {"long frame's start inside garbage", {'z', 'L', 'q', 'L'}},
      {"'A' frame one byte short before a long start", {'A', 7, 2, 3, 4, 'L'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameAssembler asm_(KindsWithLong());
    Collect got;
    Feed(asm_, got, Cat({c.defect, a, b}));
    ASSERT_EQ(got.got.size(), 2u);
    EXPECT_EQ(got.got[0].second, a);
    EXPECT_EQ(got.got[1].second, b);
    EXPECT_EQ(asm_.droppedBytes(), c.defect.size());
    EXPECT_EQ(asm_.buffered(), 0u);
  }
  // A whole long frame still wins over the shorter ones inside it, and a
  // long frame split over reads still waits for its rest.
  FrameAssembler asm_(KindsWithLong());
  Collect got;
  Feed(asm_, got, {longFrame.begin(), longFrame.begin() + 9});
  EXPECT_TRUE(got.got.empty());
  Feed(asm_, got, {longFrame.begin() + 9, longFrame.end()});
  ASSERT_EQ(got.got.size(), 1u);
  EXPECT_EQ(got.got[0].first, 3);
  EXPECT_EQ(asm_.droppedBytes(), 0u);
}

// The earliest complete frame behind the candidate wins, whichever kind
// completes first; a frame that arrives later in bytes still comes out.
TEST(FrameAssembler, TheEarliestCompleteFrameWinsAcrossReads) {
  FrameAssembler asm_(KindsWithLong());
  Collect got;
  const auto a = FrameA(1);
  const std::vector<uint8_t> b{'B', 0x42, 1, 2};
  Feed(asm_, got, Cat({{'L', 1}, {a.begin(), a.begin() + 4}}));
  EXPECT_TRUE(got.got.empty());
  Feed(asm_, got, Cat({{a.begin() + 4, a.end()}, b}));
  ASSERT_EQ(got.got.size(), 2u);
  EXPECT_EQ(got.got[0].second, a);
  EXPECT_EQ(got.got[1].second, b);
  EXPECT_EQ(asm_.droppedBytes(), 2u);
}

// A partial candidate that gets no byte for 100 ms is given up: its first
// byte goes and the rest is scanned again. The 'A' frame cut before its last
// byte would otherwise be completed by the next frame's start byte (its
// check byte happens to be 'A'), eating that frame.
TEST(FrameAssembler, APartialCandidateIsGivenUpAfter100msWithoutAByte) {
  auto cut = FrameA(247);  // check byte 'A'
  ASSERT_EQ(cut[5], 'A');
  cut.pop_back();
  const auto next = FrameA(3);
  struct Case {
    std::chrono::milliseconds gap;
    std::vector<uint8_t> first;  // the first frame that comes out
    uint64_t dropped;
  } cases[] = {
      {0ms, FrameA(247), 5},   // the cut frame completed by the next one's start byte
      {99ms, FrameA(247), 5},
      {100ms, next, 5},        // given up: the next frame whole
      {5000ms, next, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap.count());
    StepClock clock;
    FrameAssembler asm_(Kinds(), clock.fn());
    Collect got;
    Feed(asm_, got, cut);
    EXPECT_EQ(asm_.buffered(), 5u);
    clock.t += c.gap;
    Feed(asm_, got, next);
    ASSERT_FALSE(got.got.empty());
    EXPECT_EQ(got.got[0].second, c.first);
    EXPECT_EQ(asm_.droppedBytes(), c.dropped);
  }
}

// The stall is timed by the reads, which a program whose thread is held
// makes late: a frame's rest read long after its first bytes completes it
// (the device sent it at once, and sends nothing more until it is
// answered); the frame comes out whole and nothing is dropped. Bytes that
// begin a whole frame of their own still give the candidate up (above).
TEST(FrameAssembler, AFramesRestReadLateCompletesIt) {
  const auto a = FrameA(9);
  std::vector<uint8_t> longFrame(16, 'x');
  longFrame[0] = 'L';
  longFrame[15] = 'l';
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    std::ptrdiff_t cut;  // bytes in the first read
  } cases[] = {
      {"'A' cut after its start byte", a, 1},
      {"'A' cut before its check byte", a, 5},
      {"long frame cut in its middle", longFrame, 8},
  };
  for (const Case& c : cases) {
    for (const auto gap : {150ms, 5000ms}) {
      SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(gap.count()) + " ms later");
      StepClock clock;
      FrameAssembler asm_(KindsWithLong(), clock.fn());
      Collect got;
      Feed(asm_, got, {c.frame.begin(), c.frame.begin() + c.cut});
      clock.t += gap;
      Feed(asm_, got, {c.frame.begin() + c.cut, c.frame.end()});
      ASSERT_EQ(got.got.size(), 1u);
      EXPECT_EQ(got.got[0].second, c.frame);
      EXPECT_EQ(asm_.droppedBytes(), 0u);
      EXPECT_EQ(asm_.buffered(), 0u);
    }
  }
}

// Each candidate found after a give-up waits 100 ms of its own, counted
// from the give-up; a byte that arrives in time keeps a candidate.
TEST(FrameAssembler, EachCandidateAfterAGiveUpHasItsOwnWait) {
  // Two long candidates, each a start byte and two more bytes.
  const std::vector<uint8_t> two{'L', 1, 2, 'L', 3, 4};
  struct Case {
    std::chrono::milliseconds gap;
    uint64_t dropped;  // before the byte of the second read is added
    std::size_t left;
  } cases[] = {
      {50ms, 0, 7},    // the first candidate got its byte in time
      {150ms, 3, 4},   // the first given up at 100 ms, the second waits until 200 ms
      {200ms, 6, 1},   // both given up; the new byte starts nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap.count());
    StepClock clock;
    FrameAssembler asm_(KindsWithLong(), clock.fn());
    Collect got;
    Feed(asm_, got, two);
    clock.t += c.gap;
    Feed(asm_, got, {'L'});
    EXPECT_TRUE(got.got.empty());
    EXPECT_EQ(asm_.droppedBytes(), c.dropped);
    EXPECT_EQ(asm_.buffered(), c.left);
  }
}

// Frames split over many reads and joined in any way come out whole and in
// order with nothing dropped, whatever the pauses between the reads stay
// under 100 ms; a frame of the long kind may hold shorter frames' start
// bytes and sums in its body.
TEST(FrameAssembler, StreamCutAtEveryByteLosesNothing) {
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> frames;
  for (uint8_t k = 0; k < 20; ++k) {
    std::vector<uint8_t> f;
    if (k % 3 == 0) {
      f = {'L', 'A', k, 2, 3, 4, 0, 'B', 0x41, 'A', 'L', 9, 9, 9, 9, 'l'};
      f[6] = static_cast<uint8_t>('A' + k + 2 + 3 + 4 + 1);  // no 'A' frame inside
    } else if (k % 3 == 1) {
      f = FrameA(k);
    } else {
      f = {'B', 0x42, k, 'L'};
    }
    frames.push_back(f);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (std::size_t cut = 1; cut <= 7; ++cut) {
    SCOPED_TRACE(cut);
    StepClock clock;
    FrameAssembler asm_(KindsWithLong(), clock.fn());
    Collect got;
    for (std::size_t at = 0; at < stream.size(); at += cut) {
      const std::size_t n = std::min(cut, stream.size() - at);
      Feed(asm_, got, {stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(at + n)});
      clock.t += 99ms;
    }
    ASSERT_EQ(got.got.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(got.got[k].second, frames[k]);
    EXPECT_EQ(asm_.droppedBytes(), 0u);
  }
}

}  // namespace
