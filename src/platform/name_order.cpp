// What is here: nameOrder, the collator of the dialogs' order of names, and
// NameBytesOrder, the same order on names as their bytes. The latter decides
// without the collator where that is certain: where two names first differ
// (their bytes before that the same, so their text and the collator's
// weights the same) in a number of ASCII digits, the collator's numeric mode
// weighs the whole number by its value before anything after it, so values
// that differ decide (equal values written with other leading zeros are the
// collator's to order); a number that may go on in another script's digits
// (a byte that is not ASCII beside it) or of more digits than the collator
// weighs at once is left to it too. In the C locale Qt's keys are the
// names' UTF-8 bytes, so a first difference in ASCII decides by the bytes.
// Which of these holds is seen from the collator's own keys when the order is
// made (a locale of no numeric mode, or another backend, is left to the
// collator throughout).
#include "platform/name_order.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/path_text.h"

namespace plat {

QCollator nameOrder() {
  QCollator order;
  order.setNumericMode(true);
  order.setCaseSensitivity(Qt::CaseInsensitive);
  return order;
}

namespace {

// The longest number decided here: the collator weighs a number of more
// digits (254) in parts.
constexpr size_t kLongestNumber = 200;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Where `a` and `b` first differ (the shorter one's size where it begins
// the other): eight bytes at a time, names of one folder often beginning
// alike.
size_t firstDifference(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= n; at += 8) {
      uint64_t x = 0, y = 0;
      std::memcpy(&x, a.data() + at, 8);
      std::memcpy(&y, b.data() + at, 8);
      if (x != y) return at + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

// By the values of the numbers `a` and `b` first differ in (at `at`): 0
// where that is not certain.
int byNumbers(std::string_view a, std::string_view b, size_t at) {
  size_t from = at;
  while (from > 0 && isDigit(a[from - 1])) --from;
  if (from > 0 && !isAscii(a[from - 1])) return 0;
  size_t endA = from, endB = from;
  while (endA < a.size() && isDigit(a[endA])) ++endA;
  while (endB < b.size() && isDigit(b[endB])) ++endB;
  if (endA == from || endB == from) return 0;
  if ((endA < a.size() && !isAscii(a[endA])) || (endB < b.size() && !isAscii(b[endB]))) return 0;
  if (endA - from > kLongestNumber || endB - from > kLongestNumber) return 0;
  size_t startA = from, startB = from;
  while (startA < endA && a[startA] == '0') ++startA;
  while (startB < endB && b[startB] == '0') ++startB;
  const size_t digitsA = endA - startA, digitsB = endB - startB;
  if (digitsA != digitsB) return digitsA < digitsB ? -1 : 1;
  const int c = std::memcmp(a.data() + startA, b.data() + startB, digitsA);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// By the bytes where `a` and `b` first differ (at `at`) in ASCII, after
// ASCII: 0 where that is not certain.
int byBytes(std::string_view a, std::string_view b, size_t at) {
  if (at > 0 && !isAscii(a[at - 1])) return 0;
  const bool endA = at == a.size(), endB = at == b.size();
  if ((!endA && !isAscii(a[at])) || (!endB && !isAscii(b[at]))) return 0;
  if (endA) return -1;
  if (endB) return 1;
  return static_cast<unsigned char>(a[at]) < static_cast<unsigned char>(b[at]) ? -1 : 1;
}

QString textOf(std::string_view name) { return pathText(QByteArray(name.data(), static_cast<qsizetype>(name.size()))); }

}  // namespace

NameBytesOrder::NameBytesOrder() : order_(nameOrder()) {
  const auto before = [this](const char* a, const char* b) {
    return order_.sortKey(QString::fromUtf8(a)).compare(order_.sortKey(QString::fromUtf8(b))) < 0;
  };
  const auto allBefore = [&](std::initializer_list<std::pair<const char*, const char*>> pairs) {
    return std::all_of(pairs.begin(), pairs.end(), [&](const auto& p) { return before(p.first, p.second) && !before(p.second, p.first); });
  };
  if (allBefore({{"a9", "a10"}, {"a9z", "a10a"}, {"A9", "a10"}, {"x08.csv", "x9.csv"}, {"cell_0999", "cell_1000"}, {"b2_", "b10-"}}))
    rule_ = ByNumbers;
  else if (allBefore({{"B", "a"}, {"Z", "_"}, {"a10", "a9"}, {"-", "0"}, {"z", "\u00e9"}, {"a", "a0"}}))
    rule_ = ByBytes;
}

int NameBytesOrder::compare(std::string_view a, std::string_view b) const {
  const size_t at = firstDifference(a, b);
  if (at == a.size() && at == b.size()) return 0;
  const int c = rule_ == ByNumbers ? byNumbers(a, b, at) : rule_ == ByBytes ? byBytes(a, b, at) : 0;
  return c != 0 ? c : byCollator(a, b);
}

int NameBytesOrder::byCollator(std::string_view a, std::string_view b) const {
  // By its keys: its compare of two texts does not always order as they do
  // (a number of digits of two scripts).
  const QString x = textOf(a), y = textOf(b);
  int c = order_.sortKey(x).compare(order_.sortKey(y));
  if (c == 0) c = x < y ? -1 : y < x ? 1 : 0;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace plat
