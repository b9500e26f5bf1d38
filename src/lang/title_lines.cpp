/*
 * Classifies a line by comparing it with fixed English and Russian texts. RecogniseTitle drops a
 * trailing carriage return, tests the prefix, looks up the time column by its position and last
 * compares the whole line with the temperature titles. The two lookups are independent, so a title
 * can have a known unit and still the default layout.
 */
#include "lang/title_lines.h"

#include "lang/msg_table.h"

#include <array>
#include <string_view>

namespace {

constexpr std::u16string_view kEnglishStart = u"  Cycle";
constexpr std::u16string_view kRussianStart = u"   Цикл";

// Characters 14..22 of the title lines: the title of the time column.
constexpr qsizetype kTimeColumnPos = 13;
constexpr qsizetype kTimeColumnLen = 9;

struct TimeColumn {
  std::u16string_view text;
  TimeUnit unit;
  bool clk;
};

// Each text is padded to exactly kTimeColumnLen characters because the comparison is exact: three
// blanks and "Time,s" make 9.
constexpr std::array<TimeColumn, 20> kTimeColumns = {{
    {u"   Time,s", TimeUnit::Seconds, false},
    {u"   Time,m", TimeUnit::Minutes, false},
    {u"   Time,h", TimeUnit::Hours, false},
    {u"   Time,d", TimeUnit::Days, false},
    {u"     Time", TimeUnit::Clock, false},
    {u"  Время,s", TimeUnit::Seconds, false},
    {u"  Время,m", TimeUnit::Minutes, false},
    {u"  Время,h", TimeUnit::Hours, false},
    {u"  Время,d", TimeUnit::Days, false},
    {u"    Время", TimeUnit::Clock, false},
    {u"    Drt,s", TimeUnit::Seconds, true},
    {u"    Drt,m", TimeUnit::Minutes, true},
    {u"    Drt,h", TimeUnit::Hours, true},
    {u"    Drt,d", TimeUnit::Days, true},
    {u" Duration", TimeUnit::Clock, true},
    {u"  Длит.,s", TimeUnit::Seconds, true},
    {u"  Длит.,m", TimeUnit::Minutes, true},
    {u"  Длит.,h", TimeUnit::Hours, true},
    {u"  Длит.,d", TimeUnit::Days, true},
    {u" Длит-сть", TimeUnit::Clock, true},
}};

QStringView View(std::u16string_view s) { return QStringView(s.data(), qsizetype(s.size())); }

// The ten title lines of the layout with temperature in both languages, taken
// once from the fixed language tables (never from the current MsgTxt).
const std::array<QStringView, 20>& TemperatureTitles() {
  // Built on the first call; the views own no characters, so the tables' texts must stay in place
  // afterwards.
  static const std::array<QStringView, 20> titles = [] {
    std::array<QStringView, 20> t;
    const auto& en = EnglishMsgTexts();
    const auto& ru = RussianMsgTexts();
    int i = 0;
    for (int slot : {199, 200, 201, 202, 203, 209, 210, 211, 212, 213}) {
      t[i++] = en[slot];
      t[i++] = ru[slot];
    }
    return t;
  }();
  return titles;
}

}  // namespace

bool IsTitleLine(QStringView line) {
  return line.startsWith(View(kEnglishStart)) || line.startsWith(View(kRussianStart));
}

TitleInfo RecogniseTitle(QStringView line) {
  // Shortens only this local view; left in, the carriage return would defeat the whole-line
  // comparison below.
  if (line.endsWith(u'\r')) line.chop(1);
  TitleInfo info;
  if (!IsTitleLine(line)) return info;
  info.isTitle = true;

  // sliced needs the full range to exist: a title under 22 characters keeps TimeUnit::Unknown.
  if (line.size() >= kTimeColumnPos + kTimeColumnLen) {
    const QStringView column = line.sliced(kTimeColumnPos, kTimeColumnLen);
    for (const TimeColumn& c : kTimeColumns) {
      if (column == View(c.text)) {
        info.unit = c.unit;
        info.isClk = c.clk;
        break;
      }
    }
  }

  for (QStringView title : TemperatureTitles()) {
    // Blanks count too: one extra at the end leaves FourValue.
    if (line == title) {
      info.layout = TitleLayout::WithTemperature;
      break;
    }
  }
  return info;
}
