#include "comm/frame_assembler.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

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

}  // namespace
