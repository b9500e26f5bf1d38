#pragma once
// The result files' output (result_output.h) is made of parts, each in a
// file of its own, and this is what they share (the run folder's own; no
// other folder includes it):
//  - result_writer.cpp: the result files' writer and what it keeps of each
//    file on its own thread, and the storage's watch;
//  - result_hand_over.cpp: the lines on the window's side: their pieces, the
//    held lines and their hand-over to the writer, the work waiting for
//    them, and the failures said;
//  - result_syncs.cpp: the syncs' rounds and the tries of the held lines;
//  - result_carry.cpp: how far the records are as the waits count them, and
//    what the journal carries of the lines that wait;
//  - result_new_files.cpp: a Start's new files;
//  - result_output.cpp: the lines into the journal's records, the entry
//    points that span the parts, and the state below.
// Everything here runs on the window's thread but what says otherwise.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "platform/folder_place.h"
#include "platform/storage_worker.h"
#include "run/result_state.h"
#include "run/results/result_judging.h"

namespace resultOutput {

using Stage = ResultPiece::Stage;

// --- Shared state and helpers (result_output.cpp) ---

extern bool syncsOn;
extern int gBlocks;           // device blocks being handed over
extern uint64_t gUnrecorded;  // pieces no journal record holds yet
extern bool gRoundUnderWay;

int64_t monotonicMs();
ResultFileState* fileOf(const QString& path);
ResultFileState& fileFor(int ch, bool clk, const QString& path);

// --- The writer's side (result_writer.cpp): the storage worker that writes
// the result files, and what it keeps (its own thread only) ---

plat::StorageWorker& fileWriter();
void watchStorage();
void writerPost(std::function<void()> job, std::function<void()> done = {}, const QString& file = QString());

struct WriterFiles {
  uint64_t generation = 0;
  std::map<QByteArray, int> open;     // path -> descriptor
  // The file each descriptor is open on (its device and inode, which stay
  // its own while it is open), taken when it was opened.
  std::map<QByteArray, std::pair<dev_t, ino_t>> opened;
  std::set<QByteArray> failed;        // a write failed: later pieces are refused until one is tried again
  std::set<QByteArray> known;         // opened or made here: the writer's files, written until they failed
  // Where each result folder lies (by folder): as it was when a file of
  // it was first opened, or a Start made one there.
  std::map<QByteArray, plat::FolderPlace> places;

  void closeAll() {
    for (auto& [path, fd] : open) ::close(fd);
    open.clear();
    opened.clear();
  }
  void close(const QByteArray& path) {
    opened.erase(path);
    const auto it = open.find(path);
    if (it == open.end()) return;
    ::close(it->second);
    open.erase(it);
  }
  // A job of a state gone (a reset, in tests) leaves nothing open for it.
  void sameState(uint64_t g) {
    if (g == generation) return;
    closeAll();
    failed.clear();
    known.clear();
    places.clear();
    generation = g;
  }
};
WriterFiles& writerFiles();

// Why pieces of a file are not in it: it could not be opened, a write
// failed, the writer refused them behind an earlier failure of the file, or
// the file did not end as the program wrote it (it is mended first); a
// header that failed, and a sync that failed, are reported as such.
enum class Failure { None, Open, Write, Refused, Header, Judged, Sync };

struct WriteJob {
  uint64_t generation = 0;
  uint32_t epoch = 0;  // the file's, when the job was handed
  QByteArray path;
  bool retry = false;
  int64_t cutTo = -1;  // the file is cut back to this size first (-1: not)
  FileEnd expect;      // what the file ends in before the first piece (after the cut)
  struct Piece {
    uint64_t id;
    bool create;
    QByteArray bytes;
    int32_t earlierAs = 0;  // of a piece that begins the file: the name its earlier file is kept under
  };
  std::vector<Piece> pieces;
  // A piece that begins the file afresh keeps an earlier file there that
  // holds lines (keepEarlierFile).
  bool keepEarlier = false;
  // The result: how many pieces are in the file, and why the rest are not
  // (the system's error number).
  size_t written = 0;
  Failure failure = Failure::None;
  int error = 0;
  QByteArray drive;  // where the file's drive is mounted, once known
  QByteArray kept;   // the name the earlier file at the path was kept under (empty: none)
  int32_t keptAs = 0;    // its number (plat::keptFileName)
  uint64_t keptFor = 0;  // the piece that began the file afresh
  // The writer had the file (opened or made it before): an open of it
  // that failed is the loss of a file it was writing (its drive gone from
  // under it, its folder moved away), said as a failed write.
  bool hadFile = false;
};

int appendWhole(int fd, const QByteArray& data);
// On the writer's thread, before a file is opened or made by its path: 0
// when its folder lies where it lay (noted at the first look), else
// plat::kDriveGone: its drive went (the empty mount point, or another
// drive, shows at its place), and nothing of the file is to be made or
// written there. A folder that cannot be looked at is left to the call on
// the file to say why. `drive`, when given: where the folder's drive is
// mounted, once known.
int folderLeftItsPlace(const QByteArray& path, QByteArray* drive = nullptr);
// On the writer's thread: a Start makes a file there, so its folder lies
// where it is now (another drive mounted there is the person's choice);
// plat::kDriveGone, and nothing noted, when the drive it lay on is gone
// from its place (its mount point shows the disk below). `drive`, when
// given: where the folder's drive is mounted, once noted.
int noteFolderPlace(const QByteArray& path, QByteArray* drive = nullptr);
void runWrite(WriteJob& job);
// On the writer's thread, before the file at `path` begins afresh with
// `beginning` (the bytes it is to begin with, as far as they are known): an
// earlier file there that holds lines of its own (journal::holdsOwnLines)
// is made durable and kept beside it under the `from`-th name
// (plat::keptFileName), or the next free one, never written over, and its
// folder synced. 0 (`kept`: the name, or empty when nothing was there to
// keep; `number`: its number), or the system's error number of why it could
// not be kept (then nothing is changed, and the file is not to be begun).
int keepEarlierFile(const QByteArray& path, const QByteArray& beginning, int from, QByteArray& kept, int* number);
void forgetWriterFile(const QByteArray& name, uint64_t generation);

// --- The lines on the window's side (result_hand_over.cpp) ---

void tell(const QString& text);
// The files whose end is not known (their drive gone at the start) looked
// at, off the window's thread, once more: each found at its drive's place
// again learns its size and takes lines from then on.
void lookAtUnknownEnds();
// Where the file's drive is mounted, as the writer found it (empty: not
// known): the file's, and for the channel's current files the one the
// settings keep (resultDrives).
void knowDrive(const QString& path, ResultFileState& f, const QByteArray& drive);
void reportFailure(const QString& path, ResultFileState& f, Failure failure);
void flushSoon();
void settle();
enum class Hand { Durable, Probe, Held };
void handOver(uint64_t seq, Hand hand = Hand::Durable, const QString& only = QString());
void handOverFile(const QString& path, ResultFileState& f, uint64_t seq, Hand hand);
void addPiece(int ch, bool clk, const QString& path, const QString& text, bool create, bool written);
// The writer kept an earlier file at a result file's path under `kept`:
// said in one message with the others kept with it.
void earlierFileKept(int ch, const QString& path, const QString& kept);
// Says the files kept so far once the writer has no work left (the end of
// each of its jobs looks).
void tellKeptOnceIdle();
uint64_t heldRecordOf(const ResultFileState& f);
void failWaiters(int ch, uint64_t firstHeld);
void takesLinesAgain(const QString& path, ResultFileState& f);

// Work that waits for the lines on their way to a file to end their way:
// all written, or held after a failed write. Work of an earlier generation
// is dropped with it.
struct FileAwaited {
  QString path;
  uint64_t generation = 0;
  std::function<void()> then;
};
extern std::vector<FileAwaited> filesAwaited;
bool linesOnTheirWay(const QString& path);
bool linesEndedTheirWay(const QString& path);
void fileLinesMoved(const QString& path);

// --- The syncs (result_syncs.cpp) ---

plat::StorageWorker& fileSyncer();
void tellJournal();
void roundSoon();
void retrySoon();
void syncResultFilesOf(const QString& only);
// A file whose sync failed, or whose drive went: it waits, its lines held
// since its last good sync (`failure`: what is said of it).
void holdSinceLastSync(const QString& path, ResultFileState& f, int error, Failure failure = Failure::Write);
// A mending that could not be written: the file waits as after a failed
// sync, its lines held since its last good sync.
void mendingFailed(const QString& path, ResultFileState& f, int error);

// --- The carry (result_carry.cpp) ---

// How far the records are as the wait `until` counts them: Written, every
// line of them of `channels` (0: every channel) written; Durable, durable and none held of `channels` (0:
// every channel); Carried, durable and none held of the channels of
// `channels` whose runs the journal does not keep. While the waiting lines
// pass what the journal carries, the lines held of any channel hold both of
// the last.
struct Reached {
  uint64_t durable;
  PerChannel<uint64_t> unwritten, held;
  bool full;
  uint16_t refused;  // channels whose lines the journal's disk had no room for
  Reached();
  uint64_t by(ResultWait until, uint16_t channels) const;
};

void carryHeldLines(uint64_t seq);

}  // namespace resultOutput

// The overflow's news to the result files, told through the journal's sink
// (journal_sink.h), which result_output.cpp fills in (result_carry.cpp):
// lines left the program's memory for an overflow (the journal may let go of
// their records, and the work waiting on them is settled); lines taken back
// from the overflow wait at the head of the file's held lines (handed to the
// writer: a try, if the file still waits); a sync of that file alone (what
// was written of its overflow).
void overflowLinesMoved();
void overflowLinesBack(const QString& path);
void overflowSyncFile(const QString& path);
