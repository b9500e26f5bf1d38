// The result-file choice of a channel.
//
// A chosen file name P = D + F (D up to the last '/') gives the result name
// B = F without ".txt". RAW file of cycle n: D + B + "-" + n in eight digits +
// ".txt", or with "Rw Fldr" D + B + "-RAW/" + B + "-" + n + ".txt"; CLK file
// D + B + "-CLK.txt", never inside the RAW folder.
//
// Two channels must never write one file: before anything is set, every name
// the choice would produce (the channel's RAW result name and CLK path, and
// those of the channels the numbering would name) is compared with the RAW
// result names and CLK paths of every other channel.
//
// BFlClick opens the dialog where FileDialog opens it, never held by a folder
// that does not answer; it sets the names, the RAW folder, the in-use check
// over every name the choice makes and the numbering of the following
// channels; the RAW folders are made and the data warning given by the file's
// size off the window's thread, shown once the storage has answered; the
// channel's run identity is cleared (a Start gives a new one). Here too: the
// first-file suffix (RwFlNmSt), the per-cycle rename, closing all result
// files (after another try at the held lines: the writer closes them and
// opens each again for its next line), and bindResultFileHandlers.
#include "run/result_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/channels.h"
#include "core/device_models.h"
#include "core/format.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/number_text.h"
#include "platform/storage_worker.h"
#include "run/result_state.h"
#include "run/results/result_output.h"

ResultChoiceHooks resultChoiceHooks;

namespace {

constexpr int kSuffixLen = 13;  // "-" + eight digits + ".txt"
const QString kTxt = QStringLiteral(".txt");

QString cycleSuffix(int64_t n) { return u'-' + PadLZr(QString::number(n), 8) + kTxt; }

// Suffix of the first RAW file by the channel's compiled steps and preset.
QString firstSuffix(int ch) { return cycleSuffix(firstRawCycle(ch)); }

// Result name of a RAW path: the path without its suffix; empty for none.
QString rawStem(const QString& path) {
  return path.size() > kSuffixLen ? path.left(path.size() - kSuffixLen) : QString();
}

// The names one channel of a choice would get.
struct Planned {
  int ch;
  QString rawBase;  // RAW path without ".txt" (before the suffix)
  QString clk;      // CLK path or empty
  QString folder;   // "-RAW" folder to make, or empty
};

struct Plan {
  QString dir;  // D, up to and including the last '/'
  std::vector<Planned> channels;
};

// Splits the chosen name into D and F. A name without ".txt", or one that
// is nothing but ".txt", gets ".txt" appended first, so no cut below runs
// past the start of a name.
void splitChoice(QString p, QString& dir, QString& file) {
  const qsizetype slash = p.lastIndexOf(u'/');
  if (!p.endsWith(kTxt) || p.size() - (slash + 1) <= kTxt.size()) p += kTxt;
  dir = p.left(slash + 1);
  file = p.mid(slash + 1);
}

Planned plannedFor(int ch, const QString& dir, const QString& name, bool rawFolder, bool clk) {
  Planned pl{ch, {}, {}, {}};
  if (rawFolder) {
    pl.folder = dir + name + QStringLiteral("-RAW");
    pl.rawBase = pl.folder + u'/' + name;
  } else {
    pl.rawBase = dir + name;
  }
  if (clk) pl.clk = dir + name + QStringLiteral("-CLK.txt");
  return pl;
}

// The channels that the numbering names after `ch`, with their names; empty
// when nothing is to be numbered. `name` is the chosen result name B.
void planNumbering(Plan& plan, int ch, const QString& name, bool rawFolder) {
  if (DvcTp != kQVMA2 && DvcTp != kQVMA8 && DvcTp != kQVMB2 && DvcTp != kQVMB12) return;
  const int last = std::min<int>(DvcChCnt, kChannels) - 1;
  if (ch >= last) return;
  for (int k = ch + 1; k <= last; ++k)
    if (!RwFlPth[k].isEmpty() || !CkFlPth[k].isEmpty()) return;
  qsizetype start = name.size();
  while (start > 0 && name[start - 1].isDigit() && name[start - 1].unicode() < 128) --start;
  const qsizetype digits = name.size() - start;
  if (digits == 0 || digits > 18) return;  // no number, or one beyond 64 bits
  int64_t n = name.mid(start).toLongLong();
  const QString stem = name.left(start);
  for (int k = ch + 1; k <= last; ++k) {
    ++n;
    plan.channels.push_back(plannedFor(k, plan.dir, stem + QString::number(n), rawFolder, ChResF[ch] != 0));
  }
}

// The 1-based number of another channel whose files a planned name would
// share, or 0. Analyzers report the first such channel, instrument models
// the last.
int clashingChannel(const Plan& plan) {
  const bool instruments = IsInstrModel(DvcTp);
  const int count = instruments ? kChannels : std::min<int>(DvcChCnt, kChannels);
  int hit = 0;
  for (int i = 0; i < count; ++i) {
    bool inPlan = false;
    for (const auto& p : plan.channels) inPlan |= p.ch == i;
    if (inPlan) continue;
    const QString stem = rawStem(RwFlPth[i]);
    if (stem.isEmpty() && CkFlPth[i].isEmpty()) continue;
    if (DvcTp == kQVMM && MF && MF->Settings.ComboBoxComNCh[i] && MF->Settings.ComboBoxComNCh[i]->itemIndex() <= 0)
      continue;  // an instrument without a port takes no part
    for (const auto& p : plan.channels) {
      if ((!stem.isEmpty() && stem == p.rawBase) || (!CkFlPth[i].isEmpty() && CkFlPth[i] == p.clk)) {
        hit = i + 1;
        break;
      }
    }
    if (hit && !instruments) return hit;
  }
  return hit;
}

void clearChoice(int ch) {
  RwFlPth[ch].clear();
  CkFlPth[ch].clear();
  RsltFlSt[ch] = 0;
  RunId[ch] = 0;  // the files of the last run are no more this channel's
  resultDrives[ch] = {};
  buffersAwaitDrive[ch] = 0;
}

void applyPlanned(const Planned& p) {
  RwFlPth[p.ch] = p.rawBase + kTxt;
  CkFlPth[p.ch] = p.clk;
  RwFlNmSt(p.ch);
  RsltFlSt[p.ch] = 1;
  RunId[p.ch] = 0;  // a Start gives the run its identity
  resultDrives[p.ch] = {};  // and finds where its files lie
  buffersAwaitDrive[p.ch] = 0;
}

}  // namespace

int64_t firstRawCycle(int ch) {
  if (ch < 0 || ch >= kChannels) return 1;
  for (int r = 0; r <= 2; ++r)
    if (StpMd[ch][r] != 0) return 0;
  for (int r = 3; r <= 44; ++r)
    if (StpMd[ch][r] != 0) return 1;
  return static_cast<int64_t>(ChClkSt[ch]) + 1;
}

void RwFlNmSt(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  QString& path = RwFlPth[ch];
  if (path.isEmpty()) return;
  if (path.size() > kSuffixLen) {
    const QString end = path.right(kSuffixLen);
    if (end == cycleSuffix(0) || end == cycleSuffix(1) || end == cycleSuffix(static_cast<int64_t>(ChClkSt[ch]) + 1))
      path = path.left(path.size() - kSuffixLen) + kTxt;
  }
  // A path set here always ends in ".txt"; one from elsewhere gets the suffix
  // appended rather than losing characters of its name.
  if (path.size() >= kTxt.size() && path.endsWith(kTxt)) path.chop(kTxt.size());
  path += firstSuffix(ch);
}

void setRawCycle(int ch, int32_t n) {
  if (ch < 0 || ch >= kChannels) return;
  QString& path = RwFlPth[ch];
  if (path.size() < 12) return;
  path = rawPathOfCycle(path, n);
}

void BFlClick() {
  const int ch = ChSlct;
  if (ch < 0 || ch >= kChannels || !MF) return;
  TasksPage& t = MF->Tasks;
  SvEdToChPrg(ch);

  FileDialog* dialog = MF->DataSaveDialog;
  std::optional<QString> chosen;
  if (dialog && dialog->Execute()) chosen = dialog->FileName;

  if (!chosen || chosen->isEmpty()) {
    clearChoice(ch);
  } else {
    Plan plan;
    QString file;
    splitChoice(*chosen, plan.dir, file);
    const QString name = file.left(file.size() - kTxt.size());
    const bool rawFolder = t.CheckB_RwFldr && t.CheckB_RwFldr->checked();
    plan.channels.push_back(plannedFor(ch, plan.dir, name, rawFolder, ChResF[ch] != 0));
    if (t.CheckB_PoslNm && t.CheckB_PoslNm->checked()) planNumbering(plan, ch, name, rawFolder);

    if (const int other = clashingChannel(plan)) {
      const int slot = IsInstrModel(DvcTp) ? 294 : 293;
      plat::showMessage(MsgTxt[slot] + QString::number(other) + u'!');
      clearChoice(ch);
    } else {
      applyPlanned(plan.channels.front());
      for (size_t i = 1; i < plan.channels.size(); ++i) {
        const int k = plan.channels[i].ch;
        ChRwFldr[k] = rawFolder ? 1 : 0;
        ChResF[k] = ChResF[ch];
        applyPlanned(plan.channels[i]);
      }
      // The RAW folders are made (they may exist; a failure shows later, at
      // the first write) and the chosen file looked at off the window's
      // thread, before any Start's files: a folder that does not answer
      // holds neither the window nor the choice, and the warning that the
      // file holds data comes once it has answered. Whether it does is told
      // by its size: reading it whole would hang on a pipe and take long on
      // a big file.
      QStringList folders;
      for (const Planned& p : plan.channels)
        if (!p.folder.isEmpty()) folders << p.folder;
      auto holdsData = std::make_shared<bool>(false);
      resultFileWork(
          [folders, path = RwFlPth[ch], holdsData] {
            for (const QString& folder : folders) {
              plat::storageJobOn(folder);
              QDir().mkdir(folder);
            }
            plat::storageJobOn(path);
            const QFileInfo chosen(path);
            *holdsData = chosen.isFile() && chosen.size() > 0;
          },
          [holdsData] {
            if (*holdsData) plat::showMessage(MsgTxt[295]);
          });
    }
  }

  if (t.CheckB_PoslNm && t.CheckB_PoslNm->checked()) t.CheckB_PoslNm->setCheckedState(false);
  ChPoslNm[ch] = 0;
  LdChPrgToEd(ch);  // shows the two paths in the file-name labels
  VldtChTsk();
  if (resultChoiceHooks.scheduleSave) resultChoiceHooks.scheduleSave();
}

void closeResultFiles() {
  // Lines held since a write failed get another try first.
  for (int ch = 0; ch < kChannels; ++ch)
    if (resultLinesHeld(ch)) writeHeldLines(ch);
  closeResultFileHandles();
}

void bindResultFileHandlers() {
  if (!MF || !MF->Tasks.B_ChRstsFile) return;
  MF->Tasks.B_ChRstsFile->onClick = [] { BFlClick(); };
}
