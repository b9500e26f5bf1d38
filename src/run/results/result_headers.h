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
#include <functional>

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
// (OpnRwFlT) writers, at a new cycle: empties MemoRw[ch] and puts the header
// into it, and, while RwSvOn[ch] is 1, RwFlPth[ch] begins afresh with it as
// any result line goes (result_output.h): a file that cannot be made or
// written holds its lines and says so as any result file does.
void OpnRwFl(uint8_t ch);
void OpnRwFlT(uint8_t ch);

// A Start's first files, made off the window's thread (createResultFiles):
// with `clk` a new CLK file at CkFlPth[ch], MemoCk[ch] emptied and given its
// header now, then the run's first RAW file at RwFlPth[ch], MemoRw[ch]
// given its header once the CLK file is made; each file created and written
// whole. `done(ok)` on the window's thread once both are made (true) or one
// could not be (false): nothing the start made kept, and one message naming
// every file that could not be made, each after its kind's title line, with
// why (a file is not named again while an earlier failure of it stands
// unmended; the RAW file after a CLK file that failed is looked at, not
// made). `wanted`: as createResultFiles takes it.
void startRunFiles(uint8_t ch, bool clk, bool fiveValue, const QDateTime& started, std::function<void(bool)> done,
                   std::function<bool()> wanted = {});
