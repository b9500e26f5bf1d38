#pragma once
// The block journal's file, on the journal's worker (a storage worker of its
// own): opened (its room taken) or made anew, its records written and
// synced, and read back through its path, so the file the program writes
// is judged by what it holds (block_journal.h).
//
// Only what the file at the path holds makes the journal gone (missing
// there, another kind of entry, shorter than written, or its records not
// as written). What a descriptor says of itself never does: a look, a read,
// a write or a sync through it that says ENOENT or ESTALE has the file at
// the path opened anew and judged (a share that gives its files new inode
// numbers at a listing or now and then answers a look through the old
// number so, and the file there is the journal still), and a look or a read
// that fails tells nothing either way: it fails as a write does, and is
// tried again a second later.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/storage_worker.h"
#include "run/journal/block_journal.h"
#include "run/writer_state.h"

namespace journal {

// The journal's worker.
plat::StorageWorker& journalWorker();

// A result file and what the program wrote of it: a file shorter than that
// lacks lines (put back from an older copy, cut from outside).
struct WrittenFile {
  QString path;
  int64_t size = 0;
};

struct WriteJob {
  QByteArray path;
  std::vector<std::pair<int64_t, QByteArray>> records;
  bool sync = true;
  uint64_t generation = 0;  // the program's state that handed it
  bool anew = false;        // the journal is made anew with these records
  // The records a restart needs from the file before these are written
  // (durable ones), and once they are durable (these among them).
  std::vector<JournalPlaced> needed, neededAfter;
  std::vector<WrittenFile> files;  // with a renewal: the result files, to be looked at once it is durable
  // The result, read on the window's thread once the job ended: the
  // system's error number of a failure (0: none).
  int failure = 0;
  bool gone = false;     // the journal at the path is not the one written, or does not hold its records
  QStringList shorter;   // the result files shorter than what the program wrote
  QStringList goneFiles;  // the result files no longer there
  // The journal could not take its full size for want of room on its disk:
  // what it needs and what is free (else not lacking).
  JournalRoom room;
};

// Writes the job's records (or makes the journal anew with them) and reads
// back what the file at the path holds, on the journal's worker.
void runWrite(WriteJob& job);

// On the journal's worker: the room the journal at `path` still needs on
// its disk (journalRoomAt), a journal an earlier state of the program (of
// generation other than `generation`) left open let go of first, so the
// room a removed one held counts as free.
JournalRoom lookAtRoom(const QString& path, uint64_t generation);

// Reads `size` bytes of the file open on fd at `at` into `out`, going on
// after interruptions (any thread): false when they are not all there.
bool readAt(int fd, int64_t at, QByteArray& out, int64_t size);

// Writes all of `data` at `at` into the file open on fd, going on after
// interruptions (any thread): 0, or the system's error number (ENOSPC for
// a write that took nothing).
int writeAllAt(int fd, QByteArrayView data, int64_t at);

}  // namespace journal
