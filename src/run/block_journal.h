#pragma once
// The block journal: a small file beside the settings (Blocks.jrn in the
// working folder) in which the record writers keep what a restart must know
// exactly and cannot tell from the result files alone:
//  - which RAW file each channel of a run writes (its cycle, under the
//    result name the settings keep), named at the run's start and after
//    every device record block, so a file of the same name that an earlier
//    test left is never taken for the run's, whatever its times;
//  - where the RAW lines of each channel's last device block begin and end,
//    with that block's number on its link, so that after a crash only the
//    records of the block in flight (written, its acknowledgement perhaps
//    never sent) are repeats, however alike other records print; and the
//    writer's running Q, E, step time and cycle sums there, exactly, where
//    the file keeps rounded texts (a clock column past 99 h shows minutes);
//  - where each of the last two settings saves left every RAW file, with a
//    fingerprint of the saved settings, so a resume replays exactly the
//    lines the loaded settings do not know.
// The journal is written at the end of each device block and made durable
// by the same commit as the block's lines (result_output.h), so it is never
// behind an acknowledgement. Records, each whole with a sequence number and
// a checksum, go into 64 slots in turn, never over the last one known
// durable while the commits of later ones are under way: a write a power cut
// tears leaves the one before it.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>

#include "run/writer_state.h"

// The journal file's name in the working folder, the size of a record's
// slot in it and the number of slots the records go into in turn.
inline constexpr char kJournalName[] = "Blocks.jrn";
inline constexpr int kJournalSlotBytes = 2048;
inline constexpr int kJournalSlots = 64;

// Reads the working folder's journal once after each start of the program
// (a missing or unreadable file reads as empty). True when it holds a
// record.
bool loadBlockJournal();

// What the journal read at the start holds of the run the settings name on
// channel ch (the same result name): nothing when it holds no record of that
// run (no journal, or one of another test).
const JournalChannel* journalRecordOf(int ch);
// The number of the last block that the link of channel ch handled, by the
// journal read at the start; nothing when it names none.
std::optional<uint16_t> journalLinkLast(int ch);
// Where the save that the loaded settings are from left channel ch's RAW
// file, by the journal read at the start; nothing when it is not known.
std::optional<std::pair<int32_t, int64_t>> journalSettingsPlace(int ch);

// A run starts on channel ch, its first RAW file's header written: the
// journal names that file and no block of the channel, and is made durable
// before the start request goes out. False when it could not be: the file
// is then removed, so that no record of an earlier test stands for this run
// (the next write makes it anew).
bool journalRunStart(int ch);

// The channel's RAW file moved to a new cycle's file outside any device
// block (the program's own records): the journal names it (made durable by
// the next commit).
void journalPathMoved(int ch);

// A device's record block holding records of `channels` is handed over
// (RecordBlockAck, a block left to the device aside): where each of their
// RAW files stands before it, and, at the first block of a link since the
// start, which lines read back from the files its records may repeat.
void journalBlockBegin(uint16_t channels);
// A record of the block being handed over, by the head of its line: true
// when it is the next line that the block in flight at the crash left in
// the file (a repeat). The first record that is not ends the channel's
// repeats from the file. Outside a device block (the program's own records)
// nothing is a repeat from the file, and the channel has none left.
bool journalResent(int ch, const QString& head);
// The block's records are handled: the journal says where its lines stand
// and is written (not synced: the commit at the block's end makes it durable
// with the lines); the lines read back at the start are no repeats for
// that link any more.
void journalBlockEnd();

// Fingerprint of the settings lines saved or loaded, which tells which save
// the loaded settings are.
uint64_t settingsFingerprint(const QStringList& lines);
// A settings save of the lines with that fingerprint is about to be
// written: where every recording channel's RAW file stands now, durable
// before the settings files are.
void journalSettingsSaved(uint64_t fingerprint);
