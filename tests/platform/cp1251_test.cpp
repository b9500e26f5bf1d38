/*
 * Checks the conversion between QString and cp1251 bytes in both directions. Decoding is held to
 * one character per byte, with nothing lost on the way back, and is compared with Qt's own codec
 * where there is one. Encoding is held to fixed samples, and to a question mark plus a false flag
 * for text that has no cp1251 form.
 */
#include "platform/cp1251.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {

QByteArray allBytes() {
  QByteArray b;
  for (int i = 0; i < 256; ++i) b.append(static_cast<char>(i));
  return b;
}

TEST(Cp1251, EveryByteValueRoundTrips) {
  const QByteArray bytes = allBytes();
  const QString text = plat::fromCp1251(bytes);
  ASSERT_EQ(text.size(), 256);  // one character per byte
  // Starts as the opposite of what is expected, so a call that never sets it fails the test.
  bool ok = false;
  EXPECT_EQ(plat::toCp1251(text, &ok), bytes);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(plat::isCp1251Encodable(text));
}

TEST(Cp1251, ByteWithoutCharacterIsKeptAsControlCharacter) {
  EXPECT_EQ(plat::fromCp1251("\x98"), QString(QChar(0x98)));
  EXPECT_EQ(plat::toCp1251(QString(QChar(0x98))), QByteArray("\x98"));
}

TEST(Cp1251, TableAgreesWithSystemCodec) {
  QStringDecoder system("windows-1251");
  // Qt's built-in converters do not include windows-1251; it comes only with a build that has ICU
  // or a similar system codec.
  if (!system.isValid()) GTEST_SKIP() << "Qt has no windows-1251 codec here";
  for (int b = 0; b < 256; ++b) {
    // cp1251 assigns no character to 0x98, so a codec's answer for it is no reference; the test
    // above fixes it as U+0098.
    if (b == 0x98) continue;
    const QByteArray one(1, static_cast<char>(b));
    const QString expected = system.decode(one);
    EXPECT_EQ(plat::fromCp1251(one), expected) << "byte 0x" << std::hex << b;
  }
}

TEST(Cp1251, Samples) {
  struct Case {
    QString text;
    QByteArray bytes;
  };
  // "27\xB0" and "C" are separate literals because C is a hex digit and would be read into the
  // escape.
  const Case cases[] = {
      {QStringLiteral("Привет, мир"), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0")},
      {QStringLiteral("АЯая"), QByteArray("\xC0\xDF\xE0\xFF")},
      {QStringLiteral("Ёё"), QByteArray("\xA8\xB8")},
      {QStringLiteral("27°C"), QByteArray("27\xB0" "C")},
      {QStringLiteral("№ 5"), QByteArray("\xB9 5")},
      {QStringLiteral("€ – — …"), QByteArray("\x88 \x96 \x97 \x85")},
      {QStringLiteral("ЇїІіЄєҐґЎў"), QByteArray("\xAF\xBF\xB2\xB3\xAA\xBA\xA5\xB4\xA1\xA2")},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(plat::toCp1251(c.text, &ok), c.bytes) << c.text.toStdString();
    EXPECT_TRUE(ok);
    EXPECT_EQ(plat::fromCp1251(c.bytes), c.text);
  }
}

TEST(Cp1251, CharactersWithoutByteBecomeQuestionMarks) {
  struct Case {
    QString text;
    QByteArray bytes;
  };
  // The result can be shorter than the text: x, a surrogate pair and y are four code units but
  // give three bytes.
  const Case cases[] = {
      {QStringLiteral("a\u263Ab"), QByteArray("a?b")},       // a BMP character outside cp1251
      {QStringLiteral("x\U0001F600y"), QByteArray("x?y")},  // one character in two code units
      {QStringLiteral("\u00E9t\u00E9"), QByteArray("?t?")},  // Latin-1 letters are not cp1251
      {QString(QChar(0xD800)), QByteArray("?")},             // a lone surrogate
      {QStringLiteral("a\u0080b"), QByteArray("a?b")},       // a C1 control without a byte (0x80 is Ђ)
      {QStringLiteral("\u0081\u009F"), QByteArray("??")},
  };
  for (const auto& c : cases) {
    // Starts true, so the failure has to be reported by the call itself.
    bool ok = true;
    EXPECT_EQ(plat::toCp1251(c.text, &ok), c.bytes);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(plat::isCp1251Encodable(c.text));
  }
  EXPECT_EQ(plat::toCp1251(QStringLiteral("a\u263Ab")), QByteArray("a?b"));  // ok is optional
}

}  // namespace
