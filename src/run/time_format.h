#pragma once
// The 9-character time column of RAW and CLK lines (characters 14..22): a
// time in seconds written in seconds, minutes, hours, days or as a clock, and
// read back. No state; GUI thread or any other.
#include <QString>
#include <QStringView>
#include <optional>

// Time format indexes (item index of the task's time-format list).
enum : int { kTmSec = 0, kTmMin = 1, kTmHour = 2, kTmDay = 3, kTmClock = 4 };

// The column text of `seconds` in format `format`: 9 characters for 0..4,
// empty for any other index. Negative and non-numeric values count as 0;
// values beyond the column are clamped.
QString FmtTm(int format, double seconds);

// Seconds of a column text written in format `format`; 0 when the text does
// not parse or the index is not 0..4.
double PrsTm(QStringView text, int format);

// Seconds of a column text whose unit is named by `title`, the characters
// 14..22 of a RAW or CLK column-title line in either language; 0 for a title
// that names no time unit or a text that does not parse.
double PrsTmByTtl(QStringView text, QStringView title);
// Seconds of a column text written in format `format`, or nothing when the
// text does not parse or the index is not 0..4, for readers that skip such a line.
std::optional<double> TryPrsTm(QStringView text, int format);

// A stored time format index, or 0 (seconds) for one outside 0..4, so that
// a corrupt setting still gives whole lines under a matching title.
inline int ValidTmFrmt(int format) { return format >= kTmSec && format <= kTmClock ? format : kTmSec; }

// The format index that `title` names (0..4), or -1.
int TmFrmtOfTtl(QStringView title);
