/*
 * Opens the master side of a pseudo-terminal in non-blocking mode and moves bytes through it under
 * deadlines, so that a silent or full line ends in a timeout instead of a hung test. readSome() is
 * the basic read and readExactly() repeats it until it has enough bytes. After close() master_ is
 * -1, on which writes fail and reads come back empty.
 */
#include "fakes/pty_peer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace fakes {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds only: with 0.9 ms to go this is already 0, which the readers take as time
// over.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyPeer::PtyPeer() {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  char name[256];
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
    ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Stored only after the slave is granted, unlocked and named, so an open peer has a usable
  // slavePath().
  master_ = fd;
  slavePath_ = name;
}

PtyPeer::~PtyPeer() { close(); }

void PtyPeer::close() {
  if (master_ >= 0) ::close(master_);
  // Makes a second close() harmless, as when the destructor follows an explicit one.
  master_ = -1;
}

bool PtyPeer::write(const QByteArray& bytes) {
  if (master_ < 0) return false;
  const char* p = bytes.constData();
  size_t left = static_cast<size_t>(bytes.size());
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (left > 0) {
    const ssize_t n = ::write(master_, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (Clock::now() >= deadline) return false;
    pollfd pf{master_, POLLOUT, 0};
    ::poll(&pf, 1, 10);
  }
  return true;
}

QByteArray PtyPeer::readSome(int timeoutMs) {
  QByteArray out;
  if (master_ < 0) return out;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, n);
      continue;  // take everything that is there now
    }
    // The line has run dry, so bytes already gathered go back at once without using up the
    // timeout.
    if (!out.isEmpty()) return out;
    const int left = msLeft(deadline);
    if (left == 0) return out;
    // EAGAIN: nothing yet. EIO: no slave open right now; poll would report
    // the hang-up at once, so wait a little instead.
    if (n < 0 && errno == EIO) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 2)));
      continue;
    }
    pollfd pf{master_, POLLIN, 0};
    ::poll(&pf, 1, std::min(left, 20));
  }
}

QByteArray PtyPeer::readExactly(int count, int timeoutMs) {
  QByteArray out;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count) {
    const int left = msLeft(deadline);
    // Can bring more than is still missing, so the result may exceed count. With 0 ms left it
    // still makes one last read.
    out += readSome(left);
    if (left == 0) break;
  }
  return out;
}

bool PtyPeer::slaveSettings(termios& tio) const { return master_ >= 0 && ::tcgetattr(master_, &tio) == 0; }

}  // namespace fakes
