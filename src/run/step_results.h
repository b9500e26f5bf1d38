#pragma once
// Step and cycle results of the record writers: the step line and the
// "  GNRL" line of the CLK file, from the lines of a channel's RAW buffer and
// the running sums (RsltPrm). The writers call them as records come; the
// writer's resume after a restart calls them over the lines the file holds
// beyond the last settings save, without writing (the CLK file has those
// lines already).
#include <QString>
#include <QStringView>
#include <cstdint>

// The step whose last line is row `lastRow` of the channel's RAW buffer,
// `lastText`, has ended; the next step is `nextStep` (0-based, limited),
// opened by mode `nextMode`. Updates the running results and returns the
// step line. With `write`, the line goes to the CLK buffer and file when the
// task keeps step lines and the cycle is saved, once: a CLK file whose last
// line is this step's line already (a restart after it was written) does not
// get it again.
QString stepResults(int ch, bool five, int lastRow, const QString& lastText, int nextStep, uint8_t nextMode,
                    bool write);

// The cycle whose last step line is `stepLine` has ended; `lastText` is the
// cycle's last RAW line. Turns the sums into means and, with `write`, adds
// the "  GNRL" line to the CLK buffer and file for a saved cycle, unless the
// CLK buffer ends in that cycle's "  GNRL" line already.
void cycleResults(int ch, bool five, const QString& stepLine, QStringView lastText, bool write);

// The cycle sums start again from zero (a new cycle).
void clearCycleSums(int ch);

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
