#pragma once
// The block journal read at a start: the newest record whose chain of needed
// records is whole, and from it each channel's state and the lines its files
// must hold (the repair plan); the start-up's take-up brings the files to it
// (block_journal.h: journalReadAt, journalBringFiles, journalLacksRun).
// Lines that begin a file afresh never write over an earlier file that holds
// others (the writer had not begun the new file before the program ended):
// that file is given the lines the records hold of it, kept beside the path
// (plat::keepFileBeside) and named by the start, and the new file made.
// Where the beginnings name the kept files (earlier_files.h), each earlier
// pass's lines go where the records say, whatever a power cut left of the
// files: to its kept file, to the file at the path then kept, or to a file
// made of them. Without names, a file that holds only what the new one
// begins with (a prefix of it, NUL bytes a power cut left) is the new one,
// taken as it is, and of several beginnings every one but the last is taken
// as done.
#include <QString>
#include <array>
#include <vector>

#include "run/writer_state.h"

namespace journal {

// Reads the journal at path into j (the program's, once, or a state of its
// own off the window's thread): the newest record whose needed records are
// all there, and those records; the room they take stays theirs until a
// newer record that needs none of them is durable.
void readJournalInto(JournalState& j, const QString& path);

// The channel's ring at the chain's last record: its last whole ring and
// the entries the records after it added (the ring `ring` holds when the
// chain keeps no whole one).
void ringAt(const std::vector<JournalRecord>& chain, int ch, std::array<KpBfEntry, kKpBfSize>& ring);

// The record of a chain that keeps the channel's state: its last, or the
// one the last names (a channel whose repair waited); none when the chain
// keeps none. From that record on, the chain holds the lines the channel's
// files must hold.
const JournalRecord* stateRecord(const std::vector<JournalRecord>& chain, int ch);

// The chain's pieces of the channel's files under the run `runId`, in the
// order the lines went: from the record that keeps its state on, when the
// last names one; none of a record that keeps the channel under another
// run.
std::vector<const JournalPiece*> piecesOf(const std::vector<JournalRecord>& chain, int ch, uint64_t runId);

}  // namespace journal
