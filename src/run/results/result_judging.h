#pragma once
// Every result file is judged by what it holds against what the program
// wrote to it: its size and the bytes the program wrote last. The result
// files' writer judges a file before each write to it, and the syncs judge
// each file of their round (and every file a test going on still writes)
// after its sync, never on the window's thread. A file that does not end as
// the program wrote it (put back from an older copy, cut short, deleted,
// written over) is mended: its lines are held (its channel's
// acknowledgements do not wait: the journal keeps them), and once no write
// of it is under way the writer brings it back to what the program wrote,
// from what the program still holds of it: the lines not yet known durable
// (which the journal's records hold too) and the lines its buffer keeps for
// the charts (a RAW file's cycle, the CLK file). The file keeps what it
// holds up to its last line that is the program's own, and the lines after
// that are written back in order; the held lines follow as ever. Lines the
// program no longer holds (the file put back from a copy older than what
// its buffer and its journal keep) are gone from it for good: the file goes
// on after the lines it has, and one message names them.
//
// One message names the files mended while no other mending is under way,
// each once, and the records that are gone for good, if any, saying to note
// them with the test. A file the journal's renewal message has named
// already is named again only when records of it are gone for good.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "run/result_state.h"

// What a result file ends in as the program wrote it: its size, and the
// bytes before that end (at most kFileTailBytes; empty: not known, the
// size alone judges).
struct FileEnd {
  int64_t size = -1;
  QByteArray tail;
};
inline constexpr int kFileTailBytes = 128;

// The end the file has before its piece `index` (its pieces from `index` on
// not yet in it): the offset of that piece, with the bytes of the pieces
// before it (or what the last sync left known: ResultFileState::syncedTail).
// `index` may be the number of pieces: the file's end after them all.
FileEnd fileEndBefore(const ResultFileState& f, std::size_t index);
// The end after every piece written to the file (its Written pieces), or
// what the last sync left known when none is.
FileEnd fileEndWritten(const ResultFileState& f);
// What is known durable in the file: its size at its last good sync (or
// mending, or as a start found it), with the bytes before that end when
// they are known. A sync that failed may have dropped anything after it.
FileEnd fileEndDurable(const ResultFileState& f);

// Any thread: whether the file open on fd ends as `end` says, read with
// one call (the tail and one byte past it). `exact`: nothing past the end
// (a write goes there next); else the file may have grown past it (lines
// written since it was looked at) as long as the bytes before it are the
// program's. A descriptor that cannot be read (opened for writing only)
// is judged by its size alone; one whose file a share removed at once
// (plat::saysFileGone) does not end so.
bool fileEndsAs(int fd, const FileEnd& end, bool exact);
// The same for the file at `path`, opened anew for the look: a file gone
// does not end so; one the program may not read any more says nothing
// (true).
bool fileAtPathEndsAs(const QString& path, const FileEnd& end);

// --- On the window's thread ---

// A file the syncs judge although it has nothing to sync: the RAW file of
// the cycle or the CLK file of a channel whose test goes on, once it is
// made (none whose first lines, which make it, are not yet written).
bool judgedAtSyncs(const QString& path, const ResultFileState& f);

// A write or a sync found the file at path not ending as the program wrote
// it: its lines are held from now on, and once no write of it is under way
// it is brought back to what the program wrote. Called again while it is
// held (a write of the file ended, the channel's held lines tried again),
// it hands the mending to the writer once that can be.
void mendResultFile(const QString& path);
// The renewal of the journal named these result files (shorter than what
// the program wrote to them, or gone): they are mended now, and their
// mending's message names them again only for records gone for good.
void mendNamedResultFiles(const QStringList& paths);
// A file is being mended (its lines held until it is).
bool resultFilesMending();
// Counts the mendings that ended since the program started: the close
// syncs the files again after one.
uint64_t resultMendingsEnded();

// --- Provided by result_hand_over.cpp ---

// Runs `job` on the result files' writer after every write handed to it
// before, with the writer's own descriptor of `path` closed and its earlier
// failures forgotten (not at all where the file's folder no longer lies
// where it lay: its drive went, and nothing is made under its place); then,
// on the window's thread, `done(ok)`, `ok` being what the job returned;
// when it failed (the file's folder or drive gone, so no file can be made
// there, or its drive full or failing) the file waits, before `done`, as
// after a failed sync (said with its trouble, its lines beside the journal
// past its carry, its channel's acknowledgements going on), and once it
// takes lines again it is cut back to what is known durable in it and
// judged anew (a folder put back as it went, or as its last good sync left
// it, needs no mending).
void postResultFileMending(const QString& path, std::function<bool()> job, std::function<void(bool ok)> done);
// The file was mended: its held lines are handed to the writer again (a
// file whose writes failed before takes lines again only once they are
// written: its channel waits until then) and a sync of the files is asked
// for (what was written back is not durable yet).
void resultFileMended(const QString& path);
