#include "run/lines_wait.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <utility>

#include "lang/captions.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/storage_worker.h"
#include "run/result_output.h"

namespace {

// The notice of a channel's files that took every line that waited.
QString noticeKey(int ch) { return QStringLiteral("lines written %1").arg(ch + 1); }

// Where the lines handed to the writer end in the file once written.
int64_t writtenEnd(const ResultFileState& f) {
  if (f.written == 0) return f.synced;
  const ResultPiece& last = f.pieces[f.written - 1];
  return last.offset + last.bytes.size();
}

// The lines that waited are all written but not yet durable: the files are
// synced from the event loop (never from inside a round's end or a
// write's), once however often it is asked meanwhile.
void syncSoon(const ResultFileState& f) {
  static bool asked = false;
  if (f.waitedTo < 0 || f.synced >= f.waitedTo || writtenEnd(f) < f.waitedTo || asked) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || plat::storageInline()) return;  // the next round of syncs makes them durable
  asked = true;
  QTimer::singleShot(0, app, [] {
    asked = false;
    plat::runEventHandler("syncResultFiles", syncResultFiles);
  });
}

}  // namespace

void linesWaitBegan(ResultFileState& f) {
  f.waitedTo = -1;
  f.waitOver = false;
  if (std::exchange(f.waited, true) || !validChannel(f.ch)) return;
  plat::withdrawNotice(noticeKey(f.ch));
}

void linesWaitEnds(ResultFileState& f) {
  if (f.waited) f.waitedTo = f.size < 0 ? f.synced : f.size;
}

void linesWaitWritten(ResultFileState& f) {
  if (f.waited && !f.failing) syncSoon(f);
}

void linesWaitSynced(const QString& path, ResultFileState& f) {
  if (!f.waited || f.failing || f.waitedTo < 0) return;
  // A round that began before the last of them were written leaves them to
  // the next.
  if (f.synced < f.waitedTo) {
    syncSoon(f);
    return;
  }
  f.waited = false;
  f.waitOver = true;
  f.waitedTo = -1;
  const int ch = f.ch;
  if (!validChannel(ch)) return;
  QStringList files;
  for (auto it = resultFiles.cbegin(); it != resultFiles.cend(); ++it)
    if (it->ch == ch && it->waited) return;  // another file of the channel still waits
  for (auto it = resultFiles.begin(); it != resultFiles.end(); ++it)
    if (it->ch == ch && std::exchange(it->waitOver, false)) files << it.key();
  if (files.isEmpty()) files << path;
  files.sort();
  // Once the program's end has begun nothing is said: the end holds no box.
  if (programEnd == ProgramEnd::None) plat::showNotice(noticeKey(ch), LinesWrittenMessage(messageLanguage(), ch + 1, files));
}

void linesWaitForgotten(ResultFileState& f) {
  f.waited = f.waitOver = false;
  f.waitedTo = -1;
}

uint16_t channelsWithLinesWaiting() {
  uint16_t channels = 0;
  for (const ResultFileState& f : resultFiles)
    if ((f.waited || f.failing) && validChannel(f.ch)) channels |= static_cast<uint16_t>(1u << f.ch);
  return channels;
}
