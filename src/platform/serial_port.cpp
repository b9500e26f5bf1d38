#include "platform/serial_port.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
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

// How long a write may stall without any byte going out before it fails.
constexpr int kWriteStallMs = 2000;

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the given poll events; >0 ready, 0 timed out, -1 failed.
int waitFor(int fd, short events, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, remainingMs(deadline));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    if (p.revents & (events | POLLHUP | POLLERR)) {
      // Bytes still waiting are read even after a hang-up.
      if (p.revents & events) return 1;
      return -1;
    }
    if (p.revents & POLLNVAL) return -1;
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

SerialPort::~SerialPort() { close(); }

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
  fd_ = fd;
  return true;
}

void SerialPort::close() {
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also releases the lock
  fd_ = -1;
}

ssize_t SerialPort::read(uint8_t* buf, size_t size, int timeoutMs) {
  if (fd_ < 0) return -1;
  if (size == 0) return 0;
  const int ready = waitFor(fd_, POLLIN, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready <= 0) return ready;
  for (;;) {
    const ssize_t n = ::read(fd_, buf, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

bool SerialPort::write(const uint8_t* buf, size_t size) {
  if (fd_ < 0) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd_, buf, size);
    if (n > 0) {
      buf += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The output queue is full: wait until it takes bytes again.
    if (waitFor(fd_, POLLOUT, kWriteStallMs) <= 0) return false;
  }
  return true;
}

void SerialPort::purge() {
  if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

}  // namespace plat
