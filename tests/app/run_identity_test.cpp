// An older build's folder (settings that name no run identity, no block
// journal), its last session killed with its files unsynced, is taken up
// from its files at the first start: each channel gets a run identity then,
// and from the moment the settings naming it and a journal record holding
// the channel's whole state are on the disk the journal keeps the channel.
// Until then its blocks are left to the device (answered, not
// acknowledged): the device sends them from the moment its link is back.
// The device also runs a channel the PC records nothing of. The disk keeps
// only what was synced (SyncedOnlyDisk), and every sync takes a while (the
// journal's, before the power cut, longer than a whole settings save, so a
// save begun before the identities' record is durable would be on the disk
// first). A power cut right when the settings on the disk name the
// identities and the program takes the channels' blocks again, a kill there
// with a block of the device taken meanwhile, and
// a power cut while the settings cannot be written at all, and a power
// cut once the identities' record, its journal's syncs held a while (the
// settings not naming the identities meanwhile), is durable lose no
// acknowledged record and write none twice: the run goes on to its end
// equal, to the last digit, to the same run that met the first start
// alone.
//
// Needs root's rights (loop devices, mounts, an immutable file) and
// mkfs.ext4; without them the tests skip and say why. Loopback addresses
// 127.0.61.1 to 127.0.61.4 and 127.0.61.18.
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

#include "crashed_run.h"
#include "platform/file_sync.h"
#include "support/synced_only_disk.h"

namespace {

using namespace playedrun;

constexpr int kPerStep = 10;  // 20 records a cycle
constexpr int kRecords = 50;  // cycles 1 and 2 whole, half of cycle 3
constexpr int kFirstSession = 15;
constexpr int kSyncMs = 200;
constexpr int kJournalSyncMs = 2000;

enum class End {
  None,                      // the run goes on to its end
  CutAtIdentitySaved,        // a power cut once the settings on the disk name the identities
  KillAtIdentitySaved,       // a kill there, a block of the device taken meanwhile
  // The settings files cannot be written (made immutable, as a file a
  // person made read-only is to the program): a power cut once their save
  // naming the identities has failed and the device has sent its block for
  // a second more.
  CutWhileTheSettingsCannotBeWritten,
  // The journal's syncs held from the start on: for three seconds of the
  // device's blocks the settings on the disk do not name the identities (a
  // save begun once the identities' record is written, before it is
  // durable, would be there whatever the disks' pace); then the hold ends,
  // and a power cut once the settings name them and the program takes the
  // channels' blocks again.
  CutOnceTheHeldRecordIsDurable,
};

struct Case {
  const char* name;
  End end;
  bool formA;
  const char* address;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunIdentity : public CrashedRunOf<Case, kPerStep> {
 protected:
  void TearDown() override {
    plat::holdSyncsOf(QString::fromLatin1(kJournalName), false);
    plat::setSyncDelay(0);
    plat::setSyncDelayOf(QString::fromLatin1(kJournalName), 0);
    CrashedRunOf::TearDown();
    (void)QDir::setCurrent(dir.path());  // off the disk before it goes
  }

  // The device also runs channel 5, of which the PC records nothing (no
  // result file): a block it leaves to the device holds a record that alone
  // would be acknowledged.
  std::vector<int> blockChannels() const override {
    std::vector<int> channels = model().channels;
    channels.push_back(4);
    return channels;
  }

  // Every played channel's identity in the settings file on the disk.
  bool identitiesSaved() const {
    const QByteArray bytes = fileBytes(QStringLiteral("Settings.bi1"));
    const qsizetype run = bytes.indexOf("\r\nRun:\r\n");
    if (run < 0) return false;
    const QList<QByteArray> ids = bytes.mid(run + 8).split('\n');
    for (int ch : model().channels)
      if (ids.size() <= ch || ids[ch].trimmed().isEmpty() || ids[ch].trimmed() == QByteArray(16, '0')) return false;
    return true;
  }

  // The file made immutable, or no longer: even root may not replace it then.
  static bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }

  // The program counts every played channel's identity as saved: it takes
  // their blocks again.
  bool identitiesTaken() const {
    return std::all_of(model().channels.begin(), model().channels.end(), [](int ch) { return runIdUnsaved[ch] == 0; });
  }

  // The take-up gave every played channel its identity.
  bool identitiesGiven() const {
    return std::all_of(model().channels.begin(), model().channels.end(), [](int ch) { return RunId[ch] != 0; });
  }

  // The device sends its blocks from record k on, copy after copy, until
  // `reached` holds after an answer; the record it sends next.
  int playUntil(int k, const std::function<bool()>& reached) {
    QElapsedTimer sending;
    sending.start();
    for (int copy = 1; k < kRecords && sending.elapsed() < 60000; ++copy) {
      const auto number = static_cast<uint16_t>(k + 1);
      exchange(block(number, static_cast<uint8_t>(1 + (copy - 1) % 255), k));
      if (HasFatalFailure()) return k;
      if (AnlzKpPktNm == number) {
        ++k;
        copy = 0;
      }
      if (reached()) return k;
      QTest::qWait(5);
    }
    ADD_FAILURE() << "the moment never came";
    return k;
  }

  // Killed after the first session's records, started on an older build's
  // settings with the files as the kill left them; ended where `end` says,
  // started again there; the result files at the run's end.
  std::map<QString, QStringList> run(End end) {
    beginRun();
    if (HasFatalFailure()) return {};
    SvSttngs();
    int k = 0;
    for (; k < kFirstSession && !HasFatalFailure(); ++k) play(k);
    crash();
    asOlderBuild();
    if (HasFatalFailure()) return {};
    if (end == End::CutWhileTheSettingsCannotBeWritten) {
      for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
        EXPECT_TRUE(setImmutable(QString::fromLatin1(name), true)) << name;
      }
    }
    // The device sends its blocks from the moment its link is back, while
    // the start-up takes the folder up. Before a power cut the journal's
    // syncs take longer than a whole settings save: a save begun before the
    // identities' record is durable would be on the disk first.
    plat::setSyncDelay(kSyncMs);
    if (end == End::CutAtIdentitySaved) plat::setSyncDelayOf(QString::fromLatin1(kJournalName), kJournalSyncMs);
    if (end == End::CutOnceTheHeldRecordIsDurable) plat::holdSyncsOf(QString::fromLatin1(kJournalName), true);
    startWithTakeUpUnderWay();
    awaitLink();
    if (HasFatalFailure()) return {};
    if (end == End::CutOnceTheHeldRecordIsDurable) {
      k = playUntil(k, [&] { return identitiesGiven(); });
      QElapsedTimer held;
      held.start();
      k = playUntil(k, [&] {
        EXPECT_FALSE(identitiesSaved()) << "the settings name the identities before their record is durable";
        return held.elapsed() > 3000 || HasFailure();
      });
      plat::holdSyncsOf(QString::fromLatin1(kJournalName), false);
      if (HasFailure()) return {};
    }
    if (end == End::KillAtIdentitySaved) {
      // Once the take-up gave the identities, the device's next block comes
      // (taken, or left to the device) and its work ends; the program is
      // killed as soon as the settings on the disk name the identities.
      k = playUntil(k, [&] { return identitiesGiven(); });
      if (HasFailure()) return {};
      deliver(k);
      EXPECT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
      EXPECT_TRUE(waitUntil([&] { return identitiesSaved(); }, 20000));
      crash();
    } else if (end != End::None) {
      if (end == End::CutWhileTheSettingsCannotBeWritten) {
        QElapsedTimer since;
        k = playUntil(k, [&] {
          const std::vector<QString> shown = dialogs.texts();
          if (!since.isValid() && std::find(shown.begin(), shown.end(), MsgTxt[272]) != shown.end()) since.start();
          return since.isValid() && since.elapsed() > 1000;
        });
      } else {
        // Once the program takes the channels' blocks again: the settings
        // naming the identities are on the disk, as far as it knows.
        k = playUntil(k, [&] { return identitiesSaved() && identitiesTaken(); });
      }
      if (HasFailure()) return {};
      EXPECT_TRUE(disk->cutPowerAndRestart()) << disk->whyNot().toStdString();
      crash();
      plat::setSyncDelayOf(QString::fromLatin1(kJournalName), 0);
      EXPECT_TRUE(QDir::setCurrent(disk->path()));
      for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
        EXPECT_TRUE(setImmutable(QString::fromLatin1(name), false)) << name;
      }
    }
    if (end != End::None) {
      if (HasFailure()) return {};
      dialogs.messages.clear();
      startAgain();
      if (HasFatalFailure()) return {};
      // The journal holds every run the saved settings name: the start has
      // nothing to say of it.
      const QString journal = QDir::current().filePath(QString::fromLatin1(kJournalName));
      for (const QString& text : dialogs.texts()) EXPECT_FALSE(text.contains(journal)) << text.toStdString();
    }
    plat::setSyncDelay(0);
    for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return {};
    endRun();
    return resultFiles();
  }

  std::unique_ptr<SyncedOnlyDisk> disk;
};

TEST_P(RunIdentity, NoAcknowledgedRecordIsLostOrWrittenTwice) {
  disk = std::make_unique<SyncedOnlyDisk>(QString(), SyncedOnlyDisk::Journal::With, 48 * 1024 * 1024);
  if (!disk->available()) GTEST_SKIP() << disk->whyNot().toStdString();
  std::map<QString, QStringList> once;
  {
    ScopedWorkDir other;
    once = run(End::None);
  }
  if (HasFatalFailure()) return;
  ASSERT_EQ(once.size(), 4 * model().channels.size());
  ASSERT_TRUE(QDir::setCurrent(disk->path()));
  const std::map<QString, QStringList> ended = run(GetParam().end);
  if (HasFailure()) return;
  EXPECT_TRUE(sameFiles(ended, once));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunIdentity,
    ::testing::Values(Case{"QVMB12CutAtIdentitySaved", End::CutAtIdentitySaved, false, "127.0.61.1"},
                      Case{"QVMA8KillAtIdentitySaved", End::KillAtIdentitySaved, true, "127.0.61.2"},
                      Case{"QVMB12CutWhileTheSettingsCannotBeWritten", End::CutWhileTheSettingsCannotBeWritten, false,
                           "127.0.61.3"},
                      Case{"QVMA8CutAtIdentitySaved", End::CutAtIdentitySaved, true, "127.0.61.4"},
                      Case{"QVMB12CutOnceTheHeldRecordIsDurable", End::CutOnceTheHeldRecordIsDurable, false, "127.0.61.18"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
