// The verification of a mid-voltage analyzer against the whole bench: the
// multimeter and supply on pseudo-terminals, the switch and the analyzer on
// loopback (127.0.0.42 to 127.0.0.45, port 5003), one simulated second at a
// time. The analyzer follows the mode commands and reports what it measures
// with a deviation of its own; the multimeter has an error of its own.
#include <QDateTime>
#include <QFile>
#include <cmath>

#include "bench_fixture.h"
#include "run/results/result_headers.h"

namespace servicetest {
namespace {

// The bench's physics, as the golden report's derivation states it
// (golden/vrf_qvmb_two_channels.py): the multimeter reads
// ideal x (1 + kGain) + kOffset; the analyzer drives its set point in
// service-sensor units and reports each quantity in its own units, rounded,
// plus the channel's deviation.
constexpr double kGain = 1.5e-4, kOffset = 2e-6;
struct Deviation {
  int32_t volts, service, main, temperature, rawShuntT;
};
constexpr Deviation kDeviation[2] = {{1, 2, -150, 7, 1620}, {-3, -1, 420, -12, 1585}};
constexpr double kServiceLsb[4] = {1e-3, 2e-4, 5e-5, 1e-5};  // sub-range 0 .. 3
constexpr double kMainLsb[4] = {1e-6, 2e-7, 5e-8, 1e-8};

// Current modes 136 to 158 (not the preparations): the sub-range and whether
// the main sensor is measured.
bool currentMode(uint8_t mode, int& range, bool& main) {
  if (mode < 136 || mode > 158 || (mode - 135) % 3 == 0) return false;
  range = 3 - (mode - 135) / 3 / 2;
  main = (mode - 135) % 3 == 2;
  return true;
}

void usePhysics(fakes::ServiceAnalyzer& a, fakes::ReferenceBench& b) {
  b.setMeterError(kGain, kOffset);
  a.beforeFrame = [&b](fakes::ServiceAnalyzer& an) {
    // The object is switched on in the modes that drive or read it.
    for (std::size_t k = 0; k < an.objOn.size(); ++k) an.objOn[k] = an.state[k] >= 130 && an.state[k] <= 158;
    double amps = 0;
    int range = 0;
    bool main = false;
    const int ch = an.lastChannel();
    if (ch >= 1 && ch <= 12 && currentMode(an.state[static_cast<std::size_t>(ch - 1)], range, main))
      amps = an.lastValue() * kServiceLsb[range];
    b.setDeviceCurrent(amps);
  };
  a.measure = [&b](int ch, uint8_t mode, int32_t value) -> int32_t {
    if (ch < 1 || ch > 2) return 0;
    const Deviation& d = kDeviation[ch - 1];
    const double v = b.supply().output();
    int range = 0;
    bool main = false;
    if (mode == 131 || mode == 132) return static_cast<int32_t>(std::lround(v / 0.002)) + d.volts;
    if (mode == 133 || mode == 134) return static_cast<int32_t>(std::lround(v / 0.000002)) + d.volts;
    if (mode == 160) return static_cast<int32_t>(std::lround((v - 2.732) * 100 / 0.01)) + d.temperature;
    if (currentMode(mode, range, main)) {
      const double amps = std::abs(value * kServiceLsb[range]);
      return static_cast<int32_t>(std::lround(amps / (main ? kMainLsb[range] : kServiceLsb[range]))) + (main ? d.main : d.service);
    }
    return 0;
  };
  a.shuntTemperature = [&a] {
    const int ch = a.lastChannel();
    return ch >= 1 && ch <= 2 ? kDeviation[ch - 1].rawShuntT : 1600;
  };
}

class VrfQvmBBench : public BenchTest {
 protected:
  // The bench with a two-channel analyzer, unlocked for automatic
  // verification, boxes 1 and 2 checked.
  fakes::ServiceAnalyzer& prepare(const char* switchAddress, const char* analyzerAddress) {
    makeBench(switchAddress);
    auto& qvm = makeAnalyzer(analyzerAddress, kQVMB2);
    usePhysics(qvm, *bench);
    seconds(2);
    EXPECT_EQ(AnlzLnk, 1);
    EXPECT_EQ(KmtrLnk, 1);
    chooseAutomatic(/*calibration=*/false, {1, 2});
    return qvm;
  }
  // Seconds until the run is over (or the limit).
  int runToEnd(int limit) {
    int n = 0;
    while (VrfMdOn && n < limit) {
      second();
      ++n;
    }
    return n;
  }
};

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(VrfQvmBBench, ATwoChannelVerificationWritesTheReportOfTheGoldenFile) {
  auto& qvm = prepare("127.0.0.42", "127.0.0.43");
  ASSERT_TRUE(S().ButtonClStart->enabled());
  const QDateTime before = QDateTime::currentDateTime();
  S().ButtonClStart->click();
  const QDateTime after = QDateTime::currentDateTime();
  ASSERT_EQ(VrfRun, 1);
  ASSERT_EQ(ClVrfCh, 1);

  const int secondsTaken = runToEnd(4000);
  ASSERT_EQ(VrfMdOn, 0) << "the run did not end; step " << int(ClVrfStp) << " of channel " << int(ClVrfCh);
  EXPECT_EQ(VrfRun, 0);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("  Поверка выбранных каналов заверешена!")});
  EXPECT_GT(secondsTaken, 2 * 1200);
  EXPECT_EQ(qvm.state[0], 1);  // both channels back in normal mode
  EXPECT_EQ(qvm.state[1], 1);
  // Past its last channel ClVrfCh names the QVMB2's channel 3: the mode
  // request of the channel's end is not left to go there.
  expectOnlyPolls(3);
  second();  // the supply's last command goes out
  EXPECT_TRUE(fakes::waitUntil([&] { return !bench->supply().outputOn(); }));

  const QString path = dir.file(QStringLiteral("report.txt"));
  dialogs.fileAnswers.push_back(path);
  S().Button_ClRprtSv->click();
  QList<QByteArray> got = fileBytes(path).split('\n');
  QList<QByteArray> want = fileBytes(QStringLiteral(QT_TESTCASE_SOURCEDIR "/service/golden/vrf_qvmb_two_channels.txt")).split('\n');
  ASSERT_GT(want.size(), 1000);
  ASSERT_EQ(got.size(), want.size());
  // The third line is the start's date and time.
  const QString when = QString::fromLatin1(got[2]).trimmed();
  EXPECT_TRUE(when == ResultDateTimeText(before) || when == ResultDateTimeText(after)) << when.toStdString();
  got[2] = want[2];
  for (qsizetype i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
}

}  // namespace
}  // namespace servicetest
