#include "platform/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

QByteArray readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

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
    ASSERT_TRUE(plat::loadLines("f.txt", lines)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(LoadLines, DecodesCp1251) {
  ScopedWorkDir dir;
  writeBytes("f.txt", "\xCF\xF0\xE8\xE2\xE5\xF2\r\n27\xB0" "C \xB9" "5\r\n");
  QStringList lines;
  ASSERT_TRUE(plat::loadLines("f.txt", lines));
  EXPECT_EQ(lines, (QStringList{QStringLiteral("Привет"), QStringLiteral("27°C №5")}));
}

TEST(LoadLines, FileThatCannotBeReadLeavesLinesUntouched) {
  ScopedWorkDir dir;
  QDir().mkdir("folder");
  for (const char* path : {"missing.txt", "folder", ""}) {
    QStringList lines{"kept", "as is"};
    EXPECT_FALSE(plat::loadLines(path, lines)) << path;
    EXPECT_EQ(lines, (QStringList{"kept", "as is"})) << path;
  }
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

TEST(SaveLinesAtomic, RoundTripsThroughLoadLines) {
  ScopedWorkDir dir;
  QStringList lines;
  for (int i = 0; i < 20000; ++i) lines.append(QStringLiteral("строка %1 °").arg(i));
  lines.append("");
  ASSERT_TRUE(plat::saveLinesAtomic(dir.file("big.txt"), lines));
  QStringList back;
  ASSERT_TRUE(plat::loadLines(dir.file("big.txt"), back));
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

// A write that fails half way (here: the file-size limit, which binds root
// too) leaves the old file whole and no temporary file behind.
TEST(SaveLinesAtomic, FailedWriteLeavesOldFileWhole) {
  ScopedWorkDir dir;
  const QByteArray old = "old line 1\r\nold line 2\r\n";
  writeBytes("s.txt", old);

  QStringList lines;
  for (int i = 0; i < 1000; ++i) lines.append(QStringLiteral("a longer new line %1").arg(i));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool result = plat::saveLinesAtomic("s.txt", lines);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(result);
  EXPECT_EQ(readBytes("s.txt"), old);
  EXPECT_EQ(folderEntries(dir.path()), QStringList{"s.txt"});
}

// Root writes into any folder, so the save runs in a child process that
// drops to the unprivileged user nobody first (as CI runs as root); the child
// tells its result by its exit status.
TEST(SaveLinesAtomic, FolderNotWritableLeavesOldFileWhole) {
  ScopedWorkDir dir;
  QDir().mkdir("ro");
  writeBytes("ro/s.txt", "old\r\n");
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);  // nobody may look in
  ASSERT_EQ(::chmod("ro", 0555), 0);
  enum Exit { Refused = 0, Saved = 1, StillPrivileged = 2 };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(StillPrivileged);
    }
    if (::access("ro", W_OK) == 0) ::_exit(StillPrivileged);
    ::_exit(plat::saveLinesAtomic("ro/s.txt", {"new"}) ? Saved : Refused);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod("ro", 0755);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), Refused);
  EXPECT_EQ(readBytes("ro/s.txt"), QByteArray("old\r\n"));
  EXPECT_EQ(folderEntries(dir.file("ro")), QStringList{"s.txt"});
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
