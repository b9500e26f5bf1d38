// What is here: the table profile files: loading one into its memo with the
// format checks (header line, data lines of a time, a TAB, ';' or space, and
// a value, times increasing, table R starting above 0), each failure with its
// message and the table closed (only a regular file of at most 256 MiB is
// read, core/file_limits.h; anything else is a file that could not be
// opened); closing a table; the "Open..." and "Close" buttons of the "Tables"
// page (bindTableHandlers). The start-up's load of the tables the settings
// name (LdTbl) and "Open..." (which closes the table first) have the file
// read and checked on a storage worker (plat::postFileWork), tableReading set
// meanwhile: the window shows and the devices are served while a share takes
// its time, and the page's label says the file is being read. The table takes
// the file on the window's thread once it is read, with the same messages (a
// file that does not read gives its message then), unless it was opened again
// or closed meanwhile (a newer Open's file does not wait for an older read
// stuck on a share); then its values for execution are scaled (scaleTable,
// which the page's refresh uses too). A table step that needs a table being
// read waits for it instead of ending or being refused, and a notice says so
// until the read has ended (noteTableAwaited): the players keep the request,
// the PC-run's step holds its set-point, the editor's row is yellow, not
// refused, and a Start waits (whenTablesRead).
#include "run/tables/tables.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/file_limits.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_tables.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/line_store.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"

namespace {

bool validTable(int k) { return k >= kTblU && k <= kTblR; }

constexpr double kUnknown = -1e15;

// The read of table k (its turn) for which the notice that a table step
// waits for it is shown; 0: none is.
std::array<uint64_t, 4> awaitedShownFor{};
QString awaitedKey(int k) { return QStringLiteral("table %1 awaited").arg(k); }

void withdrawAwaited(int k) {
  if (awaitedShownFor[static_cast<size_t>(k)] == 0) return;
  awaitedShownFor[static_cast<size_t>(k)] = 0;
  plat::withdrawNotice(awaitedKey(k));
}

// Work that waits until tables are read (a Start whose program plays them).
struct TablesWaiter {
  uint8_t tables;
  std::function<void()> then;
};
std::vector<TablesWaiter> tablesWaiters;

// The tables' reads have moved on: the work waiting for tables none of
// which is being read now runs (and may wait again).
void tablesSettled() {
  std::vector<std::function<void()>> ready;
  const uint8_t reading = tablesBeingRead();
  for (auto it = tablesWaiters.begin(); it != tablesWaiters.end();) {
    if ((it->tables & reading) == 0) {
      ready.push_back(std::move(it->then));
      it = tablesWaiters.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& then : ready)
    if (then) then();
}

bool isSeparator(QChar c) { return c == u'\t' || c == u';' || c == u' '; }

// A failed check: the table is unusable before the message shows (players
// keep running meanwhile), then it is closed.
void failLoad(int k, const QString& message) {
  TblRecord& t = TblRec[k];
  t.TblLd = 0;
  t.MnVlTbl = t.MxVlTbl = -1e15;
  plat::showMessage(message);
  ClsTbl(k);
}

QString lineNumber(qsizetype n) { return plat::intToStr(n); }

}  // namespace

bool parseTableLine(QStringView line, double& time, double& value) {
  qsizetype sep = line.size() - 1;
  while (sep >= 0 && !isSeparator(line[sep])) --sep;
  if (sep <= 0) return false;  // no separator, or no time before it
  const QStringView timeText = line.left(sep);
  if (timeText.contains(u'\t')) return false;  // blanks around the time are spaces only
  const auto t = plat::parseDouble(timeText);
  const auto v = plat::parseDouble(line.mid(sep + 1));
  if (!t || !v) return false;
  time = *t;
  value = *v;
  return true;
}

void ClsTbl(int k) {
  if (!validTable(k)) return;
  ++tableTurns[k];
  tableReading[k] = 0;
  withdrawAwaited(k);
  TblRecord& t = TblRec[k];
  if (MF) MF->Tables.MemoTbl[k]->clearLines();
  t.TblLd = 0;
  t.Pth.clear();
  t.MnVlTbl = t.MxVlTbl = t.DrtTbl = kUnknown;
  scaleTable(t);
  for (int ch = 0; ch < kChannels; ++ch) {
    t.StrtTm[ch] = 0;
    t.ElpsTm[ch] = 0;
    t.TblVl[ch] = 0;
    t.TblPly[ch] = 0;
  }
}

namespace {

// What the checks of a table file found.
enum class TableFault { None, TooShort, FirstLine, FirstNotPositive, Line, NotRising };
struct TableCheck {
  TableFault fault = TableFault::None;
  qsizetype line = 0;  // the data line at fault (Line, NotRising), counted from 0
  double firstTime = 0, firstValue = 0, smallest = 0, largest = 0, duration = 0;
};

// The checks of a table's lines: at least a title and two data lines, each
// data line a time and a value, the times rising; a resistance table's first
// value above 0. Touches no state of the program (runs on a worker).
TableCheck checkTable(const plat::LineStore& lines, bool resistance) {
  TableCheck c;
  if (lines.size() < 3) {
    c.fault = TableFault::TooShort;
    return c;
  }
  plat::LineStore::Reader reader(lines, 1);
  reader.next();
  double time = 0, value = 0;
  if (!parseTableLine(reader.text(), time, value)) {
    c.fault = TableFault::FirstLine;
    return c;
  }
  c.firstTime = time;
  c.firstValue = value;
  if (resistance && !(value > 0)) {
    c.fault = TableFault::FirstNotPositive;
    return c;
  }
  double mn = value, mx = value, previous = time;
  while (reader.next()) {
    c.line = reader.index();
    if (!parseTableLine(reader.text(), time, value)) {
      c.fault = TableFault::Line;
      return c;
    }
    if (!(time > previous)) {
      c.fault = TableFault::NotRising;
      return c;
    }
    previous = time;
    if (value < mn) mn = value;
    if (value > mx) mx = value;
  }
  c.smallest = mn;
  c.largest = mx;
  c.duration = previous - c.firstTime;
  return c;
}

// A table file as read and checked.
struct TableRead {
  bool opened = false;  // false: no regular file of at most the limit could be opened
  std::shared_ptr<plat::LineStore> lines;
  TableCheck check;
};

// Reads and checks a table file (any thread: it touches no state of the
// program). A file that opened and then could not be read has no lines.
TableRead readTableFile(const QString& path, bool resistance) {
  TableRead r;
  plat::LineFile file;
  r.opened = plat::openLineFile(path, kTableFileMaxBytes, file);
  if (!r.opened) return r;
  r.lines = plat::readLineFile(file, {}, nullptr);
  if (!r.lines) r.lines = std::make_shared<plat::LineStore>();
  r.check = checkTable(*r.lines, resistance);
  return r;
}

// Table k takes the file read for it: its lines go into its memo and the
// values its checks found into its record, or the message of the check that
// failed shows and the table is closed.
void takeTable(int k, TableRead& read) {
  TblRecord& t = TblRec[k];
  if (!read.opened) {
    failLoad(k, MsgTxt[342 + k]);
    return;
  }
  MF->Tables.MemoTbl[k]->takeLines(std::move(read.lines));
  const TableCheck& c = read.check;
  if (c.fault == TableFault::TooShort) {
    failLoad(k, MsgTxt[346 + k]);
    return;
  }
  t.MnVlTbl = 1e15;
  t.MxVlTbl = -1e15;
  t.DrtTbl = -1e15;
  t.TblLd = 1;
  t.FrstTm = 0;
  if (c.fault == TableFault::FirstLine) {
    t.FrstVl = 0;
    failLoad(k, MsgTxt[350 + k]);
    return;
  }
  t.FrstTm = c.firstTime;
  t.FrstVl = c.firstValue;
  switch (c.fault) {
    case TableFault::FirstNotPositive:
      failLoad(k, MsgTxt[363]);
      return;
    case TableFault::Line:
      failLoad(k, MsgTxt[354] + lineNumber(c.line) + MsgTxt[355 + k]);
      return;
    case TableFault::NotRising:
      failLoad(k, MsgTxt[359 + k] + lineNumber(c.line) + QStringLiteral("!"));
      return;
    default:
      break;
  }
  t.MnVlTbl = c.smallest;
  t.MxVlTbl = c.largest;
  t.DrtTbl = c.duration;
  scaleTable(t);
}

// Table k's file, at its path, is read and checked off the window's thread
// (a share may take its time or not answer at all); the table takes it once
// it is read, unless it was opened again or closed meanwhile (a newer
// Open's file does not wait for an older read stuck on a share).
void readTable(int k) {
  const QString path = TblRec[k].Pth;
  const uint64_t turn = ++tableTurns[k];
  tableReading[k] = 1;
  auto read = std::make_shared<TableRead>();
  plat::postFileWork(
      path, [read, path, resistance = k == kTblR] { *read = readTableFile(path, resistance); },
      [k, turn, read] {
        if (!MF || tableTurns[k] != turn) return;
        tableReading[k] = 0;
        withdrawAwaited(k);
        takeTable(k, *read);
        tablesSettled();
      });
}

}  // namespace

void scaleTable(TblRecord& t) {
  const bool valueScale = t.OftVl != kUnknown && t.MltVl != kUnknown;
  t.MnVl = (valueScale && t.MnVlTbl != kUnknown) ? (t.MnVlTbl + t.OftVl) * t.MltVl : kUnknown;
  t.MxVl = (valueScale && t.MxVlTbl != kUnknown) ? (t.MxVlTbl + t.OftVl) * t.MltVl : kUnknown;
  if (t.MnVl > t.MxVl) std::swap(t.MnVl, t.MxVl);
  t.DrtVl = (t.DrtTbl != kUnknown && t.MltTm != kUnknown) ? t.DrtTbl * t.MltTm : kUnknown;
}

void noteTableAwaited(int k) {
  if (!validTable(k) || !tableReading[k] || awaitedShownFor[static_cast<size_t>(k)] == tableTurns[k]) return;
  awaitedShownFor[static_cast<size_t>(k)] = tableTurns[k];
  plat::showNotice(awaitedKey(k), TableAwaitedNotice(messageLanguage(), TblRec[k].Pth));
}

void whenTablesRead(uint8_t tables, std::function<void()> then) {
  if ((tables & tablesBeingRead()) == 0) {
    if (then) then();
    return;
  }
  tablesWaiters.push_back({tables, std::move(then)});
}

uint8_t tablesBeingRead() {
  uint8_t reading = 0;
  for (int k = kTblU; k <= kTblR; ++k)
    if (tableReading[k]) reading |= static_cast<uint8_t>(1u << k);
  return reading;
}

void LdTbl(int k) {
  if (!validTable(k) || !MF) return;
  readTable(k);
}

void ButtonFOpnTblClick(int k) {
  if (!validTable(k) || !MF) return;
  // The form's dialog of the table, titled and filtered in the chosen language.
  FileDialog* const dialogs[4] = {MF->OpenDialogTblU, MF->OpenDialogTblI, MF->OpenDialogTblP, MF->OpenDialogTblR};
  FileDialog* dialog = dialogs[k];
  const QString path = dialog->Execute() ? dialog->FileName : QString();
  // The table is replaced: the one loaded (or being read) goes now, and
  // nothing uses table k until the chosen file is read and checked.
  ClsTbl(k);
  if (path.isEmpty()) {
    tablesSettled();
    return;
  }
  TblRec[k].Pth = path;
  readTable(k);
}
void ButtonFClsTblClick(int k) {
  ClsTbl(k);
  tablesSettled();
}

void bindTableHandlers(const std::function<void(QChar&)>& pointKeys) {
  if (!MF) return;
  for (int k = kTblU; k <= kTblR; ++k) {
    MF->Tables.ButtonFOpnTbl[k]->onClick = [k] { ButtonFOpnTblClick(k); };
    MF->Tables.ButtonFClsTbl[k]->onClick = [k] { ButtonFClsTblClick(k); };
    MF->Tables.EditMltTmTbl[k]->onKeyPress = pointKeys;
  }
}
