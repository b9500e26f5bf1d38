#include "play_analyzer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <cstdio>
#include <vector>

#include "core/device_models.h"
#include "fakes/fake_analyzer.h"
#include "fakes/loopback_server.h"

namespace {

constexpr uint8_t kIdle = 1;
constexpr int kSlots = 48;  // step slots of a start command, 10 bytes each from byte 24

uint8_t at(const QByteArray& f, int i) { return static_cast<uint8_t>(f[i]); }

class Player {
 public:
  explicit Player(const QString& address) : server_(address) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(100);
  }
  bool isListening() const { return server_.isListening(); }
  QString errorString() const { return server_.errorString(); }

 private:
  struct Channel {
    bool running = false;
    uint8_t state = kIdle, step = 0, mode = 0;
    uint32_t time = 0;  // 0.01 s since the start
    int32_t u = 3600000, i = 0;
  };

  static void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
  }

  void tick() {
    if (server_.connectionCount() != connections_) {
      connections_ = server_.connectionCount();
      server_.clearReceived();
      taken_ = 0;
      waiting_ = false;
      copy_ = 0;
      say(QStringLiteral("a program connected"));
    }
    if (!server_.hasClient()) return;
    readAnswers();
    if (waiting_ && sentAt_.elapsed() < 3000) return;
    waiting_ = false;
    if (++ticks_ % 10 == 0) advance();
    // A block goes out twice at once (the program takes it at its second
    // copy), then now and again until it is acknowledged.
    const bool block = !pending_.empty() && (copy_ < 2 || ticks_ % 5 == 0);
    const QByteArray frame = block ? fakes::recordBlockB(kQVMB12, static_cast<uint8_t>(1 + copy_++ % 255), block_, pending_)
                                   : status();
    if (!server_.send(frame)) return;
    waiting_ = true;
    sentAt_.start();
  }

  // A second has passed: each running channel makes a record, all of them
  // in one block, unless the last block is still unacknowledged.
  void advance() {
    std::vector<fakes::RecB> recs;
    for (uint8_t k = 0; k < channels_.size(); ++k) {
      Channel& c = channels_[k];
      if (!c.running) continue;
      c.time += 100;
      c.u += c.i > 0 ? 200 : c.i < 0 ? -200 : 0;
      fakes::RecB r;
      r.ch = k;
      r.cycle = 1;
      r.step = c.step;
      r.mode = c.mode;
      r.time = c.time;
      r.u = c.u;
      r.i = c.i;
      r.t = 2500;
      r.esr = 150;
      recs.push_back(r);
    }
    if (recs.empty() || !pending_.empty()) return;
    pending_ = std::move(recs);
    ++block_;
    copy_ = 0;
  }

  void readAnswers() {
    while (server_.received().size() - taken_ >= 512) {
      const QByteArray a = server_.received().mid(taken_, 512);
      taken_ += 512;
      waiting_ = false;
      const int ch = at(a, 1), flags = at(a, 2);
      if (ch == 0 && flags == 0) {  // a poll: it acknowledges a block
        if (!pending_.empty() && (at(a, 10) << 8 | at(a, 11)) == block_) pending_.clear();
      } else if (ch >= 1 && ch <= 12 && (flags & 0xC0) == 0) {
        Channel& c = channels_[static_cast<size_t>(ch - 1)];
        if ((flags & 0x02) && !c.running) start(c, a, ch);
        if ((flags & 0x01) && c.running) {
          c.running = false;
          c.state = kIdle;
          c.i = 0;
          say(QStringLiteral("channel %1 stopped").arg(ch));
        }
      }
    }
  }

  // The channel runs the first step its command fills: charge steps (codes
  // 1 to 3) at +1 A, discharge steps (4 to 7) at -1 A, the others at rest.
  static void start(Channel& c, const QByteArray& command, int ch) {
    int slot = 0;
    while (slot < kSlots - 1 && at(command, 24 + 10 * slot) == 0) ++slot;
    const uint8_t code = at(command, 24 + 10 * slot);
    c = Channel{};
    c.running = true;
    c.step = static_cast<uint8_t>(slot);
    // The channel's state and its records' mode: the step's type + 9 (17 at rest).
    c.mode = static_cast<uint8_t>(code >= 1 && code <= 23 ? code + 9 : 17);
    c.state = c.mode;
    c.i = code >= 1 && code <= 3 ? 1000000 : code >= 4 && code <= 7 ? -1000000 : 0;
    say(QStringLiteral("channel %1 started (step %2, step code %3)").arg(ch).arg(slot + 1).arg(code));
  }

  QByteArray status() {
    fakes::StatusB s;
    s.model = kQVMB12;
    s.clock = ++clock_;
    s.kept = pending_.empty() ? 0 : 1;
    for (size_t k = 0; k < channels_.size(); ++k) {
      const Channel& c = channels_[k];
      s.chState[k] = c.state;
      s.cycle[k] = c.running ? 1 : 0;
      s.step[k] = c.step;
      s.validRange[k] = 0x80;  // the values are valid
      s.u[k] = c.u;
      s.i[k] = c.i;
      s.t[k] = 2500;
    }
    return s.encode();
  }

  fakes::LoopbackServer server_;
  QTimer timer_;
  QElapsedTimer sentAt_;
  std::array<Channel, 12> channels_{};
  int connections_ = 0;
  qsizetype taken_ = 0;  // answer bytes read
  bool waiting_ = false;
  int ticks_ = 0;
  uint64_t clock_ = 1000;
  std::vector<fakes::RecB> pending_;  // the block not yet acknowledged
  uint16_t block_ = 0;
  uint32_t copy_ = 0;  // its copies sent
};

}  // namespace

int playAnalyzer(const QString& address) {
  Player player(address);
  if (!player.isListening()) {
    std::fprintf(stderr, "cannot listen at %s:5003: %s\n", qPrintable(address), qPrintable(player.errorString()));
    return 1;
  }
  std::printf("a QVMB12 listens at %s:5003; its channels are idle (Ctrl+C ends it)\n", qPrintable(address));
  std::fflush(stdout);
  return QCoreApplication::exec();
}
