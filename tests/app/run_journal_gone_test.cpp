// The block journal goes from its path in the middle of a test, long before
// a power cut: deleted, renamed away, or replaced by a copy of itself taken
// two blocks before (it lacks their records) after block 20, the power cut
// after block 45 (new cycles' RAW files and CLK
// lines written in between). The run was started in an earlier session of
// the program, closed as usual, so the files a Start made are on the disk
// and the take-up of this session left them as they were; or in the same
// session, the files a Start made and their first lines on their way to
// the disk when the journal goes. The program makes
// the journal anew before it acknowledges anything more, so after the cut
// the start brings every file to what the program wrote: the run goes on to
// its end with every RAW and CLK file equal to the same run played straight
// through. The disk keeps only what was synced (SyncedOnlyDisk).
//
// The same on a share that removes a deleted file at once (a user-space
// file system's hard_remove, a network share): the run folder on the
// tests' held file system over that disk, where every call on the journal's
// open descriptor but a read fails (ENOENT, or ESTALE) once the journal is
// deleted or a copy is renamed over it. The program judges the file at the
// path by what it holds, as on a local disk: gone, or lacking records it
// wrote, the journal is made anew.
//
// Needs root's rights (loop devices, mounts, FUSE) and mkfs.ext4; without
// them the tests skip and say why. Loopback addresses 127.0.61.20 to
// 127.0.61.25, 127.0.61.30 and 127.0.61.31.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

#include "crashed_run.h"
#include "lang/captions.h"
#include "support/held_filesystem.h"
#include "support/synced_only_disk.h"

namespace {

using namespace playedrun;

enum class Gone { Deleted, Renamed, ReplacedByCopy };
struct Case {
  const char* name;
  Gone how;
  bool sameSession;  // the run begun by this session of the program
  const char* address;
  // On a share whose removed files fail their descriptors with this error
  // (0: the disk itself).
  int removedError = 0;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kRecords = 60;  // cycles of twelve records: five cycles

class RunJournalGone : public CrashedRun, public ::testing::WithParamInterface<Case> {
 protected:
  // QVMB12, channels 1, 2, 7 and 12.
  RunJournalGone() : model_{5, kQVMB12, {0, 1, 6, 11}, GetParam().address} {}
  const Model& model() const override { return model_; }
  void TearDown() override {
    CrashedRun::TearDown();
    (void)QDir::setCurrent(dir.path());  // off the disk before it goes
    share.reset();
  }

  // On the share, the result files are chosen through a link to it that
  // stays where it is when the share is mounted again after the power cut,
  // so the settings name them where the program finds them then.
  QString resultFolder() const override { return share ? dir.file(QStringLiteral("run")) : QDir::currentPath(); }

  // The run folder on the share over the disk, from now on (the share
  // mounted anew over the disk a power cut left).
  void onShare() {
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    share.reset();
    share = std::make_unique<HeldFilesystem>(disk->path());
    ASSERT_TRUE(share->available()) << share->whyNot().toStdString();
    share->setRemovedFilesFail(GetParam().removedError);
    const QByteArray link = QFile::encodeName(resultFolder());
    (void)::unlink(link.constData());
    ASSERT_EQ(::symlink(QFile::encodeName(share->path()).constData(), link.constData()), 0);
    ASSERT_TRUE(QDir::setCurrent(share->path()));
  }

  // The run begun (and the window closed and started again, unless in the
  // same session), the records played to the end (with the journal gone and
  // the power cut on the way when `gone`); the result files at the run's
  // end.
  std::map<QString, QStringList> run(bool gone) {
    beginRun();
    if (HasFatalFailure()) return {};
    if (!GetParam().sameSession) {
      form->close();
      form.reset();
      startAgain();
      if (HasFatalFailure()) return {};
    }
    for (int k = 0; k < kRecords && !HasFatalFailure(); ++k) {
      const QString journal = QString::fromLatin1(kJournalName);
      if (gone && k == 18 && GetParam().how == Gone::ReplacedByCopy) {
        EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
        EXPECT_TRUE(QFile::copy(journal, QStringLiteral("Blocks.copy")));
      }
      if (gone && k == 20) {
        EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
        switch (GetParam().how) {
          case Gone::Deleted: EXPECT_TRUE(QFile::remove(journal)); break;
          case Gone::Renamed: EXPECT_TRUE(QFile::rename(journal, QStringLiteral("Blocks.old"))); break;
          case Gone::ReplacedByCopy: EXPECT_EQ(::rename("Blocks.copy", QFile::encodeName(journal).constData()), 0); break;
        }
      }
      if (gone && k == 45) {
        EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
        const QString journal = QDir::current().filePath(QString::fromLatin1(kJournalName));
        const std::vector<QString> shown = dialogs.texts();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), JournalRenewedMessage(messageLanguage(), journal)), 1)
            << "the journal made anew once, and said";
        EXPECT_TRUE(disk->cutPowerAndRestart()) << disk->whyNot().toStdString();
        crash();
        if (share)
          onShare();
        else
          EXPECT_TRUE(QDir::setCurrent(disk->path()));
        if (HasFatalFailure()) return {};
        dialogs.messages.clear();
        startAgain();
        if (HasFatalFailure()) return {};
        // The journal the start took holds the run: nothing to say of it.
        for (const QString& text : dialogs.texts()) EXPECT_FALSE(text.contains(journal)) << text.toStdString();
      }
      play(k);
    }
    if (HasFatalFailure()) return {};
    endRun();
    return resultFiles();
  }

  Model model_;
  std::unique_ptr<SyncedOnlyDisk> disk;
  std::unique_ptr<HeldFilesystem> share;
};

TEST_P(RunJournalGone, EveryResultFileOutlivesThePowerCut) {
  disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 48 * 1024 * 1024);
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  std::map<QString, QStringList> straight;
  {
    ScopedWorkDir other;
    straight = run(false);
  }
  if (HasFatalFailure()) return;
  ASSERT_EQ(straight.size(), 4u * (1 + kRecords / 12));  // a RAW file a cycle and a CLK file, each channel
  if (GetParam().removedError != 0) {
    onShare();
    if (HasFatalFailure()) return;
  } else {
    ASSERT_TRUE(QDir::setCurrent(disk->path()));
  }
  const std::map<QString, QStringList> gone = run(true);
  if (HasFailure()) return;
  expectSameResults(straight, gone);
}

INSTANTIATE_TEST_SUITE_P(Ways, RunJournalGone,
                         ::testing::Values(Case{"Deleted", Gone::Deleted, false, "127.0.61.20"},
                                           Case{"Renamed", Gone::Renamed, false, "127.0.61.21"},
                                           Case{"ReplacedByCopy", Gone::ReplacedByCopy, false, "127.0.61.22"},
                                           Case{"DeletedSameSession", Gone::Deleted, true, "127.0.61.23"},
                                           Case{"RenamedSameSession", Gone::Renamed, true, "127.0.61.24"},
                                           Case{"ReplacedByCopySameSession", Gone::ReplacedByCopy, true, "127.0.61.25"},
                                           Case{"DeletedOnARemovingShare", Gone::Deleted, true, "127.0.61.30", ENOENT},
                                           Case{"ReplacedByCopyOnAStaleShare", Gone::ReplacedByCopy, false, "127.0.61.31", ESTALE}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
