// The hidden step view and command-frame view of the "Tasks" page.
#include <array>
#include <vector>

#include "editor/step_views.h"
#include "editor_fixture.h"

using namespace editortest;

namespace {

// A command frame written from the frame tables: fields put most or least
// significant byte first.
struct Frame {
  // Zero-filled, so a field that a test leaves unset decodes to 0 and not to "-", which is kept
  // for fields that can't be read.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);
  // The first byte gets the highest bits of v: be(2, 3, 100000) writes 01 86 A0 to bytes 2 to 4.
  // Bits above the width are dropped. Nothing checks the bounds, so at + width must stay within
  // bytes.
  void be(size_t at, size_t width, uint32_t v) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
  }
  // The mirror of be(): le(3, 3, 100000) writes A0 86 01 to bytes 3 to 5.
  void le(size_t at, size_t width, uint32_t v) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// Both views are tested through label captions only. The helpers gather them into vectors, so one
// comparison covers a whole view and a failure shows every caption side by side.
class StepViews : public EditorTest {
 protected:
  QString cap(plat::Label* l) { return l->caption(); }
  // Captions of the slot labels in screen order.
  std::vector<QString> slotCaptions() {
    // The first six entries belong to the selected step's slot and the last five to the slot after
    // it, which carries P4 to P6. The expected lists below must keep this order.
    TasksPage& t = tasks();
    return {cap(t.LabelMd),   cap(t.LabelIRng), cap(t.LabelP[0]), cap(t.LabelP[1]), cap(t.LabelP[2]), cap(t.LabelDPESR),
            cap(t.LabelMdN),  cap(t.LabelP[3]), cap(t.LabelP[4]), cap(t.LabelP[5]), cap(t.LabelDPESRN)};
  }
  std::vector<QString> headCaptions() {
    // Follows the order of the expected head lists. Moving a label here means moving its text in
    // each of those lists too.
    TasksPage& t = tasks();
    return {cap(t.LabelPktNm),  cap(t.LabelChNm),   cap(t.LabelFlgs),    cap(t.LabelPClkSt), cap(t.LabelDtPrd),
            cap(t.LabelClMd),   cap(t.LabelKpPktNmClVl), cap(t.LabelKpPktNm), cap(t.LabelULLmt), cap(t.LabelUHLmt),
            cap(t.LabelIChLmt), cap(t.LabelIDChLmt), cap(t.LabelTLLmt),  cap(t.LabelTHLmt), cap(t.LabeldU)};
  }
  // An instrument frame with every head field set and slot 0 with the slot after it.
  Frame instrumentFrame() {
    // The head fills bytes 0 to 23 and the slots follow at 24, ten bytes each: mode at +0, range
    // at +1, P1 at +2, P2 at +4, P3 at +6 and DPESR at +9. The next slot starts at 34 and holds P4
    // at 35, P5 at 38 and P6 at 40.
    Frame f;
    f.bytes[0] = 0x30;
    f.bytes[1] = 0x42;
    f.be(2, 3, 100000);
    f.bytes[5] = 7;
    f.bytes[6] = 48;
    f.be(7, 3, 0x123456);
    f.be(10, 2, 0xBEEF);
    // 0x8000 has the sign bit set and is put in both a signed and an unsigned field: here it must
    // show as -32768, while the same value at byte 16 must show as 32768.
    f.be(12, 2, 0x8000);
    f.be(14, 2, 0x1234);
    f.be(16, 2, 0x8000);
    f.be(18, 2, 0x0102);
    // The two temperature bytes are signed, so 0xFF reads as -1 and 0x7E as 126.
    f.bytes[20] = 0xFF;
    f.bytes[21] = 0x7E;
    f.be(22, 2, 5);
    f.bytes[24] = 0x81;
    f.bytes[25] = 0x83;
    f.be(26, 2, 0x8000);
    f.be(28, 2, 0x7FFF);
    f.be(30, 3, 0x0A0B0C);
    f.bytes[33] = 0x52;
    // Byte 34 stays 0, which is why the next slot's mode is expected as 0.
    f.be(35, 3, 0x000102);
    f.be(38, 2, 0xFFFF);
    f.be(40, 3, 0x123456);
    return f;
  }
};

TEST_F(StepViews, StepSelectorStartsAtStepOne) {
  plat::ComboBox* sel = tasks().ComboBStpPrmSlct;
  EXPECT_EQ(sel->itemIndex(), 0);
  // Fatal on purpose, since the item texts below are read by index. Items count from 0 but their
  // texts from 1, so item 47 reads "48".
  ASSERT_EQ(sel->count(), 48);
  EXPECT_EQ(sel->itemText(0), QStringLiteral("1"));
  EXPECT_EQ(sel->itemText(47), QStringLiteral("48"));
  EXPECT_TRUE(sel->isHidden());
  EXPECT_TRUE(tasks().LabelStpTtl->isHidden());
  EXPECT_TRUE(tasks().LabelP[5]->isHidden());
  // The arrays count from 0 and the object names from 1, so LabelP[5] is named LabelP6.
  EXPECT_EQ(tasks().LabelP[5]->objectName(), QStringLiteral("LabelP6"));
  EXPECT_EQ(tasks().LabelStpP[0]->objectName(), QStringLiteral("LabelStpP1"));
}

TEST_F(StepViews, CompiledSteps) {
  struct Case {
    int ch, step;
    uint8_t md;
    std::array<double, 6> p;
    uint8_t flag, pesr, desr;
    const char* title;
    std::array<const char*, 6> shown;
  };
  // The rows cover the first and last channel and step, an empty title, negative values and the
  // rounding to seven decimals: 0.12345675 must show as 0.1234568.
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0, "", {"0.0000000", "0.0000000", "0.0000000", "0.0000000", "0.0000000", "0.0000000"}},
      {2, 5, 4, {1.5, -222.0, 0.0000001, 28147497.0, -1.25, 0.12345675}, 1, 15, 3, "Discharge CC 1.5 A",
       {"1.5000000", "-222.0000000", "0.0000001", "28147497.0000000", "-1.2500000", "0.1234568"}},
      {11, 47, 23, {0.002, 0.5, 3600, 0, 0, 0}, 0, 0, 15, "MPPT", {"0.0020000", "0.5000000", "3600.0000000", "0.0000000", "0.0000000", "0.0000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    StpMd[c.ch][c.step] = c.md;
    // Pointers to the six parameter tables let one loop fill them by number. Each table is indexed
    // by channel first, then by step.
    PerStep<double>* params[6] = {&StpP1, &StpP2, &StpP3, &StpP4, &StpP5, &StpP6};
    for (int i = 0; i < 6; ++i) (*params[i])[c.ch][c.step] = c.p[i];
    StpCHdUnF[c.ch][c.step] = c.flag;
    StpPESR[c.ch][c.step] = c.pesr;
    StpDESR[c.ch][c.step] = c.desr;
    StpTtl[c.ch][c.step] = QString::fromUtf8(c.title);
    // Takes indexes from 0, while the caption counts from 1: channel 11 and step 47 read as 12 and
    // 48.
    ShwStpInf(c.ch, c.step);
    TasksPage& t = tasks();
    EXPECT_EQ(cap(t.LabelChStp), QString::fromUtf8("Канал: %1, Шаг:%2").arg(c.ch + 1).arg(c.step + 1));
    EXPECT_EQ(cap(t.LabelStpMd), QStringLiteral("Md: ") + QString::number(c.md));
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(cap(t.LabelStpP[i]), QStringLiteral("StpP%1: ").arg(i + 1) + QString::fromLatin1(c.shown[i]));
    EXPECT_EQ(cap(t.LabelStpCHdUnF), QStringLiteral("CHdUnF: ") + QString::number(c.flag));
    EXPECT_EQ(cap(t.LabelStpPESR), QStringLiteral("PESR: ") + QString::number(c.pesr));
    EXPECT_EQ(cap(t.LabelStpDESR), QStringLiteral("DESR: ") + QString::number(c.desr));
    EXPECT_EQ(cap(t.LabelStpTtl), QStringLiteral("Ttl: ") + QString::fromUtf8(c.title));
  }
  // Out of range: nothing is read and nothing changes.
  const QString before = cap(tasks().LabelChStp);
  // Each pair lies just outside channels 0 to 11 or steps 0 to 47. The caption left by the last
  // case must survive all four calls.
  for (auto [ch, step] : {std::pair{12, 0}, {-1, 0}, {0, 48}, {0, -1}}) ShwStpInf(ch, step);
  EXPECT_EQ(cap(tasks().LabelChStp), before);
}

TEST_F(StepViews, InstrumentFramesBigEndian) {
  const Frame f = instrumentFrame();
  // One frame serves all three models because the instruments share the layout. Only the names of
  // the ClMd and ClVl captions differ between them.
  for (uint8_t model : {kQVMM, kQVMH1, kQVMH2}) {
    SCOPED_TRACE(int(model));
    DvcTp = model;
    ShwPrgPkt(f.bytes);
    const bool tcp = model != kQVMM;
    // The packet number and flags show in hex and the rest in decimal. An instrument frame gives
    // no channel number, hence "-".
    const std::vector<QString> head{QStringLiteral("PktNm: 0x30"),
                                    QStringLiteral("ChNm: -"),
                                    QStringLiteral("Flgs: 0x42"),
                                    QStringLiteral("ClkSt: 100000"),
                                    QStringLiteral("DtPrd: 7"),
                                    tcp ? QStringLiteral("RmtMd/ClMd: 48") : QStringLiteral("ClMd: 48"),
                                    tcp ? QStringLiteral("RmtVl/TblVl/ClVl: 1193046") : QStringLiteral("TblVl/ClVl: 1193046"),
                                    QStringLiteral("KpPktNm: 48879"),
                                    QStringLiteral("ULLmt: -32768"),
                                    QStringLiteral("UHLmt: 4660"),
                                    QStringLiteral("IChLmt: 32768"),
                                    QStringLiteral("IDChLmt: 258"),
                                    QStringLiteral("TLLmt: -1"),
                                    QStringLiteral("THLmt: 126"),
                                    QStringLiteral("dU: 5")};
    EXPECT_EQ(headCaptions(), head);
    // Two-byte parameters show both readings of the same bits, unsigned then signed: 0x8000 gives
    // "32768 / -32768". The three-byte ones show a single number, 0x0A0B0C giving 658188.
    const std::vector<QString> slot{QStringLiteral("Md: 129"),       QStringLiteral("IRng(1): 131"),      QStringLiteral("P1: 32768 / -32768"),
                                    QStringLiteral("P2: 32767 / 32767"), QStringLiteral("P3: 658188"),   QStringLiteral("DPESR/IRng(2): 82"),
                                    QStringLiteral("MdNxt: 0"),       QStringLiteral("P4: 258"),           QStringLiteral("P5: 65535 / -1"),
                                    QStringLiteral("P6: 1193046"),    QStringLiteral("DPESRNxt: 0")};
    EXPECT_EQ(slotCaptions(), slot);
  }
}

TEST_F(StepViews, LastStepNeverReadsTheCheckBlockOrPastTheFrame) {
  DvcTp = kQVMH1;
  // The builders' 514-byte buffer, check block and the two bytes after the frame set.
  Frame f;
  f.bytes.resize(514, 0);
  for (size_t i = 504; i < 514; ++i) f.bytes[i] = 0xAA;
  // Step 48 has index 47, so its slot starts at 24 + 47 * 10 = 494 and ends at 503, right before
  // the check block at 504.
  f.bytes[494] = 22;
  f.be(500, 3, 0x000E10);
  f.bytes[503] = 0x21;
  // While this flag is up the task check does nothing, so moving the selector can't start one
  // before the frame is shown.
  TskRfrshOff = 1;
  tasks().ComboBStpPrmSlct->setItemIndex(47);
  TskRfrshOff = 0;
  ShwPrgPkt(f.bytes);
  // The slot after the last one would start at 504, among the 0xAA bytes. Its five labels must
  // show "-"; a 170 in any of them would mean the check block was read as a step.
  const std::vector<QString> slot{QStringLiteral("Md: 22"),   QStringLiteral("IRng(1): 0"), QStringLiteral("P1: 0 / 0"),
                                  QStringLiteral("P2: 0 / 0"), QStringLiteral("P3: 3600"),  QStringLiteral("DPESR/IRng(2): 33"),
                                  QStringLiteral("MdNxt: -"), QStringLiteral("P4: -"),      QStringLiteral("P5: -"),
                                  QStringLiteral("P6: -"),    QStringLiteral("DPESRNxt: -")};
  EXPECT_EQ(slotCaptions(), slot);

  // A frame cut short shows what it holds and "-" for the rest.
  tasks().ComboBStpPrmSlct->setItemIndex(0);
  const Frame whole = instrumentFrame();
  // 21 bytes end with index 20, so TLLmt is the last field that fits. THLmt at 21, dU at 22 and
  // the slots from 24 on have no bytes left.
  ShwPrgPkt(std::span<const uint8_t>(whole.bytes).first(21));
  EXPECT_EQ(cap(tasks().LabelIDChLmt), QStringLiteral("IDChLmt: 258"));
  EXPECT_EQ(cap(tasks().LabelTLLmt), QStringLiteral("TLLmt: -1"));
  EXPECT_EQ(cap(tasks().LabelTHLmt), QStringLiteral("THLmt: -"));
  EXPECT_EQ(cap(tasks().LabeldU), QStringLiteral("dU: -"));
  EXPECT_EQ(cap(tasks().LabelP[0]), QStringLiteral("P1: -"));
  // With an empty frame even the first byte is absent, and the dash follows the fixed "0x" prefix.
  ShwPrgPkt({});
  EXPECT_EQ(cap(tasks().LabelPktNm), QStringLiteral("PktNm: 0x-"));
}

TEST_F(StepViews, AnalyzerFramesInTheirOwnByteOrder) {
  // Mid-voltage analyzers: the big-endian form at its own places.
  Frame b;
  b.bytes[0] = 0x07;
  b.bytes[1] = 5;
  b.bytes[2] = 0x06;
  b.be(3, 4, 12345678);
  b.bytes[7] = 3;
  // The pair is shown twice: as sixteen binary digits for ChSch, and its first byte 0xF7 as ClMd
  // 247. ClVl reads bytes 9 to 11, so it shares the 0xFF and gives 0xFF0000 = 16711680.
  b.be(8, 2, 0xF7FF);
  b.be(12, 2, 0x8000);
  b.bytes[20] = 0x80;
  b.be(22, 2, 0x8000);
  // Step index 3 puts the slot at 24 + 3 * 10 = 54, the same ten-byte spacing as in the instrument
  // frame.
  b.bytes[24 + 30] = 3;
  b.be(24 + 32, 2, 0x8000);
  DvcTp = kQVMB12;
  TskRfrshOff = 1;
  tasks().ComboBStpPrmSlct->setItemIndex(3);
  TskRfrshOff = 0;
  ShwPrgPkt(b.bytes);
  const std::vector<QString> headB{QStringLiteral("PktNm: 0x07"),      QStringLiteral("ChNm: 5"),
                                   QStringLiteral("Flgs: 0x06"),       QStringLiteral("ClkSt: 12345678"),
                                   QStringLiteral("DtPrd: 3"),         QStringLiteral("ChSch/ClMd: 1111011111111111 / 247"),
                                   QStringLiteral("ClVl: 16711680"),   QStringLiteral("KpPktNm: 0"),
                                   QStringLiteral("ULLmt: -32768"),    QStringLiteral("UHLmt: 0"),
                                   QStringLiteral("IChLmt: 0"),        QStringLiteral("IDChLmt: 0"),
                                   QStringLiteral("TLLmt: -128"),      QStringLiteral("THLmt: 0"),
                                   QStringLiteral("dU: 32768")};
  EXPECT_EQ(headCaptions(), headB);
  EXPECT_EQ(cap(tasks().LabelMd), QStringLiteral("Md: 3"));
  EXPECT_EQ(cap(tasks().LabelP[0]), QStringLiteral("P1: 32768 / -32768"));

  // The low-voltage line: the little-endian form.
  Frame a;
  a.bytes[0] = 0x07;
  a.bytes[1] = 2;
  a.bytes[2] = 0x02;
  a.le(3, 3, 100000);
  a.bytes[6] = 9;
  // The channel mask is one byte in this form, so it shows eight binary digits, and the same byte
  // is also ClMd.
  a.bytes[7] = 0x7F;
  a.le(8, 2, 0x1234);
  a.le(10, 2, 0x8000);
  a.le(12, 2, 0xFFFF);
  a.le(14, 2, 0x0102);
  a.le(16, 2, 0xFFFF);
  a.bytes[20] = 0xFF;
  a.le(22, 2, 0x0005);
  a.bytes[24 + 30] = 13;
  a.le(24 + 32, 2, 0x8000);
  a.le(24 + 36, 3, 0x0A0B0C);
  // P5 of the next slot. It is stored as FF 00, so reading it in the wrong order would show 65280
  // and not 255.
  a.le(24 + 44, 2, 0x00FF);
  DvcTp = kQVMA8;
  // The selector still stands at index 3 from the first half, so the slot offsets of 30 and more
  // apply here as well.
  ShwPrgPkt(a.bytes);
  // Bytes 8 and 9 appear under the combined KpPktNmClVl caption, and the separate KpPktNm label
  // has nothing to show.
  const std::vector<QString> headA{QStringLiteral("PktNm: 0x07"),      QStringLiteral("ChNm: 2"),
                                   QStringLiteral("Flgs: 0x02"),       QStringLiteral("ClkSt: 100000"),
                                   QStringLiteral("DtPrd: 9"),         QStringLiteral("ChSch/ClMd: 01111111 / 127"),
                                   QStringLiteral("KpPktNmClVl: 4660"), QStringLiteral("KpPktNm: -"),
                                   QStringLiteral("ULLmt: -32768"),    QStringLiteral("UHLmt: -1"),
                                   QStringLiteral("IChLmt: 258"),      QStringLiteral("IDChLmt: 65535"),
                                   QStringLiteral("TLLmt: -1"),        QStringLiteral("THLmt: 0"),
                                   QStringLiteral("dU: 5")};
  EXPECT_EQ(headCaptions(), headA);
  EXPECT_EQ(cap(tasks().LabelMd), QStringLiteral("Md: 13"));
  EXPECT_EQ(cap(tasks().LabelP[0]), QStringLiteral("P1: 32768 / -32768"));
  EXPECT_EQ(cap(tasks().LabelP[2]), QStringLiteral("P3: 658188"));
  EXPECT_EQ(cap(tasks().LabelP[4]), QStringLiteral("P5: 255 / 255"));
}

}  // namespace
