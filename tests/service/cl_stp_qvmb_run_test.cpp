// A whole automatic calibration of channels 1 and 2 of a QVMB2 against the
// bench of fakes (the analyzer on loopback following the mode commands, the
// switch on loopback following the radios, the multimeter and the supply on
// pseudo-terminals), ticks called directly; the saved report equals the
// fixture golden/qvmb2_calibration.txt, worked out by qvmb2_calibration.py
// from the calibration rules and this bench. These tests use 127.0.0.20 and
// 127.0.0.21, port 5003.
#include <QFile>
#include <array>
#include <vector>
#include <QDateTime>
#include <cmath>

#include "bench_fixture.h"
#include "platform/cp1251.h"
#include "run/results/result_headers.h"

namespace servicetest {
namespace {

// What the analyzer drives through the shunt in each current mode: sub-ranges
// 3, 2, 1, 0, service and main sensor, charge positive.
double testCurrent(uint8_t mode) {
  if (mode < 96 || mode > 118) return 0;
  const int k = mode - 96;
  if (k % 3 == 2) return 0;  // between the points of a direction
  static constexpr double kAmps[] = {0.083127, 0.431873, 1.628337, 8.311327};
  const double amps = kAmps[k / 6];
  return (k % 6) < 3 ? amps : -amps;
}

// The analyzer's least significant bit in a current mode.
double currentLsb(uint8_t mode) {
  static constexpr double kService[] = {0.00001, 0.00005, 0.0002, 0.001};
  static constexpr double kMain[] = {0.00000001, 0.00000005, 0.0000002, 0.000001};
  const int k = mode - 96;
  return (k % 3 == 0 ? kService : kMain)[k / 6];
}

QString goldenPath() { return QStringLiteral(QT_TESTCASE_SOURCEDIR "/service/golden/qvmb2_calibration.txt"); }

QStringList cp1251Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  QStringList lines = plat::fromCp1251(bytes).split(QStringLiteral("\r\n"));
  lines.removeLast();
  return lines;
}

class QvmBCalibrationRun : public BenchTest {
 protected:
  // The bench with a QVMB2 whose channels follow the rules below, the
  // calibration started automatically on the given channels.
  void startOn(const char* switchAddress, const char* analyzerAddress, std::initializer_list<int> channels) {
    makeBench(switchAddress);
    fakes::ServiceAnalyzer& qvm = makeAnalyzer(analyzerAddress, kQVMB2);
    // The object is on in the modes that drive the channel; the analyzer
    // drives the test current of the current modes.
    qvm.beforeFrame = [this](fakes::ServiceAnalyzer& a) {
      double amps = 0;
      for (int k = 0; k < 2; ++k) {
        const uint8_t m = a.state[static_cast<std::size_t>(k)];
        std::vector<int>& seen = modesSeen[static_cast<std::size_t>(k)];
        if (seen.empty() || seen.back() != m) seen.push_back(m);
        a.objOn[static_cast<std::size_t>(k)] = m >= 81 && m <= 118;
        amps += testCurrent(m);
      }
      bench->setDeviceCurrent(amps);
    };
    // Until it is sent a reference the analyzer reads with a gain error of
    // its own; once sent one it reports that reference.
    qvm.measure = [this](int ch, uint8_t mode, int32_t value) -> int32_t {
      const bool temperature = mode == 120 || mode == 122;
      const int32_t sent = temperature ? value : (value & 0xFFFFFF);
      if (sent != 0) return sent;
      const double e = ((mode * 7 + ch * 3) % 11 - 5) * 0.0002;
      const fakes::BenchState s = bench->state();
      if (temperature) return static_cast<int32_t>(std::floor(((s.supplyOutput - 2.732) * 100 + e * 500) / 0.01 + 0.5));
      if (mode == 84 || mode == 86) return static_cast<int32_t>(std::floor(s.supplyOutput * (1 + e) / 0.002 + 0.5));
      if (mode == 88 || mode == 90) return static_cast<int32_t>(std::floor(s.supplyOutput * (1 + e) / 0.000002 + 0.5));
      if (testCurrent(mode) != 0)
        return static_cast<int32_t>(std::floor(std::fabs(s.deviceCurrent) * (1 + e) / currentLsb(mode) + 0.5));
      return 0;
    };
    seconds(2);
    ASSERT_EQ(AnlzLnk, 1);
    ASSERT_EQ(KmtrLnk, 1);
    chooseAutomatic(/*calibration=*/true, channels);
    ASSERT_TRUE(S().ButtonClStart->enabled());
    started = QDateTime::currentDateTime();
    S().ButtonClStart->click();
    startedBy = QDateTime::currentDateTime();
    ASSERT_EQ(ClRun, 1);
  }
  auto lines() { return S().Memo_ClRprt->lines(); }

  QDateTime started, startedBy;
  // The modes each channel reported, in order, each change once.
  std::array<std::vector<int>, 2> modesSeen;
};

TEST_F(QvmBCalibrationRun, TwoChannelsAgainstTheBenchGiveTheWorkedOutReport) {
  startOn("127.0.0.20", "127.0.0.21", {1, 2});
  ASSERT_FALSE(HasFatalFailure());
  const fakes::ServiceAnalyzer& qvm = *analyzer;
  int elapsed = 0;
  int highestStep = 0;
  while (ClMdOn && elapsed < 1200) {
    second();
    highestStep = std::max<int>(highestStep, ClVrfStp);
    ++elapsed;
  }
  ASSERT_EQ(ClMdOn, 0) << "stopped at step " << int(ClVrfStp) << " of channel " << int(ClVrfCh);
  // On a stop, what the supply was told says which reference never came.
  EXPECT_EQ(highestStep, 58) << "supply commands: " << bench->supply().commands().join(' ').toStdString()
                             << "; multimeter reading " << DmmVl;
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Калибровка выбранных каналов успешно заверешена!")}));
  EXPECT_EQ(ClRun, 0);
  // Each channel went through every mode from 80 to 122 in order and back
  // to normal mode.
  std::vector<int> modes{1};
  for (int m = 80; m <= 122; ++m) modes.push_back(m);
  modes.push_back(1);
  EXPECT_EQ(modesSeen[0], modes);
  EXPECT_EQ(modesSeen[1], modes);
  EXPECT_EQ(qvm.lastChannel(), 2);
  // Past its last channel ClVrfCh names the QVMB2's channel 3: no request is left for it.
  expectOnlyPolls(3);

  // The report as saved.
  const QString saved = dir.path() + QStringLiteral("/report.txt");
  dialogs.fileAnswers.push_back(saved);
  Button_ClRprtSvClick();
  const QStringList got = cp1251Lines(saved);
  QStringList want = cp1251Lines(goldenPath());
  ASSERT_FALSE(want.isEmpty()) << goldenPath().toStdString();
  ASSERT_GE(got.size(), 6);
  // The start's date and time (the header's form at one of the seconds the
  // start took); the rest as the fixture has it.
  QStringList startTimes;
  for (QDateTime t = started; t <= startedBy.addSecs(1); t = t.addSecs(1)) startTimes << ResultDateTimeText(t);
  EXPECT_TRUE(startTimes.contains(got[4])) << got[4].toStdString();
  want[4] = got[4];
  EXPECT_EQ(got.size(), want.size());
  for (qsizetype k = 0; k < std::min(got.size(), want.size()); ++k)
    EXPECT_EQ(got[k].toStdString(), want[k].toStdString()) << "line " << k + 1;
}

// A multimeter whose replies stop being readable (a garbled line is dropped)
// leaves no fresh reading: the point takes no reading and is not accepted,
// however long the step has lasted, until readings come again.
TEST_F(QvmBCalibrationRun, APointWaitsWhileTheMultimeterGivesNoFreshReading) {
  startOn("127.0.0.22", "127.0.0.23", {1});
  ASSERT_FALSE(HasFatalFailure());
  // Up to the first reading of UBt.
  for (int k = 0; k < 200 && !(ClVrfStp == 8 && S().Memo_ClRprt->lastLine().startsWith(QStringLiteral("  20."))); ++k) second();
  ASSERT_EQ(ClVrfStp, 8);
  for (int k = 0; k < 8; ++k) bench->multimeter().queueReply("2.00000000E+01XY\n");  // 17 bytes: dropped
  // The reply already on its way, and the one-tick grace of a reading.
  seconds(2);
  const auto n = lines().size();
  seconds(6);
  EXPECT_EQ(lines().size(), n);
  EXPECT_EQ(ClVrfStp, 8);
  EXPECT_GE(ClVrfStpTmr, 7);
  EXPECT_FALSE(FreshDmmVl().has_value());
  for (int k = 0; k < 6 && ClVrfStp == 8; ++k) second();
  ASSERT_EQ(ClVrfStp, 9) << "accepted once readings come again";
  EXPECT_GT(lines().size(), n);
  EXPECT_TRUE(S().Memo_ClRprt->lastLine().endsWith(QStringLiteral(" Ок.")));
  ButtonClAbortClick();
}

}  // namespace
}  // namespace servicetest
