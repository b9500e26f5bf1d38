// A start whose settings name the run identities of channels with a run
// going, but whose block journal is missing, unreadable or another test's,
// says so once, naming those channels: their result files may lack records
// acknowledged since they were last synced. Nowhere else: not at a first
// start in an empty folder, not for an older build's settings (no identity
// named), not when the journal is there and taken. A journal missing where
// the settings name the runs of some channels only (one began under an
// older build) names those, and every channel's blocks are acknowledged
// again once the start has given the other its identity.
//
// The message names each of those channels' RAW and CLK files. A channel
// whose test had ended (its files end in its end record and its cycle's
// results) is not named: nothing of it can be missing; one whose CLK file
// lacks its cycle's results is.
//
// Loopback addresses 127.0.61.7 to 127.0.61.12, 127.0.61.14, 127.0.61.16 and 127.0.61.17.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "crashed_run.h"
#include "lang/captions.h"

namespace {

using namespace playedrun;

enum class Folder {
  FirstStart,         // no run, no settings
  JournalTaken,       // killed mid-run, the journal as it left it
  OlderBuild,         // killed mid-run, then settings that name no identity and no journal
  JournalMissing,     // killed mid-run, the journal deleted
  JournalUnreadable,  // killed mid-run, the journal written over with bytes of no record
  AnotherTests,       // killed mid-run, another test's journal copied over it
  MixedMissing,       // killed mid-run, the journal deleted, the first channel's identity not named
  OneEnded,           // killed mid-run after the first channel's test ended (its files end in it), the journal deleted
  OneEndedClkShort,   // the same, but the first channel's CLK file lacks its cycle's results (cut as a power cut leaves it)
};

struct Case {
  const char* name;
  Folder folder;
  const char* address;
  bool formA = false;  // QVMB12: channels 1, 2, 3 and 12
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunJournalLost : public CrashedRunOf<Case, 10> {
 protected:
  // The first channel's test ends with record `endAt` (its mode END); the
  // device's blocks hold no record of it after that.
  fakes::RecA recordA(int ch, int k) const override {
    fakes::RecA r = CrashedRunOf::recordA(ch, k);
    if (ch == model().channels.front() && k == endAt) r.mode = 2;
    return r;
  }
  fakes::RecB recordB(int ch, int k) const override {
    fakes::RecB r = CrashedRunOf::recordB(ch, k);
    if (ch == model().channels.front() && k == endAt) r.mode = 2;
    return r;
  }
  std::vector<int> blockChannels() const override {
    std::vector<int> channels = model().channels;
    if (firstEnded) channels.erase(channels.begin());
    return channels;
  }
  int endAt = -1;
  bool firstEnded = false;

  // The messages shown that name the journal.
  std::vector<QString> journalMessages() const {
    const QString journal = QDir::current().filePath(QString::fromLatin1(kJournalName));
    std::vector<QString> shown = dialogs.texts();
    std::erase_if(shown, [&](const QString& t) { return !t.contains(journal); });
    return shown;
  }
};

TEST_P(RunJournalLost, TheStartNamesTheChannelsWhoseFilesMayLackRecords) {
  const Folder folder = GetParam().folder;
  QByteArray another;
  if (folder == Folder::AnotherTests) {
    ScopedWorkDir other;
    beginRun();
    if (HasFatalFailure()) return;
    for (int k = 0; k < 5 && !HasFatalFailure(); ++k) play(k);
    crash();
    analyzer.reset();
    another = fileBytes(QString::fromLatin1(kJournalName));
    ASSERT_FALSE(another.isEmpty());
  }
  if (folder != Folder::FirstStart) {
    beginRun();
    if (HasFatalFailure()) return;
    SvSttngs();
    if (folder == Folder::OneEnded || folder == Folder::OneEndedClkShort) endAt = 12;
    for (int k = 0; k < 15 && !HasFatalFailure(); ++k) {
      play(k);
      firstEnded = k == endAt || firstEnded;
    }
    ASSERT_TRUE(waitUntil([] { return !resultStorageBusy(); }));
    crash();
  }
  const QString journal = QString::fromLatin1(kJournalName);
  switch (folder) {
    case Folder::OlderBuild: asOlderBuild(); break;
    case Folder::JournalMissing:
    case Folder::OneEnded: ASSERT_TRUE(QFile::remove(journal)); break;
    case Folder::OneEndedClkShort: {
      ASSERT_TRUE(QFile::remove(journal));
      // The CLK file without its last line, the cycle's "  GNRL" line.
      const QString clk = QStringLiteral("cell%1-CLK.txt").arg(model().channels.front() + 1);
      QByteArray bytes = fileBytes(clk);
      ASSERT_TRUE(bytes.endsWith("\r\n"));
      bytes.chop(2);
      ASSERT_TRUE(bytes.mid(bytes.lastIndexOf('\n') + 1).mid(7, 6) == "  GNRL");
      bytes.truncate(bytes.lastIndexOf('\n') + 1);
      writeFile(clk, bytes, false);
      break;
    }
    case Folder::MixedMissing:
      ASSERT_TRUE(QFile::remove(journal));
      withoutFirstIdentity();
      break;
    case Folder::JournalUnreadable: writeFile(journal, QByteArray(kJournalBytes, '\x5A'), false); break;
    case Folder::AnotherTests: writeFile(journal, another, false); break;
    default: break;
  }
  if (HasFatalFailure()) return;
  dialogs.messages.clear();
  if (folder == Folder::FirstStart)
    start();
  else
    startAgain();
  if (HasFatalFailure()) return;
  waitForResultFiles();
  if (HasFatalFailure()) return;
  const bool named = folder == Folder::JournalMissing || folder == Folder::JournalUnreadable ||
                     folder == Folder::AnotherTests || folder == Folder::MixedMissing || folder == Folder::OneEnded ||
                     folder == Folder::OneEndedClkShort;
  const std::vector<QString> shown = journalMessages();
  if (named) {
    ASSERT_EQ(shown.size(), 1u);
    // Only channels that were recording: nothing can be missing before the
    // end a test's files end in (its RAW file's end record and its CLK
    // file's results of that cycle).
    const QList<int> channels =
        folder == Folder::MixedMissing || folder == Folder::OneEnded ? QList<int>{2, 3, 12} : QList<int>{1, 2, 3, 12};
    // Each of them with its RAW file (the cycle's the settings name) and
    // its CLK file.
    QStringList files;
    for (int ch : channels) files << RwFlPth[ch - 1] << CkFlPth[ch - 1];
    EXPECT_EQ(shown.front().toStdString(),
              JournalLostMessage(messageLanguage(), QDir::current().filePath(journal), channels, files).toStdString());
    for (const QString& file : files) EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
  } else {
    EXPECT_TRUE(shown.empty()) << shown.front().toStdString();
  }
  // The run goes on either way.
  for (int k = 15; k < 20 && folder != Folder::FirstStart && !HasFatalFailure(); ++k) play(k);
}

INSTANTIATE_TEST_SUITE_P(Folders, RunJournalLost,
                         ::testing::Values(Case{"FirstStart", Folder::FirstStart, "127.0.61.7"},
                                           Case{"JournalTaken", Folder::JournalTaken, "127.0.61.8"},
                                           Case{"OlderBuild", Folder::OlderBuild, "127.0.61.9"},
                                           Case{"JournalMissing", Folder::JournalMissing, "127.0.61.10"},
                                           Case{"JournalUnreadable", Folder::JournalUnreadable, "127.0.61.11"},
                                           Case{"AnotherTests", Folder::AnotherTests, "127.0.61.12"},
                                           Case{"MixedMissing", Folder::MixedMissing, "127.0.61.14"},
                                           Case{"OneEnded", Folder::OneEnded, "127.0.61.16"},
                                           Case{"OneEndedClkShort", Folder::OneEndedClkShort, "127.0.61.17"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
