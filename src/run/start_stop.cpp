// "Start" (BStrtClck), in order: the question, where only Yes starts; the
// task checked again after it; a table its program plays whose file is still
// being read waited for, the task locked as while a request goes out and a
// Stop dropping it, then its table steps' first values and fit taken from the
// table read (one that did not read or does not fit ends the start, saying
// so); the first RAW name and one cycle for an empty program group; the lines
// an earlier run still owes its RAW or CLK file written first; no start at
// all while they cannot be (one message naming every file that owes them,
// before anything changes), nor when the RAW file, or the CLK file the task
// keeps, cannot be created or its header written (one message naming every
// file refused, each with its cause, and what to do; no file it made stays);
// the headers made, all of that off the
// window's thread (the task locked meanwhile as while the request goes out, a
// Stop meanwhile drops the start; a channel chosen meanwhile keeps its own
// task), the ring and running results cleared, the run's new identity, the
// "ISCP Disable" flags; then the start request, and the group the PC runs for
// the instrument models, once the journal's record of the start is durable:
// until then the task stays locked as while the request goes out
// (startPending), and a Stop meanwhile means the request never goes out.
// That record waits for the journal's room while the journal's disk has none
// (the journal's box says so, and that "Stop" drops the start): a Stop then
// drops the start with its files (madeStarts, dropStartedFiles): the run's
// identity given up, the files it brought into being removed, its buffers
// emptied, as a refused Start leaves none of its own.
//
// The panels' "Stop" buttons (StpGrp, BStpClck): stop requests of the whole
// group, the end text at the group's master unless the test completed or the
// channel is under a running calibration or verification; a running
// calibration or verification ends whichever channel is stopped. A group
// that runs nothing but a start not gone out (the panel enables "Stop" for
// it) has that start dropped, and no stop request nor end text.
//
// The settings save, the analysis chart, the PC-run step machine's first step
// and the service's stop of a calibration or verification are reached through
// startStopHooks, which app installs; bindStartStopHandlers binds the
// buttons. The editor's storing and loading and its task check are called
// around a result-file choice and a start.
#include "run/start_stop.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <memory>
#include <utility>

#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_rows.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "form/page_tasks.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/journal/block_journal.h"
#include "run/pc_run_state.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/lines_wait.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "run/table_state.h"
#include "run/tables/tables.h"
#include "run/writer_state.h"
#include "service/service_state.h"

StartStopHooks startStopHooks;

namespace {

void call(const std::function<void()>& hook) {
  if (hook) hook();
}

void call(const std::function<void(int)>& hook, int ch) {
  if (hook) hook(ch);
}

// The master of channel ch's group: the nearest channel at or before it
// that heads a group (channel 1 heads one whatever its flag says).
int groupMaster(int ch) {
  while (ch > 0 && ChMstr[ch] == 0) --ch;
  return ch;
}

// Whether the file at path could be created for writing a new header: an
// existing file is opened for appending and left as it is, a new one is
// created and removed again. 0, or the system's error number of why not.
int createFailure(const QString& path) {
  if (path.isEmpty()) return ENOENT;
  const bool existed = QFileInfo::exists(path);
  plat::TextFile probe;
  errno = 0;
  if (!probe.open(path, existed ? plat::TextFile::Mode::Append : plat::TextFile::Mode::Create))
    return plat::errorNumber(errno);
  probe.close();
  if (!existed) QFile::remove(path);
  return 0;
}

bool programGroupEmpty(int ch) {
  for (int r = 3; r <= 44; ++r)
    if (StpMd[ch][r] != 0) return false;
  return true;
}

// Sets up the group that the PC runs itself: the master's cycle and row, its
// first step, and every member with the master's code and set-point.
void startPcRunGroup(int ch) {
  PcRun[ch] = 1;
  RunClkNm[ch] = 0;
  RunStpNm[ch] = 0;
  GrpLmtCnt[ch] = 0;
  if (PrgStpMd[ch][0] != 0)
    call(startStopHooks.beginGroupStep, ch);
  else
    call(startStopHooks.nextGroupStep, ch);
  for (int k = ch + 1; k < kChannels && ChMstr[k] == 0; ++k) {
    PcRun[k] = 1;
    PrgSndCnt[k] = 50;
    RmtMd[k] = RmtMd[ch];
    RmtVl[k] = RmtVl[ch];
  }
  RunMsmCnt[ch] = 0;
}

// A Start on its way while its files are looked at and made off the
// window's thread. Each Start of a channel has a number of its own, so the
// end of one a Stop dropped is never taken for a later Start's.
struct Starting {
  int ch = 0;
  uint32_t number = 0;
  bool emptyProgram = false;
  bool keepClk = false;
  bool iscp = false;  // "ISCP Disable" as the Start found it
  QString raw;        // the first RAW file's path
};
PerChannel<uint32_t> startNumber{};

// The Start still stands: no Stop dropped it, and the window is there.
bool stillStarting(const Starting& s) { return MF && startPending[s.ch] && startNumber[s.ch] == s.number; }

// A start refused or dropped: the task is free again.
void startEnds(int ch) {
  startPending[ch] = 0;
  VldtChTsk();
}

// The files of a Start that made them and whose request has not gone out
// (it waits for the journal's record of the start, which waits for the
// journal's room while its disk has none): a Stop meanwhile drops them with
// the start. `number`: the Start's; `generation`: the result state's then.
struct MadeStart {
  uint32_t number = 0;
  uint64_t generation = 0;
  QStringList files;
};
PerChannel<MadeStart> madeStarts{};

// The files a dropped Start made leave with it, as a refused Start leaves
// none of its own; its buffers, which showed their headers, are emptied.
void dropMadeFiles(int ch, const QStringList& files) {
  dropStartedFiles(files);
  if (!MF) return;
  for (plat::Memo* memo : {MF->Results.MemoCk[ch], MF->Results.MemoRw[ch]})
    if (memo) memo->clearLines();
  call(startStopHooks.rebuildAnalysisChart);
}

// A Stop drops the channel's start that has not gone out: it never goes
// out now; one that made its files already gives its run's identity up
// (no record kept from now on names the channel) and has its files
// removed.
void dropStart(int ch) {
  startPending[ch] = 0;
  MadeStart made = std::exchange(madeStarts[ch], MadeStart{});
  if (made.number != startNumber[ch] || made.generation != resultGeneration || made.files.isEmpty()) return;
  RunId[ch] = 0;
  dropMadeFiles(ch, made.files);
}

// The files of each kind (the title line's slot: 314 CLK, 313 RAW) a Start
// was refused for, with why: one message names them all.
struct RefusedFile {
  int slot = 0;
  QString path;
  int error = 0;
};
void sayStartRefused(int ch, const std::vector<RefusedFile>& files) {
  QStringList heads;
  QList<ResultFileWait> named;
  for (const RefusedFile& f : files) {
    if (!heads.contains(MsgTxt[f.slot])) heads << MsgTxt[f.slot];
    named << ResultFileWait{ch + 1, f.path, f.error};
  }
  if (!named.isEmpty()) plat::showMessage(StartFileFailedMessage(messageLanguage(), heads.join(u'\n'), named));
}

// 11. to 14., 9., 10.: the files are made.
void filesMade(const Starting& s) {
  const int ch = s.ch;
  madeStarts[ch] = {s.number, resultGeneration, s.keepClk ? QStringList{CkFlPth[ch], s.raw} : QStringList{s.raw}};
  // Analysis chart, the ring and running results, start flags. The run
  // gets its identity: the settings and every journal record keep it, so a
  // journal of another test is never taken for this one's.
  call(startStopHooks.rebuildAnalysisChart);
  ClearWriterChannel(ch);
  // The start's record keeps the cleared ring whole: a restart takes no
  // entry of an earlier run's ring for this run's records.
  journalRingChanged(ch);
  RunId[ch] = newRunId();
  StrtFlgs = s.iscp ? 4 : 0;
  if (ChSlct == ch) MF->Tasks.CheckB_ISCP->setCheckedState(false);

  // The start request, and the group the PC runs itself, once the
  // journal's record of the start (the files' headers, the run's identity)
  // is durable and the settings name the run's files, its cleared ring and
  // its identity: after a restart the journal, not a file's time, tells the
  // run's files from an earlier test's of the same names, and a crash
  // meanwhile leaves no run unknown, its records acknowledged and dropped.
  const auto request = [ch, id = RunId[ch]] {
    if (RunId[ch] != id || !startPending[ch]) return;
    startPending[ch] = 0;
    // The earlier files at the start's names go only now.
    startedFilesGoOut(std::exchange(madeStarts[ch], MadeStart{}).files);
    PrgSndCnt[ch] = 50;
    if (GrpSz[ch] > 1 && IsInstrModel(DvcTp)) startPcRunGroup(ch);
    VldtChTsk();
  };
  afterResultRecords(
      ResultWait::Durable, recordResultLines(),
      [request] {
        if (startStopHooks.saveThen)
          startStopHooks.saveThen(request);
        else
          request();
      },
      {}, static_cast<uint16_t>(1u << ch));

  // 15. With the request pending the editor and "Start" are disabled.
  VldtChTsk();
}

// The files could be made (or not: the system's error number of why, for
// each): the start goes on with its names.
void filesProbed(const Starting& s, int clkFailure, int rawFailure) {
  const int ch = s.ch;
  if (clkFailure != 0 || rawFailure != 0) {
    std::vector<RefusedFile> refused;
    if (clkFailure != 0) refused.push_back({314, CkFlPth[ch], clkFailure});
    if (rawFailure != 0) refused.push_back({313, s.raw, rawFailure});
    sayStartRefused(ch, refused);
    startEnds(ch);
    return;
  }
  RwFlPth[ch] = s.raw;
  if (s.emptyProgram) {
    ChClkSt[ch] = 1;
    // The editor holds the channel unless another was chosen meanwhile,
    // whose choice kept this one's task.
    if (ChSlct == ch)
      MF->Tasks.Edit_ClkSt->setText(QStringLiteral("1"));  // its change handler checks the task
    else
      ChClkStTxt[ch] = QStringLiteral("1");
  }

  // 4., 5. The editor into the channel's arrays; the settings follow.
  if (ChSlct == ch) SvEdToChPrg(ch);
  call(startStopHooks.scheduleSave);

  // 6. to 8. Line buffers and result files with their headers, made off
  //    the window's thread: a file that could be probed but not written
  //    (the header writer has reported it) still starts nothing.
  for (plat::Memo* memo : {MF->Results.MemoCk[ch], MF->Results.MemoRw[20 + ch]})
    if (memo) memo->clearLines();
  RwSvOn[ch] = 1;
  // A Stop while the files wait for an ended run's last lines drops the
  // start: they are not made then.
  startRunFiles(
      static_cast<uint8_t>(ch), s.keepClk, DvcLwVlt == 0, QDateTime::currentDateTime(),
      [s](bool made) {
        if (!stillStarting(s)) {
          // A Stop came while the files were being made: they leave with
          // the start.
          if (made && MF) dropMadeFiles(s.ch, s.keepClk ? QStringList{CkFlPth[s.ch], s.raw} : QStringList{s.raw});
          return;
        }
        if (!made) {
          startEnds(s.ch);
          return;
        }
        filesMade(s);
      },
      [s] { return stillStarting(s); });
}

// The tables channel ch's compiled program plays (bit k: table k).
uint8_t tablesPlayedBy(int ch) {
  uint8_t tables = 0;
  for (int r = 0; r < kSteps; ++r)
    if (StpMd[ch][r] >= 17 && StpMd[ch][r] <= 20) tables |= static_cast<uint8_t>(1u << (StpMd[ch][r] - 17));
  return tables;
}

// A Start whose task is checked and confirmed goes on: the files it will
// write are looked at and made, then the request goes out.
void beginStart(Starting s) {
  const int ch = s.ch;
  // Lines the last run still owes either file go first; while any remain
  // nothing starts, whichever files this start would write.
  if (resultLinesHeld(ch) && !writeHeldLines(ch)) {
    std::vector<RefusedFile> refused;
    for (const auto& [kind, slot] : {std::pair{ResultFile::Clk, 314}, std::pair{ResultFile::Raw, 313}}) {
      int why = 0;
      const QString held = heldResultFile(ch, kind, &why);
      if (!held.isEmpty()) refused.push_back({slot, held, why});
    }
    sayStartRefused(ch, refused);
    return;
  }

  // 2., 3. The first RAW file's name, with one cycle when the program group
  //    holds no step. A test never runs with nowhere to record: when a file
  //    cannot be created nothing is changed and no start is requested. The
  //    files are looked at off the window's thread (a share that does not
  //    answer holds the start, not the window); the task stays locked
  //    meanwhile as while a request goes out.
  s.emptyProgram = programGroupEmpty(ch);
  const QString rawBefore = RwFlPth[ch];
  const int32_t presetBefore = ChClkSt[ch];
  if (s.emptyProgram) ChClkSt[ch] = 1;
  RwFlNmSt(ch);
  s.raw = RwFlPth[ch];
  RwFlPth[ch] = rawBefore;
  ChClkSt[ch] = presetBefore;
  // A start reports the failures of its own files afresh.
  RwFlErrShwn[ch] = 0;
  CkFlErrShwn[ch] = 0;
  linesWaitStarted(ch);
  startPending[ch] = 1;
  auto probed = std::make_shared<std::pair<int, int>>();  // why not: the CLK file, the RAW file
  auto answered = std::make_shared<bool>(false);
  // The journal the start's first record goes into is read here too, when
  // no take-up read it (no channel had a run at start).
  auto journal = std::make_shared<std::shared_ptr<JournalState>>();
  resultFileWork(
      [probed, keepClk = s.keepClk, clk = CkFlPth[ch], raw = s.raw, journal,
       journalPath = journalWasRead() ? QString() : journalPathNow()] {
        if (keepClk) plat::storageJobOn(clk);
        if (keepClk) probed->first = createFailure(clk);
        plat::storageJobOn(raw);
        probed->second = createFailure(raw);
        if (!journalPath.isEmpty()) {
          plat::storageJobOn(journalPath);
          *journal = journalReadAt(journalPath);
        }
      },
      [s, probed, answered, journal, generation = resultGeneration] {
        *answered = true;
        // A journal read for a state gone (a new window, in tests) is not this one's.
        if (*journal && generation == resultGeneration) journalTakeRead(std::move(*journal));
        if (stillStarting(s)) filesProbed(s, probed->first, probed->second);
      });
  // Until the storage answers, the editor and "Start" are disabled.
  if (!*answered) VldtChTsk();
}

// The tables a waiting Start's program plays have been read (or closed):
// the table steps take their first values and are checked as the editor
// checks them, and the start goes on, or it ends and the person is told.
void tablesReadForStart(const Starting& s) {
  if (!stillStarting(s)) return;
  const int ch = s.ch;
  startPending[ch] = 0;
  bool fit = true;
  for (int r = 0; r < kSteps; ++r) {
    const int kind = StpMd[ch][r];
    if (kind < 17 || kind > 20) continue;
    StpP5[ch][r] = tableFirstValue(kind);
    if (!tableFitsModel(kind)) fit = false;
  }
  if (!fit) {
    plat::showMessage(TableStartRefusedMessage(messageLanguage(), ch + 1));
    startEnds(ch);
    return;
  }
  beginStart(s);
}

}  // namespace

void BStrtClck() {
  if (!MF) return;
  TasksPage& t = MF->Tasks;
  const int ch = ChSlct;
  if (ch < 0 || ch >= kChannels) return;

  // 1. Only Yes starts. Timers and frames run while the box is open, so the
  //    task is checked again afterwards against the state of that moment.
  if (plat::messageBox(MsgTxt[383], MsgTxt[384], plat::MsgButtons::YesNo, plat::MsgIcon::Warning) !=
      plat::MsgResult::Yes)
    return;
  if (ChSlct != ch) return;
  VldtChTsk();
  if (PrgOk != 1) return;

  Starting s;
  s.ch = ch;
  s.number = ++startNumber[ch];
  s.keepClk = t.CheckB_ResF->checked();
  s.iscp = t.CheckB_ISCP->checked();
  // A table the program plays whose file is still being read (at start,
  // from a share that takes its time): the Start waits for it, its task
  // locked as while a request goes out (a Stop meanwhile drops it), a
  // notice saying what it waits for.
  const uint8_t awaited = tablesPlayedBy(ch) & tablesBeingRead();
  if (awaited != 0) {
    startPending[ch] = 1;
    for (int k = kTblU; k <= kTblR; ++k)
      if (awaited & (1u << k)) noteTableAwaited(k);
    VldtChTsk();
    whenTablesRead(awaited, [s] { tablesReadForStart(s); });
    return;
  }
  beginStart(s);
}

void StpGrp(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  const int m = groupMaster(ch);
  StpSndCnt[m] = 50;
  PcRun[m] = 0;
  for (int j = m + 1; j < kChannels && ChMstr[j] == 0; ++j) {
    StpSndCnt[j] = 50;
    PcRun[j] = 0;
  }
  RunClkNm[m] = 0;
  RunStpNm[m] = 0;
  // A start whose request has not gone out yet never goes out now.
  for (int j = m; j < kChannels && (j == m || ChMstr[j] == 0); ++j)
    if (startPending[j]) dropStart(j);
}

void BStpClck(int tag) {
  const int i = tag & 0xFF;
  if (i >= kChannels) return;
  const int m = groupMaster(i);

  // A running calibration or verification ends whichever channel is
  // stopped, and so does the work chosen on the stopped channel itself.
  const bool procedureHere = ClVrfCh != 0 && (ClVrfCh == i + 1 || ClVrfCh == m + 1);
  const bool procedureRunning = ClMdOn != 0 || VrfMdOn != 0;

  // A group that runs nothing but a start that has not gone out (its files
  // looked at or made, its tables or the journal's room awaited): the Stop
  // drops that start, and no stop goes to a device at rest nor an end text
  // to files of no run.
  bool starting = false, running = false;
  for (int j = m; j < kChannels && (j == m || ChMstr[j] == 0); ++j) {
    starting |= startPending[j] != 0;
    running |= TstRnFlg[j] != 0 || PcRun[j] != 0;
  }
  if (starting && !running) {
    for (int j = m; j < kChannels && (j == m || ChMstr[j] == 0); ++j)
      if (startPending[j]) dropStart(j);
    VldtChTsk();
  } else {
    StpGrp(i);
    StpSndCnt[i] = 50;
    // The end text of a user stop goes to the group's master, whose files
    // are the group's; none after a completed test or for the procedure's
    // channel.
    if (!(procedureHere && procedureRunning) && ChSt[i] != 2 && InstrSt[i] != 2)
      EndTxt[m] = MsgTxt[315] + ResultDateTimeText(QDateTime::currentDateTime());
    StpSndCnt[m] = 50;
  }

  if (procedureHere || procedureRunning) call(startStopHooks.procedureAtRest);
  call(startStopHooks.scheduleSave);
}

void bindStartStopHandlers() {
  if (!MF) return;
  MF->Tasks.BStart->onClick = [] { BStrtClck(); };
  for (int i = 0; i < kChannels; ++i) {
    plat::Button* stop = MF->B_ChStop[i];
    if (!stop) continue;
    stop->Tag = i;
    stop->onClick = [stop] { BStpClck(stop->Tag); };
  }
}
