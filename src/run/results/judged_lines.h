#pragma once
// The line a channel's records are judged against: its RAW buffer's last
// record or column-title line (blank lines, and lines that are no whole
// record, passed over). It is kept as the lines come (rawJudged,
// writer_state.h), so a record looks at no more than the lines added since
// the one before, whatever the lines hold: a read-back at start takes it
// from the file's end the take-up read, and, when that end holds none (lines
// another program or an editor left), from the whole file where the file is
// read, off the window's thread. A buffer whose line is not known so (its
// lines replaced otherwise) is looked through here as far as its last few
// hundred lines; beyond that its line is found on a worker, once, and the
// record waits for it.
#include <QString>
#include <functional>

namespace plat {
class LineStore;
}

struct JudgedLine {
  int row = -1;  // -1: none (row -1 while the buffer's file is read back: none among the lines it knows)
  QString text;
  bool known = true;  // false: to be found on a worker first (judgeOnWorker)
};

// The channel's judged line now, among the lines its RAW buffer knows
// (plat::Memo::endLines: while its file is read back, the file's end and
// the lines added since), whose end must be known (plat::Memo::endKnown).
JudgedLine judgedLine(int ch);

// The channel's judged line is found on its lines worker (judgingUnderWay
// meanwhile), among the lines its RAW buffer knows now (its end known);
// `found` runs on the window's thread once it is in (or the buffer changed
// meanwhile, and it is to be asked for anew).
void judgeOnWorker(int ch, std::function<void()> found);

// The row of the last record or column-title line of a store read where no
// one changes it (a worker's, or the thread reading a file), with its text
// in `text`; -1 when there is none.
int lastJudgedRow(const plat::LineStore& lines, QString& text);

// The channel's RAW buffer begins to read back its file with the file's end
// (`endRows` lines, whose judged line is row `endRow`, `endText`): the line
// is known from that end on.
void knowJudgedAtReadBack(int ch, int endRows, int endRow, const QString& endText);
// The file is in (`read`: it could be read; `fileLines` lines, whose judged
// line is row `fileRow`, `fileText`, when `fileLooked`): the line known
// while it was read goes on in the rows of the whole buffer.
void takeReadBackJudged(int ch, bool read, int fileLines, int endRows, bool fileLooked, int fileRow,
                        const QString& fileText);
