#pragma once
// The record writers: every measurement record a link decodes becomes a RAW
// line in the channel's line buffer and, for a saved cycle, in its RAW file;
// step and cycle results go to the CLK buffer and file when the task keeps
// one; each record's block is then acknowledged in the next command frame.
//
// Per record: drop a record without a RAW path, or a repeat (equal to one of
// the channel's last 92, or a line the block in flight at a crash left in the
// file, block_journal.h), both acknowledged; drop, unacknowledged, the first
// record after a cycle jump and any negative cycle; limit cycle and step;
// detect a step end, cycle end and new cycle from the buffer's last line;
// write the step and cycle results; start the new cycle's buffer and file
// (the highest cycle begun noted, rawCyclesBegun; an earlier file at its
// path that holds lines, of this run's cycle come again or of another
// test, is kept beside the new one, keepEarlierResultFile); integrate
// charge and energy; write the line;
// acknowledge once the journal holds the lines (an instrument's block only while none of its channel's
// lines wait for their files: result_output.h).
#include <array>
#include <cstdint>
#include <functional>

#include "core/channels.h"
#include "run/writer_state.h"

// Four-value writer (low-voltage line): channel 0..11, cycle, 0-based step,
// current A, voltage V, ESR Ohm, step time s, mode code.
void SvSmplRec(uint8_t ch, int32_t cycle, uint8_t step, double i, double u, double esr, double time, uint8_t mode);

// Five-value writer (all other models and the PC-run groups): as above with
// the temperature in degC.
void SvSmplRecT(uint8_t ch, int32_t cycle, uint8_t step, double t, double i, double u, double esr, double time,
                uint8_t mode);

// The acknowledgement of one record block, as a decoder hands its records
// to the writers: made before the first record, it keeps the acknowledged
// block numbers as they were. At its end the lines the block wrote and the
// writers' state go into one block journal record (recordResultLines,
// block_journal.h), written and synced off the window's thread; the numbers
// stay as they were until that record (and every one before it) is on
// stable storage (its lines follow to their files; the journal holds them
// meanwhile): then, on the window's thread, the block's acknowledgement
// stands, and the next answer
// carries it. So a power cut loses no line of a block the device has
// dropped, and no answer waits for the disk; a copy of the block that comes
// meanwhile is a repeat, answered with the numbers as they stand. A
// device's number (the analyzer's, an instrument's) stands only while the
// block it was taken from is still that device's block in hand
// (blockInHand, comm/link_state.h): a link made anew, or the device's block
// under that number holding other records by then, leaves it to the block
// now in hand, whose own records it waits for. While
// lines of a channel wait for its files (a write or sync of them failed),
// an instrument's block of that channel is not acknowledged: the device
// keeps it and sends it again. An analyzer's block, which holds every
// channel, is acknowledged once its record is durable all the same, the
// journal carrying the waiting lines, unless they pass what it carries
// (then no block is acknowledged until they go to their files) or the
// channel's run is not under the journal (no identity: the device keeps the
// whole block, and records of other channels in it are then repeats,
// written once). `channels` has bit k set for each channel k the block holds records
// of: while the result files of one of them are still being read back at
// start, none of the block's records is written (the block is left to the
// device).
class RecordBlockAck {
 public:
  explicit RecordBlockAck(uint16_t channels = 0x0FFF);
  ~RecordBlockAck();
  RecordBlockAck(const RecordBlockAck&) = delete;
  RecordBlockAck& operator=(const RecordBlockAck&) = delete;

  // The acknowledgement numbers and each channel's ring position as they
  // were before the block (or group) began.
  struct Before {
    Before();
    // A line could not be written: the ring entries added since count as
    // records whose lines are held (ringToSave).
    void holdRingSince() const;
    void restoreAcknowledgements() const;
    uint16_t anlz;
    std::array<uint64_t, kChannels + 1> inHand;  // each device's block in hand (blockInHand)
    PerChannel<uint16_t> kp;
    PerChannel<int32_t> ringWr;         // each channel's ring position
    PerChannel<int32_t> ringLastCycle;  // and its previous record's cycle
  };

 private:
  Before before_;
  uint16_t channels_;
};

// Several devices' blocks handed over before any of them is answered (the
// serial instruments' tick reads every port, then sends each its frame):
// while a group lives, the blocks' lines go into one journal record, at its
// end, and the acknowledgements of all its blocks stand once that record has
// settled; a line of it that cannot be written takes back the
// acknowledgements of every block of the group.
class RecordCommitGroup {
 public:
  RecordCommitGroup();
  ~RecordCommitGroup();
  RecordCommitGroup(const RecordCommitGroup&) = delete;
  RecordCommitGroup& operator=(const RecordCommitGroup&) = delete;

 private:
  RecordBlockAck::Before before_;
};

// The program's own records of the channel (a PC-run group's) wait for work
// on a worker before they are written (a step's scan, the line they are
// judged against, a buffer's file looked at and opened): nothing else is to
// go into the channel's files meanwhile (a run's end text waits for them).
bool ownRecordsWait(int ch);

// A channel's ring as the settings file keeps it. While lines of the
// channel's files are held (not on disk), or not known durable yet (a block
// whose journal record has not settled), the records since the first of
// them are left out and the write position and previous cycle go back to that one: held
// lines do not outlive the program and a power cut can take lines not yet
// durable, and the device sends those records again after a restart, to be
// written then instead of taken for repeats. The ring in use stays as it is.
struct KpBfSaved {
  std::array<KpBfEntry, kKpBfSize> entries{};
  int32_t wr = 0;
  int32_t lastCycle = 0;
};
KpBfSaved ringToSave(int ch);
// The running results the settings file keeps: RsltPrm, but for a writer
// that took up its files from the files alone while no durable journal
// record keeps what it brought up: the state the settings gave it then, as
// its saved ring is (the next take-up begins there again, and counts
// nothing twice).
RsltPrmRec prmToSave();

// Hooks of the writers, installed by app: a RAW chart redraw after every
// stored record, the delayed analysis chart rebuild at a new cycle, the
// settings save when a RAW path moves.
struct WriterHooks {
  std::function<void()> rawChartRedraw;
  std::function<void(int32_t)> clkChartDelay;
  // A channel's RAW path moved to a new cycle's file: the settings are saved
  // as soon as the record is handled, not a minute later.
  std::function<void()> pathMoved;
};
extern WriterHooks writerHooks;
