/*
 * Plays the far ends of a calibration: reference instruments whose multimeter readings follow from
 * the switch's paths, and two devices that act on the command frames they get. ReferenceBench
 * works out a reading when the multimeter asks for one, which happens on the multimeter's thread,
 * so its own values sit behind a mutex. Both devices work alike: act() notes a commanded mode in
 * pending_, and statusFrame() counts it down before reporting it. exchange() makes one such round
 * by hand, while startSending() repeats it from a timer.
 */
#include "fakes/service_bench.h"

#include <cmath>

namespace fakes {

namespace {

// Takes at most 4 bytes into the result, and the caller must know that they lie within the array.
uint32_t be(const QByteArray& a, int at, int bytes) {
  uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) v = (v << 8) | static_cast<uint8_t>(a[at + k]);
  return v;
}

uint8_t byteAt(const QByteArray& a, int at) { return static_cast<uint8_t>(a[at]); }

// A reading of a few microvolts: what an open meter shows (exactly 0 is not
// taken by the program, so an idle meter must read something).
constexpr double kIdleVolts = 0.000003;

// Command frames of the analyzer (512 bytes): channel, flags, mode and the
// 24-bit value of a calibration command (form B, big-endian).
constexpr int kAnsChannel = 1, kAnsFlags = 2, kAnsMode = 8, kAnsValue = 9;
constexpr uint8_t kAnsStop = 0x01, kAnsCal = 0x80;

// Command frames of an instrument (0x30, 512 bytes).
constexpr int kInsCommand = 1, kInsFlags = 5, kInsMode = 6, kInsData = 7;
// Poll, stop and calibration belong to the command byte, apply and store to the flags byte, which
// is why 0x80 can stand for two things.
constexpr uint8_t kInsPoll = 0x00, kInsStop = 0x01, kInsCal = 0x80, kInsApply = 0x80, kInsStore = 0x40;

}  // namespace

// ---- References ----

ReferenceBench::ReferenceBench(const QString& switchAddress)
    : dmm_(std::make_unique<FakeDm3068>()), supply_(std::make_unique<FakeM8812>()),
      switch_(std::make_unique<FakeSwitch>(switchAddress)) {
  // Shunts of the mid-voltage sub-ranges 3, 2, 1, 0 (codes 1, 3, 5, 7).
  conductance_[1] = 0.5004599226689328;
  conductance_[3] = 2.476023427143258;
  conductance_[5] = 9.947675228299146;
  conductance_[7] = 49.66824098434507;
  switch_->setFollowCommands(true);
  dmm_->setSource([this](bool current) { return reading(current); });
}

ReferenceBench::~ReferenceBench() {
  // The multimeter's thread asks this bench for readings: it goes first.
  dmm_.reset();
}

void ReferenceBench::setDeviceCurrent(double amps) {
  std::lock_guard lock(mutex_);
  deviceCurrent_ = amps;
}

void ReferenceBench::setDeviceVolts(double volts) {
  std::lock_guard lock(mutex_);
  deviceVolts_ = volts;
}

void ReferenceBench::setShuntConductance(int code, double siemens) {
  std::lock_guard lock(mutex_);
  // A code outside the table is ignored.
  if (code >= 0 && code < static_cast<int>(conductance_.size())) conductance_[static_cast<std::size_t>(code)] = siemens;
}

void ReferenceBench::setMeterError(double gain, double offset) {
  std::lock_guard lock(mutex_);
  gain_ = gain;
  offset_ = offset;
}

void ReferenceBench::setReadingRule(std::function<double(const BenchState&, bool)> rule) {
  std::lock_guard lock(mutex_);
  rule_ = std::move(rule);
}

BenchState ReferenceBench::state() const {
  BenchState s;
  // The supply and the switch are asked before the lock is taken, so mutex_ is not held during
  // calls into them.
  s.supplyOutput = supply_->output();
  s.sw = switch_->status();
  std::lock_guard lock(mutex_);
  s.deviceCurrent = deviceCurrent_;
  s.deviceVolts = deviceVolts_;
  return s;
}

void ReferenceBench::latch() {
  // state() locks mutex_ itself, so it must run before the lock below. Once latched, readings use
  // this copy of the bench, while conductances, meter error and the rule still apply as they are
  // at the time of the reading.
  const BenchState s = state();
  std::lock_guard lock(mutex_);
  frozen_ = s;
  latched_ = true;
}

bool ReferenceBench::supplySettled() const {
  // Each newline received ends a command, so equal counts mean that none is still waiting to be
  // processed.
  return waitUntil([this] { return supply_->received().count('\n') == supply_->commands().size(); });
}

double ReferenceBench::reading(bool current) const {
  BenchState s;
  bool latched;
  {
    std::lock_guard lock(mutex_);
    latched = latched_;
    s = frozen_;
  }
  if (!latched) s = state();
  std::function<double(const BenchState&, bool)> rule;
  double g = 0, gain = 0, offset = 0;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that it runs without the lock: a rule may then call the bench's setters
    // without a deadlock.
    rule = rule_;
    if (s.sw.shunt < conductance_.size()) g = conductance_[s.sw.shunt];
    gain = gain_;
    offset = offset_;
  }
  double ideal;
  if (rule) {
    ideal = rule(s, current);
  } else if (current) {
    ideal = s.deviceCurrent;
  } else if (s.sw.md & kPathISns) {
    // The meter sees the voltage across the shunt: 1 A through code 3 (2.476 S) reads about 0.404
    // V. A code without a conductance reads as an open meter. This path wins if the PTSns bit is
    // set too.
    ideal = g > 0 ? s.deviceCurrent / g : kIdleVolts;
  } else if (s.sw.md & kPathPTSns) {
    ideal = (s.sw.md & kPathPPS) ? s.supplyOutput : s.deviceVolts;
  } else {
    ideal = kIdleVolts;
  }
  // Gain is a relative error: 2 V with gain 0.001 and offset 0.0002 reads 2.0022 V.
  const double r = ideal * (1 + gain) + offset;
  return r == 0 ? kIdleVolts : r;
}

bool ReferenceBench::switchExchange() {
  // Counted before sending, so an answer that comes at once is still seen as new.
  const int before = switch_->answerCount();
  if (!switch_->sendStatus()) return false;
  return waitUntil([&] { return switch_->answerCount() > before; });
}

// ---- Mid-voltage analyzer ----

ServiceAnalyzer::ServiceAnalyzer(const QString& address, uint8_t model) : peer_(address), model_(model) {
  state.fill(1);
}

QByteArray ServiceAnalyzer::statusFrame() {
  // A countdown below 0 means no change is pending. With echoDelay 2, two more frames show the old
  // state and the third shows the new one; with 0 the very next frame does.
  if (pending_.frames == 0) {
    if (pending_.channel >= 1 && pending_.channel <= 12) state[static_cast<std::size_t>(pending_.channel - 1)] = pending_.mode;
    pending_.frames = -1;
  } else if (pending_.frames > 0) {
    --pending_.frames;
  }
  // Runs after the mode change and before the fields are copied, so what the hook sets goes out in
  // this very frame.
  if (beforeFrame) beforeFrame(*this);
  StatusB s;
  s.model = model_;
  s.clock = ++clock_;
  s.chState = state;
  // Each channel has two condition bytes; the flag goes into the first, at 2 * k.
  for (int k = 0; k < 12; ++k) s.cond[static_cast<std::size_t>(2 * k)] = objOn[static_cast<std::size_t>(k)] ? 0x80 : 0;
  s.clEcho = echo_;
  s.shuntT = shuntTemperature ? shuntTemperature() : 1600;
  if (measure && lastChannel_ >= 1 && lastChannel_ <= 12)
    s.clValue = measure(lastChannel_, state[static_cast<std::size_t>(lastChannel_ - 1)], lastValue_);
  return s.encode();
}

// Acts on the newest answer only, then marks those listed as taken so that takeAnswers() does not
// act on them again. The result is empty if sending fails or no answer comes in time.
QByteArray ServiceAnalyzer::exchange() {
  const int before = peer_.answerCount();
  if (!peer_.send(statusFrame()) || !waitUntil([&] { return peer_.answerCount() > before; })) return {};
  const std::vector<QByteArray> answers = peer_.answers();
  act(answers.back());
  answersActedOn_ = static_cast<int>(answers.size());
  return answers.back();
}

void ServiceAnalyzer::takeAnswers() {
  const std::vector<QByteArray> answers = peer_.answers();
  for (std::size_t k = static_cast<std::size_t>(answersActedOn_); k < answers.size(); ++k) act(answers[k]);
  answersActedOn_ = static_cast<int>(answers.size());
}

void ServiceAnalyzer::startSending(int periodMs) {
  // Drops the earlier connection; otherwise a second start would send two frames per timeout.
  QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // Answers come first, so the frame that follows already reflects their commands.
    takeAnswers();
    sendFrame();
  });
  timer_.start(periodMs);
}

bool ServiceAnalyzer::sendFrame() { return peer_.send(statusFrame()); }

void ServiceAnalyzer::stopSending() { timer_.stop(); }

void ServiceAnalyzer::act(const QByteArray& a) {
  const int ch = byteAt(a, kAnsChannel);
  const uint8_t flags = byteAt(a, kAnsFlags);
  if (ch < 1 || ch > 12) return;
  if (flags == kAnsStop) {
    state[static_cast<std::size_t>(ch - 1)] = 1;
    // A mode change still counting down must not undo the stop.
    pending_.frames = -1;
    return;
  }
  if (flags != kAnsCal) return;
  ++commands_;
  lastChannel_ = ch;
  lastMode_ = byteAt(a, kAnsMode);
  const uint32_t raw = be(a, kAnsValue, 3);
  // Extends the sign of the 24-bit value: 0xFFFFFE becomes -2, 0x7FFFFF stays 8388607. The echo
  // keeps the raw bits.
  lastValue_ = static_cast<int32_t>(raw & 0x800000 ? raw | 0xFF000000u : raw);
  echo_ = raw;
  // A repeat of the pending command must not restart the countdown, or a program that sends it
  // with each answer would hold the change off for good.
  if (state[static_cast<std::size_t>(ch - 1)] != lastMode_ &&
      (pending_.frames < 0 || pending_.mode != lastMode_ || pending_.channel != ch)) {
    pending_ = {ch, lastMode_, echoDelay};
  }
}

// ---- High-power instrument ----

ServiceInstrument::ServiceInstrument(const QString& address, uint8_t model, uint64_t serial)
    : peer_(address), model_(model), serial_(serial) {}

QByteArray ServiceInstrument::statusFrame() {
  if (pending_.frames == 0) {
    state = pending_.mode;
    pending_.frames = -1;
  } else if (pending_.frames > 0) {
    --pending_.frames;
  }
  if (beforeFrame) beforeFrame(*this);
  InstrStatus s;
  s.model = model_;
  s.packet = ++packet_;
  s.state = state;
  s.cond1 = objOn ? 0x80 : 0;
  s.stepRange = stepRange;
  s.tInv = tInv;
  s.serial = serial_;
  // The store acknowledgement rides on a frame that carries the block.
  if (sendBlock || storeAck_) {
    // A block alone gives 0x01, a block with the acknowledgement 0x03.
    s.memFlags = static_cast<uint8_t>(0x01 | (storeAck_ ? 0x02 : 0));
    for (std::size_t k = 0; k < block.size(); ++k) s.cal[k] = static_cast<uint32_t>(block[k]);
    // One store request is acknowledged in one frame only.
    storeAck_ = false;
  }
  return s.tcp();
}

QByteArray ServiceInstrument::exchange() {
  const int before = static_cast<int>(peer_.frames().size());
  if (!peer_.send(statusFrame()) || !waitUntil([&] { return static_cast<int>(peer_.frames().size()) > before; })) return {};
  const std::vector<QByteArray> answers = peer_.frames();
  act(answers.back());
  answersActedOn_ = static_cast<int>(answers.size());
  return answers.back();
}

void ServiceInstrument::takeAnswers() {
  const std::vector<QByteArray> answers = peer_.frames();
  for (std::size_t k = static_cast<std::size_t>(answersActedOn_); k < answers.size(); ++k) act(answers[k]);
  answersActedOn_ = static_cast<int>(answers.size());
}

void ServiceInstrument::startSending(int periodMs) {
  QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    takeAnswers();
    sendFrame();
  });
  timer_.start(periodMs);
}

bool ServiceInstrument::sendFrame() { return peer_.send(statusFrame()); }

void ServiceInstrument::stopSending() { timer_.stop(); }

void ServiceInstrument::act(const QByteArray& a) {
  // Guards the fixed offsets below, which reach up to byte 118 with the last coefficient.
  if (a.size() != 512) return;
  const uint8_t command = byteAt(a, kInsCommand);
  if (command == kInsPoll) {
    ++polls_;
    return;
  }
  if (command == kInsStop) {
    state = 1;
    pending_.frames = -1;
    return;
  }
  // Tests a bit, unlike the two exact matches above, so other bits may be set beside it.
  if (!(command & kInsCal)) return;
  const uint8_t mode = byteAt(a, kInsMode);
  if (mode == 0) {
    // The record acknowledgement of a marked instrument waiting its turn.
    ++markedCommands_;
    return;
  }
  ++calCommands_;
  lastMode_ = mode;
  lastFlags_ = byteAt(a, kInsFlags);
  for (int k = 0; k < 28; ++k) lastCoef_[static_cast<std::size_t>(k)] = static_cast<int32_t>(be(a, kInsData + 4 * k, 4));
  // The same four bytes as coefficient 0, kept also as a single value.
  lastValue_ = static_cast<int32_t>(be(a, kInsData, 4));
  // Applied coefficients replace words 9 to 36 of the block and leave the first nine alone, so a
  // later frame that carries the block shows them.
  if ((lastFlags_ & kInsApply) && echoCoefficients)
    for (int k = 0; k < 28; ++k) block[static_cast<std::size_t>(9 + k)] = lastCoef_[static_cast<std::size_t>(k)];
  if ((lastFlags_ & kInsStore) && acknowledgeStore) {
    // Only noted here; the next status frame carries it out, with the block even if sendBlock is
    // off.
    storeAck_ = true;
    ++stores_;
  }
  if (state != mode && (pending_.frames < 0 || pending_.mode != mode)) pending_ = {mode, echoDelay};
}

}  // namespace fakes
