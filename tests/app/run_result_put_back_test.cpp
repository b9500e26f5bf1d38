// A result file changed from outside while a test runs (the journal
// untouched), as a person does it by hand: channel 1's RAW or CLK file
// copied aside after block 20 and put back after block 40, cut short in
// the middle of a line, or deleted. The test then goes on to its last
// block and the window is closed as usual (no kill, no restart): every
// file holds exactly what the same run played straight through holds, and
// one message, shown once, names the file changed.
//
// Loopback addresses 127.0.87.1 to 127.0.87.5.
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

#include "crashed_run.h"
#include "lang/captions.h"

namespace {

using namespace playedrun;

enum class Change { PutBack, CutShort, Deleted };

struct Case {
  const char* name;
  Change change;
  bool clk;  // channel 1's CLK file, else its RAW file
  const char* address;
  bool formA = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Cycles of 50 records: blocks 20 and 40 in the first cycle, whose RAW file
// the test writes all along; a CLK line at block 26 (the first step's end)
// and at block 51 (the cycle's end).
class ResultPutBack : public CrashedRunOf<Case, 25> {};

TEST_P(ResultPutBack, TheFileEndsAsWrittenAndIsNamedOnce) {
  constexpr int kRecords = 70, kCopied = 20, kChanged = 40;
  const Case& c = GetParam();
  const std::map<QString, QStringList> straight = straightRun(kRecords);
  if (HasFatalFailure()) return;
  beginRun();
  if (HasFatalFailure()) return;
  dialogs.messages.clear();
  const QString path = QFileInfo(c.clk ? CkFlPth[0] : RwFlPth[0]).absoluteFilePath();
  QByteArray copy;
  for (int k = 0; k < kRecords && !HasFatalFailure(); ++k) {
    play(k);
    if (k + 1 != kCopied && k + 1 != kChanged) continue;
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
    if (k + 1 == kCopied) {
      copy = fileBytes(path);
      continue;
    }
    ASSERT_NE(fileBytes(path), copy) << "nothing was written since the copy: the test shows nothing";
    switch (c.change) {
      case Change::PutBack: writeFile(path, copy, false); break;
      case Change::CutShort:
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() - 40), 0);
        break;
      case Change::Deleted: ASSERT_TRUE(QFile::remove(path)); break;
    }
  }
  if (HasFatalFailure()) return;
  endRun();
  expectSameResults(straight, resultFiles());
  EXPECT_EQ(dialogs.texts(),
            std::vector<QString>{ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{path, false, {}, {}}})});
}

INSTANTIATE_TEST_SUITE_P(Changes, ResultPutBack,
                         ::testing::Values(Case{"RawPutBack", Change::PutBack, false, "127.0.87.1"},
                                           Case{"ClkPutBack", Change::PutBack, true, "127.0.87.2"},
                                           Case{"RawCutShort", Change::CutShort, false, "127.0.87.3"},
                                           Case{"RawDeleted", Change::Deleted, false, "127.0.87.4"},
                                           Case{"ClkDeletedFormA", Change::Deleted, true, "127.0.87.5", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
