#include "comm/instrument_answer.h"

#include <gtest/gtest.h>

#include "comm/value_codecs.h"
#include "fakes/fake_instrument.h"
#include "link_fixture.h"

namespace {

using namespace linktest;

class InstrAnswer : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    ApplyModel(kQVMH1);
  }
};

template <std::size_t N>
QByteArray Q(const std::array<uint8_t, N>& f) {
  return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<int>(N));
}
uint32_t Be(const QByteArray& f, int at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | At(f, at + k);
  return v;
}
QByteArray Poll(int i, bool tcp = true) { return Q(BldInstrCmd(tcp, i, kInstrCmdPoll, 0, 0, 0, KpPktNm[i], 0, 0, 0, 0, 0, 0, 0)); }

TEST_F(InstrAnswer, PlainPollIsByteExact) {
  KpPktNm[3] = 0x0A0B;
  const QByteArray f = Poll(3);
  QByteArray want(504, '\0');
  want[0] = 0x30;
  want[10] = 0x0A;
  want[11] = 0x0B;
  EXPECT_EQ(f.left(504), want);
  // Check block: s = 1 + 0x30 + 0x0A + 0x0B = 0x46; then s + low + high + 1.
  EXPECT_EQ(f.mid(504).toHex(), QByteArray("46008d001b013801"));
  EXPECT_TRUE(fakes::sentCheckOk(f));
}

TEST_F(InstrAnswer, TablesSetFlagsAndTheSetValue) {
  TblRec[kTblU].TblPly[2] = 1;
  TblRec[kTblU].TblVl[2] = 5e6;
  TblRec[kTblI].TblPly[2] = 1;
  TblRec[kTblI].TblVl[2] = -1.5e5;
  QByteArray f = Poll(2);
  EXPECT_EQ(At(f, 1), 0x60);
  EXPECT_EQ(Be(f, 7, 3), EncF19E4S(-1.5e5));  // the current table wins
  // Serial: the set value as a rounded 24-bit count.
  TblRec[kTblU].TblPly[2] = 0;
  TblRec[kTblI].TblVl[2] = -1.4;
  EXPECT_EQ(Be(Poll(2, false), 7, 3), 0xFFFFFFu);
  TblRec[kTblI].TblVl[2] = 9e6;
  EXPECT_EQ(Be(Poll(2, false), 7, 3), 0x7FFFFFu);
  // The firmware request keeps 0x78 and so takes the resistance table's value.
  TblRec[kTblR].TblVl[2] = 1000;
  f = Q(BldInstrCmd(true, 2, kInstrCmdFwReq, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(At(f, 1), 0x78);
  EXPECT_EQ(Be(f, 7, 3), EncF19E4S(1000));
}

TEST_F(InstrAnswer, StartCarriesLimitsAndProgram) {
  StpMd[1][0] = 8;
  StpP3[1][0] = 60;
  const QByteArray f = Q(BldInstrCmd(true, 1, 0x06, 20000000, 4, 0, 0, kNotSet, 4.2, 2.0, kNotSet, -150, 130, kNotSet));
  EXPECT_TRUE(fakes::sentCheckOk(f));
  EXPECT_EQ(At(f, 1), 0x06);
  EXPECT_EQ(Be(f, 2, 3), 9999998u);
  EXPECT_EQ(At(f, 5), 4);
  EXPECT_EQ(Be(f, 12, 2), 0x8000u);
  EXPECT_EQ(Be(f, 14, 2), EncF11E5U(4.2));
  EXPECT_EQ(Be(f, 16, 2), EncF11E5I(2.0));
  EXPECT_EQ(Be(f, 18, 2), 0x8000u);
  EXPECT_EQ(At(f, 20), 0x9C);
  EXPECT_EQ(At(f, 21), 126);
  EXPECT_EQ(At(f, 24), 8);  // the rest row's slot
  EXPECT_EQ(At(f, 25), 3);
}

TEST_F(InstrAnswer, GroupStartLeavesTheProgramToThePc) {
  GrpSz[0] = 2;
  StpMd[0][0] = 8;
  const QByteArray f = Q(BldInstrCmd(true, 0, 0x02, 1, 0, 0, 0, 0, 0, 1.0, 1.0, 0, 0, 0));
  EXPECT_EQ(At(f, 24), 0x7F);
  EXPECT_EQ(f.mid(25, 479), QByteArray(479, '\0'));
  EXPECT_EQ(Be(f, 16, 4), 0x80008000u);
  // The serial builder encodes the program of a group member all the same.
  const QByteArray s = Q(BldInstrCmd(false, 0, 0x02, 1, 0, 0, 0, 0, 0, 1.0, 1.0, 0, 0, 0));
  EXPECT_EQ(At(s, 24), 8);
  EXPECT_EQ(Be(s, 16, 4), 0x80008000u);
}

TEST_F(InstrAnswer, PcRunFields) {
  PcRun[5] = 1;
  RmtMd[5] = 48;  // a resistance step
  RmtVl[5] = -2.5;
  ChMstr[5] = 0;
  QByteArray f = Poll(5);
  EXPECT_EQ(At(f, 6), 48);
  EXPECT_EQ(Be(f, 7, 3), EncF19E4S(25000));
  EXPECT_EQ(At(f, 1) & 0x04, 0x04);
  RmtMd[5] = 44;
  RmtVl[5] = 1.25;
  ChMstr[5] = 1;
  f = Poll(5);
  EXPECT_EQ(Be(f, 7, 3), EncF19E4S(1250000));
  EXPECT_EQ(At(f, 1) & 0x04, 0);
}

TEST_F(InstrAnswer, CalibrationForm) {
  ClVl = -7;
  VrfMdOn = 1;
  QByteArray f = Q(BldInstrCmd(true, 0, kInstrCmdCal, 0, 0, 33, 0x1234, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(At(f, 1), 0x80);
  EXPECT_EQ(At(f, 5), 0);
  EXPECT_EQ(At(f, 6), 33);
  EXPECT_EQ(Be(f, 7, 4), 0xFFFFFFF9u);
  EXPECT_EQ(Be(f, 10, 2) & 0, 0u);
  EXPECT_EQ(f.mid(11, 493), QByteArray(493, '\0'));  // no acknowledgement, limits or slots
  ClMdOn = 1;
  VrfMdOn = 0;
  ClVrfCh = 1;
  ClCoefWrOn = 1;
  ClCoefSvOn = 1;
  ClCoefWr[0] = 0x11223344;
  ClCoefWr[27] = 0x55667788;
  f = Q(BldInstrCmd(true, 0, kInstrCmdCal, 0, 0, 33, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(At(f, 5), 0xC0);
  EXPECT_EQ(Be(f, 7, 4), 0x11223344u);
  EXPECT_EQ(Be(f, 115, 4), 0x55667788u);
  EXPECT_TRUE(fakes::sentCheckOk(f));
}

TEST_F(InstrAnswer, CoefficientsGoOnlyToTheInstrumentUnderCalibration) {
  // Instrument 1 was taken first (its mark stays for the run); instrument 2
  // is under calibration with its coefficients applied and a store asked.
  ClMdOn = 1;
  ClVrfCh = 2;
  ClChSlct[0] = 1;
  ClMd = 103;
  ClCoefWrOn = 1;
  ClCoefSvOn = 1;
  for (int k = 0; k < 28; ++k) ClCoefWr[k] = 0x01010101u * static_cast<uint32_t>(k + 1);
  const QByteArray own = Q(SndNxtCmd(1));
  EXPECT_EQ(At(own, 1), 0x80);
  EXPECT_EQ(At(own, 5), 0xC0);
  EXPECT_EQ(At(own, 6), 103);
  for (int k = 0; k < 28; ++k) EXPECT_EQ(Be(own, 7 + 4 * k, 4), 0x01010101u * static_cast<uint32_t>(k + 1)) << k;
  EXPECT_TRUE(fakes::sentCheckOk(own));
  // The instrument waiting its turn hears mode 0, neither flag nor value.
  const QByteArray other = Q(SndNxtCmd(0));
  EXPECT_EQ(At(other, 1), 0x80);
  EXPECT_EQ(At(other, 5), 0);
  EXPECT_EQ(At(other, 6), 0);
  EXPECT_EQ(other.mid(7, 112), QByteArray(112, '\0'));
  EXPECT_TRUE(fakes::sentCheckOk(other));
  // Only while a calibration runs are the flags carried.
  ClMdOn = 0;
  EXPECT_EQ(At(Q(SndNxtCmd(1)), 5), 0);
}

TEST_F(InstrAnswer, FirmwareBlockFrame) {
  FwPg = 9;
  FwBlkNm = 3;
  for (int k = 0; k < 256; ++k) FwBlkDt[k] = static_cast<uint8_t>(255 - k);
  const QByteArray f = Q(BldFwBlk());
  EXPECT_EQ(At(f, 0), 0xA8);
  EXPECT_EQ(At(f, 1), 9);
  EXPECT_EQ(At(f, 2), 3);
  EXPECT_EQ(At(f, 3), 255);
  EXPECT_EQ(At(f, 258), 0);
  EXPECT_EQ(At(f, 259), 0);
  EXPECT_TRUE(fakes::sentCheckOk(f));
}

TEST_F(InstrAnswer, PrioritiesStartFirmwareCalibrationStopPoll) {
  const int i = 6;
  PrgSndCnt[i] = 1;
  FwUpdD = i + 1;
  FwSndCnt = 1;
  ClVrfCh = i + 1;
  ClMd = 12;
  StpSndCnt[i] = 1;
  KpPktNm[i] = 0x0102;
  EXPECT_EQ(At(Q(SndNxtCmd(i)), 1), 0x02);
  EXPECT_EQ(At(Q(SndNxtCmd(i)), 1), 0x78);
  QByteArray f = Q(SndNxtCmd(i));
  EXPECT_EQ(At(f, 1), 0x80);
  EXPECT_EQ(At(f, 6), 12);
  EXPECT_EQ(At(Q(SndNxtCmd(i)), 1), 0x80);  // every answer while under calibration
  ClVrfCh = 0;
  EXPECT_EQ(At(Q(SndNxtCmd(i)), 1), 0x01);
  f = Q(SndNxtCmd(i));
  EXPECT_EQ(At(f, 1), 0x00);
  EXPECT_EQ(Be(f, 10, 2), 0x0102u);
  // Selected for a calibration run by another instrument: mode 0, no acknowledgement.
  ClChSlct[i] = 1;
  f = Q(SndNxtCmd(i));
  EXPECT_EQ(At(f, 1), 0x80);
  EXPECT_EQ(At(f, 6), 0);
  EXPECT_EQ(Be(f, 10, 2), 0u);
}

}  // namespace
