// What is here: serial port over termios: exclusive open (TIOCEXCL plus
// flock, which binds root too), raw 8N1 without flow control at 460800 or
// 9600 baud, read with a timeout, write all (given up after two seconds
// without a byte taken, or, when the caller asks, waiting out a held line for
// as long as it is held), purge, DTR and RTS held off (where the device has
// them), close; a hang-up fails reads and writes and hungUp sees it at once
// without a read, and a close from another thread wakes a blocked read or
// write at once and closes the device only after it returned.
#include "platform/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace plat {

namespace {

std::mutex& resolverMutex() {
  static std::mutex m;
  return m;
}

SerialPort::PathResolver& customResolver() {
  static SerialPort::PathResolver r;
  return r;
}

// COMk is /dev/COMk where such a link exists (a udev rule can name a USB
// adapter so), else the k-th built-in port /dev/ttyS<k-1>.
std::string defaultPath(int portNumber) {
  if (portNumber < 1) return {};
  const std::string link = "/dev/COM" + std::to_string(portNumber);
  struct stat st {};
  if (::stat(link.c_str(), &st) == 0) return link;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

// A full output queue is tried again at least this often: a pseudo-terminal
// can make room without waking a writer that waits in poll.
constexpr int kWriteRetryMs = 50;

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until fd is ready for the given poll events, the wake-up descriptor
// fires or the time is up: >0 ready, 0 timed out, -1 woken by close, hung up
// or failed. A hang-up counts even when bytes are still waiting: on a hung-up
// terminal poll reports input ready and read() returns 0 for ever.
int waitFor(int fd, int wakeFd, short events, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const int r = ::poll(p, 2, remainingMs(deadline));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    if (p[1].revents != 0) return -1;
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
    if (p[0].revents & events) return 1;
  }
}

}  // namespace

void SerialPort::setPathResolver(PathResolver resolver) {
  std::lock_guard lock(resolverMutex());
  customResolver() = std::move(resolver);
}

std::string SerialPort::resolvePath(int portNumber) {
  PathResolver r;
  {
    std::lock_guard lock(resolverMutex());
    r = customResolver();
  }
  return r ? r(portNumber) : defaultPath(portNumber);
}

SerialPort::~SerialPort() {
  close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool SerialPort::isOpen() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0 && !closing_;
}

bool SerialPort::enter(int& fd, int& wakeFd) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0 || closing_) return false;
  ++users_;
  fd = fd_;
  wakeFd = wakeFd_;
  return true;
}

void SerialPort::leave() {
  std::lock_guard lock(mutex_);
  if (--users_ == 0) idle_.notify_all();
}

bool SerialPort::open(int portNumber, int baud) {
  close();
  speed_t speed;
  if (baud == 460800)
    speed = B460800;
  else if (baud == 9600)
    speed = B9600;
  else
    return false;

  const std::string path = resolvePath(portNumber);
  if (path.empty()) return false;

  {
    std::lock_guard lock(mutex_);
    if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) return false;
  }

  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  auto fail = [fd] {
    ::close(fd);
    return false;
  };

  // Exclusive use: the lock stops other processes and other SerialPort
  // objects, root included; TIOCEXCL stops plain opens by other users.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
  if (::ioctl(fd, TIOCEXCL) != 0) return fail();

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    ::ioctl(fd, TIOCNXCL);
    return fail();
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  termios check{};
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0 ||
      ::tcgetattr(fd, &check) != 0 || ::cfgetospeed(&check) != speed) {
    // tcsetattr succeeds when any of the settings took; the speed read back
    // tells whether the device accepted the one asked for.
    ::ioctl(fd, TIOCNXCL);
    return fail();
  }
  std::lock_guard lock(mutex_);
  fd_ = fd;
  return true;
}

void SerialPort::close() {
  std::unique_lock lock(mutex_);
  if (closing_) {
    // Another thread is closing: return once it is done.
    idle_.wait(lock, [this] { return !closing_; });
    return;
  }
  if (fd_ < 0) return;
  closing_ = true;
  const uint64_t one = 1;
  // The counter is drained below, so this write cannot find it full.
  [[maybe_unused]] const ssize_t signalled = ::write(wakeFd_, &one, sizeof one);
  idle_.wait(lock, [this] { return users_ == 0; });
  uint64_t drained = 0;
  [[maybe_unused]] const ssize_t cleared = ::read(wakeFd_, &drained, sizeof drained);
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also releases the lock
  fd_ = -1;
  closing_ = false;
  idle_.notify_all();
}

ssize_t SerialPort::read(uint8_t* buf, size_t size, int timeoutMs) {
  int fd = -1;
  int wakeFd = -1;
  if (!enter(fd, wakeFd)) return -1;
  ssize_t result = 0;
  if (size > 0) {
    result = waitFor(fd, wakeFd, POLLIN, timeoutMs < 0 ? 0 : timeoutMs);
    while (result > 0) {
      const ssize_t n = ::read(fd, buf, size);
      if (n >= 0) {
        // 0 here means the bytes poll saw were purged meanwhile: with VMIN
        // and VTIME 0 a terminal reads 0 when nothing waits. A hang-up shows
        // in the next wait.
        result = n;
        break;
      }
      if (errno == EINTR) continue;
      result = (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
  }
  leave();
  return result;
}

bool SerialPort::write(const uint8_t* buf, size_t size, int stallMs) {
  int fd = -1;
  int wakeFd = -1;
  if (!enter(fd, wakeFd)) return false;
  bool ok = true;
  auto lastProgress = std::chrono::steady_clock::now();
  while (size > 0) {
    const ssize_t n = ::write(fd, buf, size);
    if (n > 0) {
      buf += n;
      size -= static_cast<size_t>(n);
      lastProgress = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      ok = false;
      break;
    }
    // The output queue is full: wait until it takes bytes again (a hang-up
    // or a close ends the wait at once).
    const int left = stallMs < 0 ? kWriteRetryMs : remainingMs(lastProgress + std::chrono::milliseconds(stallMs));
    if (left == 0 || waitFor(fd, wakeFd, POLLOUT, std::min(left, kWriteRetryMs)) < 0) {
      ok = false;
      break;
    }
  }
  leave();
  return ok;
}

bool SerialPort::hungUp() {
  int fd = -1;
  int wakeFd = -1;
  if (!enter(fd, wakeFd)) return false;
  pollfd p{fd, 0, 0};  // hang-up and error are reported whatever is asked
  int r = 0;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  leave();
  return r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SerialPort::purge() {
  int fd = -1;
  int wakeFd = -1;
  if (!enter(fd, wakeFd)) return;
  ::tcflush(fd, TCIOFLUSH);
  leave();
}

void SerialPort::dropModemLines() {
  int fd = -1;
  int wakeFd = -1;
  if (!enter(fd, wakeFd)) return;
  int lines = TIOCM_DTR | TIOCM_RTS;
  [[maybe_unused]] const int r = ::ioctl(fd, TIOCMBIC, &lines);
  leave();
}

}  // namespace plat
