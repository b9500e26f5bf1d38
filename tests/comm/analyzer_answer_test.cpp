#include "comm/analyzer_answer.h"

#include <gtest/gtest.h>

#include "comm/value_codecs.h"
#include "fakes/fake_analyzer.h"
#include "link_fixture.h"

namespace {

using namespace linktest;

class AnalyzerAnswer : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    ApplyModel(kQVMB12);
    ChSt.fill(1);
  }
};

QByteArray Q(const QvmCmdFrm& f) { return QByteArray(reinterpret_cast<const char*>(f.data()), 512); }
uint32_t Be(const QByteArray& f, int at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | At(f, at + k);
  return v;
}
uint32_t Le(const QByteArray& f, int at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | At(f, at + k);
  return v;
}

TEST_F(AnalyzerAnswer, EmptyPollCarriesTheKnownCheckBlock) {
  ApplyModel(kQVMA2);
  const QByteArray f = Q(QvmAnsRecA());
  EXPECT_EQ(f.mid(504).toHex(), QByteArray("0800110023004700"));
  EXPECT_TRUE(fakes::commandCheckOk(f));
}

TEST_F(AnalyzerAnswer, FormBPollAcknowledgesAndCarriesTheTables) {
  // Two channels: their table players run before the poll and zero a table
  // that does not play; the places after them are sent as they stand.
  ApplyModel(kQVMB2);
  AnlzKpPktNm = 0xBEEF;
  TblRec[kTblU].TblVl[0] = 5;
  TblRec[kTblU].TblPly[2] = 1;
  TblRec[kTblU].TblVl[2] = 3.25e6;  // microvolts
  TblRec[kTblR].TblPly[15] = 1;
  TblRec[kTblR].TblVl[15] = -1.4;
  TblRec[kTblI].TblVl[3] = 1e20;    // beyond the field: held at its largest
  const QByteArray f = Q(QvmAnsRecB());
  EXPECT_TRUE(fakes::commandCheckOk(f));
  EXPECT_EQ(At(f, 0), 0x07);
  EXPECT_EQ(At(f, 1), 0);
  EXPECT_EQ(At(f, 2), 0);
  EXPECT_EQ(Be(f, 8, 2), 0u);
  EXPECT_EQ(Be(f, 10, 2), 0xBEEFu);
  EXPECT_EQ(Be(f, 24, 2), 1u << 2);
  EXPECT_EQ(Be(f, 30, 2), 1u << 15);
  EXPECT_EQ(Be(f, 40, 4), 0x00319750u);
  EXPECT_EQ(Be(f, 224 + 60, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Be(f, 108, 4), 0x7FFFFFFFu);
  EXPECT_EQ(Be(f, 32, 4), 0u);
  EXPECT_EQ(f.mid(288, 216), QByteArray(216, '\0'));
}

TEST_F(AnalyzerAnswer, FormBStartCarriesTheTaskOfItsChannel) {
  ChSt[4] = 1;
  PrgSndCnt[4] = 50;
  ChClkSt[4] = 20000000;  // above the largest preset
  ChULLmt[4] = kNotSet;
  ChUHLmt[4] = 4.2;
  ChIChLmt[4] = 2.5;
  ChIDChLmt[4] = kNotSet;
  ChTLLmt[4] = kNotSet;
  ChTHLmt[4] = 130;
  ChdU[4] = kNotSet;
  StrtFlgs = 4;
  DtPrd = 9;
  PrllMsk = 0x0030;
  auto f = QvmAnsSttsB();
  ASSERT_TRUE(f);
  const QByteArray a = Q(*f);
  EXPECT_TRUE(fakes::commandCheckOk(a));
  EXPECT_EQ(At(a, 1), 5);
  EXPECT_EQ(At(a, 2), 0x06);
  EXPECT_EQ(Be(a, 3, 4), 9999998u);
  EXPECT_EQ(At(a, 7), 9);
  EXPECT_EQ(Be(a, 8, 2), 0x0030u);
  EXPECT_EQ(Be(a, 10, 2), 0u);
  EXPECT_EQ(Be(a, 12, 2), 0x8000u);
  EXPECT_EQ(Be(a, 14, 2), EncF11E5U(4.2));
  EXPECT_EQ(Be(a, 16, 2), EncF11E5I(2.5));
  EXPECT_EQ(Be(a, 18, 2), 0x8000u);
  EXPECT_EQ(At(a, 20), 0x80);
  EXPECT_EQ(At(a, 21), 126);
  EXPECT_EQ(Be(a, 22, 2), 0x8000u);
  EXPECT_EQ(PrgSndCnt[4], 49);

  ChTLLmt[4] = -120;
  ChTHLmt[4] = 24.5;
  const QByteArray b = Q(*QvmAnsSttsB());
  EXPECT_EQ(static_cast<int8_t>(At(b, 20)), -100);
  EXPECT_EQ(At(b, 21), 25);
}

TEST_F(AnalyzerAnswer, StartGoesToItsChannelUntilConfirmedOrFiftyAnswers) {
  ChSlct = 1;
  PrgSndCnt[1] = 50;
  ChSlct = 7;  // another channel selected after the start: the request stays with channel 2
  auto f = QvmAnsSttsB();
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)[1], 2);
  ChSt[1] = 3;  // the channel reports running: the request ends
  f = QvmAnsSttsB();
  EXPECT_EQ((*f)[1], 0);
  EXPECT_EQ(PrgSndCnt[1], 0);

  ChSt[1] = 1;
  PrgSndCnt[1] = 50;
  int starts = 0;
  for (int k = 0; k < 60; ++k) starts += (*QvmAnsSttsB())[1] == 2;
  EXPECT_EQ(starts, 50);
  EXPECT_EQ(PrgSndCnt[1], 0);
}

TEST_F(AnalyzerAnswer, PrioritiesStartFirmwareCalibrationStopPoll) {
  PrgSndCnt[0] = 1;
  FwUpdSt = 14;
  FwPktCnt = 2;
  for (int k = 0; k < 256; ++k) FwImg[256 + k] = static_cast<uint8_t>(k);
  ClVrfCh = 3;
  ClMd = 40;
  ClVl = 0x123456;
  ClMdSndCnt = 1;
  StpSndCnt[6] = 1;
  StpSndCnt[2] = 1;
  ChSt[2] = 5;
  ChSt[6] = 5;

  QByteArray a = Q(*QvmAnsSttsB());
  EXPECT_EQ(At(a, 1), 1);  // start
  EXPECT_EQ(At(a, 2), 0x02);
  a = Q(*QvmAnsSttsB());
  EXPECT_EQ(At(a, 1), 0x80);  // firmware block 2
  EXPECT_EQ(At(a, 2), 0x0F);
  EXPECT_EQ(Be(a, 3, 4), 2u);
  EXPECT_EQ(At(a, 7), 0);
  EXPECT_EQ(At(a, 262), 255);
  EXPECT_EQ(At(a, 263), 0);
  EXPECT_TRUE(fakes::commandCheckOk(a));
  EXPECT_EQ(At(Q(QvmAnsRecB()), 1), 0);  // a record frame gets the poll meanwhile
  FwUpdSt = 17;
  a = Q(*QvmAnsSttsB());
  EXPECT_EQ(At(a, 1), 3);  // calibration
  EXPECT_EQ(At(a, 2), 0x80);
  EXPECT_EQ(At(a, 8), 40);
  EXPECT_EQ(Be(a, 9, 3), 0x123456u);
  EXPECT_EQ(ClMdSndCnt, 0);
  a = Q(*QvmAnsSttsB());
  EXPECT_EQ(At(a, 1), 3);  // the lower channel's stop first
  EXPECT_EQ(At(a, 2), 0x01);
  a = Q(*QvmAnsSttsB());
  EXPECT_EQ(At(a, 1), 7);
  a = Q(*QvmAnsSttsB());
  EXPECT_EQ(At(a, 1), 0);  // poll
}

TEST_F(AnalyzerAnswer, StopEndsWhenTheChannelReportsIdle) {
  StpSndCnt[3] = 50;
  ChSt[3] = 2;
  EXPECT_EQ((*QvmAnsSttsB())[1], 4);
  ChSt[3] = 1;
  EXPECT_EQ((*QvmAnsSttsB())[1], 0);
  EXPECT_EQ(StpSndCnt[3], 0);
}

TEST_F(AnalyzerAnswer, CalibrationRequestWithoutChannelGoesOnToStopsAndPoll) {
  // Every status frame gets an answer: the analyzer sends nothing more until
  // it has one, so a request naming no channel must not silence the link.
  ClVrfCh = 0;
  ClMdSndCnt = 2;
  StpSndCnt[3] = 50;
  ChSt[3] = 2;
  EXPECT_EQ((*QvmAnsSttsB())[1], 4);
  EXPECT_EQ(ClMdSndCnt, 0);
  StpSndCnt[3] = 0;
  EXPECT_EQ((*QvmAnsSttsB())[1], 0);
  // A changed reference value with no channel goes on to the poll.
  ClVlReSnd = 1;
  EXPECT_EQ((*QvmAnsSttsB())[1], 0);
  EXPECT_EQ(ClVlReSnd, 0);
  // A channel number past the channels counts as none.
  ClVrfCh = 200;
  ClMdSndCnt = 1;
  EXPECT_EQ((*QvmAnsSttsB())[1], 0);
  EXPECT_EQ(ClMdSndCnt, 0);
}

TEST_F(AnalyzerAnswer, CalibrationEndsWhenTheChannelEchoesTheMode) {
  ClVrfCh = 2;
  ClMd = 7;
  ClVl = 0xFFFFFF;
  ClMdSndCnt = 50;
  ChSt[1] = 7;
  ClVlEcho = 0;
  EXPECT_EQ((*QvmAnsSttsB())[2], 0x80);
  ClVlEcho = 1;
  EXPECT_EQ((*QvmAnsSttsB())[1], 0);
  EXPECT_EQ(ClMdSndCnt, 0);
  // Form A needs no echo.
  ApplyModel(kQVMA8);
  ClMdSndCnt = 50;
  ClVl = 0x10203;
  EXPECT_EQ((*QvmAnsSttsA())[1], 0);
  ChSt[1] = 1;
  ClMdSndCnt = 50;
  const QByteArray a = Q(*QvmAnsSttsA());
  EXPECT_EQ(At(a, 1), 2);
  EXPECT_EQ(At(a, 2), 0x80);
  EXPECT_EQ(At(a, 7), 7);
  EXPECT_EQ(Le(a, 8, 2), 0x0203u);
}

TEST_F(AnalyzerAnswer, FormAStartAndPoll) {
  ApplyModel(kQVMA8);
  ChSt.fill(1);
  StpMd[0][0] = 8;  // a rest row in channel 0
  StpP3[0][0] = 10;
  AnlzKpPktNm = 0x1234;
  QByteArray p = Q(*QvmAnsSttsA());
  EXPECT_TRUE(fakes::commandCheckOk(p));
  EXPECT_EQ(At(p, 1), 0);
  EXPECT_EQ(Le(p, 8, 2), 0x1234u);
  EXPECT_EQ(At(p, 24), 8);  // the poll carries channel 0's steps
  EXPECT_EQ(At(p, 25), 7);

  PrgSndCnt[2] = 50;
  ChClkSt[2] = 70000;
  DtPrd = 3;
  PrllMsk = 0x1A5;
  ChULLmt[2] = 2.5;
  ChUHLmt[2] = kNotSet;
  ChIChLmt[2] = 1e-3;
  ChIDChLmt[2] = kNotSet;
  ChdU[2] = 0.005;
  const QByteArray s = Q(*QvmAnsSttsA());
  EXPECT_TRUE(fakes::commandCheckOk(s));
  EXPECT_EQ(At(s, 1), 3);
  EXPECT_EQ(At(s, 2), 0x02);
  EXPECT_EQ(Le(s, 3, 3), 70000u);
  EXPECT_EQ(At(s, 6), 3);
  EXPECT_EQ(At(s, 7), 0xA5);
  EXPECT_EQ(Le(s, 8, 2), 0u);
  EXPECT_EQ(Le(s, 10, 2), EncUCnt(2.5));
  EXPECT_EQ(Le(s, 12, 2), 0xFFFFu);
  EXPECT_EQ(Le(s, 14, 2), EncF11E5N(1e-3));
  EXPECT_EQ(Le(s, 16, 2), 0xFFFFu);
  EXPECT_EQ(Le(s, 22, 2), EncUCnt(0.005));
  EXPECT_EQ(At(s, 24), 0);  // channel 2 has no program
}

}  // namespace
