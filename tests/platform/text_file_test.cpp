#include "platform/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_sync.h"
#include "platform/line_store.h"
#include "support/file_size_limit.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

// A size limit no file of these tests comes near.
constexpr qint64 kAnySize = qint64{1} << 30;

QByteArray readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(writeFixture(path, bytes)); }

// Names in the folder, so a test can see that no temporary file stayed behind.
QStringList folderEntries(const QString& path) {
  return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(LoadLines, SplitsAtEveryKindOfLineEnd) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lf", "a\nb\n", {"a", "b"}},
      {"cr", "a\rb\r", {"a", "b"}},
      {"no final end", "a\r\nb", {"a", "b"}},
      {"single line", "x", {"x"}},
      {"only a line end", "\r\n", {""}},
      {"empty line inside", "a\r\n\r\nb", {"a", "", "b"}},
      {"empty last line", "a\r\n\r\n", {"a", ""}},
      {"lf then cr is two ends", "a\n\rb", {"a", "", "b"}},
      {"cr then crlf is two ends", "a\r\r\nb", {"a", "", "b"}},
      {"mixed", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"blanks kept", "  a \r\n\t", {"  a ", "\t"}},
  };
  ScopedWorkDir dir;
  for (const auto& c : cases) {
    writeBytes("f.txt", c.bytes);
    QStringList lines{"stale"};
    ASSERT_TRUE(plat::loadLines("f.txt", lines, kAnySize)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(LoadLines, DecodesCp1251) {
  ScopedWorkDir dir;
  writeBytes("f.txt", "\xCF\xF0\xE8\xE2\xE5\xF2\r\n27\xB0" "C \xB9" "5\r\n");
  QStringList lines;
  ASSERT_TRUE(plat::loadLines("f.txt", lines, kAnySize));
  EXPECT_EQ(lines, (QStringList{QStringLiteral("Привет"), QStringLiteral("27°C №5")}));
}

TEST(LoadLines, FileThatCannotBeReadLeavesLinesUntouched) {
  ScopedWorkDir dir;
  QDir().mkdir("folder");
  for (const char* path : {"missing.txt", "folder", ""}) {
    QStringList lines{"kept", "as is"};
    EXPECT_FALSE(plat::loadLines(path, lines, kAnySize)) << path;
    EXPECT_EQ(lines, (QStringList{"kept", "as is"})) << path;
  }
}

// A path that names no regular file, or one larger than the reader's
// limit, fails at once: nothing blocks (a pipe without a writer, a device)
// and nothing is read without end (/dev/zero).
TEST(LoadLines, RefusesWhatIsNoRegularFileOrTooLarge) {
  ScopedWorkDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  QDir().mkdir("folder");
  writeBytes("small.txt", "1234567890\r\n");
  writeBytes("sparse.txt", "");
  ASSERT_EQ(::truncate("sparse.txt", qint64{1} << 40), 0);  // a terabyte of nothing
  ASSERT_EQ(::symlink("pipe", "link-to-pipe"), 0);
  struct Case {
    const char* path;
    qint64 limit;
    plat::FileRead result;
  };
  const Case cases[] = {
      {"pipe", kAnySize, plat::FileRead::Failed},
      {"link-to-pipe", kAnySize, plat::FileRead::Failed},
      {"/dev/zero", kAnySize, plat::FileRead::Failed},
      {"folder", kAnySize, plat::FileRead::Failed},
      {"missing.txt", kAnySize, plat::FileRead::Failed},
      {"sparse.txt", kAnySize, plat::FileRead::TooLarge},
      {"small.txt", 11, plat::FileRead::TooLarge},
      {"small.txt", 12, plat::FileRead::Ok},
      // A file of the system that tells no size is judged by what it gives.
      {"/proc/self/status", 16, plat::FileRead::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QByteArray bytes = "untouched";
    EXPECT_EQ(plat::readWholeFile(c.path, c.limit, bytes), c.result);
    if (c.result != plat::FileRead::Ok) {
      EXPECT_EQ(bytes, "untouched");
    }
    QStringList lines{"kept"};
    EXPECT_EQ(plat::loadLines(c.path, lines, c.limit), c.result == plat::FileRead::Ok);
    if (c.result != plat::FileRead::Ok) {
      EXPECT_EQ(lines, QStringList{"kept"});
    }
  }
  QByteArray status;
  ASSERT_EQ(plat::readWholeFile("/proc/self/status", kAnySize, status), plat::FileRead::Ok);
  EXPECT_TRUE(status.contains("Pid:"));
}

TEST(SaveLinesAtomic, WritesCp1251LinesEndingInCrLf) {
  ScopedWorkDir dir;
  ASSERT_TRUE(plat::saveLinesAtomic("s.txt", {"1", "", QStringLiteral("Время,s"), "-5"}));
  EXPECT_EQ(readBytes("s.txt"), QByteArray("1\r\n\r\n\xC2\xF0\xE5\xEC\xFF,s\r\n-5\r\n"));
  EXPECT_EQ(folderEntries(dir.path()), QStringList{"s.txt"});

  ASSERT_TRUE(plat::saveLinesAtomic("s.txt", {"new"}));  // replaces the old content
  EXPECT_EQ(readBytes("s.txt"), QByteArray("new\r\n"));

  ASSERT_TRUE(plat::saveLinesAtomic("s.txt", {}));
  EXPECT_EQ(readBytes("s.txt"), QByteArray());
}

// Both syncs of a save (the file's data, then its folder's names after the
// rename) go through the storage the program is given, so a slow or hung
// share holds each of them and the tests' injected storage sees them.
TEST(SaveLinesAtomic, SyncsTheFileAndItsFolderAsTheStorageTakesThem) {
  ScopedWorkDir dir;
  const uint64_t before = plat::syncsRun();
  ASSERT_TRUE(plat::saveLinesAtomic("s.txt", {"line"}));
  EXPECT_EQ(plat::syncsRun() - before, 2u);
}

TEST(SaveLinesAtomic, RoundTripsThroughLoadLines) {
  ScopedWorkDir dir;
  QStringList lines;
  for (int i = 0; i < 20000; ++i) lines.append(QStringLiteral("строка %1 °").arg(i));
  lines.append("");
  ASSERT_TRUE(plat::saveLinesAtomic(dir.file("big.txt"), lines));
  QStringList back;
  ASSERT_TRUE(plat::loadLines(dir.file("big.txt"), back, kAnySize));
  EXPECT_EQ(back, lines);
}

TEST(SaveLinesAtomic, KeepsThePermissionsOfTheOldFile) {
  ScopedWorkDir dir;
  writeBytes("s.txt", "old\r\n");
  ASSERT_EQ(::chmod("s.txt", 0640), 0);
  ASSERT_TRUE(plat::saveLinesAtomic("s.txt", {"new"}));
  struct stat st {};
  ASSERT_EQ(::stat("s.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Saving through a symbolic link replaces the file it points to: the link
// stays a link and the temporary file was made beside the target.
TEST(SaveLinesAtomic, ThroughALinkWritesTheTargetAndKeepsTheLink) {
  ScopedWorkDir dir;
  QDir().mkpath("data/sub");
  QDir().mkdir("links");
  writeBytes("data/sub/s.txt", "old\r\n");
  ASSERT_EQ(::chmod("data/sub/s.txt", 0640), 0);
  struct Case {
    const char* link;
    const char* points;  // as stored in the link
  };
  const Case cases[] = {
      {"links/relative.txt", "../data/sub/s.txt"},
      {"links/absolute.txt", nullptr},  // the target's absolute path
      {"links/chain.txt", "relative.txt"},  // a link to a link
  };
  const QString absolute = dir.file("data/sub/s.txt");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const QByteArray points = c.points ? QByteArray(c.points) : QFile::encodeName(absolute);
    ASSERT_EQ(::symlink(points.constData(), c.link), 0);
    const QString line = QStringLiteral("new %1").arg(++n);
    ASSERT_TRUE(plat::saveLinesAtomic(c.link, {line}));
    EXPECT_TRUE(QFileInfo(c.link).isSymLink());
    EXPECT_EQ(readBytes("data/sub/s.txt"), (line + "\r\n").toLatin1());
    EXPECT_EQ(readBytes(c.link), (line + "\r\n").toLatin1());
    struct stat st {};
    ASSERT_EQ(::stat("data/sub/s.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(dir.file("data/sub")), QStringList{"s.txt"});
  }
  EXPECT_EQ(folderEntries(dir.file("links")), (QStringList{"absolute.txt", "chain.txt", "relative.txt"}));

  // A link to a file not there yet creates that file.
  ASSERT_EQ(::symlink("../data/new.txt", "links/dangling.txt"), 0);
  ASSERT_TRUE(plat::saveLinesAtomic("links/dangling.txt", {"made"}));
  EXPECT_TRUE(QFileInfo("links/dangling.txt").isSymLink());
  EXPECT_EQ(readBytes("data/new.txt"), QByteArray("made\r\n"));
}

TEST(SaveLinesAtomic, TargetThatIsAFolderFailsAndStaysWhole) {
  ScopedWorkDir dir;
  QDir().mkpath("s.txt/inner");
  EXPECT_FALSE(plat::saveLinesAtomic("s.txt", {"x"}));
  EXPECT_TRUE(QFileInfo("s.txt/inner").isDir());
  EXPECT_EQ(folderEntries(dir.path()), QStringList{"s.txt"});
  EXPECT_FALSE(plat::saveLinesAtomic("no/such/folder/s.txt", {"x"}));
}

// The lines of a store (a memo's, saved on a worker) are saved byte for
// byte as their texts are: cp1251, a character without a cp1251 byte as
// '?', empty lines, past the 64 KiB of one write; a write that fails half
// way leaves the old file whole there too.
TEST(SaveStoreAtomic, SavesTheBytesTheTextsWouldGive) {
  ScopedWorkDir dir;
  QStringList big;
  for (int i = 0; i < 5000; ++i) big.append(QStringLiteral("%1  строка записи °").arg(i, 7));
  const QStringList cases[] = {
      {},
      {"", "1", ""},
      {QStringLiteral("Время,s"), QStringLiteral("arrow \u2192 and \U0001F600 face"), QString(QChar(0x98))},
      big,
  };
  for (const QStringList& lines : cases) {
    SCOPED_TRACE(lines.size());
    plat::LineStore store;
    for (const QString& line : lines) store.append(line);
    ASSERT_TRUE(plat::saveLinesAtomic("texts.txt", lines));
    ASSERT_TRUE(plat::saveStoreAtomic("store.txt", store));
    EXPECT_EQ(readBytes("store.txt"), readBytes("texts.txt"));
  }
  EXPECT_EQ(folderEntries(dir.path()), (QStringList{"store.txt", "texts.txt"}));

  plat::LineStore store;
  for (const QString& line : big) store.append(line);
  writeBytes("store.txt", "old\r\n");
  bool result = true;
  {
    ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    result = plat::saveStoreAtomic("store.txt", store);
  }
  EXPECT_FALSE(result);
  EXPECT_EQ(readBytes("store.txt"), QByteArray("old\r\n"));
  EXPECT_EQ(folderEntries(dir.path()), (QStringList{"store.txt", "texts.txt"}));
}

// A write that fails half way (here: the file-size limit, which binds root
// too) leaves the old file whole and no temporary file behind.
TEST(SaveLinesAtomic, FailedWriteLeavesOldFileWhole) {
  ScopedWorkDir dir;
  const QByteArray old = "old line 1\r\nold line 2\r\n";
  writeBytes("s.txt", old);

  QStringList lines;
  for (int i = 0; i < 1000; ++i) lines.append(QStringLiteral("a longer new line %1").arg(i));

  bool result = true;
  {
    ScopedFileSizeLimit limit(4096);
    ASSERT_TRUE(limit.ok());
    result = plat::saveLinesAtomic("s.txt", lines);
  }

  EXPECT_FALSE(result);
  EXPECT_EQ(readBytes("s.txt"), old);
  EXPECT_EQ(folderEntries(dir.path()), QStringList{"s.txt"});
}

// Root writes into any folder, so the save runs as the user nobody.
TEST(SaveLinesAtomic, FolderNotWritableLeavesOldFileWhole) {
  ScopedWorkDir dir;
  QDir().mkdir("ro");
  writeBytes("ro/s.txt", "old\r\n");
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);  // nobody may look in
  ASSERT_EQ(::chmod("ro", 0555), 0);
  enum Exit { Refused = 0, Saved = 1 };
  const int result = runUnprivileged([] {
    if (::access("ro", W_OK) == 0) return kStillPrivileged;
    return plat::saveLinesAtomic("ro/s.txt", {"new"}) ? int{Saved} : int{Refused};
  });
  ::chmod("ro", 0755);
  EXPECT_EQ(result, Refused);
  EXPECT_EQ(readBytes("ro/s.txt"), QByteArray("old\r\n"));
  EXPECT_EQ(folderEntries(dir.file("ro")), QStringList{"s.txt"});
}

// A file the user made read-only is not replaced, though its folder would
// allow the rename; the user nobody saves, as root may write any file.
TEST(SaveLinesAtomic, ReadOnlyFileKeepsItsContent) {
  ScopedWorkDir dir;
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  writeBytes("s.txt", "old\r\n");
  writeBytes("w.txt", "old\r\n");
  ASSERT_EQ(::chown("w.txt", 65534, 65534), 0);
  ASSERT_EQ(::chmod("s.txt", 0444), 0);
  enum Exit { ReadOnlyKept = 0, ReadOnlyReplaced = 1, WritableNotSaved = 2 };
  const int result = runUnprivileged([] {
    if (::access("s.txt", W_OK) == 0) return kStillPrivileged;
    if (plat::saveLinesAtomic("s.txt", {"new"})) return int{ReadOnlyReplaced};
    return plat::saveLinesAtomic("w.txt", {"new"}) ? int{ReadOnlyKept} : int{WritableNotSaved};
  });
  EXPECT_EQ(result, ReadOnlyKept);
  EXPECT_EQ(readBytes("s.txt"), QByteArray("old\r\n"));
  EXPECT_EQ(readBytes("w.txt"), QByteArray("new\r\n"));
  EXPECT_EQ(folderEntries(dir.path()), (QStringList{"s.txt", "w.txt"}));
}

// Only the temporaries of the named file's own saves go: regular files named
// after it with ".tmp" and six lower-case letters or digits.
TEST(SaveLinesAtomic, StaleTemporariesOfTheFileAreRemoved) {
  ScopedWorkDir dir;
  QDir().mkdir("real");
  writeBytes("real/Settings.bi1", "x");
  ASSERT_EQ(::symlink("real/Settings.bi1", "Settings.bi1"), 0);
  const QStringList stale{"Settings.bi1.tmpa1b2c3", "Settings.bi1.tmpzzzzzz"};
  const QStringList kept{"Settings.bi1",         "Settings.bi1.tmpA1B2C3", "Settings.bi1.tmpa1b2c",
                         "Settings.bi1.tmpa1b2c3d", "Settings.bi2.tmpa1b2c3", "Settings.bi1.tmp_1b2c3",
                         "Settings.bi1.tmpdirdir", "Settings.bi1.tmplinkss"};
  for (const QString& name : stale) writeBytes("real/" + name, "stale");
  for (const QString& name : kept.mid(1, 5)) writeBytes("real/" + name, "kept");
  QDir().mkdir("real/Settings.bi1.tmpdirdir");
  ASSERT_EQ(::symlink("Settings.bi1", "real/Settings.bi1.tmplinkss"), 0);  // a link is not a file of ours
  writeBytes("Settings.bi1.tmpq1w2e3", "beside the link, not the file");
  plat::removeStaleTemporaries("Settings.bi1");
  QStringList expected = kept;
  expected.sort();
  EXPECT_EQ(folderEntries(dir.file("real")), expected);
  EXPECT_TRUE(QFileInfo::exists("Settings.bi1.tmpq1w2e3"));
  plat::removeStaleTemporaries("missing/Settings.bi1");  // no folder: nothing happens
}

TEST(TextFile, CreateTruncatesAndAppendAdds) {
  ScopedWorkDir dir;
  writeBytes("r.txt", "previous content\r\n");
  {
    plat::TextFile f;
    ASSERT_TRUE(f.open("r.txt", plat::TextFile::Mode::Create));
    EXPECT_TRUE(f.isOpen());
    EXPECT_EQ(f.path(), "r.txt");
    EXPECT_TRUE(f.writeLine(QStringLiteral("   Time,s")));
    EXPECT_TRUE(f.writeLine(QStringLiteral("Длит.,s")));
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isOpen());
  }
  EXPECT_EQ(readBytes("r.txt"), QByteArray("   Time,s\r\n\xC4\xEB\xE8\xF2.,s\r\n"));
  {
    plat::TextFile f;
    ASSERT_TRUE(f.open("r.txt", plat::TextFile::Mode::Append));
    EXPECT_TRUE(f.writeLine("3"));
    // the destructor closes and flushes
  }
  EXPECT_EQ(readBytes("r.txt"), QByteArray("   Time,s\r\n\xC4\xEB\xE8\xF2.,s\r\n3\r\n"));

  plat::TextFile f;
  ASSERT_TRUE(f.open("new.txt", plat::TextFile::Mode::Append));  // append creates a missing file
  EXPECT_TRUE(f.writeLine(""));
  EXPECT_TRUE(f.close());
  EXPECT_EQ(readBytes("new.txt"), QByteArray("\r\n"));
}

TEST(TextFile, FailuresAreReported) {
  ScopedWorkDir dir;
  plat::TextFile f;
  EXPECT_FALSE(f.open("no/such/folder/r.txt", plat::TextFile::Mode::Create));
  EXPECT_FALSE(f.isOpen());
  EXPECT_FALSE(f.writeLine("x"));

  // A device that takes no data: the loss shows at the latest when closing.
  if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_TRUE(f.open("/dev/full", plat::TextFile::Mode::Append));
  bool allWritten = true;
  for (int i = 0; i < 10; ++i) allWritten = f.writeLine("line") && allWritten;
  const bool closed = f.close();
  EXPECT_FALSE(allWritten && closed);
  EXPECT_FALSE(closed);
}

// A line is written when it left the program: on a device that takes no
// data, the first line already fails, not the close many lines later.
TEST(TextFile, FullDiskFailsTheLineThatDidNotFit) {
  if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  plat::TextFile f;
  ASSERT_TRUE(f.open("/dev/full", plat::TextFile::Mode::Append));
  EXPECT_FALSE(f.writeLine("the first line"));
  EXPECT_FALSE(f.writeLine("and every other"));
  EXPECT_FALSE(f.close());
}

// A line that does not fit (here the file-size limit, which binds root too
// and lets a write stop part way) is cut off again: the file ends on the
// last whole line, and once there is room the next line follows it.
TEST(TextFile, ALineThatDidNotFitIsCutBack) {
  ScopedWorkDir dir;
  for (const auto mode : {plat::TextFile::Mode::Create, plat::TextFile::Mode::Append}) {
    writeBytes("r.txt", "");
    plat::TextFile f;
    ASSERT_TRUE(f.open("r.txt", mode));
    const QString line(28, u'x');  // 30 bytes with CR LF
    bool fits[4];
    {
      ScopedFileSizeLimit limit(100);
      ASSERT_TRUE(limit.ok());
      for (bool& b : fits) b = f.writeLine(line);
    }
    EXPECT_TRUE(fits[0] && fits[1] && fits[2]);
    EXPECT_FALSE(fits[3]);  // 10 of its bytes went in, and out again
    EXPECT_EQ(readBytes("r.txt").size(), 90);
    f.close();
    ASSERT_TRUE(f.open("r.txt", plat::TextFile::Mode::Append));
    ASSERT_TRUE(f.writeLine("next"));
    f.close();
    const QByteArray x28(28, 'x');
    EXPECT_EQ(readBytes("r.txt"), x28 + "\r\n" + x28 + "\r\n" + x28 + "\r\nnext\r\n");
  }
}

// A pipe named as a result file fails at once instead of waiting for a reader.
TEST(TextFile, APipeDoesNotHangTheOpen) {
  ScopedWorkDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  plat::TextFile f;
  EXPECT_FALSE(f.open("pipe", plat::TextFile::Mode::Append));
  EXPECT_FALSE(f.open("pipe", plat::TextFile::Mode::Create));
}

// Lines reported written are in the file while it is still open.
TEST(TextFile, WrittenLinesAreInTheFileAtOnce) {
  ScopedWorkDir dir;
  plat::TextFile f;
  ASSERT_TRUE(f.open("r.txt", plat::TextFile::Mode::Create));
  QByteArray expected;
  for (int i = 0; i < 40; ++i) {
    const QString line = QStringLiteral("%1 3.700").arg(i);
    ASSERT_TRUE(f.writeLine(line));
    expected += line.toLatin1() + "\r\n";
    ASSERT_EQ(readBytes("r.txt"), expected) << "after line " << i;
  }
  EXPECT_TRUE(f.close());
}

}  // namespace
