#pragma once
// Lines of the RAW and CLK result files. Every line for a result file goes
// out through here: straight to the file when nothing is held for it, else
// behind the held lines, in order. A line that cannot be written (a full
// disk, a folder gone) leaves no torn piece in the file and is held with
// every later line of that file until an attempt writes them; a channel with
// held lines has records whose lines are not on disk yet, which the record
// writers therefore do not acknowledge. A line written reaches stable
// storage at the next commit (commitResultLines), which the end of each
// device record block makes before the block's acknowledgement stands.
#include <QString>
#include <QStringList>
#include <functional>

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

// Brings every line written since the last commit to stable storage: the
// data of each file written since (fdatasync, all files' write-back started
// first so one commit of the file system serves them) and the folder of
// each file created since. A file whose sync fails is cut back to where its
// unsynced lines began and they are held, as lines that could not be
// written, so its channel's records are not acknowledged until they are
// written again and synced; the failure is reported once until a sync of
// the file succeeds. True when every sync succeeded. The lines of a file
// are also synced when kUnsyncedLinesMax of them wait, so those that no
// block commits (the program's own records) stay few.
bool commitResultLines();

// Data beside the result files that each commit makes durable together with
// their lines (the block journal, which says where each device block's
// lines stand): while `pending` says it has writes to make durable, the
// commit starts its write-back with the files' (`startSync`) and waits for
// it with theirs (`sync`); a failed `sync` fails the commit. Set once by
// its owner.
struct CommitCompanion {
  std::function<bool()> pending;
  std::function<void()> startSync;
  std::function<bool()> sync;
};
extern CommitCompanion commitCompanion;

// On by default; the benchmark that measures what the syncs cost turns them
// off (commitResultLines then does all but the syncs).
void setResultSyncs(bool on);
