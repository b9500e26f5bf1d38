#pragma once
// A serial port over termios: opened exclusively (TIOCEXCL and flock, since
// root ignores TIOCEXCL), raw, 8N1, no flow control, at 460800 or 9600 baud.
// Port number k (COMk) resolves to a device path in one place: /dev/COMk when
// such a link exists (a udev rule can name an adapter so), else /dev/ttyS<k-1>.
//
// Worker threads may read and write while another thread closes the port:
// every wait also watches a wake-up descriptor that close() signals, and
// close() closes the device only after every read, write and purge in
// progress has returned, so a descriptor number is never used after it was
// closed (and perhaps reused for another file).
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace plat {

class SerialPort {
 public:
  using PathResolver = std::function<std::string(int portNumber)>;

  // Replaces the COMk resolver (tests point it at pseudo-terminals); an empty
  // function restores the default.
  static void setPathResolver(PathResolver resolver);
  static std::string resolvePath(int portNumber);

  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens COM<portNumber> at the given baud rate; false when the device is
  // missing, already open elsewhere, or refuses the settings.
  bool open(int portNumber, int baud);
  bool isOpen() const;
  // Wakes every read and write waiting on the port (they fail), waits until
  // they have returned, then closes the device. Safe from any thread and on
  // a closed port; must not be called from inside a read or write.
  void close();

  // Waits up to timeoutMs for bytes; returns how many were read (0 on
  // timeout), or -1 when the port is closed or closing, the far end hung up
  // (a pseudo-terminal's peer closed, an adapter was pulled) or the device
  // failed.
  ssize_t read(uint8_t* buf, size_t size, int timeoutMs);
  // How long a write may go without the device taking a byte before it
  // fails; kNoStallLimit waits out a held line for as long as it is held.
  static constexpr int kDefaultStallMs = 2000;
  static constexpr int kNoStallLimit = -1;
  // Writes all bytes; false on failure, on a hang-up, when the port is closed
  // meanwhile, or when the device takes no byte for stallMs.
  bool write(const uint8_t* buf, size_t size, int stallMs = kDefaultStallMs);
  // The far end has hung up or the device reports an error, seen now without
  // waiting: false on a healthy or a closed port.
  bool hungUp();
  // Drops what waits in both directions.
  void purge();
  // Holds the DTR and RTS lines off. A device without modem lines (a
  // pseudo-terminal) refuses it, which is no error: best effort.
  void dropModemLines();

 private:
  // Registers a call that uses the device: false when the port is closed or
  // closing. Each successful enter() is paired with a leave().
  bool enter(int& fd, int& wakeFd);
  void leave();

  mutable std::mutex mutex_;
  std::condition_variable idle_;  // users_ dropped to 0
  int fd_ = -1;
  int wakeFd_ = -1;   // eventfd, readable while a close is waking the users
  int users_ = 0;     // reads, writes and purges in progress
  bool closing_ = false;
};

}  // namespace plat
