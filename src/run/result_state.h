#pragma once
// Result slots of every channel: file paths, pending end texts, and the
// result lines on their way to the journal and the files.
//
// What is here: the result slots of every channel (RAW and CLK paths, pending
// end texts, object names), the identity of each channel's run (RunId, made
// at Start, kept in the settings and in every journal record), where the
// drive of its files is mounted (resultDrives, kept in the settings too), a
// Start whose files are made or whose request waits for the journal
// (startPending), the channels the start-up's take-up of the run folder has
// not ended for (resultTakeUp) and those whose block waits for lines of a RAW
// buffer still being read back (readBackAwaited), and the result lines on
// their way: per file (resultFiles, by path) its pieces not yet known durable
// in it, each with its journal record and its stage (waiting for the journal,
// handed to the writer, written, held), the bytes it ends in as its last sync
// or mending left it known (syncedTail) and whether it is being mended
// (mending, result_judging.h) or was found short by a write while its sync
// was under way (changedMidSync), and the work that waits for records to
// settle (resultWaiters: a block's acknowledgement, a start request).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/channels.h"

// RAW slots: channels 0..11, history rows 12..19, previous cycle at +20.
extern std::array<QString, 40> RwFlPth;
// CLK slots: channels 0..11, history rows 12..19.
extern std::array<QString, 20> CkFlPth;
extern PerChannel<QString> EndTxt;       // pending end text
extern PerChannel<uint8_t> RwSvOn;       // the current cycle's RAW lines go to the file
extern PerChannel<uint8_t> RsltFlSt;     // a result file was chosen, channel not yet run
extern PerChannel<QString> ChObjNm;      // object name

// A piece of a result file on its way: whole lines as the file holds them,
// at an offset of the file. It goes into a journal record first, then to
// the file (the storage workers write it), and is kept until a sync of the
// file made it durable.
struct ResultPiece {
  enum class Stage : uint8_t {
    Journal,  // waits for its journal record to be durable
    Writing,  // handed to the writer
    Written,  // in the file, not yet synced
    Held,     // its write failed, or one before it in the file did: written again later
  };
  uint64_t id = 0;      // the program's own number of the piece, never reused
  int64_t offset = 0;
  QByteArray bytes;
  uint64_t record = 0;  // its journal record; 0: not in one yet
  bool create = false;  // the file begins afresh with it, at offset 0
  Stage stage = Stage::Journal;
  // Of a piece that begins the file afresh: the record it was first
  // recorded in (which beginning it is, for every record that holds it
  // again), the number of the name an earlier file at its path is kept
  // under (plat::keptFileName; 0: none is kept) and, once the writer kept
  // it under another (that one taken), that one's.
  uint64_t began = 0;
  int32_t earlierAs = 0, earlierKeptAs = 0;
};
// The record number of a piece taken back from the file's overflow
// (journal_overflow.h): it is durable there, and no journal record holds it.
inline constexpr uint64_t kOverflowRecord = UINT64_MAX;
// The lines of a waiting file that the journal could not carry, kept in a
// file of their own beside the journal (journal_overflow.h): the bytes
// [from, to) of the result file, in order, between what is known durable in
// the file and its first piece in memory; `lastId`, the piece they end
// with. The lines up to the piece `readId` (offset `read`) are taken back
// into pieces to be written; `readAt`: where in the overflow file the next
// of them begins; `end`: where its next entry goes.
struct ResultOverflow {
  QString path;              // the overflow file (empty: none)
  int64_t from = 0, to = 0, read = 0;
  int64_t readAt = 0, end = 0;
  uint64_t lastId = 0, readId = 0;
  bool moving = false;       // lines on their way into it
  bool reading = false;      // lines being taken back from it
  bool removing = false;     // every line of it is durable in the result file: it goes
  bool refused = false;      // the journal's disk had no room for the last move
  int64_t refusedMs = 0;     // when (a monotonic clock), for the next try
  // An overflow file a start read whose lines wait in memory now: removed
  // once the file holds them durably up to `leftTo` (a new overflow of the
  // file takes its place).
  QString left;
  int64_t leftTo = 0;
  // Its first line (at `from`) and its last (before `to`): what the
  // journal's records say it holds, so a start that finds it harmed or gone
  // names the lines lost.
  QByteArray firstLine, lastLine;
  // The lines moved into it whose journal records a start may still read,
  // in order: each piece's record, where it ends in the result file and its
  // last line (the first kept is the last whose record no record needs any
  // more): where the lines a record's chain holds of the file begin, and
  // the line before them, which only the overflow holds.
  struct Moved {
    uint64_t record = 0;
    int64_t end = 0;
    QByteArray lastLine;
  };
  std::deque<Moved> moved;
  bool active() const { return !path.isEmpty(); }
  bool pending() const { return active() && readId < lastId; }  // lines in it not taken back yet
};
// One result file (a channel's RAW file of a cycle, or its CLK file) as the
// program sees it.
struct ResultFileState {
  int ch = 0;
  bool clk = false;
  int64_t size = -1;         // what the pieces handed so far make of it (-1: not known yet)
  int64_t synced = 0;        // known on stable storage
  bool folderDue = false;    // made since the last sync of the files: its folder is synced too
  // The file cannot take its lines: a write of it failed, or a sync (what it
  // was given since its last good sync may be in memory only), and none has
  // gone since. Its lines wait in memory, in order, and in the journal.
  bool failing = false;
  // It was a sync that failed: the file takes lines again only once a sync
  // of what it was given again has gone (its writes may never fail); it is
  // tried again a while after the last failure (`syncFailedMs`, on a
  // monotonic clock).
  bool syncFailed = false;
  int64_t syncFailedMs = 0;
  // Before its waiting lines are written again the file is cut back to this
  // size (what is known durable in it; -1: nothing to cut).
  int64_t cutTo = -1;
  int error = 0;             // the system's error number of the last failure
  // Its drive was gone at the program's start and nothing the program kept
  // tells where the file ends (the journal holds none of its lines): no
  // line is placed in it, and its channel's blocks are left to the device,
  // until its drive is back and the file is looked at (a line placed by a
  // guess at its end would be written over what the drive holds).
  bool endUnknown = false;
  // While its lines wait, their journal records stay needed; once those
  // records take half the journal the lines are kept anew by the next
  // record (carried), so the journal is never filled by one file's wait.
  // `heldSince`: the oldest record whose lines the file holds (what the
  // channel's acknowledgements wait behind); `carriedOut`: the record that
  // kept them before the last carry, needed until `carriedIn`, the one
  // that keeps them now, is durable (0: none; carriedIn 0 with carriedOut
  // set: the record that keeps them is still to be made).
  uint64_t heldSince = 0, carriedOut = 0, carriedIn = 0;
  uint64_t roundCover = 0;   // the last piece the sync under way covers (0: none)
  // A sync of it is under way (it is in a round not ended yet), and a write
  // of it found it not ending as written meanwhile: a failed sync may have
  // dropped what it had not written, which is no change from outside, so
  // the round's end tells whether it is mended; its lines are held until
  // then.
  bool syncUnderWay = false, changedMidSync = false;
  // A piece that begins it afresh keeps an earlier file at its path that
  // holds lines beside it, never empties it (a cycle of the run's that came
  // again, keepEarlierResultFile; a start's lines that make it anew): until
  // every such piece of it is written.
  bool keepEarlier = false;
  std::deque<ResultPiece> pieces;  // not yet known durable in the file, in order
  std::size_t written = 0;   // of them, the Written ones, which come first
  uint32_t epoch = 0;        // counts the times the file was written again after a failed sync
  // What the file is judged by (run/result_judging.h): the bytes it holds
  // before `syncedTailEnd` as the program wrote them (at most 128), known
  // since its last sync or mending (-1: not known); and whether it is being
  // mended (it did not end as written: its lines are held meanwhile), the
  // mending handed to the writer (`mendHanded`).
  int64_t syncedTailEnd = -1;
  QByteArray syncedTail;
  bool mending = false, mendHanded = false;
  // Lines that were given up (more than heldLinesMax waited): how many, the
  // first and the last of them, for the message that says so.
  int64_t lost = 0;
  QString firstLost, lastLost;
  // Its lines waited (run/lines_wait.h): `waited` from the failure until
  // they are durable in it, which they are once `synced` reaches
  // `waitedTo` (-1 while they still wait); `waitOver` once they are, until
  // the notice of its channel names it.
  // `linesWaited`: lines of it were held in that wait (a file whose wait
  // held none, its end only unknown, is no channel's wait the notice names).
  bool waited = false, waitOver = false, linesWaited = false;
  int64_t waitedTo = -1;
  // Its storage failed (an I/O error: a share whose process or connection
  // broke off) since its wait began: what a mending then finds missing the
  // storage lost, nobody put an older copy in its place.
  bool storageFailed = false;
  // The trouble of its storage it is one of the files of (0: none), and
  // where its drive is mounted as the writer found it (empty: not known).
  uint64_t trouble = 0;
  QString drive;
  ResultOverflow overflow;
};
// What failed of a result file, as its message says it: the start's
// bringing it up to date (its own message said it), its open, a write, a
// sync, or a new cycle's header.
enum class ResultFailure : uint8_t { Start, Open, Write, Sync, Header };
// A trouble of the result files' storage (a drive or folder gone, full,
// failing, put back older): the files whose failures came on one drive (or
// in one folder, where the drive is not known), told in one box and, once
// every line that waited for them is on the drive, in one notice
// (run/lines_wait.h).
struct StorageTrouble {
  struct File {
    int ch = 0;
    bool clk = false;
    QString path;
    int error = 0;   // the system's error number of its failure
    ResultFailure failure = ResultFailure::Start;  // what failed
  };
  uint64_t id = 0;
  QList<int> causes;             // the kinds of cause its box says (lang/storage_words.h, StorageCause)
  QStringList drives, folders;   // where its files' drives are mounted, and their folders
  std::vector<File> files;       // in the order they joined
  bool told = false;             // its box was shown (or a start's message named its files)
  bool boxDue = false;           // its box is still gathering the failures that come with it
  bool noticed = false;          // the notice that every line is written was shown (or nothing was left to say)
  uint64_t notice = 0;           // the trouble whose key that notice has (one notice may say several)
  int64_t endedMs = 0;           // when every file of it took its lines again (a monotonic clock; 0: not yet)
};
extern std::vector<StorageTrouble> storageTroubles;
// At most this many lines of one file wait for their write; past them new
// lines are given up (only the program's own records come that far: a
// device repeats its unacknowledged block instead of sending new ones).
constexpr std::size_t kHeldLinesMax = 50000;
// The bound in force: kHeldLinesMax, which the reset puts back; a test
// lowers it to reach it with a few hundred records.
extern std::size_t heldLinesMax;
// What the journal carries over every file that cannot take its lines
// before their oldest go to the overflow (journal_overflow.h, kCarryMax,
// which the reset puts back; a test lowers it to pass it with a few
// thousand records).
extern int64_t carryBytesMax;
extern QHash<QString, ResultFileState> resultFiles;  // by path

// Work that waits for journal records: a start request waits for the
// records to be durable (and for no file of its channels whose lines are
// held after a failed write or sync: Durable), every acknowledgement for
// the records to be durable while the journal and its overflow keep what
// waits for the files (Carried: a channel's waiting lines hold it only when
// they cannot be kept), the settings' ring for the lines of its channels to
// be written to their files too (Written). `settled` runs once every record
// up to `record` has; `failed` instead as soon as a line of one of them
// could not be written.
enum class ResultWait { Durable, Written, Carried };
struct ResultWaiter {
  uint64_t record = 0;
  std::function<void()> settled, failed;
  ResultWait until = ResultWait::Written;
  // The channels whose held lines hold it and whose failed write fails it
  // (a bit each; 0: every channel; with Carried, only those of them whose
  // runs the journal does not keep or whose lines the overflow's disk had
  // no room for). A block's acknowledgement names the
  // block's channels: a full disk under another instrument's files holds
  // nothing of this one's.
  uint16_t channels = 0;
  // What it stands for, where copies of one block must not add a waiter
  // each (an acknowledgement number and its value; 0: nothing).
  uint64_t tag = 0;
};
extern std::vector<ResultWaiter> resultWaiters;  // in the order they began

// Counts the resets of this state: the end of work handed to a storage
// worker before a reset belongs to a state that is gone, and is dropped.
extern uint64_t resultGeneration;

// The identity of each channel's run, made at its Start, kept in the
// settings and in every journal record: a journal record counts for a
// channel only under the identity the settings keep. 0: none (a file chosen
// and not started yet, or no run since).
extern PerChannel<uint64_t> RunId;
// Where the drive of each channel's result files is mounted, as the
// writer found it when it made or first opened a file of the run there
// (empty: not known): the folder of its RAW files and that of its CLK file.
// Kept in every journal record (results/restart_facts.h) and copied into
// the settings, so a start while the drive is gone (its mount point showing
// the disk below) knows the folder for one whose drive went, and makes or
// writes nothing there.
struct ResultDrives {
  QString raw, clk;
};
extern PerChannel<ResultDrives> resultDrives;
// The highest cycle whose RAW file each channel's run has begun, and the
// run (RunId then) it counts for: another run of the channel knows none
// yet. Kept in every journal record (results/restart_facts.h), which a
// restart takes it from, and copied into the settings.
struct RawCyclesBegun {
  uint64_t runId = 0;
  int32_t highest = 0;
};
extern PerChannel<RawCyclesBegun> rawCyclesBegun;
// An identity a take-up gave a channel that had none, until a journal
// record holding the channel's whole state and then the settings naming it
// are written: before that a restart would not take the journal's records
// as the run's, so the channel's blocks are left to the device. 0: none.
extern PerChannel<uint64_t> runIdUnsaved;
// A Start's request waits for the journal's record of the start to be
// durable: the task stays locked as while the request goes out.
extern PerChannel<uint8_t> startPending;
// The start-up's take-up of the run folder (writer_resume.h) has not ended
// for the channel: its files are being brought to the journal or their
// tails mended off the window's thread, or its buffers' files opened and
// their ends read. The task stays locked, and a device's block holding a
// record of the channel is left to the device, until it has.
extern PerChannel<uint8_t> resultTakeUp;
// A device's block was left to it because a record of the channel needs
// lines of its RAW buffer that are still being read back at start (a step
// that began before the lines the buffer knows has ended): its blocks are
// left to the device until the buffer is in.
extern PerChannel<uint8_t> readBackAwaited;
// The channels whose buffers a start could not read whole because the drive
// of their files was gone: their blocks are left to the device until the
// drive is back and the buffers are read again (the running step's results
// are taken from them).
extern PerChannel<uint8_t> buffersAwaitDrive;
// The channels whose run lost acknowledged records for good, named by a
// message (an overflow beside the journal harmed, cut, replaced or deleted):
// the notice that the lines that waited are written says they are all but
// those. Until the channel's next Start.
extern PerChannel<uint8_t> recordsLost;
// The program's end as the storage's notice tells it: none begun, the
// window's close waiting (its notice no longer speaks of a run going on),
// or the window gone (no notice is shown any more). The close sets it.
enum class ProgramEnd : uint8_t { None, Closing, WindowGone };
extern ProgramEnd programEnd;

extern uint8_t DtPrd;                        // data recording period item
extern uint8_t StrtFlgs;                     // 4 when "ISCP Disable" was ticked at the start

void ResetResultState();
