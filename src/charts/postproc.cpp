// What is here: the "Postprocessing" page: opening and checking File 1 and
// File 2, the ESR correction, appending File 2's cycles to File 1 with
// interpolated missing cycles, saving File 1 (cp1251, CR LF) and clearing. A
// file is read with the RAW or CLK limit of the selection, regular files
// only, and read and checked on a storage worker of a person's files
// (plat::postFileWork, so a newer Open of another file never waits for a read
// stuck on a share): its label says it is being read (PPReading) and the page
// takes it once it is in, unless the file was opened again or cleared
// meanwhile (a read that ends after a newer one landed lands nothing).
// "Save..." of File 1 writes the memo's lines as they are at the click
// (Memo::sharedLines, plat::saveStoreAtomic) on such a worker, its label
// saying so meanwhile (PPSaving), with the same message when it fails.
#include "charts/postproc.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

#include "charts/charts_state.h"
#include "charts/clk_lines.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_postproc.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/line_store.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/time_format.h"

namespace {

PostprocPage& page() { return MF->Postproc; }
bool deviceB() { return page().RadioBPPQvmBxClk->checked(); }
bool rawSelected() { return page().RadioBPPRw->checked(); }

plat::Memo* memoOf(int k) { return k == 0 ? page().MemoPPClk1 : page().MemoPPClk2; }
QString& nameOf(int k) { return k == 0 ? PPF1Name : PPF2Name; }

// The newest Open or clear of each file: a read begun before it is stale.
std::array<uint64_t, 2> fileTurns{};
// The read under way of each file, stopped by a newer Open or a clear.
std::array<std::shared_ptr<std::atomic<bool>>, 2> fileCancels;

// A read of file k under way is no longer wanted.
void dropRead(int k) {
  const size_t at = static_cast<size_t>(k);
  ++fileTurns[at];
  PPReading[at] = 0;
  if (fileCancels[at]) *fileCancels[at] = true;
  fileCancels[at].reset();
}

void emptyFile(int k) {
  dropRead(k);
  PPHdrLn[k] = 0;
  memoOf(k)->clearLines();
  nameOf(k).clear();
}

// The page's questions: OK and Cancel, no icon, the application title as caption.
bool askOk(const QString& text) {
  return plat::messageBox(text, plat::applicationTitle(), plat::MsgButtons::OkCancel, plat::MsgIcon::None) == plat::MsgResult::Ok;
}

// Every line after the title yields numbers in the fields of the selection.
bool linesValid(const plat::LineStore& lines, int title, bool b, bool raw) {
  const int esrCol = b ? 42 : 38;
  plat::LineStore::Reader reader(lines, title + 1);
  while (reader.next()) {
    const QString line = reader.text();
    if (!FieldReal(line, esrCol, 7)) return false;
    if (!raw && (!FieldReal(line, 71, 7) || !FieldReal(line, 78, 7))) return false;
  }
  return true;
}

// A file as read for the page, with what its checks found.
struct FileRead {
  std::shared_ptr<plat::LineStore> lines;  // null: not read
  int title = 0;
  bool accepted = false;
};

// Reads and checks the file (any thread: it touches no state of the
// program), its lines coded as a memo holds them; stops when `cancelled`.
FileRead readFile(const QString& path, bool raw, bool b, const std::atomic<bool>* cancelled) {
  FileRead f;
  plat::LineFile file;
  if (!plat::openLineFile(path, raw ? kRawFileMaxBytes : kClkFileMaxBytes, file)) return f;
  try {
    f.lines = plat::readLineFile(file, {}, cancelled);
  } catch (...) {
    f.lines = nullptr;  // out of memory: the file counts as not read
  }
  if (!f.lines) return f;
  const plat::LineStore& lines = *f.lines;
  QStringList head;
  for (int i = 0; i < std::min(kTitleLines, lines.size()); ++i) head << lines.line(i);
  f.title = std::max(FindTitleLine(head), 0);
  f.accepted = f.title > 0 && f.title + 1 < lines.size() && linesValid(lines, f.title, b, raw);
  if (f.accepted && raw && lines.line(lines.size() - 1).size() > 62) f.accepted = false;
  return f;
}

// The file read for File 1 or 2 (k) goes into the page.
void takeFile(int k, const QString& path, FileRead& f) {
  if (!f.lines) {
    // The file in memory stays whole, under its own name.
    plat::showMessage(MsgTxt[k == 0 ? 326 : 328]);
    return;
  }
  if (!f.accepted) {
    plat::showMessage(MsgTxt[k == 0 ? 327 : 329]);
    emptyFile(k);
    return;
  }
  nameOf(k) = path;
  memoOf(k)->takeLines(std::move(f.lines));
  PPHdrLn[k] = f.title;
}

// The chosen file is read and checked off the window's thread (a RAW file
// may be 2 GiB, on a share that answers slowly or not at all); the page
// takes it once it is read, unless the file was opened again or cleared
// meanwhile. A newer Open of another file does not wait for a read under
// way (plat::postFileWork): whichever read ends last, only the newest lands.
void openFile(int k) {
  FileDialog* dlg = k == 0 ? MF->OpenDialogPPFile1 : MF->OpenDialogPPFile2;
  if (!dlg->Execute()) {
    emptyFile(k);
    return;
  }
  const QString path = dlg->FileName;
  if (path.isEmpty()) return;
  const size_t at = static_cast<size_t>(k);
  dropRead(k);
  const uint64_t turn = fileTurns[at];
  PPReading[at] = 1;
  auto cancelled = fileCancels[at] = std::make_shared<std::atomic<bool>>(false);
  const bool raw = rawSelected(), b = deviceB();
  auto read = std::make_shared<FileRead>();
  plat::postFileWork(
      path, [read, path, raw, b, cancelled] { *read = readFile(path, raw, b, cancelled.get()); },
      [k, at, turn, path, read] {
        if (!MF || fileTurns[at] != turn) return;
        PPReading[at] = 0;
        fileCancels[at].reset();
        takeFile(k, path, *read);
      });
}

// A file is loaded and the offset and multiplier of file k are valid numbers.
bool esrCorrectionReady(int k) {
  return PPHdrLn[k] != 0 && PPHdrLn[k] < memoOf(k)->lineCount() && PPEsrOfs[k] != -1e15 && PPEsrMlt[k] != -1e15 &&
         std::isfinite(PPEsrOfs[k]) && std::isfinite(PPEsrMlt[k]);
}

void correctEsr(int k) {
  // The refresh enables the button only on a loaded file with valid numbers.
  if (!esrCorrectionReady(k)) return;
  if (!askOk(MsgTxt[k == 0 ? 331 : 332])) return;
  // The question's event loop runs the ticks and the fields' handlers: the
  // file or a number may have changed meanwhile, so they are checked again.
  if (!esrCorrectionReady(k)) return;
  const double ofs = PPEsrOfs[k], mlt = PPEsrMlt[k];
  plat::Memo* memo = memoOf(k);
  QStringList lines = memo->lines().toStringList();
  const bool b = deviceB();
  const int col = b ? 42 : 38;
  bool changed = false;
  for (int j = PPHdrLn[k] + 1; j < lines.size(); ++j) {
    const QString& line = lines[j];
    const double v = FieldReal(line, col, 7).value_or(0.0);
    if (v == 0) continue;
    double nv = b ? (v + ofs) * mlt : (ofs * 0.001 + v) * mlt;
    if (nv < 0) nv = 0;
    lines[j] = line.left(col - 1) + QLatin1Char(' ') + FltToStrD6(nv) + line.mid(col + 6, b ? 56 : 60);
    changed = true;
  }
  if (changed) memo->setLines(lines);
}

// One CLK cycle line as the join holds it, in V, A, °C, mΩ, Ah, Wh, F, %.
struct PPClkRec {
  int32_t cycle = 0;
  std::array<double, 13> v{};  // duration s, Ue, Ie, T, ESR, Q, E, C, ESRc, ESRd, Ilk, EFq, EFe
};

// Fields after the duration: (first column, length, factor to the held unit).
struct ClkField {
  int first, length;
  double factor;
};
constexpr ClkField kFieldsA[12] = {{23, 7, 1},   {30, 8, 0.001},  {0, 0, 0},     {38, 7, 1000}, {45, 9, 0.001}, {54, 9, 0.001},
                                   {63, 8, 1},   {71, 7, 1000},   {78, 7, 1000}, {85, 8, 0.001}, {93, 6, 1},    {99, 6, 1}};
constexpr ClkField kFieldsB[12] = {{23, 7, 1}, {30, 7, 1}, {37, 5, 1}, {42, 7, 1}, {49, 7, 1}, {56, 7, 1},
                                   {63, 8, 1}, {71, 7, 1}, {78, 7, 1}, {85, 8, 1}, {93, 6, 1}, {99, 6, 1}};

bool readClkRec(const QString& line, int format, bool b, bool withCycle, PPClkRec& rec) {
  if (withCycle) {
    const auto c = plat::parseInt(LineField(line, 1, 7));
    if (!c) return false;
    rec.cycle = *c;
  }
  const QStringView drt = LineField(line, 14, 9);
  if (format < kTmClock ? !plat::parseDouble(drt) : drt.trimmed().isEmpty()) return false;
  rec.v[0] = PrsTm(drt, format);
  const ClkField* fields = b ? kFieldsB : kFieldsA;
  for (int i = 0; i < 12; ++i) {
    if (fields[i].length == 0) continue;  // no temperature in the milliampere layout
    const auto x = FieldReal(line, fields[i].first, fields[i].length);
    if (!x) return false;
    rec.v[i + 1] = *x * fields[i].factor;
  }
  return true;
}

// Time format index of a CLK title's duration column (characters 14..22), or -1.
int clkTimeFormat(QStringView title) {
  static const char16_t* const kTitles[5][2] = {{u"    Drt,s", u"  Длит.,s"},
                                                {u"    Drt,m", u"  Длит.,m"},
                                                {u"    Drt,h", u"  Длит.,h"},
                                                {u"    Drt,d", u"  Длит.,d"},
                                                {u" Duration", u" Длит-сть"}};
  for (int i = 0; i < 5; ++i)
    if (title == QStringView(kTitles[i][0]) || title == QStringView(kTitles[i][1])) return i;
  return -1;
}

QString percent(double x) { return PadLSpc(FltToFixed(x, 1), 6); }

QString clkLine(int32_t cycle, const std::array<double, 13>& v, int format, bool b) {
  const QChar s(' ');
  QString line = PadLSpc(plat::intToStr(cycle), 7) + QStringLiteral("  GNRL") + FmtTm(format, v[0]) + s + FltToStrW6(v[1]);
  if (b) {
    line += s + FltToStrD6(v[2]) + s + FltToStrD4(v[3]) + s + FltToStrD6(v[4]) + s + FltToStrD6(v[5]) + s + FltToStrD6(v[6]) + s +
            FltToStrD7(v[7]) + s + FltToStrD6(v[8]) + s + FltToStrD6(v[9]) + s + FltToStrD7(v[10]);
  } else {
    line += s + FltToStrD7(v[2] * 1000) + s + FltToStrD6(v[4] * 0.001) + s + FltToStrD8(v[5] * 1000) + s + FltToStrD8(v[6] * 1000) + s +
            FltToStrD7(v[7]) + s + FltToStrD6(v[8] * 0.001) + s + FltToStrD6(v[9] * 0.001) + s + FltToStrD7(v[10] * 1000);
  }
  return line + percent(v[11]) + percent(v[12]);
}

QString saveFailedText() {
  const bool russian = MsgTxt[153] == RussianMsgTexts()[153];
  return russian ? QStringLiteral("  Не удалось сохранить File 1!") : QStringLiteral("  File 1 could not be saved!");
}

}  // namespace

void ButtonPPOpenF1Click() {
  if (MF) openFile(0);
}

void ButtonPPOpenF2Click() {
  if (MF) openFile(1);
}

void ButtonPPSaveF1Click() {
  if (!MF) return;
  FileDialog* dlg = MF->SaveDialogPPFile1;
  if (!dlg->Execute()) return;
  // The lines as they are now are written off the window's thread (the
  // memo keeps them so for the save, whatever changes them meanwhile), the
  // label saying so until the save ends.
  const QString path = dlg->FileName;
  auto saved = std::make_shared<bool>(false);
  ++PPSaving;
  plat::postFileWork(
      path, [path, lines = page().MemoPPClk1->sharedLines(), saved] { *saved = plat::saveStoreAtomic(path, *lines); },
      [saved] {
        PPSaving = std::max(0, PPSaving - 1);
        if (!*saved) plat::showMessage(saveFailedText());
      });
}

void ButtonPPClearF1Click() {
  if (!MF) return;
  emptyFile(0);
  emptyFile(1);
}

void ButtonPPESRcorrF1Click() {
  if (MF) correctEsr(0);
}

void ButtonPPESRcorrF2Click() {
  if (MF) correctEsr(1);
}

void ButtonPPAddF2toF1Click() {
  if (!MF) return;
  if (PPHdrLn[0] == 0 || PPHdrLn[1] == 0 || PPDoNuClkF2 == -1 || PPAddMClk == -1) {
    plat::showMessage(MsgTxt[333]);
    return;
  }
  if (!askOk(MsgTxt[334])) return;
  const QStringList f1 = page().MemoPPClk1->lines().toStringList();
  const QStringList f2 = page().MemoPPClk2->lines().toStringList();
  const int32_t n = PPDoNuClkF2, m = PPAddMClk;
  const int first = PPHdrLn[1] + n + 1;
  if (first > f2.size() - 1) {
    plat::showMessage(MsgTxt[335]);
    return;
  }
  const int fmt1 = PPHdrLn[0] < f1.size() ? clkTimeFormat(LineField(f1[PPHdrLn[0]], 14, 9)) : -1;
  if (fmt1 < 0) {
    plat::showMessage(MsgTxt[336]);
    return;
  }
  const int fmt2 = clkTimeFormat(LineField(f2[PPHdrLn[1]], 14, 9));
  if (fmt2 < 0) {
    plat::showMessage(MsgTxt[337]);
    return;
  }
  const bool b = deviceB();
  PPClkRec last1, first2;
  if (f1.isEmpty() || !readClkRec(f1.last(), fmt1, b, true, last1)) {
    plat::showMessage(MsgTxt[338]);
    return;
  }
  // Read through the checked accessor: a line past the end reads as empty and
  // is refused, never read out of bounds.
  if (!readClkRec(f2.value(first), fmt2, b, false, first2)) {
    plat::showMessage(MsgTxt[341]);
    return;
  }
  const int64_t total = int64_t(f1.size()) + m + (f2.size() - first);
  if (total > kPPMaxLines) {
    plat::showMessage(MsgTxt[333]);
    return;
  }
  QStringList out = f1;
  out.reserve(static_cast<qsizetype>(total));
  int32_t cycle = last1.cycle;
  if (m > 0) {
    std::array<double, 13> step{};
    for (int i = 0; i < 13; ++i) step[i] = (first2.v[i] - last1.v[i]) / (m + 1);
    for (int32_t i = 1; i <= m; ++i) {
      std::array<double, 13> v{};
      for (int j = 0; j < 13; ++j) v[j] = last1.v[j] + i * step[j];
      out << clkLine(++cycle, v, fmt1, b);
    }
  }
  for (int j = first; j < f2.size(); ++j) out << PadLSpc(plat::intToStr(++cycle), 7) + f2[j].mid(7, 97);
  page().MemoPPClk1->setLines(out);
}

void bindPostprocHandlers(TMF& f, const std::function<void(QChar&)>& pointMinus, const std::function<void(QChar&)>& point) {
  PostprocPage& p = f.Postproc;
  p.ButtonPPOpenF1->onClick = ButtonPPOpenF1Click;
  p.ButtonPPOpenF2->onClick = ButtonPPOpenF2Click;
  p.ButtonPPSaveF1->onClick = ButtonPPSaveF1Click;
  p.ButtonPPClearF1->onClick = ButtonPPClearF1Click;
  p.ButtonPPESRcorrF1->onClick = ButtonPPESRcorrF1Click;
  p.ButtonPPESRcorrF2->onClick = ButtonPPESRcorrF2Click;
  p.ButtonPPAddF2toF1->onClick = ButtonPPAddF2toF1Click;
  p.EditPPESROffsetF1->onKeyPress = pointMinus;
  p.EditPPESROffsetF2->onKeyPress = pointMinus;
  p.EditPPESRMulttF1->onKeyPress = point;
  p.EditPPESRMulttF2->onKeyPress = point;
  p.EditPPDoNuClkF2->onKeyPress = point;
  p.EditPPAddMClk->onKeyPress = point;
}
