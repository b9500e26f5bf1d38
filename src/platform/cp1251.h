#pragma once
// Code page 1251 <-> Unicode. Text files of the system are cp1251 on disk and
// QString in memory; one cp1251 byte is one character.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace plat {

QString fromCp1251(QByteArrayView bytes);
// Characters without a cp1251 byte become '?'; *ok (when given) tells whether all had one.
QByteArray toCp1251(QStringView text, bool* ok = nullptr);
bool isCp1251Encodable(QStringView text);

}  // namespace plat
