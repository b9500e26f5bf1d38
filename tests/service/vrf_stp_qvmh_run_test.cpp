// Whole high-power verifications against the bench of fakes, through the
// program's own links and reference ticks: each instrument follows the modes
// it is commanded, drives the set current through the switch's shunt and
// sends the block of what it measures; the multimeter reads the supply or the
// shunt. These tests use 127.0.0.52 to 127.0.0.59, port 5003.
#include <QFile>

#include "bench_fixture.h"
#include "comm/link_state.h"
#include "vrf_stp_qvmh_devices.h"

namespace servicetest {
namespace {

class VrfQvmHRun : public BenchTest {
 protected:
  // The references with the shunts of the high-power sub-ranges.
  void makeHighPowerBench(const char* switchAddress) {
    makeBench(switchAddress);
    const std::pair<int, double> shunts[] = {{1, 0.5004599226689328}, {2, 0.9988154049297534}, {3, 2.476023427143258},
                                             {4, 5.148047551485624},  {6, 24.76311603203753},  {8, 124.0299309029255}};
    for (auto [code, g] : shunts) bench->setShuntConductance(code, g);
  }

  // Instrument n plays `physics` at every status frame: its object flag and
  // sub-range by the mode it is in, its temperature, its block, and the
  // current it drives through the bench (all instruments' currents add up;
  // an idle one drives none).
  void play(int n, const QvmhInstrument& physics) {
    physicsOf[n] = physics;
    fakes::ServiceInstrument& dev = *instruments[n];
    dev.sendBlock = true;
    dev.beforeFrame = [this, n](fakes::ServiceInstrument& d) {
      const QvmhInstrument& p = physicsOf[n];
      d.objOn = QvmhInstrument::objectOn(d.state);
      d.stepRange = static_cast<uint8_t>(QvmhInstrument::subRange(d.state) << 6);
      d.tInv = static_cast<uint8_t>(50 + p.temperature);
      d.block = p.block(d.state, d.lastValue(), bench->state().supplyOutput);
      drives[n] = p.current(d.state, d.lastValue());
      double sum = 0;
      for (auto [k, amps] : drives) sum += amps;
      bench->setDeviceCurrent(sum);
    };
  }

  // Ticks the instruments n and starts an automatic verification.
  void startVerification(std::initializer_list<int> ticked) {
    chooseAutomatic(/*calibration=*/false, ticked);
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(VrfRun, 1);
  }

  // Simulated seconds until the run has ended (at most n).
  void runToEnd(int n) {
    for (int k = 0; k < n && VrfMdOn; ++k) second();
    ASSERT_EQ(VrfMdOn, 0) << "instrument " << int(ClVrfCh) << ", step " << int(ClVrfStp);
  }

  QByteArray savedReport() {
    const QString path = dir.file(QStringLiteral("report.txt"));
    dialogs.fileAnswers.push_back(path);
    S().Button_ClRprtSv->click();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  std::map<int, QvmhInstrument> physicsOf;
  std::map<int, double> drives;
};

QvmhInstrument physics(double drive, std::array<double, 4> volts, std::array<double, 4> serviceCharge,
                       std::array<double, 4> mainCharge, std::array<double, 4> serviceDischarge,
                       std::array<double, 4> mainDischarge, int temperature) {
  QvmhInstrument p;
  p.drive = drive;
  p.volts = volts;
  p.serviceCharge = serviceCharge;
  p.mainCharge = mainCharge;
  p.serviceDischarge = serviceDischarge;
  p.mainDischarge = mainDischarge;
  p.temperature = temperature;
  return p;
}

// The golden report was computed apart from the program (golden/vrf_stp_qvmh_report.py)
// for these two instruments; its second line stands for the start's date and time.
TEST_F(VrfQvmHRun, TwoQvmh1InstrumentsGiveTheReportComputedFromTheRules) {
  makeHighPowerBench("127.0.0.52");
  makeInstrument(2, "127.0.0.53", kQVMH1, 0x1122334455667788ull);
  makeInstrument(5, "127.0.0.54", kQVMH1, 0x00000000ABCDEF01ull);
  play(2, physics(0.00213, {0.0003, -0.0002, 0.0001, 0.0004}, {0.0005, 0.0004, 0.0003, 0.0006},
                  {0.0002, -0.0003, 0.0004, 0.0001}, {-0.0004, 0.0002, 0.0005, -0.0003}, {0.0003, 0.0001, -0.0002, 0.0006}, 31));
  play(5, physics(-0.00117, {-0.0001, 0.0005, -0.0004, 0.0002}, {0.0002, -0.0006, 0.0001, 0.0003},
                  {0.0006, 0.0002, -0.0001, 0.0004}, {0.0001, 0.0003, -0.0002, 0.0004}, {-0.0005, 0.0004, 0.0002, 0.0001}, 22));
  seconds(2);
  ASSERT_EQ(InstrCnnctd[1], 1);
  ASSERT_EQ(InstrCnnctd[4], 1);
  const QDateTime started = QDateTime::currentDateTime();
  startVerification({2, 5});
  const QDateTime startedBy = QDateTime::currentDateTime();
  runToEnd(2400);
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Поверка выбранных Приборов заверешена!")}));
  // The last one's stops, then polls to both, the one marked for the run too.
  seconds(2);
  expectOnlyPolls(3);

  QFile golden(QStringLiteral(QT_TESTCASE_SOURCEDIR "/service/golden/vrf_stp_qvmh_qvmh1.txt"));
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  QList<QByteArray> expected = golden.readAll().split('\n');
  QList<QByteArray> actual = savedReport().split('\n');
  ASSERT_EQ(actual.size(), expected.size());
  // The start's date and time, as the locale the test runs in writes them.
  EXPECT_TRUE(reportDateLines(started, startedBy).contains(actual[1])) << actual[1].toStdString();
  actual[1] = expected[1];
  for (int k = 0; k < actual.size(); ++k) ASSERT_EQ(actual[k], expected[k]) << "line " << k + 1;
}

// A next instrument that is not ready at the hand-over: its message, no
// summary, and the instrument just verified still receives its stops.
TEST_F(VrfQvmHRun, ANextInstrumentNotReadyEndsTheRunAndTheFinishedOneIsStopped) {
  makeHighPowerBench("127.0.0.55");
  fakes::ServiceInstrument& first = makeInstrument(1, "127.0.0.56", kQVMH2, 0x0102030405060708ull);
  fakes::ServiceInstrument& next = makeInstrument(2, "127.0.0.57", kQVMH2, 0x1111111111111111ull);
  play(1, QvmhInstrument{});
  play(2, QvmhInstrument{});
  seconds(2);
  startVerification({1, 2});
  // Straight to the release at the end of instrument 1.
  ClVrfStp = 65;
  ClMd = 149;
  next.state = 7;  // busy by the hand-over
  int stopsAtMessage = -1;
  dialogs.atMessage = [&] { stopsAtMessage = StpSndCnt[0]; };
  runToEnd(20);
  dialogs.atMessage = nullptr;
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Канал или Прибор №2 не готов для выполнения поверки!")}));
  EXPECT_EQ(stopsAtMessage, 50);
  EXPECT_EQ(S().Memo_ClRprt->lines().back(), QStringLiteral("Прибор № 0102030405060708 поверен!"));
  EXPECT_FALSE(S().Memo_ClRprt->lines().toStringList().contains(QString(42, QLatin1Char('#'))));
  // The stop reaches instrument 1, which goes idle; the link then only polls
  // both, instrument 1 no longer marked for the run.
  seconds(3);
  EXPECT_EQ(first.state, 1);
  EXPECT_EQ(InstrSt[0], 1);
  EXPECT_EQ(StpSndCnt[0], 0);
  expectOnlyPolls(3);
}

}  // namespace
}  // namespace servicetest
