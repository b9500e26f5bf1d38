// The status labels of the "Settings" page.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>

#include <QTabWidget>
#include <functional>

#include "display/refresh_sections.h"
#include "run/run_clock.h"
#include "sections_fixture.h"
#include "support/scheme_button_face.h"

namespace {

using namespace sectiontest;
using plat::clBlack;
using plat::clGreen;
using plat::clRed;

class SettingsStatus : public SectionFixture {
 protected:
  std::vector<plat::Panel*> Relays() {
    std::vector<plat::Panel*> all(S().PnlClbtrPCh.begin(), S().PnlClbtrPCh.end());
    all.insert(all.end(), S().PnlClbtrTCh.begin(), S().PnlClbtrTCh.end());
    for (auto* p : {S().PnlClbtrPTSns, S().PnlClbtrISns, S().PnlClbtrPS5V, S().PnlClbtrVD, S().PnlClbtrPPS}) all.push_back(p);
    all.insert(all.end(), S().PnlClbtrIRng.begin(), S().PnlClbtrIRng.end());
    return all;
  }
};

TEST_F(SettingsStatus, ComputerAddressOnBothBoxesWhateverTheLinks) {
  form->PageControl->setCurrentIndex(TMF::kPgSettings);  // looked up while the page is shown
  // What the host name resolves to, looked up here the blocking way.
  QString expected = QStringLiteral("0.0.0.0");
  if (!QHostInfo::localHostName().isEmpty()) {
    expected.clear();
    for (const QHostAddress& a : QHostInfo::fromName(QHostInfo::localHostName()).addresses())
      if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        expected = a.toString();
        break;
      }
  }
  const QString want = MsgTxt[158] + expected;
  QDeadlineTimer deadline(10000);
  do {
    RfrshSttngsPg();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  } while (S().LabelQVM_PC_IP->caption() != want && !deadline.hasExpired());
  EXPECT_EQ(S().LabelQVM_PC_IP->caption(), want);
  EXPECT_EQ(S().LabelPCIP->caption(), want);
}

// The address is looked up when the "Settings" page comes to the front and
// then at most once every 10 s while it stays there, one look-up at a time;
// a hidden page starts none, however many refreshes run (five a second).
// Every refresh shows the address last found.
TEST_F(SettingsStatus, AddressLookedUpWhileThePageIsShownAtMostEveryTenSeconds) {
  double now = 5000.0;
  setRunClock([&now] { return now; });
  int started = 0;
  std::function<void(const QString&)> answer;
  setAddressLookUp([&](std::function<void(const QString&)> found) {
    ++started;
    answer = std::move(found);
  });
  auto pass = [&](int passes = 1) {
    for (int i = 0; i < passes; ++i) {
      RfrshSttngsPg();
      now += 0.25;
    }
  };
  auto shows = [&](const char* address) {
    const QString want = MsgTxt[158] + QString::fromLatin1(address);
    EXPECT_EQ(S().LabelQVM_PC_IP->caption(), want);
    EXPECT_EQ(S().LabelPCIP->caption(), want);
  };
  QTabWidget* pages = form->PageControl;

  pass(200);  // 50 s with the page hidden
  EXPECT_EQ(started, 0);
  shows("");

  pages->setCurrentIndex(TMF::kPgSettings);
  pass();
  EXPECT_EQ(started, 1);
  answer(QStringLiteral("10.1.2.3"));
  pass(39);  // every 0.25 s up to 9.75 s after the look-up started
  EXPECT_EQ(started, 1);
  shows("10.1.2.3");
  pass();  // at 10 s
  EXPECT_EQ(started, 2);

  // An unanswered look-up holds the next one back.
  pass(100);
  EXPECT_EQ(started, 2);
  answer(QStringLiteral("10.1.2.4"));
  pass();
  EXPECT_EQ(started, 3);
  shows("10.1.2.4");
  answer(QStringLiteral("10.1.2.5"));

  // Hidden again: none; brought back: one at once.
  pages->setCurrentIndex(TMF::kPgTasks);
  pass(200);
  EXPECT_EQ(started, 3);
  shows("10.1.2.5");
  pages->setCurrentIndex(TMF::kPgSettings);
  pass();
  EXPECT_EQ(started, 4);
  answer(QStringLiteral("10.1.2.6"));

  setAddressLookUp({});
  setRunClock({});
}

TEST_F(SettingsStatus, AnalyzerLinkDownShowsQuestionMarks) {
  Model(kQVMB12);
  AnlzLnk = 1;
  DvcKpCnt = 10;
  DvcKpCntMx = 20;
  DvcFlshFlg = {1, 1, 1, 1};
  FrmPrdAvg = 0.2;
  RfrshSttngsPg();
  ASSERT_EQ(S().PrgrssBrDFlshTrsfr->position(), 50);
  S().Label_DTime->setCaption(QStringLiteral("123456"));
  S().LblOprTm->setCaption(QStringLiteral("12.5"));
  AnlzLnk = 0;
  RfrshSttngsPg();
  for (auto* l : {S().LblDKpCnt, S().LabelDKpSpc, S().LblDKpCntPnt, S().Label_DTime, S().LabelPntTmStp, S().LblOprTm, S().LblSPIQlty})
    EXPECT_EQ(l->caption(), QStringLiteral("?")) << l->objectName().toStdString();
  for (auto* l : {S().LblDFlsh50Pnt, S().LblDFlshOvf, S().LblDFlshBfOvf, S().LblDFlshStt}) {
    EXPECT_EQ(WordOf(l), (Word{QStringLiteral("?"), clBlack}));
  }
  EXPECT_EQ(S().PrgrssBrDFlshTrsfr->position(), 0);
}

// The analyzer's clock and operating time: the values of the last decoded
// status frame, shown by the refresh; before a status frame is decoded on
// the link (a record block came first) the labels keep what they show.
TEST_F(SettingsStatus, AnalyzerClockAndOperatingTimeOfTheLastStatusFrame) {
  Model(kQVMA8);
  AnlzLnk = 0;
  RfrshSttngsPg();
  AnlzLnk = 1;
  DvcClk = 1459;
  OprTmH = 0.014913080889 * 300;
  DvcClkPrv = 0;
  RfrshSttngsPg();
  EXPECT_EQ(S().Label_DTime->caption(), QStringLiteral("?"));
  EXPECT_EQ(S().LblOprTm->caption(), QStringLiteral("?"));
  DvcClkPrv = 1459;
  RfrshSttngsPg();
  EXPECT_EQ(S().Label_DTime->caption(), QStringLiteral("1459"));
  EXPECT_EQ(S().LblOprTm->caption(), QStringLiteral("4.5"));
  DvcClk = DvcClkPrv = 18446744073709551615ull >> 1;
  OprTmH = 71582788.25;  // the largest 32-bit minute count in hours
  RfrshSttngsPg();
  EXPECT_EQ(S().Label_DTime->caption(), QStringLiteral("9223372036854775807"));
  EXPECT_EQ(S().LblOprTm->caption(), QStringLiteral("71582788.3"));
  // A model change clears DvcClkPrv: the last values stay shown.
  DvcClkPrv = 0;
  DvcClk = 0;
  RfrshSttngsPg();
  EXPECT_EQ(S().Label_DTime->caption(), QStringLiteral("9223372036854775807"));
}

TEST_F(SettingsStatus, AnalyzerMemoryFigures) {
  Model(kQVMB12);
  AnlzLnk = 1;
  struct Case {
    uint64_t held, size, most;
    const char* count;
    const char* percent;
    int bar;
  };
  const Case cases[] = {
      {135168, 270336, 135168, "135168", "50.0", 0},
      {270336, 540672, 300000, "270336", "50.0", 9},
      {1, 270336, 1000, "1", "0.0", 99},
      {500, 270336, 1000, "500", "0.2", 50},
      {1, 270336, 3, "1", "0.0", 66},
      {1000, 0, 1000, "1000", "0.0", 0},  // no volume reported: no division
      {0, 270336, 1000, "0", "0.0", 0},
      {7, 270336, 0, "7", "0.0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    DvcKpCnt = c.held;
    DvcMemSz = c.size;
    DvcKpCntMx = c.most;
    RfrshSttngsPg();
    EXPECT_EQ(S().LblDKpCnt->caption(), QString::fromLatin1(c.count));
    EXPECT_EQ(S().LabelDKpSpc->caption(), QString::number(c.size));
    EXPECT_EQ(S().LblDKpCntPnt->caption(), QString::fromLatin1(c.percent));
    EXPECT_EQ(S().PrgrssBrDFlshTrsfr->position(), c.bar);
  }
}

TEST_F(SettingsStatus, MemoryFlagsInWordsAndColours) {
  Model(kQVMA2);
  AnlzLnk = 1;
  DvcFlshFlg = {0, 0, 0, 0};
  RfrshSttngsPg();
  EXPECT_EQ(WordOf(S().LblDFlsh50Pnt), (Word{MsgTxt[174], clGreen}));
  EXPECT_EQ(WordOf(S().LblDFlshOvf), (Word{MsgTxt[174], clGreen}));
  EXPECT_EQ(WordOf(S().LblDFlshBfOvf), (Word{MsgTxt[174], clGreen}));
  EXPECT_EQ(WordOf(S().LblDFlshStt), (Word{MsgTxt[176], clGreen}));
  DvcFlshFlg = {1, 1, 1, 1};
  RfrshSttngsPg();
  EXPECT_EQ(WordOf(S().LblDFlsh50Pnt), (Word{MsgTxt[173], clRed}));
  EXPECT_EQ(WordOf(S().LblDFlshOvf), (Word{MsgTxt[175], clRed}));
  EXPECT_EQ(WordOf(S().LblDFlshBfOvf), (Word{MsgTxt[175], clRed}));
  EXPECT_EQ(WordOf(S().LblDFlshStt), (Word{MsgTxt[177], clRed}));
  EXPECT_EQ(MsgTxt[173], QStringLiteral("YES"));
  // The words follow the language at the next run.
  SetMsgTxtRussian();
  RfrshSttngsPg();
  EXPECT_EQ(S().LblDFlshStt->caption(), MsgTxt[177]);
  EXPECT_NE(MsgTxt[177], QStringLiteral("FAILURE"));
}

TEST_F(SettingsStatus, ArrivalPeriodAndLinkQualityByModel) {
  AnlzLnk = 1;
  Model(kQVMA2);
  FrmPrdAvg = 0.25;
  SpiCntA = 1000;
  SpiCntB = 3;
  RfrshSttngsPg();
  EXPECT_EQ(S().LabelPntTmStp->caption(), QStringLiteral("250.0"));
  EXPECT_EQ(S().LblSPIQlty->caption(), QStringLiteral("1000 . 3 . 1003"));
  FrmPrdAvg = 0.0123;
  RfrshSttngsPg();
  EXPECT_EQ(S().LabelPntTmStp->caption(), QStringLiteral("12.3"));
  FrmPrdAvg = 150.0;  // at 100 s and above the period keeps its last text
  RfrshSttngsPg();
  EXPECT_EQ(S().LabelPntTmStp->caption(), QStringLiteral("12.3"));

  Model(kQVMB2);
  ChCanQ = {98, 100, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77};
  RfrshSttngsPg();
  EXPECT_EQ(S().LblSPIQlty->caption(), QStringLiteral("198 . 200"));
  Model(kQVMB12);
  ChCanQ.fill(100);
  RfrshSttngsPg();
  EXPECT_EQ(S().LblSPIQlty->caption(), QStringLiteral("1200 . 1200"));
  // An instrument model with the analyzer flag still up keeps the last text.
  Model(kQVMM);
  RfrshSttngsPg();
  EXPECT_EQ(S().LblSPIQlty->caption(), QStringLiteral("1200 . 1200"));
  EXPECT_EQ(S().LblDKpCnt->caption(), QStringLiteral("0"));
}

TEST_F(SettingsStatus, CalibratorSwitchRestsOnlyWhileItsLinkIsDown) {
  const SchemeButtonFace face(QColor(201, 202, 203));
  ASSERT_EQ(Relays().size(), 46u);
  for (auto* p : Relays()) p->setColour(plat::clLime);
  for (auto* l : {S().LabelKMTRTm, S().LabelCbtrOperTm, S().LabelCbtrTmp}) l->setCaption(QStringLiteral("5"));
  KmtrLnk = 1;
  RfrshSttngsPg();
  for (auto* p : Relays()) {
    EXPECT_EQ(p->colour(), plat::clLime) << p->objectName().toStdString();
  }
  EXPECT_EQ(S().LabelKMTRTm->caption(), QStringLiteral("5"));
  KmtrLnk = 0;
  RfrshSttngsPg();
  for (auto* p : Relays()) {
    EXPECT_EQ(p->colour(), plat::rgbColour(201, 202, 203)) << p->objectName().toStdString();
  }
  for (auto* l : {S().LabelKMTRTm, S().LabelCbtrOperTm, S().LabelCbtrTmp}) {
    EXPECT_EQ(l->caption(), QStringLiteral("?"));
  }
  EXPECT_EQ(S().PnlClbtrIRng[0]->objectName(), QStringLiteral("PnlClbtrIRng005"));
  EXPECT_EQ(S().PnlClbtrIRng[8]->objectName(), QStringLiteral("PnlClbtrIRng25"));
  EXPECT_EQ(S().PnlClbtrTCh[15]->objectName(), QStringLiteral("PnlClbtrTCh16"));
}

}  // namespace
