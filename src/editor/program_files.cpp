// What is here: program files of 548 lines (11 per program row, then the 20
// task settings; cp1251, CR LF, integers and flags in decimal, texts as
// typed): ProgramFileLines, ProgramLinesValid, StoreProgramLines, and the
// handlers of "Save..." (B_PrgSaveClick, written to a temporary file and
// renamed over the old one), "Load..." (B_PrgLoadClick, the file checked
// whole before anything is stored; only a regular file of at most 4 MiB is
// read, core/file_limits.h) and "As previous CH..." (B_PrgLkPrvsClick, the
// previous channel's stored task without its master flag or result files).
// After a load or a copy the pages are refreshed through the hook
// refreshPages, which the start-up installs. A load reads and a save writes
// on a storage worker of a person's files (plat::postFileWork: a save of the
// task as the editor showed it at the click; work on one file in order,
// another file never behind it), the program file label saying "Reading the
// file..." or "Saving the file..." (the newest load or save under way owns
// it, and a failure gives the label back what it showed before); the messages
// and checks are those of before, on the window's thread once the file is
// read. A load goes into the channel it was chosen for (the editor shows it
// if that channel is still the one shown); each channel's loads are its own:
// a newer load of that channel drops it, a load of another channel does not.
// A Start under way on that channel (its files being made, its tables read,
// its request going out) or its test running keeps the channel's task: the
// read lands nothing and a message says so.
#include "editor/program_files.h"

#include <memory>
#include <type_traits>

#include "comm/link_state.h"
#include "core/channels.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_tasks.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/result_state.h"

std::function<void()> refreshPages;

namespace {

// Width in pixels the program file label fits its path into.
constexpr int kPrgLabelWidth = 250;

// Visits channel ch's task values in file order: per row the mode, the three
// values with their units, the "-dU" flag, the sub-range, ESR period and
// duration; then the 20 settings. QString values are texts, int32_t values
// list items, uint8_t values flags.
template <class F>
void forEachTaskValue(int ch, F&& f) {
  for (int r = 0; r < kSteps; ++r) {
    f(PrgStpMd[ch][r]);
    f(PrgStpV1[ch][r]);
    f(PrgStpU1[ch][r]);
    f(PrgStpV2[ch][r]);
    f(PrgStpU2[ch][r]);
    f(PrgStpV3[ch][r]);
    f(PrgStpU3[ch][r]);
    f(PrgStpdU[ch][r]);
    f(PrgStpESRI[ch][r]);
    f(PrgStpESRPrd[ch][r]);
    f(PrgStpDESR[ch][r]);
  }
  f(ChClkStTxt[ch]);
  f(ChUObjMnTxt[ch]);
  f(ChUObjMxTxt[ch]);
  f(ChIChMxTxt[ch]);
  f(ChIChMxUnt[ch]);
  f(ChIDChMxTxt[ch]);
  f(ChIDChMxUnt[ch]);
  f(ChTMnTxt[ch]);
  f(ChTMxTxt[ch]);
  f(ChdUTxt[ch]);
  f(ChdUUnt[ch]);
  f(ChRwPrd[ch]);
  f(ChObjNm[ch]);
  f(ChResF[ch]);
  f(ChCLK[ch]);
  f(ChHdClk[ch]);
  f(ChRSvLg[ch]);
  f(ChTmFrmt[ch]);
  f(ChRwFldr[ch]);
  f(ChPoslNm[ch]);
}

template <class T>
constexpr bool isText = std::is_same_v<std::remove_cvref_t<T>, QString>;

// Puts the selected channel's stored task into the editor and shows the
// editor groups again; the end of a load and of a copy.
void reloadEditor(int ch) {
  LdChPrgToEd(ch);
  if (refreshPages) refreshPages();
  VldtChTsk();
  showEditorGroups(true);
}

// Clears a flag when the scope ends, however it ends.
struct BusyScope {
  BusyScope() { PrgEdBsy = 1; }
  ~BusyScope() { PrgEdBsy = 0; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

}  // namespace

QStringList ProgramFileLines(int ch) {
  QStringList lines;
  if (!validChannel(ch)) return lines;
  lines.reserve(kProgramFileLines);
  forEachTaskValue(ch, [&lines](const auto& v) {
    if constexpr (isText<decltype(v)>)
      lines.append(v);
    else
      lines.append(plat::intToStr(v));
  });
  return lines;
}

bool ProgramLinesValid(const QStringList& lines) {
  if (lines.size() < kProgramFileLines) return false;
  bool ok = true;
  int n = 0;
  forEachTaskValue(0, [&](const auto& v) {
    if constexpr (!isText<decltype(v)>)
      if (!plat::parseInt(lines[n])) ok = false;
    ++n;
  });
  return ok && n == kProgramFileLines;
}

void StoreProgramLines(int ch, const QStringList& lines) {
  if (!validChannel(ch) || !ProgramLinesValid(lines)) return;
  int n = 0;
  forEachTaskValue(ch, [&](auto& v) {
    using T = std::remove_cvref_t<decltype(v)>;
    const QString& line = lines[n++];
    if constexpr (std::is_same_v<T, QString>)
      v = line;
    else if constexpr (std::is_same_v<T, uint8_t>)
      v = *plat::parseInt(line) != 0 ? 1 : 0;
    else
      v = *plat::parseInt(line);
  });
}

namespace {

// The program file label says while a program file is read or saved. Of
// the loads and saves under way, the newest one began owns it: it shows its
// working caption until that one ends, then the file's name (or, when that
// one failed, what it showed before); an older one that ends meanwhile
// leaves it alone, unless the label no longer shows the working caption (a
// channel change cleared it).
class ProgramFileLabel {
 public:
  // An action begins, the label showing `working`: its number.
  uint64_t begin(const QString& working) {
    plat::Label* label = MF->Tasks.Label_PrgFName;
    // Unless it shows the working caption of an action under way, what it
    // shows now is what it falls back to.
    if (shownWorking.isEmpty() || label->caption() != shownWorking) before = label->caption();
    shownWorking = working;
    label->setCaption(working);
    return ++newest;
  }
  // Action `number` ended; on success `path` is the program file now.
  void end(uint64_t number, bool ok, const QString& path) {
    if (!MF) return;
    const QString shown = ShrtFlPath(path, kPrgLabelWidth, MsgTxt[152]);
    if (number != newest) {
      if (ok) before = shown;
      return;
    }
    plat::Label* label = MF->Tasks.Label_PrgFName;
    if (label->caption() == shownWorking) label->setCaption(ok ? shown : before);
    shownWorking.clear();
  }

 private:
  uint64_t newest = 0;   // the newest action's number
  QString before;        // what the label shows once the newest action fails
  QString shownWorking;  // the caption the newest action under way gave it; empty: none under way
};
ProgramFileLabel fileLabel;

// The newest load of each channel: a load of the channel begun before it
// lands nothing; a load of another channel changes nothing of it.
PerChannel<uint64_t> newestLoad{};

// A Start under way on the channel (its files being made or its tables
// read, its request going out) or its test running: its task is no longer
// to be replaced by a load.
bool channelStarted(int ch) { return TstRnFlg[ch] != 0 || PrgSndCnt[ch] != 0 || startPending[ch] != 0; }

}  // namespace

void B_PrgSaveClick() {
  if (!MF) return;
  FileDialog* dialog = MF->SaveDialogPrg;
  PrgFlNm = dialog->Execute() ? dialog->FileName : QString();
  if (PrgFlNm.isEmpty()) return;
  ChSlct = GtChSlct();
  SvEdToChPrg(ChSlct);
  // The task as the editor shows it now is written, off the window's thread
  // (a share may take its time or not answer at all).
  const QString path = PrgFlNm;
  const int ch = ChSlct;
  const uint64_t number = fileLabel.begin(FileSavingCaption(messageLanguage()));
  auto saved = std::make_shared<bool>(false);
  plat::postFileWork(
      path, [path, lines = ProgramFileLines(ch), saved] { *saved = plat::saveLinesAtomic(path, lines); },
      [number, path, ch, saved] {
        if (!MF) return;
        // The label tells of the channel shown: one the person left
        // meanwhile keeps what its change gave it.
        fileLabel.end(number, *saved && GtChSlct() == ch, path);
        if (!*saved) plat::showMessage(MsgTxt[318]);
      });
}

void B_PrgLoadClick() {
  if (!MF) return;
  FileDialog* dialog = MF->OpenDialogPrg;
  PrgFlNm = dialog->Execute() ? dialog->FileName : QString();
  if (PrgFlNm.isEmpty()) return;
  // Read off the window's thread; the program goes into the channel it was
  // chosen for once it is read, unless a newer load of that channel was
  // asked for or the channel was started meanwhile.
  const QString path = PrgFlNm;
  const int ch = GtChSlct();
  if (!validChannel(ch)) return;
  const uint64_t load = ++newestLoad[ch];
  const uint64_t number = fileLabel.begin(HistoryReadingCaption(messageLanguage()));
  struct Read {
    bool ok = false;
    QStringList lines;
  };
  auto read = std::make_shared<Read>();
  plat::postFileWork(
      path, [path, read] { read->ok = plat::loadLines(path, read->lines, kProgramFileMaxBytes); },
      [number, load, path, ch, read] {
        if (!MF) return;
        if (load != newestLoad[ch]) {
          fileLabel.end(number, false, path);
          return;
        }
        // A test started on the channel meanwhile keeps its task; the
        // person is told the file did not go in.
        if (channelStarted(ch)) {
          fileLabel.end(number, false, path);
          plat::showMessage(ProgramLoadRefusedMessage(messageLanguage(), ch + 1, path));
          return;
        }
        if (!read->ok) {
          fileLabel.end(number, false, path);
          plat::showMessage(MsgTxt[317]);
          return;
        }
        // The whole file is checked before anything is stored: a short or
        // bad file leaves the channel's task and the editor as they were.
        if (!ProgramLinesValid(read->lines)) {
          fileLabel.end(number, false, path);
          plat::showMessage(MsgTxt[319]);
          return;
        }
        BusyScope busy;
        if (GtChSlct() != ch) {
          // The person went on to another channel meanwhile: the program
          // goes into the one it was chosen for, the editor stays.
          StoreProgramLines(ch, read->lines);
          fileLabel.end(number, false, path);
          if (refreshPages) refreshPages();
          return;
        }
        showEditorGroups(false);
        ChSlct = ch;
        StoreProgramLines(ch, read->lines);
        fileLabel.end(number, true, path);
        reloadEditor(ch);
      });
}

void B_PrgLkPrvsClick() {
  if (!MF) return;
  ChSlct = GtChSlct();
  if (ChSlct <= 0 || ChSlct >= kChannels) return;
  const plat::MsgResult answer = plat::messageBox(MsgTxt[320], plat::applicationTitle(), plat::MsgButtons::YesNo, plat::MsgIcon::None);
  BusyScope busy;
  if (answer == plat::MsgResult::Yes) {
    showEditorGroups(false);
    StoreProgramLines(ChSlct, ProgramFileLines(ChSlct - 1));
  }
  MF->Tasks.Label_PrgFName->setCaption(QString());
  reloadEditor(ChSlct);
}
