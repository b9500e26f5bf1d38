// The high-power calibration against the bench: fake instruments that enter
// the commanded modes, drive the current of each mode through the switch and
// report the ADC results their true zeros and gains give, the multimeter and
// the supply on pseudo-terminals, the switch on loopback. A two-instrument
// QVMH1 run gives the report derived by hand (golden file); the coefficient
// hand-shake on the wire; an instrument that never echoes; a range check that
// aborts; a QVMH2 run whose multipliers reproduce the instrument's gains; and
// the step conditions tick by tick. These tests use 127.0.0.30 to 127.0.0.39.
#include <QFile>
#include <QStringDecoder>
#include <cmath>

#include "bench_fixture.h"
#include "service/procedures.h"

namespace servicetest {
namespace {

// An instrument's truth: serial number, own temperature, the zero of each
// ADC input (index as in the calibration block), counts per volt of the
// voltage inputs, counts per ampere of the current inputs per sub-range 0..3.
struct Truth {
  uint64_t serial;
  int temperature;
  std::array<int32_t, 9> zero;
  std::array<double, 9> perVolt;
  std::array<std::array<double, 4>, 4> perAmp;  // [IoPMc, IoNMc, IoP, IoN][sub-range]
  int32_t ownCoefficients;                      // coefficient i as reported before calibration: this + i
};

// The two instruments of the golden run (the script beside the golden file
// holds the same numbers).
const Truth kFirst{0x0123456789ABCDEFull,
                   25,
                   {40, 41, 100000, 101000, 2, 120, 0, 300000, 290000},
                   {0, 0, 0, 0, 76, 75, 0, 150000, 149000},
                   {{{104.4, 509, 2760, 16375}, {101.6, 496, 2689, 15895}, {243600, 1190000, 6450000, 38375000},
                     {238000, 1170000, 6290000, 37000000}}},
                   1000};
const Truth kSecond{0xFEDCBA9876543210ull,
                    35,
                    {35, 45, 90000, 110000, 3, 110, 0, 280000, 310000},
                    {0, 0, 0, 0, 75, 76, 0, 152000, 148000},
                    {{{105, 510, 2770, 16450}, {102, 495, 2680, 15900}, {245000, 1200000, 6500000, 39000000},
                      {240000, 1180000, 6300000, 37500000}}},
                    2000};

// Conductances of the shunt codes.
constexpr double kConductance[9] = {0, 0.5004599226689328, 0.9988154049297534, 2.476023427143258, 5.148047551485624,
                                    0, 24.76311603203753, 0, 124.0299309029255};
// The currents each sub-range drives.
constexpr double kAmpsH1[4] = {25, 5, 1, 0.2};
constexpr double kAmpsH2[4] = {15, 3, 0.5, 0.1};

int subRangeOf(int mode) { return mode >= 99 && mode <= 102 ? 0 : mode >= 95 && mode <= 98 ? 1 : mode >= 91 && mode <= 94 ? 2 : 3; }
bool drivesCurrent(int mode) { return mode >= 88 && mode <= 102 && mode % 2 == 0; }
bool objectOn(int mode) { return (mode >= 81 && mode <= 84) || drivesCurrent(mode); }

class QvmHBench : public BenchTest {
 protected:
  void TearDown() override {
    // The instruments' hooks reach the bench: they go before it.
    instruments.clear();
    BenchTest::TearDown();
  }

  void makeShunts() {
    for (int code : {1, 2, 3, 4, 6, 8}) bench->setShuntConductance(code, kConductance[code]);
  }

  // Instrument n following its truth: in each mode it reports the object on
  // or off, the sub-range, and the ADC results of the voltage at its
  // terminals (the supply's, in modes 81 to 84) and the current it drives
  // (which the bench passes through the switch's shunt).
  fakes::ServiceInstrument& makeFollowing(int n, const char* address, uint8_t tp, const Truth& truth) {
    fakes::ServiceInstrument& dev = makeInstrument(n, address, tp, truth.serial);
    dev.sendBlock = true;
    dev.tInv = static_cast<uint8_t>(truth.temperature + 50);
    for (int i = 0; i < 28; ++i) dev.block[static_cast<std::size_t>(9 + i)] = truth.ownCoefficients + i;
    const double* amps = tp == kQVMH2 ? kAmpsH2 : kAmpsH1;
    dev.beforeFrame = [this, truth, amps](fakes::ServiceInstrument& d) {
      const int mode = d.state;
      const bool working = mode >= 80;
      const int sub = subRangeOf(mode);
      double current = 0;
      if (working && drivesCurrent(mode)) current = (mode - 88) % 4 == 0 ? amps[sub] : -amps[sub];
      const double volts = working && mode >= 81 && mode <= 84 ? bench->supply().output() : 0.0;
      d.objOn = working && objectOn(mode);
      d.stepRange = static_cast<uint8_t>(sub << 6);
      for (int k = 0; k < 4; ++k) {
        const bool flows = (k % 2 == 0) ? current > 0 : current < 0;  // P inputs 0, 2; N inputs 1, 3
        d.block[static_cast<std::size_t>(k)] =
            truth.zero[static_cast<std::size_t>(k)] +
            (flows ? static_cast<int32_t>(std::lround(std::fabs(current) * truth.perAmp[static_cast<std::size_t>(k)][static_cast<std::size_t>(sub)])) : 0);
      }
      for (int k : {4, 5, 7, 8})
        d.block[static_cast<std::size_t>(k)] =
            truth.zero[static_cast<std::size_t>(k)] + static_cast<int32_t>(std::lround(volts * truth.perVolt[static_cast<std::size_t>(k)]));
      if (working) bench->setDeviceCurrent(current);
    };
    return dev;
  }

  // The service mode for an automatic calibration of the given instruments,
  // then Start.
  void startCalibration(std::initializer_list<int> selected) {
    seconds(2);
    chooseAutomatic(/*calibration=*/true, selected);
    ASSERT_TRUE(S().ButtonClStart->enabled());
    S().ButtonClStart->click();
    ASSERT_EQ(ClRun, 1);
  }

  // Seconds until a message shows (at most n); how many passed, or -1.
  int secondsToMessage(int n) {
    for (int k = 1; k <= n; ++k) {
      second();
      if (!dialogs.messages.empty()) return k;
    }
    return -1;
  }

  QByteArray savedReport() {
    const QString path = dir.file(QStringLiteral("report.txt"));
    dialogs.fileAnswers.push_back(path);
    S().Button_ClRprtSv->click();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QStringList report() { return S().Memo_ClRprt->lines().toStringList(); }
};

uint32_t be32(const QByteArray& a, int at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(a[at + k]);
  return v;
}
uint8_t byteAt(const QByteArray& a, int at) { return static_cast<uint8_t>(a[at]); }

// The coefficient names in their order, as the value lines of the report name them.
const char* const kCoefficientNames[28] = {
    "IoPMcA0",   "IoPMcRg0Mlt", "IoPMcRg1Mlt", "IoPMcRg2Mlt", "IoPMcRg3Mlt", "IoNMcA0",   "IoNMcRg0Mlt",
    "IoNMcRg1Mlt", "IoNMcRg2Mlt", "IoNMcRg3Mlt", "IoPA0",     "IoPRg0Mlt", "IoPRg1Mlt", "IoPRg2Mlt",
    "IoPRg3Mlt", "IoNA0",       "IoNRg0Mlt",   "IoNRg1Mlt",   "IoNRg2Mlt",   "IoNRg3Mlt", "UOtMlt",
    "UBtA0",     "UBtMlt",      "UPsMlt",      "UsPA0",       "UsPMlt",      "UsNA0",     "UsNMlt"};

// The coefficients an instrument's part of the report names, from its header
// line up to its closing line; the others keep the instrument's own values.
std::array<uint32_t, 28> reportedCoefficients(const QStringList& lines, const QString& header, int32_t own) {
  std::array<uint32_t, 28> c{};
  for (int i = 0; i < 28; ++i) c[static_cast<std::size_t>(i)] = static_cast<uint32_t>(own + i);
  bool inside = false;
  for (const QString& line : lines) {
    if (line == header) inside = true;
    else if (line.startsWith(QStringLiteral("#### "))) inside = false;
    if (!inside || !line.startsWith(QStringLiteral("  "))) continue;
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < 28; ++i)
      if (parts.size() == 2 && parts[0] == QLatin1String(kCoefficientNames[i]))
        c[static_cast<std::size_t>(i)] = static_cast<uint32_t>(parts[1].toInt());
  }
  return c;
}

TEST_F(QvmHBench, TwoInstrumentsGiveTheReportDerivedByHandAndStoreWhatItNames) {
  makeBench("127.0.0.30");
  makeShunts();
  auto& first = makeFollowing(1, "127.0.0.31", kQVMH1, kFirst);
  auto& second_ = makeFollowing(2, "127.0.0.32", kQVMH1, kSecond);
  const QDateTime started = QDateTime::currentDateTime();
  startCalibration({1, 2});
  const QDateTime startedBy = QDateTime::currentDateTime();
  ASSERT_EQ(ClVrfCh, 1);

  ASSERT_GT(secondsToMessage(1500), 0);
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Калибровка выбранных Приборов успешно заверешена!")}));
  EXPECT_EQ(ClMdOn + ClRun + ClVrfCh + ClVrfStp + ClCoefWrOn + ClCoefRdOk, 0);
  EXPECT_EQ(ClChSlct, PerChannel<uint8_t>{});

  // The saved report equals the one derived by hand, the date line as the
  // locale the test runs in writes the start's date and time.
  QByteArray saved = savedReport();
  QFile golden(QStringLiteral(QT_TESTCASE_SOURCEDIR "/service/golden/qvmh1_two_instruments.txt"));
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  QList<QByteArray> got = saved.split('\n'), want = golden.readAll().split('\n');
  ASSERT_GE(got.size(), 2);
  ASSERT_GE(want.size(), 2);
  EXPECT_TRUE(reportDateLines(started, startedBy).contains(got[1])) << got[1].toStdString();
  got[1] = want[1];
  EXPECT_EQ(got.join('\n'), want.join('\n'));

  // On the wire: each instrument heard its modes in order, the apply flag
  // from its step 2 on, and one store request, carrying exactly the
  // coefficients its part of the report names; the one waiting its turn heard
  // neither flag nor coefficients.
  const QStringList lines = report();
  seconds(2);  // the last one's stop goes out once it is no longer under calibration
  for (auto [dev, truth] : {std::pair{&first, &kFirst}, std::pair{&second_, &kSecond}}) {
    SCOPED_TRACE(truth->serial);
    const QString header = QStringLiteral("#### QVMH1 № %1 ####").arg(truth->serial, 16, 16, QLatin1Char('0')).toUpper();
    const std::array<uint32_t, 28> named = reportedCoefficients(lines, header, truth->ownCoefficients);
    std::vector<int> modes;  // the modes heard, each once in a row
    int stores = 0;
    bool applying = false;
    for (const QByteArray& f : dev->peer().frames()) {
      if (f.size() != 512 || !(byteAt(f, 1) & 0x80)) continue;
      const int mode = byteAt(f, 6);
      const uint8_t flags = byteAt(f, 5);
      if (mode == 0) {
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(f.mid(7, 112), QByteArray(112, '\0'));
        continue;
      }
      if (modes.empty() || modes.back() != mode) modes.push_back(mode);
      if ((flags & 0x80) && !applying) {
        applying = true;
        EXPECT_EQ(mode, 80);  // applied from step 2, in the first mode
      }
      EXPECT_EQ(flags & 0x80, applying ? 0x80 : 0) << mode;
      if (flags & 0x40) {
        ++stores;
        EXPECT_EQ(mode, 103);
        for (int k = 0; k < 28; ++k) EXPECT_EQ(be32(f, 7 + 4 * k), named[static_cast<std::size_t>(k)]) << kCoefficientNames[k];
      }
    }
    std::vector<int> expected;
    // The second instrument first hears the mode the first one ended in.
    if (truth == &kSecond) expected.push_back(103);
    for (int m = 80; m <= 103; ++m) expected.push_back(m);
    EXPECT_EQ(modes, expected);
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(dev->stores(), 1);
    // Done: each instrument was stopped back to idle.
    EXPECT_EQ(dev->state, 1);
  }
  // From then on both are polled, the one marked for the run too.
  expectOnlyPolls(3);
}

TEST_F(QvmHBench, AnInstrumentThatNeverEchoesTimesOutAndIsNeverAskedToStore) {
  makeBench("127.0.0.33");
  makeShunts();
  auto& dev = makeFollowing(1, "127.0.0.34", kQVMH1, kFirst);
  dev.echoCoefficients = false;
  startCalibration({1});
  int atStep35 = -1, elapsed = 0;
  for (; elapsed < 1500 && dialogs.messages.empty(); ++elapsed) {
    second();
    if (atStep35 < 0 && ClVrfStp == 35) atStep35 = elapsed;
  }
  ASSERT_GE(atStep35, 0);
  EXPECT_EQ(elapsed - 1 - atStep35, 120);  // the step-time limit, counted from the step change
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Превышено максимальное время шага автокалибровки. Калибровка прервана!")}));
  EXPECT_EQ(ClVrfStp, 35);
  EXPECT_EQ(ClCoefSvOn, 0);
  for (const QByteArray& f : dev.peer().frames()) EXPECT_EQ(byteAt(f, 5) & 0x40, 0);
  EXPECT_EQ(dev.stores(), 0);
  EXPECT_FALSE(report().back().contains(QStringLiteral("откалиброван")));
  // Its stop follows.
  seconds(2);
  EXPECT_EQ(dev.state, 1);
}

// The QVMH2 instrument of the abort and of the full run.
const Truth kQvmh2{0x00000000000ABC02ull,
                   25,
                   {38, 42, 95000, 105000, 1, 110, 0, 280000, 310000},
                   {0, 0, 0, 0, 38.5, 38, 0, 80000, 78000},
                   {{{182, 920, 5500, 31000}, {178, 900, 5400, 30500}, {430000, 2100000, 12700000, 74000000},
                     {420000, 2050000, 12400000, 72000000}}},
                   3000};

TEST_F(QvmHBench, ARangeCheckAbortsWithItsFourLinesAndStoresNothing) {
  makeBench("127.0.0.35");
  makeShunts();
  Truth faulty = kQvmh2;
  faulty.perVolt[4] = 3015.0 / 76;  // UOt reads 1 + 3015 at 76 V, one past its bound
  auto& dev = makeFollowing(1, "127.0.0.36", kQVMH2, faulty);
  startCalibration({1});
  struct Seen {
    int clMdOn = -1, clVrfCh = -1;
    QString last;
  } seen;
  dialogs.atMessage = [&] { seen = {ClMdOn, ClVrfCh, report().back()}; };
  const qsizetype ranges1000V = bench->multimeter().commands().count(":MEASure:VOLTage:DC 4");
  ASSERT_GT(secondsToMessage(300), 0);
  dialogs.atMessage = nullptr;
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Калибровка аварийно прервана!")}));
  // Stopped before the message, the four lines written before the stop.
  EXPECT_EQ(seen.clMdOn, 0);
  EXPECT_EQ(seen.clVrfCh, 0);
  EXPECT_EQ(seen.last, QStringLiteral("КАЛИБРОВКА АВАРИЙНО ПРЕРВАНА!"));

  const QString header = QStringLiteral("#### QVMH2 № 00000000000ABC02 ####");
  const QStringList lines = report();
  const qsizetype at = lines.indexOf(header);
  ASSERT_GE(at, 0);
  // The high-voltage point waited 22 ticks with its dots (its mode shows two
  // ticks after the request, the eighth, sixteenth and twenty-fourth reading
  // complete an average, the first with the clock past 23 is taken).
  EXPECT_EQ(lines.mid(at + 1),
            (QStringList{QStringLiteral("Все напряжения. 0В. Ок."), QStringLiteral("  UBtA0 110"), QStringLiteral("  UsPA0 280000"),
                         QStringLiteral("  UsNA0 310000"), QStringLiteral("Все напряжения. 76В") + QString(22, QLatin1Char('.')),
                         QStringLiteral("Не удалось откалибровать 76В на датчике UOt!"), QStringLiteral("Результат АЦП UOt 3016"),
                         QStringLiteral("Допустимый диапазон: 2460...3015"), QStringLiteral("КАЛИБРОВКА АВАРИЙНО ПРЕРВАНА!")}));
  // The step and the mode stay; the zero offsets were computed, nothing of
  // the failed point; the coefficients are never stored.
  EXPECT_EQ(ClVrfStp, 8);
  EXPECT_EQ(ClMd, 84);
  EXPECT_EQ(ClCoefWrOn + ClCoefSvOn + ClCoefRdOk + ClRun, 0);
  EXPECT_EQ(static_cast<int32_t>(ClCoefWr[21]), 110);
  EXPECT_EQ(static_cast<int32_t>(ClCoefWr[20]), kQvmh2.ownCoefficients + 20);
  EXPECT_EQ(static_cast<int32_t>(ClCoefWr[22]), kQvmh2.ownCoefficients + 22);
  for (const QByteArray& f : dev.peer().frames()) EXPECT_EQ(byteAt(f, 5) & 0x40, 0);
  // The switch at rest, the multimeter to 1000 V, the supply off, the instrument stopped.
  seconds(3);
  EXPECT_EQ(ClbtrChMsk, 0u);
  EXPECT_EQ(ClbtrMd, 0);
  EXPECT_EQ(bench->multimeter().commands().count(":MEASure:VOLTage:DC 4"), ranges1000V + 1);
  EXPECT_FALSE(bench->supply().outputOn());
  EXPECT_EQ(dev.state, 1);
  // Then polled, no longer marked for the run.
  expectOnlyPolls(3);
}

TEST_F(QvmHBench, AQvmh2RunReproducesTheInstrumentsGains) {
  makeBench("127.0.0.37");
  makeShunts();
  auto& dev = makeFollowing(1, "127.0.0.38", kQVMH2, kQvmh2);
  startCalibration({1});
  ASSERT_GT(secondsToMessage(800), 0);
  EXPECT_EQ(dialogs.texts(), (std::vector<QString>{QStringLiteral("  Калибровка выбранных Приборов успешно заверешена!")}));
  EXPECT_EQ(report().back(), QStringLiteral("Прибор № 00000000000ABC02 откалиброван!"));
  // The 76 V point and the QVMH2 titles.
  EXPECT_TRUE(report().contains(QStringLiteral("Все напряжения. 76В. Ок. ")));
  EXPECT_TRUE(report().contains(QStringLiteral("Ток разряда. Д-н 0. -15А. Ок.")));
  ASSERT_EQ(dev.stores(), 1);
  // What the instrument was told to store, against its truth: microvolts per
  // count (UsP, UsN times 65536), microamperes per count times 2^(1+2r) for
  // Mc and 2^(16+2r) for the main inputs of sub-range r.
  const std::array<int32_t, 28>& c = dev.lastCoefficients();
  auto near = [](int32_t got, double want) { return std::fabs(got - want) <= want * 0.001 + 1; };
  const Truth& t = kQvmh2;
  EXPECT_EQ(c[0], t.zero[0]);
  EXPECT_EQ(c[5], t.zero[1]);
  EXPECT_EQ(c[10], t.zero[2]);
  EXPECT_EQ(c[15], t.zero[3]);
  EXPECT_EQ(c[21], t.zero[5]);
  EXPECT_EQ(c[24], t.zero[7]);
  EXPECT_EQ(c[26], t.zero[8]);
  EXPECT_TRUE(near(c[22], 1e6 / t.perVolt[5])) << c[22];
  EXPECT_TRUE(near(c[20], 76e6 / (t.zero[4] + std::lround(76 * t.perVolt[4])))) << c[20];
  EXPECT_TRUE(near(c[25], 65536e6 / t.perVolt[7])) << c[25];
  EXPECT_TRUE(near(c[27], 65536e6 / t.perVolt[8])) << c[27];
  EXPECT_EQ(c[23], t.ownCoefficients + 23);  // UPsMlt is never computed
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const double mcScale = 2e6 * std::pow(4, r), mainScale = 65536e6 * std::pow(4, r);
    EXPECT_TRUE(near(c[1 + r], mcScale / t.perAmp[0][r])) << c[1 + r];
    EXPECT_TRUE(near(c[6 + r], mcScale / t.perAmp[1][r])) << c[6 + r];
    EXPECT_TRUE(near(c[11 + r], mainScale / t.perAmp[2][r])) << c[11 + r];
    EXPECT_TRUE(near(c[16 + r], mainScale / t.perAmp[3][r])) << c[16 + r];
  }
}

// ---- The step conditions, tick by tick, without the bench ----

class QvmHSteps : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    useModel(kQVMH1);
    ClVrfCh = 1;
    ClMdOn = 1;
    ClRun = 1;
    InstrCnnctd[0] = 1;
    ClbtrReqMsk = 1;
    S().Memo_ClRprt->setLines({QStringLiteral("title")});
  }
  // The instrument, the switch and the multimeter as a step sees them; a
  // reading of nothing is one the multimeter gave three reference ticks ago.
  void state(int mode, uint32_t mask, int path, int shunt, int objOn, int sub, std::optional<double> reading) {
    InstrSt[0] = static_cast<uint8_t>(mode);
    ClbtrChMsk = mask;
    ClbtrMd = static_cast<uint8_t>(path);
    ClbtrIRng = static_cast<uint8_t>(shunt);
    InstrStsFlg[0] = static_cast<uint8_t>(objOn);
    ChIRng[0] = static_cast<uint8_t>(sub);
    referenceTick = 10;
    dmmReadingTick = reading ? 10 : 7;
    DmmVl = reading.value_or(0.2);
  }
  QStringList report() { return S().Memo_ClRprt->lines().toStringList(); }
};

TEST_F(QvmHSteps, AStepActsWaitsOrCountsDotsByItsConditions) {
  enum Outcome { Waits, Dots, Acts };
  struct Case {
    const char* what;
    uint8_t model;
    int step, mode;
    uint32_t mask;
    int path, shunt, objOn, sub;
    std::optional<double> reading;
    int clock;
    bool average;
    Outcome outcome;
  };
  const std::optional<double> stale;
  const Case cases[] = {
      {"zero window: 0.01 is out", kQVMH1, 1, 1, 0, 24, 0, 0, 3, 0.01, 1, false, Waits},
      {"zero window: just below", kQVMH1, 1, 1, 0, 24, 0, 0, 3, 0.0099, 1, false, Acts},
      {"zero window: a stale reading", kQVMH1, 1, 1, 0, 24, 0, 0, 3, stale, 1, false, Waits},
      {"zero window: a relay closed", kQVMH1, 1, 1, 1, 24, 0, 0, 3, 0.001, 1, false, Waits},
      {"settling at zero: before 7 ticks", kQVMH1, 4, 81, 1, 24, 0, 1, 3, 0.001, 6, false, Dots},
      {"settling at zero: 7 ticks", kQVMH1, 4, 81, 1, 24, 0, 1, 3, 0.001, 7, false, Acts},
      {"settling at zero: stale", kQVMH1, 4, 81, 1, 24, 0, 1, 3, stale, 7, false, Dots},
      {"settling at zero: not yet zero", kQVMH1, 4, 81, 1, 24, 0, 1, 3, 0.02, 9, false, Dots},
      {"settling at zero: 0.01 is not zero", kQVMH1, 4, 81, 1, 24, 0, 1, 3, 0.01, 9, false, Dots},
      {"settling at zero: just below 0.01", kQVMH1, 4, 81, 1, 24, 0, 1, 3, 0.0099, 9, false, Acts},
      {"settling at zero: object off", kQVMH1, 4, 81, 1, 24, 0, 0, 3, 0.001, 9, false, Waits},
      {"charge: 0.22 is out", kQVMH1, 13, 88, 1, 6, 2, 1, 3, 0.22, 23, true, Waits},
      {"charge: 0.18 is out", kQVMH1, 13, 88, 1, 6, 2, 1, 3, 0.18, 23, true, Waits},
      {"charge: 22 ticks", kQVMH1, 13, 88, 1, 6, 2, 1, 3, 0.2, 22, true, Dots},
      {"charge: no new average", kQVMH1, 13, 88, 1, 6, 2, 1, 3, 0.2, 40, false, Dots},
      {"charge: ready", kQVMH1, 13, 88, 1, 6, 2, 1, 3, 0.2, 23, true, Acts},
      {"charge: stale", kQVMH1, 13, 88, 1, 6, 2, 1, 3, stale, 23, true, Waits},
      {"charge: another mode", kQVMH1, 13, 87, 1, 6, 2, 1, 3, 0.2, 23, true, Waits},
      {"charge: the QVMH2 shunt", kQVMH1, 13, 88, 1, 6, 1, 1, 3, 0.2, 23, true, Waits},
      {"charge: another sub-range", kQVMH1, 13, 88, 1, 6, 2, 1, 2, 0.2, 23, true, Waits},
      {"charge: the discharge path", kQVMH1, 13, 88, 1, 5, 2, 1, 3, 0.2, 23, true, Waits},
      {"charge: another relay", kQVMH1, 13, 88, 2, 6, 2, 1, 3, 0.2, 23, true, Waits},
      {"discharge: -0.18 is out", kQVMH1, 16, 90, 1, 5, 2, 1, 3, -0.18, 23, true, Waits},
      {"discharge: ready", kQVMH1, 16, 90, 1, 5, 2, 1, 3, -0.2, 23, true, Acts},
      {"QVMH2 sub-range 1 reads 0.10 to 0.14", kQVMH2, 25, 96, 1, 6, 6, 1, 1, 0.12, 23, true, Acts},
      {"QVMH1 sub-range 1 reads 0.18 to 0.22", kQVMH1, 25, 96, 1, 6, 6, 1, 1, 0.12, 23, true, Waits},
      {"QVMH2 sub-range 0, discharge", kQVMH2, 34, 102, 1, 5, 8, 1, 0, -0.1, 23, true, Waits},
      {"set-up waits with the object off", kQVMH1, 17, 91, 1, 5, 2, 1, 2, 0.0, 1, false, Waits},
      {"set-up", kQVMH1, 17, 91, 1, 5, 2, 0, 2, 0.0, 1, false, Acts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useModel(c.model);
    ClVrfStp = static_cast<uint8_t>(c.step);
    state(c.mode, c.mask, c.path, c.shunt, c.objOn, c.sub, c.reading);
    ClVrfStpTmr = c.clock;
    DmmAvgRdy = c.average ? 1 : 0;
    // Results and offsets every point passes with.
    ClCoefRd = {};
    for (auto [i, v] : {std::pair{0, 3000}, {1, 3000}, {2, 7000000}, {3, 7000000}}) ClCoefRd[i] = v;
    if (c.model == kQVMH1) ClCoefRd = {3315, 3220, 7775000, 7500000};
    ClCoefWr = {};
    for (auto [i, v] : {std::pair{0, 40}, {5, 41}, {10, 100000}, {15, 101000}}) ClCoefWr[i] = static_cast<uint32_t>(v);
    const QStringList before = report();
    ClStpQvmH();
    switch (c.outcome) {
      case Waits:
        EXPECT_EQ(ClVrfStp, c.step);
        EXPECT_EQ(report(), before);
        break;
      case Dots:
        EXPECT_EQ(ClVrfStp, c.step);
        EXPECT_EQ(report().back(), before.back() + QLatin1Char('.'));
        break;
      case Acts:
        EXPECT_EQ(ClVrfStp, c.step + 1);
        EXPECT_EQ(ClVrfStpTmr, 0);
        break;
    }
    EXPECT_TRUE(dialogs.messages.empty());
    S().Memo_ClRprt->setLines({QStringLiteral("title")});
  }
}

TEST_F(QvmHSteps, TheCoefficientsAreTakenFromABlockOfThisInstrumentAndStoredAfterTheEcho) {
  // Step 2 waits for a block: a start (any move of ClVrfCh) forgets the one taken so far.
  ClCoefRdOk = 1;
  ClVrfCh = 0;
  for (plat::CheckBox* c : S().CheckB_ClCh) c->setCheckedState(false);
  S().CheckB_ClCh[2]->setCheckedState(true);
  InstrCnnctd[2] = 1;
  InstrSt[2] = 1;
  ASSERT_TRUE(ClVrfNxtCh());
  ASSERT_EQ(ClVrfCh, 3);
  EXPECT_EQ(ClCoefRdOk, 0);
  ClVrfStp = 2;
  state(80, 0, 24, 0, 0, 3, 0.001);
  InstrSt[2] = 80;
  ClStpQvmH();
  EXPECT_EQ(ClVrfStp, 2);
  for (int k = 0; k < 37; ++k) ClCoefRd[k] = -k;
  ClCoefRdOk = 1;
  ClStpQvmH();
  EXPECT_EQ(ClVrfStp, 3);
  EXPECT_EQ(ClCoefWrOn, 1);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(static_cast<int32_t>(ClCoefWr[i]), -(9 + i));
  EXPECT_TRUE(S().RdBClbtrPCh[2]->checked());
  EXPECT_EQ(ClbtrReqMsk, 1 << 2);

  // The store is asked once the last value computed is echoed.
  ClVrfStp = 35;
  state(103, 0, 0, 0, 0, 3, std::nullopt);
  InstrSt[2] = 103;
  InstrStsFlg[2] = 0;
  ChIRng[2] = 3;
  ClCoefWr[16] = 275361;
  ClCoefRd[25] = 275360;
  ClStpQvmH();
  EXPECT_EQ(ClVrfStp, 35);
  EXPECT_EQ(ClCoefSvOn, 0);
  ClCoefRd[25] = 275361;
  ClStpQvmH();
  EXPECT_EQ(ClVrfStp, 36);
  EXPECT_EQ(ClCoefSvOn, 1);
  EXPECT_TRUE(S().RdBClbtrPChNo->checked());
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_EQ(DmmRngReq[4], 1);
  // Until it is acknowledged the instrument is not done.
  ClStpQvmH();
  EXPECT_EQ(ClVrfStp, 36);
}

}  // namespace
}  // namespace servicetest
