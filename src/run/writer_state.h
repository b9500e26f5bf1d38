#pragma once
// State of the record writers: the ring of each channel's last records (to
// drop repeats) and the running step and cycle results. Both are kept in the
// settings file, so a writer restarted during a test continues where it was.
//
// What is here: the record writers' ring of each channel's last 92 records
// (KpBf, with a count of the entries each took, KpBfAdded), which of its
// entries belong to records whose lines are held (ringHeld), the ring as it
// was before each block whose journal record has not settled yet
// (ringUndurable), the running step and cycle results (RsltPrm), what the
// writer keeps of the step running in each RAW buffer (rawStepScan: the first
// line's values, running sums and the voltage's new lows), so a step's end
// reads no line but the last (a restart's read-back makes it of the file's
// lines off the window's thread), and a scan of a channel's step being made
// on a worker where that one does not hold the step (stepScanUnderWay), the
// line each channel's next record is judged against, kept as the lines come
// (rawJudged, judged_lines.h), and that line being found on a worker
// (judgingUnderWay); the block journal as the program keeps it (journalState:
// the records in the file a restart may need, those on their way or waiting
// for room, and what a start read) and the writers that have yet to take up
// their files from the files alone (writerResume).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/channels.h"

constexpr int kKpBfSize = 92;

// One stored record of the ring.
struct KpBfEntry {
  int32_t KpBfClk = 0;   // cycle
  uint8_t KpBfStp = 0;   // step index as received
  uint8_t KpBfMd = 0;    // mode code
  double KpBfTm = 0.0;   // time since the step's start, s
  double KpBfESR = 0.0;  // Ohm
  double KpBfU = 0.0;    // V
  double KpBfI = 0.0;    // A
  double KpBfT = 0.0;    // degC; written by the five-value writer only
};

extern PerChannel<std::array<KpBfEntry, kKpBfSize>> KpBf;
extern PerChannel<int32_t> KpBfWr;      // next write position, 0..91
extern PerChannel<int32_t> KpBfLstClk;  // cycle of the previous stored record, 0 = none
// Entries the ring of each channel took since the program started (not
// stored): the journal keeps the entries each record added.
extern PerChannel<uint64_t> KpBfAdded;

// The ring entries of the records whose lines are not all on disk yet, for
// as long as lines of the channel's files are held (not stored).
struct KpBfHold {
  int32_t first = -1;     // ring position of the first of them; -1: none
  int32_t count = 0;      // entries from there on, that one included (at most the ring's size)
  int32_t lastCycle = 0;  // KpBfLstClk before the first of them
};
extern PerChannel<KpBfHold> ringHeld;

// The ring as it was before each device block (or serial tick) whose
// journal record is not settled yet (durable, and its lines written to their
// files), oldest first: the settings file keeps the ring without the records
// since (ringToSave), as for held lines, since a start that cannot take the
// journal goes on from the files alone (not stored).
struct KpBfPending {
  uint64_t record = 0;    // the block's journal record
  uint16_t channels = 0;  // bit k: the block holds records of channel k
  PerChannel<int32_t> wr{};
  PerChannel<int32_t> lastCycle{};
};
extern std::vector<KpBfPending> ringUndurable;

// The channel's writer has yet to take up its files (a start of the program
// in the middle of a run that the block journal could not give): before its
// next record, its state is brought up to where the files end (not stored).
extern PerChannel<uint8_t> writerResume;

// A channel's writer state as the settings gave it before its writer took
// up its files from the files alone: its ring and running results. Until a
// durable journal record keeps the state the take-up brought up, a
// settings save keeps this one instead (ringToSave, prmToSave): the saved
// ring then tells the next take-up where to begin, and the saved sums hold
// none of the lines it takes up again (not stored).
struct WriterBeforeTakeUp {
  bool held = false;
  std::array<KpBfEntry, kKpBfSize> ring{};
  int32_t wr = 0, lastCycle = 0;
};
extern PerChannel<WriterBeforeTakeUp> writerBeforeTakeUp;

// What the writer keeps of the step that runs in a channel's RAW buffer, so
// the step's end needs no pass over its lines (not stored): the first
// line's values and the running sums over the step's lines, in order.
struct RawStepScan {
  int32_t firstRow = -1;  // the buffer's row of the step's first line; -1: not known
  int32_t lastRow = -1;   // the row of the last line taken in
  // The rows are those the buffer had while its file was read back at
  // start (plat::Memo::endLines): they no longer hold once it is in.
  bool whileRead = false;
  double uFirst = 0.0, iFirst = 0.0;
  double tPrev = 0.0, u = 0.0, esr = 0.0, temp = 0.0;  // h, V, and the last values read
  double esrSum = 0.0, esrTime = 0.0, tSum = 0.0, tTime = 0.0;
  // (U, time in h) of each line whose voltage is below that of every line
  // before it in the step: the first line below any level is among them.
  struct Fall {
    double u, t;
  };
  std::vector<Fall> falls;
};
extern PerChannel<RawStepScan> rawStepScan;
// A scan of the step that ends in a channel's RAW buffer is being made on a
// worker, the scan kept not holding that step: the channel's device blocks
// are left to the device until it is in (not stored).
extern PerChannel<uint8_t> stepScanUnderWay;

// The line a channel's next record is judged against (its RAW buffer's last
// record or column-title line), kept as the lines come, so no record goes
// back through the buffer's lines (not stored): it holds for the buffer as
// it was `rows` lines long (of those it knows while its file is read back,
// `whileRead`: plat::Memo::endLines), replaced as a whole `replacements`
// times, in the state's `generation`; the lines added since are looked at
// when the next record comes.
struct RawJudged {
  bool known = false;
  uint64_t generation = 0;
  uint64_t replacements = 0;
  bool whileRead = false;
  int32_t rows = 0;
  int32_t row = -1;  // the line's row; -1: none among those rows
  QString text;
};
extern PerChannel<RawJudged> rawJudged;
// That line is being found on a worker, among more lines than a record may
// go through: the channel's device blocks are left to the device, and the
// program's own records wait, until it is known (not stored).
extern PerChannel<uint8_t> judgingUnderWay;

// --- The block journal (block_journal.h) as the program keeps it (not
// stored in the settings: it is its own file) ---

// A piece of a result file: bytes (whole lines, as the file holds them) at
// an offset of the file at path, the channel's RAW or CLK file; `create`
// when the file begins afresh with it (at offset 0). A piece that begins its
// file afresh says which beginning it is (`began`: the record it was first
// recorded in, kept by each record that holds it again) and where an
// earlier file at its path goes (`earlierAs`: the number of its kept name,
// plat::keptFileName; 0: it is not kept, a Start's file the person was
// warned of), and where it went (`earlierKeptAs`, once the writer kept it
// under another name: one taken). Those go in a section of the record
// (journal/earlier_files.h).
struct JournalPiece {
  QString path;
  uint8_t ch = 0;
  uint8_t clk = 0;
  uint8_t create = 0;
  int64_t offset = 0;
  QByteArray bytes;
  uint64_t began = 0;
  int32_t earlierAs = 0;
  int32_t earlierKeptAs = 0;
  bool operator==(const JournalPiece&) const = default;
};
// A channel's writer as a journal record keeps it, exactly.
struct JournalCheckpoint {
  uint64_t runId = 0;
  uint8_t ended = 0;   // the run ended: its files are closed and its paths cleared
  int32_t cycle = 0;   // the cycle of the RAW file the run writes
  uint8_t saveOn = 0;  // RwSvOn
  QString endText;     // EndTxt
  int32_t ringWr = 0, ringLastCycle = 0;
  std::array<uint8_t, 5> codes{};    // RsltPrm's ESR and step codes of the channel
  std::array<double, 15> values{};   // its running values
  std::array<int32_t, 5> counts{};   // its counts
  // The entries the record's block put into the ring, by position; or, with
  // `whole`, the whole ring (kKpBfSize entries; empty otherwise, so a record
  // waiting for the storage holds only what it adds).
  std::vector<std::pair<uint8_t, KpBfEntry>> ringEntries;
  bool whole = false;
  std::vector<KpBfEntry> ring;
};
// A record as it was read back.
struct JournalRecord {
  uint64_t seq = 0;
  uint64_t base = 0;  // the oldest record it needs (its own lines' and rings' chain)
  int64_t at = 0, bytes = 0;
  std::array<std::optional<JournalCheckpoint>, kChannels> ch{};
  std::vector<JournalPiece> pieces;
  // In a journal an earlier build left, a channel that waited for its
  // repair kept its state, and the lines its files lacked, in one record of
  // the chain: the later records name that record here instead of
  // repeating them (0: none). Records written now never do.
  std::array<uint64_t, kChannels> heldIn{};
  // What else a restart needs that the record carries, each under its tag
  // (journal_record.h, JournalSection): the bytes its owner made. A reader
  // passes over a tag it does not know, so a record a newer build wrote
  // still reads.
  std::map<uint16_t, QByteArray> sections;
};
// A record in the file a restart may still need, or one on its way there:
// its place, the pages it takes, the oldest record it needs, and what it
// is (its length, header and checksum, and a sum of all its bytes), so the
// file can be read back and judged by what it holds.
struct JournalPlaced {
  uint64_t seq = 0;
  int64_t at = 0, bytes = 0;
  uint64_t base = 0;
  int64_t length = 0;
  QByteArray head;
  uint64_t check = 0;
  uint64_t sum = 0;
};
struct JournalPending {
  JournalRecord record;  // its bytes are made once it has its place
  uint64_t ringBase = 0;  // the oldest of its channels' last whole rings, when it was made
  QByteArray bytes;
};
// An overflow file beside the journal as a start read it
// (journal_overflow.h): the lines of one result file of a run that the
// journal could not carry, [from, to) of the file (`create`: they begin
// it), held by its whole entries from `at` to `end` in order. A start looks
// at every entry's checksum and keeps none of their lines in memory: they
// are read again, an entry at a time, where they are written.
struct JournalOverflowRead {
  QString file;        // the overflow file
  bool readable = true;  // its header names a run and a result file
  QString path;        // the result file
  uint64_t runId = 0;
  int ch = 0;
  bool clk = false;
  bool create = false;
  int64_t from = 0, to = 0;
  int64_t at = 0, end = 0;
  uint64_t lastId = 0;  // the piece its last whole entry was
  // Bytes past its last whole entry that are no whole entry (damaged, cut,
  // or an append a cut tore): lines past `to` may be lost.
  bool broken = false;
  QByteArray lastLine;  // the last line of its whole entries, to name what follows
  QByteArray firstLine;  // the first line of its first whole entry
};
struct JournalState {
  QString path;               // the working folder's journal
  uint64_t nextSeq = 1;
  uint64_t firstSeq = 1;      // the oldest record this start may need: its own first, or the chain it took up
  uint64_t durable = 0;       // every record up to it is on stable storage
  uint64_t durableBase = 0;   // the oldest record the newest durable one needs
  uint64_t filesDurable = 0;  // the result files hold every line of the records up to it, durably
  int64_t head = 0;           // where the next record goes
  std::deque<JournalPlaced> placed;     // in the file or on their way there, needed, in order
  std::deque<JournalPending> unsynced;  // placed, not durable yet, in order
  std::deque<JournalPending> waiting;   // no room yet, in order
  bool writing = false;       // a write of records is under way on the journal's worker
  bool failing = false;       // the last write or sync failed
  bool failShown = false;     // and that was reported
  // The journal file went from its path or was changed in it while records
  // were needed from it: the next write makes it anew (`anewDue`) with every
  // line the files may lack, and once that is durable the user is told
  // (`lostWhileRunning`).
  bool anewDue = false;
  bool lostWhileRunning = false;
  PerChannel<uint64_t> lastWhole{};    // the newest record keeping the channel's whole ring
  PerChannel<uint64_t> ringAddedAt{};  // KpBfAdded when the last record was made
  PerChannel<uint8_t> wholeDue{};      // the next record keeps the channel's whole ring
  PerChannel<uint64_t> keptIn{};       // the newest record that keeps the channel's state (0: none)
  // What the start read: the record the writers go on from and the records
  // it needs, oldest first (empty: none).
  bool read = false;
  // Its records of a run the settings name name other result files than the
  // settings do, for some channel: another folder's copy of this test's
  // journal, the truth of none of its channels.
  bool otherFolder = false;
  // A channel goes on from the chain; else nothing of what the start read
  // is needed.
  bool chainTaken = false;
  std::vector<JournalRecord> chain;
  uint64_t recoveredSeq = 0;
  // The overflow files the start found beside the journal.
  std::vector<JournalOverflowRead> overflows;
};
extern JournalState journalState;

// Running results, one element per channel. Four-value writer: mA, mAh, mWh,
// Ohm; five-value writer: A, Ah, Wh, mOhm.
struct RsltPrmRec {
  PerChannel<uint8_t> RsltPESR{}, RsltDESR{};        // ESR codes of the current step
  PerChannel<uint8_t> RsltPESRPrv{}, RsltDESRPrv{};  // and of the step before
  PerChannel<double> QAcc{}, EAcc{};                 // charge and energy of the current step
  PerChannel<double> PrvT{};                         // step time of the previous record, s
  PerChannel<double> RsltTa{};                       // duration of the cycle's finished steps, h
  PerChannel<double> RsltTSm{};                      // step mean temperatures (five-value)
  PerChannel<int32_t> RsltTCnt{};
  PerChannel<double> RsltERaSm{};                    // step mean ESR values
  PerChannel<int32_t> RsltERaCnt{};
  PerChannel<double> QChg{}, QDch{}, EChg{}, EDch{};  // cycle sums by sign
  PerChannel<double> RsltCSm{};                      // step capacitances, F
  PerChannel<int32_t> RsltCCnt{};
  PerChannel<double> RsltERcSm{};
  PerChannel<int32_t> RsltERcCnt{};
  PerChannel<double> RsltERdSm{};
  PerChannel<int32_t> RsltERdCnt{};
  PerChannel<double> RsltUEnd{}, RsltIEnd{};         // U and I at the end of the step before
  PerChannel<uint8_t> RsltStpCd{};                   // mode code that opened the current step
};
extern RsltPrmRec RsltPrm;
// The running results of writers taking up their files (as their settings
// gave them, see WriterBeforeTakeUp): only their channels' places count.
extern RsltPrmRec RsltPrmBeforeTakeUp;
// Channel ch's running results from one record to another.
void CopyWriterChannel(RsltPrmRec& to, const RsltPrmRec& from, int ch);

// A Start's failure to make the channel's RAW / CLK file has been reported
// and none has been made since (not stored).
extern PerChannel<uint8_t> RwFlErrShwn, CkFlErrShwn;

// Clears the ring and the running results of one channel (a start).
void ClearWriterChannel(int ch);
void ResetWriterState();
