#pragma once
// The serial ports of the QVMM instruments, one per instrument place 1..12,
// each with a read thread and a write thread while it is open.
//
// The worker threads touch nothing but their own port object: the read
// thread moves every byte it reads into the port's receive ring, the write
// thread writes the frame queued last. The GUI thread drains the ring and
// queues the frames on its 50 ms tick. Ring and transmit buffer are each
// guarded by a mutex of the port, so the GUI thread sees only completely
// written bytes, in order, the newest 2048 at most, and one frame is written
// at a time, the one queued last. A caller that must lose no frame (the
// reference instruments) queues the next only once sendIdle() and
// framesWritten() say the last one went out whole.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "platform/serial_port.h"

inline constexpr std::size_t kCmRxRngBytes = 2048;
inline constexpr std::size_t kCmTxBufBytes = 512;

// The receive ring: the CmRxCnt unread bytes stand from CmRxRd onwards,
// positions modulo 2048; CmRxWr = (CmRxRd + CmRxCnt) mod 2048. Not locked by
// itself: SerialChannel guards it.
struct SerialRxRing {
  std::array<uint8_t, kCmRxRngBytes> CmRxRng{};
  uint16_t CmRxWr = 0;
  uint16_t CmRxRd = 0;
  uint16_t CmRxCnt = 0;
  uint64_t droppedBytes = 0;  // overwritten unread bytes and discarded bursts
  uint64_t dropEvents = 0;    // how often bytes were dropped

  // Appends the bytes of one read. A read of more than 2048 bytes is
  // discarded whole (false); otherwise the bytes are appended and, when more
  // than 2048 would wait, the oldest are overwritten.
  bool append(std::span<const uint8_t> bytes);
  // Byte j places after the oldest unread one (j < CmRxCnt).
  uint8_t at(std::size_t j) const { return CmRxRng[(CmRxRd + j) % kCmRxRngBytes]; }
  // Place of the first unread byte equal to b; CmRxCnt when there is none.
  std::size_t find(uint8_t b) const;
  // Copies n unread bytes from place j on into out.
  void copy(std::size_t j, std::size_t n, uint8_t* out) const;
  // Consumes k unread bytes (k <= CmRxCnt).
  void skip(std::size_t k);
};

class SerialChannel {
 public:
  SerialChannel() = default;
  ~SerialChannel();
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;

  // Opens COM<portNumber> at 460800 baud (or the rate given), drops what
  // waits in the driver and starts both threads; false, with the port
  // closed, on any failure. modemLinesOff holds DTR and RTS off.
  // waitOutStalls: a frame whose line is held is written once the line takes
  // bytes again, however long that takes, and a write that fails marks the
  // line lost; otherwise a frame the line takes no byte of for two seconds is
  // given up (the next frame queued is the one that matters).
  bool open(int portNumber, int baud = 460800, bool modemLinesOff = false, bool waitOutStalls = false);
  // Wakes both threads, waits until both have ended, and leaves the port
  // closed: no thread of the port runs after it returns. Safe on a closed
  // port. The ring is kept; a frame still queued is not: open() drops it,
  // and nothing is written until a frame is queued.
  void close();
  bool isOpen() const { return CmHndl.isOpen(); }
  // The read thread found the line hung up (the device gone): both threads
  // have ended or are ending; the port stays open until close().
  bool lost() const { return lost_.load(std::memory_order_acquire); }
  // lost(), or the line found hung up or failed right now (before the read
  // thread has noticed it).
  bool gone();
  // Either worker thread has not yet been joined.
  bool threadsRunning() const { return CmRdThrd.joinable() || CmWrThrd.joinable(); }

  // Producer side of the ring: what the read thread calls for each read.
  // False when the read was a burst of more than 2048 bytes, discarded.
  bool received(std::span<const uint8_t> bytes);

  // Runs f(SerialRxRing&) with the ring locked and returns its result.
  template <class F>
  auto withRing(F&& f) {
    std::lock_guard lock(rxMutex_);
    return f(rx_);
  }
  std::size_t waiting();  // unread bytes in the ring
  uint64_t droppedBytes();

  // Queues a frame (at most 512 bytes) for the write thread; a frame still
  // queued is overwritten.
  void queue(std::span<const uint8_t> frame);
  // Frames the write thread has handed to the port.
  uint64_t framesWritten() const { return written_.load(std::memory_order_relaxed); }
  // Nothing waits to be written and no write is under way.
  bool sendIdle();
  // Waits up to timeoutMs until sendIdle(); its value then.
  bool waitSendIdle(int timeoutMs);

 private:
  void readLoop();
  void writeLoop();
  void markLost();

  plat::SerialPort CmHndl;

  std::mutex rxMutex_;
  SerialRxRing rx_;

  std::mutex txMutex_;
  std::condition_variable txWake_;
  std::condition_variable txIdle_;  // a write has ended
  std::array<uint8_t, kCmTxBufBytes> CmTxBuf{};
  uint16_t CmTxCnt = 0;
  bool writing_ = false;  // under txMutex_: the write thread is writing a frame
  bool stop_ = false;   // under txMutex_: the closer asks both threads to end
  bool txHalt_ = false; // under txMutex_: the read thread found a hang-up
  bool waitOutStalls_ = false;  // set by open() before the threads start

  std::atomic<bool> stopping_{false};
  std::atomic<bool> lost_{false};
  std::atomic<uint64_t> written_{0};
  std::thread CmRdThrd;
  std::thread CmWrThrd;
};

// The port of each instrument place, index 0..11.
extern std::array<SerialChannel, 12> CmPort;

// Opens port n (1..12) as chosen in its port list ("No" closes it); on any
// failure the port ends up closed. The status panel turns yellow when open.
void OpnCmCh(int n);
// Closes port n and ends its threads; safe on a closed port. The instrument
// counts as not linked and its status panel shows the port closed.
void ClsCmCh(int n);
// Change of the port choice of place n: close, forget the last packet
// number, open. bindLinkHandlers() binds the port lists to it.
void ComboBoxComNChChange(int n);
