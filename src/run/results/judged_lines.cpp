// A read-back at start knows the judged line from the file's end the take-up
// read (BufferFile::endJudgedRow, found off the window's thread with the end)
// and, where that end holds none (lines another program or an editor left, a
// character wider than a record), from the whole file, found where the file
// is read (the memo's read hook, with the step's scan); once the file is in
// it goes on in the rows of the whole buffer (takeReadBackJudged). A buffer
// whose line is not known so (its lines replaced otherwise) is looked through
// as far as its last 256 lines; past that the line is found on the channel's
// lines worker (judgeOnWorker), once, and the record waits for it.
#include "run/results/judged_lines.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/channels.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "platform/line_store.h"
#include "platform/storage_worker.h"
#include "run/result_state.h"
#include "run/results/raw_lines.h"
#include "run/results/step_results.h"
#include "run/writer_state.h"

namespace {

// Lines of a buffer whose judged line is not known that a record looks
// through itself: a header and a few lines, or a broken tail a restart
// found, but never a file's worth.
constexpr int kJudgedReach = 256;

bool judges(QStringView line) { return RwIsRecordLine(line) || RwIsTitleLine(line); }

// The lines the buffer knows now, if known without waiting for a file.
int knownRows(const plat::Memo* memo) { return memo->endKnown() ? memo->endLines().size() : -1; }

// What is known of the channel's line holds for its buffer as it is now:
// the same lines, or those with lines added after them.
bool holdsNow(const RawJudged& k, const plat::Memo* memo, int rows) {
  return k.known && k.generation == resultGeneration && k.replacements == memo->replacements() &&
         k.whileRead == memo->isLoading() && k.rows <= rows;
}

PerChannel<uint64_t> gJudgeRound{};

}  // namespace

int lastJudgedRow(const plat::LineStore& lines, QString& text) {
  const plat::LineRows rows(lines);
  for (int row = rows.size() - 1; row >= 0; --row) {
    QString line = rows[row];
    if (judges(line)) {
      text = std::move(line);
      return row;
    }
  }
  text.clear();
  return -1;
}

JudgedLine judgedLine(int ch) {
  const plat::Memo* memo = MF->Results.MemoRw[ch];
  RawJudged& k = rawJudged[ch];
  const plat::Lines lines = memo->endLines();
  const int size = lines.size();
  const bool held = holdsNow(k, memo, size);
  if (!held) {
    k = RawJudged{};
    k.generation = resultGeneration;
    k.replacements = memo->replacements();
    k.whileRead = memo->isLoading();
    k.rows = std::max(0, size - kJudgedReach);
  }
  // The lines after those it was known for, last first.
  for (int row = size - 1; row >= k.rows; --row) {
    QString line = lines[row];
    if (!judges(line)) continue;
    k.row = row;
    k.text = std::move(line);
    k.rows = size;
    k.known = true;
    return {k.row, k.text, true};
  }
  if (!held && k.rows > 0) {
    // Not among the last lines of a buffer not known: found elsewhere.
    k.known = false;
    return {-1, {}, false};
  }
  k.rows = size;
  k.known = true;
  return {k.row, k.text, true};
}

void judgeOnWorker(int ch, std::function<void()> found) {
  if (judgingUnderWay[ch]) return;
  const plat::Memo* memo = MF->Results.MemoRw[ch];
  if (!memo->endKnown()) return;
  struct Made {
    int row = -1;
    QString text;
  };
  auto made = std::make_shared<Made>();
  std::shared_ptr<const plat::LineStore> lines = memo->sharedEndLines();
  const int rows = lines->size();
  const uint64_t replacements = memo->replacements();
  const bool whileRead = memo->isLoading();
  const uint64_t round = ++gJudgeRound[ch];
  judgingUnderWay[ch] = 1;
  linesWorker(ch).post(
      [made, lines = std::move(lines)]() mutable {
        made->row = lastJudgedRow(*lines, made->text);
        lines.reset();  // back to the memo, which copies them on its next change while shared
      },
      [ch, made, rows, replacements, whileRead, round, generation = resultGeneration, found = std::move(found)] {
        if (generation != resultGeneration || round != gJudgeRound[ch] || !judgingUnderWay[ch] || !MF) return;
        judgingUnderWay[ch] = 0;
        // Lines added since were the program's own, looked at by the next
        // record; lines replaced or read in meanwhile are judged anew.
        const plat::Memo* memo = MF->Results.MemoRw[ch];
        if (memo->replacements() == replacements && memo->isLoading() == whileRead && knownRows(memo) >= rows)
          rawJudged[ch] = RawJudged{true, generation, replacements, whileRead, rows, made->row, made->text};
        if (found) found();
      });
}

void knowJudgedAtReadBack(int ch, int endRows, int endRow, const QString& endText) {
  const plat::Memo* memo = MF->Results.MemoRw[ch];
  rawJudged[ch] = RawJudged{true, resultGeneration, memo->replacements(), memo->isLoading(), endRows, endRow, endText};
}

void takeReadBackJudged(int ch, bool read, int fileLines, int endRows, bool fileLooked, int fileRow,
                        const QString& fileText) {
  const plat::Memo* memo = MF->Results.MemoRw[ch];
  RawJudged& k = rawJudged[ch];
  // Known of the lines as they were while the file was read, which are the
  // file's end and the lines added since.
  if (!k.known || k.generation != resultGeneration || k.replacements != memo->replacements() || !k.whileRead ||
      memo->isLoading()) {
    k = RawJudged{};
    return;
  }
  // Those lines now follow the file's (or, the file unread, are all there is).
  const int shift = read ? fileLines - endRows : 0;
  k.whileRead = false;
  k.rows += shift;
  if (k.row >= 0) {
    k.row += shift;
  } else if (read) {
    // None among them: the file's own, found where it was read.
    if (!fileLooked) {
      k = RawJudged{};
      return;
    }
    k.row = fileRow;
    k.text = fileText;
  }
}
