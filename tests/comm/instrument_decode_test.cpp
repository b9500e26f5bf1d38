/*
 * Encodes status frames and firmware responses with the fake instrument, then checks either how
 * many the FrameAssembler accepts or what DcdInstrStts leaves in the shared arrays. Framing and
 * decoding are tested apart: a direct call to DcdInstrStts does not pass through the assembler.
 * The arrays are global and indexed by instrument, so what one frame leaves behind affects the
 * next. A test that sends several frames to one index therefore raises the packet number or resets
 * the state in between.
 */
#include "comm/instrument_decode.h"

#include <gtest/gtest.h>

#include "comm/value_codecs.h"
#include "fakes/fake_analyzer.h"
#include "fakes/fake_instrument.h"
#include "link_fixture.h"

namespace {

using namespace linktest;
using fakes::InstrStatus;
using fakes::Rec16;

class InstrDecode : public StateFixture {
 protected:
  void SetUp() override {
    // The base SetUp resets the model state too, so the model can only be applied after it.
    StateFixture::SetUp();
    ApplyModel(kQVMH1);
  }
};

// Counts the frames the assembler hands to its callback, without decoding them. The accepted kinds
// are built on each call, so the result depends on the model applied at that moment, and a new
// assembler means no bytes carry over from an earlier call.
int Accepted(const QByteArray& frame, bool tcp) {
  int n = 0;
  FrameAssembler a(InstrFrameKinds(tcp));
  a.feed(Bytes(frame), [&](int, std::span<const uint8_t>) { ++n; });
  return n;
}

InstrStatus Sample() {
  InstrStatus s;
  s.model = kQVMH1;
  s.packet = 10;
  s.oprMinutes = 90;
  s.canQ = 48;
  // Flag bytes map to rows from the high bit down: 0xA0 has bits 7 and 5 set, giving rows 0 and 2.
  // The condition bytes continue at rows 4 and 12, so bit 0 of cond2 is row 12 + 7 = 19.
  s.memFlags = 0xA0;    // rows 0 and 2
  s.tableFlags = 0x41;  // rows 1 and 7
  s.cond1 = 0x80;       // row 4
  s.cond2 = 0x01;       // row 19
  s.state = 3;
  s.uCount = 320000;    // a multiple of 64 within 16 bits x 64, so the serial form carries it
  s.iCount = -2500000;
  s.memPnts = 1234;
  s.t = -1234;
  s.esr = 0x0C05;
  s.cycle = 0x012345;
  // One byte holds two values: the top two bits are the current range (0x80 >> 6 = 2) and the low
  // six the step, 47. The two temperatures below carry an offset of 50, so 120 decodes to 70 and
  // 45 to -5.
  s.stepRange = 0x80 | 47;
  s.tLoad = 50 + 70;
  s.tInv = 50 - 5;
  s.progress = 33;
  s.serial = 0x0102030405060708ull;
  s.firmware = 0x0203;
  return s;
}

// The same status fields in both forms decode to the same values.
TEST_F(InstrDecode, StatusFieldsOfBothFormsGoToTheInstrumentArrays) {
  for (bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "tcp" : "serial");
    // Without this reset the second pass would be refused, since both passes send packet 10 to
    // index 4, and values left by the first could hide a missing store.
    ResetShared();
    ApplyModel(tcp ? kQVMH1 : kQVMM);
    const InstrStatus s = Sample();
    const QByteArray f = tcp ? s.tcp() : s.serialForm();
    ASSERT_EQ(Accepted(f, tcp), 1);
    ASSERT_TRUE(DcdInstrStts(4, Bytes(f), tcp));
    EXPECT_EQ(StsPktNm[4], 10u);
    EXPECT_EQ(InstrLstPktNm[4], 10u);
    EXPECT_DOUBLE_EQ(InstrOTm[4], 1.5);
    // The raw 48 counts hundredths on TCP and tenths on serial.
    EXPECT_NEAR(InstrCanQ[4], tcp ? 0.48 : 4.8, 1e-12);
    EXPECT_EQ(InstrCndFlg[0][4], 1);
    EXPECT_EQ(InstrCndFlg[1][4], 0);
    EXPECT_EQ(InstrCndFlg[2][4], 1);
    EXPECT_EQ(ChTblFlg[1][4], 1);
    EXPECT_EQ(ChTblFlg[7][4], 1);
    EXPECT_EQ(ChTblFlg[0][4], 0);
    EXPECT_EQ(InstrCndFlg[4][4], 1);
    EXPECT_EQ(InstrStsFlg[4], 1);
    EXPECT_EQ(InstrCndFlg[19][4], 1);
    EXPECT_EQ(InstrCndFlg[12][4], 0);
    EXPECT_EQ(InstrSt[4], 3);
    EXPECT_NEAR(ChU[4], 320000 * DvcPrms[1], 1e-12);
    EXPECT_NEAR(ChI[4], -2500000 * DvcPrms[2], 1e-12);
    EXPECT_EQ(InstrMemPnts[4], 1234u);
    EXPECT_EQ(InstrMemPntsMx[4], 1234u);
    EXPECT_NEAR(ChT[4], -12.34, 1e-12);
    EXPECT_NEAR(ChESR[4], DcdF10E6(0x0C05), 1e-20);
    EXPECT_EQ(ChClkNm[4], 0x012345u);
    EXPECT_EQ(ChStpNm[4], 47);
    EXPECT_EQ(ChIRng[4], 2);
    EXPECT_EQ(ChTLd[4], 70);
    EXPECT_EQ(ChTInvD[4], -5);
    EXPECT_EQ(InstrFrPrgrs[4], 33);
    EXPECT_EQ(InstrSn[4], 0x0102030405060708ull);
    EXPECT_EQ(InstrFwVr[4], 0x0203u);
    EXPECT_EQ(InstrCnnctd[4], 1);
    EXPECT_EQ(TstRnFlg[4], 1);
  }
}

TEST_F(InstrDecode, NegativeCountsAndTheNoValueEsr) {
  InstrStatus s = Sample();
  s.esr = 0xFFFF;
  s.uCount = -1;
  ASSERT_TRUE(DcdInstrStts(0, Bytes(s.tcp()), true));
  EXPECT_EQ(ChESR[0], -1.0);
  EXPECT_NEAR(ChU[0], -1 * DvcPrms[1], 1e-15);
  // Serial: voltage field 0xFFFF is -64 counts; current field 0x800000 the most negative.
  ApplyModel(kQVMM);
  QByteArray f = s.serialForm();
  f[15] = static_cast<char>(0xFF);
  f[16] = static_cast<char>(0xFF);
  f[17] = static_cast<char>(0x80);
  f[18] = 0;
  f[19] = 0;
  // The patched bytes no longer match the old check, so it is cut off and computed again over the
  // first 304 bytes.
  QByteArray body = f.left(304);
  fakes::appendDeviceCheck(body, 4, true);
  ASSERT_TRUE(DcdInstrStts(1, Bytes(body), false));
  EXPECT_NEAR(ChU[1], -64 * DvcPrms[1], 1e-15);
  EXPECT_NEAR(ChI[1], -8388608 * DvcPrms[2], 1e-9);
}

TEST_F(InstrDecode, PacketNumberMustGrow) {
  InstrStatus s = Sample();
  ASSERT_TRUE(DcdInstrStts(2, Bytes(s.tcp()), true));
  s.state = 1;
  EXPECT_FALSE(DcdInstrStts(2, Bytes(s.tcp()), true));
  // A refused frame must leave the arrays alone: the repeated packet 10 carried state 1, yet the 3
  // of the accepted frame stays.
  EXPECT_EQ(InstrSt[2], 3);
  s.packet = 9;
  EXPECT_FALSE(DcdInstrStts(2, Bytes(s.tcp()), true));
  // Zero lets any packet number above it through, so the 9 refused just before is now accepted.
  InstrLstPktNm[2] = 0;  // a disconnection or a loss
  EXPECT_TRUE(DcdInstrStts(2, Bytes(s.tcp()), true));
  EXPECT_EQ(InstrSt[2], 1);
}

TEST_F(InstrDecode, FrameTestsRejectWrongModelTypeAndCheck) {
  const QByteArray good = Sample().tcp();
  EXPECT_EQ(Accepted(good, true), 1);
  QByteArray wrongModel = good;
  wrongModel[1] = static_cast<char>(kQVMH2);
  EXPECT_EQ(Accepted(wrongModel, true), 0);
  QByteArray badCheck = good;
  // The XOR flips one bit, so the byte is sure to change whatever value it held.
  badCheck[200] = static_cast<char>(badCheck[200] ^ 4);
  EXPECT_EQ(Accepted(badCheck, true), 0);
  ApplyModel(kQVMB12);  // not a TCP instrument model
  EXPECT_EQ(Accepted(good, true), 0);
  ApplyModel(kQVMH1);
  EXPECT_EQ(Accepted(Sample().serialForm(), true), 0);
  EXPECT_EQ(Accepted(Sample().serialForm(), false), 1);
  // Firmware responses: the example's check bytes, and the model code on TCP.
  const QByteArray rsp = fakes::firmwareResponse(0x1F, 8, 1, 2, 0x0F);
  // The check is the last four of the response's ten bytes; changing the final 0x1F to 0x1E below
  // is enough to fail it.
  EXPECT_EQ(rsp.mid(6).toHex(), QByteArray("e3c78f1f"));
  EXPECT_TRUE(FwChkBts(Bytes(rsp)));
  EXPECT_EQ(Accepted(rsp, false), 1);
  EXPECT_EQ(Accepted(fakes::firmwareResponse(kQVMH2, 8, 1, 2, 0), true), 0);
  EXPECT_EQ(Accepted(fakes::firmwareResponse(kQVMH1, 8, 1, 2, 0), true), 1);
  QByteArray bad = rsp;
  bad[9] = 0x1E;
  EXPECT_FALSE(FwChkBts(Bytes(bad)));
}

// The same record bytes decode with the exponent biases of each transport.
TEST_F(InstrDecode, RecordsWithTheBiasOfEachTransport) {
  Rec16 r;
  r.cycle = 0x000102;
  r.uNeg = true;
  r.step = 5;
  r.mode = 9;
  r.timeExp = 1;
  // The largest 20-bit mantissa, 1048575; with exponent 1 each count is worth 0.02, which gives
  // the 20971.50 expected below.
  r.timeMant = 0xFFFFF;
  r.uExp = 1;
  r.uMant = 1;
  r.iExp = 2;
  r.iMant = 3;
  r.t = -32000;
  r.esr = 0xFFFF;
  Rec16 r2 = r;
  r2.uNeg = false;
  r2.iNeg = true;
  r2.t = 2500;
  struct Case {
    bool tcp;
    double u, i;
  };
  // The expected counts are mantissa << (exponent + bias). Voltage has mantissa 1 and exponent 1,
  // shifted by 2 on serial (4) and by 8 on TCP (256). Current has mantissa 3 and exponent 2,
  // shifted by 2 on serial (12) and by 7 on TCP (384). The sign comes from its own flag.
  for (const Case c : {Case{false, -4, 3 << 2}, Case{true, -256, 3 << 7}}) {
    SCOPED_TRACE(c.tcp);
    ResetShared();
    ApplyModel(c.tcp ? kQVMH2 : kQVMM);
    InstrStatus s = Sample();
    s.model = kQVMH2;
    s.block = 0x4321;
    s.recs = {r, r2};
    ASSERT_TRUE(DcdInstrStts(7, Bytes(c.tcp ? s.tcp() : s.serialForm()), c.tcp));
    ASSERT_EQ(Recs().size(), 2u);
    const Rec& a = Recs()[0];
    EXPECT_EQ(a.ch, 7);
    EXPECT_EQ(a.cycle, 0x000102u);
    EXPECT_EQ(a.step, 5);
    EXPECT_EQ(a.mode, 9);
    EXPECT_NEAR(a.time, 20971.50, 1e-6);
    EXPECT_NEAR(a.u, c.u * DvcPrms[1], 1e-15);
    EXPECT_NEAR(a.i, c.i * DvcPrms[2], 1e-15);
    // A raw -32000 decodes to 0.0, not -320; the second record's 2500 is scaled by hundredths to
    // 25.0.
    EXPECT_EQ(a.t, 0.0);
    EXPECT_NEAR(a.esr, DcdF10E6(0xFFFF), 1e-20);
    EXPECT_NEAR(Recs()[1].i, -c.i * DvcPrms[2], 1e-15);
    EXPECT_NEAR(Recs()[1].t, 25.0, 1e-12);
    EXPECT_EQ(RecBlkNm[7], 0x4321);
  }
}

TEST_F(InstrDecode, RecordCountsOutsideOneToSixteen) {
  InstrStatus s = Sample();
  s.block = 5;
  s.recs = {Rec16{}};
  ASSERT_TRUE(DcdInstrStts(0, Bytes(s.tcp()), true));
  EXPECT_EQ(Recs().size(), 1u);
  s.packet++;
  s.block = 6;
  s.count = 0;  // no records: the block and its number stay
  ASSERT_TRUE(DcdInstrStts(0, Bytes(s.tcp()), true));
  EXPECT_EQ(RecBlkNm[0], 5);
  s.packet++;
  // A count of 17 differs from 0: the block number 6 is stored, but no records are written, so the
  // single record is still the one from the first frame.
  s.count = 17;
  ASSERT_TRUE(DcdInstrStts(0, Bytes(s.tcp()), true));
  EXPECT_EQ(RecBlkNm[0], 6);
  EXPECT_EQ(Recs().size(), 1u);
}

TEST_F(InstrDecode, CalibrationBlockInPlaceOfRecords) {
  InstrStatus s = Sample();
  s.memFlags = 0x04 | 0x02;
  s.recs = {Rec16{}};
  for (int k = 0; k < 37; ++k) s.cal[k] = 0x01000000u + k;
  ClCoefSvOn = 1;
  // ClVrfCh counts from 1 and 0 means none, so 4 names the instrument at index 3, the one decoded
  // below.
  ClVrfCh = 4;
  QByteArray f = s.tcp();
  // A record count in the area is not taken as records.
  ASSERT_TRUE(DcdInstrStts(3, Bytes(f), true));
  EXPECT_TRUE(Recs().empty());
  EXPECT_EQ(ClCoefRdOk, 1);
  EXPECT_EQ(ClCoefRd[0], 0x01000000);
  EXPECT_EQ(ClCoefRd[36], 0x01000024);
  EXPECT_EQ(ClCoefSvOn, 0);
  // Another instrument's block (or its store acknowledgement) is neither the
  // block of the instrument under work nor records.
  ClCoefRdOk = 0;
  ClCoefSvOn = 1;
  for (int k = 0; k < 37; ++k) s.cal[k] = 7;
  ASSERT_TRUE(DcdInstrStts(2, Bytes(s.tcp()), true));
  EXPECT_TRUE(Recs().empty());
  EXPECT_EQ(ClCoefRdOk, 0);
  EXPECT_EQ(ClCoefRd[0], 0x01000000);
  EXPECT_EQ(ClCoefSvOn, 1);
  ClVrfCh = 0;
}

TEST_F(InstrDecode, ACalibrationBlockOfAnotherInstrumentChangesNothing) {
  InstrStatus s = Sample();
  s.memFlags = 0x01 | 0x02;  // a block and a store acknowledgement
  s.recs = {Rec16{}};
  for (int k = 0; k < 37; ++k) s.cal[k] = 0x7000u + k;
  // The fill value differs from every word in the frame, so a single coefficient stored by mistake
  // would show.
  ClCoefRd.fill(5);
  ClCoefSvOn = 1;
  for (int underWork : {0, 2}) {  // none, or instrument 2 under calibration
    SCOPED_TRACE(underWork);
    ClVrfCh = static_cast<uint8_t>(underWork);
    s.packet++;
    ASSERT_TRUE(DcdInstrStts(0, Bytes(s.tcp()), true));
    EXPECT_EQ(ClCoefRdOk, 0);
    EXPECT_EQ(ClCoefRd[0], 5);
    EXPECT_EQ(ClCoefRd[36], 5);
    EXPECT_EQ(ClCoefSvOn, 1);
    EXPECT_TRUE(Recs().empty());  // nor is the block taken as records
  }
  // The instrument under calibration is heard.
  ClVrfCh = 1;
  s.packet++;
  ASSERT_TRUE(DcdInstrStts(0, Bytes(s.tcp()), true));
  EXPECT_EQ(ClCoefRdOk, 1);
  EXPECT_EQ(ClCoefRd[36], 0x7000 + 36);
  EXPECT_EQ(ClCoefSvOn, 0);
}

TEST_F(InstrDecode, ObjectOnIsBitSevenOfTheFirstConditionByte) {
  InstrStatus s = Sample();
  // 0x7F sets every bit except the seventh and must still give 0, which proves that the other
  // conditions have no influence.
  for (uint8_t cond1 : {0x80, 0x7F, 0xFF, 0x00}) {
    s.cond1 = cond1;
    s.packet++;
    ASSERT_TRUE(DcdInstrStts(5, Bytes(s.tcp()), true));
    EXPECT_EQ(InstrStsFlg[5], cond1 >> 7) << int(cond1);
  }
}

TEST_F(InstrDecode, RequestsEndAndRunsClose) {
  InstrStatus s = Sample();
  ChSlct = 5;
  PrgSndCnt[4] = 50;
  PrgSndCnt[5] = 50;
  StpSndCnt[5] = 50;
  s.state = 2;
  ASSERT_TRUE(DcdInstrStts(4, Bytes(s.tcp()), true));
  EXPECT_EQ(PrgSndCnt[4], 50);  // not the selected instrument: its start goes on
  ASSERT_TRUE(DcdInstrStts(5, Bytes(s.tcp()), true));
  // State 2 ends the start request of the selected instrument only; its stop request keeps
  // counting until a frame reports state 1.
  EXPECT_EQ(PrgSndCnt[5], 0);
  EXPECT_EQ(StpSndCnt[5], 50);
  s.packet++;
  s.state = 1;
  s.memPnts = 0;
  // These texts are set after the first frame, so finding them empty shows that the frame with
  // state 1 and no memory points cleared them.
  EndTxt[5] = QStringLiteral("stopped");
  RwFlPth[5] = QStringLiteral("x-00000001.txt");
  ChObjNm[5] = QStringLiteral("cell");
  ASSERT_TRUE(DcdInstrStts(5, Bytes(s.tcp()), true));
  EXPECT_EQ(StpSndCnt[5], 0);
  EXPECT_TRUE(EndTxt[5].isEmpty());
  EXPECT_TRUE(RwFlPth[5].isEmpty());
  EXPECT_TRUE(ChObjNm[5].isEmpty());
  EXPECT_EQ(TstRnFlg[5], 0);
  // Serial: the boot loader running ends the firmware request.
  ApplyModel(kQVMM);
  FwSndCnt = 50;
  s.packet++;
  s.state = 0xC7;
  ASSERT_TRUE(DcdInstrStts(6, Bytes(s.serialForm()), false));
  EXPECT_EQ(FwSndCnt, 0);
}

}  // namespace
