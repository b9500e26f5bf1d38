// The program's end asked during its start-up, before its event loop runs.
// A signal (SIGTERM, SIGINT, SIGHUP) that comes while the start-up's message
// boxes are open (two channels' result files gone: a box each, nobody there
// to answer them, and each box an event loop that serves the analyzer's
// link) ends the real program as its close ends it: the boxes go with it,
// its link closes, its settings are saved and it exits with status 0. An end
// asked while the window is still being built waits until it is built, then
// runs so, and the start-up's messages are never shown. The analyzers listen
// on 127.0.55.10 to 127.0.55.12, port 5003.
#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <ostream>
#include <string>

#include "app/window_events.h"
#include "fakes/fake_analyzer.h"
#include "run/result_state.h"
#include "startup_fixture.h"
#include "support/child_program.h"
#include "support/event_loops.h"

namespace {

constexpr int kItemQVMB12 = 5;

struct SignalCase {
  int signal;
  const char* name;
  const char* address;
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class StartUpSignal : public StartupTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StartUpSignal, EndsTheRealProgramAsItsCloseDoesWhileTheStartUpsBoxesAreOpen) {
  const QString address = QString::fromLatin1(GetParam().address);
  // The settings the program starts from: a QVMB12 that links by itself
  // (nobody listens while they are written), two channels whose result
  // files are gone.
  start([&] {
    RwFlPth[0] = dir.file(QStringLiteral("gone-00000001.txt"));
    CkFlPth[1] = dir.file(QStringLiteral("gone-CLK.txt"));
  });
  MF->Settings.ComboBoxDTp->setItemIndex(kItemQVMB12);
  MF->Settings.Edit_QVM_IP->setText(address);
  MF->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
  SvSttngs();
  form.reset();
  ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("Settings.bi2"))));  // a save writes it again

  fakes::FakeAnalyzer analyzer(address);
  ASSERT_TRUE(analyzer.isListening());
  ChildProgram program(QStringLiteral(DLV_PROGRAM_PATH), QStringList(), dir.path(),
                       {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(program.started()) << program.whyNot().toStdString();
  // A frame answered: the program's first event loop runs, which is its
  // first box's (its main loop starts only once the boxes are answered).
  ASSERT_TRUE(fakes::waitUntil([&] { return analyzer.hasClient(); }, 60000)) << program.errorOutput().toStdString();
  fakes::StatusB status;
  status.model = kQVMB12;
  status.clock = 100;
  status.chState.fill(1);
  ASSERT_TRUE(analyzer.send(status.encode()));
  ASSERT_TRUE(fakes::waitUntil([&] { return analyzer.answerCount() >= 1; }, 60000)) << program.errorOutput().toStdString();

  program.signal(GetParam().signal);
  ASSERT_TRUE(program.waitForEnd(30000)) << "the program did not end";
  EXPECT_TRUE(program.exited()) << "the program died of signal " << program.endSignal();
  EXPECT_EQ(program.exitCode(), 0) << program.errorOutput().toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("Settings.bi2")))) << "the settings were not saved";
  EXPECT_TRUE(fakes::waitUntil([&] { return !analyzer.hasClient(); })) << "the link was left open";
}

INSTANTIATE_TEST_SUITE_P(EachSignal, StartUpSignal,
                         ::testing::Values(SignalCase{SIGTERM, "sigterm", "127.0.55.10"},
                                           SignalCase{SIGINT, "sigint", "127.0.55.11"},
                                           SignalCase{SIGHUP, "sighup", "127.0.55.12"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An end asked while the window is being built (a signal the start-up's
// first event loop would take; here asked from inside the settings load):
// it waits until the window is built, then runs as the close does (the
// settings saved, every timer stopped), the start-up's own message (a
// result file gone) is never shown, and the event loop is not to start.
using StartUpEnd = StartupTest;

TEST_F(StartUpEnd, AnEndAskedWhileTheWindowIsBuiltRunsOnceItIsBuilt) {
  bool endedEarly = true;
  start([&] {
    RwFlPth[2] = dir.file(QStringLiteral("gone-00000001.txt"));
    endProgram();
    endedEarly = programEnded();
  });
  runEventLoopsAgain();
  EXPECT_FALSE(endedEarly) << "the end ran on a half-built window";
  EXPECT_TRUE(programEnded());
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("Settings.bi1")))) << "the settings were not saved";
  EXPECT_FALSE(MF->TimerRdr->enabled());
  EXPECT_FALSE(MF->CnctTmr->enabled());
}

}  // namespace
