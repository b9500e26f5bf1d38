/*
 * Plays the far end of two serial instruments: a multimeter that answers measure queries and a
 * supply that keeps the state its commands set. Each line's thread reads bytes, cuts them into
 * lines, runs the device's handler and only then records the line and wakes the waiters, so a test
 * that has waited for a command can read its effect. Handlers run without the line's own mutex
 * held; each device guards its state with a second one.
 */
#include "fakes/fake_references.h"

#include <chrono>
#include <charconv>
#include <thread>

namespace fakes {

namespace {

constexpr int kPollMs = 10;

}  // namespace

ScpiLine::ScpiLine(std::function<void(const QByteArray&)> onCommand) : onCommand_(std::move(onCommand)) {
  // Started in the body, once every member that run() uses exists. Without an open peer there is
  // no thread, hence the joinable() tests before each join.
  if (peer_.isOpen()) thread_ = std::thread([this] { run(); });
}

ScpiLine::~ScpiLine() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ScpiLine::run() {
  while (!stop_) {
    if (held_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    const QByteArray got = peer_.readSome(kPollMs);
    if (got.isEmpty()) continue;
    // Taken before the handler runs, so a slow reply does not shift it; all lines completed by one
    // read share this time.
    const auto readAt = std::chrono::steady_clock::now();
    QList<QByteArray> lines;
    {
      std::lock_guard lock(mutex_);
      received_ += got;
      partial_ += got;
      // One read may end several lines or none. After "A\r\nB", A is cut and B stays in partial_;
      // a CR LF split over two reads is still found, because the search covers the joined bytes.
      for (qsizetype end = partial_.indexOf("\r\n"); end >= 0; end = partial_.indexOf("\r\n")) {
        lines << partial_.left(end);
        partial_.remove(0, end + 2);
      }
    }
    // A command counts once it has been acted on (a query answered).
    for (const QByteArray& line : lines) {
      if (onCommand_) onCommand_(line);
      {
        std::lock_guard lock(mutex_);
        commands_ << line;
        times_.push_back(readAt);
      }
      changed_.notify_all();
    }
  }
}

bool ScpiLine::send(const QByteArray& bytes) {
  std::lock_guard lock(writeMutex_);
  return peer_.write(bytes);
}

// The readers get copies of their own, sharing no block with what this
// line's thread goes on appending to: a shared block would be released by
// one thread while the other grows it in place.
QByteArray ScpiLine::received() const {
  std::lock_guard lock(mutex_);
  return QByteArray(received_.constData(), received_.size());
}

QList<QByteArray> ScpiLine::commands() const {
  std::lock_guard lock(mutex_);
  return QList<QByteArray>(commands_.cbegin(), commands_.cend());
}

std::vector<std::chrono::steady_clock::time_point> ScpiLine::commandTimes() const {
  std::lock_guard lock(mutex_);
  return times_;
}

bool ScpiLine::waitCommands(int n, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait too, so commands already recorded count.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= n; });
}

void ScpiLine::hangUp() {
  // The thread is joined before the peer closes, so run() never reads from a closed one. Must not
  // be called from the handler, which runs on the very thread being joined.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(writeMutex_);
  peer_.close();
}

QByteArray dm3068Reply(double value) {
  // to_chars, unlike printf, ignores the locale: the test run uses one whose
  // decimal separator is a comma.
  char text[32];
  // The longest finite result has 16 characters (sign, digit, point, eight decimals, e, sign,
  // three exponent digits), so 32 suffice. 1.5 gives "1.50000000e+00", then a capital E and the
  // line feed: 15 bytes.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 8).ptr;
  QByteArray out(text, end - text);
  out.replace('e', 'E');
  return out + '\n';
}

// line_ is the last member, so the state onCommand() uses is already set up when the line's thread
// starts.
FakeDm3068::FakeDm3068() : line_([this](const QByteArray& l) { onCommand(l); }) {}

void FakeDm3068::setReading(double value) {
  setSource([value](bool) { return value; });
}

void FakeDm3068::setSource(std::function<double(bool)> source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

void FakeDm3068::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void FakeDm3068::queueReply(const QByteArray& bytes, int splitAt, int gapMs) {
  std::lock_guard lock(mutex_);
  scripted_.push_back({bytes, splitAt, gapMs});
}

void FakeDm3068::onCommand(const QByteArray& line) {
  const bool voltage = line == ":MEASure:VOLTage:DC?";
  const bool current = line == ":MEASure:CURRent:DC?";
  if (!voltage && !current) return;  // a range command: no reply
  std::function<double(bool)> source;
  Scripted reply{};
  bool scripted = false;
  {
    // The lock covers only the choice of reply. The source is called on a copy after it is
    // released, so it may itself call the setters, and a slow one does not block them.
    std::lock_guard lock(mutex_);
    if (!scripted_.empty()) {
      reply = scripted_.front();
      scripted_.pop_front();
      scripted = true;
    } else if (silent_) {
      return;
    }
    source = source_;
  }
  if (!scripted) reply = {dm3068Reply(source ? source(current) : 0.0), 0, 0};
  // A split of 5 in a 15-byte reply sends 5 bytes, then 10; a split at or past the end sends it
  // whole. The sleep holds up the line's thread, so later commands wait their turn.
  if (reply.splitAt > 0 && reply.splitAt < reply.bytes.size()) {
    line_.send(reply.bytes.left(reply.splitAt));
    std::this_thread::sleep_for(std::chrono::milliseconds(reply.gapMs));
    line_.send(reply.bytes.mid(reply.splitAt));
  } else {
    line_.send(reply.bytes);
  }
  ++replies_;
}

FakeM8812::FakeM8812() : line_([this](const QByteArray& l) { onCommand(l); }) {}

void FakeM8812::onCommand(const QByteArray& line) {
  std::lock_guard lock(mutex_);
  // ":VOLT 12.5" sets 12.5, the text after six characters. A number that does not parse leaves the
  // voltage as it was.
  if (line.startsWith(":VOLT ")) {
    bool ok = false;
    const double v = line.mid(6).toDouble(&ok);
    if (ok) voltage_ = v;
  } else if (line == ":OUTP 1") {
    on_ = true;
  } else if (line == ":OUTP 0") {
    on_ = false;
  }
}

double FakeM8812::voltage() const {
  std::lock_guard lock(mutex_);
  return voltage_;
}

bool FakeM8812::outputOn() const {
  std::lock_guard lock(mutex_);
  return on_;
}

double FakeM8812::output() const {
  std::lock_guard lock(mutex_);
  return on_ ? voltage_ : 0.0;
}

}  // namespace fakes
