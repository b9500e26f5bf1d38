// Cost of the serial port's read and write over a pseudo-terminal, beside
// the same bytes through plain read(2) and write(2) on a pty of its own, so
// the figures read as the port's overhead over what the kernel costs; and
// how soon a call ends when it cannot go on: a read or a write blocked on
// another thread once the owner closes the port, and a read once the far
// end has hung up (the tests only tell these from a stall).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/serial_port.h"

namespace {

constexpr int kPort = 1;

// A pseudo-terminal whose master side is read by a thread that throws the
// bytes away while draining is on.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
      master_ = -1;
      return;
    }
    slavePath_ = name;
  }
  ~Pty() {
    stopDrain();
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0; }
  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  void startDrain() {
    stop_ = false;
    drain_ = std::thread([this] {
      char buf[65536];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
          if (::read(master_, buf, sizeof buf) < 0 && errno == EIO) return;
        }
      }
    });
  }
  void stopDrain() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
  }

 private:
  int master_ = -1;
  std::string slavePath_;
  std::thread drain_;
  std::atomic<bool> stop_{false};
};

// Opens the slave side raw and non-blocking, as the port does.
int openRawSlave(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

bool writeAllRaw(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else {
      pollfd pf{fd, POLLOUT, 0};
      ::poll(&pf, 1, 50);
    }
  }
  return true;
}

// Reads exactly n bytes, waiting in poll as the port does.
bool readAllRaw(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 1000) <= 0) return false;
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
    }
  }
  return true;
}

std::vector<uint8_t> frame(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
  return b;
}

void BM_PortWrite(benchmark::State& state) {
  Pty pty;
  if (!pty.ok()) return state.SkipWithError("no pty");
  plat::SerialPort::setPathResolver([&](int) { return pty.slavePath(); });
  plat::SerialPort port;
  if (!port.open(kPort, 460800)) return state.SkipWithError("port did not open");
  pty.startDrain();
  const auto bytes = frame(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    if (!port.write(bytes.data(), bytes.size())) return state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * state.range(0));
  port.close();
  pty.stopDrain();
  plat::SerialPort::setPathResolver({});
}
BENCHMARK(BM_PortWrite)->Arg(64)->Arg(4096);

void BM_BaselineWrite(benchmark::State& state) {
  Pty pty;
  if (!pty.ok()) return state.SkipWithError("no pty");
  const int fd = openRawSlave(pty.slavePath());
  if (fd < 0) return state.SkipWithError("slave did not open");
  pty.startDrain();
  const auto bytes = frame(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    if (!writeAllRaw(fd, bytes.data(), bytes.size())) return state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * state.range(0));
  ::close(fd);
  pty.stopDrain();
}
BENCHMARK(BM_BaselineWrite)->Arg(64)->Arg(4096);

// One 64-byte answer: the far end writes it, the port reads it.
void BM_PortRead(benchmark::State& state) {
  Pty pty;
  if (!pty.ok()) return state.SkipWithError("no pty");
  plat::SerialPort::setPathResolver([&](int) { return pty.slavePath(); });
  plat::SerialPort port;
  if (!port.open(kPort, 460800)) return state.SkipWithError("port did not open");
  const auto bytes = frame(64);
  uint8_t buf[64];
  for (auto _ : state) {
    if (!writeAllRaw(pty.master(), bytes.data(), bytes.size())) return state.SkipWithError("peer write failed");
    size_t got = 0;
    while (got < sizeof buf) {
      const ssize_t n = port.read(buf + got, sizeof buf - got, 1000);
      if (n <= 0) return state.SkipWithError("read failed");
      got += static_cast<size_t>(n);
    }
  }
  state.SetBytesProcessed(state.iterations() * 64);
  port.close();
  plat::SerialPort::setPathResolver({});
}
BENCHMARK(BM_PortRead);

void BM_BaselineRead(benchmark::State& state) {
  Pty pty;
  if (!pty.ok()) return state.SkipWithError("no pty");
  const int fd = openRawSlave(pty.slavePath());
  if (fd < 0) return state.SkipWithError("slave did not open");
  const auto bytes = frame(64);
  uint8_t buf[64];
  for (auto _ : state) {
    if (!writeAllRaw(pty.master(), bytes.data(), bytes.size())) return state.SkipWithError("peer write failed");
    if (!readAllRaw(fd, buf, sizeof buf)) return state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * 64);
  ::close(fd);
}
BENCHMARK(BM_BaselineRead);

// True once the thread sleeps in the kernel (state S), as while it waits in
// poll for the port.
bool threadSleeps(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  std::ifstream f(path);
  std::string stat;
  std::getline(f, stat);
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// From close() on the owner's thread to the return of a call blocked on a
// worker: a read with 20 s left (argument 0) or a write of a megabyte that
// nobody takes, 2 s from giving up (argument 1).
void BM_CloseEndsABlockedCall(benchmark::State& state) {
  const bool write = state.range(0) != 0;
  Pty pty;
  if (!pty.ok()) return state.SkipWithError("no pty");
  plat::SerialPort::setPathResolver([&](int) { return pty.slavePath(); });
  const auto big = frame(1024 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    plat::SerialPort port;
    if (!port.open(kPort, 460800)) return state.SkipWithError("port did not open");
    std::atomic<pid_t> tid{0};
    std::thread worker([&] {
      tid = ::gettid();
      uint8_t buf[16];
      if (write)
        (void)port.write(big.data(), big.size());
      else
        (void)port.read(buf, sizeof buf, 20000);
    });
    while (tid == 0 || !threadSleeps(tid)) std::this_thread::yield();
    state.ResumeTiming();
    port.close();
    worker.join();
    state.PauseTiming();
    ::tcflush(pty.master(), TCIOFLUSH);  // what the write left in the pty
    state.ResumeTiming();
  }
  plat::SerialPort::setPathResolver({});
}
BENCHMARK(BM_CloseEndsABlockedCall)->ArgName("write")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A read once the far end has closed (an adapter pulled): it fails at once
// instead of waiting out its 5 s.
void BM_ReadAfterHangUp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pty = std::make_unique<Pty>();
    if (!pty->ok()) return state.SkipWithError("no pty");
    plat::SerialPort::setPathResolver([path = pty->slavePath()](int) { return path; });
    plat::SerialPort port;
    if (!port.open(kPort, 460800)) return state.SkipWithError("port did not open");
    pty.reset();
    uint8_t buf[16];
    state.ResumeTiming();
    if (port.read(buf, sizeof buf, 5000) != -1) return state.SkipWithError("the read did not fail");
  }
  plat::SerialPort::setPathResolver({});
}
BENCHMARK(BM_ReadAfterHangUp)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
