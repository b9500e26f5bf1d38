#pragma once
// What the journal tells the result files, and asks of them: the journal is
// the bottom of the run's parts, as a write-ahead log is, and knows records,
// its file, its start and its overflow, never the result files' writer. What
// it has to say to them goes through this sink of its own, which results/
// fills in as the program starts (result_output.cpp); nothing of the journal
// includes or links a part above it.
//
// What reaches the journal from the files goes the other way, by a call
// down: a sync of the files says which records they hold durably
// (journalFilesDurableThrough), a start brings the files to the records it
// finds (journalBringFiles), a record is handed (journalAppend).
//
// The members are plain function pointers, so the sink is whole (empty)
// before any code of the program runs, whatever order the program's parts
// start in. A program that uses the journal with the sink empty is one
// linked without results/: the journal says so and ends at its first use
// (filledJournalSink).
#include <QString>
#include <QStringList>
#include <cstdint>

struct JournalRecord;

struct JournalSink {
  // Every record up to `seq` is durable: their lines go to their files, and
  // the work waiting for them is settled.
  void (*recordsDurable)(uint64_t seq) = nullptr;
  // Records wait for room: the files are to be synced, so the journal can
  // let go of the records whose lines they then hold.
  void (*syncFiles)() = nullptr;
  // The journal file went from its path or was changed in it: the journal is
  // to begin anew (journalStartAnew) with every line not known durable in
  // its file.
  void (*journalLost)() = nullptr;
  // A renewed journal found these result files shorter than what the program
  // wrote, or gone: they get back what the program still holds of them.
  void (*mendFiles)(const QStringList& paths) = nullptr;
  // Storage work that names its file was handed to a worker: the storage's
  // notice watches it.
  void (*watchStorage)() = nullptr;
  // A start brought the result file at `path` to the journal and synced it:
  // its size, durable.
  void (*fileSizeKnown)(const QString& path, int ch, bool clk, int64_t size) = nullptr;
  // The overflow's news (journal_overflow.h): lines left the program's
  // memory for an overflow file (the journal may let go of their records,
  // and the work waiting on them is settled); lines taken back from it wait
  // at the head of the file's held lines (handed to the writer); a sync of
  // that file alone is wanted (what was written of its overflow).
  void (*overflowLinesMoved)() = nullptr;
  void (*overflowLinesBack)(const QString& path) = nullptr;
  void (*overflowSyncFile)(const QString& path) = nullptr;
  // A record is being made (its pieces and the writers' state in it): what
  // else a restart needs of the result files goes into its sections
  // (journal_record.h, JournalSection), as the result files keep it.
  void (*recordSections)(JournalRecord& r) = nullptr;
};
extern JournalSink journalSink;

// The sink, every member filled in; a program that left it empty ends here
// with a message naming the fault.
const JournalSink& filledJournalSink();
