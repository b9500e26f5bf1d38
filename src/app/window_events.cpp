// keepWindowOnScreen keeps the whole window, frame included, within the
// screen's available area: after the settings load and at the first
// activation. The window's own handlers: activation, resize (the chart
// columns kept at the right edge), close query and close; the program's end
// and its watch (below), page changes, the one-minute save, the result-group
// radios and the model list (ComboBoxDTpChange, which ends a running
// calibration or verification before it empties the access code, and shows
// the new model's channel groups as the start-up does).
//
// The program's end, FormClose, is one routine for every way the program can
// still end by itself: the window's close, and endProgram, which the watch of
// platform/program_end.h calls for SIGTERM, SIGINT and SIGHUP and for the
// display's loss (no question is asked; then every event loop ends, status 0:
// QCoreApplication::exit, not quit, which would ask the window to close, its
// close question included, and does nothing while only a box's loop runs). It
// marks the run folder as ending, stops every timer of the form before it
// waits, so nothing opens a port or a link again or sends anything but the
// rest commands, lets the service bring the rig to rest (askRigToRest: a
// running calibration or verification ends as Abort ends it, the references
// set out of rest by hand are asked to rest too; then awaitRigAtRest waits,
// at most kRestAtCloseMs, with the event loop served and the window
// painting), then closes the reference ports, the links, the result files and
// the serial ports, waits for the result files' work under way (a journal
// record of the lines left, the records durable, their lines written, every
// file synced) within 5 s, the window painting meanwhile, so every line
// written is on the disk when the program ends (work stuck on a share gone is
// left to its worker after the bound: the journal keeps what the files may
// lack), then saves the settings and waits within 5 s more for that save,
// written off the window's thread.
//
// A close or a signal asked while it waits is refused (the wait drops a
// window's close before Qt sees it, which would otherwise destroy the native
// window of a window already closing); the wait is bounded, so the program
// stays killable. The close keeps the step it has come to and the end of its
// wait's bound: run again inside one of its waits (the display's loss,
// below), it goes on from that wait. From its start the storage's notice
// speaks of the end (programEnd); its end withdraws the notices (the storage
// that does not answer): none outlives the window. Once the window has gone,
// the process still waits, without a bound and without the event loop, until
// the settings save the end began (and one asked while it was written) is
// renamed into place (finishSettingsSaves, in main after the event loop, and
// in endProgram before the exit when the display is gone): storage that hangs
// across the end holds the process, never the window, and the save is never
// cut off half way with its temporary file left behind. The run folder stays
// marked as ending meanwhile; SIGKILL still ends it at once. Every step of
// the close runs guarded (plat::runGuarded): an exception one throws is
// reported on the error output and the close goes on with the next, and
// endProgram ends every event loop whatever the close threw, so no failure
// half way leaves the rig as it was or the program running.
//
// The display's loss: Qt 6.4's X11 plugin, when the connection to the X
// server breaks, prints "The X11 connection broke" and calls exit(1) from
// inside the event loop, and a later pass of the loop would do it again. No
// watch of the display's connection can act before that, and an exit-time
// hook would run among the static destructors, after objects the rest path
// uses may be gone. So the watch takes Qt's own warning (a message handler,
// on the GUI thread, while the X connection shows its error) and runs
// endProgram inside it, with every object alive: the platform marks the event
// loop gone, serveEventsUntil then serves the links' sockets directly (the
// switch and the devices are answered, their rest and stops go out) and the
// reference ports' own threads write theirs, no box can open, and the program
// exits with status 0 once the end is done. A display lost while the window's
// close waits ends the same way: that close can never go on, so it is taken
// up inside the report from the wait it was in, within what is left of that
// wait's bound (never a wait begun again).
#include "app/window_events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <algorithm>

#include "app/form_handlers.h"
#include "app/language_switch.h"
#include "app/model_switch.h"
#include "app/run_folder.h"
#include "charts/charts.h"
#include "comm/block_in_hand.h"
#include "comm/firmware.h"
#include "comm/link_state.h"
#include "comm/links.h"
#include "comm/serial_ports.h"
#include "core/app_state.h"
#include "display/display.h"
#include "editor/editor.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/program_end.h"
#include "platform/timer.h"
#include "run/pc_run_state.h"
#include "run/result_files.h"
#include "run/results/result_output.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "service/run_control.h"
#include "service/references.h"
#include "settings/settings.h"

namespace {

void setTop(QWidget* w, int top) {
  if (w && w->y() != top) w->move(w->x(), top);
}
void setLeft(QWidget* w, int left) {
  if (w && w->x() != left) w->move(left, w->y());
}
void setHeight(QWidget* w, int height) {
  if (w && w->height() != height) w->resize(w->width(), height);
}
void setSize(QWidget* w, int width, int height) {
  if (w && w->size() != QSize(width, height)) w->resize(width, height);
}

}  // namespace

void keepWindowOnScreen(QWidget& w) {
  QScreen* screen = QGuiApplication::screenAt(w.frameGeometry().center());
  if (!screen) screen = QGuiApplication::screenAt(w.pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize frame = w.frameGeometry().size() - w.size();  // what the frame adds
  const QSize room = area.size() - frame;
  if (w.width() > room.width() || w.height() > room.height())
    w.resize(std::min(w.width(), room.width()), std::min(w.height(), room.height()));
  const QSize outer = w.size() + frame;
  const int left = std::clamp(w.x(), area.left(), std::max(area.left(), area.left() + area.width() - outer.width()));
  const int top = std::clamp(w.y(), area.top(), std::max(area.top(), area.top() + area.height() - outer.height()));
  if (w.pos() != QPoint(left, top)) w.move(left, top);
}

void FormActivate() {
  if (!MF || FrmActvtd == 0) return;
  MF->move(WndLeft, WndTop);
  keepWindowOnScreen(*MF);
  FrmActvtd = 0;
}

void FormResize() {
  if (!MF || !MF->Tasks.GroupBPrg) return;
  const int H = MF->height();
  const int W = MF->width();
  for (auto* g : MF->GroupBxCtrlCh) setTop(g, H - kPanelTopFromBottom);
  setSize(MF->PageControl, W - 16, H - 148);
  const int P = H - 148;
  const int PW = W - 16;

  TasksPage& t = MF->Tasks;
  setTop(t.GroupBoxSv, P - 136);
  setTop(t.GroupBoxLimits, P - 179);
  setTop(t.GroupBoxdU, P - 179);
  setTop(t.GroupBEnd, P - 269);
  setHeight(t.GroupBPrg, P - 396);
  const int G = P - 396;
  for (QWidget* w : std::initializer_list<QWidget*>{t.Edit_ClkSt, t.B_PrgLkPrvs, t.B_PrgLoad, t.B_PrgSave}) setTop(w, G - 28);
  for (QWidget* w : std::initializer_list<QWidget*>{t.LabelClkSt, t.LabelPrg, t.Label_PrgFName}) setTop(w, G - 25);
  // One more program row for every 22 pixels, at most 32 beyond the base.
  int h = G - 267;
  int n = 0;
  while (h >= 22 && n < 32) {
    ++n;
    h -= 22;
  }
  setHeight(t.ScrollBoxPrg, 22 * n + 220);

  TablesPage& tb = MF->Tables;
  for (int k = 0; k < 4; ++k) {
    setHeight(tb.GroupBTbl[k], H - 192);
    if (tb.GroupBTbl[k]) setHeight(tb.MemoTbl[k], tb.GroupBTbl[k]->height() - 197);
  }
  if (tb.GroupBTbl[0]) setTop(tb.LabelTbl, tb.GroupBTbl[0]->height() + 2);
  if (tb.GroupBTbl[1]) {
    const int T = tb.GroupBTbl[1]->height();
    for (int k = 0; k < 4; ++k) {
      setTop(tb.EditOftVlTbl[k], T - 105);
      setTop(tb.EditMltVlTbl[k], T - 85);
      setTop(tb.EditMltTmTbl[k], T - 65);
      // The row captions and the open and close buttons keep their distance from the bottom.
      const std::pair<QWidget*, int> rows[] = {{tb.LabelMnTblTbl[k], 144}, {tb.LabelMxTblTbl[k], 132}, {tb.LabelDrtTblTbl[k], 120},
                                               {tb.LabelOfstVlTbl[k], 102}, {tb.LabelMultVlTbl[k], 82},  {tb.LabelMultTTbl[k], 62},
                                               {tb.LabelMnTbl[k], 43},      {tb.LabelMxTbl[k], 31},      {tb.LabelDrtTbl[k], 19},
                                               {tb.ButtonFOpnTbl[k], 106},  {tb.ButtonFClsTbl[k], 81},
                                               {tb.LabelMnVlTblTbl[k], 144}, {tb.LabelMxVlTblTbl[k], 132}, {tb.LabelDrtVlTblTbl[k], 120},
                                               {tb.LabelMnVlTbl[k], 43},    {tb.LabelMxVlTbl[k], 31},    {tb.LabelDrtVlTbl[k], 19}};
      for (auto [w, up] : rows) setTop(w, T - up);
    }
  }

  // Each chart takes the page's width less the room of the column at its
  // right (data selection, history files, display settings), which keeps its
  // distance from the page's right edge.
  ChartsPage& c = MF->Charts;
  setSize(c.GroupBChrtRw, PW - 276, P - 75);
  for (QWidget* w : std::initializer_list<QWidget*>{c.GroupBChrtRwSt, c.GroupBHstRwF, c.GroupBChrtRwMn}) setLeft(w, PW - 272);
  ChrtRwPaint();
  setTop(c.GroupBChrtRwVrt, P - 77);
  setTop(c.GroupBChrtRwAdd, P - 77);

  for (auto* m : MF->Results.MemoRw) setHeight(m, P - 58);
  for (auto* m : MF->Results.MemoCk) setHeight(m, P - 58);

  AnalysisPage& a = MF->Analysis;
  setSize(a.GroupBChrtCk, PW - 222, P - 76);
  for (QWidget* w : std::initializer_list<QWidget*>{a.GroupBChrtAnSt, a.GroupBHstCkF, a.GrpBCkSt, a.GroupBoxDpyCk}) setLeft(w, PW - 218);
  ChrtCkPaint();
  setTop(a.GroupBChrtCkVrt, P - 77);
  setTop(a.GroupBChrtCkAdd, P - 77);
  if (a.GroupBChrtCk && a.RadioBCkClk && a.RadioBCkTmp) {
    const int top = a.GroupBChrtCk->height() - 19;
    const int left = a.GroupBChrtCk->width() / 2 - 60;
    a.RadioBCkClk->move(left, top);
    a.RadioBCkTmp->move(left + 73, top);
  }
}

namespace {

// How long the close waits for the result files' work under way, and then
// for the settings to be written.
constexpr int kCloseCommitWaitMs = 5000;
constexpr int kCloseSettingsWaitMs = 5000;

// The close under way and the step it has come to. Its two waits serve the
// event loop; when the display goes in the middle of one, that loop can
// never go on (Qt ends the program at its next pass), so the end the
// display's loss runs takes the close up where it is: the same wait, within
// what is left of its bound, then the steps after it. A close never starts
// its waits again.
enum class CloseStep { None, RigToRest, FilesToClose, CommitsToEnd, SettingsToWrite };
CloseStep gCloseStep = CloseStep::None;
QDeadlineTimer gWaitBound;  // the end of the current step's wait

bool closeUnderWay() { return gCloseStep != CloseStep::None; }

// The close is over however FormClose is left.
struct CloseScope {
  ~CloseScope() { gCloseStep = CloseStep::None; }
};

int msLeft(const QDeadlineTimer& bound) { return static_cast<int>(std::max<qint64>(0, bound.remainingTime())); }

// The start-up is building the form: ends wait (ProgramEndsHeld).
bool gEndsHeld = false;
bool gEndAsked = false;
// The end has run.
bool gEnded = false;

// Every timer of the form stops: from the close on nothing ticks, so no link
// or port is opened again (the watchdog's reconnection, the reference
// tick's opening), no reference gets any command but its rest command, no
// step of a run or a group is taken and no box of a timer comes up.
void stopTimers(TMF& f) {
  for (plat::Timer* t : {f.TimerRdr, f.CnctTmr, f.ChrtRwTmr, f.ChrtCkTmr, f.RSTmr, f.TmrSvSttngs, f.TimerClVrf,
                         f.TimerSv, f.CmTmr, f.PllTmr})
    if (t) t->setEnabled(false);
}

}  // namespace

bool FormCloseQuery() {
  // A close asked again while the first waits is refused; the first closes
  // the window.
  if (closeUnderWay()) return false;
  auto ask = [](int slot) {
    return plat::messageBox(MsgTxt[slot], MsgTxt[384], plat::MsgButtons::YesNo, plat::MsgIcon::Warning) == plat::MsgResult::Yes;
  };
  for (uint8_t run : PcRun)
    if (run) return ask(382);
  if (TblWrk) return ask(364);
  return true;
}

void FormClose() {
  if (!MF) return;
  const bool takenUp = closeUnderWay();
  const CloseScope scope;
  // Every step runs whatever the one before it threw (the exception is
  // reported): a close left half way would leave the rig as it was and,
  // for an end asked from outside, the program running.
  if (!takenUp) {
    plat::runGuarded("FormClose: the window's position", [] {
      if (MF->Settings.CheckBoxSvMFPstn->checked()) {
        WndTop = MF->y();
        WndLeft = MF->x();
      }
    });
    // A start in the folder from now on is told this program is ending; the
    // storage's notice, shown meanwhile, speaks of nothing but the end.
    plat::runGuarded("FormClose: the run folder's mark", markRunFolderEnding);
    programEnd = ProgramEnd::Closing;
    // Before the wait: nothing ticks during it.
    plat::runGuarded("FormClose: the timers", [] { stopTimers(*MF); });
    // A run ends as Abort ends it, and the rest commands go out through their
    // own links before any port or link closes (a bounded wait, the window
    // painting meanwhile).
    plat::runGuarded("FormClose: the rig's rest", askRigToRest);
    gWaitBound.setRemainingTime(kRestAtCloseMs);
    gCloseStep = CloseStep::RigToRest;
  }
  if (gCloseStep == CloseStep::RigToRest) {
    plat::runGuarded("FormClose: the wait for the rig's rest", [] { (void)awaitRigAtRest(msLeft(gWaitBound)); });
    gCloseStep = CloseStep::FilesToClose;
  }
  if (gCloseStep == CloseStep::FilesToClose) {
    plat::runGuarded("FormClose: the reference ports", CloseReferencePorts);
    plat::runGuarded("FormClose: the links", CloseAllLinks);
    plat::runGuarded("FormClose: the result files", closeResultFiles);
    // The serial instruments' ports close and their worker threads end before
    // the settings are written.
    for (int n = 1; n <= kChannels; ++n) plat::runGuarded("FormClose: a serial port", [n] { ClsCmCh(n); });
    // Every line written reaches the disk before the program ends: a journal
    // record of what is left (lines written at the close, the program's own
    // records), the records made durable and written to their files, and
    // every file synced, waited for within a bound, the window painting
    // meanwhile. A storage that hangs (a share gone) is left to its workers:
    // the journal keeps what the files may lack for the next start, and the
    // settings keep the ring without the records not yet settled.
    gWaitBound.setRemainingTime(kCloseCommitWaitMs);
    gCloseStep = CloseStep::CommitsToEnd;
  }
  if (gCloseStep == CloseStep::CommitsToEnd) {
    plat::runGuarded("FormClose: the wait for the result files", [] { (void)awaitResultStorage(msLeft(gWaitBound)); });
    // The settings, written off the window's thread: saved when the storage
    // allows it within the bound; a share that hangs keeps its worker, not
    // the close.
    plat::runGuarded("FormClose: the settings' save", SvSttngs);
    gWaitBound.setRemainingTime(kCloseSettingsWaitMs);
    gCloseStep = CloseStep::SettingsToWrite;
  }
  if (gCloseStep == CloseStep::SettingsToWrite)
    plat::runGuarded("FormClose: the wait for the settings' save",
                     [] { (void)awaitSettingsSaved(msLeft(gWaitBound)); });
  // The window goes: so does what it told without stopping it (the storage
  // that does not answer).
  programEnd = ProgramEnd::WindowGone;
  plat::runGuarded("FormClose: the notices", plat::withdrawNotices);
}

void endProgram() {
  // A close under way ends the program itself, so the request is refused;
  // but with the display gone that close can never go on (the loop it
  // serves is gone), so it is taken up here, and the program ends after.
  if (closeUnderWay() && !plat::eventLoopGone()) return;
  if (gEndsHeld) {
    // With the display gone nothing can wait: what the start-up has done
    // is taken up by the next start as after a crash.
    gEndAsked = !plat::eventLoopGone();
    return;
  }
  // The program ends whatever the close threw on its way.
  plat::runGuarded("FormClose", FormClose);
  gEnded = true;
  // Every event loop ends, the nested ones of the boxes open now (the
  // start-up's, one a person had open) too, and no loop started later runs;
  // the messages still queued are never shown. Not quit(): that asks the
  // window to close (its close query, a question nobody may be there to
  // answer, then the close again), and does nothing while no main loop runs
  // (the start-up's boxes).
  plat::dropQueuedMessages();
  // With the display gone the program exits as soon as this returns
  // (platform/program_end): the settings save the close began is written
  // first, as main waits for it after the event loop.
  if (plat::eventLoopGone()) plat::runGuarded("endProgram: the settings' save", finishSettingsSaves);
  QCoreApplication::exit(0);
}

bool programEnded() { return gEnded; }

ProgramEndsHeld::ProgramEndsHeld() {
  gEndsHeld = true;
  gEndAsked = false;
}

ProgramEndsHeld::~ProgramEndsHeld() { gEndsHeld = false; }

void runHeldEnd() {
  if (!gEndAsked || gEndsHeld) return;
  gEndAsked = false;
  plat::runEventHandler("end signal", endProgram);
}

std::unique_ptr<plat::ProgramEndWatch> watchProgramEnds() { return std::make_unique<plat::ProgramEndWatch>(endProgram); }

void PageControlChange() {
  if (!MF) return;
  MF->PageControl->setUpdatesEnabled(false);
  switch (MF->activePage()) {
    case TMF::kPgTasks:
      VldtChTsk();
      break;
    case TMF::kPgCharts:
      ChrtRwUpdt();
      break;
    case TMF::kPgAnalysis:
      ChrtCkUpdt();
      break;
    default:
      break;
  }
  MF->PageControl->setUpdatesEnabled(true);
}

void RadioBRsltGrpClick() {
  RfrshFrm();
  SchdlSvSttngs();
}

void ComboBoxDTpChange() {
  if (!MF) return;
  DvcClkPrv = 0;
  // No acknowledgement of the model before stands (the acknowledged numbers
  // go back to none with it).
  blockStreamsAnew();
  InstrLstPktNm = {};
  FwDisarm();  // an image of the old model line does not fit the new one
  // A run never outlives its model: it stops before the access code goes.
  stopActiveServiceRun();
  MF->Settings.EditPASSWORD->setText(QString());
  ApplyDvcTp(1);
  showChannelGroups();  // the new model's channel groups, as at start
  MF->Settings.RadioB_ClVrfHnd->setCheckedState(true);
  if (SttngsRdy == 1) {
    RfrshFrm();
    SetLngTxts();
  }
}

void formTimers::TimerSvTimer() {
  closeResultFiles();
  saveSettingsOnceDurable();
}

void bindWindowEvents(TMF& f) {
  // A new window: no close or end of it has run.
  gCloseStep = CloseStep::None;
  gEnded = false;
  f.onActivate = FormActivate;
  f.onResize = FormResize;
  f.onCloseQuery = FormCloseQuery;
  f.onClose = FormClose;
  QObject::connect(f.PageControl, &QTabWidget::currentChanged, f.PageControl, [] { plat::runGuarded("PageControlChange", PageControlChange); });
  for (auto* r : f.Results.RadioBRsltGrp) r->onClick = RadioBRsltGrpClick;
  f.Settings.ComboBoxDTp->onChange = ComboBoxDTpChange;
}
