#include "editor/program_files.h"

#include <type_traits>

#include "core/channels.h"
#include "core/file_limits.h"
#include "core/format.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_tasks.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"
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

bool validChannel(int ch) { return ch >= 0 && ch < kChannels; }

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

void B_PrgSaveClick() {
  if (!MF) return;
  FileDialog* dialog = MF->SaveDialogPrg;
  PrgFlNm = dialog->Execute() ? dialog->FileName : QString();
  if (PrgFlNm.isEmpty()) return;
  ChSlct = GtChSlct();
  SvEdToChPrg(ChSlct);
  if (!plat::saveLinesAtomic(PrgFlNm, ProgramFileLines(ChSlct))) {
    plat::showMessage(MsgTxt[318]);
    return;
  }
  MF->Tasks.Label_PrgFName->setCaption(ShrtFlPath(PrgFlNm, kPrgLabelWidth, MsgTxt[152]));
}

void B_PrgLoadClick() {
  if (!MF) return;
  FileDialog* dialog = MF->OpenDialogPrg;
  PrgFlNm = dialog->Execute() ? dialog->FileName : QString();
  if (PrgFlNm.isEmpty()) return;
  QStringList lines;
  if (!plat::loadLines(PrgFlNm, lines, kProgramFileMaxBytes)) {
    plat::showMessage(MsgTxt[317]);
    return;
  }
  // The whole file is checked before anything is stored: a short or bad
  // file leaves the channel's task and the editor as they were.
  if (!ProgramLinesValid(lines)) {
    plat::showMessage(MsgTxt[319]);
    return;
  }
  BusyScope busy;
  showEditorGroups(false);
  ChSlct = GtChSlct();
  StoreProgramLines(ChSlct, lines);
  MF->Tasks.Label_PrgFName->setCaption(ShrtFlPath(PrgFlNm, kPrgLabelWidth, MsgTxt[152]));
  reloadEditor(ChSlct);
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
