#include "run/result_output.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/channels.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/text_file.h"
#include "run/result_state.h"
#include "run/writer_state.h"

CommitCompanion commitCompanion;

namespace {

bool companionPending() { return commitCompanion.pending && commitCompanion.pending(); }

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
bool commitFiles(const FileList& files);

bool outputLine(int ch, ResultFile kind, const QString& path, const QString& text, bool create, bool report) {
  if (!validChannel(ch) || path.isEmpty()) return true;
  const Target t = target(ch, kind);
  // Lines that no block commits (the program's own records) are synced
  // now and then, so the lines kept for a failed sync stay few.
  if (t.unsynced.lines.size() >= kUnsyncedLinesMax) (void)commitFiles({{ch, kind}});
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

// A file whose sync failed: the lines written since its last sync may be
// in memory only (the write-back failed, and a second sync would not say
// so), so the file is cut back to where they began and they are held, to be
// written anew before anything else of the file. Reported once until a sync
// of the file succeeds.
void writeAgain(const Target& t, int ch) {
  UnsyncedLines& u = t.unsynced;
  t.file.close();
  for (const auto& [path, size] : u.sizes)
    if (size >= 0) (void)plat::cutFile(path, size);
  t.held.lines.insert(t.held.lines.begin(), u.lines.begin(), u.lines.end());
  u.lines.clear();
  u.sizes.clear();
  if (u.failShown) return;
  u.failShown = true;
  t.errShown = 1;
  plat::showMessage(MsgTxt[t.writeSlot] + QString::number(ch + 1) + u'!');
}

// Makes the unsynced lines of the files durable. The write-back of each file
// still open is started first and then waited for, so one commit of the
// file system serves them all; a file closed since its lines were written is
// synced by its path, and the folder of a file created among them too, so its
// name outlives a power cut. False when a sync failed (writeAgain).
bool commitFiles(const FileList& files) {
  if (!syncsOn) {
    for (const auto& [ch, kind] : files) {
      const Target t = target(ch, kind);
      t.unsynced.lines.clear();
      t.unsynced.sizes.clear();
    }
    return true;
  }
  const bool companion = companionPending();
  if (companion) commitCompanion.startSync();
  for (const auto& [ch, kind] : files) {
    const Target t = target(ch, kind);
    if (t.file.isOpen() && hasFile(t.unsynced, t.file.path())) t.file.startSync();
  }
  std::vector<std::pair<QString, bool>> folders;  // synced, and how it went
  const auto folderSynced = [&folders](const QString& path) {
    const QString folder = path.left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
    for (const auto& [f, ok] : folders)
      if (f == folder) return ok;
    folders.emplace_back(folder, plat::syncFolderOf(path));
    return folders.back().second;
  };
  bool allOk = !companion || commitCompanion.sync();
  for (const auto& [ch, kind] : files) {
    const Target t = target(ch, kind);
    UnsyncedLines& u = t.unsynced;
    bool ok = true;
    for (const auto& [path, size] : u.sizes)
      ok = (t.file.isOpen() && t.file.path() == path ? t.file.sync() : plat::syncFile(path)) && ok;
    for (const HeldLine& line : u.lines)
      if (line.create) ok = folderSynced(line.path) && ok;
    if (ok) {
      u = UnsyncedLines{};
    } else {
      writeAgain(t, ch);
      allOk = false;
    }
  }
  return allOk;
}

}  // namespace

bool commitResultLines() {
  FileList files;
  for (int ch = 0; ch < kChannels; ++ch)
    for (const ResultFile kind : {ResultFile::Raw, ResultFile::Clk})
      if (!target(ch, kind).unsynced.lines.empty()) files.emplace_back(ch, kind);
  return (files.empty() && !companionPending()) || commitFiles(files);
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
