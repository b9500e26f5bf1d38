// The reference multimeter and supply over pseudo-terminals: opening and
// closing by the boxes and the service mode, the multimeter's replies,
// averages and freshness, and the commands of both, byte for byte.
#include <termios.h>

#include <QElapsedTimer>
#include <QStringList>
#include <array>
#include <chrono>
#include <thread>

#include "fakes/loopback_server.h"
#include "fakes/pty_peer.h"
#include "reference_fixture.h"
#include "support/thread_times.h"

namespace {

using reftest::ReferenceFixture;

class References : public ReferenceFixture {};

QByteArray Lines(std::initializer_list<const char*> commands) {
  QByteArray out;
  for (const char* c : commands) out.append(c).append("\r\n");
  return out;
}

// The supply's voltage commands by request index.
constexpr const char* kVolts[18] = {"0.25", "0.5", "1",  "2",  "2.232", "2.732", "3",  "3.232", "3.732",
                                    "4.5",  "5",   "10", "15", "20",    "30",    "40", "60",    "76"};

// Waits until both ports have written what they were handed (a line that
// takes bytes does so in moments): true when they have, false when a
// command still waits after timeoutMs (its line is held).
bool Written(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ReferenceCommandsWritten()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Voltage requests one after another, each on the tick after the last was
// written, until the held line is full and a command stays unwritten; each
// request's command is appended to sent. True when the line filled up: a
// command a line with room takes at once is still unwritten after twice the
// time that tells a served line from a stalled one.
bool FillHeldSupplyLine(QByteArray& sent) {
  for (int k = 0; k < 20000; ++k) {
    PsVReq[static_cast<std::size_t>(k % 18)] = 1;
    sent += QByteArray(":VOLT ") + kVolts[k % 18] + "\r\n";
    RSTmrTimer();
    if (!Written(2 * fakes::kServedMs)) return true;
  }
  return false;
}

// Opening tick: the 1000 V range; next tick: the query; the tick after takes
// the first reading. The port runs at 9600 baud 8N1 without flow control.
TEST_F(References, OpeningThenRangeQueryAndFirstReading) {
  auto& dmm = PlugDmm(11);  // item 10, "COM 11"
  dmm.setReading(1.5);
  EXPECT_EQ(S().ComboB_DM3068CmNm->textShown(), QStringLiteral("COM 11"));
  ServiceOn(true, false);
  TickDmm(dmm);
  EXPECT_EQ(DmmPortState(), RefPortState::Open);
  EXPECT_EQ(S().Lbl_CmAccssDM3068->caption(), QStringLiteral("Ok"));
  EXPECT_EQ(S().LabelMesDM3068->caption(), QStringLiteral("0.0000000 V"));
  EXPECT_EQ(S().LabelMesDM3068Av->caption(), QStringLiteral("0.0000000 V"));
  EXPECT_EQ(dmm.received(), Lines({":MEASure:VOLTage:DC 4"}));
  termios tio{};
  ASSERT_TRUE(dmm.slaveSettings(tio));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);

  TickDmm(dmm);
  ASSERT_TRUE(Pending(15));
  EXPECT_EQ(DmmVl, 0.0);
  EXPECT_FALSE(FreshDmmVl());
  TickDmm(dmm);
  EXPECT_EQ(DmmVl, 1.5);
  EXPECT_EQ(FreshDmmVl(), 1.5);
  EXPECT_EQ(S().LabelMesDM3068->caption(), QStringLiteral("1.5000000 V"));
  EXPECT_EQ(dmm.received(), Lines({":MEASure:VOLTage:DC 4", ":MEASure:VOLTage:DC?", ":MEASure:VOLTage:DC?"}));
}

// A port that cannot be opened shows "Error!" and is not tried again until
// its device is switched off and on; meanwhile the requests are consumed.
TEST_F(References, FailedOpenWaitsForTheDeviceToBeSwitchedOffAndOn) {
  S().ComboB_DM3068CmNm->setItemIndex(6);
  S().ComboB_M8812CmNm->setItemIndex(7);
  ServiceOn(true, true);
  Tick();
  EXPECT_EQ(DmmPortState(), RefPortState::Failed);
  EXPECT_EQ(PsPortState(), RefPortState::Failed);
  EXPECT_EQ(S().Lbl_CmAccssDM3068->caption(), QStringLiteral("Error!"));
  EXPECT_EQ(S().Lbl_CmAccssM8812->caption(), QStringLiteral("Error!"));
  EXPECT_EQ(DmmRngReq[4], 1);  // no command was written: it waits for an opening

  auto& dmm = PlugDmm(7);
  auto& ps = PlugPs(8);
  DmmRngReq[2] = 1;
  PsVReq[0] = 1;
  PsOnReq = 1;
  for (int k = 0; k < 3; ++k) Tick();
  EXPECT_EQ(DmmPortState(), RefPortState::Failed);
  EXPECT_EQ(PsPortState(), RefPortState::Failed);
  EXPECT_EQ(DmmRngReq[2], 1);
  EXPECT_EQ(PsVReq[0], 1);
  EXPECT_EQ(PsOnReq, 1);
  EXPECT_EQ(S().LabelMesDM3068->caption(), QStringLiteral("0.0000000 V"));
  EXPECT_FALSE(dmm.waitCommands(1, 200));
  EXPECT_TRUE(ps.received().isEmpty());

  // The multimeter by its box, the supply by the service mode.
  S().CheckB_DM3068->setCheckedState(false);
  SrvcMd = 0;
  Tick();
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
  EXPECT_EQ(S().Lbl_CmAccssDM3068->caption(), QString());
  EXPECT_EQ(S().Lbl_CmAccssM8812->caption(), QString());
  PsOffReq = 1;
  ServiceOn(true, true);
  Tick();
  EXPECT_EQ(S().Lbl_CmAccssDM3068->caption(), QStringLiteral("Ok"));
  EXPECT_EQ(S().Lbl_CmAccssM8812->caption(), QStringLiteral("Ok"));
  // The requests that waited go out one a tick in flag order; the output-off
  // that waited with them keeps the output off: its output-on is not sent.
  for (int k = 1; k <= 2; ++k) {
    ASSERT_TRUE(dmm.waitCommands(k));
    if (k == 1) {
      ASSERT_TRUE(ps.waitCommands(k));
    }
    Tick();
  }
  ASSERT_TRUE(dmm.waitCommands(3));
  ASSERT_TRUE(ps.waitCommands(2));
  EXPECT_EQ(dmm.received(), Lines({":MEASure:VOLTage:DC 2", ":MEASure:VOLTage:DC 4", ":MEASure:VOLTage:DC?"}));
  EXPECT_EQ(ps.received(), Lines({":VOLT 0.25", ":OUTP 0"}));
  EXPECT_EQ(PsOnReq, 0);
  EXPECT_EQ(DmmRngReq, (std::array<uint8_t, 11>{}));
}

// Only 15-byte replies "d.dddddddddE..." and 16-byte ones with a leading '-'
// are readings; anything else, 0.0, a reply nobody asked for and a reply
// split over two reads are dropped with the reading and the block unchanged.
TEST_F(References, RepliesOfTheRightShapeOnly) {
  auto& dmm = PlugDmm(2);
  OpenDmmWithReading(dmm, 2.0);
  dmm.setSilent(true);
  TickDmm(dmm);  // takes the waiting reply; its query gets none
  struct Case {
    QByteArray reply;
    bool accepted;
    double value;
    const char* label;
  };
  const Case cases[] = {
      {"1.23456789E+00\n", true, 1.23456789, "1.2345679 V"},
      {"-1.23456789E-03\n", true, -0.00123456789, "-0.0012346 V"},
      {"0.00000000E+00\n", false, 0, nullptr},
      {"-0.00000000E+00\n", false, 0, nullptr},
      {"+1.23456789E+00\n", false, 0, nullptr},
      {"1.2345678E+00\n", false, 0, nullptr},      // 14 bytes
      {"-1.23456789E+000\n", false, 0, nullptr},   // 17 bytes
      {"-1.23456789E+00\r\n", false, 0, nullptr},  // 17 bytes, '-', '.' and 'E' in place
      {"1.23456789E+000\n", false, 0, nullptr},    // 16 bytes without '-', '.' and 'E' in place
      {"1.23456789E+0000\n", false, 0, nullptr},   // 17 bytes without '-', '.' and 'E' in place
      {"1.2345678xE+00\n", false, 0, nullptr},     // does not convert
      {"12.3456789E+00\n", false, 0, nullptr},     // '.' out of place
      {"1.23456789E+00\r", true, 1.23456789, "1.2345679 V"},  // any terminator
      {"1.00000000E+00\n1.00000000E+00\n", false, 0, nullptr},  // two replies in one read
      {"9.87654321E+01\n", true, 98.7654321, "98.7654321 V"},
  };
  double last = 2.0;
  uint8_t count = DmmAvgN;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    dmm.queueReply(c.reply);
    TickDmm(dmm);  // reads nothing, sends the query the fake answers
    ASSERT_TRUE(Pending(static_cast<std::size_t>(c.reply.size())));
    TickDmm(dmm);
    if (c.accepted) {
      last = c.value;
      ++count;
      EXPECT_EQ(S().LabelMesDM3068->caption(), QString::fromLatin1(c.label));
    }
    EXPECT_DOUBLE_EQ(DmmVl, last);
    EXPECT_EQ(DmmAvgN, count);
    EXPECT_EQ(DmmQryPnd, 1);
  }

  // Split: the first part read alone, the rest at the next tick.
  const QByteArray reply = fakes::dm3068Reply(7.0);
  ASSERT_TRUE(dmm.send(reply.left(8)));
  ASSERT_TRUE(Pending(8));
  TickDmm(dmm);
  ASSERT_TRUE(dmm.send(reply.mid(8)));
  ASSERT_TRUE(Pending(7));
  TickDmm(dmm);
  EXPECT_DOUBLE_EQ(DmmVl, last);

  // Unsolicited: bytes taken at a tick that sends a range leave no query
  // waiting, so a reply that comes then is not a reading.
  ASSERT_TRUE(dmm.send("?\n"));
  ASSERT_TRUE(Pending(2));
  DmmRngReq[3] = 1;
  TickDmm(dmm);
  EXPECT_EQ(DmmQryPnd, 0);
  ASSERT_TRUE(dmm.send(fakes::dm3068Reply(5.0)));
  ASSERT_TRUE(Pending(15));
  TickDmm(dmm);
  EXPECT_DOUBLE_EQ(DmmVl, last);
  EXPECT_EQ(DmmAvgN, count);
}

// Readings 1..8 make a block: mean 4.5 and the ready flag; 9..15 keep the
// mean; the sixteenth gives the mean of 9..16. A reset starts a new block.
TEST_F(References, BlocksOfEightReadings) {
  auto& dmm = PlugDmm(1);
  std::atomic<int> next{0};
  OpenDmmWithReading(dmm, 0.5);
  RstDmmAvg();
  dmm.setSource([&next](bool) { return static_cast<double>(++next); });
  TickDmm(dmm);  // takes the 0.5 waiting since before the source changed
  RstDmmAvg();
  for (int reading = 1; reading <= 16; ++reading) {
    SCOPED_TRACE(reading);
    ASSERT_TRUE(Pending(15));
    TickDmm(dmm);
    ASSERT_EQ(DmmVl, reading);
    if (reading == 8) {
      EXPECT_EQ(DmmAvg, 4.5);
      EXPECT_EQ(DmmAvgRdy, 1);
      EXPECT_EQ(S().LabelMesDM3068Av->caption(), QStringLiteral("4.5000000 V"));
      DmmAvgRdy = 0;  // what the end of the service tick does
    } else if (reading == 16) {
      EXPECT_EQ(DmmAvg, 12.5);
      EXPECT_EQ(DmmAvgRdy, 1);
    } else {
      EXPECT_EQ(DmmAvg, reading < 8 ? 0.0 : 4.5);
      EXPECT_EQ(DmmAvgRdy, 0);
    }
  }
  RstDmmAvg();
  EXPECT_EQ(DmmAvg, 0.0);
  EXPECT_EQ(DmmAvgN, 0);
  EXPECT_EQ(DmmVl, 16.0);
}

// Pending ranges go out one a tick, lowest index first; no query goes out on
// a tick that sends a range; the query follows the unit of the last request.
TEST_F(References, RangesOneATickInFlagOrder) {
  auto& dmm = PlugDmm(4);
  OpenDmmWithReading(dmm, 3.25);
  S().ButtonDM3068Rng[7]->click();  // 20 mA
  S().ButtonDM3068Rng[2]->click();  // 20 V: the unit follows the last click
  S().ButtonDM3068Rng[8]->click();  // 200 mA
  EXPECT_EQ(DmmUnit, QStringLiteral(" A"));
  TickDmm(dmm);  // takes the reading of the last query, sends 20 V
  EXPECT_EQ(S().LabelMesDM3068->caption(), QStringLiteral("3.2500000 A"));
  TickDmm(dmm);
  TickDmm(dmm);
  TickDmm(dmm);
  EXPECT_EQ(dmm.received().mid(Lines({":MEASure:VOLTage:DC 4", ":MEASure:VOLTage:DC?", ":MEASure:VOLTage:DC?"}).size()),
            Lines({":MEASure:VOLTage:DC 2", ":MEASure:CURRent:DC 2", ":MEASure:CURRent:DC 3", ":MEASure:CURRent:DC?"}));
}

// Every manual button: its caption and the command it makes; a voltage
// button is followed by the output on; indexes 5 and 7 have no button.
TEST_F(References, EveryButtonSendsItsCommand) {
  auto& dmm = PlugDmm(5);
  auto& ps = PlugPs(6);
  dmm.setSilent(true);
  ServiceOn(true, true);
  TickDmm(dmm);
  const char* const dmmCaptions[11] = {"200mV", "2V", "20V", "200V", "1000V", "200uA", "2mA", "20mA", "200mA", "2A", "10A"};
  const char* const dmmNames[11] = {"ButtonDM3068200mV", "DM30682V",   "DM306820V", "DM3068200V", "DM30681000V", "DM3068200uA",
                                    "DM30682mA",         "DM306820mA", "DM3068200mA", "DM30682A",  "DM306810A"};
  for (int r = 0; r < 11; ++r) {
    SCOPED_TRACE(r);
    plat::Button* b = S().ButtonDM3068Rng[r];
    EXPECT_EQ(b->caption(), QString::fromLatin1(dmmCaptions[r]));
    EXPECT_EQ(b->objectName(), QString::fromLatin1(dmmNames[r]));
    b->click();
    EXPECT_EQ(DmmUnit, QString::fromLatin1(r < 5 ? " V" : " A"));
    TickDmm(dmm);
    const QByteArray expected = QByteArray(r < 5 ? ":MEASure:VOLTage:DC " : ":MEASure:CURRent:DC ") + QByteArray::number(r < 5 ? r : r - 5);
    EXPECT_EQ(dmm.commands().back(), expected);
    TickDmm(dmm);  // the query
  }

  struct Volt {
    int index;
    const char* caption;
    const char* name;
    const char* text;
  };
  const Volt volts[18] = {{0, "0.25V", "Button_M8812250mV", "0.25"}, {1, "0.5V", "Button_M8812500mV", "0.5"},
                          {2, "1V", "Button_M88121V", "1"},           {3, "2V", "Button_M88122V", "2"},
                          {4, "2.232V", "Button_M88122232V", "2.232"}, {5, nullptr, nullptr, "2.732"},
                          {6, "3V", "Button_M88123V", "3"},           {7, nullptr, nullptr, "3.232"},
                          {8, "3.732V", "Button_M88123732V", "3.732"}, {9, "4.5V", "Button_M88124V5", "4.5"},
                          {10, "5V", "Button_M88125V", "5"},          {11, "10V", "Button_M881210V", "10"},
                          {12, "15V", "Button_M881215V", "15"},       {13, "20V", "Button_M881220V", "20"},
                          {14, "30V", "Button_M881230V", "30"},       {15, "40V", "Button_M881240V", "40"},
                          {16, "60V", "Button_M881260V", "60"},       {17, "76V", "Button_M881276V", "76"}};
  QByteArray expected;
  int psCommands = 0;
  for (const Volt& v : volts) {
    SCOPED_TRACE(v.index);
    plat::Button* b = S().Button_M8812V[v.index];
    if (v.caption) {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->caption(), QString::fromLatin1(v.caption));
      EXPECT_EQ(b->objectName(), QString::fromLatin1(v.name));
      b->click();
      EXPECT_EQ(PsOnReq, 1);
    } else {
      EXPECT_EQ(b, nullptr);
      PsVReq[v.index] = 1;
      PsOnReq = 1;
    }
    // Each supply command is on the line before the next tick.
    TickDmm(dmm);
    ASSERT_TRUE(ps.waitCommands(++psCommands));
    TickDmm(dmm);
    ASSERT_TRUE(ps.waitCommands(++psCommands));
    expected += QByteArray(":VOLT ") + v.text + "\r\n:OUTP 1\r\n";
    EXPECT_EQ(ps.voltage(), QByteArray(v.text).toDouble());
  }
  EXPECT_EQ(ps.received(), expected);
  EXPECT_EQ(S().Button_M8812Off->objectName(), QStringLiteral("Button_M8812Off"));
  EXPECT_EQ(S().Button_M8812Off->caption(), QStringLiteral("Откл."));
  S().Button_M8812Off->click();
  Tick();
  ASSERT_TRUE(ps.waitCommands(psCommands + 1));
  EXPECT_EQ(ps.commands().back(), QByteArray(":OUTP 0"));
  EXPECT_FALSE(ps.outputOn());
}

// Off and then a voltage within one second: the voltage, the output on, then
// the output off, on three ticks; the output ends off.
TEST_F(References, OffRequestGoesAfterEveryVoltageAndOn) {
  auto& ps = PlugPs(9);
  ServiceOn(false, true);
  Tick();
  S().Button_M8812Off->click();
  S().Button_M8812V[4]->click();  // 2.232 V
  Tick();
  ASSERT_TRUE(ps.waitCommands(1));
  EXPECT_EQ(ps.received(), Lines({":VOLT 2.232"}));
  Tick();
  ASSERT_TRUE(ps.waitCommands(2));
  EXPECT_TRUE(ps.outputOn());
  Tick();
  ASSERT_TRUE(ps.waitCommands(3));
  Tick();
  EXPECT_FALSE(ps.waitCommands(4, 200));
  EXPECT_EQ(ps.received(), Lines({":VOLT 2.232", ":OUTP 1", ":OUTP 0"}));
  EXPECT_FALSE(ps.outputOn());
  EXPECT_EQ(ps.voltage(), 2.232);
}

// A multimeter that stops answering keeps its last reading, which is fresh
// only at the tick that took it and the next one; a hung-up line the same.
TEST_F(References, SilentMultimeterGoesStaleAfterTwoTicks) {
  auto& dmm = PlugDmm(3);
  OpenDmmWithReading(dmm, 4.75);
  EXPECT_EQ(FreshDmmVl(), 4.75);
  dmm.setSilent(true);
  TickDmm(dmm);  // takes the reply waiting: accepted at this tick
  EXPECT_EQ(FreshDmmVl(), 4.75);
  TickDmm(dmm);
  EXPECT_EQ(FreshDmmVl(), 4.75);  // accepted one tick before the last
  TickDmm(dmm);
  EXPECT_FALSE(FreshDmmVl());
  EXPECT_EQ(DmmVl, 4.75);
  EXPECT_EQ(DmmQryPnd, 1);

  dmm.setSilent(false);
  dmm.setReading(6.0);
  TickDmm(dmm);
  ASSERT_TRUE(Pending(15));
  TickDmm(dmm);
  EXPECT_EQ(FreshDmmVl(), 6.0);
  dmm.hangUp();
  for (int k = 0; k < 3; ++k) Tick();
  EXPECT_FALSE(FreshDmmVl());
  EXPECT_EQ(DmmVl, 0.0);  // the reading went with the device
  EXPECT_EQ(DmmPortState(), RefPortState::Failed);
}

// Clearing a box or leaving the service mode closes the port at the next
// tick; the multimeter's reading and block go and its labels show "?";
// request flags wait for the next opening and then go out in flag order.
TEST_F(References, SwitchingOffClosesAndRequestsWaitForTheNextOpening) {
  for (const bool byServiceMode : {false, true}) {
    SCOPED_TRACE(byServiceMode);
    auto& dmm = PlugDmm(byServiceMode ? 12 : 10);
    auto& ps = PlugPs(byServiceMode ? 13 : 11);
    ServiceOn(true, true);
    OpenDmmWithReading(dmm, 1.25);
    DmmAvgRdy = 1;
    if (byServiceMode) {
      SrvcMd = 0;
    } else {
      S().CheckB_DM3068->setCheckedState(false);
      S().CheckB_M8812->setCheckedState(false);
    }
    Tick();
    EXPECT_EQ(DmmPortState(), RefPortState::Closed);
    EXPECT_EQ(PsPortState(), RefPortState::Closed);
    EXPECT_EQ(S().Lbl_CmAccssDM3068->caption(), QString());
    EXPECT_EQ(S().Lbl_CmAccssM8812->caption(), QString());
    EXPECT_EQ(S().LabelMesDM3068->caption(), QStringLiteral("?"));
    EXPECT_EQ(S().LabelMesDM3068Av->caption(), QStringLiteral("?"));
    EXPECT_EQ(DmmVl, 0.0);
    EXPECT_EQ(DmmAvgN, 0);
    EXPECT_EQ(DmmAvgRdy, 0);
    EXPECT_FALSE(FreshDmmVl());

    DmmRngReq[3] = 1;
    PsVReq[9] = 1;
    PsOffReq = 1;
    for (int k = 0; k < 2; ++k) Tick();
    EXPECT_EQ(DmmRngReq[3], 1);
    EXPECT_EQ(PsVReq[9], 1);
    ServiceOn(true, true);
    const int before = static_cast<int>(dmm.commands().size());
    TickDmm(dmm);
    ASSERT_TRUE(ps.waitCommands(1));
    TickDmm(dmm);
    ASSERT_TRUE(ps.waitCommands(2));
    TickDmm(dmm);
    const QList<QByteArray> after = dmm.commands().mid(before);
    EXPECT_EQ(after, (QList<QByteArray>{":MEASure:VOLTage:DC 3", ":MEASure:VOLTage:DC 4", ":MEASure:VOLTage:DC?"}));
    EXPECT_EQ(ps.received(), Lines({":VOLT 4.5", ":OUTP 0"}));
    CloseReferencePorts();
    EXPECT_EQ(DmmPortState(), RefPortState::Closed);
    EXPECT_EQ(PsPortState(), RefPortState::Closed);
    S().CheckB_DM3068->setCheckedState(false);
    S().CheckB_M8812->setCheckedState(false);
    Tick();
  }
}

// A supply that takes no byte (its line stalled) never holds up the tick:
// the commands go to the port's own writer. A tick that wrote itself would
// wait out the port's 2 s without progress once the line's buffers are full
// (the 3000 ticks take a few ms in all).
TEST_F(References, StalledSupplyNeverHoldsUpTheTick) {
  fakes::PtyPeer stalled;  // nobody reads its master side
  ASSERT_TRUE(stalled.isOpen());
  plat::SerialPort::setPathResolver([&](int) { return stalled.slavePath(); });
  S().ComboB_M8812CmNm->setItemIndex(0);
  ServiceOn(false, true);
  Tick();
  ASSERT_EQ(PsPortState(), RefPortState::Open);
  const HeldSince total;
  qint64 slowest = 0;
  for (int k = 0; k < 3000; ++k) {  // far beyond what the line's buffers hold
    PsVReq[16] = 1;
    const HeldSince one;
    RSTmrTimer();
    slowest = std::max(slowest, one.ms());
  }
  EXPECT_LT(slowest, fakes::kServedMs);
  EXPECT_LT(total.ms(), 5000);
  EXPECT_FALSE(stalled.readSome(10000).isEmpty());  // the first command went out
}

// A supply whose line is held for 3 s (it stops reading and its line fills)
// in the middle of a sequence of requests gets every command afterwards, once
// each and in order, ":OUTP 0" last. Meanwhile the ticks go on unhindered,
// nothing more is handed to the port and no request counts as served.
TEST_F(References, AHeldSupplyLineDelaysCommandsAndDropsNone) {
  auto& ps = PlugPs(9);
  ServiceOn(false, true);
  Tick();
  ASSERT_EQ(PsPortState(), RefPortState::Open);
  QByteArray sent;
  for (int k : {13, 2}) {  // served while the supply reads
    PsVReq[static_cast<std::size_t>(k)] = 1;
    sent += QByteArray(":VOLT ") + kVolts[k] + "\r\n";
    Tick();
    ASSERT_TRUE(Written(10000));
  }
  ps.holdLine(true);
  ASSERT_TRUE(FillHeldSupplyLine(sent));
  // A voltage with the output on, then a stop's output off, while held.
  PsVReq[13] = 1;
  PsOnReq = 1;
  PsOffReq = 1;
  sent += Lines({":VOLT 20", ":OUTP 1", ":OUTP 0"});
  QElapsedTimer held;
  held.start();
  qint64 slowest = 0;
  while (held.elapsed() < 3000) {
    const HeldSince one;
    RSTmrTimer();
    slowest = std::max(slowest, one.ms());
    EXPECT_EQ(PsOffReq, 1);
    EXPECT_FALSE(ReferenceCommandsWritten());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(slowest, fakes::kServedMs);
  ps.holdLine(false);
  for (int k = 0; k < 50 && (PsOffReq || PsOnReq || PsVReq != std::array<uint8_t, 18>{}); ++k) {
    ASSERT_TRUE(Written(10000));
    Tick();
  }
  ASSERT_TRUE(Written(10000));
  ASSERT_TRUE(ps.waitCommands(static_cast<int>(sent.count('\n'))));
  EXPECT_FALSE(ps.waitCommands(static_cast<int>(sent.count('\n')) + 1, 200));
  EXPECT_EQ(ps.received().size(), sent.size());
  EXPECT_TRUE(ps.received() == sent);  // the whole stream, once each, in order
  EXPECT_EQ(ps.commands().back(), QByteArray(":OUTP 0"));
  EXPECT_FALSE(ps.outputOn());
  EXPECT_EQ(PsOffReq, 0);
}

// The rest commands of the window's close: an output-off request waiting
// reaches the supply after the command being written and ahead of the other
// requests waiting, which do not go; the multimeter's 1000 V range likewise
// goes after its query and ahead of another range asked. A line that stays
// held keeps the output-off unwritten (the close's bound ends its wait), and
// the port's close leaves the request waiting for the next opening.
TEST_F(References, TheWindowsCloseWritesTheRestCommandsAfterTheCommandInFlight) {
  auto& ps = PlugPs(9);
  auto& dmm = PlugDmm(8);
  ServiceOn(true, true);
  TickDmm(dmm);  // the opening: the 1000 V range
  PsVReq[13] = 1;
  PsOnReq = 1;
  RSTmrTimer();  // ":VOLT 20" and the measure query on their way
  PsOffReq = 1;  // a run stopped within the same second
  DmmRngReq[2] = 1;
  DmmRngReq[4] = 1;
  EXPECT_TRUE(fakes::waitUntil(WriteReferenceRest));
  CloseReferencePorts();
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
  EXPECT_EQ(DmmPortState(), RefPortState::Closed);
  ASSERT_TRUE(ps.waitCommands(2));
  EXPECT_EQ(ps.received(), Lines({":VOLT 20", ":OUTP 0"}));
  EXPECT_FALSE(ps.outputOn());
  EXPECT_EQ(PsOffReq, 0);
  EXPECT_EQ(PsVReq[13], 0);
  EXPECT_EQ(PsOnReq, 1);
  ASSERT_TRUE(dmm.waitCommands(3));
  EXPECT_EQ(dmm.received(), Lines({":MEASure:VOLTage:DC 4", ":MEASure:VOLTage:DC?", ":MEASure:VOLTage:DC 4"}));
  EXPECT_EQ(DmmRngReq[4], 0);
  EXPECT_EQ(DmmRngReq[2], 1);

  auto& stuck = PlugPs(10);
  PsOnReq = 0;
  ServiceOn(false, true);
  Tick();
  ASSERT_EQ(PsPortState(), RefPortState::Open);
  stuck.holdLine(true);
  QByteArray sent;
  ASSERT_TRUE(FillHeldSupplyLine(sent));
  PsOffReq = 1;
  EXPECT_FALSE(fakes::waitUntil(WriteReferenceRest, 2 * fakes::kServedMs));
  CloseReferencePorts();
  EXPECT_EQ(PsPortState(), RefPortState::Closed);
  EXPECT_EQ(PsOffReq, 1);
  stuck.holdLine(false);
}

// A command not yet written whole when its port goes (the line hangs up, or
// the device's box is unticked while the line is held) still counts as
// requested: it goes out after the next opening. A stop's ":OUTP 0" caught
// so leaves the supply off once it is back, behind another port.
TEST_F(References, ACommandNotWrittenWholeWhenItsPortGoesIsSentAfterTheNextOpening) {
  for (const bool hangUp : {true, false}) {
    SCOPED_TRACE(hangUp ? "the line hung up" : "the box unticked");
    ResetServiceState();
    auto& ps = PlugPs(hangUp ? 13 : 14);
    ServiceOn(false, true);
    Tick();
    ASSERT_EQ(PsPortState(), RefPortState::Open);
    ps.holdLine(true);
    // Output-off commands, one a tick, until one stays on its way.
    bool held = false;
    for (int k = 0; k < 20000 && !held; ++k) {
      PsOffReq = 1;
      RSTmrTimer();
      held = !Written(2 * fakes::kServedMs);
    }
    ASSERT_TRUE(held);
    ASSERT_EQ(PsOffReq, 2);  // on its way
    if (hangUp)
      ps.hangUp();
    else
      S().CheckB_M8812->setCheckedState(false);
    RSTmrTimer();
    EXPECT_EQ(PsPortState(), hangUp ? RefPortState::Failed : RefPortState::Closed);
    EXPECT_EQ(PsOffReq, 1) << "counted as served";
    // The supply back behind another port, switched off and on.
    auto& back = PlugPs(hangUp ? 15 : 16);
    S().CheckB_M8812->setCheckedState(false);
    Tick();
    S().CheckB_M8812->setCheckedState(true);
    Tick();
    ASSERT_EQ(PsPortState(), RefPortState::Open);
    ASSERT_TRUE(back.waitCommands(1));
    EXPECT_EQ(back.received(), Lines({":OUTP 0"}));
    ps.holdLine(false);
    CloseReferencePorts();
    S().CheckB_M8812->setCheckedState(false);
    Tick();
  }
}

// A reference whose line hangs up (its adapter pulled) is found at the next
// tick: "Error!", the multimeter's reading gone as at a failed opening, no
// command and no new opening until its device is switched off and on; the
// requests made meanwhile wait for that opening.
TEST_F(References, AHungUpPortFailsUntilItsDeviceIsSwitchedOffAndOn) {
  for (const bool supply : {false, true}) {
    SCOPED_TRACE(supply ? "supply" : "multimeter");
    ResetServiceState();
    plat::Label* status = supply ? S().Lbl_CmAccssM8812 : S().Lbl_CmAccssDM3068;
    auto state = [supply] { return supply ? PsPortState() : DmmPortState(); };
    plat::CheckBox* box = supply ? S().CheckB_M8812 : S().CheckB_DM3068;
    auto& dmm = PlugDmm(supply ? 3 : 1);
    auto& ps = PlugPs(supply ? 4 : 2);
    OpenDmmWithReading(dmm, 2.5);
    ServiceOn(true, true);
    Tick();
    ASSERT_EQ(PsPortState(), RefPortState::Open);
    ASSERT_TRUE(Written(10000));
    if (supply)
      ps.hangUp();
    else
      dmm.hangUp();
    DmmRngReq[3] = 1;
    PsVReq[6] = 1;
    PsOnReq = 1;
    PsOffReq = 1;
    Tick();
    EXPECT_EQ(state(), RefPortState::Failed);
    EXPECT_EQ(status->caption(), QStringLiteral("Error!"));
    if (!supply) {
      EXPECT_EQ(S().LabelMesDM3068->caption(), QStringLiteral("0.0000000 V"));
      EXPECT_EQ(S().LabelMesDM3068Av->caption(), QStringLiteral("0.0000000 V"));
      EXPECT_EQ(DmmVl, 0.0);
      EXPECT_FALSE(FreshDmmVl());
    }
    // The device back behind another port: still failed until switched off and on.
    fakes::FakeDm3068* dmmBack = supply ? nullptr : &PlugDmm(5);
    fakes::FakeM8812* psBack = supply ? &PlugPs(6) : nullptr;
    for (int k = 0; k < 3; ++k) Tick();
    EXPECT_EQ(state(), RefPortState::Failed);
    EXPECT_EQ(status->caption(), QStringLiteral("Error!"));
    EXPECT_EQ(supply ? PsOffReq : DmmRngReq[3], 1);
    box->setCheckedState(false);
    Tick();
    EXPECT_EQ(state(), RefPortState::Closed);
    EXPECT_EQ(status->caption(), QString());
    box->setCheckedState(true);
    Tick();
    EXPECT_EQ(state(), RefPortState::Open);
    EXPECT_EQ(status->caption(), QStringLiteral("Ok"));
    // The waiting requests go out, one a tick; a waiting output-off keeps
    // the supply's output off (the output-on before it is not sent).
    if (psBack) {
      ASSERT_TRUE(psBack->waitCommands(1));
      Tick();
      ASSERT_TRUE(psBack->waitCommands(2));
      EXPECT_EQ(psBack->received(), Lines({":VOLT 3", ":OUTP 0"}));
    } else {
      ASSERT_TRUE(dmmBack->waitCommands(1));
      Tick();
      ASSERT_TRUE(dmmBack->waitCommands(2));
      EXPECT_EQ(dmmBack->received(), Lines({":MEASure:VOLTage:DC 3", ":MEASure:VOLTage:DC 4"}));
    }
    CloseReferencePorts();
    S().CheckB_DM3068->setCheckedState(false);
    S().CheckB_M8812->setCheckedState(false);
    Tick();
  }
}

// The boxes show and hide together; the manual controls are enabled only by
// hand with their device's box set; the rest position of the switch.
TEST_F(References, PanelRules) {
  for (const bool shown : {true, false}) {
    ShowReferencePanels(shown);
    for (plat::GroupBox* g : {S().GroupB_KMTR, S().GroupB_DM3068, S().GroupB_M8812}) EXPECT_EQ(g->visible(), shown);
  }
  struct Case {
    bool byHand, dmm, ps, sw;
  };
  const Case cases[] = {{true, true, false, false}, {true, false, true, false}, {true, false, false, true},
                        {false, true, true, true},  {true, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.byHand << c.dmm << c.ps << c.sw);
    S().CheckB_DM3068->setCheckedState(c.dmm);
    S().CheckB_M8812->setCheckedState(c.ps);
    S().CheckB_KMTR->setCheckedState(c.sw);
    EnableReferenceControls(c.byHand);
    for (auto* b : S().ButtonDM3068Rng) EXPECT_EQ(b->enabled(), c.byHand && c.dmm);
    EXPECT_EQ(S().ComboB_DM3068CmNm->enabled(), c.byHand && c.dmm);
    int supplyButtons = 0;
    for (auto* b : S().Button_M8812V) {
      if (!b) continue;
      ++supplyButtons;
      EXPECT_EQ(b->enabled(), c.byHand && c.ps);
    }
    EXPECT_EQ(supplyButtons, 16);
    EXPECT_EQ(S().Button_M8812Off->enabled(), c.byHand && c.ps);
    EXPECT_EQ(S().ComboB_M8812CmNm->enabled(), c.byHand && c.ps);
    const auto radios = S().GroupB_KMTR->findChildren<plat::RadioButton*>();
    EXPECT_EQ(radios.size(), 49);
    for (auto* r : radios) EXPECT_EQ(r->enabled(), c.byHand && c.sw) << r->objectName().toStdString();
  }

  S().RdBClbtrTCh[4]->setCheckedState(true);
  S().RdBClbtrISns->setCheckedState(true);
  S().RdBClbtrPPS->setCheckedState(true);
  S().RdBClbtrIRng[6]->setCheckedState(true);
  ClbtrCmdAtRest();
  for (auto* b : {S().RdBClbtrPChNo, S().RdBClbtrSnsNo, S().RdBClbtrPSNo, S().RdBClbtrIRng[0]}) EXPECT_TRUE(b->checked());
  for (auto* b : {S().RdBClbtrTCh[4], S().RdBClbtrISns, S().RdBClbtrPPS, S().RdBClbtrIRng[6]}) EXPECT_FALSE(b->checked());
}

// Port lists and fixed captions of the two boxes.
TEST_F(References, PortListsAndCaptions) {
  const QStringList dmm = S().ComboB_DM3068CmNm->items();
  const QStringList ps = S().ComboB_M8812CmNm->items();
  ASSERT_EQ(dmm.size(), 99);
  ASSERT_EQ(ps.size(), 99);
  EXPECT_EQ(dmm.front(), QStringLiteral("COM 1"));
  EXPECT_EQ(dmm.back(), QStringLiteral("COM 99"));
  EXPECT_EQ(ps.front(), QStringLiteral("COM1"));
  EXPECT_EQ(ps.back(), QStringLiteral("COM99"));
  EXPECT_EQ(S().ComboB_DM3068CmNm->itemIndex(), 0);
  EXPECT_EQ(S().ComboB_M8812CmNm->itemIndex(), 0);
  EXPECT_EQ(S().ComboB_DM3068CmNm->parentWidget(), S().GroupB_DM3068);
  EXPECT_EQ(S().ComboB_M8812CmNm->parentWidget(), S().GroupB_M8812);
  EXPECT_EQ(S().GroupB_DM3068->caption(), QStringLiteral(" DM3068 - Образцовый мультиметр "));
  EXPECT_EQ(S().GroupB_M8812->caption(), QStringLiteral(" M8812 "));
  EXPECT_EQ(S().LabelMesDM3068->caption(), QStringLiteral("?"));
  EXPECT_LE(S().GroupB_DM3068->width(), 300);
  EXPECT_LE(S().GroupB_DM3068->height(), 170);
  EXPECT_LE(S().GroupB_M8812->width(), 300);
  EXPECT_LE(S().GroupB_M8812->height(), 200);
  EXPECT_LE(S().GroupB_KMTR->width(), 600);
  EXPECT_LE(S().GroupB_KMTR->height(), 300);
}

}  // namespace
