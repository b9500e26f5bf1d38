#pragma once
// A main form with its run-time controls and the shared state of the result
// writers at their start values, in a temporary working folder.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "run/restart/writer_resume.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/result_headers.h"
#include "run/writer_state.h"
#include "support/fixture_files.h"
#include "support/run_start.h"
#include "support/temp_dir.h"

#include <ostream>
#include "settings/settings_state.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace runtest {

inline void UseModel(uint8_t tp) {
  DvcTp = tp;
  DvcLwVlt = (tp == kQVMA1 || tp == kQVMA2 || tp == kQVMA8) ? 1 : 0;
  SetDvcPrms();
}

inline QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(writeFixture(path, bytes)); }

// Two texts of one number column within one unit of their last digit.
inline bool WithinLastDigit(const QString& a, const QString& b) {
  bool okA = false, okB = false;
  const double x = a.toDouble(&okA), y = b.toDouble(&okB);
  const qsizetype dot = a.indexOf(u'.');
  const int decimals = dot < 0 ? 0 : static_cast<int>(a.size() - dot - 1);
  return okA && okB && a.size() == b.size() && std::fabs(x - y) <= std::pow(10.0, -decimals) * 1.0001;
}

// The same lines, but for the columns `fuzzy` counts from a line's end (1:
// its last), which may differ within one unit of their last digit: a writer
// taken up from its file knows the running sums only to the digits the
// file keeps (a RAW line's Q and E are its last two columns, a step line's
// its fifth and fourth from the end).
inline ::testing::AssertionResult SameLines(const QByteArray& got, const QByteArray& want,
                                            std::initializer_list<int> fuzzy = {1, 2}) {
  const QList<QByteArray> g = got.split('\n'), w = want.split('\n');
  for (qsizetype n = 0; n < std::max(g.size(), w.size()); ++n) {
    const QString a = QString::fromLatin1(g.value(n).trimmed()), b = QString::fromLatin1(w.value(n).trimmed());
    if (a == b) continue;
    const QStringList ca = a.split(u' ', Qt::SkipEmptyParts), cb = b.split(u' ', Qt::SkipEmptyParts);
    bool same = ca.size() == cb.size() && ca.size() > 2 && a.size() == b.size();
    for (qsizetype c = 0; same && c < ca.size(); ++c) {
      const bool mayDiffer = std::find(fuzzy.begin(), fuzzy.end(), static_cast<int>(ca.size() - c)) != fuzzy.end();
      same = ca[c] == cb[c] || (mayDiffer && WithinLastDigit(ca[c], cb[c]));
    }
    if (!same)
      return ::testing::AssertionFailure() << "line " << n + 1 << "\n  got:  " << a.toStdString() << "\n  want: " << b.toStdString();
  }
  return ::testing::AssertionSuccess();
}

// The message of channel ch's result file at path that cannot take its
// lines, `head` saying what failed and `error` why (the system's number);
// `othersGoOn`: another channel's run goes on meanwhile.
inline QString WaitMessage(const QString& head, int ch, const QString& path, int error, bool othersGoOn) {
  return ResultFilesWaitMessage(messageLanguage(), head, {{ch + 1, path, error}}, othersGoOn);
}
// The message of a Start refused because channel ch's result file at path
// cannot be made or written (`slot`: 313 for the RAW file, 314 for the CLK
// file), `error` why.
inline QString StartMessage(int slot, int ch, const QString& path, int error) {
  return StartFileFailedMessage(messageLanguage(), MsgTxt[slot], {ch + 1, path, error});
}
// The message of a Start refused because neither of channel ch's files can
// be made: the CLK file's title line and the RAW file's, then both files,
// each with why.
inline QString StartMessageBoth(int ch, const QString& clk, int clkError, const QString& raw, int rawError) {
  return StartFileFailedMessage(messageLanguage(), MsgTxt[314] + u'\n' + MsgTxt[313],
                                QList<ResultFileWait>{{ch + 1, clk, clkError}, {ch + 1, raw, rawError}});
}
// "  Failed to add data to RAW measurement file for channel no.1!", and the
// CLK file's.
inline QString AddFailedHead(int ch, bool clk) { return MsgTxt[clk ? 292 : 291] + QString::number(ch + 1) + u'!'; }
// What failed of channel ch's RAW or CLK file whose sync failed.
inline QString SyncFailedHead(int ch, bool clk) {
  return ResultFileSyncFailedHead(messageLanguage(), clk, QString::number(ch + 1));
}
// "  File of RAW measurement results for channel no.1 could not be opened!"
inline QString OpenFailedHead(int ch, bool clk) { return MsgTxt[clk ? 289 : 288] + QString::number(ch + 1) + MsgTxt[290]; }

// The settings name channel ch's run by its RAW file at path and its
// identity.
inline void NameRun(int ch, const QString& path, uint64_t run) {
  RwFlPth[ch] = path;
  RwSvOn[ch] = 1;
  RunId[ch] = run;
}

// What the next start of the program does with channel ch's run, which the
// settings name by its RAW file at path and its identity: the start-up's
// take-up of the run folder (the working folder's journal brings the files
// to its last record), ended. The take-up takes every channel the settings
// name a RAW file of at once: for the runs of several channels name each
// (NameRun) and take them up together (RunFolderTakenUp).
inline void TakeUpRun(int ch, const QString& path, uint64_t run) {
  NameRun(ch, path, run);
  ASSERT_TRUE(RunFolderTakenUp()) << "the take-up of the run folder did not end";
}

// What a start of channel ch leaves for the five-value writer: the RAW file
// at path with its header, its records' lines going there, step 4 a charge.
inline void StartRawFile(int ch, const QString& path) {
  ClearWriterChannel(ch);
  StpMd[ch][3] = 1;
  RwSvOn[ch] = 1;
  RwFlPth[ch] = path;
  RwFlNmSt(ch);
  OpnRwFlT(static_cast<uint8_t>(ch));
}

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    form_ = std::make_unique<TMF>();
    form_->createRunTimeControls();
  }
  void TearDown() override {
    ResetAll();  // closes the result files before the folder goes
    form_.reset();
  }
  static void ResetAll() {
    SetMsgTxtEnglish();
    ResetModelState();
    ResetEditorState();
    ResetStepState();
    ResetResultState();
    ResetProgramState();
    ResetLinkState();
    ResetWriterState();  // the rings and running results another test left
    ResetSettingsState();  // no working folder (and no journal) unless a test names one
  }
  QString file(const QString& name) const { return dir_.file(name); }

  ScopedWorkDir dir_;
  std::unique_ptr<TMF> form_;
};

}  // namespace runtest
