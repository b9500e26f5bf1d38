// What is here: which channel is edited (GtChSlct, RadioBChClick), copying a
// channel's task between its arrays and the editor controls (LdChPrgToEd,
// SvEdToChPrg), the master and parallel radios (RadioBChMasterClick), the
// group computation CalcChGrps, the task check VldtChTsk (selector captions,
// radio enabling, PrllMsk, the 48 rows, the task limits, PrgOk and BStart,
// the RAW period list) and bindEditorHandlers, which app calls at start-up
// (tests below app call it too).
#include "editor/editor.h"

#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/field_value.h"
#include "editor/program_files.h"
#include "editor/program_state.h"
#include "editor/step_rows.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "lang/msg_table.h"
#include "run/result_state.h"
#include "run/table_state.h"

using plat::clBadInput;
using plat::clWindow;
using plat::clYellow;

namespace {

// Width in pixels the result file labels fit their paths into.
constexpr int kFileLabelWidth = 582;

// Resets a flag when the scope ends, however it ends.
class FlagScope {
 public:
  // Scopes on one flag must not overlap: the destructor writes 0, not the earlier value, so the
  // flag drops as soon as an inner scope ends.
  explicit FlagScope(uint8_t& flag) : flag_(flag) { flag_ = 1; }
  ~FlagScope() { flag_ = 0; }
  // A copy would bring a second destructor that clears the flag while the first scope still needs
  // it.
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  uint8_t& flag_;
};

// Picks the model family throughout the editor: these models get the slower period list, no
// temperature limits and the 8-bit parallel mask.
bool lowVoltageModel() { return DvcTp == kQVMA1 || DvcTp == kQVMA2 || DvcTp == kQVMA8; }

// Instruments each have a link of their own, while all analyzer channels share the one flag
// AnlzLnk. State 1 counts as idle in both families.
bool channelLinked(int c) { return IsInstrModel(DvcTp) ? InstrCnnctd[c] != 0 : AnlzLnk != 0; }
bool channelIdle(int c) { return IsInstrModel(DvcTp) ? InstrSt[c] == 1 : ChSt[c] == 1; }

// The RAW recording periods of the model, written item by item with the index kept.
void fillRawPeriods() {
  plat::ComboBox* list = MF->Tasks.ComboB_RAWPrd;
  static const QStringList fast{QStringLiteral("100Hz"), QStringLiteral("25Hz"), QStringLiteral("10Hz"), QStringLiteral("5Hz"),
                                QStringLiteral("2Hz"),   QStringLiteral("1s"),   QStringLiteral("2s"),   QStringLiteral("5s"),
                                QStringLiteral("10s"),   QStringLiteral("20s"),  QStringLiteral("1min"), QStringLiteral("2min"),
                                QStringLiteral("5min"),  QStringLiteral("10min"), QStringLiteral("20min"), QStringLiteral("1h")};
  // The two lists give one index different meanings: item 1 is 25Hz here and 0.1s in the
  // low-voltage list. A stored period index therefore holds only for the model family it was
  // chosen under.
  if (!lowVoltageModel()) {
    list->updateItems(fast);
    return;
  }
  static QStringList slow{QString(),           QStringLiteral("0.1s"), QStringLiteral("0.2s"), QStringLiteral("0.5s"),
                          QStringLiteral("1s"), QStringLiteral("2s"),   QStringLiteral("5s"),   QStringLiteral("10s"),
                          QStringLiteral("20s"), QStringLiteral("1min"), QStringLiteral("2min"), QStringLiteral("5min"),
                          QStringLiteral("10min"), QStringLiteral("20min"), QStringLiteral("1h"), QStringLiteral("2h")};
  // Item 0 follows the interface language; any other language choice leaves it as it is.
  const int lang = MF->Settings.ComboBLng->itemIndex();
  QString all = list->count() > 0 ? list->itemText(0) : QStringLiteral("All");
  if (lang == 0) all = QStringLiteral("All");
  if (lang == 1) all = QStringLiteral("Все");
  if (slow[0] != all) slow[0] = all;
  list->updateItems(slow);
}

// Kind of a task field and the outcome of checking it.
enum class FieldKind { Required, Optional };

// Checks one task field: a bad value turns the edit light pink, stores 0 and
// clears PrgOk; an empty optional one stores the not-set marker. Valid
// optional fields are yellow, empty or not.
double checkTaskField(plat::Edit* edit, double value, double lo, double hi, FieldKind kind) {
  const bool empty = edit->text().isEmpty();
  // Both bounds are allowed. A text that does not convert arrives as the caller's default, so that
  // default has to lie outside lo..hi to be refused.
  const bool inRange = value >= lo && value <= hi;
  // PrgOk is only ever cleared here, so a later good field cannot hide an earlier bad one;
  // VldtChTsk sets it to 1 before the checks begin.
  if (kind == FieldKind::Required) {
    if (empty || !inRange) {
      edit->setColour(clBadInput);
      PrgOk = 0;
      return 0.0;
    }
    edit->setColour(clWindow);
    return value;
  }
  if (!empty && !inRange) {
    edit->setColour(clBadInput);
    PrgOk = 0;
    return 0.0;
  }
  edit->setColour(clYellow);
  return empty ? kNotSet : value;
}

// Item 1 is thousandths and item 2 millionths; other indexes, including -1 for no choice, leave
// the number as typed. For example, 250 with item 1 becomes 0.25.
double currentFactor(int item) { return item == 1 ? 0.001 : item == 2 ? 0.000001 : 1.0; }

// Parses and checks the task fields of channel c into its limits.
void readTaskFields(int c) {
  TasksPage& t = MF->Tasks;
  const auto& P = DvcPrms;
  // Currents of parallel channels add up, so both current bounds grow with the group: a head with
  // two followers has g = 3 and accepts three times the range of one channel. CalcChGrps must have
  // run before this.
  const double g = GrpSz[c];

  const int32_t cycles = fieldInt(t.Edit_ClkSt->text(), 0);
  ChClkSt[c] = static_cast<int32_t>(checkTaskField(t.Edit_ClkSt, cycles, P[18], P[19], FieldKind::Required));
  ChULLmt[c] = checkTaskField(t.EditUObjMn, fieldDouble(t.EditUObjMn->text(), kNoNumber), P[11], P[13], FieldKind::Optional);
  ChUHLmt[c] = checkTaskField(t.EditUObjMx, fieldDouble(t.EditUObjMx->text(), kNoNumber), P[11], P[13], FieldKind::Optional);
  const double ich = fieldDouble(t.EditIChMx->text(), kNoNumber) * currentFactor(t.ComboBIChMx->itemIndex());
  ChIChLmt[c] = checkTaskField(t.EditIChMx, ich, P[4] * g, P[5] * g, FieldKind::Optional);
  // The sign is dropped, so -5 and 5 set the same limit. An unreadable text then becomes +1e15, or
  // 1e9 with the millionths unit, and is refused by the upper bound instead of the lower one.
  const double idch = std::fabs(fieldDouble(t.EditIDChMx->text(), kNoNumber)) * currentFactor(t.ComboBIDChMx->itemIndex());
  ChIDChLmt[c] = checkTaskField(t.EditIDChMx, idch, P[4] * g, P[5] * g, FieldKind::Optional);
  if (!lowVoltageModel()) {
    ChTLLmt[c] = checkTaskField(t.EditTMn, fieldDouble(t.EditTMn->text(), kNoNumber), P[22], P[23], FieldKind::Optional);
    ChTHLmt[c] = checkTaskField(t.EditTMx, fieldDouble(t.EditTMx->text(), kNoNumber), P[22], P[23], FieldKind::Optional);
  } else {
    // These models hide the temperature fields, so whatever text the fields still hold must not
    // become a limit.
    ChTLLmt[c] = kNotSet;
    ChTHLmt[c] = kNotSet;
  }
  const double du = std::fabs(fieldDouble(t.EditdU->text(), kNoNumber)) * (t.ComboBdU->itemIndex() == 1 ? 0.001 : 1.0);
  ChdU[c] = checkTaskField(t.EditdU, du, P[20], P[21], FieldKind::Required);
  // The check above has already cleared PrgOk for an empty field; the marker replaces its 0 so
  // that ChdU tells an empty field from a bad one.
  if (t.EditdU->text().isEmpty()) ChdU[c] = kNotSet;
}

// The controls that only an editable task enables.
void enableTaskControls(int c, bool editable) {
  TasksPage& t = MF->Tasks;
  for (QWidget* w : std::initializer_list<QWidget*>{t.Edit_ClkSt, t.B_PrgLoad, t.B_PrgSave, t.EditUObjMn, t.EditUObjMx, t.EditIChMx,
                                                    t.ComboBIChMx, t.EditIDChMx, t.ComboBIDChMx, t.EditTMn, t.EditTMx, t.EditdU,
                                                    t.ComboBdU, t.ComboB_RAWPrd, t.Edit_ObjName, t.ComboB_HdClk, t.CheckB_RSvLg,
                                                    t.ComboB_TmFrmt, t.B_ChRstsFile, t.CheckB_ISCP})
    if (w->isEnabled() != editable) w->setEnabled(editable);
  // Once the channel has a result file, the options that go with the file's creation stay locked
  // until both paths are empty again.
  const bool noResultFile = RwFlPth[c].isEmpty() && CkFlPth[c].isEmpty();
  t.B_PrgLkPrvs->setEnabled(editable && c > 0);
  t.CheckB_ResF->setEnabled(editable && noResultFile);
  t.CheckB_RwFldr->setEnabled(editable && noResultFile);
  t.ComboBCLK->setEnabled(editable && t.CheckB_ResF->checked());

  // Numbered result names: analyzer channels below the last one whose later
  // channels have no result file yet.
  bool numbering = editable && !IsInstrModel(DvcTp) && c != DvcChCnt - 1;
  // With 8 channels and c = 2 this looks at channels 3 to 7, and one path on channel 5 is enough
  // to rule numbering out. The kChannels bound keeps the index inside the arrays whatever DvcChCnt
  // holds.
  for (int k = c + 1; numbering && k < DvcChCnt && k < kChannels; ++k)
    if (!RwFlPth[k].isEmpty() || !CkFlPth[k].isEmpty()) numbering = false;
  // An analyzer channel that is merely not editable, during a test for instance, keeps its choice
  // and only has the box disabled. Unchecking can run VldtChTsk again through the box's handler;
  // that inner pass finds the box already unchecked.
  if (!numbering && (editable || IsInstrModel(DvcTp))) {
    ChPoslNm[c] = 0;
    t.CheckB_PoslNm->setCheckedState(false);  // runs the change handler when it was checked
    ChPoslNm[c] = 0;
  }
  t.CheckB_PoslNm->setEnabled(numbering);
}

// One- and two-channel analyzers keep the selection on their own channels.
void keepSelectionOnModelChannels() {
  TasksPage& t = MF->Tasks;
  auto& grp = MF->Results.RadioBRsltGrp;
  const int last = DvcTp == kQVMA1 ? 0 : 1;  // index of the model's last channel
  // A radio beyond the model's channels can still be checked after a change of model. The
  // selection then moves to the last real channel: index 0 on kQVMA1, index 1 on the two-channel
  // models.
  if (t.RadioBCh[last + 1]->checked()) {
    if (ChMstr[last + 1] == 0) t.RadioBChMaster->setCheckedState(true);
    t.RadioBCh[last]->setCheckedState(true);
  }
  for (int k = last + 2; k < kChannels; ++k) {
    if (t.RadioBCh[k]->checked()) {
      ChMstr[last + 1] = 1;
      t.RadioBCh[last]->setCheckedState(true);
    }
  }
  for (int k = last + 1; k < kChannels; ++k)
    if (grp[k] && grp[k]->checked()) grp[last]->setCheckedState(true);
  // The first channel past the model's own must head a group, because CalcChGrps extends a group
  // until it meets a 1; a 0 here would count a channel the device does not have.
  ChMstr[last + 1] = 1;
}

}  // namespace

void showChannelGroups() {
  if (!MF) return;
  MF->Tasks.GrpBChSlct->setVisible(true);
  MF->Tasks.GroupBox_ChSch->setVisible(DvcTp != kQVMA1 && DvcTp != kQVMM);
}

void showEditorGroups(bool on) {
  if (!MF) return;
  TasksPage& t = MF->Tasks;
  if (!on) {
    // The channel selector is not in this list, so it stays visible while the task groups are
    // hidden.
    for (auto* g : {t.GroupBox_ChSch, t.GroupBPrp, t.GroupBPrg, t.GroupBEnd, t.GroupBoxLimits, t.GroupBoxdU, t.GroupBoxSv}) g->setVisible(false);
    return;
  }
  showChannelGroups();
  for (auto* g : {t.GroupBPrp, t.GroupBPrg, t.GroupBEnd, t.GroupBoxLimits, t.GroupBoxdU, t.GroupBoxSv}) g->setVisible(true);
}

// The result 0 also stands for "none checked" and "no form yet", so callers cannot tell these from
// channel 0.
int GtChSlct() {
  if (!MF) return 0;
  for (int i = 0; i < kChannels; ++i)
    if (MF->Tasks.RadioBCh[i]->checked()) return i;
  return 0;
}

// Copies arrays to controls and is the mirror of SvEdToChPrg: a setting added to one has to be
// added to the other, or it is lost or carried over to another channel at the next channel change.
// It checks nothing itself, so callers run VldtChTsk afterwards.
void LdChPrgToEd(int ch) {
  if (!MF || ch < 0 || ch >= kChannels) return;
  TasksPage& t = MF->Tasks;
  if (ChMstr[ch]) {
    t.RadioBChMaster->setCheckedState(true);
    t.RadioBChSlave->setCheckedState(false);
  } else {
    t.RadioBChSlave->setCheckedState(true);
    t.RadioBChMaster->setCheckedState(false);
  }
  // The period list has to suit the model before ChRwPrd is selected below, since the stored value
  // is only an index into it.
  fillRawPeriods();
  MF->LstDESR = AllEsrDurations();
  // From here on, VldtChTsk returns at once when a setter fires a change handler. Without this,
  // half-filled rows would be checked and compiled again and again.
  FlagScope quiet(TskRfrshOff);
  for (int r = 0; r < kSteps; ++r) {
    StpRowCtrls& row = t.StpRow[r];
    row.StpRowMd->setItemIndex(PrgStpMd[ch][r]);
    row.StpRowV1->setText(PrgStpV1[ch][r]);
    row.StpRowU1->setItemIndex(PrgStpU1[ch][r]);
    row.StpRowV2->setText(PrgStpV2[ch][r]);
    row.StpRowU2->setItemIndex(PrgStpU2[ch][r]);
    row.StpRowV3->setText(PrgStpV3[ch][r]);
    row.StpRowU3->setItemIndex(PrgStpU3[ch][r]);
    row.StpRowdU->setCheckedState(PrgStpdU[ch][r] != 0);
    row.StpRowESRI->setItemIndex(PrgStpESRI[ch][r]);
    row.StpRowESRPrd->setItemIndex(PrgStpESRPrd[ch][r]);
    // The items come before the index, which would otherwise refer to the row's former list.
    row.StpRowDESR->updateItems(MF->LstDESR);
    row.StpRowDESR->setItemIndex(PrgStpDESR[ch][r]);
  }
  t.Edit_ClkSt->setText(ChClkStTxt[ch]);
  t.EditUObjMn->setText(ChUObjMnTxt[ch]);
  t.EditUObjMx->setText(ChUObjMxTxt[ch]);
  t.EditIChMx->setText(ChIChMxTxt[ch]);
  t.ComboBIChMx->setItemIndex(ChIChMxUnt[ch]);
  t.EditIDChMx->setText(ChIDChMxTxt[ch]);
  t.ComboBIDChMx->setItemIndex(ChIDChMxUnt[ch]);
  t.EditTMn->setText(ChTMnTxt[ch]);
  t.EditTMx->setText(ChTMxTxt[ch]);
  t.EditdU->setText(ChdUTxt[ch]);
  t.ComboBdU->setItemIndex(ChdUUnt[ch]);
  t.ComboB_RAWPrd->setItemIndex(ChRwPrd[ch]);
  t.Edit_ObjName->setText(ChObjNm[ch]);
  t.CheckB_ResF->setCheckedState(ChResF[ch] != 0);
  t.ComboBCLK->setItemIndex(ChCLK[ch]);
  t.ComboB_HdClk->setItemIndex(ChHdClk[ch]);
  t.CheckB_RSvLg->setCheckedState(ChRSvLg[ch] != 0);
  t.ComboB_TmFrmt->setItemIndex(ChTmFrmt[ch]);
  t.CheckB_RwFldr->setCheckedState(ChRwFldr[ch] != 0);
  t.CheckB_PoslNm->setCheckedState(ChPoslNm[ch] != 0);
  // The result paths are shown but never read back: SvEdToChPrg leaves RwFlPth and CkFlPth alone,
  // and the label may hold only a shortened path.
  t.LabelChRAWFNm->setCaption(ShrtFlPath(RwFlPth[ch], kFileLabelWidth, MsgTxt[152]));
  t.LabelChCLKFNm->setCaption(ShrtFlPath(CkFlPth[ch], kFileLabelWidth, MsgTxt[152]));
}

// Takes the controls as they stand, valid or not, so a half-typed value survives a change of
// channel. The caller must pass the channel whose task the controls still show.
void SvEdToChPrg(int ch) {
  if (!MF || ch < 0 || ch >= kChannels) return;
  TasksPage& t = MF->Tasks;
  ChMstr[ch] = t.RadioBChMaster->checked() ? 1 : 0;
  for (int r = 0; r < kSteps; ++r) {
    const StpRowCtrls& row = t.StpRow[r];
    PrgStpMd[ch][r] = row.StpRowMd->itemIndex();
    PrgStpV1[ch][r] = row.StpRowV1->text();
    PrgStpU1[ch][r] = row.StpRowU1->itemIndex();
    PrgStpV2[ch][r] = row.StpRowV2->text();
    PrgStpU2[ch][r] = row.StpRowU2->itemIndex();
    PrgStpV3[ch][r] = row.StpRowV3->text();
    PrgStpU3[ch][r] = row.StpRowU3->itemIndex();
    PrgStpdU[ch][r] = row.StpRowdU->checked() ? 1 : 0;
    PrgStpESRI[ch][r] = row.StpRowESRI->itemIndex();
    PrgStpESRPrd[ch][r] = row.StpRowESRPrd->itemIndex();
    PrgStpDESR[ch][r] = row.StpRowDESR->itemIndex();
  }
  ChClkStTxt[ch] = t.Edit_ClkSt->text();
  ChUObjMnTxt[ch] = t.EditUObjMn->text();
  ChUObjMxTxt[ch] = t.EditUObjMx->text();
  ChIChMxTxt[ch] = t.EditIChMx->text();
  ChIChMxUnt[ch] = t.ComboBIChMx->itemIndex();
  ChIDChMxTxt[ch] = t.EditIDChMx->text();
  ChIDChMxUnt[ch] = t.ComboBIDChMx->itemIndex();
  ChTMnTxt[ch] = t.EditTMn->text();
  ChTMxTxt[ch] = t.EditTMx->text();
  ChdUTxt[ch] = t.EditdU->text();
  ChdUUnt[ch] = t.ComboBdU->itemIndex();
  ChRwPrd[ch] = t.ComboB_RAWPrd->itemIndex();
  ChObjNm[ch] = t.Edit_ObjName->text();
  ChResF[ch] = t.CheckB_ResF->checked() ? 1 : 0;
  ChCLK[ch] = t.ComboBCLK->itemIndex();
  ChHdClk[ch] = t.ComboB_HdClk->itemIndex();
  ChRSvLg[ch] = t.CheckB_RSvLg->checked() ? 1 : 0;
  ChTmFrmt[ch] = t.ComboB_TmFrmt->itemIndex();
  ChRwFldr[ch] = t.CheckB_RwFldr->checked() ? 1 : 0;
  ChPoslNm[ch] = t.CheckB_PoslNm->checked() ? 1 : 0;
}

void RadioBChClick() {
  if (!MF) return;
  TasksPage& t = MF->Tasks;
  // While this is set, RadioBChMasterClick stores the role and returns, so setting the role radios
  // below does not check the task too early or show the groups again.
  FlagScope busy(PrgEdBsy);
  showEditorGroups(false);
  t.BStart->setEnabled(false);
  // ChSlct must still be the old channel here, because the controls hold its task. Updating ChSlct
  // first would write the old task over the newly selected one.
  SvEdToChPrg(ChSlct);
  ChSlct = GtChSlct();
  if (t.RadioBCh[0]->checked()) {
    t.RadioBChMaster->setCheckedState(true);
    t.RadioBChSlave->setEnabled(false);
  }
  LdChPrgToEd(ChSlct);
  // This box has no array per channel, so it is cleared instead of passing from one channel to the
  // next.
  t.CheckB_ISCP->setCheckedState(false);
  t.Label_PrgFName->setCaption(QString());
  // Loading ran with checks switched off, so this one call checks the new channel and decides
  // whether BStart is enabled.
  VldtChTsk();
  showEditorGroups(true);
}

void RadioBChMasterClick() {
  if (!MF) return;
  showEditorGroups(false);
  // The role is stored before the check because CalcChGrps and the parallel mask read ChMstr, not
  // the radios.
  ChMstr[ChSlct] = MF->Tasks.RadioBChMaster->checked() ? 1 : 0;
  if (PrgEdBsy) return;  // the rebuilding handler shows the groups when it ends
  VldtChTsk();
  showEditorGroups(true);
}

// Each edit repeats the whole check, since fields depend on one another: changing a unit box can
// move an unchanged number out of range.
void Edit_ClkStChange() { VldtChTsk(); }

// Walks forward from every channel over the followers behind it. With ChMstr 1, 0, 0, 1 the sizes
// from channel 0 are 3, 2, 1; a follower's own entry counts only the rest of its group, so the
// entry of a head is the one that describes a group.
void CalcChGrps() {
  const bool instruments = IsInstrModel(DvcTp);
  for (int i = 0; i <= 10; ++i) {
    GrpSz[i] = 1;
    GrpOk[i] = 1;
    for (int j = i + 1; j <= 11 && ChMstr[j] == 0; ++j) {
      ++GrpSz[i];
      // GrpOk speaks of the followers alone; VldtChTsk tests the head's own state, and for
      // analyzers the shared link, separately.
      const bool idle = instruments ? (InstrCnnctd[j] != 0 && InstrSt[j] == 1) : ChSt[j] == 1;
      if (!idle) GrpOk[i] = 0;
    }
  }
  // The last channel has nothing behind it and is always a group of one.
  GrpSz[11] = 1;
  GrpOk[11] = 1;
}

// Runs from roles to groups to rows to fields, and the order matters: groups need the roles,
// editability needs GrpOk, and the current limits need GrpSz. PrgOk starts at 1, any step may
// clear it, and BStart takes the final value.
void VldtChTsk() {
  if (TskRfrshOff || !MF) return;
  TasksPage& t = MF->Tasks;
  const bool instruments = IsInstrModel(DvcTp);
  const int c = (ChSlct >= 0 && ChSlct < kChannels) ? ChSlct : 0;

  // Channel selector captions.
  if (instruments) {
    t.GrpBChSlct->setCaption(MsgTxt[10]);
    for (int i = 0; i < kChannels; ++i) t.RadioBCh[i]->setCaption(MsgTxt[11 + i]);
    t.GrpBChSlct->setVisible(true);
    if (DvcTp == kQVMM) {
      t.GroupBox_ChSch->setVisible(false);
      t.RadioBChMaster->setCheckedState(true);
    }
  } else {
    t.GrpBChSlct->setCaption(MsgTxt[9]);
    for (int i = 0; i < kChannels; ++i) t.RadioBCh[i]->setCaption(MsgTxt[35 + i]);
  }

  // Master and parallel radios: a role changes only between idle channels.
  const bool ready =
      channelLinked(c) && channelIdle(c) && PrgSndCnt[c] == 0 && startPending[c] == 0 && resultTakeUp[c] == 0;
  const bool previousReady = c > 0 && channelIdle(c - 1) && (!instruments || InstrCnnctd[c - 1] != 0);
  // A follower cannot leave its group while the channel before it is busy, or a running group
  // would be split. A previous instrument that is not connected does not hold it back.
  const bool previousBlocks = c > 0 && t.RadioBChSlave->checked() && !channelIdle(c - 1) && (!instruments || InstrCnnctd[c - 1] != 0);
  t.RadioBChMaster->setEnabled(ready && !previousBlocks);
  t.RadioBChSlave->setEnabled(ready && previousReady);
  // Channel 0 has no channel before it to be parallel to.
  if (c == 0) t.RadioBChMaster->setCheckedState(true);

  // Parallel scheme sent with a start.
  if (lowVoltageModel()) {
    // Channel k owns bit 7 - k and a follower clears it: channel 1 alone as follower gives 0xBF.
    // Channel 0 is left out of the loop, so bit 7 stays set.
    PrllMsk = 0x00FF;
    for (int k = 1; k <= 7; ++k)
      if (ChMstr[k] == 0) PrllMsk &= static_cast<uint16_t>(~(1u << (7 - k)));
  } else {
    // Same scheme from bit 15 down: channel 1 as follower gives 0xBFFF and channel 11 gives
    // 0xFFEF. The lowest four bits belong to no channel and stay 1.
    PrllMsk = 0xFFFF;
    for (int k = 1; k <= 11; ++k)
      if (ChMstr[k] == 0) PrllMsk &= static_cast<uint16_t>(~(1u << (15 - k)));
  }
  CalcChGrps();

  // The program scrolls by whole rows.
  if (QScrollBar* bar = t.ScrollBoxPrg->verticalScrollBar()) {
    // Integer division drops the part of a row: position 50 gives 2 * 22 = 44. Setting the bar
    // only when it is off the grid ends any repeat at once.
    const int aligned = (bar->value() / 22) * 22;
    if (aligned != bar->value()) bar->setValue(aligned);
  }

  // Compile the program; a task needs at least one step.
  PrgOk = 1;
  ChTblUse[c] = 0;
  // The loop does not stop at the first bad row, so every row is read on each check.
  for (int r = 0; r < kSteps; ++r)
    if (!RdPrgStpRw(c, r)) PrgOk = 0;
  bool anyStep = false;
  for (int r = 0; r < kSteps && !anyStep; ++r) anyStep = t.StpRow[r].StpRowMd->textShown() != MsgTxt[128];
  if (!anyStep) PrgOk = 0;

  // Controls of the model family.
  // (The save button ends enabled exactly when the task is editable, below.)
  const bool temperatures = !lowVoltageModel();
  for (QWidget* w : std::initializer_list<QWidget*>{t.LblEditTMn, t.EditTMn, t.LblEditTMnUnts, t.LblEditTMx, t.EditTMx, t.LblEditTMxUnts})
    w->setVisible(temperatures);

  // Editability of the task.
  const auto none = [](const auto& flags) {
    return std::all_of(flags.begin(), flags.end(), [](auto n) { return n == 0; });
  };
  // An instrument depends on its own channel only, whereas an analyzer's channels share one
  // device, so a send, start or result pending on any of them locks the task. Followers are never
  // editable; the head carries the group's task.
  const bool editable = instruments ? (InstrCnnctd[c] != 0 && InstrSt[c] == 1 && ChMstr[c] != 0 && GrpOk[c] != 0 &&
                                       InstrMemPnts[c] == 0 && PrgSndCnt[c] == 0 && startPending[c] == 0 &&
                                       resultTakeUp[c] == 0)
                                    : (AnlzLnk != 0 && ChSt[c] == 1 && ChMstr[c] != 0 && GrpOk[c] != 0 && DvcKpCnt == 0 &&
                                       none(PrgSndCnt) && none(startPending) && none(resultTakeUp));
  enableTaskControls(c, editable);
  if (!editable) {
    // Colours from an earlier check are removed, as the fields are not judged while the task is
    // locked.
    for (auto* e : {t.Edit_ClkSt, t.EditUObjMn, t.EditUObjMx, t.EditIChMx, t.EditIDChMx, t.EditTMn, t.EditTMx, t.EditdU}) e->setColour(clWindow);
    PrgOk = 0;
  } else {
    readTaskFields(c);
    const int period = t.ComboB_RAWPrd->itemIndex();
    // The test also keeps -1, no item chosen, from being cast to 255.
    if (period >= 0)
      DtPrd = static_cast<uint8_t>(period);
    else
      PrgOk = 0;  // no recording period chosen: nothing valid to send
    if (t.Edit_ObjName->text().isEmpty()) PrgOk = 0;
    // A start needs a raw result file; the CkFlPth file is not required here.
    if (RwFlPth[c].isEmpty()) PrgOk = 0;
  }
  t.BStart->setEnabled(PrgOk != 0);
  t.LabelChRAWFNm->setCaption(ShrtFlPath(RwFlPth[c], kFileLabelWidth, MsgTxt[152]));
  t.LabelChCLKFNm->setCaption(ShrtFlPath(CkFlPth[c], kFileLabelWidth, MsgTxt[152]));
  fillRawPeriods();
  if (instruments) return;

  if (DvcTp == kQVMA1 || DvcTp == kQVMA2 || DvcTp == kQVMB2) keepSelectionOnModelChannels();
}

// Needs the form's pages in place: without MF it binds nothing and reports nothing. Fields, boxes
// and rows share one handler, so a new task control needs only a place in the matching list to be
// checked.
void bindEditorHandlers(const KeyFilter& pointMinusKeys, const KeyFilter& digitKeys) {
  if (!MF) return;
  TasksPage& t = MF->Tasks;
  auto change = [] { Edit_ClkStChange(); };
  for (auto& row : t.StpRow) {
    for (auto* e : {row.StpRowV1, row.StpRowV2, row.StpRowV3}) {
      e->onChange = change;
      e->onKeyPress = pointMinusKeys;
    }
    for (auto* c : {row.StpRowMd, row.StpRowU1, row.StpRowU2, row.StpRowU3, row.StpRowESRI, row.StpRowESRPrd, row.StpRowDESR}) c->onChange = change;
    row.StpRowdU->onClick = change;
  }
  for (auto* e : {t.Edit_ClkSt, t.EditdU, t.EditUObjMn, t.EditUObjMx, t.EditIChMx, t.EditIDChMx, t.EditTMn, t.EditTMx, t.Edit_ObjName})
    e->onChange = change;
  for (auto* c : {t.ComboBdU, t.ComboBIChMx, t.ComboBIDChMx, t.ComboB_RAWPrd, t.ComboB_TmFrmt, t.ComboBCLK, t.ComboB_HdClk}) c->onChange = change;
  for (auto* b : {t.CheckB_ResF, t.CheckB_RSvLg, t.CheckB_ISCP, t.CheckB_PoslNm, t.CheckB_RwFldr}) b->onClick = change;
  for (auto* e : {t.EditdU, t.EditUObjMn, t.EditUObjMx, t.EditIChMx, t.EditIDChMx, t.EditTMn, t.EditTMx}) e->onKeyPress = pointMinusKeys;
  // The cycle count takes digits only, and Edit_ObjName gets no key filter because it is free
  // text.
  t.Edit_ClkSt->onKeyPress = digitKeys;
  for (auto* radio : t.RadioBCh) radio->onClick = [] { RadioBChClick(); };
  t.RadioBChMaster->onClick = [] { RadioBChMasterClick(); };
  // Both role radios can share the handler because it reads the state of RadioBChMaster and not
  // which one was clicked.
  t.RadioBChSlave->onClick = [] { RadioBChMasterClick(); };
  t.B_PrgSave->onClick = [] { B_PrgSaveClick(); };
  t.B_PrgLoad->onClick = [] { B_PrgLoadClick(); };
  t.B_PrgLkPrvs->onClick = [] { B_PrgLkPrvsClick(); };
}
