#include "run/result_output.h"

#include "core/channels.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/text_file.h"
#include "run/result_state.h"
#include "run/writer_state.h"

namespace {

// The pieces of one result file of one channel.
struct Target {
  plat::TextFile& file;
  HeldLines& held;
  uint8_t& errShown;  // a failure was reported and no write succeeded since
  int openSlot;       // "File of RAW/CLK measurement results for channel no."
  int writeSlot;      // "Failed to add data to RAW/CLK measurement file for channel no."
};

Target target(int ch, ResultFile kind) {
  if (kind == ResultFile::Raw) return {FlRw[ch], RwHeld[ch], RwFlErrShwn[ch], 288, 291};
  return {FlCk[ch], CkHeld[ch], CkFlErrShwn[ch], 289, 292};
}

bool validChannel(int ch) { return ch >= 0 && ch < kChannels; }

enum class Put { Written, OpenFailed, WriteFailed };

// One line straight to the file: the file (re)opened on its path when it is
// closed or open on another; a failed write closes it, so the next attempt
// reopens it for appending.
Put put(plat::TextFile& file, const QString& path, const QString& text, bool create) {
  if (create) {
    if (!file.open(path, plat::TextFile::Mode::Create)) return Put::OpenFailed;
  } else if (!file.isOpen() || file.path() != path) {
    file.close();
    if (!file.open(path, plat::TextFile::Mode::Append)) return Put::OpenFailed;
  }
  if (file.writeLine(text)) return Put::Written;
  file.close();
  return Put::WriteFailed;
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
    const Put r = put(t.file, h.path, h.text, h.create);
    if (r != Put::Written) {
      if (report) reportFailure(t, ch, r);
      return false;
    }
    t.held.lines.pop_front();
  }
  writtenAgain(t, ch);
  return true;
}

bool outputLine(int ch, ResultFile kind, const QString& path, const QString& text, bool create, bool report) {
  if (!validChannel(ch) || path.isEmpty()) return true;
  const Target t = target(ch, kind);
  if (!t.held.lines.empty() && !flush(t, ch, report)) {
    hold(t, path, text, create);
    return false;
  }
  const Put r = put(t.file, path, text, create);
  if (r == Put::Written) {
    t.errShown = 0;
    return true;
  }
  hold(t, path, text, create);
  if (report) reportFailure(t, ch, r);
  return false;
}

}  // namespace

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
