// The block journal is judged by what it holds: it is made anew (with the
// box that says so) only when the file at its path is not the one the
// program writes or does not hold the records a restart needs as they were
// written. What only the file's attributes tell (its times, its mode, its
// links, a share's inode numbers and cached attributes) never makes one: a
// touch, a chmod, a hard-link copy of the folder (as a backup tool makes
// one), a folder listing on a user-space share (a file dialog open on the
// program's folder) while records come, and the program's own file dialog
// open for a minute on a share that numbers its files anew at every lookup
// (a long entry of its own). A change of one byte of a record, of its
// checksum alone, or the file cut right after its records does make it
// anew before the next acknowledgement. When the journal is made anew
// after the whole folder was put back from a copy, the box names the
// result files that are now shorter than what the program wrote to them,
// or gone, and does not say that nothing is lost. A share's ESTALE tells
// of a descriptor or of a look, never of the file: a write or a sync
// through the descriptor of a journal a whole copy was renamed over goes
// into the copy at the path, without a box; a look at the path that says
// stale for a while fails as a write does (one box that the journal
// failed), and the journal is not made anew.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "form/file_dialog.h"
#include "lang/captions.h"
#include "run/journal/block_journal.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/result_output.h"
#include "run/run_fixture.h"
#include "run/time_format.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"

namespace {

using runtest::ReadBytes;

class JournalWatch : public runtest::RunFixture {
 protected:
  void TearDown() override {
    (void)awaitResultStorage(10000);
    RunFixture::TearDown();
  }
  // Channel 1 records into cell.txt of `folder`, the journal beside it.
  void StartIn(const QString& folder) {
    runtest::UseModel(kQVMB12);
    WrkDir = folder;
    runtest::StartRawFile(0, folder + QStringLiteral("/cell.txt"));
    RunId[0] = newRunId();
    ASSERT_TRUE(CommitsEnded());
    journal = folder + u'/' + QString::fromLatin1(kJournalName);
  }
  // Block n of the analyzer, one record at step time n s, acknowledged once
  // its record is durable.
  void Block(uint32_t n) {
    Send(n);
    ASSERT_TRUE(CommitsEnded()) << "block " << n;
    EXPECT_EQ(AnlzKpPktNm, static_cast<uint16_t>(n)) << "block " << n << " not acknowledged";
  }
  // Block n handed to the writers, its record on its way to the journal.
  void Send(uint32_t n) {
    AnlzRecBlkNm = n;
    const RecordBlockAck ack(1);
    SvSmplRecT(0, 1, 3, 25, 1, 3.5 + n / 1000.0, 0, n, 10);
    if (clkLines) writeResultLine(0, ResultFile::Clk, CkFlPth[0], QStringLiteral("  step line of block %1").arg(n));
  }
  // The record lines in the RAW file.
  qsizetype RecordLines() const { return ReadBytes(RwFlPth[0]).count(" 4CCC"); }

  // The Charts page's file dialog ("F1...") open on channel 1's RAW file
  // while `block` comes every 200 ms (a device's five blocks a second), as
  // long as `goOn` says so, until a minute and `blocks` of them have passed
  // (a loaded machine takes longer over them); then the test closes it.
  // Whether the test closed it (else it was closed early), and the blocks
  // that came meanwhile in `came`.
  static bool DialogOpenForAMinute(const std::function<void()>& block, const std::function<bool()>& goOn, uint32_t blocks,
                                   uint32_t& came) {
    came = 0;
    bool closedByTheTest = false;
    QElapsedTimer open;
    QTimer device;
    device.setInterval(200);
    QObject::connect(&device, &QTimer::timeout, [&] {
      if ((open.elapsed() < 60000 || came < blocks) && goOn()) {
        block();
        ++came;
        return;
      }
      device.stop();
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        closedByTheTest = true;
        dialog->close();
      }
    });
    FileDialog dialog(nullptr, "OpenDialogPPFile1", false, "File 1 selection", "Results (*.txt)|*.txt");
    dialog.FileName = RwFlPth[0];
    open.start();
    device.start();
    (void)dialog.Execute();
    return closedByTheTest;
  }

  static ino_t InodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
  }

  StorageOffThread offThread;  // the journal and the files written as the program does
  DialogRecorder dialogs;
  QString journal;
  bool clkLines = false;  // each block writes a line of the CLK file at CkFlPth[0] too
};

// A file dialog's view of a folder while it lives: every entry listed and
// looked at, twenty times a second (or every `interval`), on a thread of its
// own.
class FolderView {
 public:
  explicit FolderView(const QString& folder, std::chrono::milliseconds interval = std::chrono::milliseconds(50))
      : thread_([this, folder = QFile::encodeName(folder), interval] {
          while (looking_) {
            if (DIR* d = ::opendir(folder.constData())) {
              while (dirent* e = ::readdir(d)) {
                struct stat st {};
                (void)::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW);
              }
              ::closedir(d);
              ++lists_;
            }
            std::this_thread::sleep_for(interval);
          }
        }) {}
  ~FolderView() {
    looking_ = false;
    thread_.join();
  }
  FolderView(const FolderView&) = delete;
  FolderView& operator=(const FolderView&) = delete;
  int lists() const { return lists_; }

 private:
  std::atomic<bool> looking_{true};
  std::atomic<int> lists_{0};
  std::thread thread_;
};

// What is done to the journal, or the working folder, while the records
// come. Its times, its mode or its links (a touch, a chmod, a hard-link copy
// of the folder as a backup tool makes one) never make it anew. A change so
// little that only a look at every byte a restart needs sees it does,
// before the next block is acknowledged, with the box that says so: a byte
// inside the newest record (its header and checksum as they were), that
// record's checksum alone, or the file cut short right after its records
// (they are all whole, its room is gone). Every record is in the result
// file either way.
enum class Change { Touch, Chmod, HardLinkCopy, RecordByte, Checksum, CutAfterRecords };
struct ChangeCase {
  const char* name;
  Change change;
  bool renewed;  // the journal is made anew
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class JournalChanged : public JournalWatch, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(JournalChanged, IsMadeAnewOnlyWhenWhatItHoldsChanged) {
  StartIn(dir_.path());
  for (uint32_t n = 1; n <= 3; ++n) Block(n);
  if (HasFatalFailure()) return;
  const ino_t inode = InodeOf(journal);
  ASSERT_NE(inode, 0u);
  const QByteArray name = QFile::encodeName(journal);
  const JournalPlaced newest = journalState.placed.back();
  QFile f(journal);
  switch (GetParam().change) {
    case Change::Touch: ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), nullptr, 0), 0); break;
    case Change::Chmod: ASSERT_EQ(::chmod(name.constData(), 0600), 0); break;
    case Change::HardLinkCopy: {
      // `cp -al` of the folder beside it: every file linked once more.
      const QString copy = dir_.path() + QStringLiteral("/../") + QFileInfo(dir_.path()).fileName() + QStringLiteral(".links");
      ASSERT_TRUE(QDir().mkpath(copy));
      for (const QString& file : QDir(dir_.path()).entryList(QDir::Files))
        ASSERT_EQ(::link(QFile::encodeName(dir_.file(file)).constData(), QFile::encodeName(copy + u'/' + file).constData()), 0)
            << file.toStdString();
      for (uint32_t n = 4; n <= 6; ++n) Block(n);
      QDir(copy).removeRecursively();
      break;
    }
    case Change::RecordByte:
    case Change::Checksum: {
      const int64_t at = newest.at + (GetParam().change == Change::Checksum ? newest.length - 1 : newest.length / 2);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(at));
      char byte = 0;
      ASSERT_TRUE(f.getChar(&byte));
      ASSERT_TRUE(f.seek(at));
      ASSERT_TRUE(f.putChar(static_cast<char>(byte ^ 0x20)));
      f.close();
      break;
    }
    case Change::CutAfterRecords: ASSERT_TRUE(f.resize(newest.at + newest.length)); break;
  }
  for (uint32_t n = GetParam().change == Change::HardLinkCopy ? 7 : 4; n <= 9; ++n) Block(n);
  if (GetParam().renewed) {
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{JournalRenewedMessage(messageLanguage(), journal)});
    EXPECT_NE(InodeOf(journal), inode) << "not made anew";
  } else {
    EXPECT_TRUE(dialogs.texts().empty());
    EXPECT_EQ(InodeOf(journal), inode) << "the journal was made anew";
  }
  EXPECT_EQ(RecordLines(), 9);
}

INSTANTIATE_TEST_SUITE_P(Changes, JournalChanged,
                         ::testing::Values(ChangeCase{"Touch", Change::Touch, false}, ChangeCase{"Chmod", Change::Chmod, false},
                                           ChangeCase{"HardLinkCopy", Change::HardLinkCopy, false},
                                           ChangeCase{"RecordByte", Change::RecordByte, true},
                                           ChangeCase{"Checksum", Change::Checksum, true},
                                           ChangeCase{"CutAfterRecords", Change::CutAfterRecords, true}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// The working folder on a share served by a user-space file system (no
// inode numbers of the backing files, new ones once the kernel forgot a
// node; times from the backing file; attributes cached a second): a file
// dialog open on the folder lists it over and over while blocks come, ten a
// second for five seconds at least. The file the program writes is the one at the
// path and holds its records all along: no renewal, no box.
TEST_F(JournalWatch, AShareThatNumbersItsFilesAnewMakesNoRenewal) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  share.setShareLike(true);
  StartIn(share.path());
  Block(1);
  if (HasFatalFailure()) return;
  const ino_t backing = InodeOf(share.backingFile(QString::fromLatin1(kJournalName)));
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &before), 0);

  uint32_t n = 2;
  int lists = 0;
  {
    const FolderView dialog(share.path());  // the dialog
    // Five seconds at least, and more listings than that takes on an idle
    // machine: a loaded one lists more slowly.
    QElapsedTimer since;
    since.start();
    for (; (since.elapsed() < 5000 || dialog.lists() <= 20) && since.elapsed() < 120000 && !HasFailure(); ++n) {
      Block(n);
      QTest::qWait(100);
    }
    lists = dialog.lists();
  }
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the share never gave the journal a new number: the test shows nothing";
  EXPECT_GT(lists, 20);
  EXPECT_TRUE(dialogs.texts().empty());
  EXPECT_EQ(InodeOf(share.backingFile(QString::fromLatin1(kJournalName))), backing) << "the journal was made anew";
  EXPECT_EQ(RecordLines(), static_cast<qsizetype>(n - 1));
  EXPECT_TRUE(FilesSynced());  // before the share goes
  EXPECT_TRUE(dialogs.texts().empty());
}

// The working folder on a share that removes a file at once when its last
// name goes: a descriptor still open on it fails its writes and syncs as a
// network share does (ESTALE). A copy of the journal holding every record
// the program wrote is renamed over it (a sync tool putting back what it
// copied) while the program's write of a record is on its way, or its sync.
// The failure tells of the descriptor alone: the file at the path is the
// journal still, the record goes into it, the block is acknowledged and no
// box comes.
enum class HeldCall { Write, Sync };
struct StaleCase {
  const char* name;
  HeldCall held;
};
void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

class JournalOnAStaleShare : public JournalWatch, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(JournalOnAStaleShare, ACopyRenamedOverItWhileARecordGoesInTakesTheRecord) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  share.setRemovedFilesFail(ESTALE);
  StartIn(share.path());
  for (uint32_t n = 1; n <= 3; ++n) Block(n);
  if (HasFatalFailure()) return;
  const QByteArray backing = QFile::encodeName(share.backingFile(QString::fromLatin1(kJournalName)));
  const QByteArray copy = backing + ".copy";
  if (GetParam().held == HeldCall::Write) share.holdWrites();
  else share.holdSyncs();
  Send(4);
  {
    // Let go however the test ends, so it fails instead of hanging.
    const ReleaseLater release(share, 60000);
    ASSERT_TRUE(share.waitForHeld(1, std::chrono::seconds(60))) << "the record's " << GetParam().name << " never came";
    ASSERT_TRUE(QFile::copy(QFile::decodeName(backing), QFile::decodeName(copy)));
    ASSERT_EQ(::rename(copy.constData(), backing.constData()), 0);
    share.release();
  }
  const ino_t copied = InodeOf(QFile::decodeName(backing));
  ASSERT_TRUE(CommitsEnded());
  EXPECT_EQ(AnlzKpPktNm, 4) << "block 4 not acknowledged";
  for (uint32_t n = 5; n <= 6; ++n) Block(n);
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front().toStdString();
  EXPECT_EQ(InodeOf(QFile::decodeName(backing)), copied) << "the journal was made anew";
  EXPECT_EQ(RecordLines(), 6);
  EXPECT_TRUE(FilesSynced());  // before the share goes
}

INSTANTIATE_TEST_SUITE_P(Held, JournalOnAStaleShare,
                         ::testing::Values(StaleCase{"Write", HeldCall::Write}, StaleCase{"Sync", HeldCall::Sync}),
                         [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

// The working folder on a share that no longer knows the handle it answers
// the journal's path through: a look at the path, and an open of it, say
// stale (ESTALE) for a while, then the share answers again, the journal
// untouched there. A look that fails tells nothing of what the file holds:
// the record waits, and the box says the journal failed, once; the journal
// is not made anew, and once the path answers again the record goes into
// it and every block is acknowledged.
TEST_F(JournalWatch, APathThatSaysStaleForAWhileIsNoRenewal) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  StartIn(share.path());
  for (uint32_t n = 1; n <= 3; ++n) Block(n);
  if (HasFatalFailure()) return;
  const QString name = QString::fromLatin1(kJournalName);
  const ino_t made = InodeOf(share.backingFile(name));
  share.setLookupsFail(name, ESTALE);
  Send(4);
  // Its write goes, its look after the sync fails; the record is tried
  // again a second later, its look at the path failing again.
  const std::vector<QString> failed{JournalFailedMessage(messageLanguage(), journal, ESTALE)};
  ASSERT_TRUE(plat::serveEventsUntil([] { return journalState.failShown; }, 60000)) << "the record's look never failed";
  const uint64_t lookedAtBox = share.lookupsFailed();
  EXPECT_TRUE(plat::serveEventsUntil([&] { return share.lookupsFailed() > lookedAtBox; }, 60000))
      << "the record was not tried again";
  EXPECT_EQ(AnlzKpPktNm, 3) << "block 4 acknowledged while its record was not known durable";
  share.setLookupsFail(name, 0);
  EXPECT_TRUE(plat::serveEventsUntil([] { return AnlzKpPktNm == 4; }, 60000)) << "block 4 never acknowledged";
  ASSERT_TRUE(CommitsEnded());
  for (uint32_t n = 5; n <= 6; ++n) Block(n);
  EXPECT_EQ(dialogs.texts(), failed);
  EXPECT_EQ(InodeOf(share.backingFile(name)), made) << "the journal was made anew";
  EXPECT_EQ(RecordLines(), 6);
  EXPECT_TRUE(FilesSynced());  // before the share goes
}

// What is put back or deleted while the program runs, once the journal
// was copied aside after block 3 and put back after block 5 (or deleted):
// the journal no longer holds the records a restart needs, so it is made
// anew before the next acknowledgement, and its box names every result
// file that is shorter than what the program wrote to it, RAW or CLK, and
// every one that is gone, instead of saying that nothing is lost; the
// program writes back what they lack, so they end whole, and says nothing
// more of them. The journal alone put back: the box says nothing is lost.
enum class PutBack { JournalAlone, Folder, ClkWithJournal, RawGone };
struct PutBackCase {
  const char* name;
  PutBack what;
};
void PrintTo(const PutBackCase& c, std::ostream* os) { *os << c.name; }

class JournalRenewal : public JournalWatch, public ::testing::WithParamInterface<PutBackCase> {};

TEST_P(JournalRenewal, NamesTheResultFilesShorterThanWrittenOrGone) {
  const PutBack what = GetParam().what;
  StartIn(dir_.path());
  // A CLK line with each block, as a step's end writes one.
  const QString clk = dir_.path() + QStringLiteral("/cell-CLK.txt");
  CkFlPth[0] = clk;
  clkLines = true;
  for (uint32_t n = 1; n <= 3; ++n) Block(n);
  if (HasFatalFailure()) return;
  const QByteArray journalCopy = ReadBytes(journal), rawCopy = ReadBytes(RwFlPth[0]), clkCopy = ReadBytes(clk);
  for (uint32_t n = 4; n <= 5; ++n) Block(n);
  if (HasFatalFailure()) return;
  const QByteArray rawWhole = ReadBytes(RwFlPth[0]), clkWhole = ReadBytes(clk);
  QStringList shorter, gone;
  switch (what) {
    case PutBack::JournalAlone: ASSERT_TRUE(writeFixture(journal, journalCopy)); break;
    case PutBack::Folder:
      ASSERT_TRUE(writeFixture(journal, journalCopy));
      ASSERT_TRUE(writeFixture(RwFlPth[0], rawCopy));
      ASSERT_TRUE(writeFixture(clk, clkCopy));
      shorter = QStringList{RwFlPth[0], clk};
      break;
    case PutBack::ClkWithJournal:
      ASSERT_TRUE(writeFixture(journal, journalCopy));
      ASSERT_TRUE(writeFixture(clk, clkCopy));
      shorter = QStringList{clk};
      break;
    case PutBack::RawGone:
      ASSERT_TRUE(QFile::remove(journal));
      ASSERT_TRUE(QFile::remove(RwFlPth[0]));
      gone = QStringList{RwFlPth[0]};
      break;
  }
  clkLines = false;  // the files named get no line before the look at them
  Block(6);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FilesSynced());
  const std::vector<QString> shown = dialogs.texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.front(), JournalRenewedMessage(messageLanguage(), journal, shorter, gone));
  // What the box says of each file, as the person reads it.
  for (const QString& path : shorter + gone) EXPECT_TRUE(shown.front().contains(u'\n' + path + u'\n')) << path.toStdString();
  EXPECT_EQ(shown.front().contains(QStringLiteral("are gone:")), !gone.isEmpty());
  EXPECT_EQ(shown.front().contains(QStringLiteral("are shorter")), !shorter.isEmpty());
  EXPECT_EQ(shown.front().contains(QStringLiteral("no acknowledged record is lost")), shorter.isEmpty() && gone.isEmpty());
  // Every file as the program wrote it, its lines since the copy written back.
  EXPECT_EQ(RecordLines(), 6);
  EXPECT_TRUE(ReadBytes(RwFlPth[0]).startsWith(rawWhole));
  EXPECT_EQ(ReadBytes(clk), clkWhole);
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalRenewal,
                         ::testing::Values(PutBackCase{"JournalAlone", PutBack::JournalAlone}, PutBackCase{"Folder", PutBack::Folder},
                                           PutBackCase{"ClkWithJournal", PutBack::ClkWithJournal},
                                           PutBackCase{"RawGone", PutBack::RawGone}),
                         [](const ::testing::TestParamInfo<PutBackCase>& info) { return std::string(info.param.name); });

// A dialog host that records every message as the tests' does, but shows
// the file dialogs as the program does, its own.
class QtFileDialogs : public DialogRecorder {
 public:
  QtFileDialogs() {
    plat::setDialogHost(nullptr);
    qt_ = &plat::dialogs();
    plat::setDialogHost(this);
  }
  std::optional<QString> fileDialog(const plat::FileDialogRequest& rq) override { return qt_->fileDialog(rq); }

 private:
  plat::DialogHost* qt_ = nullptr;
};

// Random bytes over the first MiB of the file, in place, as another
// program's write leaves them.
void Scribble(const QString& path) {
  QByteArray noise(1 << 20, '\0');
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.write(noise) == noise.size());
}

// The working folder on a share whose file system gives every lookup of a
// path a new inode number, the kernel keeping what it answered for a while
// (or not at all). The journal was made anew once before (random bytes over
// it), so it grows with each record, and a size the kernel kept from an
// earlier lookup of the path falls short of it. The program's own file
// dialog stays open on the folder for a minute, its folder view looking at
// every entry over and over as the folder changes, while blocks come five
// a second: nobody changes the journal, so it is not made anew and no box
// comes. Random bytes over it afterwards: made anew once, one box, and the
// run goes on with every record in its file.
struct ShareCase {
  const char* name;
  int cacheMs;  // how long the kernel keeps entries and attributes
};
void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class JournalOnRenumberingShare : public JournalWatch, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(JournalOnRenumberingShare, AFileDialogOpenOnItForAMinuteMakesNoRenewal) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  share.setNumbersAnewAtEveryLookup(true);
  share.setAttributeCache(GetParam().cacheMs);
  QtFileDialogs host;
  StartIn(share.path());
  const QString backing = share.backingFile(QString::fromLatin1(kJournalName));
  uint32_t n = 1;
  for (; n <= 3; ++n) Block(n);
  Scribble(backing);
  Block(n++);
  if (HasFatalFailure()) return;
  ASSERT_EQ(host.texts(), std::vector<QString>{JournalRenewedMessage(messageLanguage(), journal)});
  const ino_t renewed = InodeOf(backing);

  // What the dialog's folder view does as the folder changes.
  std::optional<FolderView> view(share.path());
  // The blocks come while the dialog is open, five a second, 300 of them
  // at least.
  uint32_t came = 0;
  const bool closedByTheTest = DialogOpenForAMinute([&] { Block(n++); }, [this] { return !HasFailure(); }, 300, came);
  view.reset();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(closedByTheTest) << "the dialog was closed early, after " << came << " blocks";
  EXPECT_EQ(host.texts().size(), 1u) << "made anew while nobody changed it";
  EXPECT_EQ(InodeOf(backing), renewed) << "made anew while nobody changed it";

  // A real change is still seen, once.
  Scribble(backing);
  const uint32_t last = n + 10;
  for (; n <= last && !HasFatalFailure(); ++n) Block(n);
  EXPECT_EQ(host.texts(), std::vector<QString>(2, JournalRenewedMessage(messageLanguage(), journal)));
  EXPECT_EQ(RecordLines(), static_cast<qsizetype>(n - 1));
  EXPECT_TRUE(FilesSynced());  // before the share goes
}

INSTANTIATE_TEST_SUITE_P(Caches, JournalOnRenumberingShare,
                         ::testing::Values(ShareCase{"NoCache", 0}, ShareCase{"CachedASecond", 1000},
                                           ShareCase{"CachedFiveSeconds", 5000}),
                         [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The working folder and the result folder on a share served by a
// user-space file system that gives its files new inode numbers at every
// listing of a folder and every ten seconds, and answers a look at a file
// (its attributes) by the file's path, which its new number holds then: a
// look through a file open under an old number says that number is stale
// (ESTALE), while its reads, writes and syncs go on. Four channels record,
// a RAW and a CLK file each, five blocks a second; the folder is listed
// (and each entry looked at) every half second, and the Charts page's file
// dialog stays open on it for a minute. Nobody touches the journal: it is judged by what the file at
// its path holds, never by what a descriptor says of a number the share
// gave anew, so it is not made anew and no box comes. Deleted afterwards,
// it is made anew once, with its box.
class JournalOnNewNumbers : public JournalWatch {
 protected:
  static constexpr int kRecording = 4;
  // The channels record onto the share (a RAW and a CLK file each, a run
  // identity each), the journal there too.
  void RecordOn(HeldFilesystem& share) {
    runtest::UseModel(kQVMB12);
    WrkDir = share.path();
    for (int ch = 0; ch < kRecording; ++ch) {
      runtest::StartRawFile(ch, share.file(QStringLiteral("cell%1.txt").arg(ch + 1)));
      CkFlPth[ch] = share.file(QStringLiteral("cell%1-CLK.txt").arg(ch + 1));
      RunId[ch] = newRunId();
    }
    ASSERT_TRUE(CommitsEnded()) << Boxes();
    journal = share.file(QString::fromLatin1(kJournalName));
  }
  // Block n: a record of each channel, a CLK line of each every fifth.
  void NextBlock() {
    AnlzRecBlkNm = n;
    {
      const RecordBlockAck ack((1u << kRecording) - 1);
      for (int ch = 0; ch < kRecording; ++ch) {
        SvSmplRecT(static_cast<uint8_t>(ch), 1, 3, 25, 1, 3.5 + n / 1000.0, 0, n, 10);
        if (n % 5 == 0) writeResultLine(ch, ResultFile::Clk, CkFlPth[ch], QStringLiteral("  step line of block %1").arg(n));
      }
    }
    ++n;
  }
  // The boxes shown, as a failure names them.
  std::string Boxes() const {
    std::string all;
    for (const QString& text : host->texts()) all += "\n--\n" + text.toStdString();
    return all;
  }
  // Every block's line in each channel's files, read as `read` gives a file.
  void EveryLineIn(const std::function<QByteArray(const QString&)>& read) const {
    for (int ch = 0; ch < kRecording; ++ch) {
      EXPECT_EQ(read(RwFlPth[ch]).count(" 4CCC"), static_cast<qsizetype>(n - 1)) << "channel " << ch + 1;
      EXPECT_EQ(read(CkFlPth[ch]).count("  step line"), static_cast<qsizetype>((n - 1) / 5)) << "channel " << ch + 1;
    }
  }

  void SetUp() override {
    JournalWatch::SetUp();
    host.emplace();
  }

  std::optional<QtFileDialogs> host;  // made once the fixture's state is set
  uint32_t n = 1;
};

TEST_F(JournalOnNewNumbers, AFileDialogOpenForAMinuteWhileFourChannelsRecordMakesNoRenewal) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  share.setShareLike(true);
  share.setNumbersAnewEvery(10000);
  share.setOldNumbersLookFail(ESTALE);
  RecordOn(share);
  if (HasFatalFailure()) return;
  const QString backing = share.backingFile(QString::fromLatin1(kJournalName));
  const auto block = [this] { NextBlock(); };
  for (int k = 0; k < 3; ++k) block();
  ASSERT_TRUE(CommitsEnded()) << Boxes();
  const ino_t made = InodeOf(backing);
  ASSERT_NE(made, 0u);

  // The folder listed every half second, the dialog open on it while the
  // blocks come, five a second, 300 of them at least, until the first box.
  int lists = 0;
  uint32_t came = 0;
  bool closedByTheTest = false;
  {
    const FolderView listing(share.path(), std::chrono::milliseconds(500));
    closedByTheTest = DialogOpenForAMinute(block, [this] { return host->texts().empty(); }, 300, came);
    lists = listing.lists();
  }
  ASSERT_TRUE(CommitsEnded()) << Boxes();
  EXPECT_TRUE(closedByTheTest) << "the dialog was closed early, after " << came << " blocks";
  EXPECT_GT(lists, 60);
  EXPECT_TRUE(host->texts().empty()) << "a box while nobody changed anything:" << Boxes();
  EXPECT_EQ(InodeOf(backing), made) << "the journal was made anew while nobody changed it";
  EXPECT_EQ(AnlzKpPktNm, static_cast<uint16_t>(n - 1));

  // A real change is still seen, once: the journal deleted.
  ASSERT_TRUE(QFile::remove(journal));
  for (const uint32_t last = n + 5; n <= last;) {
    block();
    ASSERT_TRUE(CommitsEnded());
    EXPECT_EQ(AnlzKpPktNm, static_cast<uint16_t>(n - 1)) << "block " << n - 1 << " not acknowledged";
  }
  EXPECT_EQ(host->texts(), std::vector<QString>{JournalRenewedMessage(messageLanguage(), journal)});
  EveryLineIn([](const QString& path) { return ReadBytes(path); });
  EXPECT_TRUE(FilesSynced());  // before the share goes
}

// The same share at the worst moment for a file just opened: it gives its
// files new numbers as it answers each open (as a listing right then
// would), so a look through the new descriptor says its number is stale.
// The journal and the result files are opened, closed at the minute's
// close and opened again: each is the file at its path all the same, so no
// file waits, no box comes, the journal is not made anew and every line is
// in its file.
TEST_F(JournalOnNewNumbers, FilesGivenNewNumbersAsTheyAreOpenedTakeTheirLines) {
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  share.setShareLike(true);
  share.setOldNumbersLookFail(ESTALE);
  share.setNumbersAnewAtOpen(true);
  RecordOn(share);
  if (HasFatalFailure()) return;
  const QString backing = share.backingFile(QString::fromLatin1(kJournalName));
  // Each block once the one before is acknowledged, as a device sends them.
  const auto blocks = [&] {
    for (int k = 0; k < 10; ++k) {
      NextBlock();
      ASSERT_TRUE(CommitsEnded()) << Boxes();
      ASSERT_EQ(AnlzKpPktNm, static_cast<uint16_t>(n - 1)) << "block " << n - 1 << " not acknowledged" << Boxes();
    }
  };
  blocks();
  if (HasFatalFailure()) return;
  const ino_t made = InodeOf(backing);
  ASSERT_NE(made, 0u);
  // The minute's close: the files are opened again at their next lines.
  closeResultFiles();
  blocks();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(FilesSynced());
  EXPECT_TRUE(host->texts().empty()) << "a box while nobody changed anything:" << Boxes();
  EXPECT_EQ(InodeOf(backing), made) << "the journal was made anew while nobody changed it";
  // Read where the share keeps them (the kernel keeps a file's size a
  // second on a share, so a read through the mount may end early).
  EveryLineIn([&share](const QString& path) { return ReadBytes(share.backingFile(QFileInfo(path).fileName())); });
}

}  // namespace
