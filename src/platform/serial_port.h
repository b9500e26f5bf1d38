#pragma once
// A serial port over termios: opened exclusively (TIOCEXCL and flock, since
// root ignores TIOCEXCL), raw, 8N1, no flow control, at 460800 or 9600 baud.
// Port number k (COMk) resolves to a device path in one place: /dev/COMk when
// such a link exists (a udev rule can name an adapter so), else /dev/ttyS<k-1>.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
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
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Waits up to timeoutMs for bytes; returns how many were read (0 on
  // timeout), or -1 when the port failed or is closed.
  ssize_t read(uint8_t* buf, size_t size, int timeoutMs);
  // Writes all bytes; false on failure.
  bool write(const uint8_t* buf, size_t size);
  // Drops what waits in both directions.
  void purge();

 private:
  int fd_ = -1;
};

}  // namespace plat
