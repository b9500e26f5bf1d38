// createMainForm: the start-up in its fixed order (defaults, design-time
// handlers with the hooks of the lower folders, run-time controls with their
// lists and handlers, stored settings and the service access code, model,
// language, result buffers, editor, tables, the scrolling "Settings" page,
// first refresh); its messages are shown once it is done, so the records a
// box lets in find the settings restored.
//
// Before the buffers are asked, each channel's files are taken up as a crash
// may have left them (takeUpRunFolder: the files brought to what the block
// journal holds and the writer's state taken from it; without it, broken
// tails cut back; then the buffers' files opened and their ends read), off
// the window's thread: the window shows at once, the task locked and the
// devices answered, their blocks with records of the channels left to them
// until the take-up ends (then the selected channel's names are shown again
// and the task checked). Storage that does not answer holds the take-up, not
// the window; the settings file is still read on the window's thread. The
// tables the settings name are read on a storage worker too (LdTbl): a table
// step waits for its table meanwhile.
//
// The channels' result files are then read in the background, and neither the
// window nor a device waits for them: the writers go on from the files' ends
// meanwhile. A file that could not be loaded gets its box ("Failed to load
// ... result file") only when it is there and could not be read: one its
// storage did not let be opened was named by the take-up's one message, or
// its channel never ran. A channel's blocks are left to its device only while
// its take-up has not given its writer's state or needs lines not yet read
// (takeUpHoldsBlocks: a writer the journal could not give, which goes through
// its files' ends on a worker as their read-back begins, or its whole buffers
// once they are in when the ends lack what it needs, handed over again when a
// buffer's read ends, resumeWriters; a step whose lines began before the
// file's end read). A RAW buffer is read back through readBackRawBuffer,
// which makes the scan of the step the file ends in where the file is read,
// so a step that ends after the restart goes through none of its lines on the
// window's thread, and the title says that the result files are being read
// (TakeUpCaption) exactly as long. A channel's RAW cycle and its previous
// cycle's file are taken once its file is in (or at the first record the
// program makes itself that needs its lines, whichever comes first), and the
// chart of the page shown is redrawn then.
//
// An end asked while the form is being built waits for it (ProgramEndsHeld,
// runHeldEnd) and runs before the messages, which it drops; one asked while
// they are shown runs in the box's event loop, and the boxes go with the
// loops it ends.
#include "app/main_form_build.h"

#include <unistd.h>
#include <vector>

#include "app/defaults.h"
#include "app/form_handlers.h"
#include "app/language_switch.h"
#include "app/model_switch.h"
#include "app/window_events.h"
#include "charts/chart_handlers.h"
#include "charts/charts.h"
#include "charts/history.h"
#include "comm/links.h"
#include "comm/serial_ports.h"
#include "comm/step_slots.h"
#include "comm/value_codecs.h"
#include "core/app_state.h"
#include "core/file_limits.h"
#include "display/display.h"
#include "editor/editor.h"
#include "editor/program_files.h"
#include "editor/step_rows.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "lang/captions.h"
#include "lang/language.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/number_text.h"
#include "platform/process.h"
#include "platform/storage_worker.h"
#include "platform/timer.h"
#include "run/pc_run/pc_run.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/results/result_output.h"
#include "run/result_state.h"
#include "run/start_stop.h"
#include "run/table_state.h"
#include "run/tables/tables.h"
#include "run/restart/writer_resume.h"
#include "service/access_code.h"
#include "service/panel_layout.h"
#include "service/run_control.h"
#include "service/references.h"
#include "settings/settings.h"

namespace {

void bindTimers(TMF& f) {
  f.TimerRdr->onTimer = formTimers::TimerRdrTimer;
  f.CnctTmr->onTimer = formTimers::CnctTmrTimer;
  f.ChrtRwTmr->onTimer = formTimers::ChrtRwTmrTimer;
  f.ChrtCkTmr->onTimer = formTimers::ChrtCkTmrTimer;
  f.RSTmr->onTimer = formTimers::RSTmrTimer;
  f.TmrSvSttngs->onTimer = formTimers::TmrSvSttngsTimer;
  f.TimerClVrf->onTimer = formTimers::TimerClVrfTimer;
  f.TimerSv->onTimer = formTimers::TimerSvTimer;
  f.CmTmr->onTimer = formTimers::CmTmrTimer;
  f.PllTmr->onTimer = formTimers::PllTmrTimer;
}

// Handlers of the design-time controls.
void bindDesignControls(TMF& f) {
  // Key filters of the numeric fields.
  f.Tasks.Edit_ClkSt->onKeyPress = Edit_KeyPress;
  for (auto* e : f.Tables.EditMltTmTbl) e->onKeyPress = Edit_KeyPress_Point;
  for (auto* e : {f.Tasks.EditUObjMn, f.Tasks.EditUObjMx, f.Tasks.EditIChMx, f.Tasks.EditIDChMx, f.Tasks.EditTMn, f.Tasks.EditTMx, f.Tasks.EditdU})
    e->onKeyPress = Edit_KeyPress_PointMns;
  bindWindowEvents(f);
  f.Settings.ComboBLng->onChange = [] { ComboBLngChange(); };
  bindResultFileHandlers();
  resultChoiceHooks.scheduleSave = [] { SchdlSvSttngs(); };
  writerHooks.rawChartRedraw = [] { ChrtRwRdrwRqst(); };
  writerHooks.clkChartDelay = [](int32_t ms) { ChrtCkRdrwDly(ms); };
  writerHooks.pathMoved = [] { SvSttngsSoon(); };
  startStopHooks.scheduleSave = [] { SchdlSvSttngs(); };
  startStopHooks.saveThen = [](std::function<void()> done) { saveSettingsThen(std::move(done)); };
  takeUpHooks.saveThen = [](std::function<void()> done) { saveSettingsThen(std::move(done)); };
  takeUpHooks.pathMoved = [] { SvSttngsSoon(); };
  startStopHooks.rebuildAnalysisChart = [] { ChrtCkUpdt(); };
  startStopHooks.beginGroupStep = BgnGrpStp;
  startStopHooks.nextGroupStep = NxtGrpStp;
  bindStartStopHandlers();
  // A Stop on the "Tasks" page ends a calibration or verification whole.
  startStopHooks.procedureAtRest = StpClVrf;
  bindLinkHandlers();
  bindServiceHandlers();
  bindReferenceHandlers();
}

// Items from the message table and the handlers of the run-time controls.
void fillRunTimeControls(TMF& f) {
  const QStringList periods = EsrPeriodItems();
  for (int r = 0; r < 48; ++r) {
    StpRowCtrls& row = f.Tasks.StpRow[r];
    // No model is applied yet: every kind is offered, rows 2, 44 and 47 without the impulse kinds.
    row.StpRowMd->setItems(StepKindItems(r));
    row.StpRowMd->setItemIndex(0);
    row.StpRowESRPrd->setItems(periods);
    row.StpRowESRPrd->setItemIndex(0);
  }
  bindEditorHandlers(Edit_KeyPress_PointMns, Edit_KeyPress);
  refreshPages = RfrshFrm;
  bindTableHandlers(Edit_KeyPress_Point);
  resistanceRangeCount = [](int ch, double ohm) { return static_cast<int>(EncRRng(ch, ohm)); };
  resistanceFixedCount = [](int range, double ohm) { return static_cast<int>(EncRFxRng(range, ohm)); };
  StpRowESRIItemIndex = [](int row) {
    return (MF && row >= 0 && row < 48) ? MF->Tasks.StpRow[row].StpRowESRI->itemIndex() : 0;
  };

  const QStringList sources = ChartSourceItems(false, 12);
  for (int i = 0; i < 16; ++i) {
    auto* rw = f.Charts.CmbRwGrpSrc[i];
    rw->setItems(sources);
    rw->setItemIndex(0);
    auto* ck = f.Analysis.CmbCkGrpSrc[i];
    ck->setItems(sources);
    ck->setItemIndex(0);
  }
  for (int n = 0; n < 8; ++n) f.Charts.BtnHstRwOpn[n]->setCaption(HistoryFileButtonCaption(n));
  chartHooks.scheduleSave = [] { SchdlSvSttngs(); };
  bindChartHandlers(f, Edit_KeyPress_PointMns, Edit_KeyPress_Point);
}

// A result buffer's file is in: the chart whose page is shown draws it.
void redrawCharts() {
  ChrtRwRdrwRqst();
  ChrtCkRdrwDly(1000);
}

// Each channel's result files back into its line buffers, the files opened
// by the run folder's take-up off the window's thread. The files are read
// in the background, so neither the window nor a device waits for them: the
// writers go on from the files' ends meanwhile; a channel's RAW cycle, and
// its previous cycle's file, are taken once its file is in (or when its
// lines are needed first, whichever comes first). A file its storage did
// not let be opened (`error`) gets no box of its own: the take-up named it
// with the others of channels that ran, with its cause and what to do.
void reloadResultBuffers(const std::vector<BufferFile>& files) {
  for (const BufferFile& file : files) {
    plat::Memo* memo = MF ? (file.clk ? MF->Results.MemoCk[file.ch] : MF->Results.MemoRw[file.ch]) : nullptr;
    if (!memo) {
      if (file.opened && file.file.fd >= 0) ::close(file.file.fd);
      continue;
    }
    const int ch = file.ch;
    if (!file.clk) {
      const QString failed = MsgTxt[269] + plat::intToStr(ch + 1) + QStringLiteral("!");
      auto takeCycle = [ch] {
        ChrtRwSt.Clk[ch] = HstRwLstClk(ch);
        loadPreviousCycleLater(ch, redrawCharts);
        redrawCharts();
        (void)resumeWriters();
      };
      if (file.opened) {
        readBackRawBuffer(file, [failed, takeCycle](bool read) {
          if (!read) plat::showMessage(failed);
          takeCycle();
        });
      } else {
        if (file.error == 0) plat::showMessage(failed);
        takeCycle();
      }
    } else {
      const QString failed = MsgTxt[270] + plat::intToStr(ch + 1) + QStringLiteral("!");
      if (file.opened) {
        memo->loadFromOpened(
            file.file,
            [failed](bool read) {
              if (!read) plat::showMessage(failed);
              redrawCharts();
              (void)resumeWriters();
            },
            file.end);
      } else if (file.error == 0) {
        plat::showMessage(failed);
      }
    }
  }
}

// Set once the form is built: a take-up that ends later shows what it
// changed of the selected channel's names and frees the task.
bool gFormBuilt = false;

void runFolderTakenUp() {
  if (!MF || !gFormBuilt) return;
  LdChPrgToEd(ChSlct);
  VldtChTsk();
}

// What the subsystems hold open goes before the controls do.
void closeMainForm() {
  CloseReferencePorts();
  for (int n = 1; n <= 12; ++n) ClsCmCh(n);
  StpRowESRIItemIndex = [](int) { return 0; };
  refreshPages = nullptr;
  chartHooks.scheduleSave = nullptr;
  startStopHooks.procedureAtRest = nullptr;
  resistanceRangeCount = nullptr;
  resistanceFixedCount = nullptr;
}

std::unique_ptr<TMF> buildMainForm() {
  // 1. The form as designed: pages, design-time controls, timers.
  auto form = std::make_unique<TMF>();
  TMF& f = *form;
  bindTimers(f);
  bindDesignControls(f);
  f.onDestroy = closeMainForm;
  // The file dialogs open in the settings' working folder until a file is
  // chosen, and say why when they open elsewhere, in the message language.
  setFileDialogPlaces({[] { return WrkDir; },
                       [](const QString& folder, const QString& opened) {
                         return FolderNotAnsweringNote(messageLanguage(), folder, opened);
                       },
                       [] { return FileDialogLookWords(messageLanguage()); }});
  // The storage's notice covers the files a person opens or saves (a table,
  // a program file, a report...) as it covers the settings' saves.
  plat::setFileWorkWatch({storageWorkBegun, storageWorkEnded});
  // 2. Number texts never depend on the locale here (the formatters and the
  //    parser use '.' whatever it is), so no decimal separator is set.
  plat::raiseProcessPriority();
  // 3. Defaults and the English message texts.
  InitDefVars();
  // 4, 5. Program rows, chart and history rows, line buffers, axis labels,
  //    bitmaps and lists.
  f.createRunTimeControls();
  fillRunTimeControls(f);
  // 6. The run state of every channel (no link, no test running, no result
  //    file chosen, every channel heading its group, no RAW slot shown, no
  //    table playing) is what the defaults set.
  // 7. The stored settings (their handlers run now, while SttngsRdy is 0).
  LdSttngs();
  loadServiceCode(WrkDir);
  // The stored size where the window first opens, until its first
  // activation moves it to the stored position.
  keepWindowOnScreen(f);
  // 8. File labels with no file chosen.
  for (int n = 0; n < 8; ++n) {
    f.Charts.LblHstRwFl[n]->setCaption(MsgTxt[153]);
    f.Analysis.LblHstCkFl[n]->setCaption(MsgTxt[153]);
  }
  f.Settings.Label_FWFilePath->setCaption(MsgTxt[153]);
  f.Settings.LabelFWFilePath->setCaption(MsgTxt[153]);
  // 9. The device model (opens the serial ports of QVMM).
  ApplyDvcTp(1);
  // 10. Channel selector; the channel mode group only where channels can run in parallel.
  showChannelGroups();
  // 11. Qt paints double-buffered already.
  // 12. From now on the refresh and the settings save work.
  SttngsRdy = 1;
  // 13. Language texts, debug counters.
  SetLngTxts();
  ShwDbg();
  // 14. Each channel's result files back into its line buffers: the files
  //     the run went on in after the last settings save, brought to the
  //     block journal or with their broken tails cut back (a crash, a power
  //     cut), are what is read. All of that runs off the window's thread
  //     (a share that does not answer holds neither the window nor the
  //     links); until it has ended the task stays locked and the title says
  //     so.
  gFormBuilt = false;
  takeUpRunFolder(reloadResultBuffers, runFolderTakenUp);
  // 15. The selected channel's program into the editor.
  ChSlct = GtChSlct();
  LdChPrgToEd(ChSlct);
  // 16. The task groups, hidden until the editor holds the program.
  for (auto* g : {f.Tasks.GroupBPrp, f.Tasks.GroupBPrg, f.Tasks.GroupBEnd, f.Tasks.GroupBoxLimits, f.Tasks.GroupBoxdU, f.Tasks.GroupBoxSv}) g->setVisible(true);
  // 17. The table profiles that have a file, read off the window's thread
  //     (a share that takes its time holds neither the window nor the
  //     links): a table step that needs one meanwhile waits for it.
  for (int k = kTblU; k <= kTblR; ++k)
    if (!TblRec[k].Pth.isEmpty()) LdTbl(k);
  // The "Settings" page scrolls when it cannot hold the service panel.
  installServicePanelLayout();
  // 18. Every page once.
  RfrshFrm();
  VldtChTsk();
  ChrtRwUpdt();
  ChrtCkRdy = 1;
  ChrtCkUpdt();
  gFormBuilt = true;
  return form;
}

}  // namespace

std::unique_ptr<TMF> createMainForm() {
  std::unique_ptr<TMF> form;
  {
    // The start-up's messages wait until it is done: a box runs an event
    // loop in which the links opened by the stored settings are served, and
    // their records must find the settings restored and every result buffer
    // asked for its file.
    plat::MessageDeferral startUp;
    {
      const ProgramEndsHeld building;
      form = buildMainForm();
    }
    runHeldEnd();  // an end asked meanwhile runs now, and drops the messages
  }
  plat::showQueuedMessages();
  return form;
}
