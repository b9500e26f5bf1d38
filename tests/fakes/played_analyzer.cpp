#include "fakes/played_analyzer.h"

#include <QObject>
#include <algorithm>
#include <cmath>
#include <limits>

namespace fakes {

namespace {

constexpr uint8_t kEnd = 2;      // the mode of the end record
constexpr int kBlockRecords = 46;  // the most records a block holds
constexpr int kCompleteSeconds = 5;
constexpr int32_t kMaxCurrent = 10000000;  // uA: 10 A, the model's largest
constexpr int32_t kCvCurrent = 100000;     // uA: 0.1 A in the CV steps
constexpr uint16_t kNotSet = 0x8000;       // an optional end value left empty

uint8_t at(const QByteArray& f, int i) { return static_cast<uint8_t>(f[i]); }
uint32_t be(const QByteArray& f, int i, int bytes) {
  uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) v = v << 8 | at(f, i + k);
  return v;
}

// A 16-bit value code: bits 15..11 the exponent, 10..0 the mantissa.
double f11e5(uint16_t code) { return std::ldexp(static_cast<double>(code & 0x7FF), code >> 11); }

// A 24-bit duration code in ticks of 0.01 s: bits 23..20 the exponent,
// 19..0 the mantissa; 0xFFFFFF is too long to play, as is 0.
uint32_t duration(uint32_t code) {
  if (code == 0xFFFFFF) return 0;
  const uint64_t ticks = static_cast<uint64_t>(code & 0xFFFFF) << (code >> 20);
  return static_cast<uint32_t>(std::min<uint64_t>(ticks, std::numeric_limits<uint32_t>::max()));
}

bool active(uint8_t code) { return code >= 1 && code <= 23; }
// The state a running step reports and its records' mode.
uint8_t runningMode(uint8_t code) { return static_cast<uint8_t>(code + 9); }
bool constantVoltage(uint8_t code) { return code == 3 || code == 7; }

int32_t clampCurrent(double uA) {
  return static_cast<int32_t>(std::lround(std::clamp(uA, -static_cast<double>(kMaxCurrent), static_cast<double>(kMaxCurrent))));
}

}  // namespace

PlayedAnalyzer::PlayedAnalyzer(const QString& address, int secondMs) : server_(address), secondMs_(std::max(10, secondMs)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  // Answers are taken as they come, so each frame's wait is known exactly.
  server_.onReceive = [this](const QByteArray&) {
    newConnection();
    readAnswers();
  };
  timer_.start(secondMs_ / 10);
  played_.start();
}

void PlayedAnalyzer::newConnection() {
  if (server_.connectionCount() == connections_) return;
  // A new program: it has nothing of the block out yet.
  connections_ = server_.connectionCount();
  server_.clearReceived();
  taken_ = 0;
  waiting_ = false;
  copy_ = 0;
  tell(QStringLiteral("a program connected"));
}

void PlayedAnalyzer::tick() {
  newConnection();
  // The channels run whether a program listens or not.
  for (const int64_t due = played_.elapsed() / secondMs_; seconds_ < due; ++seconds_) advance();
  if (!server_.hasClient()) return;
  readAnswers();
  if (waiting_ && sentAt_.elapsed() < 3000) return;
  if (waiting_) ++framesUnanswered_;  // a frame the program lost
  waiting_ = false;
  ++ticks_;
  if (pending_.empty() && !memory_.empty()) {
    const auto n = std::min<size_t>(kBlockRecords, memory_.size());
    pending_.assign(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(n));
    if (++block_ == 0) block_ = 1;  // 0 is what a poll carries before any block
    copy_ = 0;
  }
  // A block goes out twice at once (the program takes it at its second
  // copy), then now and again until it is acknowledged.
  const bool block = !pending_.empty() && (copy_ < 2 || ticks_ % 5 == 0);
  const QByteArray frame =
      block ? recordBlockB(kModel, static_cast<uint8_t>(1 + copy_++ % 255), block_, pending_) : status();
  if (!server_.send(frame)) return;
  waiting_ = true;
  sentAt_.start();
}

void PlayedAnalyzer::readAnswers() {
  while (server_.received().size() - taken_ >= 512) {
    const QByteArray a = server_.received().mid(taken_, 512);
    taken_ += 512;
    if (waiting_) answerDelaysMs_.push_back(static_cast<double>(sentAt_.nsecsElapsed()) / 1e6);
    waiting_ = false;
    const int ch = at(a, 1), flags = at(a, 2);
    if (ch == 0 && flags == 0) {  // a poll: it acknowledges a block
      if (!pending_.empty() && be(a, 10, 2) == block_) {
        ++blocksAcked_;
        recordsAcked_ += pending_.size();
        ackTimesMs_.push_back(clockMs());
        memory_.erase(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(pending_.size()));
        pending_.clear();
      }
    } else if (ch >= 1 && ch <= 12 && (flags & 0xC0) == 0) {
      if (flags & 0x02) start(ch - 1, a);
      if (flags & 0x01) stop(ch - 1);
    }
  }
}

void PlayedAnalyzer::start(int ch, const QByteArray& command) {
  Channel& c = channels_[static_cast<size_t>(ch)];
  if (c.state != kIdle) return;  // the request again, or a channel busy
  const int32_t u = c.u;  // the cell keeps its voltage
  c = Channel{};
  c.u = u;
  c.preset = be(command, 3, 4);
  scheme_ = static_cast<uint16_t>(be(command, 8, 2));
  int steps = 0;
  for (int k = 0; k < 48; ++k) {
    const int slot = 24 + 10 * k;
    Row& r = c.rows[static_cast<size_t>(k)];
    r.code = at(command, slot) & 0x7F;  // bit 7: the -dU end, not played
    if (!active(r.code)) {
      r.code = 0;
      continue;
    }
    ++steps;
    r.p1 = static_cast<uint16_t>(be(command, slot + 2, 2));
    r.p2 = static_cast<uint16_t>(be(command, slot + 4, 2));
    if (r.code >= 13 && r.code <= 16)  // impulses: the duration in the slot after
      r.duration = k < 47 ? duration(be(command, slot + 16, 3)) : 0;
    else if (r.code < 17 || r.code > 20)  // the table steps carry none
      r.duration = duration(be(command, slot + 6, 3));
  }
  c.running = true;
  tell(QStringLiteral("channel %1 started: %2 steps, %3 cycles").arg(ch + 1).arg(steps).arg(c.preset));
  if (active(c.rows[0].code) || nextRow(c)) {
    begin(ch);
    return;
  }
  c.running = false;
  c.state = kComplete;
  c.completeFor = kCompleteSeconds;
  tell(QStringLiteral("channel %1: no step to run").arg(ch + 1));
}

void PlayedAnalyzer::stop(int ch) {
  Channel& c = channels_[static_cast<size_t>(ch)];
  if (c.state == kIdle) return;
  c.running = false;
  c.state = kIdle;
  c.i = 0;
  tell(QStringLiteral("channel %1 stopped").arg(ch + 1));
}

// The row that follows the channel's row, as the analyzer walks the
// program; false after the last.
bool PlayedAnalyzer::nextRow(Channel& c) const {
  bool program = false;
  for (int k = 3; k <= 44; ++k) program = program || active(c.rows[static_cast<size_t>(k)].code);
  for (int a = c.row + 1;; ++a) {
    if (a == 45) {  // the program rows are done
      if (program && c.cycle < c.preset) {
        ++c.cycle;
        a = 2;  // row 3 next, in the new cycle
        continue;
      }
      if (!program) c.cycle = std::max(c.cycle, c.preset);
      for (int k = 45; k <= 47; ++k) {
        if (!active(c.rows[static_cast<size_t>(k)].code)) continue;
        ++c.cycle;
        c.row = k;
        return true;
      }
      return false;
    }
    if (a > 47) return false;
    if (a == 3 && c.row < 3) ++c.cycle;  // leaving the preparation
    if (active(c.rows[static_cast<size_t>(a)].code)) {
      c.row = a;
      return true;
    }
  }
}

void PlayedAnalyzer::begin(int ch) {
  Channel& c = channels_[static_cast<size_t>(ch)];
  c.time = 0;
  c.state = runningMode(c.rows[static_cast<size_t>(c.row)].code);
  tell(QStringLiteral("channel %1: cycle %2, step %3").arg(ch + 1).arg(c.cycle).arg(c.row + 1));
}

void PlayedAnalyzer::advance() {
  for (int ch = 0; ch < 12; ++ch) {
    Channel& c = channels_[static_cast<size_t>(ch)];
    if (c.running) {
      play(ch);
    } else if (c.state == kComplete && --c.completeFor <= 0) {
      c.state = kIdle;
      tell(QStringLiteral("channel %1 idle").arg(ch + 1));
    }
  }
}

// A played second of the channel's step: its record, and the step's end
// when its time is over or its end voltage reached.
void PlayedAnalyzer::play(int ch) {
  Channel& c = channels_[static_cast<size_t>(ch)];
  const Row& r = c.rows[static_cast<size_t>(c.row)];
  uint32_t t = c.time + 100;
  const bool timeOver = r.duration != 0 && t >= r.duration;
  if (timeOver) t = r.duration;
  const double seconds = (t - c.time) / 100.0;
  c.time = t;

  const double volts = std::max(0.1, c.u * 1e-6);
  switch (r.code) {
    case 1: c.i = clampCurrent(f11e5(r.p1)); break;                   // uA
    case 4: c.i = clampCurrent(-f11e5(r.p1)); break;
    case 2: c.i = clampCurrent(f11e5(r.p1) / volts); break;           // uW / V
    case 5: c.i = clampCurrent(-f11e5(r.p1) / volts); break;
    case 6: c.i = clampCurrent(-c.u / std::max(1e-4, f11e5(r.p1) * 1e-4)); break;  // uV / ohm
    case 3: c.i = kCvCurrent; break;
    case 7: c.i = -kCvCurrent; break;
    default: c.i = 0; break;
  }
  if (constantVoltage(r.code))
    c.u = static_cast<int32_t>(std::min(f11e5(r.p1), 2e8));
  else
    c.u = static_cast<int32_t>(std::clamp(c.u + c.i * 0.01 * seconds, 0.0, 2e8));  // 10 mV a second per ampere
  record(ch, runningMode(r.code));

  const bool charge = r.code == 1 || r.code == 2, discharge = r.code >= 4 && r.code <= 6;
  const bool voltageReached = r.p2 != kNotSet && ((charge && c.u >= f11e5(r.p2)) || (discharge && c.u <= f11e5(r.p2)));
  if (!timeOver && !voltageReached) return;
  tell(QStringLiteral("channel %1: step %2 ended by its %3")
           .arg(ch + 1)
           .arg(c.row + 1)
           .arg(voltageReached ? QStringLiteral("end voltage") : QStringLiteral("time")));
  if (nextRow(c)) {
    begin(ch);
    return;
  }
  record(ch, kEnd);
  c.running = false;
  c.state = kComplete;
  c.i = 0;
  c.completeFor = kCompleteSeconds;
  tell(QStringLiteral("channel %1: test complete").arg(ch + 1));
}

void PlayedAnalyzer::record(int ch, uint8_t mode) {
  const Channel& c = channels_[static_cast<size_t>(ch)];
  RecB r;
  r.ch = static_cast<uint8_t>(ch);
  r.cycle = c.cycle;
  r.step = static_cast<uint8_t>(c.row);
  r.mode = mode;
  r.time = c.time;
  r.u = c.u;
  r.i = c.i;
  r.t = 2500;
  r.esr = 150;
  memory_.push_back(r);
}

QByteArray PlayedAnalyzer::status() {
  StatusB s;
  s.model = kModel;
  s.clock = ++clock_;
  s.kept = memory_.size();
  s.scheme = scheme_;
  for (size_t k = 0; k < channels_.size(); ++k) {
    const Channel& c = channels_[k];
    s.chState[k] = c.state;
    s.cycle[k] = c.state == kIdle ? 0 : c.cycle;
    s.step[k] = static_cast<uint8_t>(c.state == kIdle ? 0 : c.row);
    s.validRange[k] = 0x80;  // the values are valid
    s.u[k] = c.u;
    s.i[k] = c.i;
    s.t[k] = 2500;
  }
  return s.encode();
}

}  // namespace fakes
