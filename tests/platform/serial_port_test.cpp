#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fakes/loopback_server.h"
#include "fakes/pty_peer.h"
#include "support/thread_times.h"

namespace {

constexpr int kPort = 7;

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.isOpen());
    plat::SerialPort::setPathResolver([this](int k) {
      return k == kPort ? peer.slavePath() : std::string("/nonexistent/serial-device");
    });
  }
  void TearDown() override { plat::SerialPort::setPathResolver({}); }

  // Reads from the port until count bytes came or the time is up.
  static QByteArray readFromPort(plat::SerialPort& port, int count, int timeoutMs) {
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buf[512];
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = port.read(buf, sizeof buf, 20);
      if (n < 0) break;
      got.append(reinterpret_cast<const char*>(buf), n);
    }
    return got;
  }

  static bool writeToPort(plat::SerialPort& port, const QByteArray& bytes) {
    return port.write(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  }

  fakes::PtyPeer peer;
};

using Clock = std::chrono::steady_clock;

// Bytes in which no stretch repeats (a xorshift sequence), so a write that
// sends a part twice or skips one cannot deliver the same bytes by chance.
QByteArray nonRepeatingBytes(int count) {
  QByteArray b;
  b.reserve(count);
  uint32_t x = 2463534242u;
  for (int i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b.append(static_cast<char>(x >> 24));
  }
  return b;
}

// True when the thread sleeps in the kernel (state S), as while it waits in
// poll for the port.
bool threadSleeps(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(f, stat);
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

QByteArray allByteValues() {
  QByteArray b;
  for (int i = 0; i < 256; ++i) b.append(static_cast<char>(i));
  return b;
}

TEST_F(SerialPortTest, OpensRawEightNOneWithoutFlowControl) {
  for (const auto& [baud, speed] : {std::pair{460800, speed_t(B460800)}, std::pair{9600, speed_t(B9600)}}) {
    plat::SerialPort port;
    ASSERT_TRUE(port.open(kPort, baud)) << baud;
    EXPECT_TRUE(port.isOpen());
    termios tio{};
    ASSERT_TRUE(peer.slaveSettings(tio));
    EXPECT_EQ(cfgetospeed(&tio), speed) << baud;
    EXPECT_EQ(cfgetispeed(&tio), speed) << baud;
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  }
}

TEST_F(SerialPortTest, OtherBaudRatesAreRefused) {
  plat::SerialPort port;
  EXPECT_FALSE(port.open(kPort, 115200));
  EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, CarriesEveryByteValueBothWays) {
  plat::SerialPort port;
  ASSERT_TRUE(port.open(kPort, 460800));
  const QByteArray bytes = allByteValues();  // control characters pass untouched in raw mode

  ASSERT_TRUE(writeToPort(port, bytes));
  EXPECT_EQ(peer.readExactly(bytes.size(), 2000), bytes);

  ASSERT_TRUE(peer.write(bytes));
  EXPECT_EQ(readFromPort(port, bytes.size(), 2000), bytes);
}

TEST_F(SerialPortTest, ReadTimesOutWithZero) {
  plat::SerialPort port;
  ASSERT_TRUE(port.open(kPort, 9600));
  uint8_t buf[16];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.read(buf, sizeof buf, 50), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST_F(SerialPortTest, LargeWriteGoesOutWhole) {
  plat::SerialPort port;
  ASSERT_TRUE(port.open(kPort, 460800));
  const QByteArray big = nonRepeatingBytes(64 * 1024);
  // The pty holds only a few kilobytes: the write stops part way several
  // times and each time has to go on exactly where it stopped.
  QByteArray got;
  std::thread reader([&] { got = peer.readExactly(big.size(), 5000); });
  const bool written = writeToPort(port, big);
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(got, big);
}

TEST_F(SerialPortTest, WriteToAPeerThatNeverReadsGivesUp) {
  plat::SerialPort port;
  ASSERT_TRUE(port.open(kPort, 460800));
  const QByteArray big = nonRepeatingBytes(1024 * 1024);  // far more than the pty holds
  const auto start = Clock::now();
  EXPECT_FALSE(writeToPort(port, big));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(port.isOpen());  // a stalled line is the caller's to handle
}

// A write that waits out stalls goes on past the usual two seconds while the
// line is held: it goes out whole once the peer reads again, and fails at
// once when the peer hangs up instead.
TEST_F(SerialPortTest, AWriteThatWaitsOutStallsEndsOnlyWhenTheLineMovesOrGoes) {
  for (const bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "hang-up" : "the peer reads again");
    fakes::PtyPeer line;
    plat::SerialPort::setPathResolver([&line](int) { return line.slavePath(); });
    plat::SerialPort port;
    ASSERT_TRUE(port.open(kPort, 9600));
    const QByteArray big = nonRepeatingBytes(64 * 1024);  // more than the pty holds
    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
      written = port.write(reinterpret_cast<const uint8_t*>(big.constData()), static_cast<size_t>(big.size()),
                           plat::SerialPort::kNoStallLimit);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(done.load());
    QByteArray got;
    if (hangUp)
      line.close();
    else
      got = line.readExactly(big.size(), 20000);
    EXPECT_TRUE(waitFor([&] { return done.load(); }, 10000));
    writer.join();
    EXPECT_EQ(written, !hangUp);
    if (!hangUp) {
      EXPECT_TRUE(got == big);
    }
  }
}

// The far end going away (here the pty master closing, as when a USB adapter
// is pulled) fails reads and writes at once instead of reading nothing for ever.
TEST_F(SerialPortTest, HangUpFailsReadsAndWrites) {
  plat::SerialPort port;
  EXPECT_FALSE(port.hungUp());  // closed
  ASSERT_TRUE(port.open(kPort, 460800));
  EXPECT_FALSE(port.hungUp());
  peer.close();
  EXPECT_TRUE(port.hungUp());  // seen at once, without a read
  uint8_t buf[16];
  for (int attempt = 0; attempt < 3; ++attempt) {
    const HeldSince read;
    EXPECT_EQ(port.read(buf, sizeof buf, 5000), -1) << attempt;
    EXPECT_LT(read.ms(), fakes::kServedMs) << attempt << ": the read waited for its time to run out";
  }
  EXPECT_FALSE(writeToPort(port, "ping"));
  port.close();
  EXPECT_FALSE(port.isOpen());
}

// A worker blocked in read or write while the owner closes the port returns
// within moments, not when its own timeout runs out.
TEST_F(SerialPortTest, CloseFromAnotherThreadEndsABlockedCall) {
  struct Case {
    const char* name;
    std::function<bool(plat::SerialPort&)> blockingCall;  // true when the call failed
  };
  const Case cases[] = {
      {"read", [](plat::SerialPort& port) {
         uint8_t buf[16];
         return port.read(buf, sizeof buf, 20000) == -1;
       }},
      {"write", [](plat::SerialPort& port) {
         // The peer never reads: the write fills the pty and then waits.
         return !writeToPort(port, nonRepeatingBytes(1024 * 1024));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::SerialPort port;
    ASSERT_TRUE(port.open(kPort, 460800));
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    bool failed = false;
    ThreadTimes returnedAt;
    Clock::time_point returnedWhen;
    std::thread worker([&] {
      tid = ::gettid();
      failed = c.blockingCall(port);
      returnedAt = ThreadTimes::now();
      returnedWhen = Clock::now();
      done = true;
    });
    const bool blocked = waitFor([&] { return tid != 0 && threadSleeps(tid); }, 5000);
    const ThreadTimes closedAt = ThreadTimes::of(tid);
    const Clock::time_point closedWhen = Clock::now();
    port.close();
    const bool returned = waitFor([&] { return done.load(); }, fakes::kStalledMs);
    worker.join();
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(returned);
    // A call nobody woke would wait out its own time: the read's 20 s, the
    // write's 2 s without progress. The time the woken worker waited for a
    // processor on a loaded machine is no wait of the call's.
    const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(returnedWhen - closedWhen).count();
    EXPECT_LT(heldMs(closedAt, returnedAt, wallMs), fakes::kServedMs) << "the call waited after the close";
    EXPECT_TRUE(failed);
    EXPECT_FALSE(port.isOpen());
    peer.readSome(0);  // drop what the write left in the pty
  }
}

TEST_F(SerialPortTest, PurgeDropsWaitingInput) {
  plat::SerialPort port;
  ASSERT_TRUE(port.open(kPort, 460800));
  ASSERT_TRUE(peer.write("stale"));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let the bytes reach the port
  port.purge();
  uint8_t buf[16];
  EXPECT_EQ(port.read(buf, sizeof buf, 30), 0);
  ASSERT_TRUE(peer.write("fresh"));
  EXPECT_EQ(readFromPort(port, 5, 2000), QByteArray("fresh"));
}

TEST_F(SerialPortTest, OpenIsExclusiveUntilClosed) {
  plat::SerialPort first;
  ASSERT_TRUE(first.open(kPort, 460800));
  plat::SerialPort second;
  EXPECT_FALSE(second.open(kPort, 460800));
  EXPECT_FALSE(second.isOpen());

  // The failed attempt did not disturb the open port.
  ASSERT_TRUE(writeToPort(first, "ping"));
  EXPECT_EQ(peer.readExactly(4, 2000), QByteArray("ping"));

  first.close();
  EXPECT_FALSE(first.isOpen());
  ASSERT_TRUE(second.open(kPort, 9600));
  ASSERT_TRUE(peer.write("back"));
  EXPECT_EQ(readFromPort(second, 4, 2000), QByteArray("back"));

  second.close();
  ASSERT_TRUE(first.open(kPort, 460800));  // the same object opens again
}

TEST_F(SerialPortTest, MissingDeviceFails) {
  plat::SerialPort port;
  EXPECT_FALSE(port.open(kPort + 1, 460800));
  EXPECT_FALSE(port.isOpen());
  uint8_t buf[4];
  EXPECT_EQ(port.read(buf, sizeof buf, 0), -1);
  EXPECT_FALSE(port.write(buf, sizeof buf));
  port.purge();  // harmless on a closed port
}

TEST(SerialPortResolver, NumbersBelowOneResolveToNothing) {
  plat::SerialPort::setPathResolver({});
  EXPECT_EQ(plat::SerialPort::resolvePath(0), "");
  EXPECT_EQ(plat::SerialPort::resolvePath(-3), "");
  plat::SerialPort port;
  EXPECT_FALSE(port.open(0, 9600));
}

TEST(SerialPortResolver, ComNumberCountsFromOne) {
  plat::SerialPort::setPathResolver({});
  struct stat st {};
  const bool comLink = ::stat("/dev/COM3", &st) == 0;
  EXPECT_EQ(plat::SerialPort::resolvePath(3), comLink ? "/dev/COM3" : "/dev/ttyS2");
}

}  // namespace
