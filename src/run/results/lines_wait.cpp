// Whether a channel's lines still wait for its result files, as the window
// shows it, and the troubles of the storage that hold them (storageTroubles
// in result_state.h): a file counts from its first failed write or sync (or a
// start's repair that could not be written) until every line it held then is
// written back and a sync of it has gone (result_output hands it each of
// these: linesWaitBegan, linesWaitSaid with the text of its failure,
// linesWaitTakenAgain, linesWaitEnds, linesWaitWritten, which asks for the
// files' sync once the lines that waited are written, from the event loop,
// and linesWaitSynced; linesWaitReached for a file with nothing of its own to
// write whose wait ends without a sync of it: a round's check finds it whole
// again, or its end is learnt once its drive is back).
//
// Files whose failures have one kind of cause on one drive (where the writer
// found it mounted) or in one folder are one trouble: one box, two seconds
// after its first failure (the files of every channel a drive held fail
// within moments; resultTroubleBoxDue while it gathers them), naming each
// file after the text of its failure, by channel; one it reaches while that
// box waits or is on screen joins it there. Once no file of a trouble, nor
// any other file of its channels, waits, one notice names the files
// (LinesWrittenMessage, troubles due together in one; none once the program's
// end has begun), and a new wait of one of its channels takes that notice
// away. channelsWithLinesWaiting is the display tick's look: one pass over
// the writers' state, nothing asked of the storage.
#include "run/results/lines_wait.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

#include "lang/captions.h"
#include "lang/storage_words.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/guard.h"
#include "platform/storage_worker.h"
#include "run/results/result_output.h"

namespace {

int gSteadyMs = kResultSteadyMs;
uint64_t gNextTrouble = 1;  // never reset: a box or notice of a state gone is never taken for a new one's

// A new trouble's box comes this long after its first failure, naming
// every file it reached by then: a drive taken away fails the files of
// every channel within moments, each at its own next line.
constexpr int kGatherMs = 2000;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString boxKey(const StorageTrouble& t) { return QStringLiteral("result files trouble %1").arg(t.id); }
QString noticeKey(const StorageTrouble& t) { return QStringLiteral("lines written %1").arg(t.notice != 0 ? t.notice : t.id); }

StorageTrouble* troubleOf(const ResultFileState& f) {
  if (f.trouble == 0) return nullptr;
  for (StorageTrouble& t : storageTroubles)
    if (t.id == f.trouble) return &t;
  return nullptr;
}

// The files of the trouble that are still its own (one made anew since, or
// in another trouble now, is not).
template <class Each>
void eachFileOf(const StorageTrouble& t, Each each) {
  for (const StorageTrouble::File& e : t.files) {
    const auto it = resultFiles.find(e.path);
    if (it != resultFiles.end() && it->trouble == t.id) each(e, *it);
  }
}

QString folderOf(const QString& path) { return path.left(std::max<qsizetype>(path.lastIndexOf(u'/'), 1)); }

// The trouble's box: every file it reached, by channel, the RAW file
// before the CLK file, each after the text of its own failure.
QString troubleText(const StorageTrouble& t) {
  std::vector<StorageTrouble::File> files = t.files;
  std::stable_sort(files.begin(), files.end(), [](const StorageTrouble::File& a, const StorageTrouble::File& b) {
    return std::tie(a.ch, a.clk) < std::tie(b.ch, b.clk);
  });
  QList<ResultFileWait> named;
  for (const StorageTrouble::File& f : files) named.push_back({f.ch + 1, f.path, f.error, f.head});
  return ResultFilesWaitMessage(messageLanguage(), QString(), named);
}

// The trouble a failure of the file joins: the one it is in while that
// lasts, else one of the same kind of cause on its drive or in its folder
// that has not been over for the steady time; a new one when none is.
StorageTrouble& troubleFor(const QString& path, ResultFileState& f) {
  if (StorageTrouble* t = troubleOf(f); t && t->endedMs == 0) return *t;
  const int cause = static_cast<int>(storageCauseOf(plat::errorNumber(f.error)));
  const QString folder = folderOf(path);
  const int64_t now = nowMs();
  for (StorageTrouble& t : storageTroubles) {
    if (t.cause != cause || (t.endedMs != 0 && now - t.endedMs >= gSteadyMs)) continue;
    if (t.folders.contains(folder) || (!f.drive.isEmpty() && t.drives.contains(f.drive))) return t;
  }
  // Troubles over and said are forgotten.
  std::erase_if(storageTroubles,
                [now](const StorageTrouble& t) { return t.endedMs != 0 && now - t.endedMs >= gSteadyMs && t.noticed; });
  StorageTrouble& t = storageTroubles.emplace_back();
  t.id = gNextTrouble++;
  t.cause = cause;
  return t;
}

// The file joins the trouble (again: its entry says its failure now).
void join(StorageTrouble& t, const QString& path, ResultFileState& f, const QString& head) {
  t.endedMs = 0;
  t.noticed = false;
  f.trouble = t.id;
  const QString folder = folderOf(path);
  if (!t.folders.contains(folder)) t.folders << folder;
  if (!f.drive.isEmpty() && !t.drives.contains(f.drive)) t.drives << f.drive;
  const auto at = std::find_if(t.files.begin(), t.files.end(), [&path](const StorageTrouble::File& e) { return e.path == path; });
  StorageTrouble::File& e = at != t.files.end() ? *at : t.files.emplace_back();
  e = {f.ch, f.clk, path, plat::errorNumber(f.error), head};
}

// The trouble's box, with every file it reached by now; one on its way
// or on screen (it waits for a person's click) grows in place instead.
void showTrouble(const StorageTrouble& t) { plat::showMessageOf(boxKey(t), troubleText(t)); }

// A new trouble's box, shown once the failures that come with it have
// joined it: a while after its first, or, where the storage's work runs on
// the calling thread (tests), at the next turn of the event loop.
void showTroubleSoon(StorageTrouble& t) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || plat::storageInline()) {
    const plat::MessageDeferral queued;
    showTrouble(t);
    return;
  }
  t.boxDue = true;
  QTimer::singleShot(kGatherMs, app, [id = t.id, generation = resultGeneration] {
    plat::runEventHandler("storage trouble", [id, generation] {
      if (generation != resultGeneration) return;
      for (StorageTrouble& t : storageTroubles)
        if (t.id == id && std::exchange(t.boxDue, false) && programEnd == ProgramEnd::None) showTrouble(t);
    });
  });
}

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

// The notice due: the troubles none of whose files waits, nor any other
// file of their channels (the notice says every line of them is written),
// in one notice naming the files whose lines waited.
void noticesDue() {
  QStringList files;
  QList<int> numbers;
  StorageTrouble* first = nullptr;
  for (StorageTrouble& t : storageTroubles) {
    if (t.noticed) continue;
    bool waiting = false;
    uint16_t channels = 0;
    eachFileOf(t, [&](const StorageTrouble::File& e, const ResultFileState& f) {
      waiting |= f.waited;
      if (validChannel(e.ch)) channels |= static_cast<uint16_t>(1u << e.ch);
    });
    if (waiting) continue;
    if (std::any_of(resultFiles.cbegin(), resultFiles.cend(),
                    [channels](const ResultFileState& f) { return f.waited && validChannel(f.ch) && (channels >> f.ch & 1) != 0; }))
      continue;
    t.noticed = true;
    for (const StorageTrouble::File& e : t.files) {
      const auto it = resultFiles.find(e.path);
      if (it == resultFiles.end() || it->trouble != t.id || !std::exchange(it->waitOver, false)) continue;
      if (!files.contains(e.path)) files << e.path;
      if (!numbers.contains(e.ch + 1)) numbers << e.ch + 1;
      if (!first) first = &t;
      t.notice = first->id;
    }
  }
  if (!first) return;  // made anew meanwhile: nothing of them waited to the end
  files.sort();
  std::sort(numbers.begin(), numbers.end());
  // Once the program's end has begun nothing is said: the end holds no box.
  if (programEnd == ProgramEnd::None) plat::showNotice(noticeKey(*first), LinesWrittenMessage(messageLanguage(), numbers, files));
}

}  // namespace

void linesWaitBegan(ResultFileState& f) {
  f.waitedTo = -1;
  f.waitOver = false;
  if (std::exchange(f.waited, true) || !validChannel(f.ch)) return;
  for (const StorageTrouble& t : storageTroubles)
    if (t.noticed && std::any_of(t.files.begin(), t.files.end(), [&f](const StorageTrouble::File& e) { return e.ch == f.ch; }))
      plat::withdrawNotice(noticeKey(t));
}

void linesWaitSaid(const QString& path, ResultFileState& f, const QString& head) {
  if (StorageTrouble* t = troubleOf(f); t && t->endedMs == 0) return;  // said with its trouble already
  StorageTrouble& t = troubleFor(path, f);
  join(t, path, f, head);
  // Once the program's end has begun nothing is said: no box of a write
  // holds the end (the journal keeps what the files lack, and the next
  // start says what it finds).
  if (programEnd != ProgramEnd::None) {
    t.told = true;
    return;
  }
  if (!std::exchange(t.told, true))
    showTroubleSoon(t);
  else
    (void)plat::replaceMessageOf(boxKey(t), troubleText(t));
}

void linesWaitSaidByStart(const QString& path, ResultFileState& f) {
  if (StorageTrouble* t = troubleOf(f); t && t->endedMs == 0) return;
  StorageTrouble& t = troubleFor(path, f);
  join(t, path, f, QString());
  t.told = true;
  // Named only (the start could not read it; nothing of it waits): unless
  // lines of the trouble's files wait, it is over from now, so a failure
  // of its cause there soon after is said with it, one later anew.
  bool failing = false;
  eachFileOf(t, [&failing](const StorageTrouble::File&, const ResultFileState& g) { failing |= g.failing || g.endUnknown; });
  if (!failing) t.endedMs = nowMs();
}

void linesWaitTakenAgain(const ResultFileState& f) {
  StorageTrouble* t = troubleOf(f);
  if (!t || t->endedMs != 0) return;
  bool failing = false;
  eachFileOf(*t, [&failing](const StorageTrouble::File&, const ResultFileState& g) { failing |= g.failing || g.endUnknown; });
  if (!failing) t->endedMs = nowMs();
}

void linesWaitReached(ResultFileState& f) {
  if (!f.waited || f.failing || f.endUnknown || !f.pieces.empty()) return;
  f.waited = false;
  f.waitOver = true;
  f.waitedTo = -1;
  linesWaitTakenAgain(f);
  noticesDue();
}

void linesWaitEnds(ResultFileState& f) {
  if (f.waited) f.waitedTo = f.size < 0 ? f.synced : f.size;
}

void linesWaitWritten(ResultFileState& f) {
  if (f.waited && !f.failing) syncSoon(f);
}

void linesWaitSynced(const QString&, ResultFileState& f) {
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
  noticesDue();
}

void linesWaitForgotten(ResultFileState& f) {
  f.waited = f.waitOver = false;
  f.waitedTo = -1;
  f.trouble = 0;
}

void linesWaitStarted(int ch) {
  const int64_t past = nowMs() - gSteadyMs;
  for (StorageTrouble& t : storageTroubles)
    if (t.endedMs != 0 && std::any_of(t.files.begin(), t.files.end(), [ch](const StorageTrouble::File& e) { return e.ch == ch; }))
      t.endedMs = std::min(t.endedMs, std::max<int64_t>(past, 1));
}

bool resultTroubleBoxDue() {
  return std::any_of(storageTroubles.begin(), storageTroubles.end(), [](const StorageTrouble& t) { return t.boxDue; });
}

uint16_t channelsWithLinesWaiting() {
  uint16_t channels = 0;
  for (const ResultFileState& f : resultFiles)
    if ((f.waited || f.failing) && validChannel(f.ch)) channels |= static_cast<uint16_t>(1u << f.ch);
  return channels;
}

void setResultSteadyBound(int ms) { gSteadyMs = ms >= 0 ? ms : kResultSteadyMs; }
