#pragma once
// Fake devices with a boot loader, for firmware updates from end to end: a
// high-power instrument and a mid-voltage analyzer, each a loopback TCP
// server with a flash image of its own that the blocks it receives are
// written into. Frames are built by the fakes' own encoders and the PC's
// frames read from the frame tables.
//
// Neither sends on its own: poke() sends one frame of the mode the device is
// in. A block it had not just received is answered at once with the next
// frame, as a boot loader asks again as soon as it stored one; the same block
// again is left unanswered until the next poke, so a test steps the update
// one refresh run at a time without the two sides racing.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

#include "fakes/loopback_server.h"

namespace fakes {

// What the PC's frames brought, for both fakes.
struct BootLoaderLog {
  int sent = 0;         // frames the device sent to a connected PC
  int answers = 0;      // frames the PC sent back
  int badFrames = 0;    // with a wrong check block or an unknown start byte
  int blocks = 0;       // block frames taken while in the boot loader
  int ordinary = 0;     // ordinary command frames while in the boot loader
  int fwRequests = 0;   // firmware requests (command 0x78) in its own firmware
};

// What the two fakes share: the server, the flash image, the log and the
// cutting of the PC's frames out of the byte stream.
class BootLoaderDevice {
 public:
  bool isListening() const { return server_.isListening(); }
  bool hasClient() const { return server_.hasClient(); }
  // Every frame sent has had its answer.
  bool settled() const { return log_.answers >= log_.sent; }
  bool inBootLoader() const { return boot_; }
  // The image as written, 0xFF where nothing came.
  const QByteArray& flash() const { return flash_; }
  const BootLoaderLog& log() const { return log_; }
  // Breaks the connection; frames sent before and not answered are forgotten.
  void dropClient();

 protected:
  BootLoaderDevice(const QString& address, int flashBytes);
  virtual ~BootLoaderDevice() = default;
  void send(const QByteArray& frame);
  // The length of the frame that starts the pending bytes; 0 for a byte
  // that starts none.
  virtual int frameLength(char start) const = 0;
  // One whole frame of the PC.
  virtual void frame(const QByteArray& f) = 0;

  LoopbackServer server_;
  bool boot_ = false;
  QByteArray flash_;
  BootLoaderLog log_;

 private:
  void take(const QByteArray& chunk);
  QByteArray pending_;
};

class BootLoaderInstrument : public BootLoaderDevice {
 public:
  BootLoaderInstrument(const QString& address, uint8_t model);

  // Own firmware: a status frame 0x20 with `state` and the next packet
  // number. Boot loader: a block request 0xA9 with the page and block
  // received last, `state` and all four page flags.
  void poke();

  // Leaves the boot loader: status frames with state 1 (idle) from now on.
  // A firmware request (0x78) starts the boot loader with state 190; its
  // first image block makes it 191; page 255 block 255 restarts it.
  void restartInFirmware();
  uint8_t state = 1;
  // flash(): pages 4..27, 49152 bytes.

 private:
  int frameLength(char start) const override;
  void frame(const QByteArray& f) override;

  uint8_t model_;
  uint32_t packet_ = 0;
  uint8_t page_ = 0, block_ = 0;  // received last
};

class BootLoaderAnalyzer : public BootLoaderDevice {
 public:
  BootLoaderAnalyzer(const QString& address, uint8_t model);

  // A status frame 0x10 (form B) with the next clock, the controller's and
  // the channels' states and the echo of the block received last.
  void poke();

  // The first block offered in its own firmware starts the boot loader:
  // controller and the model's channels 190; a stored block makes them 191
  // where they still read 190.
  uint8_t controller = 1;
  std::array<uint8_t, 12> channels{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // flash(): blocks 1..1744, 446464 bytes.

 private:
  int frameLength(char start) const override;
  void frame(const QByteArray& f) override;

  uint8_t model_;
  uint64_t clock_ = 100;
  uint16_t echo_ = 0;
};

}  // namespace fakes
