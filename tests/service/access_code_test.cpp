// The access code: 8270 unless a one-line file beside the settings files
// gives another four digits; a file that does not, or is no regular file,
// leaves the default, and opening it never blocks.
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "service_fixture.h"
#include "support/fixture_files.h"

namespace servicetest {
namespace {

TEST(AccessCode, FromTheCodeFileOrTheDefault) {
  struct Case {
    const char* name;
    QByteArray content;  // empty name below: no file at all
    const char* code;
  };
  const Case cases[] = {
      {"four digits", "4719", "4719"},
      {"with a line end", "4719\r\n", "4719"},
      {"with a bare line feed", "0007\n", "0007"},
      {"five digits", "47190", "8270"},
      {"three digits", "471", "8270"},
      {"a letter", "47a9", "8270"},
      {"a leading blank", " 4719", "8270"},
      {"a second line", "4719\n1234\n", "8270"},
      {"empty", "", "8270"},
      {"long", QByteArray(4096, '1'), "8270"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWorkDir dir;
    ASSERT_TRUE(writeFixture(dir.file(QString::fromLatin1(kServiceCodeFile)), c.content));
    loadServiceCode(dir.path());
    EXPECT_EQ(serviceCode(), QString::fromLatin1(c.code));
  }
  ScopedWorkDir none;
  loadServiceCode(none.path());
  EXPECT_EQ(serviceCode(), QStringLiteral("8270"));
}

TEST(AccessCode, APipeOrAFolderInItsPlaceIsNotWaitedFor) {
  ScopedWorkDir dir;
  const QString path = dir.file(QString::fromLatin1(kServiceCodeFile));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  loadServiceCode(dir.path());  // a blocking open would never return: no writer
  EXPECT_EQ(serviceCode(), QStringLiteral("8270"));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(kServiceCodeFile)));
  loadServiceCode(dir.path());
  EXPECT_EQ(serviceCode(), QStringLiteral("8270"));
}

TEST_F(ServiceTest, AnotherCodeUnlocksThePanelAndTheDefaultNoLonger) {
  ASSERT_TRUE(writeFixture(dir.file(QString::fromLatin1(kServiceCodeFile)), "4719\n"));
  loadServiceCode(dir.path());
  S().EditPASSWORD->setText(QStringLiteral("8270"));
  tick();
  EXPECT_EQ(SrvcMd, 0);
  S().EditPASSWORD->setText(QStringLiteral("4719"));
  tick();
  EXPECT_EQ(SrvcMd, 1);
  EXPECT_TRUE(S().GroupB_ClMdSlct->visible());
}

}  // namespace
}  // namespace servicetest
