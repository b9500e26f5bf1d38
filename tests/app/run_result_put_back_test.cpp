// A result file changed from outside while a test runs (the journal
// untouched), as a person does it by hand: channel 1's RAW or CLK file
// copied aside after block 20 and put back after block 40, cut short in
// the middle of a line, deleted, or written over by a longer file that is
// not the run's (another test's, say). The test then goes on to its last
// block and the window is closed as usual (no kill, no restart): every
// file holds exactly what the same run played straight through holds, and
// one message, shown once, names the file changed. Both files put back at
// once and found so together: one message names both.
//
// The same on a share that removes a file at once when its last name goes
// (a user-space file system's hard_remove, a network share): the result
// files on the tests' held file system, where every call on the writer's
// open descriptor of a file deleted or replaced by a copy renamed over it
// fails (ENOENT, or ESTALE), its reads answered; and right after the change
// a round of the files' syncs comes (as the one due at the latest 15
// minutes after the last does, before the next line of a long step's CLK
// file): a sync that says the file is gone is the file gone, mended as on
// a local disk, and no failure to say.
//
// Needs root's rights and FUSE for the share; without them those cases
// skip and say why. Loopback addresses 127.0.87.1 to 127.0.87.10.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

#include "crashed_run.h"
#include "lang/captions.h"
#include "run/results/result_output.h"
#include "support/held_filesystem.h"

namespace {

using namespace playedrun;

enum class Change { PutBack, CutShort, Deleted, WrittenOver, ReplacedByCopy };
enum class Which { Raw, Clk, Both };  // channel 1's files changed

struct Case {
  const char* name;
  Change change;
  Which which;
  const char* address;
  bool formA = false;
  // On a share whose removed files fail their descriptors with this error,
  // a round of the syncs right after the change (0: the working folder).
  int removedError = 0;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Cycles of 50 records: blocks 20 and 40 in the first cycle, whose RAW file
// the test writes all along; a CLK line at block 26 (the first step's end)
// and at block 51 (the cycle's end).
class ResultPutBack : public CrashedRunOf<Case, 25> {
 protected:
  QString resultFolder() const override { return share ? share->path() : QDir::currentPath(); }
  std::unique_ptr<HeldFilesystem> share;
};

TEST_P(ResultPutBack, TheFileEndsAsWrittenAndIsNamedOnce) {
  constexpr int kRecords = 70, kCopied = 20, kChanged = 40;
  const Case& c = GetParam();
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  if (c.removedError != 0) {
    share = std::make_unique<HeldFilesystem>();
    if (!share->available()) GTEST_SKIP() << share->whyNot().toStdString();
    share->setRemovedFilesFail(c.removedError);
  }
  beginRun();
  if (HasFatalFailure()) return;
  dialogs.messages.clear();
  QStringList paths;
  if (c.which != Which::Clk) paths << QFileInfo(RwFlPth[0]).absoluteFilePath();
  if (c.which != Which::Raw) paths << QFileInfo(CkFlPth[0]).absoluteFilePath();
  QList<QByteArray> copies;
  for (int k = 0; k < kRecords && !HasFatalFailure(); ++k) {
    play(k);
    if (k + 1 != kCopied && k + 1 != kChanged) continue;
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
    if (k + 1 == kCopied) {
      for (const QString& path : paths) copies << fileBytes(path);
      continue;
    }
    for (qsizetype f = 0; f < paths.size(); ++f) {
      const QString& path = paths[f];
      const QByteArray now = fileBytes(path);
      ASSERT_NE(now, copies[f]) << "nothing was written since the copy: the test shows nothing";
      switch (c.change) {
        case Change::PutBack: writeFile(path, copies[f], false); break;
        case Change::CutShort:
          ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() - 40), 0);
          break;
        case Change::Deleted: ASSERT_TRUE(QFile::remove(path)); break;
        case Change::WrittenOver: {
          // Lines of another test's, longer than what the run wrote.
          QByteArray foreign;
          for (int n = 1; foreign.size() <= now.size(); ++n) foreign += "      9  3DDC   " + QByteArray::number(n) + " foreign\r\n";
          writeFile(path, foreign, false);
          break;
        }
        case Change::ReplacedByCopy: {
          const QString aside = path + QStringLiteral(".copy");
          writeFile(aside, copies[f], false);
          ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
          break;
        }
      }
    }
    if (c.removedError != 0) syncResultFiles();
    // Files changed together are found together, at the next sync of the
    // files, before any more lines go to them.
    if (paths.size() > 1) {
      ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
    }
  }
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles());
  std::vector<MendedResultFile> named;
  for (const QString& path : paths) named.push_back({path, false, {}, {}});
  const QString inOrder = ResultFilesMendedMessage(messageLanguage(), named);
  std::reverse(named.begin(), named.end());
  const QString reversed = ResultFilesMendedMessage(messageLanguage(), named);
  const std::vector<QString> shown = dialogs.texts();
  ASSERT_EQ(shown.size(), 1u) << [&shown] {
    std::string all;
    for (const QString& t : shown) all += t.toStdString() + "\n--\n";
    return all;
  }();
  EXPECT_TRUE(shown.front() == inOrder || shown.front() == reversed) << shown.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Changes, ResultPutBack,
                         ::testing::Values(Case{"RawPutBack", Change::PutBack, Which::Raw, "127.0.87.1"},
                                           Case{"ClkPutBack", Change::PutBack, Which::Clk, "127.0.87.2"},
                                           Case{"RawCutShort", Change::CutShort, Which::Raw, "127.0.87.3"},
                                           Case{"RawDeleted", Change::Deleted, Which::Raw, "127.0.87.4"},
                                           Case{"ClkDeletedFormA", Change::Deleted, Which::Clk, "127.0.87.5", true},
                                           Case{"RawWrittenOverByALongerFile", Change::WrittenOver, Which::Raw, "127.0.87.6"},
                                           Case{"BothPutBack", Change::PutBack, Which::Both, "127.0.87.7"},
                                           Case{"RawDeletedOnARemovingShare", Change::Deleted, Which::Raw, "127.0.87.8", false, ENOENT},
                                           Case{"ClkDeletedOnARemovingShare", Change::Deleted, Which::Clk, "127.0.87.9", false, ENOENT},
                                           Case{"ClkReplacedByCopyOnAStaleShare", Change::ReplacedByCopy, Which::Clk, "127.0.87.10",
                                                false, ESTALE}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
