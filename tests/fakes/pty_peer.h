#pragma once
// The far end of a serial line for tests: a pseudo-terminal whose slave
// device stands in for the port (point the serial port's resolver at
// slavePath()) while the test reads and writes the master side.
#include <termios.h>

#include <QByteArray>
#include <string>

namespace fakes {

class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool isOpen() const { return master_ >= 0; }
  const std::string& slavePath() const { return slavePath_; }

  // Writes all bytes to the master side; false on failure.
  bool write(const QByteArray& bytes);
  // Reads what the port sent: waits up to timeoutMs for the first bytes and
  // returns what is there then (empty on timeout).
  QByteArray readSome(int timeoutMs);
  // Reads until count bytes arrived or timeoutMs passed.
  QByteArray readExactly(int count, int timeoutMs);

  // The slave side's current settings (a master reports its slave's).
  bool slaveSettings(termios& tio) const;

  // Closes the master side: the port sees a hang-up, as when a USB adapter
  // is pulled.
  void close();

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace fakes
