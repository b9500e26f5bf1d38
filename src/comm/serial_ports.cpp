// What is here: the serial ports of the QVMM instruments (CmPort, one
// SerialChannel per instrument place), opened and closed by their port lists
// ("No", "COM1".."COM32") at 460800 baud 8N1 (the service folder's reference
// instruments use the same channel at 9600 baud with DTR and RTS held off,
// waiting out a held line instead of giving a command up after two seconds, a
// failed write marking the line lost). Each open port has a read thread that
// moves every read into the port's 2048-byte receive ring (a read longer than
// the ring is discarded; unread bytes beyond 2048 keep the newest) and a
// write thread that writes the frame queued last (framesWritten, sendIdle and
// waitSendIdle tell a caller that must lose no frame when the last one went
// out whole; gone sees a hang-up at once). Ring and transmit buffer are each
// guarded by a mutex of the port; the threads touch nothing else. The closer
// wakes both threads, joins them and leaves the port closed; a hang-up of the
// line ends both threads and the next tick closes the port. The ring outlives
// a close; a frame still queued does not (an open writes nothing until a
// frame is queued). The status panels show closed (button face), open
// (yellow) and linked (lime).
#include "comm/serial_ports.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "comm/block_in_hand.h"
#include "comm/link_state.h"
#include "form/main_form.h"
#include "form/page_settings.h"

std::array<SerialChannel, 12> CmPort;

namespace {

// A read waits this long before it looks at the stop request again; the
// closer wakes a waiting read at once anyway.
constexpr int kReadWaitMs = 500;
// One read takes up to this many bytes, so a burst beyond the ring's size
// shows as a read longer than the ring.
constexpr std::size_t kReadBytes = 2 * kCmRxRngBytes;

plat::Panel* statusPanel(int i) { return MF ? MF->Settings.PanelDSttsD[i] : nullptr; }

}  // namespace

bool SerialRxRing::append(std::span<const uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n > kCmRxRngBytes) {
    droppedBytes += n;
    ++dropEvents;
    return false;
  }
  const std::size_t first = std::min(n, kCmRxRngBytes - CmRxWr);
  std::memcpy(CmRxRng.data() + CmRxWr, bytes.data(), first);
  std::memcpy(CmRxRng.data(), bytes.data() + first, n - first);
  CmRxWr = static_cast<uint16_t>((CmRxWr + n) % kCmRxRngBytes);
  const std::size_t count = CmRxCnt + n;
  if (count > kCmRxRngBytes) {
    // The oldest unread bytes are overwritten: the newest 2048 stay.
    droppedBytes += count - kCmRxRngBytes;
    ++dropEvents;
    CmRxCnt = static_cast<uint16_t>(kCmRxRngBytes);
    CmRxRd = CmRxWr;
  } else {
    CmRxCnt = static_cast<uint16_t>(count);
  }
  return true;
}

std::size_t SerialRxRing::find(uint8_t b) const {
  const std::size_t first = std::min<std::size_t>(CmRxCnt, kCmRxRngBytes - CmRxRd);
  if (const void* p = std::memchr(CmRxRng.data() + CmRxRd, b, first))
    return static_cast<std::size_t>(static_cast<const uint8_t*>(p) - (CmRxRng.data() + CmRxRd));
  if (const void* p = std::memchr(CmRxRng.data(), b, CmRxCnt - first))
    return first + static_cast<std::size_t>(static_cast<const uint8_t*>(p) - CmRxRng.data());
  return CmRxCnt;
}

void SerialRxRing::copy(std::size_t j, std::size_t n, uint8_t* out) const {
  if (n == 0) return;  // out may be null then, which memcpy must never get
  const std::size_t from = (CmRxRd + j) % kCmRxRngBytes;
  const std::size_t first = std::min(n, kCmRxRngBytes - from);
  std::memcpy(out, CmRxRng.data() + from, first);
  if (n > first) std::memcpy(out + first, CmRxRng.data(), n - first);
}

void SerialRxRing::skip(std::size_t k) {
  k = std::min<std::size_t>(k, CmRxCnt);
  CmRxRd = static_cast<uint16_t>((CmRxRd + k) % kCmRxRngBytes);
  CmRxCnt = static_cast<uint16_t>(CmRxCnt - k);
}

SerialChannel::~SerialChannel() { close(); }

bool SerialChannel::open(int portNumber, int baud, bool modemLinesOff, bool waitOutStalls) {
  close();
  waitOutStalls_ = waitOutStalls;
  if (!CmHndl.open(portNumber, baud)) return false;
  if (modemLinesOff) CmHndl.dropModemLines();
  CmHndl.purge();
  stopping_.store(false, std::memory_order_release);
  lost_.store(false, std::memory_order_release);
  {
    // A frame queued before (left at the close, or queued while the port was
    // closed) was meant for the old connection: it never goes out.
    std::lock_guard lock(txMutex_);
    stop_ = false;
    txHalt_ = false;
    CmTxCnt = 0;
  }
  try {
    CmRdThrd = std::thread([this] { readLoop(); });
    CmWrThrd = std::thread([this] { writeLoop(); });
  } catch (const std::system_error&) {
    close();
    return false;
  }
  return true;
}

void SerialChannel::close() {
  stopping_.store(true, std::memory_order_release);
  {
    std::lock_guard lock(txMutex_);
    stop_ = true;
  }
  txWake_.notify_all();
  txIdle_.notify_all();
  // Closing the port wakes a read or write blocked on it; they fail and
  // their threads see the stop request.
  CmHndl.close();
  if (CmRdThrd.joinable()) CmRdThrd.join();
  if (CmWrThrd.joinable()) CmWrThrd.join();
}

void SerialChannel::markLost() {
  lost_.store(true, std::memory_order_release);
  {
    std::lock_guard lock(txMutex_);
    txHalt_ = true;
  }
  txWake_.notify_all();
  txIdle_.notify_all();
}

bool SerialChannel::received(std::span<const uint8_t> bytes) {
  std::lock_guard lock(rxMutex_);
  return rx_.append(bytes);
}

std::size_t SerialChannel::waiting() {
  std::lock_guard lock(rxMutex_);
  return rx_.CmRxCnt;
}

uint64_t SerialChannel::droppedBytes() {
  std::lock_guard lock(rxMutex_);
  return rx_.droppedBytes;
}

void SerialChannel::queue(std::span<const uint8_t> frame) {
  const std::size_t n = std::min(frame.size(), kCmTxBufBytes);
  {
    std::lock_guard lock(txMutex_);
    if (n > 0) std::memcpy(CmTxBuf.data(), frame.data(), n);  // an empty span may carry no pointer
    CmTxCnt = static_cast<uint16_t>(n);
  }
  txWake_.notify_one();
}

bool SerialChannel::sendIdle() {
  std::lock_guard lock(txMutex_);
  return CmTxCnt == 0 && !writing_;
}

bool SerialChannel::waitSendIdle(int timeoutMs) {
  std::unique_lock lock(txMutex_);
  // A lost line or a close ends the wait too: nothing more will be written.
  txIdle_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                   [this] { return (CmTxCnt == 0 && !writing_) || txHalt_ || stop_; });
  return CmTxCnt == 0 && !writing_;
}

bool SerialChannel::gone() { return lost() || CmHndl.hungUp(); }

void SerialChannel::readLoop() {
  std::array<uint8_t, kReadBytes> buf;
  while (!stopping_.load(std::memory_order_acquire)) {
    const ssize_t n = CmHndl.read(buf.data(), buf.size(), kReadWaitMs);
    if (n < 0) {
      // Closed by the closer, or the far end hung up.
      if (!stopping_.load(std::memory_order_acquire)) markLost();
      return;
    }
    if (n == 0) continue;
    if (!received(std::span<const uint8_t>(buf.data(), static_cast<std::size_t>(n)))) {
      // A burst longer than the ring: what else waits of it goes too.
      ssize_t more = 0;
      while ((more = CmHndl.read(buf.data(), buf.size(), 0)) > 0) {
        std::lock_guard lock(rxMutex_);
        rx_.droppedBytes += static_cast<uint64_t>(more);
      }
    }
  }
}

void SerialChannel::writeLoop() {
  std::array<uint8_t, kCmTxBufBytes> frame;
  for (;;) {
    std::size_t m = 0;
    {
      std::unique_lock lock(txMutex_);
      txWake_.wait(lock, [this] { return stop_ || txHalt_ || CmTxCnt != 0; });
      if (stop_ || txHalt_) return;
      m = CmTxCnt;
      CmTxCnt = 0;
      std::memcpy(frame.data(), CmTxBuf.data(), m);
      writing_ = true;
    }
    // A failed write (hang-up, closing, a stall given up) loses this frame
    // only: a hang-up is found by the read thread, closing by the stop
    // request. A line whose stalls are waited out fails only when it is gone.
    const int stallMs = waitOutStalls_ ? plat::SerialPort::kNoStallLimit : plat::SerialPort::kDefaultStallMs;
    if (CmHndl.write(frame.data(), m, stallMs))
      written_.fetch_add(1, std::memory_order_relaxed);
    else if (waitOutStalls_ && !stopping_.load(std::memory_order_acquire))
      markLost();
    {
      std::lock_guard lock(txMutex_);
      writing_ = false;
    }
    txIdle_.notify_all();
  }
}

// A port opened or closed begins a new stream of the instrument's frames,
// as a TCP link made or lost does: no number acknowledged on the stream
// before goes out on it, nor stands later (comm/block_in_hand.h). The
// frames the instrument sent into a line that hung up are lost, and it
// drops whatever it last sent under the number a poll carries.
void ClsCmCh(int n) {
  if (n < 1 || n > 12) return;
  const int i = n - 1;
  if (CmPort[i].isOpen()) blockStreamAnew(i);
  CmPort[i].close();
  InstrCnnctd[i] = 0;
  if (auto* p = statusPanel(i)) p->setColour(plat::clBtnFace);
}

void OpnCmCh(int n) {
  if (n < 1 || n > 12 || !MF) return;
  const int i = n - 1;
  const int k = MF->Settings.ComboBoxComNCh[i]->itemIndex();
  if (k <= 0) {
    ClsCmCh(n);
    return;
  }
  if (CmPort[i].isOpen()) ClsCmCh(n);
  if (!CmPort[i].open(k)) {
    ClsCmCh(n);
    return;
  }
  blockStreamAnew(i);
  if (auto* p = statusPanel(i)) p->setColour(plat::clYellow);
}

void ComboBoxComNChChange(int n) {
  if (n < 1 || n > 12) return;
  ClsCmCh(n);
  InstrLstPktNm[n - 1] = 0;
  OpnCmCh(n);
}
