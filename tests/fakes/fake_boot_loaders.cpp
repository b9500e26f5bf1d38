/*
 * Plays the device side of a firmware update: take() cuts the PC's byte stream into whole frames,
 * and each device's frame() checks them, moves between own firmware and boot loader, and writes
 * image blocks to flash_. Replies go out through poke(), which builds a frame from the current
 * state, so state and echo must be updated before it is called. A block that differs from the last
 * one received is answered at once, while a repeat is stored again but not answered. The log's
 * sent and answers counts are what settled() compares.
 */
#include "fakes/fake_boot_loaders.h"

#include "fakes/fake_analyzer.h"
#include "fakes/fake_instrument.h"

namespace fakes {

namespace {

uint8_t u8(const QByteArray& f, int at) { return static_cast<uint8_t>(f[at]); }

// Instrument image: pages 4..27 of 2048 bytes, blocks 1..8 of 256 bytes.
constexpr int kInstrFirstPage = 4;
constexpr int kInstrLastPage = 27;
// Analyzer image: blocks 1..1744 of 256 bytes.
constexpr uint32_t kAnlzBlocks = 1744;

constexpr uint8_t kBootWait = 190;
constexpr uint8_t kBootRecv = 191;

}  // namespace

BootLoaderDevice::BootLoaderDevice(const QString& address, int flashBytes)
    : server_(address), flash_(flashBytes, static_cast<char>(0xFF)) {
  server_.onReceive = [this](const QByteArray& chunk) { take(chunk); };
}

void BootLoaderDevice::send(const QByteArray& f) {
  if (server_.send(f)) ++log_.sent;
}

// A chunk may hold part of a frame or several, so bytes gather in pending_ until a frame is whole.
// A byte that starts no frame is dropped alone and the search goes on at the next.
void BootLoaderDevice::take(const QByteArray& chunk) {
  pending_ += chunk;
  while (!pending_.isEmpty()) {
    const int len = frameLength(pending_[0]);
    if (len == 0) {
      ++log_.badFrames;
      pending_.remove(0, 1);
      continue;
    }
    if (pending_.size() < len) return;
    const QByteArray f = pending_.left(len);
    pending_.remove(0, len);
    // Counted before frame() runs, because frame() may send the next request and raise `sent` in
    // turn.
    ++log_.answers;
    frame(f);
  }
}

void BootLoaderDevice::dropClient() {
  server_.dropClient();
  pending_.clear();
  // No answer can come for frames of the broken link, so they are written off and settled() holds
  // again.
  log_.answers = log_.sent;
}

BootLoaderInstrument::BootLoaderInstrument(const QString& address, uint8_t model)
    : BootLoaderDevice(address, (kInstrLastPage - kInstrFirstPage + 1) * 2048), model_(model) {}

void BootLoaderInstrument::restartInFirmware() {
  boot_ = false;
  state = 1;
}

void BootLoaderInstrument::poke() {
  if (boot_) {
    send(firmwareResponse(model_, page_, block_, state, 0x0F));
    return;
  }
  InstrStatus s;
  s.model = model_;
  s.packet = ++packet_;
  s.state = state;
  send(s.tcp());
}

int BootLoaderInstrument::frameLength(char start) const {
  // Compared as char on both sides: where char is signed, 0xA8 reads as -88 and would never equal
  // the int 0xA8.
  return start == char(0x30) ? 512 : start == char(0xA8) ? 270 : 0;
}

void BootLoaderInstrument::frame(const QByteArray& f) {
  if (!sentCheckOk(f)) {
    ++log_.badFrames;
    return;
  }
  if (u8(f, 0) == 0x30) {
    if (boot_) {
      ++log_.ordinary;
    } else if (u8(f, 1) == 0x78) {
      ++log_.fwRequests;
      boot_ = true;
      state = kBootWait;
      page_ = block_ = 0;
      poke();
    }
    return;
  }
  if (!boot_) return;  // its own firmware takes no blocks
  const uint8_t page = u8(f, 1), block = u8(f, 2);
  if (page == 255 && block == 255) {
    // The transfer is done: the new firmware starts and reports idle.
    restartInFirmware();
    poke();
    return;
  }
  ++log_.blocks;
  // Blocks outside the image are counted and echoed like others, but change neither flash nor
  // state.
  if (page >= kInstrFirstPage && page <= kInstrLastPage && block >= 1 && block <= 8) {
    // Blocks count from 1 within a page: page 5, block 2 lands at 2048 + 256 = 2304.
    flash_.replace((page - kInstrFirstPage) * 2048 + (block - 1) * 256, 256, f.mid(3, 256));
    if (state == kBootWait) state = kBootRecv;
  }
  // Must be worked out before page_ and block_ take the new values.
  const bool fresh = page != page_ || block != block_;
  page_ = page;
  block_ = block;
  if (fresh) poke();
}

BootLoaderAnalyzer::BootLoaderAnalyzer(const QString& address, uint8_t model)
    : BootLoaderDevice(address, static_cast<int>(kAnlzBlocks) * 256), model_(model) {}

void BootLoaderAnalyzer::poke() {
  StatusB s;
  s.model = model_;
  s.clock = ++clock_;
  s.state = controller;
  s.chState = channels;
  s.fwEcho = echo_;
  send(s.encode());
}

// Every command frame of the analyzer link is 512 bytes.
int BootLoaderAnalyzer::frameLength(char start) const { return start == char(0x07) ? 512 : 0; }

void BootLoaderAnalyzer::frame(const QByteArray& f) {
  if (!commandCheckOk(f)) {
    ++log_.badFrames;
    return;
  }
  if (u8(f, 1) != 0x80 || u8(f, 2) != 0x0F) {
    if (boot_) ++log_.ordinary;
    return;
  }
  const int shown = model_ == 22 ? 2 : 12;
  // This frame's data is not stored and its block number not read; the echo of 0 leaves the PC to
  // send block 1 again.
  if (!boot_) {
    // The first block ends its own firmware: the boot loader erases and waits.
    boot_ = true;
    controller = kBootWait;
    for (int ch = 0; ch < shown; ++ch) channels[ch] = kBootWait;
    echo_ = 0;
    poke();
    return;
  }
  // High byte first: bytes 00 00 01 02 are block 258, stored at 257 * 256 = 65792. The casts keep
  // the top byte's shift out of signed int.
  const uint32_t block = static_cast<uint32_t>(u8(f, 3)) << 24 | static_cast<uint32_t>(u8(f, 4)) << 16 |
                         static_cast<uint32_t>(u8(f, 5)) << 8 | u8(f, 6);
  if (block < 1 || block > kAnlzBlocks) {
    ++log_.badFrames;
    return;
  }
  ++log_.blocks;
  flash_.replace(static_cast<int>(block - 1) * 256, 256, f.mid(7, 256));
  if (controller == kBootWait) controller = kBootRecv;
  for (int ch = 0; ch < shown; ++ch)
    if (channels[ch] == kBootWait) channels[ch] = kBootRecv;
  const bool fresh = block != echo_;
  echo_ = static_cast<uint16_t>(block);
  if (fresh) poke();
}

}  // namespace fakes
