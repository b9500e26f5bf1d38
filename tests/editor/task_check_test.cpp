// The task check of the selected channel: limits, start permission, the
// parallel scheme, groups, the row frame, and quiet re-runs.
#include <QAbstractItemModel>
#include <QEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "editor_fixture.h"

using namespace editortest;

namespace {

// The colour of a refused entry. An accepted one is clYellow or clWindow, depending on the field.
constexpr plat::Colour kPink = plat::clBadInput;

// A valid task on channel 1 of a linked QVMB12 with one Charge CC row.
class TaskCheck : public EditorTest {
 protected:
  // The base set-up runs first, then the links, the task fields and one step, so a test has to
  // break only the thing it checks. Row 3 is step 4: mode 1, 1.5 A to 4.2 V or 2 h.
  void SetUp() override {
    EditorTest::SetUp();
    linkAll();
    validTaskFields();
    setRow(3, {1, "1.5", 0, "4.2", 0, "2", 2});
  }
  // The flag keeps the edit's change from starting a check, so the test decides when VldtChTsk()
  // runs. It is put back to 0 and not to its earlier value, so don't call this inside a section
  // that needs the flag to stay up.
  void setText(plat::Edit* e, const char* text) {
    TskRfrshOff = 1;
    e->setText(QString::fromUtf8(text));
    TskRfrshOff = 0;
  }
};

TEST_F(TaskCheck, ValidTaskEnablesStart) {
  VldtChTsk();
  EXPECT_EQ(PrgOk, 1);
  EXPECT_TRUE(tasks().BStart->enabled());
  EXPECT_EQ(ChClkSt[0], 1);
  EXPECT_EQ(ChdU[0], 0.005);
  // -222.0 stands for "no limit". An empty limit field is valid and stores it, so it must not be
  // mistaken for a real voltage.
  EXPECT_EQ(ChULLmt[0], -222.0);
  EXPECT_EQ(tasks().EditUObjMn->colour(), plat::clYellow);
  EXPECT_EQ(tasks().Edit_ClkSt->colour(), plat::clWindow);
  EXPECT_EQ(StpMd[0][3], 1);
}

TEST_F(TaskCheck, TaskFields) {
  struct Case {
    // Pointers to members let the table name the controls of a page that exists only once the
    // fixture has built the form.
    plat::Edit* TasksPage::*edit;
    // Null for the fields that have no unit list.
    plat::ComboBox* TasksPage::*unitList;
    int unit;
    const char* text;
    PerChannel<double>* stored;
    double value;
    plat::Colour colour;
    bool startAllowed;
  };
  const plat::Colour Y = plat::clYellow, W = plat::clWindow;
  // A refused text stores 0.0, turns pink and blocks the start. Empty is fine for the limits, but
  // an empty dU stores -222.0 and is refused. The minus sign is dropped for the discharge limit
  // and dU, so "-2" in unit 1 gives 0.002, while the charge limit refuses it. In unit 2, 2000
  // passes as 0.002 but 500 is too small.
  const Case cases[] = {
      {&TasksPage::EditUObjMn, nullptr, 0, "", &ChULLmt, -222.0, Y, true},
      {&TasksPage::EditUObjMn, nullptr, 0, "5", &ChULLmt, 5.0, Y, true},
      {&TasksPage::EditUObjMn, nullptr, 0, "99999", &ChULLmt, 0.0, kPink, false},
      {&TasksPage::EditUObjMx, nullptr, 0, "20", &ChUHLmt, 20.0, Y, true},
      {&TasksPage::EditUObjMx, nullptr, 0, "-", &ChUHLmt, 0.0, kPink, false},
      {&TasksPage::EditIDChMx, &TasksPage::ComboBIDChMx, 1, "-2", &ChIDChLmt, 0.002, Y, true},
      {&TasksPage::EditIChMx, &TasksPage::ComboBIChMx, 1, "-2", &ChIChLmt, 0.0, kPink, false},
      {&TasksPage::EditIChMx, &TasksPage::ComboBIChMx, 0, "11", &ChIChLmt, 0.0, kPink, false},
      {&TasksPage::EditIChMx, &TasksPage::ComboBIChMx, 2, "2000", &ChIChLmt, 2000 * 0.000001, Y, true},
      {&TasksPage::EditIChMx, &TasksPage::ComboBIChMx, 2, "500", &ChIChLmt, 0.0, kPink, false},
      {&TasksPage::EditTMn, nullptr, 0, "-40", &ChTLLmt, -40.0, Y, true},
      {&TasksPage::EditTMx, nullptr, 0, "126", &ChTHLmt, 0.0, kPink, false},
      {&TasksPage::EditdU, &TasksPage::ComboBdU, 1, "", &ChdU, -222.0, kPink, false},
      {&TasksPage::EditdU, &TasksPage::ComboBdU, 1, "-5", &ChdU, 0.005, W, true},
      {&TasksPage::EditdU, &TasksPage::ComboBdU, 0, "11", &ChdU, 0.0, kPink, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    validTaskFields();
    // The six optional limits are emptied so that the field under test alone decides the result.
    // dU is left filled because an empty one would refuse the start by itself.
    for (auto e : {&TasksPage::EditUObjMn, &TasksPage::EditUObjMx, &TasksPage::EditIChMx, &TasksPage::EditIDChMx, &TasksPage::EditTMn, &TasksPage::EditTMx})
      setText(tasks().*e, "");
    if (c.unitList) (tasks().*c.unitList)->setItemIndex(c.unit);
    setText(tasks().*c.edit, c.text);
    VldtChTsk();
    // An exact comparison of doubles, which is why one expected value is written as 2000 *
    // 0.000001: it has to round just as the product in the code does.
    EXPECT_EQ((*c.stored)[0], c.value);
    EXPECT_EQ((tasks().*c.edit)->colour(), c.colour);
    EXPECT_EQ(PrgOk != 0, c.startAllowed);
    EXPECT_EQ(tasks().BStart->enabled(), c.startAllowed);
  }
}

TEST_F(TaskCheck, CycleCount) {
  // The accepted range is 1 to 9999998. Zero, an empty text and 9999999 are refused and store 0,
  // so unlike the limits this field can't be left empty.
  for (auto [text, stored, ok] : {std::tuple{"0", 0, false}, {"1", 1, true}, {"", 0, false}, {"9999998", 9999998, true}, {"9999999", 0, false}}) {
    SCOPED_TRACE(text);
    setText(tasks().Edit_ClkSt, text);
    VldtChTsk();
    EXPECT_EQ(ChClkSt[0], stored);
    EXPECT_EQ(PrgOk != 0, ok);
    EXPECT_EQ(tasks().Edit_ClkSt->colour(), ok ? plat::clWindow : kPink);
  }
}

TEST_F(TaskCheck, CurrentLimitScalesWithTheGroup) {
  group(0, 3);
  // A lone channel already refuses 11, but a group of three shares the current and may take 30.
  // The text stays in place, so shrinking the group to one makes the same entry pink.
  setText(tasks().EditIChMx, "30");
  VldtChTsk();
  EXPECT_EQ(GrpSz[0], 3);
  EXPECT_EQ(ChIChLmt[0], 30.0);
  EXPECT_EQ(PrgOk, 1);
  group(0, 1);
  VldtChTsk();
  EXPECT_EQ(tasks().EditIChMx->colour(), kPink);
  EXPECT_EQ(PrgOk, 0);
}

TEST_F(TaskCheck, LowVoltageIgnoresTemperatures) {
  useModel(kQVMA8);
  setRow(3, {1, "1", 0, "", 0, "1", 2});
  setText(tasks().EditTMn, "garbage");
  // A stale limit, planted so that the test can tell "overwritten with -222.0" from "left alone".
  ChTLLmt[0] = 5.0;
  VldtChTsk();
  EXPECT_EQ(PrgOk, 1);
  EXPECT_EQ(ChTLLmt[0], -222.0);
  EXPECT_EQ(ChTHLmt[0], -222.0);
  EXPECT_FALSE(tasks().EditTMn->visible());
  EXPECT_FALSE(tasks().LblEditTMxUnts->visible());
  // The text is still in the field. A model that shows the temperature fields reads it again, so
  // the start is refused until it is corrected.
  useModel(kQVMB2);
  VldtChTsk();
  EXPECT_TRUE(tasks().EditTMn->visible());
  EXPECT_EQ(PrgOk, 0);  // now read, and garbage
}

TEST_F(TaskCheck, StartNeedsAStepAnObjectNameAndAResultFile) {
  // A passing baseline comes first, so each refusal below can be put down to the one thing that
  // was just taken away.
  VldtChTsk();
  ASSERT_EQ(PrgOk, 1);
  setRow(3, {0});
  VldtChTsk();
  EXPECT_EQ(PrgOk, 0);
  EXPECT_FALSE(tasks().BStart->enabled());
  // Any real step will do: a single mode 8 row brings the permission back.
  setRow(3, {8, "1", 0});
  VldtChTsk();
  EXPECT_EQ(PrgOk, 1);
  setText(tasks().Edit_ObjName, "");
  VldtChTsk();
  EXPECT_EQ(PrgOk, 0);
  setText(tasks().Edit_ObjName, "x");
  // The object name is back by now, so the empty result path alone causes this refusal.
  RwFlPth[0].clear();
  VldtChTsk();
  EXPECT_EQ(PrgOk, 0);
}

TEST_F(TaskCheck, BadRowDisablesStart) {
  // Row 3 is still a valid step. One unreadable value in any row is enough to refuse the whole
  // program.
  setRow(10, {4, "abc", 0, "", 0, "1", 2});
  VldtChTsk();
  EXPECT_EQ(PrgOk, 0);
  EXPECT_EQ(row(10).StpRowV1->colour(), kPink);
  EXPECT_FALSE(tasks().BStart->enabled());
}

TEST_F(TaskCheck, NoRecordingPeriodRefusesTheStart) {
  DtPrd = 3;
  // -1 means that nothing is selected. The check must then keep the stored period, because copying
  // the index would put -1 in DtPrd.
  tasks().ComboB_RAWPrd->setItemIndex(-1);
  VldtChTsk();
  EXPECT_EQ(PrgOk, 0);
  EXPECT_EQ(DtPrd, 3);
  tasks().ComboB_RAWPrd->setItemIndex(4);
  VldtChTsk();
  EXPECT_EQ(PrgOk, 1);
  EXPECT_EQ(DtPrd, 4);
}

TEST_F(TaskCheck, TaskNotEditableKeepsItsLimits) {
  VldtChTsk();
  ChSt[0] = 3;  // running
  // Out of range on purpose: if the check still read the field, it would turn pink and the stored
  // limit would become 0.0. Keeping -222.0 shows that a running channel's limits can't be changed
  // from the editor.
  setText(tasks().EditUObjMn, "99999");
  VldtChTsk();
  EXPECT_EQ(PrgOk, 0);
  EXPECT_EQ(ChULLmt[0], -222.0);
  EXPECT_EQ(tasks().EditUObjMn->colour(), plat::clWindow);
  EXPECT_FALSE(tasks().EditUObjMn->isEnabled());
  EXPECT_FALSE(tasks().B_PrgSave->isEnabled());
  // The rows are still compiled, disabled.
  EXPECT_EQ(StpMd[0][3], 1);
  // Compiling goes on while the controls are locked, so the step tables still match what the rows
  // show.
  EXPECT_EQ(StpP1[0][3], 1.5);
  EXPECT_FALSE(row(3).StpRowV1->isEnabled());
}

TEST_F(TaskCheck, StartPendingBlocksEditing) {
  // Channels of an analyzer share one device, so a pending start on channel 6 locks the editor of
  // channel 1 too.
  PrgSndCnt[5] = 50;  // another channel of the analyzer
  VldtChTsk();
  EXPECT_FALSE(tasks().EditUObjMn->isEnabled());
  EXPECT_EQ(PrgOk, 0);
  useModel(kQVMH1);
  VldtChTsk();
  EXPECT_TRUE(tasks().EditUObjMn->isEnabled());  // an instrument counts only its own request
  EXPECT_EQ(PrgOk, 1);
  PrgSndCnt[5] = 0;
}

TEST_F(TaskCheck, TaskCheckOffWhileTheEditorIsFilled) {
  setRow(3, {0});
  TskRfrshOff = 1;
  // Would turn pink if the check ran, so the unchanged colour shows that it returned early.
  tasks().EditUObjMn->setText(QStringLiteral("99999"));
  VldtChTsk();
  EXPECT_EQ(StpMd[0][3], 0);  // still the cleared record
  EXPECT_EQ(tasks().EditUObjMn->colour(), plat::clWindow);
  TskRfrshOff = 0;
}

TEST_F(TaskCheck, ParallelMask) {
  struct Case {
    uint8_t model;
    std::array<uint8_t, 12> masters;
    uint16_t mask;
  };
  // Each follower clears one bit, counted down from the top: bit 15 - i for most models, bit 7 - i
  // for kQVMA8. Followers 3 and 5 clear bits 12 and 10, giving 0xEBFF. A 0 for channel 0 is
  // ignored since it has to be a master, and so are entries 8 and 9 on the eight-channel model.
  const Case cases[] = {
      {kQVMB12, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0xFFFF},
      {kQVMB12, {1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1}, 0xEBFF},
      {kQVMB12, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 0xFFEF},
      {kQVMA8, {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x00BF},
      {kQVMA8, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1}, 0x00FE},
      {kQVMH1, {1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 0x8FFF},
  };
  for (const Case& c : cases) {
    useModel(c.model);
    ChMstr = c.masters;
    VldtChTsk();
    EXPECT_EQ(PrllMsk, c.mask) << int(c.model);
    EXPECT_TRUE(tasks().RadioBChMaster->checked());
  }
}

TEST_F(TaskCheck, GroupSizesAndReadiness) {
  ChMstr = {1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0};
  CalcChGrps();
  // A size counts the channel itself plus the followers right after it, even when the channel is a
  // follower: 0 heads 1 and 2, so the sizes run 3, 2, 1.
  EXPECT_EQ((std::vector<int>{GrpSz.begin(), GrpSz.begin() + 6}), (std::vector<int>{3, 2, 1, 2, 1, 1}));
  EXPECT_EQ(GrpSz[10], 2);
  EXPECT_EQ(GrpSz[11], 1);
  ChSt[2] = 3;  // a follower runs
  ChSt[3] = 3;  // a master runs
  // Readiness looks only at the followers behind a channel and not at its own state. Channel 2
  // running spoils groups 0 and 1 but not 2, and the running master 3 still reports ready.
  CalcChGrps();
  EXPECT_EQ(GrpOk[0], 0);
  EXPECT_EQ(GrpOk[1], 0);
  EXPECT_EQ(GrpOk[2], 1);
  EXPECT_EQ(GrpOk[3], 1);
  // An instrument follower whose link is down is not idle.
  useModel(kQVMH2);
  // Every channel is set idle again, so the broken link of channel 4 is the only reason left for
  // group 3 not to be ready.
  ChSt.fill(1);
  InstrCnnctd[4] = 0;
  CalcChGrps();
  EXPECT_EQ(GrpOk[3], 0);
  EXPECT_EQ(GrpOk[0], 1);
}

TEST_F(TaskCheck, RadioEnabling) {
  ChSlct = 0;
  VldtChTsk();
  EXPECT_TRUE(tasks().RadioBChMaster->enabled());
  EXPECT_FALSE(tasks().RadioBChSlave->enabled());
  EXPECT_FALSE(tasks().B_PrgLkPrvs->enabled());
  // Checking the radio button runs the whole channel change with its own task check, so no
  // explicit VldtChTsk() is needed.
  tasks().RadioBCh[2]->setCheckedState(true);
  EXPECT_EQ(ChSlct, 2);
  EXPECT_TRUE(tasks().RadioBChSlave->enabled());
  EXPECT_TRUE(tasks().B_PrgLkPrvs->enabled());
  // A channel can't join a group whose previous member is running, but it may still become a
  // master.
  ChSt[1] = 3;  // the previous channel runs
  VldtChTsk();
  EXPECT_FALSE(tasks().RadioBChSlave->enabled());
  EXPECT_TRUE(tasks().RadioBChMaster->enabled());
}

TEST_F(TaskCheck, MasterRadioSetsTheGroup) {
  tasks().RadioBCh[1]->setCheckedState(true);
  ASSERT_EQ(ChSlct, 1);
  tasks().RadioBChSlave->setCheckedState(true);
  EXPECT_EQ(ChMstr[1], 0);
  EXPECT_EQ(GrpSz[0], 2);
  // Channel index 1 became a follower, so bit 15 - 1 = 14 is cleared.
  EXPECT_EQ(PrllMsk, 0xBFFF);
  // A parallel channel's rows show only their disabled mode list.
  for (int r = 0; r < kSteps; ++r) {
    EXPECT_FALSE(row(r).StpRowV1->visible());
    EXPECT_FALSE(row(r).StpRowMd->isEnabled());
    EXPECT_EQ(StpMd[1][r], 0);
  }
  // A follower has no program of its own to start, since its rows all compile to mode 0.
  EXPECT_EQ(PrgOk, 0);
  for (auto* g : {tasks().GroupBPrp, tasks().GroupBoxSv, tasks().GroupBox_ChSch}) EXPECT_TRUE(g->visible());
}

TEST_F(TaskCheck, MasterRadioDuringARebuildOnlyStoresTheFlag) {
  tasks().RadioBCh[2]->setCheckedState(true);
  for (auto* g : {tasks().GroupBPrp, tasks().GroupBoxSv}) ASSERT_TRUE(g->visible());
  // Stands for an editor rebuild in progress. The radio handler may then store the flag and hide
  // the groups, but must not start a check in the middle of it.
  PrgEdBsy = 1;
  tasks().RadioBChSlave->setCheckedState(true);
  EXPECT_EQ(ChMstr[2], 0);
  // A check would have cleared bit 13 for channel index 2 and left 0xDFFF.
  EXPECT_EQ(PrllMsk, 0xFFFF);  // no task check ran
  for (auto* g : {tasks().GroupBPrp, tasks().GroupBoxSv, tasks().GroupBox_ChSch}) EXPECT_FALSE(g->visible());
  PrgEdBsy = 0;
  tasks().RadioBChMaster->setCheckedState(true);
  EXPECT_EQ(ChMstr[2], 1);
  for (auto* g : {tasks().GroupBPrp, tasks().GroupBoxSv, tasks().GroupBox_ChSch}) EXPECT_TRUE(g->visible());
}

TEST_F(TaskCheck, FirstChannelAlwaysMaster) {
  // A wrong flag, planted directly. Selecting another channel and coming back must repair it to 1.
  ChMstr[0] = 0;
  tasks().RadioBCh[3]->setCheckedState(true);
  tasks().RadioBCh[0]->setCheckedState(true);
  EXPECT_EQ(ChMstr[0], 1);
  EXPECT_TRUE(tasks().RadioBChMaster->checked());
  EXPECT_FALSE(tasks().RadioBChSlave->enabled());
}

TEST_F(TaskCheck, TwoChannelModelKeepsTheSelection) {
  useModel(kQVMA2);
  ChMstr[2] = 0;
  // Index 2 doesn't exist on a two-channel model. The check falls back to the last valid channel,
  // index 1, and also turns the flag of the unused channel back into a master.
  tasks().RadioBCh[2]->setCheckedState(true);  // runs its own check, which moves back
  EXPECT_TRUE(tasks().RadioBCh[1]->checked());
  EXPECT_EQ(ChSlct, 1);
  EXPECT_EQ(ChMstr[2], 1);
  form->Results.RadioBRsltGrp[7]->setCheckedState(true);
  VldtChTsk();
  EXPECT_TRUE(form->Results.RadioBRsltGrp[1]->checked());
}

TEST_F(TaskCheck, RawPeriodsByModelAndLanguage) {
  useModel(kQVMA1);
  // The list texts are rewritten when the language or model changes. The chosen index has to
  // survive that, because the index is what gets stored as the period.
  tasks().ComboB_RAWPrd->setItemIndex(5);
  form->Settings.ComboBLng->setItemIndex(1);
  VldtChTsk();
  EXPECT_EQ(tasks().ComboB_RAWPrd->itemText(0), QStringLiteral("Все"));
  EXPECT_EQ(tasks().ComboB_RAWPrd->itemText(15), QStringLiteral("2h"));
  EXPECT_EQ(tasks().ComboB_RAWPrd->itemIndex(), 5);
  form->Settings.ComboBLng->setItemIndex(0);
  VldtChTsk();
  EXPECT_EQ(tasks().ComboB_RAWPrd->itemText(0), QStringLiteral("All"));
  useModel(kQVMB2);
  VldtChTsk();
  EXPECT_EQ(tasks().ComboB_RAWPrd->itemText(0), QStringLiteral("100Hz"));
  EXPECT_EQ(tasks().ComboB_RAWPrd->itemIndex(), 5);
}

TEST_F(TaskCheck, SelectorCaptionsByFamily) {
  VldtChTsk();
  EXPECT_EQ(tasks().GrpBChSlct->caption(), MsgTxt[9]);
  EXPECT_EQ(tasks().RadioBCh[11]->caption(), MsgTxt[46]);
  useModel(kQVMM);
  // Set to follower so that the forced return to 1 shows. Instruments of this model don't form
  // groups, so the group box is hidden as well.
  ChMstr[3] = 0;
  tasks().RadioBCh[3]->setCheckedState(true);
  EXPECT_EQ(tasks().GrpBChSlct->caption(), MsgTxt[10]);
  EXPECT_EQ(tasks().RadioBCh[0]->caption(), MsgTxt[11]);
  EXPECT_EQ(ChMstr[3], 1);  // every QVMM instrument heads its own group
  EXPECT_FALSE(tasks().GroupBox_ChSch->visible());
}

// ---- Row frame ----

TEST_F(TaskCheck, RunningMasterCompilesDisabledRows) {
  ChSt[0] = 2;
  // The return value tells whether the row may be edited. False here doesn't mean failure: the
  // step is compiled and titled all the same.
  EXPECT_FALSE(RdPrgStpRw(0, 3));
  EXPECT_EQ(StpMd[0][3], 1);
  EXPECT_EQ(StpTtl[0][3], QStringLiteral(" 4 Charge CC 1.5A to 4.2V or 2h. ESR: Not meas."));
  EXPECT_TRUE(row(3).StpRowV1->visible());
  EXPECT_FALSE(row(3).StpRowV1->isEnabled());
  EXPECT_FALSE(row(3).StpRowMd->isEnabled());
}

TEST_F(TaskCheck, NotStepOnAnEditableRow) {
  setRow(5, {1, "1", 0, "", 0, "1", 2});
  CalcChGrps();
  // This first pass compiles a real step, so the zeros and the empty title expected afterwards
  // prove that the old record was cleared.
  RdPrgStpRw(0, 5);
  // The values stay and only the mode becomes 0. Leftover text must not keep any part of the step
  // alive.
  setRow(5, {0, "1", 0, "", 0, "1", 2});
  EXPECT_TRUE(RdPrgStpRw(0, 5));
  EXPECT_FALSE(row(5).StpRowV1->visible());
  EXPECT_FALSE(row(5).StpRowU3->visible());
  EXPECT_TRUE(row(5).StpRowMd->isEnabled());
  EXPECT_EQ(StpMd[0][5], 0);
  EXPECT_EQ(StpP3[0][5], 0.0);
  EXPECT_TRUE(StpTtl[0][5].isEmpty());
}

TEST_F(TaskCheck, SecondRowOfATwoRowStep) {
  CalcChGrps();
  struct Case {
    uint8_t model;
    int row, item;
    bool nextHidden;
  };
  // Whether a step takes over the following row depends on model, mode and row together: on
  // kQVMB12 mode 13 does so at row 43 but not at row 2, and kQVMA1 needs mode 15 at row 5.
  for (const Case& c : {Case{kQVMB12, 1, 14, true}, Case{kQVMB12, 43, 13, true}, Case{kQVMB12, 2, 13, false}, Case{kQVMB12, 44, 16, false},
                        Case{kQVMA1, 5, 13, false}, Case{kQVMA1, 5, 15, true}}) {
    SCOPED_TRACE(c.row);
    useModel(c.model);
    setRow(c.row, {c.item});
    // The next row holds a real mode 8, so the compiled mode shows what happened: 8 if the row
    // kept its own step, 0 if the step above took it.
    setRow(c.row + 1, {8, "1", 0});
    // The upper row is read first because its mode decides what becomes of the row below.
    RdPrgStpRw(0, c.row);
    EXPECT_EQ(RdPrgStpRw(0, c.row + 1), true);
    EXPECT_EQ(row(c.row + 1).StpRowMd->visible(), !c.nextHidden);
    EXPECT_EQ(StpMd[0][c.row + 1], c.nextHidden ? 0 : 8);
    // Both rows are emptied and read again, so a hidden row can't leak into the next case.
    setRow(c.row, {0});
    setRow(c.row + 1, {0});
    RdPrgStpRw(0, c.row);
    RdPrgStpRw(0, c.row + 1);
  }
}

TEST_F(TaskCheck, LowVoltageRowsWithoutAStep) {
  useModel(kQVMA1);
  CalcChGrps();
  // These modes give no step on kQVMA1 although every value is filled in, and the row stays
  // editable so that another mode can be picked.
  for (int item : {13, 17, 18, 19, 20, 22, 23}) {
    setRow(6, {item, "1", 0, "1", 0, "1", 0});
    EXPECT_TRUE(RdPrgStpRw(0, 6)) << item;
    EXPECT_EQ(StpMd[0][6], 0);
    EXPECT_FALSE(row(6).StpRowV1->visible());
  }
}

// ---- Channel change ----

TEST_F(TaskCheck, ChannelChangeRestoresEveryValue) {
  // Channel 1: an odd mix of values, empty texts and unchecked boxes included.
  setRow(0, {8, "30", 1});
  setRow(1, {1, "1.5", 1, "", 0, "2", 2, true, 6, 4});
  setRow(46, {7, "3", 1, "0.1", 2, "", 3, false, 0, 0});
  TskRfrshOff = 1;
  // Row 20 has no step, yet its ESR choice must survive too: the channel change saves controls and
  // not compiled steps.
  row(20).StpRowESRI->setItemIndex(5);
  tasks().EditUObjMn->setText(QStringLiteral("1"));
  tasks().EditUObjMx->setText(QString());
  tasks().EditIChMx->setText(QStringLiteral("2"));
  tasks().ComboBIChMx->setItemIndex(2);
  tasks().EditIDChMx->setText(QStringLiteral("3"));
  tasks().ComboBIDChMx->setItemIndex(1);
  tasks().EditTMn->setText(QStringLiteral("-5"));
  tasks().EditTMx->setText(QStringLiteral("45"));
  tasks().ComboB_RAWPrd->setItemIndex(7);
  tasks().CheckB_ResF->setCheckedState(true);
  tasks().ComboBCLK->setItemIndex(1);
  tasks().ComboB_HdClk->setItemIndex(4);
  tasks().CheckB_RSvLg->setCheckedState(true);
  tasks().ComboB_TmFrmt->setItemIndex(4);
  tasks().CheckB_RwFldr->setCheckedState(true);
  // This box and the program file name are left out of the snapshot, as a channel change clears
  // them.
  tasks().CheckB_ISCP->setCheckedState(true);
  tasks().Label_PrgFName->setCaption(QStringLiteral("a.prg"));
  TskRfrshOff = 0;
  // Flattens the controls into one list of strings, so a single comparison finds any value that
  // was lost or moved. A new per-channel control needs an entry here to be covered.
  auto snapshot = [&] {
    QStringList s;
    for (int r = 0; r < kSteps; ++r) {
      const StpRowCtrls& w = row(r);
      s << QString::number(w.StpRowMd->itemIndex()) << w.StpRowV1->text() << QString::number(w.StpRowU1->itemIndex()) << w.StpRowV2->text()
        << QString::number(w.StpRowU2->itemIndex()) << w.StpRowV3->text() << QString::number(w.StpRowU3->itemIndex())
        << QString::number(w.StpRowdU->checked()) << QString::number(w.StpRowESRI->itemIndex())
        << QString::number(w.StpRowESRPrd->itemIndex()) << QString::number(w.StpRowDESR->itemIndex());
    }
    TasksPage& t = tasks();
    s << t.Edit_ClkSt->text() << t.EditUObjMn->text() << t.EditUObjMx->text() << t.EditIChMx->text() << QString::number(t.ComboBIChMx->itemIndex())
      << t.EditIDChMx->text() << QString::number(t.ComboBIDChMx->itemIndex()) << t.EditTMn->text() << t.EditTMx->text() << t.EditdU->text()
      << QString::number(t.ComboBdU->itemIndex()) << QString::number(t.ComboB_RAWPrd->itemIndex()) << t.Edit_ObjName->text()
      << QString::number(t.CheckB_ResF->checked()) << QString::number(t.ComboBCLK->itemIndex()) << QString::number(t.ComboB_HdClk->itemIndex())
      << QString::number(t.CheckB_RSvLg->checked()) << QString::number(t.ComboB_TmFrmt->itemIndex()) << QString::number(t.CheckB_RwFldr->checked())
      << QString::number(t.CheckB_PoslNm->checked()) << QString::number(t.RadioBChMaster->checked());
    return s;
  };
  // Run before the snapshot, so that anything the check itself adjusts is already in the expected
  // list.
  VldtChTsk();
  const QStringList before = snapshot();

  // Saves the controls to channel index 0 and then loads index 4. The stored texts and indexes
  // below show the saving half, the empty row 1 the loading half.
  tasks().RadioBCh[4]->setCheckedState(true);
  EXPECT_EQ(ChSlct, 4);
  EXPECT_FALSE(tasks().CheckB_ISCP->checked());
  EXPECT_TRUE(tasks().Label_PrgFName->caption().isEmpty());
  EXPECT_EQ(PrgStpV1[0][1], QStringLiteral("1.5"));
  EXPECT_EQ(PrgStpDESR[0][1], 4);
  EXPECT_EQ(ChRwPrd[0], 7);
  EXPECT_EQ(ChObjNm[0], QStringLiteral("cell"));
  EXPECT_TRUE(row(1).StpRowV1->text().isEmpty());  // channel 5's empty program
  EXPECT_TRUE(tasks().GroupBox_ChSch->visible());
  // Edits on the second channel make the way back a real test: they must end up in channel 4's
  // store and not in channel 0's.
  setRow(1, {2, "9", 0, "9", 0, "9", 0});
  tasks().Edit_ObjName->setText(QStringLiteral("other"));

  tasks().RadioBCh[0]->setCheckedState(true);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(PrgStpMd[4][1], 2);
  EXPECT_EQ(ChObjNm[4], QStringLiteral("other"));
  // Coming back also compiled the restored rows, so the step table matches the controls.
  EXPECT_EQ(StpMd[0][1], 1);
}

TEST_F(TaskCheck, OutOfRangeStoredIndexLeavesNoSelection) {
  // No unit list has an item 9. The load has to end in "nothing selected", not in a wrong item or
  // a failure.
  PrgStpU1[3][0] = 9;
  ChHdClk[3] = 40;
  tasks().RadioBCh[3]->setCheckedState(true);
  EXPECT_EQ(row(0).StpRowU1->itemIndex(), -1);
  EXPECT_EQ(tasks().ComboB_HdClk->itemIndex(), -1);
  tasks().RadioBCh[0]->setCheckedState(true);
  // Leaving the channel saves what the controls show, so the bad index is replaced by -1.
  EXPECT_EQ(PrgStpU1[3][0], -1);
  EXPECT_EQ(ChHdClk[3], -1);
}

// ---- Quiet re-runs ----

// Counts every change a pass makes to the controls of the form.
class WriteCounter : public QObject {
 public:
  explicit WriteCounter(QWidget* root) {
    // Only widgets that exist at this moment are watched, so build the counter after the form is
    // complete.
    for (QWidget* w : root->findChildren<QWidget*>()) {
      w->installEventFilter(this);
      if (auto* c = qobject_cast<QComboBox*>(w)) {
        connect(c, &QComboBox::currentIndexChanged, this, [this] { ++writes; });
        // Item texts can change while the index stays the same, so the model's signals are counted
        // along with the selection.
        connect(c->model(), &QAbstractItemModel::dataChanged, this, [this] { ++writes; });
        connect(c->model(), &QAbstractItemModel::rowsInserted, this, [this] { ++writes; });
        connect(c->model(), &QAbstractItemModel::rowsRemoved, this, [this] { ++writes; });
      } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        connect(e, &QLineEdit::textChanged, this, [this] { ++writes; });
      } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        connect(b, &QAbstractButton::toggled, this, [this] { ++writes; });
      }
    }
  }
  // Catches changes for which the widgets have no signal: colour, enabling and visibility.
  // Returning false passes the event on, so counting doesn't alter how the form behaves.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::PaletteChange:
      case QEvent::EnabledChange:
      // The ToParent events also arrive when a parent window isn't on screen, where plain show and
      // hide events would not.
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
        ++writes;
        break;
      default:
        break;
    }
    return false;
  }
  int writes = 0;
};

TEST_F(TaskCheck, UnchangedProgramWritesNoControl) {
  // A program of every built kind with good, bad and empty values and ESR choices.
  setRow(0, {8, "1", 1});
  // The last three values are the optional ones: a dU flag and two ESR choices, the last of them
  // DESR.
  setRow(1, {1, "2", 0, "", 0, "1", 2, true, 3, 2});
  setRow(2, {3, "4", 0, "x", 0, "1", 2});
  setRow(4, {4, "1", 1, "3", 0, "1", 1, false, 5, 15});
  setRow(5, {5, "10", 0, "", 0, "5", 1});
  setRow(6, {6, "10", 1, "2", 0, "1", 2});
  setRow(7, {7, "3", 0, "0.1", 0, "", 2});
  setRow(8, {2, "5", 3, "", 0, "1", 2});
  group(0, 2);
  VldtChTsk();
  // The first pass applies the new program and the second lets the controls settle, so the counted
  // third pass starts from a stable form.
  VldtChTsk();
  WriteCounter counter(form.get());
  VldtChTsk();
  // A repeated check with nothing changed must leave every watched control alone. Setting a text
  // or colour again unconditionally would show up here.
  EXPECT_EQ(counter.writes, 0);
  // Going from two channels to one is a change the form has to show. Without it, a counter that
  // was never connected would pass the zero check too.
  group(0, 1);
  VldtChTsk();
  EXPECT_GT(counter.writes, 0);  // the counter does see real changes
}

}  // namespace
