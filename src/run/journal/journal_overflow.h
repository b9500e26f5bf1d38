#pragma once
// The journal's overflow: lines of result files that cannot take them (a
// full disk, a share that fails its syncs) for longer than the journal
// carries them, kept durably beside the journal on its own disk, so that a
// channel's storage failing for a weekend holds only that channel and no
// device's memory fills while the PC has room.
//
// The journal carries what waits for a file (result_output.h) up to
// `carryBytesMax` over every waiting file. Past that the oldest waiting
// lines of each such file, whose journal records are durable, go into the
// file's overflow file (`Blocks.jrn.wait-<16 hex digits>` beside the
// journal, named by the run's identity and the result file's path), as a
// database's write-ahead store: a header naming the run, the channel and
// the result file, then entries in the order the lines go, each with its
// place in the result file and a checksum over it. Once an entry is synced
// the lines leave the program's memory and their journal records may be
// let go; so one sync of the overflow file goes per `carryBytesMax` of a
// waiting channel's lines, none for healthy channels. A new overflow file is
// written as `<name>.new`, synced and renamed over the name (the folder
// synced), so a start never finds one half made; later entries are
// appended at its end, a torn one (a cut inside its write) ending what a
// start reads.
//
// Once the file takes lines again its lines are taken back from the
// overflow a slice at a time (`kOverflowSlice`), written ahead of every
// later line and synced before the next slice is taken back, so memory
// stays flat however long the wait was; the overflow file is removed (the
// folder synced) once the result file holds every line of it durably.
//
// A start reads every overflow file beside the journal before the
// journal's records (journal_start.h): what it holds of a file comes
// before the records that follow it; a file the start brings to that is
// synced and its overflow removed. An overflow found changed while the
// start brings its file to it (an entry no longer whole, or not where the
// one before ended) is taken only as far as it can still be read, the
// records' lines going on right after that and the loss said, and is not
// removed. An overflow file no channel's run takes (an earlier run's under
// the same file name, a run the settings no longer name, one found changed,
// one that cannot be read) is judged by what it holds
// (`settleLeftOverflow`): removed where its result file holds every line
// of it (synced) or it holds none, else moved aside to
// `Blocks.jrn.kept-...`, which no start reads as waiting lines, so the one
// message that names it, with what it holds, comes once; none of its lines
// goes into a result file.
//
// The journal's disk is watched at every move: below `kOverflowRoomLow`
// of free room one message says so, once, and when it has no room for a
// move the channels of the files whose lines could not be kept wait
// (their acknowledgements, `overflowHeldChannels`), and one message says
// that; the move is tried again every second.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "run/journal/block_journal.h"
#include "run/result_state.h"
#include "run/writer_state.h"

// What the journal carries over every file that cannot take its lines, by
// default: an eighth of it, so a record that keeps them anew fits beside
// the others' records (and the one that kept them before).
inline constexpr int64_t kCarryMax = kJournalBytes / 8;
// The lines of a file taken back from its overflow at a time (while it
// still cannot take them, the first entry alone, to try it).
inline constexpr int64_t kOverflowSlice = 256 * 1024;
// Consecutive waiting lines go into the overflow as entries of at most this
// many bytes.
inline constexpr int64_t kOverflowEntryBytes = 64 * 1024;
// Below this much free room on the journal's disk the program says so.
inline constexpr int64_t kOverflowRoomLow = 256LL << 20;

// The overflow file of the result file `resultPath` of run `runId`, beside
// the journal at `journalPath`.
QString overflowPathFor(const QString& journalPath, uint64_t runId, const QString& resultPath);

// --- The file format (any thread) ---
struct OverflowEntry {
  int64_t offset = 0;  // where the lines go in the result file
  uint64_t id = 0;     // the piece they were (ResultPiece::id)
  bool create = false; // they begin the result file afresh
  QByteArray bytes;
};
QByteArray encodeOverflowHeader(uint64_t runId, int ch, bool clk, const QString& resultPath);
QByteArray encodeOverflowEntry(const OverflowEntry& e);
// The header at the start of `data`: its length (0: none whole).
int64_t decodeOverflowHeader(const QByteArray& data, uint64_t& runId, int& ch, bool& clk, QString& resultPath);
// The entry at `at`, if a whole one is there: its length (0: none).
int64_t decodeOverflowEntry(const char* data, int64_t avail, OverflowEntry& e);

// --- What the journal's records say of the overflows ---
// An overflow file as a record names it (JournalSection::Overflows): its
// name beside the journal, the result file and channel its lines are of,
// and the stretch [from, to) of that file it holds durably (`create`: they
// begin it), with its first and last line. A start that finds the file
// harmed, replaced or gone knows from this what was lost with it.
// Where the lines the record's chain holds of the file begin within it
// (`recordsFrom`; `to` where the chain holds none of its lines) and the
// line before them (none at `from`): the last line that only the overflow
// holds.
struct OverflowNamed {
  QString name;
  QString path;
  int ch = 0;
  bool clk = false;
  int64_t from = 0, to = 0;
  QByteArray firstLine, lastLine;
  int64_t recordsFrom = 0;
  QByteArray lineBefore;
};
// The section a record placed while lines wait beside the journal carries,
// its chain beginning at record `base`: each overflow of the result files
// now, as far as its moves are durable (the window's thread). Empty: none.
QByteArray overflowSection(uint64_t base);
// The overflows a record's section names; none where it is not whole.
std::vector<OverflowNamed> decodeOverflowSection(const QByteArray& bytes);

// Every overflow file beside the journal at `journalPath` (any thread):
// what each holds of its result file, as one stretch of its whole entries
// up to its first entry that is not whole (each judged by its checksum,
// read one at a time), or that it cannot be read (no header naming a run
// and a result file). One that holds no line at all (its header alone) is
// listed too, with an empty stretch (`at == end`, not `broken`).
std::vector<JournalOverflowRead> readOverflowsBeside(const QString& journalPath);
// Where a reading of an overflow's stretch found the file no longer as the
// start read it (an entry no longer whole, or not where the one before
// ended): the place in the result file its whole entries before that
// reach (`to`), where they end in the overflow file (`end`), and the last
// of them (its piece and its last line; none when not one was whole).
struct OverflowChange {
  bool found = false;
  int64_t to = 0, end = 0;
  uint64_t lastId = 0;
  QByteArray lastLine;
};
// The entries of the stretch a start found in an overflow file, read again
// one at a time (any thread): `take` gets each one's place in the result
// file and its lines, in order, until it says false. False when an entry
// is no longer whole as it was found, or does not follow the one before
// (the file replaced meanwhile): then `change`, when given, says where.
bool eachOverflowEntry(const JournalOverflowRead& r, const std::function<bool(int64_t, const QByteArray&)>& take,
                       OverflowChange* change = nullptr);
// What a start did with an overflow file no channel's run took: removed
// (every line it holds is in its result file, synced there, or it holds
// none), or kept under a name of its own beside the journal (`keptAs`,
// `Blocks.jrn.kept-...`, which no later start reads as waiting lines, so
// it is named once), with what it holds: the result file and channel its
// header names and the first and last of its lines (`readable`), and
// whether bytes past them could not be read (`cut`).
struct OverflowSettled {
  bool removed = false;
  QString keptAs;
  bool readable = false;
  int ch = 0;
  QString path;
  QByteArray firstLine, lastLine;
  bool cut = false;
};
// Judges an overflow file no channel's run took at a start (a storage
// worker's thread), by what it holds: each whole entry compared with the
// bytes of its result file at its place (a file whose folder `gone` says is
// gone is not looked at). Removed when the file holds every line of it
// and a sync of the file goes; else kept aside and said what it holds.
OverflowSettled settleLeftOverflow(const JournalOverflowRead& r, const std::function<int(const QString&)>& gone = {});
// Removes an overflow file, its folder synced so the removal outlives a
// power cut (a storage worker's thread).
void removeOverflowFileNow(const QString& file);

// --- On the window's thread ---

// Moves the waiting lines past what the journal carries into their
// overflow files: called at each journal record and each try of the
// waiting lines.
void overflowWaitingLines();
// What the journal carries in force: carryBytesMax, or kCarryMax.
int64_t journalCarryBound();
// The bytes of the file's waiting lines the journal carries (those kept in
// the program's memory with their records, not those taken back from the
// overflow).
int64_t journalCarriedBytes(const ResultFileState& f);
// The file's waiting lines go to its overflow at the next look (the
// journal carries more than it should, and they can go there): a try of
// them waits for that.
bool overflowMoveDue(const ResultFileState& f);
// The lines the file is to be written next lie in its overflow: the next
// slice of them is taken back (once no line taken back before waits to be
// written or synced), and then handed to the writer.
void takeBackOverflow(const QString& path, ResultFileState& f);
// A write of the file ended well: the lines taken back from its overflow,
// all written, are synced (the file's own sync) before the next slice comes
// back or the overflow goes.
void overflowAfterWrite(const QString& path, ResultFileState& f);
// A sync of the file ended: its overflow goes once the file holds every
// line of it durably, else the next slice is taken back.
void overflowAfterSync(const QString& path, ResultFileState& f);
// A start could not write into the result file at `path` what it lacks,
// the first of it in its overflow file (`kept`, as the start read it): those
// lines stay there, to be taken back a slice at a time once the file takes
// lines again, as while the test runs (the file is cut back to where they
// begin first). Called once the file waits with the lines that follow them
// (holdResultFile), numbered past the overflow's (numberPiecesPast).
void overflowKeptByStart(const QString& path, const JournalOverflowRead& kept);
// A start could not write into the result file at `path` what its overflow
// file `file` held (with the journal's lines, up to `to`): they wait in
// memory, and the file goes once the result file holds them durably.
void overflowLeftByStart(const QString& path, const QString& file, int64_t to);
// The channels whose waiting lines the journal's disk had no room for
// (a bit each): their acknowledgements wait for their lines.
uint16_t overflowHeldChannels();
// The overflow jobs under way.
int overflowWorkUnderWay();
// The syncs the overflow made since the program started (its files' and
// their folder's), for a benchmark.
uint64_t overflowSyncCount();
// The overflows' syncs on or off (with the journal's, for a benchmark).
void setOverflowSyncs(bool on);
