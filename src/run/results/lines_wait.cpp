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
// Files whose failures come on one drive (where the writer found it mounted;
// in one folder where that is not known) are one trouble, whatever their
// folders: of any kind of cause while its box is still to come or on screen
// (a stick pulled fails one file's write with an I/O error and the next
// file's open as gone), else of the kinds its box said. One box, two seconds
// after its first failure (the files of every channel a drive held fail
// within moments; resultTroubleBoxDue while it gathers them): what failed
// once per kind of failure and file, the message table's texts with the
// channels listed (a file the writer had and lost is said to fail at its
// write, never "could not be opened!"; a failed sync has a text of its own),
// why and what to do once, then the files by folder and channel; one it
// reaches while that box waits or is on screen joins it there. Once no file
// of a trouble, nor any other file of its channels, waits, one notice names
// the files whose lines waited and their channels (LinesWrittenMessage,
// troubles due together in one; a file only looked at, its end unknown or
// found whole, is not named, and a trouble none of whose lines waited says
// nothing; none once the program's end has begun), after every box that
// tells of those lines: not while the trouble's box gathers, nor while a file
// is being mended (its box comes at the mending's end), and shown only once
// the boxes queued or on screen are closed (plat::showNoticeAfterMessages). A
// new wait of one of its channels takes that notice away.
// channelsWithLinesWaiting is the display tick's look (a file whose wait
// holds no line of it does not count): one pass over the writers' state,
// nothing asked of the storage.
#include "run/results/lines_wait.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

#include "comm/link_state.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "lang/storage_words.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/guard.h"
#include "platform/storage_worker.h"
#include "run/pc_run_state.h"
#include "run/results/result_judging.h"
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

// What failed of files of the channels `numbers` ("1, 2, 5"), in the words
// of the message table where it has them (an open, a write, a new cycle's
// header), else the program's own (a sync).
QString failureHead(ResultFailure failure, bool clk, const QString& numbers) {
  switch (failure) {
    case ResultFailure::Start: break;
    case ResultFailure::Header: return MsgTxt[clk ? 314 : 313];
    case ResultFailure::Open: return MsgTxt[clk ? 289 : 288] + numbers + MsgTxt[290];
    case ResultFailure::Write: return MsgTxt[clk ? 292 : 291] + numbers + u'!';
    case ResultFailure::Sync: return ResultFileSyncFailedHead(messageLanguage(), clk, numbers);
  }
  return {};
}

// The trouble's box: what failed once for each kind of failure and file
// (its channels listed), why and what to do once, then every file it
// reached, by channel, the RAW file before the CLK file.
QString troubleText(const StorageTrouble& t) {
  std::vector<StorageTrouble::File> files = t.files;
  std::stable_sort(files.begin(), files.end(), [](const StorageTrouble::File& a, const StorageTrouble::File& b) {
    return std::tie(a.ch, a.clk) < std::tie(b.ch, b.clk);
  });
  // The channels of each kind of failure of each kind of file.
  const auto kindOf = [](const StorageTrouble::File& f) { return std::pair(f.failure, f.clk); };
  std::vector<std::pair<std::pair<ResultFailure, bool>, QList<int>>> kinds;
  for (const StorageTrouble::File& f : files) {
    auto at = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kindOf(f); });
    if (at == kinds.end()) at = kinds.insert(kinds.end(), {kindOf(f), {}});
    if (!at->second.contains(f.ch + 1)) at->second << f.ch + 1;
  }
  QList<ResultFileWait> named;
  for (const StorageTrouble::File& f : files) {
    const auto at = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kindOf(f); });
    QStringList numbers;
    for (int n : at->second) numbers << QString::number(n);
    named.push_back({f.ch + 1, f.path, f.error, failureHead(f.failure, f.clk, numbers.join(QStringLiteral(", ")))});
  }
  return ResultFilesWaitMessage(messageLanguage(), QString(), named, otherChannelsGoOn(named));
}

// The trouble's box is still to come or on screen: what joins it now is
// said in it.
bool boxOpen(const StorageTrouble& t) { return t.boxDue || (t.told && plat::messageOfOpen(boxKey(t))); }

// The trouble a failure of the file joins: the one it is in while that
// lasts, else one on its drive (or, where its drive is not known, in its
// folder) that has not been over for the steady time and whose box says
// its kind of cause, or is still to come or on screen (a drive taken away
// fails one file's write with an I/O error and the next file's open as
// gone: one trouble); a new one when none is.
StorageTrouble& troubleFor(const QString& path, ResultFileState& f) {
  if (StorageTrouble* t = troubleOf(f); t && t->endedMs == 0) return *t;
  const int cause = static_cast<int>(storageCauseOf(plat::errorNumber(f.error)));
  const QString folder = folderOf(path);
  const int64_t now = nowMs();
  for (StorageTrouble& t : storageTroubles) {
    if (t.endedMs != 0 && now - t.endedMs >= gSteadyMs) continue;
    if (!t.folders.contains(folder) && (f.drive.isEmpty() || !t.drives.contains(f.drive))) continue;
    if (t.causes.contains(cause) || boxOpen(t)) return t;
  }
  // Troubles over and said are forgotten.
  std::erase_if(storageTroubles,
                [now](const StorageTrouble& t) { return t.endedMs != 0 && now - t.endedMs >= gSteadyMs && t.noticed; });
  StorageTrouble& t = storageTroubles.emplace_back();
  t.id = gNextTrouble++;
  return t;
}

// The file joins the trouble (again: its entry says its failure now).
void join(StorageTrouble& t, const QString& path, ResultFileState& f, ResultFailure failure) {
  t.endedMs = 0;
  t.noticed = false;
  f.trouble = t.id;
  const QString folder = folderOf(path);
  if (!t.folders.contains(folder)) t.folders << folder;
  if (!f.drive.isEmpty() && !t.drives.contains(f.drive)) t.drives << f.drive;
  const int error = plat::errorNumber(f.error);
  const int cause = static_cast<int>(storageCauseOf(error));
  if (!t.causes.contains(cause)) t.causes << cause;
  const auto at = std::find_if(t.files.begin(), t.files.end(), [&path](const StorageTrouble::File& e) { return e.path == path; });
  StorageTrouble::File& e = at != t.files.end() ? *at : t.files.emplace_back();
  e = {f.ch, f.clk, path, error, failure};
}

// The trouble's box, with every file it reached by now; one on its way
// or on screen (it waits for a person's click) grows in place instead.
void showTrouble(const StorageTrouble& t) { plat::showMessageOf(boxKey(t), troubleText(t)); }

void noticesDue();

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
      // A notice held back for the box comes after it.
      noticesDue();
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
// in one notice naming the files whose lines waited, and their channels
// (a channel none of whose lines waited, its files only looked at, is not
// named). It comes after every box that tells of the trouble's lines: not
// while the trouble's box is still to come, nor while a file is being
// mended (the box that says so comes once the mending ends), and the
// dialogs show it only once the boxes queued or on screen are closed.
void noticesDue() {
  if (resultFilesMending()) return;
  QList<ResultFileWait> named;
  StorageTrouble* first = nullptr;
  for (StorageTrouble& t : storageTroubles) {
    if (t.noticed || t.boxDue) continue;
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
      if (!std::exchange(it->linesWaited, false)) continue;
      if (std::none_of(named.begin(), named.end(), [&e](const ResultFileWait& w) { return w.path == e.path; }))
        named.push_back({e.ch + 1, e.path});
      if (!first) first = &t;
      t.notice = first->id;
    }
  }
  if (!first) return;  // made anew meanwhile, or none of their lines waited: nothing to say
  std::sort(named.begin(), named.end(), [](const ResultFileWait& a, const ResultFileWait& b) {
    return std::tie(a.channel, a.path) < std::tie(b.channel, b.path);
  });
  // Once the program's end has begun nothing is said: the end holds no box.
  if (programEnd == ProgramEnd::None)
    plat::showNoticeAfterMessages(noticeKey(*first), LinesWrittenMessage(messageLanguage(), named));
}

}  // namespace

void linesWaitBegan(ResultFileState& f) {
  f.waitedTo = -1;
  f.waitOver = false;
  if (!f.pieces.empty()) f.linesWaited = true;
  if (std::exchange(f.waited, true) || !validChannel(f.ch)) return;
  for (const StorageTrouble& t : storageTroubles)
    if (t.noticed && std::any_of(t.files.begin(), t.files.end(), [&f](const StorageTrouble::File& e) { return e.ch == f.ch; }))
      plat::withdrawNotice(noticeKey(t));
}

void linesWaitSaid(const QString& path, ResultFileState& f, ResultFailure failure) {
  // Storage that fails (an I/O error, a share whose process or connection
  // broke off) may lose what it had taken, even what it said it kept: what
  // the file is found to lack then is the storage's loss. (What a failed
  // sync dropped of what it had not written is no loss the file is judged
  // by: it is judged by what is known durable in it.)
  if (storageCauseOf(plat::errorNumber(f.error)) == StorageCause::IoError) f.storageFailed = true;
  if (StorageTrouble* t = troubleOf(f); t && t->endedMs == 0) return;  // said with its trouble already
  StorageTrouble& t = troubleFor(path, f);
  join(t, path, f, failure);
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
  // A start's lines of it wait (made its pieces after its wait began).
  if (f.waited && !f.pieces.empty()) f.linesWaited = true;
  if (StorageTrouble* t = troubleOf(f); t && t->endedMs == 0) return;
  StorageTrouble& t = troubleFor(path, f);
  join(t, path, f, ResultFailure::Start);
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
  f.storageFailed = false;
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
  f.storageFailed = false;
  f.waitOver = true;
  f.waitedTo = -1;
  noticesDue();
}

void linesWaitForgotten(ResultFileState& f) {
  f.waited = f.waitOver = f.linesWaited = f.storageFailed = false;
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

void linesWaitMendingsEnded() { noticesDue(); }

uint16_t channelsWithLinesWaiting() {
  uint16_t channels = 0;
  for (const ResultFileState& f : resultFiles)
    if ((f.failing || (f.waited && f.linesWaited)) && validChannel(f.ch)) channels |= static_cast<uint16_t>(1u << f.ch);
  return channels;
}

bool otherChannelsGoOn(const QList<ResultFileWait>& named) {
  for (int ch = 0; ch < kChannels; ++ch) {
    // A run started and not ended names its files (its device may not have
    // said yet that it runs, or a start takes it up).
    const bool goesOn = TstRnFlg[ch] || PcRun[ch] || (RunId[ch] != 0 && (!RwFlPth[ch].isEmpty() || !CkFlPth[ch].isEmpty()));
    if (goesOn && std::none_of(named.begin(), named.end(), [ch](const ResultFileWait& w) { return w.channel == ch + 1; }))
      return true;
  }
  return false;
}

void setResultSteadyBound(int ms) { gSteadyMs = ms >= 0 ? ms : kResultSteadyMs; }
