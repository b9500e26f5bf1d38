// File names between the system's bytes and the program's text: a name that
// is UTF-8 reads as it is and gives the bytes QFile::encodeName gives; one
// that is not (cp1251, bytes cut short, a long form, an encoded surrogate)
// gives its own bytes back, each byte that is not UTF-8 kept apart from the
// characters around it.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/path_text.h"

namespace {

TEST(PathText, EveryNameGivesItsOwnBytesBack) {
  struct Case {
    const char* what;
    QByteArray bytes;
    bool utf8;
  };
  const Case cases[] = {
      {"plain", "/data/results/cell01.csv", true},
      {"Cyrillic in UTF-8", "/data/\xD0\xA2\xD0\xB0\xD0\xB1\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0.csv", true},
      {"a character of four bytes", "/data/\xF0\x9F\x94\x8B.csv", true},
      {"cp1251", "/data/\xD2\xE0\xE1\xEB\xE8\xF6\xE0.csv", false},
      {"cp1251 beside UTF-8", "/data/\xD0\xA2\xD2\xE0.csv", false},
      {"a sequence cut short", "/data/cell\xD0", false},
      {"a long form of '/'", "/data/\xC0\xAF.csv", false},
      {"a long form of '/' in three bytes", "/data/a\xE0\x80\xAF" "b.csv", false},
      {"a long form of '/' in four bytes", "/data/a\xF0\x80\x80\xAF" "b.csv", false},
      {"a long form of U+07FF in three bytes", "/data/\xE0\x9F\xBF.csv", false},
      {"a long form of U+FFFF in four bytes", "/data/\xF0\x8F\xBF\xBF.csv", false},
      {"a long form of '/' beside a cp1251 name", "/data/\xD2\xE0\x80\xAF\xE0.csv", false},
      {"an encoded surrogate", "/data/\xED\xA0\x80.csv", false},
      {"past the last character", "/data/\xF4\x90\x80\x80.csv", false},
      {"a four-byte character, then a lone byte", "/data/\xF0\x9F\x94\x8B\xE0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString text = plat::pathText(c.bytes);
    EXPECT_EQ(plat::pathBytes(text), c.bytes);
    if (c.utf8) {
      EXPECT_EQ(text, QString::fromUtf8(c.bytes));
      EXPECT_EQ(plat::pathBytes(text), QFile::encodeName(text));
    } else {
      EXPECT_NE(QFile::encodeName(text), c.bytes) << "a name Qt spells right needs no keeping";
    }
  }
}

}  // namespace
