#pragma once
// File names as the system spells them (bytes) and as the program shows and
// passes them (text). A name is UTF-8 where its bytes are; a name whose
// bytes are not (written in another code page, such as cp1251 names from a
// Windows share or archive) keeps each byte that is not as a character of
// its own, U+DC80..U+DCFF (a lone low surrogate, as "surrogateescape"
// does), so its text gives back the same bytes and the file it names is
// the one opened. QFile::encodeName gives U+FFFD's bytes for them, which
// name no such file. For every other text both give the same bytes.
#include <QByteArray>
#include <QString>

namespace plat {

QByteArray pathBytes(const QString& path);
QString pathText(const QByteArray& bytes);

}  // namespace plat
