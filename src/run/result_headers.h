#pragma once
// Headers of the RAW and CLK result files: the lines that describe the test
// (model and channels, object, steps, preset cycles, limits, data period,
// start time for the CLK file) and the column-title line, in the interface
// language of the moment. Each line goes to the channel's line buffer and,
// while the file is open, to the file (cp1251, CR LF).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

// Header lines of channel ch. `rawFile`: a RAW header (else CLK); `fiveValue`:
// the layout with temperature (a RAW header of the five-value writer, or a
// CLK header of a model that is not on the low-voltage line). `started` is
// used by the CLK header only. Pure apart from reading the shared state.
QStringList ResultHeaderLines(int ch, bool rawFile, bool fiveValue, const QDateTime& started);

// "Testing started: " and end-text time stamp: the local short date, a blank
// and the time of day as HH:MM:SS.
QString ResultDateTimeText(const QDateTime& at);

// Text of item `item` of the RAW data period list of the "Tasks" page (the
// task check fills it for the applied model); empty for an item outside it.
QString RawPeriodText(int item);

// New RAW header of channel ch for the four-value (OpnRwFl) and five-value
// (OpnRwFlT) writers: empties MemoRw[ch], closes FlRw[ch], and, while
// RwSvOn[ch] is 1, creates RwFlPth[ch] afresh and keeps it open. A file that
// cannot be created or written gives one message after the title line (none
// while an earlier failure of the file stands unmended) and holds the lines
// that did not go (result_output.h); the header is in the line buffer either
// way.
void OpnRwFl(uint8_t ch);
void OpnRwFlT(uint8_t ch);

// New CLK file of channel ch at CkFlPth[ch] with its header, written at the
// start of a test: empties MemoCk[ch], closes FlCk[ch], creates the file and
// keeps it open. Failures as for the RAW header.
void openClkFile(uint8_t ch, const QDateTime& started);
