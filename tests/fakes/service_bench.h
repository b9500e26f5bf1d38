#pragma once
// A calibration bench of fakes: the reference multimeter and supply on
// pseudo-terminals, the calibrator switch on loopback, and the device under
// calibration or verification (a mid-voltage analyzer or a high-power
// instrument) that follows the program's mode commands. The multimeter reads
// what the supply, the switch and the device put across it, so a procedure
// can be run tick by tick against the whole bench.
//
// A test steps the bench itself: each device exchange sends one status frame
// and waits for the program's answer; the test calls the program's ticks in
// between. Nothing here calls the code under test: the frames are built by
// the fakes' own encoders and the answers read by their frame tables.
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "fakes/fake_analyzer.h"
#include "fakes/fake_instrument.h"
#include "fakes/fake_references.h"
#include "fakes/fake_switch.h"

namespace fakes {

// Switch source and voltmeter bits as the switch reports them.
enum SwitchPath : uint8_t { kPathPS5V = 1, kPathVD = 2, kPathISns = 4, kPathPTSns = 8, kPathPPS = 16 };

// What the multimeter's reading is made of at one moment.
struct BenchState {
  double supplyOutput = 0;  // volts at the supply's terminals (0 while off)
  SwitchStatus sw;          // what the switch reports (it follows the commands)
  double deviceCurrent = 0;  // amperes the device drives through the switch's current path
  double deviceVolts = 0;    // volts the device puts on the switch's voltmeter path itself
};

// The references: multimeter, supply and switch, with the rule that gives the
// multimeter's reading.
class ReferenceBench {
 public:
  // The switch listens on switchAddress (port 5003) and follows every valid
  // command it receives.
  explicit ReferenceBench(const QString& switchAddress);
  ~ReferenceBench();
  ReferenceBench(const ReferenceBench&) = delete;
  ReferenceBench& operator=(const ReferenceBench&) = delete;

  FakeDm3068& multimeter() { return *dmm_; }
  FakeM8812& supply() { return *supply_; }
  FakeSwitch& switchPeer() { return *switch_; }

  // What the device under test drives (set by the test or by a device fake
  // from the mode it was put in); safe from any thread.
  void setDeviceCurrent(double amps);
  void setDeviceVolts(double volts);
  // Conductance of a shunt code, amperes per volt of the reading across it.
  // Codes 1, 3, 5 and 7 (the mid-voltage sub-ranges) are preset.
  void setShuntConductance(int code, double siemens);
  // The multimeter's own error: reading = ideal x (1 + gain) + offset.
  void setMeterError(double gain, double offset);
  // Replaces the rule below (current: the multimeter was asked for a current).
  void setReadingRule(std::function<double(const BenchState&, bool current)> rule);

  // The state now and the reading the multimeter gives for it. The default
  // rule: asked for a current, the device's current; asked for a voltage, the
  // current path (ISns) reads the device's current across the chosen shunt,
  // the voltmeter path (PTSns) reads the supply through PPS or else the
  // device's own volts; with no path closed the meter reads a few microvolts
  // (a reading of exactly 0 is not taken by the program).
  BenchState state() const;
  double reading(bool current) const;
  // Freezes the state the multimeter reads until the next latch: a bench
  // that latches once a simulated second, after the supply and the switch
  // have acted on that second's commands, gives the same readings on every
  // run (the multimeter's thread may answer before the supply's thread has
  // taken a command sent in the same tick).
  void latch();
  // Waits until the supply has acted on every command line it was sent.
  bool supplySettled() const;

  // Sends one switch status frame (the state it was commanded to) and waits
  // for its answer; false when none came.
  bool switchExchange();

 private:
  std::unique_ptr<FakeDm3068> dmm_;
  std::unique_ptr<FakeM8812> supply_;
  std::unique_ptr<FakeSwitch> switch_;
  mutable std::mutex mutex_;
  double deviceCurrent_ = 0, deviceVolts_ = 0;
  std::array<double, 9> conductance_{};
  double gain_ = 0, offset_ = 0;
  std::function<double(const BenchState&, bool)> rule_;
  bool latched_ = false;
  BenchState frozen_;
};

// A mid-voltage analyzer (status form B) under calibration or verification: a
// calibration command for channel c puts c into the commanded mode at the
// next status frame (after echoDelay frames), a stop returns it to idle (1).
// Its own measurement (ClMsVl) and shunt temperature (ClMsT) come from the
// test's rules, asked at each status frame.
class ServiceAnalyzer {
 public:
  ServiceAnalyzer(const QString& address, uint8_t model);
  FakeAnalyzer& peer() { return peer_; }
  bool hasClient() const { return peer_.hasClient(); }

  // Reported state per channel (1 idle); the commands change it.
  std::array<uint8_t, 12> state{};
  // The object-on flag per channel (condition row 0).
  std::array<bool, 12> objOn{};
  // Frames a commanded mode takes to show in the state (0: the next frame).
  int echoDelay = 0;
  // The analyzer's reading of the sensor under work, in its least
  // significant bits, from the channel (1-based), its mode and the value it
  // was sent; 0 when unset.
  std::function<int32_t(int channel, uint8_t mode, int32_t value)> measure;
  // The raw shunt temperature ((raw - 1100) x 0.05 degrees); 1600 (25 degrees) when unset.
  std::function<int32_t()> shuntTemperature;
  // Called before each status frame, once the commanded mode is in the
  // state, so the test can set the flags or the bench's physics from it.
  std::function<void(ServiceAnalyzer&)> beforeFrame;

  // The last calibration command seen: channel (1-based, 0 none), mode, value
  // (24 bits sign-extended).
  int lastChannel() const { return lastChannel_; }
  uint8_t lastMode() const { return lastMode_; }
  int32_t lastValue() const { return lastValue_; }
  int commands() const { return commands_; }
  // Sends one status frame and waits for its answer, then acts on it;
  // returns the answer (empty when none came).
  QByteArray exchange();
  // Sends a status frame every periodMs on a timer of the test's thread, as
  // the device does on its own, and acts on each answer before its next
  // frame; the test steps nothing meanwhile.
  void startSending(int periodMs);
  // Sends one status frame and goes on at once (takeAnswers acts on its
  // answer later).
  bool sendFrame();
  void stopSending();
  // Acts on the answers read since the last frame.
  void takeAnswers();

 private:
  QByteArray statusFrame();
  void act(const QByteArray& answer);

  FakeAnalyzer peer_;
  QTimer timer_;
  int answersActedOn_ = 0;
  uint8_t model_;
  uint64_t clock_ = 0;
  int lastChannel_ = 0;
  uint8_t lastMode_ = 0;
  int32_t lastValue_ = 0;
  uint32_t echo_ = 0;
  int commands_ = 0;
  struct Pending {
    int channel = 0;
    uint8_t mode = 0;
    int frames = -1;  // -1: none pending
  } pending_;
};

// A high-power instrument (status 0x20 over TCP) under calibration or
// verification: a calibration command puts it into the commanded mode at the
// next status frame (after echoDelay frames), a stop returns it to idle (1).
// While calibrating it sends its calibration block; it takes the applied
// coefficients of a command with the apply flag into the block's coefficient
// places (the echo) and acknowledges the store flag in its next frame.
class ServiceInstrument {
 public:
  ServiceInstrument(const QString& address, uint8_t model, uint64_t serial);
  FakeInstrument& peer() { return peer_; }
  bool hasClient() const { return peer_.hasClient(); }

  uint8_t state = 1;
  bool objOn = false;
  int echoDelay = 0;
  // Sends the calibration block with each status frame.
  bool sendBlock = false;
  // Echoes the applied coefficients into the block (an instrument that never
  // echoes is set false) and acknowledges a store.
  bool echoCoefficients = true;
  bool acknowledgeStore = true;
  // The block as sent: ADC averages at 0..5, 7, 8; coefficient i at 9 + i.
  std::array<int32_t, 37> block{};
  // Called before each status frame with the mode in force and the value
  // (verification) so the test can set the block or the bench's physics.
  std::function<void(ServiceInstrument&)> beforeFrame;
  // Further status fields (current sub-range bits, temperature).
  uint8_t stepRange = 0, tInv = 75;

  // The last calibration command: mode, flag byte (0x80 apply, 0x40 store),
  // coefficients, value.
  uint8_t lastMode() const { return lastMode_; }
  uint8_t lastFlags() const { return lastFlags_; }
  const std::array<int32_t, 28>& lastCoefficients() const { return lastCoef_; }
  int32_t lastValue() const { return lastValue_; }
  int calibrationCommands() const { return calCommands_; }
  // Calibration commands without a mode: what an instrument marked for an
  // automatic run gets while it is not the one under work.
  int markedCommands() const { return markedCommands_; }
  // Plain polls (command 0).
  int polls() const { return polls_; }
  int stores() const { return stores_; }
  // One status frame and the answer, acted on; the answer (empty if none).
  QByteArray exchange();
  // As ServiceAnalyzer's: a status frame every periodMs, answers acted on.
  void startSending(int periodMs);
  bool sendFrame();
  void stopSending();
  void takeAnswers();

 private:
  QByteArray statusFrame();
  void act(const QByteArray& answer);

  FakeInstrument peer_;
  QTimer timer_;
  int answersActedOn_ = 0;
  uint8_t model_;
  uint64_t serial_;
  uint32_t packet_ = 0;
  uint8_t lastMode_ = 0, lastFlags_ = 0;
  std::array<int32_t, 28> lastCoef_{};
  int32_t lastValue_ = 0;
  int calCommands_ = 0;
  int markedCommands_ = 0;
  int polls_ = 0;
  int stores_ = 0;
  bool storeAck_ = false;
  struct Pending {
    uint8_t mode = 0;
    int frames = -1;
  } pending_;
};

}  // namespace fakes
