// The dialogs' order of names on their bytes (what a big folder's listing
// chooses its first names by) is the order the collator's keys give them,
// two names of one key by their text: for names that differ in numbers (of
// other lengths, leading zeros, beside letters of either case, Cyrillic,
// other scripts' digits, bytes that are not UTF-8) and in everything else,
// in the C locale (whose keys are the names' bytes) and in languages of
// their own orders.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCollator>
#include <QLocale>
#include <QScopeGuard>
#include <QString>
#include <vector>

#include "platform/name_order.h"
#include "platform/path_text.h"

namespace {

std::vector<QByteArray> someNames() {
  const char* const before[] = {"", "cell01_", "Cell01-", "X", "_", "a.b", "\xD1\x84", "\xD2\xE0", "ch", "\xD9\xA3"};
  const char* const numbers[] = {"0", "01", "9", "010", "10", "099", "100", "1234567890123456789012345678901234567890"};
  const char* const after[] = {"", ".csv", "a", "B", "\xD9\xA3", "\xEF\xBC\x91", "\xE0", " 7"};
  std::vector<QByteArray> names;
  for (const char* b : before)
    for (const char* n : numbers)
      for (const char* a : after) names.push_back(QByteArray(b) + n + a);
  for (const char* plain : {"a", "A", "b", "_", "-", "z", "\xC3\xA9", "\xD1\x84", "cell", "Cell", "cell.csv", "cella", "\xFF", "a\xFF" "1"})
    names.push_back(plain);
  return names;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(NameOrder, NamesAsBytesStandAsTheCollatorsKeysOrderThem) {
  const QLocale was;
  const auto restored = qScopeGuard([&] { QLocale::setDefault(was); });
  const std::vector<QByteArray> names = someNames();
  for (const QLocale& locale : {QLocale::c(), QLocale(QStringLiteral("ru_RU")), QLocale(QStringLiteral("en_US")),
                                QLocale(QStringLiteral("sv_SE")), QLocale(QStringLiteral("cs_CZ")), QLocale(QStringLiteral("ar_EG"))}) {
    SCOPED_TRACE(locale.name().toStdString());
    QLocale::setDefault(locale);
    const QCollator keys = plat::nameOrder();
    const plat::NameBytesOrder order;
    std::vector<QString> texts;
    std::vector<QCollatorSortKey> keyOf;
    for (const QByteArray& n : names) {
      texts.push_back(plat::pathText(n));
      keyOf.push_back(keys.sortKey(texts.back()));
    }
    int wrong = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      for (size_t j = 0; j < names.size(); ++j) {
        int expected = sign(keyOf[i].compare(keyOf[j]));
        if (expected == 0) expected = texts[i] < texts[j] ? -1 : texts[j] < texts[i] ? 1 : 0;
        const int got = sign(order.compare(names[i].toStdString(), names[j].toStdString()));
        if (got != expected && ++wrong <= 5)
          ADD_FAILURE() << "\"" << names[i].toStdString() << "\" against \"" << names[j].toStdString() << "\": " << got
                        << " where the keys give " << expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
