// The settings save off the window's thread, on storage that stops answering
// (the tests' file system that holds every call, HeldFilesystem):
//  - a save hands its lines over and returns at once; held by the storage,
//    it is written once the storage answers; saves asked meanwhile write
//    only the newest lines after it;
//  - a timed save waits for the journal's records to settle, but no longer
//    than its bound, and the window's thread idles meanwhile (nothing
//    spins while it waits).
// Needs /dev/fuse and root's rights; without them the tests skip and say why.
#include <time.h>

#include <QElapsedTimer>
#include <QTest>

#include "comm/link_state.h"
#include "fakes/loopback_server.h"
#include "platform/text_file.h"
#include "form/page_tasks.h"
#include "run/journal/block_journal.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/results/result_output.h"
#include "settings/settings_sections.h"
#include "settings_fixture.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/thread_times.h"

namespace {

// The calling thread's own processor time, in ms.
double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

class SettingsSave : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (!fs.available()) GTEST_SKIP() << fs.whyNot().toStdString();
    WrkDir = fs.path();
    SttngsRdy = 1;
  }
  void TearDown() override {
    fs.release();
    (void)awaitSettingsSaved(10000);
    (void)awaitResultStorage(10000);
    WrkDir.clear();
    SettingsTest::TearDown();
  }
  // The object name the settings keep for channel 6 (not the one the editor shows), as the saved file has it.
  QString savedObjectName() {
    QStringList lines;
    if (!plat::loadLines(fs.backingFile(QStringLiteral("Settings.bi1")), lines, 1 << 24)) return QString();
    const QStringList mine = [] {
      QStringList l;
      SttngsIo io(l);
      walkSttngs(io);
      return l;
    }();
    for (qsizetype k = 0; k < lines.size() && k < mine.size(); ++k)
      if (mine[k].startsWith(QStringLiteral("mark "))) return lines[k];
    return QString();
  }

  StorageOffThread offThread;
  HeldFilesystem fs;
};

TEST_F(SettingsSave, AHeldSaveIsWrittenOnceTheStorageAnswersNewestLinesLast) {
  SvSttngs();
  ASSERT_TRUE(awaitSettingsSaved(10000));
  fs.holdCalls();
  const HeldSince saving;
  for (const char* name : {"mark 1", "mark 2", "mark 3"}) {
    ChObjNm[5] = QString::fromLatin1(name);
    SvSttngs();
  }
  EXPECT_LT(saving.ms(), fakes::kServedMs) << "a save waited for the storage";
  EXPECT_TRUE(settingsSaveUnderWay());
  ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(10000)));
  QTest::qWait(200);
  EXPECT_TRUE(settingsSaveUnderWay()) << "the save ended while the storage did not answer";
  fs.release();
  ASSERT_TRUE(awaitSettingsSaved(10000));
  EXPECT_EQ(savedObjectName(), QStringLiteral("mark 3"));
}

// The journal's records never settle while its storage holds them: the
// timed save goes ahead after its bound, and the window's thread, serving
// its event loop meanwhile, idles.
TEST_F(SettingsSave, ATimedSaveWaitsForTheRecordsOnlyUpToItsBound) {
  DvcTp = kQVMB12;
  DvcLwVlt = 0;
  SetDvcPrms();
  RwSvOn[0] = 1;
  RwFlPth[0] = fs.file(QStringLiteral("cell.txt"));
  RwFlNmSt(0);
  OpnRwFlT(0);
  RunId[0] = newRunId();
  ASSERT_TRUE(CommitsEnded());
  ChObjNm[5] = QStringLiteral("mark before");
  SvSttngs();
  ASSERT_TRUE(awaitSettingsSaved(10000));

  fs.holdSyncs();
  {
    AnlzRecBlkNm = 1;
    const RecordBlockAck ack(1);
    SvSmplRecT(0, 1, 3, 25, 1, 3.5, 0, 1, 10);
  }
  ASSERT_TRUE(fs.waitForHeld(1, std::chrono::milliseconds(10000)));
  ChObjNm[5] = QStringLiteral("mark after");
  QElapsedTimer clock;
  clock.start();
  const double cpu = threadCpuMs();
  {
    const HeldSince asking;
    saveSettingsOnceDurable();
    EXPECT_LT(asking.ms(), fakes::kServedMs) << "the save waited for the records";
  }
  // Half the bound: nothing saved yet, and the window's thread idle.
  QTest::qWait(kSettingsSaveWaitMs / 2);
  EXPECT_FALSE(settingsSaveUnderWay()) << "saved before the records settled or the bound passed";
  EXPECT_LT(threadCpuMs() - cpu, 0.1 * (kSettingsSaveWaitMs / 2)) << "the window's thread spun while it waited";
  EXPECT_TRUE(fakes::waitUntil([] { return settingsSaveUnderWay(); }, kSettingsSaveWaitMs)) << "no save after its bound";
  fs.release();
  ASSERT_TRUE(awaitSettingsSaved(10000));
  EXPECT_GE(clock.elapsed(), kSettingsSaveWaitMs);
  EXPECT_EQ(savedObjectName(), QStringLiteral("mark after"));
}

}  // namespace
