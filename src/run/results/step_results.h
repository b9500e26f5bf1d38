#pragma once
// Step and cycle results of the record writers: the step line and the
// "  GNRL" line of the CLK file, from the lines of a channel's RAW buffer and
// the running sums (RsltPrm). The writers call them as records come. A
// writer that takes up its files after a restart goes through the lines the
// file holds beyond the last settings save on a worker, with a copy of its
// running results and the channel's settings taken on the window's thread
// (StepSettings and the ...Of routines), without writing: the CLK file has
// those lines already.
//
// What a step's results are made of its lines (the first line's values,
// time-weighted sums, the voltage's new lows: RawStepScan) is kept as the
// lines come, so a step's end reads no line but its last, whether or not
// the program was restarted during the step: the read-back of a RAW buffer
// at start makes it of the file's lines where they are read, off the
// window's thread (scanOfLastStep, takeReadBackScan), or a writer's take-up
// of its files from the files alone does on its worker. A scan that is not
// kept so, whatever the lines hold, is made on a worker at the step's end,
// the record waiting for it (stepScanAwaited).
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>

#include "core/channels.h"
#include "run/writer_state.h"

namespace plat {
class LineStore;
class StorageWorker;
}  // namespace plat

// The step whose last line is row `lastRow` of the channel's RAW buffer,
// `lastText`, has ended; the next step is `nextStep` (0-based, limited),
// opened by mode `nextMode`. Updates the running results and returns the
// step line, which goes to the CLK buffer and file when the task keeps step
// lines and the cycle is saved, once: a CLK file whose last line is this
// step's line already (a restart after it was written) does not get it
// again.
QString stepResults(int ch, bool five, int lastRow, const QString& lastText, int nextStep, uint8_t nextMode);

// The cycle whose last step line is `stepLine` has ended; `lastText` is the
// cycle's last RAW line. Turns the sums into means and adds the "  GNRL"
// line to the CLK buffer and file for a saved cycle, unless the CLK buffer
// ends in that cycle's "  GNRL" line already.
void cycleResults(int ch, bool five, const QString& stepLine, QStringView lastText);

// The cycle sums start again from zero (a new cycle).
void clearCycleSums(int ch);
void clearCycleSums(RsltPrmRec& p, int ch);

// A line the writer adds to the channel's RAW buffer at `row`: it begins a
// step or goes on with the one being followed, whose sums are kept as its
// lines come so that the step's end reads no line but its last. While the
// buffer's file is read back at start, rows are those of the lines it
// knows (plat::Memo::endLines).
void takeRawLine(int ch, int row, QStringView line, bool beginsStep, bool five);

// The step whose last line is row `lastRow` of the channel's RAW buffer can
// have its results now: the buffer is in, or the step's lines are among
// those it knows while its file is read back (kept as they came, or all
// after a line of another step).
bool stepLinesKnown(int ch, int lastRow, const QString& lastText);

// A device's record ends the step whose last line is row `lastRow` of the
// channel's RAW buffer (`lastText`), and the step's results are due. False
// when the scan kept as the lines came holds that step: its end reads no
// line but its last. Else, whatever the lines hold (time going back, lines
// the program did not write, a buffer read back), the scan is made of the
// step's lines on the channel's lines worker (of the lines the buffer knows
// while its file is read back), and true until it is in: the record's block
// is left to the device, which sends it again, and so is every block of the
// channel meanwhile (stepScanUnderWay). A step that began before the lines
// a buffer being read back knows waits for the buffer (readBackAwaited).
// The program's own records (a PC-run group's) wait for it likewise.
// `made`, when given, runs on the window's thread once the scan is in (or
// the buffer changed meanwhile, and it is to be asked for anew).
bool stepScanAwaited(int ch, int lastRow, const QString& lastText, bool five, std::function<void()> made = {});

// --- The same off the window's thread ---

// The workers that go through a channel's RAW lines off the window's thread
// (a step's scan, a writer's take-up of its files), a channel's always on
// the same one, several channels at once. A channel's blocks wait for them,
// as they wait for the journal's writer: they keep the program's priority.
plat::StorageWorker& linesWorker(int ch);

// What a channel's step results read besides its lines and running results:
// its settings, taken on the window's thread.
struct StepSettings {
  int ch = 0;
  bool five = true;                            // the five-value layout
  int fmt = 0;                                 // the time column's format
  bool groupHead = false;                      // an instrument heading a parallel group: no ESR duty factor
  std::array<uint8_t, kSteps> pesr{}, desr{};  // the compiled steps' ESR codes
};
StepSettings stepSettingsOf(int ch, bool five);

// A line of a step into a scan, as takeRawLine takes it into the channel's.
void takeScanLine(RawStepScan& s, int row, QStringView line, bool beginsStep, bool five, int fmt);

// stepResults over running results `p` and the scan of the ending step,
// without writing.
QString stepResultsOf(const StepSettings& settings, RsltPrmRec& p, const RawStepScan& scan, const QString& lastText,
                      int nextStep, uint8_t nextMode);
// cycleResults without writing: the sums into means.
void cycleMeansOf(RsltPrmRec& p, int ch, bool five);

// The scan of the step whose last line is row `last` of a store read where
// no one changes it (a worker's): `s` when it was kept as the lines came up
// to that row, else made anew from the step's lines. Null when the store
// holds a file's end (`fileEnd`: its first line is not the file's first)
// and the step may begin before it.
const RawStepScan* scanOfStepIn(RawStepScan& s, const plat::LineStore& lines, int last, const QString& lastText,
                                bool five, int fmt, bool fileEnd = false);

// The scan of the step the last record line of a RAW buffer's file belongs
// to, made of the file's lines where they were read (none when its last
// such line is its column titles: the next record begins a step).
struct LastStepScan {
  bool made = false;
  bool five = true;
  int fmt = 0;
  int lines = 0;     // the file's lines
  QString step;      // the step field of the step's lines
  RawStepScan scan;  // rows of the file
  // The file's last record or column-title line, which a record after the
  // file's end is judged against (when `judgedLooked`): its row (-1: none)
  // and text.
  bool judgedLooked = false;
  int judgedRow = -1;
  QString judgedText;
};
LastStepScan scanOfLastStep(const plat::LineStore& lines, bool five, int fmt);

// The channel's RAW buffer has its file in (`read`: it could be read; `last`
// made as it was, `endRows` the lines of its end the writer knew while it
// was read): a scan kept as the lines came meanwhile goes on in the rows of
// the whole buffer; else the step's scan is the file's (`last`), with the
// lines added since the file's end, which went on with its last step.
void takeReadBackScan(int ch, bool read, const LastStepScan& last, int endRows);
