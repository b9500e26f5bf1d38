#include "run/result_output.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/serve_events.h"
#include "platform/text_file.h"
#include "run/result_state.h"
#include "run/writer_state.h"

CommitCompanion commitCompanion;

namespace {

// The pieces of one result file of one channel.
struct Target {
  plat::TextFile& file;
  HeldLines& held;
  UnsyncedLines& unsynced;
  uint8_t& errShown;  // a failure was reported and no write succeeded since
  int openSlot;       // "File of RAW/CLK measurement results for channel no."
  int writeSlot;      // "Failed to add data to RAW/CLK measurement file for channel no."
};

Target target(int ch, ResultFile kind) {
  if (kind == ResultFile::Raw) return {FlRw[ch], RwHeld[ch], RwUnsynced[ch], RwFlErrShwn[ch], 288, 291};
  return {FlCk[ch], CkHeld[ch], CkUnsynced[ch], CkFlErrShwn[ch], 289, 292};
}

bool validChannel(int ch) { return ch >= 0 && ch < kChannels; }

// Off only in the benchmark that measures what the syncs cost.
bool syncsOn = true;

// The number of the next commit. Never reset: a commit that a reset of the
// state forgot can still end, and must not be taken for a newer one.
uint64_t gNextCommit = 1;

bool hasFile(const UnsyncedLines& u, const QString& path) {
  return std::any_of(u.sizes.begin(), u.sizes.end(), [&](const auto& s) { return s.first == path; });
}

enum class Put { Written, OpenFailed, WriteFailed };

// One line straight to the file: the file (re)opened on its path when it is
// closed or open on another; a failed write closes it, so the next attempt
// reopens it for appending. A line written counts as unsynced, and the
// first one of a file keeps the size the file had before it.
Put put(const Target& t, const QString& path, const QString& text, bool create) {
  plat::TextFile& file = t.file;
  if (create) {
    if (!file.open(path, plat::TextFile::Mode::Create)) return Put::OpenFailed;
  } else if (!file.isOpen() || file.path() != path) {
    file.close();
    if (!file.open(path, plat::TextFile::Mode::Append)) return Put::OpenFailed;
  }
  UnsyncedLines& u = t.unsynced;
  const bool first = !hasFile(u, path);
  const qint64 before = create ? -1 : first ? file.size() : 0;
  if (!file.writeLine(text)) {
    file.close();
    return Put::WriteFailed;
  }
  if (first) u.sizes.emplace_back(path, before);
  u.lines.push_back({path, text, create});
  return Put::Written;
}

void reportFailure(const Target& t, int ch, Put result) {
  if (t.errShown) return;
  t.errShown = 1;
  const QString n = QString::number(ch + 1);
  plat::showMessage(result == Put::OpenFailed ? MsgTxt[t.openSlot] + n + MsgTxt[290] : MsgTxt[t.writeSlot] + n + u'!');
}

// Once everything held is written: failures are reported afresh, and lines
// given up meanwhile are named in one message (the first and the last).
void writtenAgain(const Target& t, int ch) {
  t.errShown = 0;
  if (t.held.lost == 0) return;
  QString text = MsgTxt[t.writeSlot] + QString::number(ch + 1) + u'!' + u'\n' + t.held.firstLost;
  if (t.held.lost > 1) text += QStringLiteral("\n...\n") + t.held.lastLost;
  t.held.lost = 0;
  t.held.firstLost.clear();
  t.held.lastLost.clear();
  plat::showMessage(text);
}

// Lines past the bound are given up for good. Only records nobody sends
// again come that far (the program's own records of a PC-run group): a
// device repeats its unacknowledged block instead of sending new ones, and
// a repeat adds no line, so a device's held lines stay within one block.
void hold(const Target& t, const QString& path, const QString& text, bool create) {
  if (t.held.lines.size() < kHeldLinesMax) {
    t.held.lines.push_back({path, text, create});
    return;
  }
  if (t.held.lost++ == 0) t.held.firstLost = text;
  t.held.lastLost = text;
}

// Writes the held lines of one file in order; false at the first that fails.
bool flush(const Target& t, int ch, bool report) {
  if (t.held.lines.empty()) return true;
  while (!t.held.lines.empty()) {
    const HeldLine& h = t.held.lines.front();
    const Put r = put(t, h.path, h.text, h.create);
    if (r != Put::Written) {
      if (report) reportFailure(t, ch, r);
      return false;
    }
    t.held.lines.pop_front();
  }
  writtenAgain(t, ch);
  return true;
}

using FileList = std::vector<std::pair<int, ResultFile>>;
void commitFiles(const FileList& files);

bool outputLine(int ch, ResultFile kind, const QString& path, const QString& text, bool create, bool report) {
  if (!validChannel(ch) || path.isEmpty()) return true;
  const Target t = target(ch, kind);
  // Lines that no block commits (the program's own records) are synced
  // now and then, so the lines kept for a failed sync stay few.
  if (t.unsynced.lines.size() >= kUnsyncedLinesMax) commitFiles({{ch, kind}});
  if (!t.held.lines.empty() && !flush(t, ch, report)) {
    hold(t, path, text, create);
    return false;
  }
  const Put r = put(t, path, text, create);
  if (r == Put::Written) {
    t.errShown = 0;
    return true;
  }
  hold(t, path, text, create);
  if (report) reportFailure(t, ch, r);
  return false;
}

// A file whose sync failed: its lines written since its last sync that
// succeeded may be in memory only (the write-back failed, and a second sync
// would not say so). Those are the failed commit's lines of the file, the
// lines of every later commit of it still under way, and the lines written
// since, in that order: the file is cut back to where they began and they
// are held, to be written anew before anything else of the file. Reported
// once until a sync of the file succeeds.
void writeAgain(const Target& t, int ch, bool clk, std::deque<ResultCommit>::iterator failed) {
  UnsyncedLines lost;
  const auto take = [&lost](UnsyncedLines& u) {
    for (const auto& size : u.sizes)
      if (!hasFile(lost, size.first)) lost.sizes.push_back(size);
    lost.lines.insert(lost.lines.end(), u.lines.begin(), u.lines.end());
    u.lines.clear();
    u.sizes.clear();
  };
  for (auto c = failed; c != resultCommits.end(); ++c)
    for (CommittedLines& f : c->files)
      if (f.ch == ch && f.clk == clk && !f.withdrawn) {
        take(f.lines);
        f.withdrawn = true;
      }
  take(t.unsynced);
  t.file.close();
  for (const auto& [path, size] : lost.sizes)
    if (size >= 0) (void)plat::cutFile(path, size);
  t.held.lines.insert(t.held.lines.begin(), lost.lines.begin(), lost.lines.end());
  if (t.unsynced.failShown) return;
  t.unsynced.failShown = true;
  t.errShown = 1;
  plat::showMessage(MsgTxt[t.writeSlot] + QString::number(ch + 1) + u'!');
}

// Runs what waited for the commit: `durable` of the work that waits for no
// other commit any more when it succeeded, `failed` of all that waited for
// it when it failed.
void resolveWaiters(uint64_t id, bool succeeded) {
  std::vector<std::function<void()>> due;
  for (auto w = durableWaiters.begin(); w != durableWaiters.end();) {
    const auto at = std::find(w->commits.begin(), w->commits.end(), id);
    if (at == w->commits.end()) {
      ++w;
      continue;
    }
    if (succeeded) {
      w->commits.erase(at);
      if (!w->commits.empty()) {
        ++w;
        continue;
      }
    }
    due.push_back(std::move(succeeded ? w->durable : w->failed));
    w = durableWaiters.erase(w);
  }
  for (const auto& run : due)
    if (run) run();
}

// A commit's syncs ended (on the window's thread): how each target went.
// The ends are taken in the order the commits began, since a later commit's
// lines of a file follow an earlier one's and a failure of the earlier cuts
// them off too. A commit stands or fails as a whole: when one of its syncs
// failed, every file it holds is written again. A failed write-back is not
// always reported to the sync of the file that lost data: without a
// journal (ext2 style, a FAT stick) the write of a block of the file
// system's own that several files share fails only the sync that wrote it,
// and the others' syncs succeed.
void commitEnded(uint64_t id, const plat::SyncResults& ok) {
  const auto it = std::find_if(resultCommits.begin(), resultCommits.end(), [id](const ResultCommit& c) { return c.id == id; });
  if (it == resultCommits.end()) return;  // forgotten since (a reset of the state)
  it->ended = true;
  it->succeeded = std::all_of(ok.begin(), ok.end(), [](bool b) { return b; });
  while (!resultCommits.empty() && resultCommits.front().ended) {
    ResultCommit& c = resultCommits.front();
    for (CommittedLines& f : c.files) {
      if (f.withdrawn) continue;
      const Target t = target(f.ch, f.clk ? ResultFile::Clk : ResultFile::Raw);
      if (c.succeeded)
        t.unsynced.failShown = false;
      else
        writeAgain(t, f.ch, f.clk, resultCommits.begin());
    }
    const uint64_t taken = c.id;
    const bool succeeded = c.succeeded;
    const auto othersEnded = std::move(c.othersEnded);
    resultCommits.pop_front();
    if (othersEnded) othersEnded(succeeded);
    resolveWaiters(taken, succeeded);
  }
}

// Takes the unsynced lines of the files, and the files other modules added
// when `others`, into a new commit: the sync targets it needs (each file's
// data on each of its paths, through a descriptor of its own while the file
// is open, else by its path, and the folder of each file created among the
// lines, once per folder). The commit's number is 0 when there was nothing
// to commit (or the syncs are off).
struct NewCommit {
  uint64_t id = 0;
  std::vector<plat::SyncTarget> targets;
};
NewCommit takeCommit(const FileList& files, bool others) {
  ResultCommit commit;
  NewCommit taken;
  std::vector<QString> folders;
  for (const auto& [ch, kind] : files) {
    const Target t = target(ch, kind);
    UnsyncedLines& u = t.unsynced;
    if (u.lines.empty()) continue;
    for (const auto& [path, size] : u.sizes)
      taken.targets.push_back(t.file.isOpen() && t.file.path() == path ? plat::SyncTarget::ofDescriptor(t.file.descriptor())
                                                                        : plat::SyncTarget::ofFile(path));
    for (const HeldLine& line : u.lines) {
      const QString folder = line.path.left(std::max<qsizetype>(line.path.lastIndexOf(u'/'), 0));
      if (!line.create || std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
      folders.push_back(folder);
      taken.targets.push_back(plat::SyncTarget::ofFolderOf(line.path));
    }
    CommittedLines f;
    f.ch = ch;
    f.clk = kind == ResultFile::Clk;
    std::swap(f.lines.lines, u.lines);
    std::swap(f.lines.sizes, u.sizes);
    commit.channels |= static_cast<uint16_t>(1u << ch);
    commit.files.push_back(std::move(f));
  }
  if (others && commitCompanion.part) {
    if (std::optional<CommitPart> part = commitCompanion.part()) {
      commit.others = true;
      for (plat::SyncTarget& file : part->files) taken.targets.push_back(std::move(file));
      commit.othersEnded = std::move(part->ended);
    }
  }
  if (taken.targets.empty() || !syncsOn) {
    if (commit.othersEnded) commit.othersEnded(true);  // nothing is synced (the benchmark's choice)
    return {};
  }
  taken.id = commit.id = gNextCommit++;
  resultCommits.push_back(std::move(commit));
  return taken;
}

void startSyncs(NewCommit commit) {
  if (commit.id == 0) return;
  plat::syncTogether(std::move(commit.targets), [id = commit.id](const plat::SyncResults& ok) { commitEnded(id, ok); });
}

void commitFiles(const FileList& files) { startSyncs(takeCommit(files, false)); }

}  // namespace

void commitResultLines(uint16_t channels, std::function<void()> durable, std::function<void()> failed) {
  FileList files;
  for (int ch = 0; ch < kChannels; ++ch)
    for (const ResultFile kind : {ResultFile::Raw, ResultFile::Clk})
      if (!target(ch, kind).unsynced.lines.empty()) files.emplace_back(ch, kind);
  NewCommit commit = takeCommit(files, true);
  if (durable || failed) {
    // Registered before the syncs start: syncs run in line end before
    // startSyncs returns.
    std::vector<uint64_t> waits;
    for (const ResultCommit& c : resultCommits)
      if ((c.channels & channels) != 0 || c.others || c.id == commit.id) waits.push_back(c.id);
    if (waits.empty()) {
      if (durable) durable();
    } else {
      durableWaiters.push_back({std::move(waits), std::move(durable), std::move(failed)});
    }
  }
  startSyncs(std::move(commit));
}


bool resultCommitsUnderWay() { return !resultCommits.empty(); }

bool awaitResultCommits(int boundMs) {
  return plat::serveEventsUntil([] { return resultCommits.empty(); }, boundMs);
}

void setResultSyncs(bool on) { syncsOn = on; }

bool writeResultLine(int ch, ResultFile kind, const QString& path, const QString& text) {
  return outputLine(ch, kind, path, text, false, true);
}

bool writeNewResultFile(int ch, ResultFile kind, const QString& path, const QStringList& lines) {
  bool ok = true;
  bool first = true;
  for (const QString& line : lines) {
    ok = outputLine(ch, kind, path, line, first, false) && ok;
    first = false;
  }
  return ok;
}

bool writeHeldLines(int ch) {
  if (!validChannel(ch)) return true;
  const bool raw = flush(target(ch, ResultFile::Raw), ch, true);
  const bool clk = flush(target(ch, ResultFile::Clk), ch, true);
  return raw && clk;
}

bool resultLinesHeld(int ch) {
  return validChannel(ch) && (!RwHeld[ch].lines.empty() || !CkHeld[ch].lines.empty());
}

void dropHeldLines(int ch, ResultFile kind) {
  if (validChannel(ch)) target(ch, kind).held = HeldLines{};
}
