#include "comm/check_blocks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The two chaining rules, written out separately from the code under test.
// Received frames: s0 = 1 + sum of the body; pair j holds s_j in the frame's
// byte order; the next sum adds the two bytes of the pair.
void SealAsReceived(Bytes& f, const RxChkLayout& l) {
  unsigned s = 1;
  for (std::size_t i = 0; i < l.bodyBytes; ++i) s = (s + f[i]) & 0xFFFF;
  for (int j = 0; j < l.pairs; ++j) {
    const uint8_t hi = s >> 8, lo = s & 0xFF;
    f[l.bodyBytes + 2 * j] = l.highFirst ? hi : lo;
    f[l.bodyBytes + 2 * j + 1] = l.highFirst ? lo : hi;
    s = (s + hi + lo) & 0xFFFF;
  }
}

// Sent frames: the same start, pairs low byte first, and the next sum adds
// both bytes plus one.
bool SendRuleHolds(const Bytes& f, const TxChkLayout& l) {
  unsigned s = 1;
  for (std::size_t i = 0; i < l.bodyBytes; ++i) s = (s + f[i]) & 0xFFFF;
  for (int j = 0; j < l.pairs; ++j) {
    const uint8_t lo = f[l.bodyBytes + 2 * j], hi = f[l.bodyBytes + 2 * j + 1];
    if (lo != (s & 0xFF) || hi != (s >> 8)) return false;
    s = (s + lo + hi + 1) & 0xFFFF;
  }
  return true;
}

Bytes RandomBody(std::mt19937& rng, std::size_t n) {
  Bytes f(n);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : f) b = static_cast<uint8_t>(byte(rng));
  return f;
}

Bytes Block(const Bytes& f, std::size_t from, std::size_t n) {
  return Bytes(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(from + n));
}

struct NamedRx {
  const char* name;
  RxChkLayout layout;
};
const NamedRx kRxKinds[] = {
    {"QvmSttsFrmB", kQvmSttsFrmB}, {"QvmRecFrmB", kQvmRecFrmB},
    {"QvmSttsFrmA", kQvmSttsFrmA}, {"QvmRecFrmA", kQvmRecFrmA},
    {"InstrSttsFrmT", kInstrSttsFrmT}, {"InstrSttsFrmS", kInstrSttsFrmS},
};

TEST(CheckBlocks, LayoutsOfTheFrameKinds) {
  struct Want { RxChkLayout l; std::size_t frame, body; int pairs; bool hi; };
  const Want want[] = {
      {kQvmSttsFrmB, 512, 502, 5, true},   {kQvmRecFrmB, 1024, 1018, 3, true},
      {kQvmSttsFrmA, 128, 118, 5, false},  {kQvmRecFrmA, 512, 502, 5, false},
      {kInstrSttsFrmT, 316, 308, 4, true}, {kInstrSttsFrmS, 312, 304, 4, true},
  };
  for (const Want& w : want) {
    EXPECT_EQ(w.l.frameBytes, w.frame);
    EXPECT_EQ(w.l.bodyBytes, w.body);
    EXPECT_EQ(w.l.pairs, w.pairs);
    EXPECT_EQ(w.l.highFirst, w.hi);
    EXPECT_EQ(w.l.bodyBytes + 2 * w.l.pairs, w.l.frameBytes);  // the block closes the frame
  }
  EXPECT_EQ(kQvmCmdFrm.bodyBytes + 2 * kQvmCmdFrm.pairs, 512u);
  EXPECT_EQ(kFwBlkFrm.bodyBytes + 2 * kFwBlkFrm.pairs, 270u);
}

// ------------------------------------------------------------------ receive

TEST(CheckBlocks, ReceivedStatusFrameExample) {
  Bytes f(512, 0);
  f[0] = 0x10;
  f[1] = 23;
  const Bytes block = {0x00, 0x28, 0x00, 0x50, 0x00, 0xA0, 0x01, 0x40, 0x01, 0x81};
  std::copy(block.begin(), block.end(), f.begin() + 502);
  EXPECT_TRUE(RxChkPrs(f, kQvmSttsFrmB));
  // Any other value in any of the ten bytes rejects it.
  for (std::size_t i = 502; i < 512; ++i) {
    for (int v = 0; v < 256; ++v) {
      if (v == block[i - 502]) continue;
      Bytes g = f;
      g[i] = static_cast<uint8_t>(v);
      ASSERT_FALSE(RxChkPrs(g, kQvmSttsFrmB)) << "byte " << i << " value " << v;
    }
  }
  // The same frame read with the other byte order is rejected.
  EXPECT_FALSE(RxChkPrs(f, kQvmRecFrmA));
}

TEST(CheckBlocks, ReceivedFramesAcceptTheirBlockAndRejectAnyChangedByte) {
  std::mt19937 rng(20240611);
  for (const NamedRx& k : kRxKinds) {
    SCOPED_TRACE(k.name);
    for (int round = 0; round < 3; ++round) {
      Bytes f = RandomBody(rng, k.layout.frameBytes);
      SealAsReceived(f, k.layout);
      ASSERT_TRUE(RxChkPrs(f, k.layout));
      for (std::size_t i = 0; i < f.size(); ++i) {
        for (uint8_t flip : {0x01, 0x80, 0xFF, 0x5A}) {
          Bytes g = f;
          g[i] ^= flip;
          ASSERT_FALSE(RxChkPrs(g, k.layout)) << "byte " << i << " ^ " << int(flip);
        }
      }
    }
  }
}

TEST(CheckBlocks, ReceivedFrameTooShortIsRejectedWithoutReadingPastIt) {
  for (const NamedRx& k : kRxKinds) {
    Bytes f(k.layout.frameBytes, 0);
    SealAsReceived(f, k.layout);
    ASSERT_TRUE(RxChkPrs(f, k.layout)) << k.name;
    // A heap copy of exactly the shorter length, so that a read past the
    // span's end is caught by the address sanitizer.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, k.layout.bodyBytes,
                          k.layout.frameBytes - 1}) {
      Bytes shorter(f.begin(), f.begin() + static_cast<long>(n));
      EXPECT_FALSE(RxChkPrs(shorter, k.layout)) << k.name << " n=" << n;
    }
    // Bytes after the block are not part of it.
    Bytes longer = f;
    longer.push_back(0xAB);
    EXPECT_TRUE(RxChkPrs(longer, k.layout)) << k.name;
  }
  EXPECT_FALSE(RxChkPrs({}, RxChkLayout{0, 0, -1, true}));
}

// --------------------------------------------------------------------- send

TEST(CheckBlocks, SentCommandFrameExamples) {
  Bytes f(512, 0);
  f[0] = 0x07;
  ASSERT_TRUE(TxChkPrs(f, kQvmCmdFrm));
  EXPECT_EQ(Block(f, 504, 8), (Bytes{0x08, 0x00, 0x11, 0x00, 0x23, 0x00, 0x47, 0x00}));

  Bytes g(512, 0x55);
  g[0] = 0x07;
  ASSERT_TRUE(TxChkPrs(g, kQvmCmdFrm));
  EXPECT_EQ(Block(g, 504, 8), (Bytes{0x0B, 0xA7, 0xBE, 0xA7, 0x24, 0xA9, 0xF2, 0xA9}));
}

TEST(CheckBlocks, SealedFramesFollowTheSendRuleForRandomBodies) {
  std::mt19937 rng(7);
  for (const TxChkLayout& l : {kQvmCmdFrm, kFwBlkFrm}) {
    for (int round = 0; round < 200; ++round) {
      Bytes f = RandomBody(rng, l.frameBytes);
      const Bytes body = Block(f, 0, l.bodyBytes);
      ASSERT_TRUE(TxChkPrs(f, l));
      ASSERT_TRUE(SendRuleHolds(f, l)) << "round " << round;
      ASSERT_EQ(Block(f, 0, l.bodyBytes), body);  // the body is not touched
    }
  }
}

TEST(CheckBlocks, SendAndReceiveRulesDiffer) {
  // A block sealed for sending is not what a receiver of the same byte order
  // would compute: the chains differ by the extra one per pair.
  Bytes f(512, 0);
  f[0] = 0x07;
  ASSERT_TRUE(TxChkPrs(f, kQvmCmdFrm));
  Bytes r = f;
  SealAsReceived(r, RxChkLayout{512, 504, 4, false});
  EXPECT_EQ(Block(r, 504, 8), (Bytes{0x08, 0x00, 0x10, 0x00, 0x20, 0x00, 0x40, 0x00}));
  EXPECT_NE(Block(r, 504, 8), Block(f, 504, 8));
}

TEST(CheckBlocks, SealingNeverWritesPastTheSpan) {
  for (const TxChkLayout& l : {kQvmCmdFrm, kFwBlkFrm}) {
    Bytes shorter(l.frameBytes - 1, 0x33);
    EXPECT_FALSE(TxChkPrs(shorter, l));
    EXPECT_EQ(shorter, Bytes(l.frameBytes - 1, 0x33));  // nothing written
    // A longer buffer keeps its bytes after the block.
    Bytes longer(l.frameBytes + 4, 0x33);
    EXPECT_TRUE(TxChkPrs(longer, l));
    EXPECT_EQ(Block(longer, l.frameBytes, 4), Bytes(4, 0x33));
  }
}

TEST(CheckBlocks, LayoutsThatCannotApplyAreRefused) {
  // A negative pair count, and a body so long that body and block overflow.
  const TxChkLayout badTx[] = {{512, 504, -1}, {512, SIZE_MAX - 2, 4}, {512, SIZE_MAX, 1}};
  for (const TxChkLayout& l : badTx) {
    Bytes f(1024, 0x5A);
    EXPECT_FALSE(TxChkPrs(f, l)) << l.bodyBytes << " " << l.pairs;
    EXPECT_EQ(f, Bytes(1024, 0x5A));  // nothing written
  }
  const RxChkLayout badRx[] = {{512, 502, -1, true}, {512, SIZE_MAX - 2, 4, false}};
  for (const RxChkLayout& l : badRx) {
    const Bytes f(1024, 0x00);
    EXPECT_FALSE(RxChkPrs(f, l)) << l.bodyBytes << " " << l.pairs;
  }
}

}  // namespace
