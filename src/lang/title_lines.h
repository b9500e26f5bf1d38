#pragma once
// Recognises the column-title line of RAW and CLK result files (message slots
// 194..213) in either language, whatever the interface language is now, so a
// file written under one language reads the same under the other.
#include <QStringView>

enum class TitleLayout {
  FourValue,        // low-voltage layout (slots 194..198, 204..208) and any unknown title
  WithTemperature,  // the line equals one of slots 199..203 (RAW) or 209..213 (CLK)
};

enum class TimeUnit { Seconds, Minutes, Hours, Days, Clock, Unknown };

struct TitleInfo {
  bool isTitle = false;  // the line starts with "  Cycle" or "   Цикл"
  bool isClk = false;    // the time column is a CLK one ("Drt", "Duration", "Длит")
  TitleLayout layout = TitleLayout::FourValue;
  TimeUnit unit = TimeUnit::Unknown;  // from characters 14..22 of the line
};

// True when the first seven characters are "  Cycle" (English) or "   Цикл" (Russian).
bool IsTitleLine(QStringView line);

// Reads a line of a result file. One trailing carriage return (a line from a
// file read in binary mode or written elsewhere) is ignored; blanks are not.
// A line that is not a title line gives the default TitleInfo. Allocates nothing.
TitleInfo RecogniseTitle(QStringView line);
