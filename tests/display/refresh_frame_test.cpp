// The entry of the page refresh: settings guard, channel selectors and the
// task check of a channel that has become free; the hidden debug labels.
#include <functional>

#include "display/page_refresh.h"
#include "form/page_charts.h"
#include "form/page_settings.h"
#include "refresh_fixture.h"

namespace displaytest {
namespace {

TEST_F(RefreshTest, BeforeTheSettingsAreReadyNothingChanges) {
  SttngsRdy = 0;
  form->Tasks.RadioBCh[3]->setEnabled(false);
  ChrtRwLmt[0] = {-6, 6};
  form->Charts.EditChrtRwLmt[0]->setText(QString());
  RfrshFrm();
  EXPECT_FALSE(form->Tasks.RadioBCh[3]->enabled());
  // The empty limit field would turn pink and the pair (0, 0).
  EXPECT_EQ(form->Charts.EditChrtRwLmt[0]->colour(), plat::clWindow);
  EXPECT_EQ(ChrtRwLmt[0][0], -6);
  EXPECT_EQ(form->Settings.LabelDbgVl[0]->caption(), QStringLiteral("aaa = "));

  SttngsRdy = 1;
  RfrshFrm();
  EXPECT_TRUE(form->Tasks.RadioBCh[3]->enabled());
  EXPECT_EQ(form->Charts.EditChrtRwLmt[0]->colour(), plat::clBadInput);
}

TEST_F(RefreshTest, AStartPendingOnAnyChannelDisablesEverySelector) {
  ChSlct = 0;
  PrgSndCnt[7] = 50;
  RfrshFrm();
  for (auto* r : form->Tasks.RadioBCh) EXPECT_FALSE(r->enabled());
  PrgSndCnt[7] = -3;  // counted past zero: still not idle
  RfrshFrm();
  for (auto* r : form->Tasks.RadioBCh) EXPECT_FALSE(r->enabled());
  PrgSndCnt[7] = 0;
  RfrshFrm();
  for (auto* r : form->Tasks.RadioBCh) EXPECT_TRUE(r->enabled());
}

// The task check clears the selected channel's table-use flag before it
// reads the (empty) program, so a flag left at 1 tells that it did not run.
class TaskCheckTrigger : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    ChSlct = 2;
    showPage(TMF::kPgTasks);
    form->Tasks.Edit_ClkSt->setEnabled(false);
    AnlzLnk = 1;
    ChSt.fill(1);
    InstrCnnctd.fill(1);
    InstrSt.fill(1);
    GrpOk.fill(1);
  }
  bool checkRuns() {
    ChTblUse[ChSlct] = 1;
    RfrshFrm();
    return ChTblUse[ChSlct] == 0;
  }
};

TEST_F(TaskCheckTrigger, AnalyzerChannelWaitsForTheRecordsToBeRead) {
  DvcKpCnt = 1;
  EXPECT_FALSE(checkRuns());
  DvcKpCnt = 0;
  EXPECT_TRUE(checkRuns());
}

TEST_F(TaskCheckTrigger, AnalyzerConditions) {
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"link down", [] { AnlzLnk = 0; }},
      {"channel busy", [] { ChSt[2] = 5; }},
      {"not a master", [] { ChMstr[2] = 0; }},
      {"group busy", [] { GrpOk[2] = 0; }},
      {"start pending on another channel", [] { PrgSndCnt[9] = 50; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnlzLnk = 1;
    ChSt.fill(1);
    ChMstr.fill(1);
    GrpOk.fill(1);
    PrgSndCnt.fill(0);
    form->Tasks.Edit_ClkSt->setEnabled(false);
    c.set();
    EXPECT_FALSE(checkRuns());
  }
}

TEST_F(TaskCheckTrigger, NeverFromAnotherPageOrWithAnUnlockedEditor) {
  showPage(TMF::kPgTables);
  EXPECT_FALSE(checkRuns());
  showPage(TMF::kPgTasks);
  form->Tasks.Edit_ClkSt->setEnabled(true);
  EXPECT_FALSE(checkRuns());
}

TEST_F(TaskCheckTrigger, InstrumentIgnoresItsGroupAndOtherInstruments) {
  useModel(kQVMH1);
  // Instrument 4 runs in parallel with the selected instrument 3 and is busy.
  ChMstr[3] = 0;
  InstrSt[3] = 9;
  GrpOk[2] = 0;
  PrgSndCnt[5] = 50;
  EXPECT_TRUE(checkRuns());
  // The check keeps the editor locked, so the next call checks again.
  EXPECT_FALSE(form->Tasks.Edit_ClkSt->enabled());
  EXPECT_TRUE(checkRuns());

  InstrMemPnts[2] = 4;
  EXPECT_FALSE(checkRuns());
  InstrMemPnts[2] = 0;
  PrgSndCnt[2] = 1;
  EXPECT_FALSE(checkRuns());
  PrgSndCnt[2] = 0;
  InstrCnnctd[2] = 0;
  EXPECT_FALSE(checkRuns());
}

TEST_F(RefreshTest, DebugLabelsShowDecimalAndHexadecimal) {
  DbgVl[0] = -1;
  DbgVl[1] = 255;
  RfrshFrm();
  const auto& l = form->Settings.LabelDbgVl;
  EXPECT_EQ(l[0]->caption(), QStringLiteral("aaa = -1 FFFFFFFF"));
  EXPECT_EQ(l[1]->caption(), QStringLiteral("bbb = 255 000000FF"));
  EXPECT_EQ(l[8]->caption(), QStringLiteral("mmm = 0 00000000"));
  EXPECT_EQ(l[8]->objectName(), QStringLiteral("Label_mmm"));
  EXPECT_FALSE(form->Settings.GroupBox1->visible());
}

}  // namespace
}  // namespace displaytest
