// The column-title recogniser: all forty title lines in both languages, lines
// from files with CR LF endings, near misses, and independence from the
// current interface language.
#include "lang/msg_table.h"
#include "lang/title_lines.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr TimeUnit kUnitByFormat[5] = {TimeUnit::Seconds, TimeUnit::Minutes, TimeUnit::Hours,
                                       TimeUnit::Days, TimeUnit::Clock};

void ExpectInfo(const TitleInfo& got, bool clk, TitleLayout layout, TimeUnit unit) {
  EXPECT_TRUE(got.isTitle);
  EXPECT_EQ(got.isClk, clk);
  EXPECT_EQ(got.layout, layout);
  EXPECT_EQ(got.unit, unit);
}

// Slots 194..198 and 204..208: four values; 199..203 and 209..213: with
// temperature; the time format runs s, m, h, d, clock within each group of five.
TEST(TitleLines, EveryTitleLineInBothLanguages) {
  for (const auto* table : {&EnglishMsgTexts(), &RussianMsgTexts()}) {
    for (int slot = 194; slot <= 213; ++slot) {
      const QString& line = (*table)[slot];
      SCOPED_TRACE("slot " + std::to_string(slot) + ": " + line.toStdString());
      const bool clk = slot >= 204;
      const TitleLayout layout = (slot >= 199 && slot <= 203) || slot >= 209 ? TitleLayout::WithTemperature
                                                                              : TitleLayout::FourValue;
      const TimeUnit unit = kUnitByFormat[(slot - 194) % 5];
      EXPECT_TRUE(IsTitleLine(line));
      ExpectInfo(RecogniseTitle(line), clk, layout, unit);
      ExpectInfo(RecogniseTitle(line + u'\r'), clk, layout, unit);
    }
  }
}

TEST(TitleLines, RussianLinesReadWhateverTheInterfaceLanguage) {
  const QString ru201 = u"   Цикл   Шаг  Время,h    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"_s;
  const QString ru198 = u"   Цикл   Шаг    Время    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s;
  const QString en213 =
      u"  Cycle  Step Duration   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"_s;
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 0) SetMsgTxtEnglish();
    if (pass == 1) SetMsgTxtRussian();
    if (pass == 2) MsgTxt.fill(QString());  // before the first fill
    SCOPED_TRACE(pass);
    ExpectInfo(RecogniseTitle(ru201), false, TitleLayout::WithTemperature, TimeUnit::Hours);
    ExpectInfo(RecogniseTitle(ru198), false, TitleLayout::FourValue, TimeUnit::Clock);
    ExpectInfo(RecogniseTitle(en213), true, TitleLayout::WithTemperature, TimeUnit::Clock);
  }
  SetMsgTxtEnglish();
}

// Only exact lines give the layout with temperature; anything else that starts
// like a title is a title in the four-value layout, its unit still read from
// characters 14..22.
TEST(TitleLines, NearMissesOfTemperatureLinesReadFourValue) {
  const auto& en = EnglishMsgTexts();
  const auto& ru = RussianMsgTexts();
  struct Case {
    QString line;
    bool clk;
    TimeUnit unit;
  };
  QString changed = en[201];
  changed[60] = u'k';  // "E,Wh" -> "E,kh"
  const Case cases[] = {
      {en[213] + u' ', true, TimeUnit::Clock},
      {en[213] + u" \r"_s, true, TimeUnit::Clock},
      {en[203] + u"\r\r"_s, false, TimeUnit::Clock},  // only one CR is a line ending
      {u' ' + ru[209].mid(1) + u' ', true, TimeUnit::Seconds},
      {ru[202].chopped(1), false, TimeUnit::Days},
      {changed, false, TimeUnit::Hours},
      {en[211].left(40), true, TimeUnit::Hours},
      {u"  Cycle"_s, false, TimeUnit::Unknown},
      {u"  Cycle  Step    Time,x"_s, false, TimeUnit::Unknown},
      {u"   Цикл   Шаг   Time,s"_s, false, TimeUnit::Seconds},  // units in either language
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    ExpectInfo(RecogniseTitle(c.line), c.clk, TitleLayout::FourValue, c.unit);
  }
}

TEST(TitleLines, OtherLinesAreNoTitles) {
  const QString lines[] = {
      QString(),
      u"\r"_s,
      u"  Cycl"_s,
      u"  Cycl\r"_s,
      u"   Цик"_s,
      u" Cycle  Step   Time,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s,
      u"  cycle  Step   Time,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s,
      u"  Цикл   Шаг  Время,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s,
      u"      1     1        0.0 1.2345  100.00  0.123   0.0000   0.0000"_s,
      u"Analyzer: QVMA1  IP: 192.168.0.10  Channel: 1"_s,
      u"\r  Cycle  Step   Time,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh"_s,
  };
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_FALSE(IsTitleLine(line));
    const TitleInfo info = RecogniseTitle(line);
    EXPECT_FALSE(info.isTitle);
    EXPECT_FALSE(info.isClk);
    EXPECT_EQ(info.layout, TitleLayout::FourValue);
    EXPECT_EQ(info.unit, TimeUnit::Unknown);
  }
}

}  // namespace
