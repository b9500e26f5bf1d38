#pragma once
// Lines of the RAW and CLK result files. Every line for a result file goes
// out through here: straight to the file when nothing is held for it, else
// behind the held lines, in order. A line that cannot be written (a full
// disk, a folder gone) leaves no torn piece in the file and is held with
// every later line of that file until an attempt writes them; a channel with
// held lines has records whose lines are not on disk yet, which the record
// writers therefore do not acknowledge. A line written reaches stable
// storage through the next commit (commitResultLines), which the end of each
// device record block starts, off the window's thread; the block's
// acknowledgement stands once the commit has ended.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/file_sync.h"

enum class ResultFile { Raw, Clk };

// Appends text to the channel's RAW or CLK file at path, after whatever is
// held for that file; a closed file is reopened for appending and stays
// open. A failure is reported once per channel and file until a write
// succeeds again (the result files' "could not be opened" and "Failed to
// add data" messages). An empty path owes nothing. True when the line is on
// disk.
bool writeResultLine(int ch, ResultFile kind, const QString& path, const QString& text);

// Creates the file at path afresh (emptied) with the lines as its beginning,
// after whatever is held for the channel's file, and leaves it open. Lines
// that could not be written are held like any other, without a message of
// their own (the caller reports a header that failed). True when all are on
// disk.
bool writeNewResultFile(int ch, ResultFile kind, const QString& path, const QStringList& lines);

// Writes what is held for the channel's files; true when nothing is held any
// more. When lines had to be given up meanwhile (more than could be held),
// one message says which.
bool writeHeldLines(int ch);

// True when lines of the channel's RAW or CLK files wait to be written.
bool resultLinesHeld(int ch);

// Forgets what is held for the channel's RAW or CLK file (the headers of a
// start that did not happen).
void dropHeldLines(int ch, ResultFile kind);

// Starts bringing every line written since the last commit to stable
// storage, with the companion's files (commitCompanion below), and
// returns at once: each file's data and the folder of each file created
// since are synced together off the window's thread (plat::syncTogether),
// so the commit costs about one sync's wait however many files it holds.
// The commit ends on the window's thread. A file whose sync fails is cut
// back to where the lines not known durable began (the failed commit's and
// every later one's) and they are held, in order, as lines that could not
// be written, so its channel's records are not acknowledged until they are
// written again and synced; the failure is reported once until a sync of
// the file succeeds. The lines of a file are also committed when
// kUnsyncedLinesMax of them wait, so those that no block commits (the
// program's own records) stay few.
//
// `durable`, when given, runs once every line of the channels' files
// written so far (bit k for channel k) and every file added is on stable
// storage: at once when none of them waits for a commit, else on the
// window's thread when the last commit it waits for ends; `failed` runs
// instead as soon as one of those commits fails.
void commitResultLines(uint16_t channels = 0, std::function<void()> durable = {}, std::function<void()> failed = {});

// Data beside the result files that the commit of a block makes durable
// together with its lines (the block journal, which says where each device
// block's lines stand): when commitResultLines takes a commit, `part` gives
// the files of it that wait to be made durable (nothing when none does) and
// what to tell, on the window's thread, once that commit has ended and with
// whether it succeeded (commits end in the order they began). A failed sync
// of such a file fails the commit. Set once by its owner.
struct CommitPart {
  std::vector<plat::SyncTarget> files;
  std::function<void(bool)> ended;
};
struct CommitCompanion {
  std::function<std::optional<CommitPart>()> part;
};
extern CommitCompanion commitCompanion;

// True while a commit is under way.
bool resultCommitsUnderWay();

// Serves the event loop (the window paints; see plat::serveEventsUntil)
// until no commit is under way or boundMs has passed: true when none is.
// A sync that hangs (a share gone) is left to its thread after the bound.
bool awaitResultCommits(int boundMs);

// On by default; the benchmark that measures what the syncs cost turns them
// off (commitResultLines then does all but the syncs).
void setResultSyncs(bool on);
