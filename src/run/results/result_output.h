#pragma once
// Lines of the RAW and CLK result files. Every line for a result file goes
// out through here, and none is written on the window's thread during a run:
//  - a line goes into the next block journal record (block_journal.h) with
//    its file and place: the one a device record block (or the serial
//    instruments' tick) makes at its end, or, for lines no block writes
//    (the program's own records, a run's end), one made at the next turn of
//    the event loop;
//  - once that record is durable, the line goes to its file, written by a
//    storage worker of its own (storage_worker.h), in order;
//  - the files are synced in the background now and then (when the
//    journal's needed records take half its room, at the latest 15 minutes
//    after the last sync, and at the close), one file after another, and
//    only then does the journal let go of the records that hold their
//    lines.
// A file that cannot take its lines, whatever says so (a write that fails:
// a full disk, a folder gone; a sync that fails: no room, a quota, an I/O
// error, on storage that takes every write and says so only then; a repair
// a start could not write), leaves no torn piece in it: its lines not known
// durable in it wait, with every later line of it, in order (cut back to
// what is known durable first, after a failed sync), and are tried again
// every second and at each record of the channel, its run's end and the
// minute's close (a failed sync's file takes them again once a sync of
// them goes). The journal keeps them meanwhile, carried into a later
// record as it goes round, up to an eighth of it over every such file, and
// the overflow beside it what passes that (journal_overflow.h): only that
// file waits, every device's block (the waiting channel's too) being
// acknowledged once its record is durable, unless the overflow's disk has
// no room: then the devices of the lines it could not keep wait, and past
// twice the carry every channel, and one message names the channels and
// files. The
// failure is said once for its channel and kind of file (RAW, CLK), naming
// the file and why, while any such file waits and until its files have
// taken their lines for a while again (a flaky share is one wait); none is
// said once the program's end has begun.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "run/result_state.h"

enum class ResultFile { Raw, Clk };

// Appends a line to the channel's RAW or CLK file at path. An empty path
// owes nothing.
void writeResultLine(int ch, ResultFile kind, const QString& path, const QString& text);

// The file at path begins afresh (emptied) with the lines.
void writeNewResultFile(int ch, ResultFile kind, const QString& path, const QStringList& lines);
// The next time the channel's RAW file at path begins afresh (a cycle of
// the run's that came again: the device began its test anew), an earlier
// file there that holds lines of its own is kept, unchanged, beside it
// under a free name that keeps its channel and cycle (plat::keptFileName)
// and one message names it; its new lines go to path. Done by the result
// files' writer once the new file's first lines are durable in the
// journal; a restart that finds it not done does it (a journal's lines
// that begin a file afresh never write over an earlier file that holds
// others).
void keepEarlierResultFile(int ch, const QString& path);

// A run's first files, made by a person's Start off the window's thread, so
// the start can be refused when they cannot be: once the lines an ended
// run still owes any of them are written (or held after a failed write,
// which refuses the file), on the result files' writer, after every write
// handed to it before, each in turn created (emptied) and written whole,
// until one cannot be; each file after that one is only looked at (its
// drive, whether it could be made or opened, its disk's room as the failed
// one found it), never made, so the refusal names every file that cannot
// be made, each with its own cause. Then `done(ends)` on the window's
// thread, an end for each file in order: the system's error number of why
// it cannot be made (0: it could be). Made all, they go on as any result
// file (the next journal record holds their lines); when one could not be
// made, the files the work brought into being are removed again (a
// refused Start leaves none behind). A file that was there before, holding
// something, is kept beside its name meanwhile (plat::keepFileBeside) and
// put back when the start is refused or dropped, removed once it goes out
// (startedFilesGoOut). With `wanted`, files no longer wanted once their
// wait ends (a Stop dropped the start) are not made, and `done` is not
// called.
struct NewResultFile {
  int ch = 0;
  ResultFile kind = ResultFile::Raw;
  QString path;
  QStringList lines;
};
void createResultFiles(std::vector<NewResultFile> files, std::function<void(const std::vector<int>& errors)> done,
                       std::function<bool()> wanted = {});

// A Start dropped after its files were made (a Stop while its request
// waited for the journal's room): the files at `paths` leave the writers'
// state, and those the Start's work brought into being are removed, on the
// result files' writer after every write handed to it before (a file that
// was at its name before is put back as it was), as a refused Start leaves
// none behind. The lines of them a journal record still holds are no
// run's: the start gave its identity up.
void dropStartedFiles(const QStringList& paths);
// The request of the Start that made the files at `paths` went out: the
// earlier files kept beside them meanwhile are removed (the person was
// warned their data goes).
void startedFilesGoOut(const QStringList& paths);

// File work a person's action waits for (a Start's look at its files, the
// file choice's checks): `job` on the result files' writer after every write
// handed to it before, off the window's thread, then `done` on the window's
// thread. The job touches no state of the program. `file`: the file it
// works on, for the storage's watch; a job on several files names each as
// it comes to it (plat::storageJobOn).
void resultFileWork(std::function<void()> job, std::function<void()> done, const QString& file = QString());

// The lines handed since the last record, and the writers' state, go into a
// journal record now; its number (with nothing new since the last record,
// that one's). The end of each device block (or serial tick) calls it; lines
// written outside a block get one at the next turn of the event loop.
uint64_t recordResultLines();

// A device block (or a group of them) is being handed over: its lines wait
// for its end (recordResultLines) instead of a record of their own.
void beginResultBlock();
void endResultBlock();

// `settled` runs once every journal record up to `record` is durable and
// every line of them is written to its file (at once when they are);
// `failed` instead as soon as a line of one of them could not be written.
// On the window's thread.
void afterResultRecords(uint64_t record, std::function<void()> settled, std::function<void()> failed = {});
// The same, waiting as `until` says: with ResultWait::Durable, for the
// records to be durable and for no file of theirs to hold lines after a
// failed write (what a Start's request waits for: the journal holds the
// lines on their way to their files, so a file's own write or sync never
// holds it); with ResultWait::Carried, for the records to be durable while
// the lines held are kept (every acknowledgement). With `channels` (a bit each, 0: every channel), only the files
// of those channels hold a wait or fail it. `tag`: what the work stands for
// (an acknowledgement number and its value), for a caller that adds no
// second waiter of one.
void afterResultRecords(ResultWait until, uint64_t record, std::function<void()> settled,
                        std::function<void()> failed = {}, uint16_t channels = 0, uint64_t tag = 0);

// Every journal record handed so far is durable and its lines are written
// to their files, or held after a failed write.
bool resultRecordsSettled();

// A failure of a channel's files (RAW, CLK) is said once for one wait: the
// wait ends only once they have taken their lines again for this long, so
// storage that fails again sooner (a flaky share) is the same wait.
inline constexpr int kResultSteadyMs = 60 * 1000;
// For tests: in place of kResultSteadyMs (0: none; a negative value puts it
// back).
void setResultSteadyBound(int ms);

// The path of the channel's RAW or CLK file whose lines are held after a
// failed write or sync, and the system's error number of why (empty: none).
QString heldResultFile(int ch, ResultFile kind, int* error = nullptr);

// Tries the held lines of the channel's files again (a file whose sync
// failed: at most once a second); true when none of the channel's files
// waits any more.
bool writeHeldLines(int ch);

// True when a write or sync of the channel's RAW or CLK files failed and
// their lines wait to be written again.
bool resultLinesHeld(int ch);
bool resultFileHeld(int ch, ResultFile kind);  // of the RAW or the CLK file alone

// The files are closed by their writer (the minute's close): each is opened
// again for the next line it gets.
void closeResultFileHandles();

// Starts a sync of every result file that got lines since the last one
// (and of the folders of the files made since, and of the files a start
// took up without syncing them), off the window's thread, one file after
// another. Asked for while one is under way, it follows that one only when
// lines were written since. It also starts by itself, once per need: when
// the records whose lines the files may lack take half the journal's room,
// or at the latest kFileSyncMs after the last one ended (so a restart's
// repair stays short), and at the close. Each sync waits for at
// most one other in a storage that takes its syncs one at a time, so a
// round holds the journal's syncs, and so the acknowledgements, little.
void syncResultFiles();
// A run of a channel has ended (its last lines handed): once they are
// written, the files are synced, so a drive taken away after a test's end
// holds every line of it (nothing of that test waits, nor is said).
void syncResultFilesAfterRunEnd();
inline constexpr int kFileSyncMs = 15 * 60 * 1000;
// For tests: the latest a round follows the last one, in place of
// kFileSyncMs (0 puts kFileSyncMs back).
void setResultSyncBound(int ms);
// The journal file went from its path or was changed in it: the journal
// begins anew with every line not known durable in its file.
void recordUnsyncedLinesAnew();

// True while records, writes or syncs of the result files are under way.
bool resultStorageBusy();

// What the start-up's take-up of the run folder (restart/, above the result
// files) tells them, filled in by it as the program starts: whether it
// leaves the devices' blocks to them for now (takeUpHoldsBlocks), which the
// storage's notice counts as acknowledgements waiting. Empty: no take-up,
// none left so.
struct ResultTakeUpHook {
  bool (*holdsBlocks)() = nullptr;
};
extern ResultTakeUpHook resultTakeUpHook;

// The storage's notice: any storage work that has waited 10 s for its
// storage (a share gone) brings a notice naming its file and what waits for
// it, whatever other work goes on; it stays while that file's work waits
// and goes once none has waited that long. Watched are the storage
// workers' jobs that name their file (plat::StorageWorker::post's `file`,
// plat::storageJobOn inside a job), each waiting from its post until it
// returns, and the work reported here:
//  - storageWorkBegun(path), on the window's thread, as work on the file at
//    `path` is handed to a worker; storageWorkEnded(path) once its end has
//    come back to the window's thread (well or not). Begun twice for one
//    file, each end ends the oldest.
//  - watchStorageWork(), on the window's thread, after handing a worker a
//    job that names its file(s): the watch looks until the workers are idle.
// With or without a run going.
void storageWorkBegun(const QString& path);
void storageWorkEnded(const QString& path);
void watchStorageWork();

// The window's close: a record of what is left, then, serving the event
// loop (see plat::serveEventsUntil) until boundMs has passed, the records
// made durable, their lines written and every file synced. True when all
// that ended. A storage that hangs is left to its workers after the bound:
// the journal keeps what the files may lack, for the next start.
bool awaitResultStorage(int boundMs);

// The size of a result file as the program found it at start (taken up
// after a crash and synced, or made by a Start), so no line has to ask the
// file.
void noteResultFileSize(const QString& path, int ch, bool clk, int64_t size);

// What a start could not write into a channel's file from the journal (its
// repair: a full disk, or its sync failed): the file waits as one whose
// sync failed, the journal's lines of it from `from` on held (the file is
// cut back there before they are written; with `create` they begin it
// anew), kept by the next journal record (the records the start read, from
// `keptBy` on, until that one is durable; more than the journal carries
// stays in those records) and carried as any lines that wait, and written
// once the file takes them and a sync of them goes. Its failure is said by
// the start. Lines that begin it anew are the beginning `began` of the
// records, giving an earlier file at the path the name `earlierAs`
// (JournalPiece).
void holdResultFile(const QString& path, int ch, bool clk, int64_t from, const QByteArray& bytes, bool create,
                    int error, uint64_t keptBy, uint64_t began = 0, int32_t earlierAs = 0);
// The lines handed from now on are numbered past `id` (the last number of
// an overflow a start found, whose lines come before theirs).
void numberPiecesPast(uint64_t id);
// On the result files' writer, in a start's work on the files (the
// take-up's, any thread's job handed through resultFileWork), before any
// of them is looked at: whether the folder of the file at `path` lies where
// the program last knew its drive (`drive`, the place resultDrives keeps;
// empty, or no place of that folder: not known, and the folder is taken
// to lie where it is found). The writer keeps that place for the folder,
// so nothing is made or written there while the disk below, or another
// drive, shows at it, and takes the drive for back once a mount is at that
// place again. 0, or plat::kDriveGone (also for a folder below that place,
// gone with its drive). `generation`: resultGeneration when the work was
// handed.
int resultFolderGone(const QString& path, const QString& drive, uint64_t generation);
// A file a start could not open for its buffer's read-back (its drive or
// folder gone): the start's message names it with its cause, so a later
// failure of its lines of the same cause is said with it, not anew.
// One whose drive was gone (plat::kDriveGone) and of which nothing waits
// has its end unknown (ResultFileState::endUnknown) until its drive is back.
void resultFileUnreadAtStart(int ch, bool clk, const QString& path, int error);
// A file of the channel whose end is not known yet: its blocks are left to
// the device meanwhile.
bool resultFileEndUnknown(int ch);
// A file whose lines wait to be written as the file is to be: its first
// `from` bytes (none with `create`), then `bytes` (the lines that wait);
// none when no line of it waits.
struct ResultFileAhead {
  int64_t from = 0;
  bool create = false;
  QByteArray bytes;
};
std::optional<ResultFileAhead> resultFileAhead(const QString& path);

// The journal's records up to seq are durable: their lines go to the files.
void resultRecordsDurable(uint64_t seq);

// On by default; the benchmark that measures what the syncs cost turns them
// off (the journal and the files are written, never synced).
void setResultSyncs(bool on);
