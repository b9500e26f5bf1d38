#pragma once
// What a restart needs of the result files besides their lines and the
// writers' state, kept in every journal record (its sections, journal/
// journal_record.h JournalSection) so that a restart never depends on the
// settings for it (settings of an older build, or whose save failed before
// a crash, lose nothing):
//  - of each channel the record keeps: the highest cycle whose RAW file its
//    run began (rawCyclesBegun) and where the drives of its result folders
//    are mounted (resultDrives);
//  - of each piece that begins a file afresh: which beginning it is and the
//    name an earlier file at its path is kept under (journal/
//    earlier_files.h), the name given before the record is made, so the
//    record of the block that begins the file says where the earlier file's
//    lines go before the block is acknowledged; an earlier file the writer
//    kept under another name (the one given was taken) is said by the next
//    record.
// The settings copy the first two (their "Cycles:" and "Drives:" sections);
// a start takes them from the journal where it holds them
// (restart/writer_resume.cpp).
#include <QString>
#include <cstdint>
#include <optional>

#include "run/result_state.h"
#include "run/writer_state.h"

// The journal's sink (journal_sink.h, recordSections): the record's
// sections, from the result files' state now.
void addRestartSections(JournalRecord& r);

// What a record says of channel ch's run (none: it keeps no such section
// of the channel).
struct ChannelPlaces {
  int32_t cyclesBegun = 0;  // 0: not known
  ResultDrives drives;      // empty: not known
};
std::optional<ChannelPlaces> channelPlacesOf(const JournalRecord& r, int ch);

// The number of the name (plat::keptFileName) an earlier file at `path` is
// to be kept under when a piece begins the file afresh now: past every one
// the program knows kept or still to be kept there.
int32_t earlierNameFor(const QString& path);
// The writer ended a job that began the file at `path` afresh with the piece
// `p` (written, or not yet: it is tried again): an earlier file there kept
// under the name numbered `keptAs` (0: none kept). One kept under another
// name than the piece gave is said by the next record.
void earlierFileEnded(const QString& path, ResultPiece& p, bool written, int32_t keptAs);
// Earlier files kept under other names than their records gave wait for a
// record to say so.
bool earlierFilesToRecord();
