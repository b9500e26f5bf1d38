// What is here: the text form of each value kind (BtToStr, realText: 18
// decimals after rounding to 18 significant digits) and SttngsIo, which
// either forms the lines or reads them back into the same items, so the
// writer and the reader share one walk. Text holding CR or LF is written with
// blanks in their place; a number that does not read ends the pass; an index
// outside its list and a model outside its list keep the value in place, a
// ring position outside the ring starts the ring at its first entry, and a
// stored language other than Russian selects English.
#include "settings/settings_lines.h"

#include <cmath>
#include <charconv>
#include <cstring>
#include <cstdlib>

#include "platform/controls.h"
#include "platform/number_text.h"

QString BtToStr(uint8_t value) { return QString::number(value); }

QString realText(double value) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  // std::to_chars rounds exactly and never looks at the locale.
  char buf[400];
  // The decimal exponent after rounding to 18 significant digits.
  char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 17).ptr;
  *end = 0;
  const char* e = std::strchr(buf, 'e');
  const int exponent = e ? std::atoi(e + 1) : 0;
  if (std::fabs(value) >= 1e18 || exponent >= 18) {
    // Mantissa without trailing zeros, then E and the exponent.
    QString m = QString::fromLatin1(buf, static_cast<int>(e - buf));
    while (m.endsWith(QLatin1Char('0'))) m.chop(1);
    if (m.endsWith(QLatin1Char('.'))) m.chop(1);
    return m + QLatin1Char('E') + QString::number(exponent);
  }
  const int decimals = std::min(20, 17 - exponent);
  end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals).ptr;
  QString t = QString::fromLatin1(buf, static_cast<int>(end - buf));
  const qsizetype point = t.indexOf(QLatin1Char('.'));
  if (point < 0) {
    t += QStringLiteral(".000000000000000000");
  } else {
    const qsizetype have = t.size() - point - 1;
    if (have > 18) t.truncate(point + 19);
    else t += QString(18 - have, QLatin1Char('0'));
  }
  // A value whose digits were all cut or rounded away is an unsigned zero.
  if (t.startsWith(QLatin1Char('-'))) {
    bool zero = true;
    for (QChar c : t)
      if (c.isDigit() && c != QLatin1Char('0')) zero = false;
    if (zero) t.remove(0, 1);
  }
  return t;
}

std::optional<double> parseReal(const QString& text) {
  if (auto v = plat::parseDouble(text)) return v;
  const QString t = text.trimmed();
  if (t == QLatin1String("NAN")) return std::nan("");
  if (t == QLatin1String("INF")) return HUGE_VAL;
  if (t == QLatin1String("-INF")) return -HUGE_VAL;
  return std::nullopt;
}

QString SttngsIo::next() {
  const int n = line_++;
  if (n >= in_->size()) return QString();
  const QString& l = (*in_)[n];
  return l.size() > 4096 ? l.left(4096) : l;
}

void SttngsIo::put(QString text) {
  out_->push_back(std::move(text));
  ++line_;
}

int32_t SttngsIo::readInt() {
  const int n = line_;
  const auto v = plat::parseInt(next());
  if (!v) throw BadSttngsLine{n};
  return *v;
}

void SttngsIo::writeInt(int32_t value) { put(QString::number(value)); }

void SttngsIo::label(const QString& text) {
  if (reading()) ++line_;
  else put(text);
}

void SttngsIo::text(QString& value) {
  if (reading()) {
    value = next();
  } else if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
    QString t = value;
    t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    put(std::move(t));
  } else {
    put(value);
  }
}

void SttngsIo::text(plat::Edit* edit) {
  QString t = reading() ? QString() : edit->text();
  text(t);
  if (reading()) edit->setText(t);
}

void SttngsIo::int32(int32_t& value) {
  if (reading()) value = readInt();
  else writeInt(value);
}

void SttngsIo::byte(uint8_t& value) {
  if (reading()) value = static_cast<uint8_t>(readInt() & 0xFF);
  else put(QString::number(value));
}

void SttngsIo::flag(uint8_t& value) {
  if (reading()) value = readInt() != 0 ? 1 : 0;
  else put(BtToStr(value));
}

void SttngsIo::flag(plat::CheckBox* box) {
  if (reading()) box->setCheckedState(readInt() != 0);
  else put(BtToStr(box->checked() ? 1 : 0));
}

void SttngsIo::flag(plat::RadioButton* radio) {
  if (reading()) radio->setCheckedState(readInt() != 0);
  else put(BtToStr(radio->checked() ? 1 : 0));
}

void SttngsIo::index(plat::ComboBox* list) {
  if (!reading()) {
    writeInt(list->itemIndex());
    return;
  }
  const int32_t i = readInt();
  if (i >= -1 && i < list->count()) list->setItemIndex(i);
}

void SttngsIo::colour(plat::Panel* panel, plat::Colour& stored, bool fromPanel) {
  if (!reading()) {
    writeInt(static_cast<int32_t>(fromPanel ? panel->colour() : stored));
    return;
  }
  const auto c = static_cast<plat::Colour>(readInt());
  panel->setColour(c);
  stored = c;
}

void SttngsIo::real(double& value) {
  if (!reading()) {
    put(realText(value));
    return;
  }
  const int n = line_;
  const auto v = parseReal(next());
  if (!v) throw BadSttngsLine{n};
  value = *v;
}
