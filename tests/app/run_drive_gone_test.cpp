// The result folder of four channels goes while the test runs, and comes
// back: a drive mounted at a fixed place (a tmpfs of the test's own)
// detached lazily, so its mount point shows again as the empty folder on
// the disk below, then mounted there again; or the folder renamed away and
// renamed back. It comes back as it went, or as an older copy (taken before
// the files' last sync). The device goes on all along, every block
// acknowledged (the journal keeps what the files cannot take).
//  - Nothing is written under the mount point meanwhile: the files are not
//    taken for deleted and made anew on the disk below.
//  - One box says the trouble, naming every channel and file it reached
//    (each channel's entry beginning with the text of its failure) and
//    telling to put the drive back; an older copy put back gives one box
//    more (the files mended). One notice once everything is written.
//  - Every file on the drive ends exactly as the same run played straight
//    through leaves it.
// Needs root's rights to mount; without them the mount cases skip and say
// why. Loopback addresses 127.0.133.1 to 127.0.133.11.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "crashed_run.h"
#include "lang/captions.h"
#include "lang/storage_words.h"
#include "run/results/lines_wait.h"
#include "run/results/result_judging.h"
#include "run/results/result_output.h"
#include "support/commits_ended.h"
#include "support/listed_files.h"
#include "support/small_filesystem.h"

namespace {

using namespace playedrun;

enum class Away { Unmounted, Renamed };
// How the drive comes back: as it went, as its files' last sync left them
// (what the sync made durable, all a power cut on the drive keeps), or older
// than that.
enum class Back { AsItWent, AsSynced, Older };
// How the program ends before the drive goes, in the restart cases (Runs:
// it goes while the program runs).
enum class End { Runs, Killed, Closed };

struct Case {
  const char* name;
  Away away;
  Back back;
  const char* address;
  bool russian = false;
  bool formA = false;
  End end = End::Runs;
  // At a restart: the journal was deleted while the run went on (and made
  // anew), and the settings name no drive of the result files (their
  // "Drives:" lines empty).
  bool journalRenewed = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Cycles of 50 records: the drive copied at block 10, its files synced at
// block 15, gone after block 25, back at block 40; a CLK line at block 26
// (the first step's end, the first block after the drive went) and at
// block 51 (the cycle's end, in a new cycle's RAW file).
class DriveGone : public CrashedRunOf<Case, 25> {
 protected:
  QString resultFolder() const override { return folder_.isEmpty() ? QDir::currentPath() : folder_; }
  // The run and the run played straight through in the case's language.
  void awaitLink() override {
    CrashedRunOf::awaitLink();
    if (!GetParam().russian) return;
    MF->Settings.ComboBLng->setItemIndex(1);
    ComboBLngChange();
  }

  // The result folder's files, by name.
  std::map<QString, QByteArray> filesNow() const {
    std::map<QString, QByteArray> files;
    const QDir folder(folder_);
    for (const QString& name : folder.entryList(QDir::Files)) files[name] = fileBytes(folder.filePath(name));
    return files;
  }
  static std::string all(const std::vector<QString>& texts) {
    std::string s;
    for (const QString& t : texts) s += t.toStdString() + "\n--\n";
    return s;
  }

  // One notice, naming every channel's files whose lines waited (`held`:
  // each channel's RAW and CLK file, channel by channel), and no other:
  // with `clkWaited` false, the CLK files had no line to wait.
  void expectOneNoticeNaming(const QStringList& held, bool clkWaited = true) const {
    ASSERT_EQ(dialogs.notices.size(), 1u);
    const QString& notice = dialogs.notices.front().texts.back();
    for (qsizetype k = 0; k < held.size(); ++k)
      EXPECT_EQ(listsFile(notice, model().channels[static_cast<size_t>(k / 2)] + 1, held[k]), k % 2 == 0 || clkWaited)
          << held[k].toStdString() << "\n" << notice.toStdString();
  }

  QString folder_;
};

TEST_P(DriveGone, NothingIsWrittenUnderItsPlaceOneBoxSaysItAndItsFilesAreWholeOnceItIsBack) {
  constexpr int kRecords = 70, kCopied = 10, kSynced = 15, kGone = 25, kBack = 40;
  const Case& c = GetParam();
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;

  std::unique_ptr<SmallFilesystem> drive;
  if (c.away == Away::Unmounted) {
    drive = std::make_unique<SmallFilesystem>(64 * 1024 * 1024);
    if (!drive->available()) GTEST_SKIP() << drive->whyNot().toStdString();
    folder_ = drive->path();
  } else {
    folder_ = QDir::current().filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(folder_));
  }
  const QString away = folder_ + QStringLiteral("-away");
  beginRun();
  if (HasFatalFailure()) return;
  // The copy put back older is older than the files' last sync.
  std::map<QString, QByteArray> older, went;
  for (int k = 0; k < kGone && !HasFatalFailure(); ++k) {
    play(k);
    if (k + 1 == kCopied) {
      ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
      older = filesNow();
    } else if (k + 1 == kSynced) {
      ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
    }
  }
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
  went = filesNow();
  dialogs.messages.clear();
  dialogs.notices.clear();

  // The drive goes.
  if (c.away == Away::Unmounted)
    ASSERT_TRUE(drive->takeAway());
  else
    ASSERT_TRUE(QDir().rename(folder_, away));
  for (int k = kGone; k < kBack && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  // Every channel's files wait; a few of the tries of them meanwhile.
  ASSERT_TRUE(waitUntil(
      [this] {
        for (int ch : model().channels)
          if (!resultFileHeld(ch, ResultFile::Raw) || !resultFileHeld(ch, ResultFile::Clk)) return false;
        return true;
      },
      kStorageWaitMs))
      << "not every file waits";
  (void)waitUntil([] { return false; }, 3000);
  ASSERT_TRUE(TroublesSaid());

  if (c.away == Away::Unmounted)
    EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "written under the drive's place";
  else
    EXPECT_FALSE(QFileInfo::exists(folder_)) << "the folder was made anew";
  // The files the drive held while it was gone (a new cycle's RAW file
  // comes after it is back).
  QStringList held;
  for (int ch : model().channels) held << RwFlPth[static_cast<size_t>(ch)] << CkFlPth[static_cast<size_t>(ch)];
  const std::vector<QString> gone = dialogs.texts();
  ASSERT_EQ(gone.size(), 1u) << all(gone);
  const QString& box = gone.front();
  const int language = c.russian ? 1 : 0;
  EXPECT_TRUE(box.contains(StorageRemedy(language, {c.away == Away::Unmounted ? ENOMEDIUM : ENOENT}))) << box.toStdString();
  // Every file listed by its channel; what failed said once for all the
  // channels, and as a write: the writer held each file open when its
  // drive went, so none is said not to open.
  QStringList numbers;
  for (int ch : model().channels) numbers << QString::number(ch + 1);
  EXPECT_TRUE(box.startsWith(MsgTxt[291] + numbers.join(QStringLiteral(", ")) + u'!')) << box.toStdString();
  EXPECT_FALSE(box.contains(MsgTxt[290])) << box.toStdString();
  for (int ch : model().channels)
    for (bool clk : {false, true}) {
      const QString path = clk ? CkFlPth[static_cast<size_t>(ch)] : RwFlPth[static_cast<size_t>(ch)];
      EXPECT_TRUE(listsFile(box, ch + 1, path)) << path.toStdString() << "\n" << box.toStdString();
    }
  EXPECT_TRUE(dialogs.notices.empty());

  // The drive comes back.
  dialogs.messages.clear();
  const std::map<QString, QByteArray>& back = c.back == Back::Older ? older : went;
  if (c.away == Away::Unmounted) {
    ASSERT_TRUE(drive->putBack(back));
  } else {
    if (c.back == Back::Older)
      for (const auto& [name, bytes] : older) writeFile(QDir(away).filePath(name), bytes, false);
    ASSERT_TRUE(QDir().rename(away, folder_));
  }
  ASSERT_TRUE(waitUntil(
      [] { return channelsWithLinesWaiting() == 0 && !resultFilesMending() && !resultStorageBusy(); }, kStorageWaitMs))
      << "the lines never went to their files";
  for (int k = kBack; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  plat::showQueuedMessages();
  const std::vector<QString> after = dialogs.texts();
  if (c.back == Back::Older) {
    // One box names the RAW files put back older than the program knew
    // them durable (the CLK files had no line since the copy).
    ASSERT_EQ(after.size(), 1u) << all(after);
    const QString probe = QStringLiteral("/a/result/file.txt");
    const QString mended = ResultFilesMendedMessage(language, {{probe, false, {}, {}}, {probe, false, {}, {}}});
    EXPECT_TRUE(after.front().startsWith(mended.left(mended.indexOf(probe)))) << all(after);
    for (qsizetype raw = 0; raw < held.size(); raw += 2)
      EXPECT_TRUE(after.front().contains(u'\n' + held[raw] + u'\n')) << all(after);
  } else {
    EXPECT_TRUE(after.empty()) << all(after);
  }
  // One notice, once every line that waited is on the drive.
  expectOneNoticeNaming(held);
  if (HasFatalFailure()) return;

  endRun();
  expectSameResults(straight, resultFiles());
}

// The program ends while the drive is there (killed, or its window closed)
// and starts again once the drive has gone (taken away lazily, its mount
// point left as the empty folder on the disk below): nothing in the files'
// folder says where it lay, but the program knew it.
//  - Nothing is made or written under the mount point: the start's
//    bringing of the files up to the journal waits, and so do the lines
//    the device's blocks bring meanwhile: acknowledged where the journal
//    tells where each file ends, else left to the device (a file synced
//    since its last line, whose end only the drive knows).
//  - One box says so, telling to put the drive back, naming every file.
//  - Once the drive is back, as it went or as the files' last sync left
//    them, every file on it ends exactly as the same run played straight
//    through leaves it, and one notice says every line is written.
class DriveGoneAtRestart : public DriveGone {};

TEST_P(DriveGoneAtRestart, NothingIsWrittenUnderItsPlaceOneBoxSaysItAndItsFilesAreWholeOnceItIsBack) {
  constexpr int kRecords = 70, kSynced = 15, kEnd = 25, kBack = 40;
  const Case& c = GetParam();
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;

  SmallFilesystem drive(64 * 1024 * 1024);
  if (!drive.available()) GTEST_SKIP() << drive.whyNot().toStdString();
  folder_ = drive.path();
  beginRun();
  if (HasFatalFailure()) return;
  // Back as synced: the files synced at block 15, so the journal holds
  // nothing of the CLK files (no line since) at the restart.
  std::map<QString, QByteArray> synced;
  for (int k = 0; k < kEnd && !HasFatalFailure(); ++k) {
    play(k);
    if (k + 1 == kSynced && c.back == Back::AsSynced) {
      ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
      synced = filesNow();
    }
    // The journal deleted: the next block's record makes it anew.
    if (k + 1 == kSynced && c.journalRenewed) {
      ASSERT_TRUE(QFile::remove(QString::fromLatin1(kJournalName)));
    }
  }
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy() && !settingsSaveUnderWay(); }, kStorageWaitMs));
  if (c.end == End::Killed) {
    crash();
  } else {
    ASSERT_TRUE(form->close());
    form.reset();
  }
  if (c.journalRenewed) {
    ASSERT_TRUE(QFileInfo::exists(QString::fromLatin1(kJournalName))) << "the journal was not made anew";
    // The settings name no drive: each channel's two lines after "Drives:"
    // empty.
    for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
      QByteArray bytes = fileBytes(QString::fromLatin1(name));
      const QByteArray label = "\r\nDrives:\r\n";
      const qsizetype from = bytes.indexOf(label);
      ASSERT_GT(from, 0) << name;
      qsizetype at = from + label.size();
      for (int line = 0; line < 2 * kChannels; ++line) {
        const qsizetype end = bytes.indexOf("\r\n", at);
        ASSERT_GE(end, at) << name;
        bytes.remove(at, end - at);
        at += 2;
      }
      writeFile(QString::fromLatin1(name), bytes, false);
    }
  }
  const std::map<QString, QByteArray> went = filesNow();
  ASSERT_FALSE(went.empty());

  // The drive goes while the program is not running; it starts again.
  ASSERT_TRUE(drive.takeAway());
  dialogs.messages.clear();
  dialogs.notices.clear();
  startAgain();
  if (HasFatalFailure()) return;
  const auto underItsPlace = [this] {
    return QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  };
  int next = kEnd;  // the device's next block
  if (c.back != Back::AsSynced) {
    for (; next < kBack && !HasFatalFailure(); ++next) play(next);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil(
        [&] {
          if (!underItsPlace().isEmpty()) return true;
          for (int ch : model().channels)
            if (!resultFileHeld(ch, ResultFile::Raw) || !resultFileHeld(ch, ResultFile::Clk)) return false;
          return true;
        },
        kStorageWaitMs))
        << "not every file waits";
    (void)waitUntil([] { return false; }, 3000);  // a few tries of them meanwhile
  } else {
    // The device sends its next block again and again (a few tries of the
    // files meanwhile): it stays the device's.
    QElapsedTimer sending;
    sending.start();
    for (uint8_t copy = 1; sending.elapsed() < 3000 && !HasFatalFailure(); copy = static_cast<uint8_t>(copy % 255 + 1)) {
      exchange(block(static_cast<uint16_t>(next + 1), copy, next));
      QTest::qWait(20);
    }
    if (HasFatalFailure()) return;
    EXPECT_NE(AnlzKpPktNm, next + 1) << "a block acknowledged before its files could be read";
  }
  ASSERT_TRUE(TroublesSaid());
  ASSERT_EQ(underItsPlace(), QStringList()) << "written under the drive's place";
  const std::vector<QString> gone = dialogs.texts();
  ASSERT_EQ(gone.size(), 1u) << all(gone);
  const QString& box = gone.front();
  EXPECT_TRUE(box.contains(StorageRemedy(c.russian ? 1 : 0, {ENOMEDIUM}))) << box.toStdString();
  QStringList held;
  for (int ch : model().channels) held << RwFlPth[static_cast<size_t>(ch)] << CkFlPth[static_cast<size_t>(ch)];
  for (qsizetype k = 0; k < held.size(); ++k)
    EXPECT_TRUE(listsFile(box, model().channels[static_cast<size_t>(k / 2)] + 1, held[k]))
        << held[k].toStdString() << "\n" << box.toStdString();
  EXPECT_TRUE(dialogs.notices.empty());

  // The drive comes back.
  dialogs.messages.clear();
  ASSERT_TRUE(drive.putBack(c.back == Back::AsSynced ? synced : went));
  ASSERT_TRUE(waitUntil(
      [] { return channelsWithLinesWaiting() == 0 && !resultFilesMending() && !resultStorageBusy(); }, kStorageWaitMs))
      << "the lines never went to their files";
  for (int k = next; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  plat::showQueuedMessages();
  EXPECT_TRUE(dialogs.texts().empty()) << all(dialogs.texts());
  expectOneNoticeNaming(held, c.back != Back::AsSynced);
  if (HasFatalFailure()) return;

  endRun();
  expectSameResults(straight, resultFiles());
}


// A channel whose test ended while the drive was there: its last lines
// were made durable at its end, so once the drive goes nothing of it
// waits (a round of the files' syncs while the drive is away, as the
// journal's room asks for, finds nothing of it to sync) and neither its
// box nor the notice that every line is written names it.
class DriveGoneAfterAnEnd : public DriveGone {};

TEST_P(DriveGoneAfterAnEnd, AChannelWhoseTestEndedBeforeIsNotNamed) {
  SmallFilesystem drive(64 * 1024 * 1024);
  if (!drive.available()) GTEST_SKIP() << drive.whyNot().toStdString();
  folder_ = drive.path();
  beginRun();
  if (HasFatalFailure()) return;
  const int ended = model().channels.back();
  for (int k = 0; k < 25 && !HasFatalFailure(); ++k) {
    play(k);
    // The device reports the channel at rest: its test ends.
    if (k == 10) {
      running.erase(std::find(running.begin(), running.end(), ended));
      exchange(status());
    }
  }
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
  const std::map<QString, QByteArray> went = filesNow();
  dialogs.messages.clear();
  dialogs.notices.clear();
  ASSERT_TRUE(drive.takeAway());
  for (int k = 25; k < 40 && !HasFatalFailure(); ++k) {
    play(k);
    if (k == 27) syncResultFiles();
  }
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil(
      [this, ended] {
        for (int ch : model().channels)
          if (ch != ended && !resultFileHeld(ch, ResultFile::Raw)) return false;
        return true;
      },
      kStorageWaitMs))
      << "not every running channel's file waits";
  ASSERT_TRUE(TroublesSaid());
  EXPECT_EQ(channelsWithLinesWaiting() >> ended & 1, 0) << "the ended channel's lines wait";
  const QString endedName = QStringLiteral("cell%1-").arg(ended + 1);
  const std::vector<QString> boxes = dialogs.texts();
  ASSERT_EQ(boxes.size(), 1u) << all(boxes);
  EXPECT_FALSE(boxes.front().contains(endedName)) << boxes.front().toStdString();

  ASSERT_TRUE(drive.putBack(went));
  ASSERT_TRUE(waitUntil(
      [] { return channelsWithLinesWaiting() == 0 && !resultFilesMending() && !resultStorageBusy(); }, kStorageWaitMs))
      << "the lines never went to their files";
  ASSERT_TRUE(waitUntil([this] { return !dialogs.notices.empty(); }, kStorageWaitMs)) << "no notice";
  ASSERT_EQ(dialogs.notices.size(), 1u);
  const QString& notice = dialogs.notices.front().texts.back();
  EXPECT_FALSE(notice.contains(endedName)) << notice.toStdString();
  EXPECT_FALSE(notice.contains(QStringLiteral(", %1 ").arg(ended + 1)) || notice.contains(QStringLiteral(", %1\n").arg(ended + 1)))
      << notice.toStdString();
  endRun();
}

INSTANTIATE_TEST_SUITE_P(
    TestEnds, DriveGoneAfterAnEnd,
    ::testing::Values(Case{"UnmountedBackAsItWent", Away::Unmounted, Back::AsItWent, "127.0.133.10"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Restarts, DriveGoneAtRestart,
    ::testing::Values(Case{"Killed", Away::Unmounted, Back::AsItWent, "127.0.133.6", false, false, End::Killed},
                      Case{"Closed", Away::Unmounted, Back::AsItWent, "127.0.133.7", false, false, End::Closed},
                      Case{"KilledInRussian", Away::Unmounted, Back::AsItWent, "127.0.133.8", true, true, End::Killed},
                      Case{"KilledBackAsSynced", Away::Unmounted, Back::AsSynced, "127.0.133.9", false, false, End::Killed},
                      Case{"KilledTheJournalMadeAnewTheSettingsNamingNoDrive", Away::Unmounted, Back::AsItWent,
                           "127.0.133.11", false, false, End::Killed, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Drives, DriveGone,
    ::testing::Values(Case{"UnmountedBackAsItWent", Away::Unmounted, Back::AsItWent, "127.0.133.1"},
                      Case{"UnmountedBackOlder", Away::Unmounted, Back::Older, "127.0.133.2"},
                      Case{"UnmountedBackAsItWentInRussian", Away::Unmounted, Back::AsItWent, "127.0.133.3", true},
                      Case{"RenamedBackAsItWent", Away::Renamed, Back::AsItWent, "127.0.133.4"},
                      Case{"RenamedBackOlder", Away::Renamed, Back::Older, "127.0.133.5"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
