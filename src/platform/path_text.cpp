// What is here: file names between the system's bytes and the program's text:
// UTF-8 where the bytes are, each other byte kept as a character of its own
// (U+DC80..U+DCFF), so a name that is not UTF-8 (cp1251 from a Windows share)
// gives its own bytes back and opens; the same bytes as QFile::encodeName for
// every other text. The dialogs' looks and the readers and savers of
// text_file and file_sync go through it.
#include "platform/path_text.h"

#include <QByteArrayView>

namespace plat {

namespace {

constexpr char16_t kKeptByte = 0xDC00;  // + the byte (0x80..0xFF)

bool keptByte(char16_t c) { return c >= kKeptByte + 0x80 && c <= kKeptByte + 0xFF; }

// The length of the well-formed UTF-8 sequence at `at` (its code point in
// `code`), 0 when there is none.
int sequence(const unsigned char* at, qsizetype left, char32_t& code) {
  const unsigned char first = at[0];
  int length;
  char32_t lowest;
  if (first < 0x80) {
    code = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, code = first & 0x1F, lowest = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, code = first & 0x0F, lowest = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, code = first & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (int k = 1; k < length; ++k) {
    if ((at[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (at[k] & 0x3F);
  }
  // No long form, no surrogate, nothing past U+10FFFF.
  if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

QString pathText(const QByteArray& bytes) {
  if (QByteArrayView(bytes).isValidUtf8()) return QString::fromUtf8(bytes);
  QString text;
  text.reserve(bytes.size());
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.constData());
  for (qsizetype k = 0; k < bytes.size();) {
    char32_t code = 0;
    if (const int length = sequence(at + k, bytes.size() - k, code)) {
      text.append(QString::fromUcs4(&code, 1));
      k += length;
    } else {
      text.append(QChar(static_cast<char16_t>(kKeptByte + at[k])));
      ++k;
    }
  }
  return text;
}

QByteArray pathBytes(const QString& path) {
  bool kept = false;
  for (const QChar c : path) kept |= keptByte(c.unicode());
  if (!kept) return path.toUtf8();
  QByteArray bytes;
  bytes.reserve(path.size() * 3);
  for (qsizetype k = 0; k < path.size(); ++k) {
    const char16_t c = path[k].unicode();
    if (keptByte(c)) {
      bytes.append(static_cast<char>(c - kKeptByte));
      continue;
    }
    // A character of two halves is taken whole here: its low half is no byte.
    qsizetype length = 1;
    if (QChar::isHighSurrogate(c) && k + 1 < path.size() && QChar::isLowSurrogate(path[k + 1].unicode())) length = 2;
    bytes.append(path.mid(k, length).toUtf8());
    k += length - 1;
  }
  return bytes;
}

}  // namespace plat
