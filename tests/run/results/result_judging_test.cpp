// A result file is judged by what it holds against what the program wrote
// to it, before each write: one put back from an older copy, cut short,
// deleted or put back under a new inode while a test runs is mended with
// the lines the program still holds (its buffer's, its pieces not yet
// durable), so it ends exactly as its buffer shows it, and one message
// names it once. Lines the program no longer holds are named as gone for
// good, and the file goes on after what it has. The syncs judge the files
// too, those that get no line meanwhile among them.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "comm/link_state.h"
#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "form/page_results.h"
#include "lang/captions.h"
#include "platform/cp1251.h"
#include "run/journal/block_journal.h"
#include "run/pc_run_state.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/result_judging.h"
#include "run/results/result_output.h"
#include "run/run_fixture.h"
#include "support/commits_ended.h"
#include "support/held_filesystem.h"
#include "support/storage_off_thread.h"

namespace {

using runtest::ReadBytes;

const QDateTime kStarted(QDate(2026, 12, 14), QTime(10, 0, 0));

// What is done to a file of the run from outside.
enum class Change {
  PutBack,        // an older copy written over it in place (cp)
  PutBackRenamed, // an older copy renamed over it (mv: another inode)
  CutShort,       // cut in the middle of a line
  Deleted,
};

class Judging : public runtest::RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    runtest::UseModel(kQVMB12);
    ClearWriterChannel(0);
    RwSvOn[0] = 1;
    ChResF[0] = 1;
    StpMd[0][3] = 1;
    StpMd[0][4] = 4;
    RwFlPth[0] = file(QStringLiteral("cell.txt"));
    RwFlNmSt(0);
    CkFlPth[0] = file(QStringLiteral("cell-CLK.txt"));
    ASSERT_TRUE(RunFilesStarted(0, true, true, kStarted));
    TstRnFlg[0] = 1;  // the test goes on: the syncs judge its files too
  }
  void TearDown() override {
    (void)FilesSynced();
    RunFixture::TearDown();
  }
  // Record k: steps of five records, a CLK step line at each step's end.
  static void Record(int k) { SvSmplRecT(0, 1, static_cast<uint8_t>(3 + (k / 5) % 2), 25, 1, 3.5 + 1e-3 * k, 0, k % 5 + 1, 10); }

  static QByteArray BytesOf(const plat::Memo* memo) {
    QByteArray b;
    for (const QString& l : memo->lines()) b += plat::toCp1251(l) + "\r\n";
    return b;
  }
  static QByteArray RawShown() { return BytesOf(MF->Results.MemoRw[0]); }
  static QByteArray ClkShown() { return BytesOf(MF->Results.MemoCk[0]); }

  static void Apply(Change change, const QString& path, const QByteArray& copy) {
    switch (change) {
      case Change::PutBack: ASSERT_TRUE(writeFixture(path, copy)); break;
      case Change::PutBackRenamed: {
        const QString beside = path + QStringLiteral(".copy");
        ASSERT_TRUE(writeFixture(beside, copy));
        ASSERT_EQ(std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()), 0);
        break;
      }
      case Change::CutShort: ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() - 30), 0); break;
      case Change::Deleted: ASSERT_TRUE(QFile::remove(path)); break;
    }
  }

  // The message of the file mended with nothing lost.
  static QString MendedMessage(const QString& path) {
    return ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{path, false, {}, {}}});
  }

  DialogRecorder dialogs;
};

struct Case {
  const char* name;
  Change change;
  bool clk;     // the CLK file, else the RAW file
  bool synced;  // the files synced before the change (their lines no longer kept as pieces)
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class JudgedFile : public Judging, public ::testing::WithParamInterface<Case> {};

// The change after record 12 (the RAW file's copy taken after record 6,
// the CLK file's after the first step line); records up to 30 after it.
// Every file ends exactly as its buffer shows it, and one message names
// the file changed, saying nothing is lost.
TEST_P(JudgedFile, IsMendedWithTheLinesTheProgramHolds) {
  const Case& c = GetParam();
  const QString path = c.clk ? CkFlPth[0] : RwFlPth[0];
  QByteArray copy;
  for (int k = 0; k <= 12; ++k) {
    Record(k);
    if (k == 6) copy = ReadBytes(path);
  }
  ASSERT_TRUE(CommitsEnded());
  if (c.synced) {
    ASSERT_TRUE(FilesSynced());
  }
  ASSERT_NE(ReadBytes(path), copy) << "the copy is no older than the file: the test shows nothing";
  Apply(c.change, path, copy);
  if (HasFatalFailure()) return;
  for (int k = 13; k <= 30; ++k) Record(k);
  ASSERT_TRUE(FilesSynced());
  EXPECT_EQ(ReadBytes(RwFlPth[0]), RawShown());
  EXPECT_EQ(ReadBytes(CkFlPth[0]), ClkShown());
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{MendedMessage(path)});
  EXPECT_FALSE(resultLinesHeld(0));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, JudgedFile,
    ::testing::Values(Case{"RawPutBack", Change::PutBack, false, false}, Case{"RawPutBackSynced", Change::PutBack, false, true},
                      Case{"RawPutBackRenamed", Change::PutBackRenamed, false, true},
                      Case{"RawCutShort", Change::CutShort, false, false}, Case{"RawDeleted", Change::Deleted, false, true},
                      Case{"ClkPutBack", Change::PutBack, true, true}, Case{"ClkCutShort", Change::CutShort, true, false},
                      Case{"ClkDeleted", Change::Deleted, true, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A file put back from a copy older than anything the program still holds
// of it (its lines synced, its buffer read anew from the copy): the file
// goes on after the copy's lines, and the message names the records gone
// for good by the lines around them, once.
TEST_F(Judging, RecordsNoLongerHeldAreNamedAsGoneForGood) {
  QByteArray copy;
  for (int k = 0; k <= 8; ++k) {
    Record(k);
    if (k == 6) copy = ReadBytes(RwFlPth[0]);
  }
  ASSERT_TRUE(FilesSynced());
  const QStringList lines = MF->Results.MemoRw[0]->lines().toStringList();
  ASSERT_TRUE(writeFixture(RwFlPth[0], copy));
  MF->Results.MemoRw[0]->setLines(QStringList());  // read anew from its file at the next record
  Record(9);  // the step of the copy's last record goes on
  Record(10);
  ASSERT_TRUE(FilesSynced());
  const QByteArray raw = ReadBytes(RwFlPth[0]);
  EXPECT_EQ(raw, RawShown());
  EXPECT_TRUE(raw.startsWith(copy));
  const QStringList now = MF->Results.MemoRw[0]->lines().toStringList();
  // The records after the copy's last line up to the one after record 8.
  const QString lastKept = QString::fromLatin1(copy).trimmed().split(QStringLiteral("\r\n")).last();
  const QString firstAfter = now.value(now.indexOf(lastKept) + 1);
  ASSERT_FALSE(lines.contains(firstAfter)) << "the record after the gap is one the copy lacked";
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{ResultFilesMendedMessage(
                                 messageLanguage(), {{RwFlPth[0], true, lastKept, firstAfter}})});
}

// The CLK file put back while no line goes to it: the syncs find it, and it
// is mended before its next line comes; whether the device runs the test
// or the PC runs the channel's group.
class JudgedAtSyncs : public Judging, public ::testing::WithParamInterface<bool> {};

TEST_P(JudgedAtSyncs, TheSyncsJudgeAFileThatGetsNoLine) {
  const auto noGroup = qScopeGuard([] { PcRun[0] = 0; });  // the state resets leave the groups be
  if (GetParam()) {
    TstRnFlg[0] = 0;
    PcRun[0] = 1;
  }
  for (int k = 0; k <= 6; ++k) Record(k);  // a step line
  ASSERT_TRUE(FilesSynced());
  const QByteArray clk = ReadBytes(CkFlPth[0]);
  ASSERT_TRUE(writeFixture(CkFlPth[0], clk.left(clk.lastIndexOf("\r\n", clk.size() - 3) + 2)));
  Record(7);  // a RAW line only
  ASSERT_TRUE(FilesSynced());
  EXPECT_EQ(ReadBytes(CkFlPth[0]), clk);
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{MendedMessage(CkFlPth[0])});
}

INSTANTIATE_TEST_SUITE_P(RunBy, JudgedAtSyncs, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ThePc" : "TheDevice"; });

// A new cycle's file whose first line, which makes it, has not reached the
// writer yet (its journal record still on its way) when the syncs judge the
// files: it holds nothing of the program's yet, so it is not there to be
// found gone; no box, and no file made for it.
TEST_F(Judging, ANewFileIsNotFoundGoneBeforeItIsMade) {
  for (int k = 0; k <= 2; ++k) Record(k);
  ASSERT_TRUE(FilesSynced());
  Record(3);  // in the cycle's file, for the next sync
  ASSERT_TRUE(resultFiles.value(RwFlPth[0]).written > 0);
  const QString cycle = RwFlPth[0];
  const QString next = file(QStringLiteral("cell-2.txt"));
  ResultFileState made;
  made.ch = 0;
  made.size = 7;
  ResultPiece first;
  first.id = 1u << 30;
  first.create = true;
  first.bytes = "title\r\n";
  made.pieces.push_back(first);
  resultFiles.insert(next, made);
  RwFlPth[0] = next;
  syncResultFiles();
  ASSERT_TRUE(FilesSynced());
  resultFiles.remove(next);
  RwFlPth[0] = cycle;
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front().toStdString();
  EXPECT_FALSE(QFileInfo::exists(next));
}

// A share that removes a file at once when its last name goes (a
// user-space file system's hard_remove: ENOENT; a network share: ESTALE):
// channel 1's RAW file removed there while the writer holds it open, and
// the sync of the round that comes next says so of the writer's own
// descriptor. That says the file is gone: it is mended as one deleted from
// a local disk, not waited for as storage that fails. One box, saying it
// was mended; the file whole.
struct GoneCase {
  const char* name;
  int error;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class GoneFromAShare : public runtest::RunFixture, public ::testing::WithParamInterface<GoneCase> {
 protected:
  void TearDown() override {
    (void)FilesSynced();
    RunFixture::TearDown();
  }
  // The lines channel 1's RAW buffer shows.
  static QByteArray RawShown() {
    QByteArray b;
    for (const QString& l : MF->Results.MemoRw[0]->lines()) b += plat::toCp1251(l) + "\r\n";
    return b;
  }
  StorageOffThread offThread;
  DialogRecorder dialogs;
};

TEST_P(GoneFromAShare, SaysTheFileIsGoneAndItIsMended) {
  const GoneCase& c = GetParam();
  HeldFilesystem share;
  if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
  share.setRemovedFilesFail(c.error);
  runtest::UseModel(kQVMB12);
  WrkDir = dir_.path();
  runtest::StartRawFile(0, share.file(QStringLiteral("cell.txt")));
  RunId[0] = newRunId();
  const auto record = [](int k) { SvSmplRecT(0, 1, 3, 25, 1, 3.5 + 1e-3 * k, 0, k + 1, 10); };
  for (int k = 0; k < 10; ++k) record(k);
  ASSERT_TRUE(FilesSynced());
  const QString path = RwFlPth[0];
  const QString backing = share.backingFile(QFileInfo(path).fileName());
  // A line written, not yet synced: the round syncs it through the
  // writer's descriptor.
  record(10);
  ASSERT_TRUE(CommitsEnded());
  dialogs.messages.clear();
  ASSERT_TRUE(QFile::remove(path));
  syncResultFiles();
  ASSERT_TRUE(fakes::waitUntil([] { return !resultStorageBusy() && !resultFilesMending() && !resultLinesHeld(0); }, 20000));
  for (int k = 11; k < 20; ++k) record(k);
  ASSERT_TRUE(FilesSynced());
  ASSERT_TRUE(TroublesSaid());
  EXPECT_EQ(dialogs.texts(), std::vector<QString>{ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{path, false, {}, {}}})});
  EXPECT_EQ(ReadBytes(backing), RawShown());
}

INSTANTIATE_TEST_SUITE_P(Shares, GoneFromAShare,
                         ::testing::Values(GoneCase{"RemovingShare", ENOENT}, GoneCase{"StaleShare", ESTALE}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

// The same share, looked at through a descriptor the program may only
// write (a file it may not read, judged by its size): the look at the
// file's size says it is gone, and it does not end as written; a file
// still there does.
TEST(JudgedDescriptor, AWriteOnlyDescriptorOfAFileGoneFromAShareDoesNotEndAsWritten) {
  for (int error : {ENOENT, ESTALE}) {
    SCOPED_TRACE(error == ENOENT ? "removing share" : "stale share");
    HeldFilesystem share;
    if (!share.available()) GTEST_SKIP() << share.whyNot().toStdString();
    share.setRemovedFilesFail(error);
    const QString path = share.file(QStringLiteral("w.txt"));
    const QByteArray lines = "      1  4CCC line one\r\n      1  4CCC line two\r\n";
    ASSERT_TRUE(writeFixture(path, lines));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    const FileEnd end{lines.size(), {}};
    EXPECT_TRUE(fileEndsAs(fd, end, true));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(fileEndsAs(fd, end, true));
    EXPECT_FALSE(fileEndsAs(fd, end, false));
  }
}

}  // namespace
