// Cut, long and stray bytes on every kind of TCP link: a partial frame never
// holds a link. A device sends again only once its frame is answered, so
// after each defect valid frames follow one at a time, and each must get its
// one answer while the link stays up, none held until the link's silence
// limit (how fast the answers come is the benchmarks' to report).
//
// The links: the analyzer's of both forms and an instrument's (status and
// firmware frames), on 127.0.0.90 to 127.0.0.92.
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "comm/instrument_link.h"
#include "fakes/fake_analyzer.h"
#include "fakes/fake_instrument.h"
#include "link_fixture.h"

// These tests listen on 127.0.0.90 to 127.0.0.92, port 5003.

namespace {

using namespace linktest;
using fakes::waitUntil;

class LinkDefects : public FormFixture {
 protected:
  enum Kind { kFormA, kFormB, kInstrStatus, kInstrFirmware };

  void ConnectAnalyzer(uint8_t model, const char* address) {
    ApplyModel(model);
    analyzer = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(address));
    ASSERT_TRUE(analyzer->isListening());
    S().Edit_QVM_IP->setText(QString::fromLatin1(address));
    S().BQVMConnect->click();
    ASSERT_TRUE(waitUntil([&] { return analyzer->hasClient(); }));
  }
  void ConnectInstrument(const char* address) {
    ApplyModel(kQVMH2);
    instrument = std::make_unique<fakes::FakeInstrument>(QString::fromLatin1(address));
    ASSERT_TRUE(instrument->isListening());
    S().EdtIPD[kInstr]->setText(QString::fromLatin1(address));
    S().BtnCnnctD[kInstr]->click();
    ASSERT_TRUE(waitUntil([&] { return instrument->hasClient(); }));
  }

  // The next valid frame of the kind; with stray, one whose body carries the
  // start byte of the link's longest kind followed by what keeps such a
  // candidate waiting (the model code, a small record count).
  QByteArray Valid(bool stray = false) {
    ++serial;
    const auto analyzerStatus = [&](auto s, uint8_t model, auto strayVoltage) {
      s.model = model;
      s.clock = serial;
      s.chState.fill(1);
      if (stray) s.u[0] = strayVoltage;
      return s.encode();
    };
    switch (kind) {
      case kFormA:  // bytes 50, 51: 0x15, the model code
        return analyzerStatus(fakes::StatusA{}, kQVMA8, int16_t{0x1515});
      case kFormB:  // bytes 169, 170: 0x15, the model code
        return analyzerStatus(fakes::StatusB{}, kQVMB12, int32_t{0x15170000});
      case kInstrStatus: {
        fakes::InstrStatus s;
        s.model = kQVMH2;
        s.packet = static_cast<uint32_t>(serial);
        if (stray) s.uCount = 0x20270000;  // bytes 16, 17: 0x20, the model code
        return s.tcp();
      }
      case kInstrFirmware:
        return stray ? fakes::firmwareResponse(kQVMH2, 0x20, kQVMH2, 1, 0)  // bytes 2, 3
                     : fakes::firmwareResponse(kQVMH2, static_cast<uint8_t>(serial), 1, 1, 0);
    }
    return {};
  }
  char LongestStart() const { return static_cast<char>(kind == kFormA || kind == kFormB ? 0x15 : 0x20); }

  int Answers() const { return analyzer ? analyzer->answerCount() : instrument->frameCount(); }
  int Stray() const { return analyzer ? analyzer->strayBytes() : instrument->strayBytes(); }
  bool Alive() const { return analyzer ? AnlzLnk == 1 : InstrCnnctd[kInstr] == 1; }
  uint64_t Dropped() const { return analyzer ? AnlzDrpBytes : InstrDrpBytes(kInstr); }
  bool Send(const QByteArray& b) { return analyzer ? analyzer->send(b) : instrument->send(b); }

  // Sends bytes that hold `frames` frames to be answered; every answer must
  // come, without waiting for bytes that never come.
  void Exchange(const QByteArray& bytes, int frames) {
    const int want = Answers() + frames;
    ASSERT_TRUE(Send(bytes));
    if (frames == 0) return;
    ASSERT_TRUE(waitUntil([&] { return Answers() >= want; }, fakes::kStalledMs)) << "the link held the frames";
    EXPECT_EQ(Answers(), want);
  }

  // Every defect, in its own write or joined with the valid frame behind it,
  // then three valid frames one at a time.
  void RunDefects() {
    struct Defect {
      const char* name;
      std::function<QByteArray()> bytes;
      int frames;  // valid frames inside it
      bool joinable;
      bool dropped = true;  // some of its bytes are dropped
    };
    const std::vector<Defect> defects = {
        {"a frame one byte short", [&] { return Valid().chopped(1); }, 0, true},
        {"a frame one byte long",
         [&] {
           QByteArray f = Valid();
           return f.insert(f.size() / 2, '\x5A');
         },
         0, true},
        {"a stray start byte of the longest kind inside a valid frame", [&] { return Valid(true); }, 1, true, false},
        {"the same frame without its first byte", [&] { return Valid(true).mid(1); }, 0, true},
        {"a lone start byte of the longest kind behind a valid frame", [&] { return Valid() + LongestStart(); }, 1,
         true},
        {"a cut frame at the end of a read",
         [&] {
           const QByteArray f = Valid();
           return f.left(f.size() / 2);
         },
         0, false},
    };
    Exchange(Valid(), 1);  // the link comes alive
    for (const Defect& d : defects) {
      for (const bool joined : {true, false}) {
        if (joined && !d.joinable) continue;
        SCOPED_TRACE(std::string(d.name) + (joined ? ", joined to the next frame" : ", in a read of its own"));
        const uint64_t dropped = Dropped();
        const QByteArray bad = d.bytes();
        if (joined) {
          Exchange(bad + Valid(), d.frames + 1);
        } else {
          Exchange(bad, d.frames);
          QTest::qWait(30);  // read on its own
          Exchange(Valid(), 1);
        }
        for (int k = 0; k < 2; ++k) Exchange(Valid(), 1);
        if (HasFatalFailure()) return;
        EXPECT_EQ(Dropped() > dropped, d.dropped);
        EXPECT_TRUE(Alive());
      }
    }
  }

  // Nothing answered twice, only whole answers, one connection all along.
  void ExpectCleanEnd() {
    const int n = Answers();
    waitUntil([&] { return Answers() > n; }, 150);
    EXPECT_EQ(Answers(), n);
    EXPECT_EQ(Stray(), 0);
    EXPECT_TRUE(Alive());
    EXPECT_EQ(analyzer ? analyzer->connectionCount() : instrument->connectionCount(), 1);
  }

  static constexpr int kInstr = 4;
  Kind kind = kFormA;
  uint64_t serial = 100;
  std::unique_ptr<fakes::FakeAnalyzer> analyzer;
  std::unique_ptr<fakes::FakeInstrument> instrument;
};

// Form A (QVMA8), then the cut frame of a real run: a status frame one byte
// short whose last byte, the first byte of the next frame, happens to pass
// its check; the next frame's clock 1459 puts 0x05, the start of a 512-byte
// record block, into its clock field.
TEST_F(LinkDefects, AnalyzerFormA) {
  ConnectAnalyzer(kQVMA8, "127.0.0.90");
  kind = kFormA;
  RunDefects();
  ASSERT_FALSE(HasFatalFailure());

  const auto status = [](uint64_t clock, uint16_t spi) {
    fakes::StatusA s;
    s.model = kQVMA8;
    s.clock = clock;
    s.chState.fill(1);
    s.spiA = spi;
    return s.encode();
  };
  // A frame whose last check byte is 0x01, the start byte of form A status.
  const auto endingInStart = [&](uint64_t clock) {
    for (int spi = 0; spi < 65536; ++spi) {
      const QByteArray f = status(clock, static_cast<uint16_t>(spi));
      if (f.back() == '\x01') return f;
    }
    return QByteArray();
  };
  // The cut frame read alone and the next frame well past the 100 ms stall
  // time (however late a loaded machine reads the cut frame): the cut frame
  // is given up, the next one decoded.
  QByteArray cut = endingInStart(1458);
  ASSERT_EQ(cut.size(), 128);
  cut.chop(1);
  QByteArray next = status(1459, 0);
  ASSERT_EQ(At(next, 3), 0x05);
  Exchange(cut, 0);
  QTest::qWait(400);
  Exchange(next, 1);
  EXPECT_EQ(DvcClk, 1459u);
  // The two in one read: the cut frame completed by the next frame's start
  // byte is taken (it passes every test), which answers that frame; the
  // 0x05 left in its clock field must not hold the frames after it.
  cut = endingInStart(2000);
  cut.chop(1);
  next = status(2001, 0);
  Exchange(cut + next, 1);
  EXPECT_EQ(DvcClk, 2000u);
  for (uint64_t c = 2002; c < 2005; ++c) {
    Exchange(status(c, 0), 1);
    EXPECT_EQ(DvcClk, c);
  }
  ExpectCleanEnd();
}

TEST_F(LinkDefects, AnalyzerFormB) {
  ConnectAnalyzer(kQVMB12, "127.0.0.91");
  kind = kFormB;
  RunDefects();
  ExpectCleanEnd();
}

// The instrument's status frames, then its firmware responses (answered as
// any accepted frame while it is not the update target).
TEST_F(LinkDefects, InstrumentStatusAndFirmwareFrames) {
  ConnectInstrument("127.0.0.92");
  kind = kInstrStatus;
  RunDefects();
  ASSERT_FALSE(HasFatalFailure());
  kind = kInstrFirmware;
  RunDefects();
  ExpectCleanEnd();
}

}  // namespace
