// A result file removed from a share while the writer is in the middle of
// a line: the writer has looked at the file (it ends as written) and its
// write is on its way when the file's last name goes, on a share that
// removes a file at once (a user-space file system's hard_remove: ENOENT; a
// network share: ESTALE). The write's failure on the file's own descriptor
// says the file is gone, as a link count of 0 says it on a local disk: it is
// mended as a file deleted is (made again with every line the program
// holds), and no write failure is said: the channel's lines never wait for
// the file. The run then ends as the same run played straight through, and
// one message, the mending's, names the file.
//
// The writer is stopped at that point by the tests' held file system, which
// holds the writes of a file's bytes until the file is removed. Needs root's
// rights and FUSE; without them the cases skip and say why. Loopback
// addresses 127.0.147.11 and 127.0.147.12, port 5003.
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <memory>

#include "crashed_run.h"
#include "lang/captions.h"
#include "run/results/result_output.h"
#include "support/held_filesystem.h"

namespace {

using namespace playedrun;

struct Case {
  const char* name;
  int error;  // what the share answers a call on a removed file's descriptor
  const char* address;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One channel of a QVMB12, cycles of 50 records: block 21 is mid-step, so
// its only line is the RAW file's.
class ResultGoneAtWrite : public PlayedRun, public ::testing::WithParamInterface<Case> {
 protected:
  ResultGoneAtWrite() : model_{5, kQVMB12, {0}, GetParam().address} {}
  const Model& model() const override { return model_; }
  int perStep() const override { return 25; }
  QString resultFolder() const override { return share ? share->path() : QDir::currentPath(); }

  Model model_;
  std::unique_ptr<HeldFilesystem> share;
};

TEST_P(ResultGoneAtWrite, TheFileIsMendedAsAFileDeletedAndNoWriteFailureIsSaid) {
  constexpr int kRecords = 40, kGone = 20;
  std::map<QString, QStringList> straight;
  {
    ScopedWorkDir other;
    beginRun();
    if (HasFatalFailure()) return;
    for (int k = 0; k < kRecords && !HasFatalFailure(); ++k) play(k);
    if (HasFatalFailure()) return;
    endRun();
    straight = resultFiles();
  }
  share = std::make_unique<HeldFilesystem>();
  if (!share->available()) GTEST_SKIP() << share->whyNot().toStdString();
  share->setRemovedFilesFail(GetParam().error);
  beginRun();
  if (HasFatalFailure()) return;
  int k = 0;
  for (; k < kGone && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }, kStorageWaitMs));
  dialogs.messages.clear();
  const QString path = QFileInfo(RwFlPth[0]).absoluteFilePath();
  // The next block's line: the writer looks at the file, then its write is
  // held; the file is deleted meanwhile (on the share's own side: the held
  // write holds the file against a removal through the mount).
  share->holdWrites();
  play(k++);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(share->waitForHeld(1, std::chrono::milliseconds(kStorageWaitMs))) << "the line was never written";
  ASSERT_TRUE(QFile::remove(share->backingFile(QFileInfo(path).fileName())));
  share->release();
  for (; k < kRecords && !HasFatalFailure(); ++k) play(k);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(awaitResultStorage(kStorageWaitMs));
  endRun();

  std::map<QString, QStringList> files;
  for (const auto& [name, lines] : resultFiles()) files[name] = lines;
  ASSERT_EQ(files.size(), straight.size());
  for (const auto& [name, lines] : straight) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(files.count(name));
    EXPECT_EQ(files.at(name), lines);
  }
  // No line of the channel waited for its file: no notice that they are
  // all written (the storage's own notice, of a write held long on a busy
  // machine, says nothing of the file).
  for (const RecordedNotice& n : dialogs.notices)
    if (n.key != QStringLiteral("storage does not answer"))
      for (const QString& text : n.texts) ADD_FAILURE() << text.toStdString();
  const std::vector<QString> shown = dialogs.texts();
  ASSERT_EQ(shown.size(), 1u) << [&shown] {
    std::string all;
    for (const QString& t : shown) all += t.toStdString() + "\n--\n";
    return all;
  }();
  EXPECT_EQ(shown.front(), ResultFilesMendedMessage(messageLanguage(), {MendedResultFile{path, false, {}, {}}}));
}

INSTANTIATE_TEST_SUITE_P(Shares, ResultGoneAtWrite,
                         ::testing::Values(Case{"ENOENT", ENOENT, "127.0.147.11"}, Case{"ESTALE", ESTALE, "127.0.147.12"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
