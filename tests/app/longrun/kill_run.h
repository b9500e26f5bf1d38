#pragma once
// The modes of longrun_tool that scripts/kill-check.sh runs: a test started
// the way "Start" leaves it, a played analyzer that keeps each record block
// until it is acknowledged (across the program's kills and restarts), and
// the comparison of two runs' result files. The played run is the same for
// all three: MODEL is QVMB12 (channels 1, 2, 3, 12) or QVMA8 (channels 1, 2,
// 3, 8); each channel runs 3 cycles of two steps of 12 records, then an end
// record; block n holds record n - 1 of every channel. MODEL:clock is the
// same run with records that print alike: the time column as a clock, every
// step time past 111 h with records a few seconds apart (whole minutes in
// the column), U, I, T and ESR constant within a step.
#include <QString>

// In the current folder: the window started by a played analyzer at
// ADDRESS:5003 of the model, each channel's test started by "Start" (a
// charge task, result file cellN.txt in this folder, a CLK file; the last
// channel's in `lastFolder` when one is named: a folder on a file system of
// its own), the window closed, which saves the settings with the link
// connecting by itself.
int beginRun(const QString& model, const QString& address, const QString& lastFolder = QString());

// Plays the analyzer at ADDRESS:5003 until ended by a signal, answering one
// program at a time (a newer connection replaces the older) and told what to
// do by files in the folder CONTROL:
//   log    what happened, a line each ("listening", "connected N",
//          "acked N", "held ...", "done"), appended;
//   hold   "ack N": once block N is acknowledged, or "copy N C": before copy
//          C of block N goes out, nothing more is sent (a status frame
//          neither) until the file is removed; "held ..." is logged once.
// Each connection begins with a status frame; then the held block goes out,
// copy after copy, with a status frame every third frame, each frame after
// the answer to the one before, until a poll answer acknowledges it. After
// the end record's block is acknowledged ("done") only status frames go out.
int playDevice(const QString& model, const QString& address, const QString& control);

// Compares the result files (cell*) of folder RESULT with those of folder
// REFERENCE, the same run played without a kill, and prints per file what
// differs; status 0 when nothing that counts differs. RAW files: the header
// once, each record of the reference once, in order, on a line of its own,
// its Q and E within one unit of the last digit; CLK files: the header once
// (but for its line with the start time), the step and "GNRL" lines equal,
// numbers within one unit of the last digit. Blank lines are a note, and so
// is a line equal to one of the file FOREIGN (the bytes a script added to a
// result file, split into lines as the files are); any other line that is
// no record is a fault.
int compareRuns(const QString& reference, const QString& result, const QString& foreign);
