// The calibration bench itself, against the program's links and reference
// ticks: the multimeter reads the supply through the switch's voltmeter path
// and the device's current across the chosen shunt; the analyzer and the
// instrument enter the modes they are commanded. These tests use
// 127.0.0.80 to 127.0.0.83, port 5003.
#include <cmath>

#include "bench_fixture.h"

namespace servicetest {
namespace {

TEST_F(BenchTest, TheMultimeterReadsTheSupplyAndTheShuntThroughTheSwitch) {
  makeBench("127.0.0.80");
  auto& qvm = makeAnalyzer("127.0.0.81", kQVMB2);
  seconds(2);
  ASSERT_EQ(AnlzLnk, 1);
  ASSERT_EQ(KmtrLnk, 1);
  unlockBench(/*automatic=*/false, /*calibration=*/true);
  ASSERT_EQ(SrvcMd, 1);
  // The supply at 20 V on the voltmeter path.
  S().Button_M8812V[13]->click();
  S().RdBClbtrPPS->setCheckedState(true);
  S().RdBClbtrPTSns->setCheckedState(true);
  seconds(6);
  EXPECT_EQ(bench->supply().voltage(), 20.0);
  EXPECT_TRUE(bench->supply().outputOn());
  EXPECT_EQ(ClbtrMd, fakes::kPathPPS | fakes::kPathPTSns);
  EXPECT_DOUBLE_EQ(DmmVl, 20.0);
  // The device drives 50 mA through the 0.1 A shunt on the current path.
  bench->setDeviceCurrent(0.05);
  S().RdBClbtrVD->setCheckedState(true);
  S().RdBClbtrISns->setCheckedState(true);
  S().RdBClbtrIRng[1]->setCheckedState(true);
  seconds(4);
  EXPECT_EQ(ClbtrIRng, 1);
  EXPECT_NEAR(DmmVl, 0.05 / 0.5004599226689328, 1e-8);
  EXPECT_TRUE(FreshDmmVl().has_value());
  // The analyzer takes a commanded mode and reports its own reading.
  qvm.measure = [](int ch, uint8_t mode, int32_t value) { return ch * 1000 + mode + value; };
  ClVrfCh = 2;
  requestDeviceMode(85, 0);
  qvm.exchange();
  EXPECT_EQ(qvm.lastChannel(), 2);
  EXPECT_EQ(qvm.lastMode(), 85);
  qvm.exchange();
  EXPECT_EQ(ChSt[1], 85);
  EXPECT_EQ(ClMsVl, 2000 + 85);
  ClVrfCh = 0;
}

TEST_F(BenchTest, AnInstrumentEchoesItsModeAndTheAppliedCoefficientsAndAcknowledgesAStore) {
  makeBench("127.0.0.82");
  auto& dev = makeInstrument(1, "127.0.0.83", kQVMH1, 0x0123456789ABCDEFull);
  dev.sendBlock = true;
  dev.block[0] = 12345;
  seconds(2);
  ASSERT_EQ(InstrCnnctd[0], 1);
  ClVrfCh = 1;
  ClMdOn = 1;
  ClMd = 90;
  ClCoefWr[0] = 7;
  ClCoefWr[27] = -9;
  ClCoefWrOn = 1;
  dev.exchange();
  EXPECT_EQ(dev.lastMode(), 90);
  EXPECT_EQ(dev.lastFlags() & 0x80, 0x80);
  dev.exchange();
  EXPECT_EQ(InstrSt[0], 90);
  EXPECT_EQ(ClCoefRdOk, 1);
  EXPECT_EQ(ClCoefRd[0], 12345);
  EXPECT_EQ(ClCoefRd[9], 7);
  EXPECT_EQ(ClCoefRd[36], -9);
  ClCoefSvOn = 1;
  dev.exchange();
  dev.exchange();
  EXPECT_EQ(dev.stores(), 1);
  EXPECT_EQ(ClCoefSvOn, 0);
  ClVrfCh = 0;
  ClMdOn = 0;
}

}  // namespace
}  // namespace servicetest
