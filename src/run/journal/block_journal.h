#pragma once
// The block journal: the run's write-ahead log, a file of its own beside the
// settings (Blocks.jrn in the working folder). Every line of a result file
// goes into a journal record first, with its file and place, and to the
// file only once that record is on stable storage; so a file never holds a
// line the journal does not, and a power cut at any point leaves the
// journal holding whatever the files lack of what the program wrote.
//
// A record is what one device record block (or the serial instruments'
// tick, or a turn of the program's own records) wrote: its pieces of the
// result files, and the writers' state at its end, exactly as the program
// holds it (the running Q, E and step time, the cycle sums and every step
// result kept so far, the ring of last records, the cycle's file), each
// channel under the identity its run got at Start. One fdatasync of the
// journal makes a record durable, however many channels and files it
// touched: that is all a block's acknowledgement waits for (its lines go to
// their files after, off that path). The result files are synced in the
// background,
// now and then (result_output.h), and a record's room is taken again only
// once every line it holds is durable in its file.
//
// Records go one after another into a file of fixed size, each beginning on
// a page of its own, whole with a sequence number and a checksum; the file
// is written round, never over a record a restart may still need. At a
// start of the program the newest record whose chain of needed records is
// whole says what the files must hold: the lines it and those records hold
// that a file lacks are written (a power cut took them), and the writers go
// on from its state. A channel whose run identity differs from the
// settings' (an earlier test's journal), or whose files hold what the
// journal does not say, is taken up from its files instead
// (writer_resume.h).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "run/writer_state.h"

// The journal file's name in the working folder, its size, and the page
// each record begins on.
inline constexpr char kJournalName[] = "Blocks.jrn";
inline constexpr qint64 kJournalBytes = 8LL << 20;
inline constexpr int kJournalPage = 4096;

// Hands the journal a record of these pieces and the writers' state now
// (every channel with a run in progress or ended under its identity, whose
// writer is not still taking up its files): written and synced off the
// window's thread as soon as there is room for it. Its number: the records
// become durable in this order.
uint64_t journalAppend(std::vector<JournalPiece> pieces);
// Whether records keep the channel's writer's state now: it has a run under
// an identity, and is not still taking up its files. An identity a take-up
// gave is kept before the settings name it: a restart takes a record of it
// only once they do, and until then the channel's blocks are left to the
// device.
bool journalKeeps(int ch);
// A durable record keeps the channel's writer's state (one made since this
// start).
bool journalHoldsState(int ch);
// The ring of a channel whose state records keep took entries since the
// last record.
bool journalRingMoved();
// The journal file went from its path (deleted, renamed, replaced) or was
// changed in it: the journal begins anew, in a new file at the path, with one
// record of these pieces (every line the files may still lack) and every
// channel's whole state. Its number.
uint64_t journalStartAnew(std::vector<JournalPiece> pieces);
// The number the next record will get less one: the newest record handed.
uint64_t journalLastSeq();
// Every record up to this number is on stable storage.
uint64_t journalDurableSeq();
// Records handed and not yet durable (written and synced or still waiting
// for room).
bool journalBusy();
// The result files hold every line of the records up to seq on stable
// storage: their room may be taken again.
void journalFilesDurableThrough(uint64_t seq);
// Of the journal's room, the share that the records whose lines the result
// files may not hold durably yet take (a sync of the files lets go of them).
double journalFill();
// The share of the journal's room taken from record seq to the head (0 when
// seq is no longer in the file).
double journalShareFrom(uint64_t seq);
// The channel's ring changed as a whole (a start cleared it): the next
// record keeps all of it.
void journalRingChanged(int ch);

// At the start, before the writers take up their files, the working
// folder's journal is read once; then for each channel, when the newest
// whole record holds the channel's run under the identity the settings
// keep, the channel's files are brought to what the journal holds (lines
// they lack written, synced) and its writer's state taken from the record;
// else the channel is left to be taken up from its files, nothing of it
// changed. In parts, so that the start-up's take-up runs its files' work off
// the window's thread (writer_resume.h):
//  - journalReadAt: the journal at path read into a state of its own
//    (journalPathNow: the working folder's), on any thread, touching no
//    state of the program;
//  - journalBringFiles: the channel's files brought to that journal (any
//    thread), for the channel's run identity, RAW path and CLK path as the
//    settings keep them: the size of each file then; or the journal is not
//    the truth of the channel's files (nothing of them changed: also when
//    its records of the run name other result files than the settings do,
//    as a journal of a copy of the run folder does); or the repair of some
//    files could not be written (a full disk, a folder that refuses
//    writes), which is no sign the journal is not the truth: the channel
//    goes on from the journal all the same, and what those files lack
//    waits to be written as lines that could not be (result_output.h);
//    `gone`, when given, says before any look at a file why it cannot be
//    reached at all (its folder's drive gone from its place: the folder
//    there is the disk below), 0 when it may be looked at: such a file is
//    neither made nor written, and waits with all the journal holds of it;
//  - on the window's thread, journalTakeRead takes the journal as read (once,
//    unless it was read before: journalWasRead) and journalTakeChannel the channel's writer
//    from its record, with the sizes its files were brought to (false when
//    the journal taken holds no record of the channel).
struct JournalFileSize {
  QString path;
  bool clk = false;
  int64_t size = 0;
};
// A file whose repair could not be written: what the journal holds of it
// from `from` on (the file is to be cut back there before it is written;
// with `create`, it begins with them), and why (the system's error number).
// Where its overflow file holds the first of those lines they stay there
// (`kept`: its whole entries, from `from` to its end), and `bytes` are the
// records' lines that follow them; else `bytes` are all of them.
struct JournalUnwritten {
  QString path;
  bool clk = false;
  bool create = false;
  int64_t from = 0;
  QByteArray bytes;
  int error = 0;
  QString overflow;  // the overflow file that held part of them (empty: none)
  std::optional<JournalOverflowRead> kept;
  // With `create`: the beginning they are, and the name an earlier file at
  // the path goes to (JournalPiece::began, earlierAs).
  uint64_t began = 0;
  int32_t earlierAs = 0;
};
// Lines of a result file lost from its overflow beside the journal (an
// entry damaged, the file cut, replaced or gone) that no record holds: the
// file goes on without them, and they are named by the lines around them
// (the last line before, the first after; either empty where there is
// none), and by the first and last of them where the records say those.
struct JournalLoss {
  QString path;
  QString overflow;
  QByteArray after, before;
  QByteArray first, last;
};
// An earlier file at a result file's path that the lines beginning it
// afresh found there, holding lines of its own: kept beside it under `kept`
// (plat::keepFileBeside), never written over.
struct JournalKept {
  QString path, kept;
};
struct JournalBrought {
  enum class Outcome {
    Brought,      // the files hold what the journal says: `sizes`
    NotTheTruth,  // no record of the run, or a file holds what the journal does not say
    Unwritten,    // the repair of `unwritten` could not be written; the others hold it: `sizes`
  };
  Outcome outcome = Outcome::NotTheTruth;
  std::vector<JournalFileSize> sizes;
  std::vector<JournalUnwritten> unwritten;
  std::vector<JournalLoss> losses;
  std::vector<JournalKept> kept;
  QStringList overflows;  // the overflow files the channel's files were brought to (or wait with)
};
std::shared_ptr<JournalState> journalReadAt(const QString& path);
QString journalPathNow();
JournalBrought journalBringFiles(const JournalState& read, int ch, uint64_t runId, const QString& rawPath,
                                 const QString& clkPath, const std::function<int(const QString&)>& gone = {});
void journalTakeRead(std::shared_ptr<JournalState> read);
// The working folder's journal has been read (or taken as read).
bool journalWasRead();
bool journalTakeChannel(int ch, const std::vector<JournalFileSize>& sizes);

// Whether the journal read holds no record of the channel's run though the
// settings name its identity (`runIds`: the identities they name of every
// channel with a run going), so that records acknowledged since its result
// files' last sync may be missing from them: the journal missing or
// unreadable (no whole record), its newest record holding the channel
// under another identity, or holding none of the runs the settings name, or
// its records of the channel's run naming other result files than the
// settings (RwFlPth, CkFlPth) do, or those of any channel's
// (journalJudgeFolder): another test's. A journal that holds this run's records but none of the
// channel's state (its identity given at a take-up, not yet kept) lacks
// nothing of it: no block of the channel was acknowledged before.
bool journalLacksRun(const JournalState& read, int ch, const PerChannel<uint64_t>& runIds);
// Judges the journal read as a whole (any thread), before any channel is
// brought to it: when its records of a run the settings name (`runIds`, by
// channel, with the RAW and CLK paths the settings keep) name other result
// files than the settings do for any channel, it is another folder's copy
// of this test's journal, and the truth of none of its channels (a channel
// whose lines it holds none of could not tell it by itself).
void journalJudgeFolder(JournalState& read, const PerChannel<uint64_t>& runIds, const PerChannel<QString>& rawPaths,
                        const PerChannel<QString>& clkPaths);

// The working folder's journal as a start found it, for tests: the number
// of the record it was taken from (0: none).
uint64_t journalRecoveredSeq();

// The room the journal at `path` still needs on its disk to take its full
// size (what it holds already counted), and the disk's free room, in bytes
// (any thread; free -1: not known).
struct JournalRoom {
  int64_t needed = 0;
  int64_t free = -1;
  bool lacking() const { return free >= 0 && free < needed; }
};
JournalRoom journalRoomAt(const QString& path);
// A start's look at the working folder's disk for the journal at `path`
// (posted from the window's thread to the journal's worker, ahead of its
// writes): one that cannot take the journal is said at once, as a journal
// write refused for want of that room is; once, until a record is written.
void lookAtJournalRoom(const QString& path);

// On by default; the benchmark that measures what the syncs cost turns
// them off (the records are written, not synced).
void setJournalSyncs(bool on);

// A fresh identity for a run starting on a channel (never 0).
uint64_t newRunId();
