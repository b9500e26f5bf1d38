// What is here: the RAW and CLK history rows: the file buttons, the cycle
// step buttons (HstRwStp), and the checks HstRwChk, HstRwLstClk, HstCkChk
// that the channels' own slots share (from the buffers' chart data);
// loadPreviousCycleLater, a channel's previous cycle's file for its slot +
// 20, for the start-up. No result file is opened or read on the window's
// thread: a row's file (a step's, a chosen one's, with its previous cycle's)
// is read on the storage worker dlv-history, the channels' previous cycles on
// dlv-previous, into line stores whose chart data are made there too
// (readLineFile, up to the last whole line: a file the run is writing may end
// in a line half written); the window's thread takes the lines in once they
// are read (Memo::takeLines) and rebuilds the chart in its slices. Meanwhile
// the row's label says "Reading the file...". A step clicked while the row's
// file is read (a step's or a chosen file's) waits, and the label says how
// many wait ("Reading the file... (steps waiting: 2)"); once the read lands,
// the next step goes, whole, from where it landed, then the next, so the same
// clicks land on the same file however fast the storage answers (a step that
// cannot go, the row holding no cycle, is passed over, as its click would
// be). A file chosen through the row's file button, or the row emptied,
// supersedes the read under way and drops the steps that wait (a read
// superseded, or a previous cycle whose slot was given other lines meanwhile,
// lands nothing). A step lists the test's folder once and tries the numbers
// with a file in the order of the stepping rules; a file with no record line
// yet (a cycle the run has just begun) counts as none. historyReadsUnderWay
// tells that reads have not ended. RAW files are read up to 2 GiB and CLK
// files up to 1 GiB, regular files only (core/file_limits.h); anything else
// gives the row's "could not be opened" message.
#include "charts/history.h"

#include <dirent.h>

#include <QFile>
#include <QPointer>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "charts/chart_data.h"
#include "charts/charts.h"
#include "charts/clk_lines.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"
#include "run/result_state.h"

namespace {

constexpr int kRwLabelPx = 250;
constexpr int kCkLabelPx = 162;
constexpr int kStep[8] = {-1000, -100, -10, -1, 1, 10, 100, 1000};
// How far a step searches onward for a file, in cycle numbers.
constexpr int kOnward = 10000;

plat::Memo* rawMemo(int32_t slot) { return MF->Results.MemoRw[slot]; }

// The path of cycle `cycle` of the test whose RAW file is `path`: the last 12
// characters are the zero-padded number and ".txt".
QString cyclePath(const QString& path, int32_t cycle) {
  return path.left(path.size() - 12) + PadLZr(plat::intToStr(cycle), 8) + QStringLiteral(".txt");
}

void setRawLabel(int32_t slot, const QString& text) {
  if (slot >= 12 && slot < 20) MF->Charts.LblHstRwFl[slot - 12]->setCaption(text);
}

// The chart data's check of a RAW buffer: a title line with a time title,
// lines of `cycle` and of no other cycle.
bool holdsOnly(const RawChartData* data, int32_t cycle) {
  return cycle != -1 && data && data->titleUsable() && data->onlyCycle(cycle);
}

// The cycle of a RAW buffer's last line that has one (the first line is
// never examined), when the buffer holds that cycle alone; -1 otherwise.
int32_t lastCheckedCycle(const RawChartData* data) {
  const auto c = data ? data->lastCycle() : std::nullopt;
  return c && holdsOnly(data, *c) ? *c : -1;
}

const RawChartData* rawDataOf(const plat::LineStore* lines) {
  return lines ? dynamic_cast<const RawChartData*>(lines->companion()) : nullptr;
}

// --- Reading off the window's thread ---
//
// Every result file the history shows is opened and read on a storage
// worker: a history row's files (a step's, a chosen one's, and the
// previous cycle's with them) on one, the channels' previous cycles at the
// start on another, so a row's read never waits behind a share that holds
// the run's files. The lines and their chart data are made there; the
// window's thread only takes them in.

plat::StorageWorker& historyWorker() {
  static plat::StorageWorker worker("dlv-history", true);
  return worker;
}
plat::StorageWorker& previousWorker() {
  static plat::StorageWorker worker("dlv-previous", true);
  return worker;
}

// A file read for a line buffer: whether it opened, and its lines with
// their chart data (null when it opened but could not be read). A file the
// run is still writing is read up to its last whole line.
struct ReadLines {
  bool opened = false;
  std::shared_ptr<plat::LineStore> lines;
};
ReadLines readLines(const QString& path, bool clk, const std::atomic<bool>* cancelled) {
  ReadLines r;
  plat::LineFile file;
  if (!plat::openLineFile(path, clk ? kClkFileMaxBytes : kRawFileMaxBytes, file)) return r;
  r.opened = true;
  try {
    r.lines = plat::readLineFile(file, clk ? makeClkChartData : makeRawChartData, cancelled, plat::LastLine::LeftOut);
  } catch (...) {
    r.lines = nullptr;  // out of memory: the file counts as not read
  }
  return r;
}

// The cycles of the test whose RAW file is `path` that have a file in its
// folder, by one listing of the folder; none when the folder cannot be
// listed (a step then tries each number's file by its name).
std::optional<std::set<int32_t>> listedCycles(const QString& path) {
  const QString base = path.left(path.size() - 12);
  const qsizetype slash = base.lastIndexOf(u'/');
  const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : base.left(slash);
  const QByteArray prefix = QFile::encodeName(base.mid(slash + 1));
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return std::nullopt;
  std::set<int32_t> cycles;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name.size() < static_cast<size_t>(prefix.size()) + 12 ||
        !name.starts_with(std::string_view(prefix.constData(), static_cast<size_t>(prefix.size()))) ||
        !name.ends_with(".txt"))
      continue;
    const std::string_view digits =
        name.substr(static_cast<size_t>(prefix.size()), name.size() - static_cast<size_t>(prefix.size()) - 4);
    // The number as the name of its cycle writes it: eight digits at least,
    // zero-padded to eight.
    if (digits.size() < 8 || digits.size() > 10 || (digits.size() > 8 && digits[0] == '0')) continue;
    int64_t k = 0;
    bool number = true;
    for (const char c : digits) {
      if (c < '0' || c > '9') {
        number = false;
        break;
      }
      k = k * 10 + (c - '0');
    }
    if (number && k <= INT32_MAX) cycles.insert(static_cast<int32_t>(k));
  }
  ::closedir(dir);
  return cycles;
}

// What a step found: the file of `cycle` (-1: none), read, whether it holds
// that cycle alone, and then its previous cycle's file; without a file, the
// last cycle number tried.
struct StepFound {
  int32_t cycle = -1;
  int32_t lastTried = -1;
  ReadLines file;
  bool usable = false;
  ReadLines previous;
};

// The step of `step` cycles to `target` from the test whose RAW file is
// `path`: the cycle numbers tried in the order a step tries them (the
// target; then onward in the step's direction, up to kOnward numbers or
// down to 0; then back from the target towards the file the step began
// from), the first whose file opens taken. The folder is listed once, and
// only numbers with a file there are opened.
StepFound findStep(const QString& path, int32_t target, int32_t step, const std::atomic<bool>* cancelled) {
  StepFound f;
  const std::optional<std::set<int32_t>> listed = listedCycles(path);
  auto attempt = [&](int32_t k) {
    f.lastTried = k;
    if (*cancelled || (listed && !listed->count(k))) return false;
    ReadLines r = readLines(cyclePath(path, k), false, cancelled);
    // A file without a line of a cycle yet is one the run has just begun:
    // no cycle's file until its first record line is in.
    const RawChartData* data = rawDataOf(r.lines.get());
    if (!r.opened || (data && !data->lastCycle())) return false;
    f.cycle = k;
    f.file = std::move(r);
    return true;
  };
  auto search = [&] {
    if (attempt(target)) return true;
    const int32_t dir = step > 0 ? 1 : -1;
    if (target != 0) {
      int64_t k = target;
      for (int n = 0; n < kOnward; ++n) {
        k += dir;
        if (k > INT32_MAX) break;
        if (attempt(static_cast<int32_t>(k))) return true;
        if (k == 0) break;
      }
    }
    int64_t k = target;
    for (int64_t n = 0; n < std::abs(static_cast<int64_t>(step)); ++n) {
      k -= dir;
      if (k < 0 || k > INT32_MAX) break;
      if (attempt(static_cast<int32_t>(k))) return true;
    }
    return false;
  };
  if (!search()) return f;
  f.usable = holdsOnly(rawDataOf(f.file.lines.get()), f.cycle);
  if (f.usable && f.cycle >= 1) f.previous = readLines(cyclePath(path, f.cycle - 1), false, cancelled);
  return f;
}

// The previous cycle `prev` of slot 0..19, read (or not) for slot + 20:
// the slot shows that cycle when its lines pass the check; false (the slot
// emptied) when there is none or it could not be opened or read.
bool takePrevious(int32_t slot, int32_t prev, ReadLines read) {
  plat::Memo* prevMemo = rawMemo(slot + 20);
  if (prev < 0) {
    prevMemo->clearLines();
    return false;
  }
  RwFlPth[slot + 20] = cyclePath(RwFlPth[slot], prev);
  if (read.opened && read.lines) {
    prevMemo->takeLines(std::move(read.lines));
    ChrtRwSt.Clk[slot + 20] = prev;
    if (HstRwChk(slot + 20, prev)) return true;
  }
  ChrtRwSt.Clk[slot + 20] = -1;
  prevMemo->clearLines();
  return false;
}

// What a history row is reading. Each read gets a number; an end whose
// number is no longer the row's is dropped, so a file chosen supersedes the
// read under way and nothing of that one lands. Steps clicked while a read
// is under way wait in the order they came, each to run as a whole step
// from where the read before it landed, so the same clicks land on the same
// file however fast the storage answers.
struct RowRead {
  uint64_t number = 0;
  std::deque<int32_t> steps;  // steps clicked meanwhile, waiting
  QString label;              // what the row's file label showed before
  QString shown;              // what the row's reads wrote into it
  std::shared_ptr<std::atomic<bool>> cancelled;  // the read under way's, null when none is
  bool underWay() const { return cancelled != nullptr; }
};
std::array<RowRead, 8> rawRows, clkRows;

// The read under way on the row, if any, lands nothing.
void cancelRowRead(RowRead& r) {
  if (r.cancelled) *r.cancelled = true;
  r.cancelled.reset();
  ++r.number;
}

// Drops the read under way on the row and the steps that wait.
void dropRowRead(RowRead& r) {
  cancelRowRead(r);
  r.steps.clear();
}

// The label says the file is being read, and how many steps wait.
void showReading(RowRead& r, plat::Label* label) {
  r.shown = HistoryReadingCaption(messageLanguage(), static_cast<int>(r.steps.size()));
  label->setCaption(r.shown);
}

// A new read on the row, superseding the one under way; the label says the
// file is being read. The read's number.
uint64_t beginRowRead(RowRead& r, plat::Label* label) {
  if (!r.underWay()) r.label = label->caption();
  cancelRowRead(r);
  r.cancelled = std::make_shared<std::atomic<bool>>(false);
  showReading(r, label);
  return r.number;
}

// True when read `number` is still the row's: it ends now.
bool endRowRead(RowRead& r, uint64_t number) {
  if (r.number != number || !r.underWay()) return false;
  r.cancelled.reset();
  return true;
}

// The label as it was before the read, unless something else wrote it since.
void restoreLabel(const RowRead& r, plat::Label* label) {
  if (label->caption() == r.shown) label->setCaption(r.label);
}

// A row shows a file just read: the chart, when its page is shown, reads its
// points a slice a tick and is rebuilt after (a long cycle's first rebuild
// would hold the window); otherwise it is rebuilt when the page is shown.
void redrawWithNewFile() {
  if (MF->activePage() == TMF::kPgCharts) ChrtRwRdrwRqst();
}

// A step's read has ended: its file, cycle and label in the row, and its
// previous cycle's file; the chart rebuilt when the file holds its cycle
// alone. A step that found no file leaves the row as it was, the path at
// the last name tried.
void landStep(int32_t slot, const QString& path, StepFound& f) {
  RowRead& r = rawRows[static_cast<size_t>(slot - 12)];
  if (f.cycle < 0) {
    if (f.lastTried >= 0) RwFlPth[slot] = cyclePath(path, f.lastTried);
    restoreLabel(r, MF->Charts.LblHstRwFl[slot - 12]);
    return;
  }
  RwFlPth[slot] = cyclePath(path, f.cycle);
  rawMemo(slot)->takeLines(std::move(f.file.lines));
  ChrtRwSt.Clk[slot] = f.cycle;
  setRawLabel(slot, ShrtFlPath(RwFlPth[slot], kRwLabelPx, MsgTxt[153]));
  if (!f.usable) {
    plat::showMessage(MsgTxt[323]);
    return;
  }
  takePrevious(slot, f.cycle - 1, std::move(f.previous));
  redrawWithNewFile();
}

bool beginStep(int32_t slot, int32_t step);

// The row's read has landed: the next step that waits begins from where it
// did (one that cannot, the row holding no cycle, is passed over, as its
// click would be).
void nextStep(int32_t slot) {
  RowRead& r = rawRows[static_cast<size_t>(slot - 12)];
  while (!r.steps.empty()) {
    const int32_t step = r.steps.front();
    r.steps.pop_front();
    if (beginStep(slot, step)) return;
  }
}

void endStep(int32_t slot, uint64_t number, const QString& path, StepFound& f) {
  if (!MF || !endRowRead(rawRows[static_cast<size_t>(slot - 12)], number)) return;
  landStep(slot, path, f);
  nextStep(slot);
}

// A step of `step` cycles from the cycle the row shows, begun now: false
// when none can be (no file, or no test's file, in the row).
bool beginStep(int32_t slot, int32_t step) {
  RowRead& r = rawRows[static_cast<size_t>(slot - 12)];
  const int32_t from = ChrtRwSt.Clk[slot];
  if (step == 0 || from == -1 || RwFlPth[slot].size() < 17) return false;
  const uint64_t number = beginRowRead(r, MF->Charts.LblHstRwFl[slot - 12]);
  const QString path = RwFlPth[slot];
  const auto target = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(from) + step, 0, INT32_MAX));
  auto found = std::make_shared<StepFound>();
  auto find = [path, target, step, found, cancelled = r.cancelled] {
    *found = findStep(path, target, step, cancelled.get());
  };
  historyWorker().post(std::move(find), [slot, number, path, found] { endStep(slot, number, path, *found); });
  return true;
}

// A RAW file chosen through a row's file button, read, with the previous
// cycle's file of the cycle it holds.
struct ChosenRead {
  ReadLines file;
  ReadLines previous;
};

// A chosen file's read has ended: the row shows the file when it holds one
// cycle alone, with its previous cycle's file; else it says why.
void landChosen(int32_t s, ChosenRead& read) {
  if (read.file.opened)
    rawMemo(s)->takeLines(std::move(read.file.lines));
  else
    plat::showMessage(MsgTxt[321]);
  ChrtRwSt.Clk[s] = HstRwLstClk(s);
  if (ChrtRwSt.Clk[s] == -1) {
    plat::showMessage(MsgTxt[322]);
    setRawLabel(s, MsgTxt[153]);
    return;
  }
  setRawLabel(s, ShrtFlPath(RwFlPth[s], kRwLabelPx, MsgTxt[153]));
  if (RwFlPth[s].size() >= 17)
    takePrevious(s, ChrtRwSt.Clk[s] - 1, std::move(read.previous));
  else
    rawMemo(s + 20)->clearLines();
  redrawWithNewFile();
}

}  // namespace

bool HstRwChk(int32_t slot, int32_t cycle) {
  if (!MF || slot < 0 || slot > 39) return false;
  return holdsOnly(rawChartDataNow(rawMemo(slot)), cycle);
}

int32_t HstRwLstClk(int32_t slot) {
  if (!MF || slot < 0 || slot > 39) return -1;
  return lastCheckedCycle(rawChartDataNow(rawMemo(slot)));
}

void loadPreviousCycleLater(int32_t slot, std::function<void()> done) {
  if (!MF || slot < 0 || slot >= 20) return;
  plat::Memo* prevMemo = rawMemo(slot + 20);
  const int32_t prev = ChrtRwSt.Clk[slot] - 1;
  if (ChrtRwSt.Clk[slot] == -1 || RwFlPth[slot].size() < 17 || prev < 0) {
    prevMemo->clearLines();
    return;
  }
  const QString path = cyclePath(RwFlPth[slot], prev);
  RwFlPth[slot + 20] = path;
  const uint64_t asked = prevMemo->replacements();
  const QPointer<plat::Memo> memo(prevMemo);
  auto read = std::make_shared<ReadLines>();
  static const std::atomic<bool> never{false};
  previousWorker().post([path, read] { *read = readLines(path, false, &never); },
                        [slot, prev, memo, asked, read, done = std::move(done)] {
                          // Lines put into the slot meanwhile (a cycle change) stay, and
                          // so does a window made anew.
                          if (!MF || !memo || memo != rawMemo(slot + 20) || memo->replacements() != asked) return;
                          if (!read->opened) {
                            ChrtRwSt.Clk[slot + 20] = -1;
                            rawMemo(slot + 20)->clearLines();
                            return;
                          }
                          takePrevious(slot, prev, std::move(*read));
                          if (done) done();
                        });
}

bool HstRwStp(int32_t slot, int32_t step) {
  if (!MF || slot < 12 || slot >= 20) return false;
  RowRead& r = rawRows[static_cast<size_t>(slot - 12)];
  // A read under way (a step's or a chosen file's): the step waits for it
  // to land.
  if (r.underWay()) {
    r.steps.push_back(step);
    showReading(r, MF->Charts.LblHstRwFl[slot - 12]);
    return true;
  }
  return beginStep(slot, step);
}

bool historyReadsUnderWay() { return historyWorker().underWay() > 0 || previousWorker().underWay() > 0; }

int32_t HstCkChk(int32_t slot) {
  if (!MF || slot < 0 || slot >= 20) return -1;
  const ClkChartData* data = clkChartDataNow(MF->Results.MemoCk[slot]);
  if (!data || !data->hasTitle()) return -1;
  return static_cast<int32_t>(data->rows().size());
}

void BttnHstRwFOpnClick(int row) {
  if (!MF || row < 0 || row > 7) return;
  const int32_t s = 12 + row;
  FileDialog* dlg = MF->OpenDialogHstRwRz;
  RowRead& r = rawRows[static_cast<size_t>(row)];
  if (!dlg->Execute()) {
    dropRowRead(r);
    rawMemo(s)->clearLines();
    rawMemo(s + 20)->clearLines();
    RwFlPth[s].clear();
    RwFlPth[s + 20].clear();
    ChrtRwSt.Clk[s] = -1;
    setRawLabel(s, MsgTxt[153]);
    ChrtRwUpdt();
    return;
  }
  if (dlg->FileName.isEmpty()) return;
  const QString path = RwFlPth[s] = dlg->FileName;
  // A file that does not open leaves the buffer as it was, and the row goes
  // on with the cycle it holds.
  const int32_t held = HstRwLstClk(s);
  // The chosen file supersedes the read under way, and the steps that wait
  // were clicked for the file it replaces.
  r.steps.clear();
  const uint64_t number = beginRowRead(r, MF->Charts.LblHstRwFl[row]);
  auto read = std::make_shared<ChosenRead>();
  historyWorker().post(
      [path, held, read, cancelled = r.cancelled] {
        read->file = readLines(path, false, cancelled.get());
        const int32_t cycle = read->file.opened ? lastCheckedCycle(rawDataOf(read->file.lines.get())) : held;
        if (cycle >= 1 && path.size() >= 17)
          read->previous = readLines(cyclePath(path, cycle - 1), false, cancelled.get());
      },
      [s, row, number, read] {
        if (!MF || !endRowRead(rawRows[static_cast<size_t>(row)], number)) return;
        landChosen(s, *read);
        // The steps clicked while it was read go from it.
        nextStep(s);
      });
}

void BttnHstRwStpClick(int b, int row) {
  if (b < 0 || b > 7 || row < 0 || row > 7) return;
  HstRwStp(12 + row, kStep[b]);
}

void BttnHstAnFOpnClick(int row) {
  if (!MF || row < 0 || row > 7) return;
  const int32_t s = 12 + row;
  FileDialog* dlg = MF->OpenDialogHstCkRz;
  plat::Label* label = MF->Analysis.LblHstCkFl[row];
  plat::Memo* memo = MF->Results.MemoCk[s];
  RowRead& r = clkRows[static_cast<size_t>(row)];
  if (!dlg->Execute()) {
    // The stored path stays.
    dropRowRead(r);
    memo->clearLines();
    label->setCaption(MsgTxt[153]);
    ChrtCkUpdt();
    return;
  }
  if (dlg->FileName.isEmpty()) return;
  const QString path = CkFlPth[s] = dlg->FileName;
  const uint64_t number = beginRowRead(r, label);
  auto read = std::make_shared<ReadLines>();
  historyWorker().post([path, read, cancelled = r.cancelled] { *read = readLines(path, true, cancelled.get()); },
                       [s, row, number, read] {
                         if (!MF || !endRowRead(clkRows[static_cast<size_t>(row)], number)) return;
                         plat::Label* label = MF->Analysis.LblHstCkFl[row];
                         // A file that does not open leaves the buffer as it was.
                         if (read->opened)
                           MF->Results.MemoCk[s]->takeLines(std::move(read->lines));
                         else
                           plat::showMessage(MsgTxt[324]);
                         if (HstCkChk(s) > 0) {
                           label->setCaption(ShrtFlPath(CkFlPth[s], kCkLabelPx, MsgTxt[153]));
                         } else {
                           plat::showMessage(MsgTxt[325]);
                           label->setCaption(MsgTxt[153]);
                         }
                         ChrtCkUpdt();
                       });
}

void bindHistoryHandlers(TMF& f) {
  // Reads asked for by an earlier window land nowhere.
  for (RowRead& r : rawRows) dropRowRead(r);
  for (RowRead& r : clkRows) dropRowRead(r);
  for (int n = 0; n < 8; ++n) {
    auto* open = f.Charts.BtnHstRwOpn[n];
    open->onClick = [open] { BttnHstRwFOpnClick(open->Tag); };
    for (int b = 0; b < 8; ++b) {
      auto* step = f.Charts.BtnHstRwStp[b][n];
      step->onClick = [step, b] { BttnHstRwStpClick(b, step->Tag); };
    }
    auto* ck = f.Analysis.BtnHstCkOpn[n];
    ck->onClick = [ck] { BttnHstAnFOpnClick(ck->Tag); };
  }
}
