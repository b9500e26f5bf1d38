// What is here: the service tick TimerClVrfTimer (step clock, panel rules,
// calibration tick, verification tick, end of the multimeter average's
// offer); the panel rules recomputed on every tick (service mode from the
// access code, the boxes each model line and kind of work shows, the Start
// rule, the reference devices' manual controls, automatic work only with all
// three reference devices, everything locked while a run is active, the
// access field too); Start (ButtonClStartClick, automatic or by hand),
// ClVrfNxtCh (which forgets the calibration block taken so far, so one
// instrument's block never serves another), StpClVrf (also behind Abort, a
// Stop on the "Tasks" page and a model change), the report's header and its
// save (cp1251): the report's lines as they are at the click are written on a
// storage worker of a person's files (plat::postFileWork), the report box's
// title saying so (FileSavingCaption) until the save ends, with the same
// message when it fails.
//
// askRigToRest and awaitRigAtRest: every end of the program (the window's
// close, the signals, the display's loss) is a run end too. An active run
// ends as Abort ends it (StpClVrf asks the supply's output-off, the
// multimeter's range and the device's stop before it sets the switch's panel
// and the progress lists, so a panel that fails to show leaves none of them
// unasked), and, whatever that threw, what the program took out of rest by
// hand on the panel without a run is asked to rest as well
// (askReferencesToRest: the supply's output-off and the multimeter's 1000 V
// range where a command took them out of rest since, the switch's rest radio
// buttons); then the end serves the event loop (the window paints, clicks are
// dropped, a close is refused, no box opens) until every rest command owed
// has gone out through its own link (restCommandsSent): the supply's ":OUTP
// 0" and the multimeter's 1000 V range written (after the command in flight,
// ahead of the other requests, which stay unsent; the multimeter's a
// reference tick after its last command at the soonest, one command a tick as
// everywhere else), the switch answered with the rest command of its radio
// buttons, every stop requested of a linked device that is not idle sent.
//
// What is owed follows from the state, not from a run being active, so Abort
// followed at once by the close loses nothing; a port or link that is down
// owes nothing, and nothing owed means no wait. The wait ends after the bound
// the end gives it, kRestAtCloseMs (5 s) in all, however often it is taken up
// again (the display lost in the middle of it): the switch's and the device's
// rest travel in the answers to their next frames, and a device linked at all
// sends one within 2.5 s (its link counts it lost after that); a supply line
// held for 3 s still gets its ":OUTP 0" after the command on its way.
//
// Every message that ends a run comes after the run is stopped. Every end of
// a run goes through endRun: the procedures past their last channel, a
// channel not ready and StpClVrf alike clear the run's flags (the automatic
// ClRun / VrfRun too), the instrument marks ClChSlct / VrfChSlct and what is
// left of a mode request, so the links answer every device with polls (or its
// stops) afterwards.
#include "service/run_control.h"

#include <memory>

#include "comm/link_state.h"
#include "comm/links.h"
#include "comm/switch_link.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "core/format.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/captions.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/number_text.h"
#include "platform/serve_events.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/results/result_headers.h"
#include "service/access_code.h"
#include "service/panel_layout.h"
#include "service/progress_lists.h"
#include "service/references.h"
#include "service/service_state.h"
#include "service/step_frame.h"

namespace {

// The multimeter's 1000 V range among its range requests.
constexpr int kDmmRange1000V = 4;
// Mode codes a start asks for: the first of calibration and of verification.
constexpr uint8_t kClMdFirst = 80;
constexpr uint8_t kVrfMdFirst = 130;
// Channel boxes of the service panel; the state arrays hold 12 channels.
constexpr int kChannelBoxes = 16;

bool running() { return ClMdOn || VrfMdOn; }
bool midVoltage() { return DvcTp == kQVMB2 || DvcTp == kQVMB12; }
bool highPower() { return DvcTp == kQVMH1 || DvcTp == kQVMH2; }

bool channelChecked(int n) { return MF && n >= 1 && n <= kChannelBoxes && MF->Settings.CheckB_ClCh[n - 1]->checked(); }

// Channel n (1-based) is idle on the analyzer, or its instrument is linked and idle.
bool channelReady(int n) {
  if (n < 1 || n > kChannels) return false;
  return ChSt[n - 1] == 1 || (InstrCnnctd[n - 1] && InstrSt[n - 1] == 1);
}

// Start is allowed when something is checked, every checked box is a ready
// channel (boxes 13 to 16 have no channel behind them, so never), nothing
// runs and, with the switch taking part, its link is up.
bool startAllowed(const SettingsPage& s) {
  bool any = false;
  for (int n = 1; n <= kChannelBoxes; ++n) {
    if (!s.CheckB_ClCh[n - 1]->checked()) continue;
    any = true;
    if (!channelReady(n)) return false;
  }
  if (running()) return false;
  if (s.CheckB_KMTR->checked() && !KmtrLnk) return false;
  return any;
}

// The boxes that show the progress of automatic work, and the panels of the
// high-power line: each shown exactly while its line and its work are chosen.
void showProgressBoxes(SettingsPage& s, bool panel) {
  const bool autoWork = panel && s.RadioB_ClVrfAuto->checked();
  const bool autoCl = autoWork && s.RadioB_Cl->checked();
  const bool autoVrf = autoWork && s.RadioB_Vrf->checked();
  const bool low = DvcLwVlt != 0;
  s.GroupB_ClMdQvmAx->setVisible(autoCl && low);
  s.GroupB_ClMdQvmBx->setVisible(autoCl && midVoltage());
  s.GrpBx_ClQvmH->setVisible(autoCl && highPower());
  s.GroupB_VrfMdQvmAx->setVisible(autoVrf && low);
  s.GroupB_VrfMdQvmBx->setVisible(autoVrf && midVoltage());
  s.GrpBx_VfQvmH->setVisible(autoVrf && highPower());
  s.GrpBx_ClVlQvmH->setVisible((autoCl || autoVrf) && highPower());
  s.GrpBxQVMHAdc->setVisible((autoCl || autoVrf) && highPower());
}

QString analyzerLine() {
  switch (DvcTp) {
    case kQVMA1: return QStringLiteral("АНАЛИЗАТОР QVMA1 IP");
    case kQVMA2: return QStringLiteral("АНАЛИЗАТОР QVMA2 IP");
    case kQVMA8: return QStringLiteral("АНАЛИЗАТОР QVMA8 IP");
    case kQVMB2: return QStringLiteral("АНАЛИЗАТОР QVMC4 IP");
    case kQVMB12: return QStringLiteral("АНАЛИЗАТОР QVMB12 IP");
    default: return {};
  }
}

QString titleLine(bool calibration) {
  if (DvcTp == kQVMH1) return calibration ? QStringLiteral("QVMH1 КАЛИБРОВКА") : QStringLiteral("QVMH1 ПОВЕРКА");
  if (DvcTp == kQVMH2) return calibration ? QStringLiteral("QVMH2 КАЛИБРОВКА") : QStringLiteral("QVMH2 ПОВЕРКА");
  return calibration ? QStringLiteral("КАЛИБРОВКА") : QStringLiteral("ПОВЕРКА");
}

}  // namespace

void applyServicePanelRules() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  const bool busy = running();

  // The access field: only with a device linked, and never while a run is
  // active (emptying it would close the reference ports under the run).
  bool linked = AnlzLnk != 0;
  for (uint8_t up : InstrCnnctd) linked = linked || up;
  s.EditPASSWORD->setEnabled(linked && !busy);
  SrvcMd = s.EditPASSWORD->text() == serviceCode() ? 1 : 0;

  const bool panel = SrvcMd && (DvcLwVlt || midVoltage() || highPower());
  for (plat::GroupBox* g : {s.GroupB_ClMdSlct, s.GroupB_CalDevsSlct, s.GroupB_ClChsSclt}) g->setVisible(panel);
  ShowReferencePanels(panel);
  showProgressBoxes(s, panel);
  s.ButtonClStart->setEnabled(panel && startAllowed(s));

  EnableReferenceControls(s.RadioB_ClVrfHnd->checked());

  // Automatic work needs all three reference devices.
  const bool allReferences = s.CheckB_DM3068->checked() && s.CheckB_M8812->checked() && s.CheckB_KMTR->checked();
  s.RadioB_ClVrfAuto->setEnabled(SrvcMd && allReferences && !busy);
  if (!allReferences) s.RadioB_ClVrfHnd->setCheckedState(true);
  s.RadioB_Cl->setEnabled(SrvcMd && !busy);
  if (!SrvcMd) s.RadioB_Vrf->setCheckedState(true);
  s.RadioB_Vrf->setEnabled(!busy);
  s.RadioB_ClVrfHnd->setEnabled(!busy);

  s.GroupB_ClRprt->setVisible(SrvcMd && s.RadioB_ClVrfAuto->checked());
  s.Button_ClRprtSv->setEnabled(s.Memo_ClRprt->lineCount() > 0);
  s.ButtonClAbort->setEnabled(busy);
  for (plat::CheckBox* c : s.CheckB_ClCh) c->setEnabled(!busy);
  for (plat::CheckBox* c : {s.CheckB_DM3068, s.CheckB_M8812, s.CheckB_KMTR}) c->setEnabled(!busy);

  layoutServicePanel();
}

void TimerClVrfTimer() {
  clVrfStpClockTick();
  applyServicePanelRules();
  ClTck();
  VrfTck();
  // A multimeter average is offered to the procedures for one tick only.
  DmmAvgRdy = 0;
}

void ButtonClStartClick() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  if (s.RadioB_Cl->checked()) {
    ClMdOn = 1;
    VrfMdOn = 0;
    ClMd = kClMdFirst;
  }
  if (s.RadioB_Vrf->checked()) {
    VrfMdOn = 1;
    ClMdOn = 0;
    ClMd = kVrfMdFirst;
  }
  ClVrfStp = 0;
  VrfDvcMax = {};
  ClVrfCh = 0;
  ClCoefWrOn = 0;
  ClCoefSvOn = 0;

  if (!ClVrfNxtCh()) return;
  if (ClVrfCh > DvcChCnt) {
    // Nothing among the model's channels: the mode stays on until Abort.
    plat::showMessage(ClMdOn ? QStringLiteral("  Каналы или Приборы для калибровки не выбраны!") : QStringLiteral("  Каналы или Приборы для поверки не выбраны!"));
    return;
  }
  s.Memo_ClRprt->clearLines();

  if (!s.RadioB_ClVrfAuto->checked()) {
    // By hand: the channel is chosen and no step machine runs.
    ClRun = 0;
    VrfRun = 0;
    return;
  }
  for (const QString& line : reportHeaderLines(QDateTime::currentDateTime())) s.Memo_ClRprt->addLine(line);
  if (ClMdOn) ClRun = 1;
  if (VrfMdOn) VrfRun = 1;
  RstClVrfStpTmr();
  ClChSlct = {};
  VrfChSlct = {};
  if (ClMdOn) ClChSlct[ClVrfCh - 1] = 1;
  if (VrfMdOn) VrfChSlct[ClVrfCh - 1] = 1;
  ClbtrCmdAtRest();
}

void endRun() {
  // The automatic flags too, so a later start by hand never runs a step machine.
  ClMdOn = 0;
  VrfMdOn = 0;
  ClRun = 0;
  VrfRun = 0;
  // A marked instrument gets calibration commands in place of polls.
  ClChSlct = {};
  VrfChSlct = {};
  // What is left of a mode request would go to whatever ClVrfCh names now
  // (past the last channel of a QVMB2 is its channel 3).
  ClMdSndCnt = 0;
  ClVlReSnd = 0;
}

bool ClVrfNxtCh() {
  // Every call moves ClVrfCh: a calibration block taken so far belongs to the
  // instrument left behind.
  ClCoefRdOk = 0;
  if (DvcChCnt == 0) {
    ClVrfCh = 0;
    endRun();
    plat::showMessage(QStringLiteral("  Количество каналов в Приборе не распознано!"));
    return false;
  }
  if (ClVrfCh == DvcChCnt) {
    ClVrfCh = DvcChCnt + 1;
    return true;
  }
  while (ClVrfCh < DvcChCnt) {
    const int n = ++ClVrfCh;
    if (!channelChecked(n)) continue;
    if (channelReady(n)) return true;
    // Stopped before the message: the ticks take no step while it is shown.
    QString text;
    if (ClMdOn) text = QStringLiteral("  Канал или Прибор №") + plat::intToStr(n) + QStringLiteral(" не готов для выполнения калибровки!");
    if (VrfMdOn) text = QStringLiteral("  Канал или Прибор №") + plat::intToStr(n) + QStringLiteral(" не готов для выполнения поверки!");
    ClVrfCh = 0;
    endRun();
    if (!text.isEmpty()) plat::showMessage(text);
    return false;
  }
  ClVrfCh = DvcChCnt + 1;
  return true;
}

void StpClVrf() {
  endRun();
  ClCoefWrOn = 0;
  ClCoefSvOn = 0;
  // The requests that put the devices at rest come before anything shown:
  // a panel that fails to show cannot keep the supply on or the device
  // under work running.
  DmmRngReq[kDmmRange1000V] = 1;
  DmmUnit = QStringLiteral(" V");
  PsOffReq = 1;
  if (ClVrfCh >= 1 && ClVrfCh <= kChannels) StpSndCnt[ClVrfCh - 1] = 50;
  ClVrfCh = 0;
  ClCoefRdOk = 0;
  ClbtrCmdAtRest();
  ShwClPrgrsQvmH(0);
  ShwVrfPrgrsQvmH(0);
  ShwClDtQvmH();
}

void ButtonClAbortClick() { StpClVrf(); }

void stopActiveServiceRun() {
  if (running()) StpClVrf();
}

bool restCommandsSent() {
  const bool references = WriteReferenceRest();  // every time: it writes them
  return references && KmtrRestSent() && StopsSent();
}

void askRigToRest() {
  // Each whatever the other throws (reported): the references' rest checks
  // the switch's rest buttons again where the run's end stopped half way.
  plat::runGuarded("the run's end", stopActiveServiceRun);
  plat::runGuarded("the references' rest", askReferencesToRest);
}

bool awaitRigAtRest(int boundMs) { return plat::serveEventsUntil(restCommandsSent, boundMs); }

QStringList reportHeaderLines(const QDateTime& at) {
  QStringList out;
  const bool calibration = ClMdOn != 0;
  if (DvcTp >= kQVMA1 && DvcTp <= kQVMB12 && MF) out << analyzerLine() + MF->Settings.Edit_QVM_IP->text();
  out << titleLine(calibration);
  if (calibration && !highPower()) {
    out << QStringLiteral("Калибровка   датчиков до ") + FltToFixed(0.03, 2) + QStringLiteral("%.");
    out << QStringLiteral("Калибровка задатчиков до ") + FltToFixed(0.05, 2) + QStringLiteral("%.");
  }
  out << ResultDateTimeText(at);
  if (highPower()) {
    out << instrumentHeaderLine(ClVrfCh >= 1 && ClVrfCh <= kChannels ? InstrSn[ClVrfCh - 1] : 0);
  } else {
    out << reportChannelHeading(ClVrfCh);
  }
  return out;
}

QString reportChannelHeading(int n) {
  return QStringLiteral("### КАНАЛ №") + plat::intToStr(n) + QStringLiteral(" #############################");
}

namespace {

// Saves of the report under way, and the report box's own title, which
// says so meanwhile.
int reportSaves = 0;
QString reportTitle;

}  // namespace

void Button_ClRprtSvClick() {
  if (!MF || !MF->SaveDialogClRprt) return;
  FileDialog* dialog = MF->SaveDialogClRprt;
  if (!dialog->Execute() || dialog->FileName.isEmpty()) return;
  // The memo stays as it is whatever the outcome. Its lines as they are now
  // are written off the window's thread (lines a run adds meanwhile are not
  // in the file), the report's box saying so until the save ends.
  const QString path = dialog->FileName;
  plat::GroupBox* box = MF->Settings.GroupB_ClRprt;
  if (reportSaves++ == 0) {
    reportTitle = box->caption();
    box->setCaption(QStringLiteral(" %1 - %2 ").arg(reportTitle.trimmed(), FileSavingCaption(messageLanguage())));
  }
  auto saved = std::make_shared<bool>(false);
  plat::postFileWork(
      path, [path, lines = MF->Settings.Memo_ClRprt->sharedLines(), saved] { *saved = plat::saveStoreAtomic(path, *lines); },
      [saved] {
        if (--reportSaves == 0 && MF) MF->Settings.GroupB_ClRprt->setCaption(reportTitle);
        if (!*saved) plat::showMessage(QStringLiteral("  Файл отчёта сохранить не удалось!"));
      });
}

void bindServiceHandlers() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  s.ButtonClStart->onClick = ButtonClStartClick;
  s.ButtonClAbort->onClick = ButtonClAbortClick;
  s.Button_ClRprtSv->onClick = Button_ClRprtSvClick;
}

QString serialNumberText(uint64_t serial) { return QStringLiteral("%1").arg(serial, 16, 16, QLatin1Char('0')).toUpper(); }

QString instrumentHeaderLine(uint64_t serial) {
  return (DvcTp == kQVMH1 ? QStringLiteral("#### QVMH1 № ") : QStringLiteral("#### QVMH2 № ")) + serialNumberText(serial) +
         QStringLiteral(" ####");
}
