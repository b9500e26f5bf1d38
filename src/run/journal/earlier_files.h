#pragma once
// What a record says of the result files its pieces begin afresh (its
// section JournalSection::EarlierFiles): for each piece that begins a file,
// which beginning it is and under which name an earlier file at its path is
// kept (JournalPiece::began, earlierAs, earlierKeptAs); and the earlier
// files the writer kept under another name than the one a record named
// before (that name was taken). With them a start tells from the journal
// alone where the lines of each earlier pass of a file are, whatever a power
// cut left of the files (journal_start.cpp).
//
// Here too is what both the writer and a start judge an earlier file by
// (holdsOwnLines): whether it holds lines a file begun afresh at its path
// would lose.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

#include "run/writer_state.h"

namespace journal {

// An earlier file kept under another name than its record named: the
// beginning (`began`) of the file at `path` that displaced it, and the
// number of the name it is kept under.
struct EarlierFileMoved {
  QString path;
  uint64_t began = 0;
  int32_t keptAs = 0;
};

// The section's bytes for a record of these pieces and these moves; empty
// when there is nothing to say.
QByteArray earlierFilesSection(const std::vector<JournalPiece>& pieces, const std::vector<EarlierFileMoved>& moved);

// The record's pieces that begin a file get what its section says of them
// (a section that does not read whole says nothing).
void readEarlierFiles(JournalRecord& r);
// The moves the record's section names.
std::vector<EarlierFileMoved> earlierFilesMovedIn(const JournalRecord& r);

// Whether a file that holds `have` (all it holds) has lines of its own that
// a file begun afresh with `beginning` at its path would lose: not when each
// of its bytes is the new file's own (or a NUL a power cut left) and it is no
// longer, nor when it holds no record line (nothing but NUL bytes and blank
// lines, or a header alone up to its column titles, in either language), nor
// when every line it holds past a header is one of the new file's. Text
// without column titles is a file of its own where a line of it is not one
// of the new file's.
bool holdsOwnLines(QByteArrayView have, QByteArrayView beginning);

}  // namespace journal
