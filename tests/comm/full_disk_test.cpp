// A result folder that fills up during a run and is freed again, against
// the fake devices on each link kind that acknowledges record blocks (the
// analyzer, a TCP instrument, a serial instrument): the device sends every
// block again until the PC acknowledges it, as a real one keeps the block in
// its memory. No block may be acknowledged before the lines of its records
// are in their files, every record ends up in its file exactly once, in
// order, every line whole, and lines of a channel whose folder has room are
// written once however often a block comes again.
//
// The small folder is a tmpfs the test mounts (root's right); without it the
// tests skip and say so. Loopback addresses 127.0.0.100 to 127.0.0.102 and 127.0.0.106.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <memory>
#include <vector>

#include "comm/instrument_answer.h"
#include "comm/instrument_link.h"
#include "core/format.h"
#include "editor/step_state.h"
#include "fakes/fake_analyzer.h"
#include "fakes/fake_instrument.h"
#include "platform/cp1251.h"
#include "run/journal/block_journal.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/time_format.h"
#include "run/run_fixture.h"
#include "run/writer_state.h"
#include "serial_fixture.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/small_filesystem.h"
#include "support/temp_dir.h"

namespace {

using namespace linktest;
using fakes::waitUntil;

// Record k of channel ch: cycle 1, row 3, mode 10 ("CCC"), k seconds into the step.
struct Sent {
  int ch;
  int k;
};

QString HeadOf(int k) { return QStringLiteral("      1  4CCC") + FmtTm(0, k); }

uint16_t Be16(const QByteArray& f, int at) { return static_cast<uint16_t>(At(f, at) << 8 | At(f, at + 1)); }

// One copy of block `number` goes out; the PC's answer tells the block it acknowledges.
using SendCopy = std::function<uint16_t(uint16_t number, const std::vector<Sent>& recs)>;

class FullDisk : public serialtest::SerialFixture {
 protected:
  void SetUp() override {
    SerialFixture::SetUp();
    RecWriters = {SvSmplRec, SvSmplRecT};
    fs = std::make_unique<SmallFilesystem>(64 * 1024);
    if (!fs->available()) GTEST_SKIP() << fs->whyNot().toStdString();
    WrkDir = roomy.path();  // the settings and the block journal where there is room
  }
  void TearDown() override {
    closeResultFiles();
    WrkDir.clear();
    SerialFixture::TearDown();
  }

  // What a start of channel ch leaves: the first RAW file at folder/name with its header.
  void Start(int ch, const QString& path) {
    runtest::StartRawFile(ch, path);
  }

  // The file as the Results page shows the channel's buffer.
  static QByteArray BufferBytes(int ch) {
    QByteArray b;
    for (const QString& line : MF->Results.MemoRw[ch]->lines()) b += plat::toCp1251(line) + "\r\n";
    return b;
  }

  // The data lines' heads (cycle, row, mode, time) of channel ch's RAW file,
  // after checking that the file ends on a whole line and every data line is whole.
  static QStringList FileHeads(int ch) {
    QFile f(RwFlPth[ch]);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<unreadable>")};
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "the file ends inside a line";
    QStringList heads;
    for (const QByteArray& line : bytes.split('\n')) {
      if (!line.startsWith("      1")) continue;
      EXPECT_EQ(line.size(), 63) << line.toStdString();  // 62 characters and the CR
      heads << QString::fromLatin1(line.left(22));
    }
    return heads;
  }

  static QStringList HeadsOf(const std::vector<Sent>& sent, int ch) {
    QStringList heads;
    for (const Sent& s : sent)
      if (s.ch == ch) heads << HeadOf(s.k);
    return heads;
  }

  // Sends `blocks` blocks of ten records of the channels (in turn) as the
  // device does: a block again and again until it is acknowledged (a copy
  // after the commit of the lines the one before wrote has ended). The small
  // folder is filled to about `leave` free bytes first and freed after the
  // third copy that went unacknowledged. At every acknowledgement each
  // record of the blocks acknowledged so far is in its file, once, in order.
  void Run(const SendCopy& copy, const std::vector<int>& channels, int blocks, qint64 leave) {
    ASSERT_TRUE(fs->fill(leave));
    std::vector<Sent> acknowledged;
    int unacknowledged = 0;
    for (uint16_t n = 1; n <= blocks; ++n) {
      std::vector<Sent> recs;
      for (int j = 0; j < 10; ++j) {
        const int k = 10 * (n - 1) + j + 1;
        recs.push_back({channels[static_cast<std::size_t>(k) % channels.size()], k});
      }
      for (int copies = 0;; ++copies) {
        uint16_t ack = copy(n, recs);
        if (HasFatalFailure()) return;
        // The lines a copy wrote are committed off the window's thread: the
        // first answer after the commit tells whether they are on disk.
        if (ack != n) {
          ASSERT_TRUE(CommitsEnded());
          ack = copy(n, recs);
          if (HasFatalFailure()) return;
        }
        if (ack == n) {
          acknowledged.insert(acknowledged.end(), recs.begin(), recs.end());
          for (int ch : channels) ASSERT_EQ(FileHeads(ch), HeadsOf(acknowledged, ch)) << "block " << n;
          break;
        }
        ASSERT_EQ(ack, n - 1) << "block " << n;
        for (int ch : channels) FileHeads(ch);  // whole lines meanwhile too
        if (++unacknowledged == 3) fs->release();
        ASSERT_LT(copies, 10) << "block " << n << " never acknowledged";
      }
    }
    EXPECT_GE(unacknowledged, 3) << "the folder never filled";
    for (int ch : channels) {
      EXPECT_EQ(QFile(RwFlPth[ch]).size(), BufferBytes(ch).size());
      QFile f(RwFlPth[ch]);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), BufferBytes(ch));
    }
  }

  std::unique_ptr<SmallFilesystem> fs;
  ScopedWorkDir roomy;  // a folder on the system's own, roomy file system
};

class FullDiskAnalyzer : public FullDisk {
 protected:
  void Connect(const char* address) {
    ApplyModel(kQVMB12);
    dev = std::make_unique<fakes::FakeAnalyzer>(QString::fromLatin1(address));
    ASSERT_TRUE(dev->isListening());
    S().Edit_QVM_IP->setText(QString::fromLatin1(address));
    S().BQVMConnect->click();
    ASSERT_TRUE(waitUntil([&] { return dev->hasClient(); }));
  }
  // The analyzer repeats each block with a new repeat counter; the PC
  // decodes a block from its second copy on. A block's first copy is sent
  // here twice, the later ones once.
  uint16_t Copy(uint16_t n, const std::vector<Sent>& recs) {
    std::vector<fakes::RecB> b;
    for (const Sent& s : recs) {
      fakes::RecB r;
      r.ch = static_cast<uint8_t>(s.ch);
      r.cycle = 1;
      r.step = 3;
      r.mode = 10;
      r.time = static_cast<uint32_t>(100 * s.k);
      r.u = 350000 + s.k;
      r.i = 100000;
      b.push_back(r);
    }
    const int copies = n != lastBlock ? 2 : 1;
    lastBlock = n;
    for (int c = 0; c < copies; ++c) {
      EXPECT_TRUE(dev->send(fakes::recordBlockB(kQVMB12, ++repeat, n, b)));
      ++answers;
      EXPECT_TRUE(waitUntil([&] { return dev->answerCount() >= answers; }));
    }
    return Be16(dev->answers().back(), 10);
  }
  std::unique_ptr<fakes::FakeAnalyzer> dev;
  uint16_t lastBlock = 0;
  uint8_t repeat = 0;
  int answers = 0;
};

TEST_F(FullDiskAnalyzer, NoBlockIsAcknowledgedBeforeItsLinesAreOnDisk) {
  Connect("127.0.0.100");
  Start(0, fs->file(QStringLiteral("cell.txt")));
  Run([this](uint16_t n, const std::vector<Sent>& r) { return Copy(n, r); }, {0}, 20, 3 * 1024);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{runtest::WaitMessage(runtest::AddFailedHead(0, false), 0, RwFlPth[0], ENOSPC, false)});
}

// Two channels in each block; only the second channel's folder fills. The
// first channel's lines are written once, however often the block comes.
TEST_F(FullDiskAnalyzer, TwoChannelsInOneBlockOnlyOneFolderFull) {
  Connect("127.0.0.101");
  Start(0, roomy.file(QStringLiteral("roomy.txt")));
  Start(1, fs->file(QStringLiteral("full.txt")));
  Run([this](uint16_t n, const std::vector<Sent>& r) { return Copy(n, r); }, {0, 1}, 20, 2 * 1024);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{runtest::WaitMessage(runtest::AddFailedHead(1, false), 1, RwFlPth[1], ENOSPC, false)});
}

// The same block holds a record of each channel, both runs under the
// journal (a Start gave them their identities): the second channel's
// folder fills and the block is acknowledged all the same, once its journal
// record is durable, its lines carried in the journal; once there is room
// they go to the file, every record once, in order, every line whole.
TEST_F(FullDiskAnalyzer, ABlockOfARunTheJournalKeepsIsAcknowledgedWhileOneFolderIsFull) {
  Connect("127.0.0.106");
  Start(0, roomy.file(QStringLiteral("roomy.txt")));
  Start(1, fs->file(QStringLiteral("full.txt")));
  for (int ch : {0, 1}) RunId[ch] = newRunId();
  ASSERT_TRUE(CommitsEnded());
  ASSERT_TRUE(fs->fill(0));
  std::vector<Sent> sent;
  bool waited = false;
  for (uint16_t n = 1; n <= 30; ++n) {
    std::vector<Sent> recs;
    for (int j = 0; j < 10; ++j) recs.push_back({j % 2, 10 * (n - 1) + j + 1});
    uint16_t ack = Copy(n, recs);
    if (ack != n) {
      ASSERT_TRUE(CommitsEnded());
      ack = Copy(n, recs);
    }
    ASSERT_EQ(ack, n) << "block " << n << " waited for the full folder";
    sent.insert(sent.end(), recs.begin(), recs.end());
    waited = waited || resultLinesHeld(1);
    if (n == 20) {
      ASSERT_TRUE(waited) << "the folder never filled";
      EXPECT_EQ(FileHeads(0), HeadsOf(sent, 0));
      fs->release();
    }
  }
  closeResultFiles();  // what still waits is tried once more
  ASSERT_TRUE(CommitsEnded());
  EXPECT_FALSE(resultLinesHeld(1));
  for (int ch : {0, 1}) {
    EXPECT_EQ(FileHeads(ch), HeadsOf(sent, ch)) << ch;
    QFile f(RwFlPth[ch]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), BufferBytes(ch)) << ch;
  }
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{runtest::WaitMessage(runtest::AddFailedHead(1, false), 1, RwFlPth[1], ENOSPC, true)});
}

// The instruments send their record area in every status frame until the
// poll acknowledges its block.
fakes::InstrStatus StatusWith(uint8_t model, uint32_t packet, uint16_t n, const std::vector<Sent>& recs) {
  fakes::InstrStatus s;
  s.model = model;
  s.packet = packet;
  s.state = 10;  // running
  s.memPnts = 100;
  s.block = n;
  for (const Sent& x : recs) {
    fakes::Rec16 r;
    r.cycle = 1;
    r.step = 3;
    r.mode = 10;
    r.timeMant = static_cast<uint32_t>(100 * x.k);
    r.uMant = static_cast<uint16_t>(3500 + x.k);
    r.iMant = 1000;
    s.recs.push_back(r);
  }
  return s;
}

TEST_F(FullDisk, TcpInstrumentKeepsItsBlockUntilTheLinesAreOnDisk) {
  ApplyModel(kQVMH1);
  fakes::FakeInstrument dev(QStringLiteral("127.0.0.102"));
  ASSERT_TRUE(dev.isListening());
  S().EdtIPD[0]->setText(QStringLiteral("127.0.0.102"));
  S().BtnCnnctD[0]->click();
  ASSERT_TRUE(waitUntil([&] { return dev.hasClient(); }));
  Start(0, fs->file(QStringLiteral("instr.txt")));
  uint32_t packet = 0;
  Run(
      [&](uint16_t n, const std::vector<Sent>& recs) -> uint16_t {
        const int before = dev.frameCount();
        EXPECT_TRUE(dev.send(StatusWith(kQVMH1, ++packet, n, recs).tcp()));
        EXPECT_TRUE(waitUntil([&] { return dev.frameCount() > before; }));
        return Be16(dev.frames().back(), 10);
      },
      {0}, 12, 3 * 1024);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{runtest::WaitMessage(runtest::AddFailedHead(0, false), 0, RwFlPth[0], ENOSPC, false)});
}

TEST_F(FullDisk, SerialInstrumentKeepsItsBlockUntilTheLinesAreOnDisk) {
  fakes::FakeSerialInstrument& dev = Plug(5);
  Choose(2, 5);
  ASSERT_TRUE(CmPort[2].isOpen());
  Start(2, fs->file(QStringLiteral("serial.txt")));
  uint32_t packet = 0;
  int polls = 0;
  Run(
      [&](uint16_t n, const std::vector<Sent>& recs) -> uint16_t {
        EXPECT_TRUE(Deliver(dev, 2, StatusWith(kQVMM, ++packet, n, recs).serialForm()));
        DcdCmFrmCh(3);
        SndCmNxtCh(3);
        EXPECT_TRUE(dev.waitFrames(++polls));
        return Be16(dev.frames().back(), 10);
      },
      {2}, 12, 3 * 1024);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{runtest::WaitMessage(runtest::AddFailedHead(2, false), 2, RwFlPth[2], ENOSPC, false)});
}

}  // namespace
