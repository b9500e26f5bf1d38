#pragma once
// The lines of the settings file: one value a line, in the text form of its
// kind. One SttngsIo walks the items in file order either forming the lines
// of a save or reading the lines of a load back into the same items, so the
// writer and the reader cannot drift apart.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "platform/colour.h"

namespace plat {
class CheckBox;
class ComboBox;
class Edit;
class Panel;
class RadioButton;
}  // namespace plat

// The ten sections of the file take lines 0 to 18,589 (the last is the
// interface language); the run identities follow them, then where the
// drives of the result files are mounted, then the highest cycle each
// run's RAW files reached. A file of an older build ends after the ten
// sections, after the run identities (kSttngsLinesWithRuns) or after the
// drives (kSttngsLinesWithDrives).
inline constexpr int kSttngsLanguageLine = 18589;
inline constexpr int kSttngsLinesWithRuns = 18603;
inline constexpr int kSttngsLinesWithDrives = 18628;
inline constexpr int kSttngsLines = 18641;

// A byte as its decimal text ("0", "1", "255").
QString BtToStr(uint8_t value);
// A double in the file's fixed form: rounded to 18 significant digits and at
// most 20 decimals, printed with exactly 18 decimals (further digits cut),
// '.' as separator, no "-0"; from 1e18 on in exponent form; "INF", "-INF",
// "NAN" for the values that have no digits.
QString realText(double value);
// Reads what realText writes (and any plain number); nothing on a bad text.
std::optional<double> parseReal(const QString& text);

// A line that does not hold the number its item needs: ends the reading pass.
struct BadSttngsLine {
  int line;
};

class SttngsIo {
 public:
  // Forms the lines of a save into out.
  explicit SttngsIo(QStringList& out) : out_(&out) {}
  // Reads the lines of a load from in; a bad line throws BadSttngsLine.
  explicit SttngsIo(const QStringList& in) : in_(&in) {}

  bool reading() const { return in_ != nullptr; }
  int line() const { return line_; }

  // A label line: written as given, skipped when reading.
  void label(const QString& text);
  // Text kind: written with any CR or LF as a blank, so no value moves the
  // lines after it; read unchanged.
  void text(QString& value);
  void text(plat::Edit* edit);  // the edit's text (its change handler runs when it differs)
  // Int kind.
  void int32(int32_t& value);
  void byte(uint8_t& value);  // an 8-bit value: the low 8 bits of the integer read
  // Flag kind: "0" or "1"; any non-zero integer reads as 1 or checked.
  void flag(uint8_t& value);
  void flag(plat::CheckBox* box);      // its click handler runs on a change
  void flag(plat::RadioButton* radio);  // its click handler runs when it becomes checked
  // Index kind: the item index; a stored index outside -1 .. count - 1 keeps
  // the list as it is.
  void index(plat::ComboBox* list);
  // Colour kind, 32-bit signed. Written from `panel` when fromPanel, else from
  // `stored`; read into both.
  void colour(plat::Panel* panel, plat::Colour& stored, bool fromPanel);
  void real(double& value);

  // For items with a rule of their own: the next line as an integer (reading)
  // or one integer line (writing).
  int32_t readInt();
  void writeInt(int32_t value);

 private:
  QString next();  // reading: the text of the next line
  void put(QString text);

  QStringList* out_ = nullptr;
  const QStringList* in_ = nullptr;
  int line_ = 0;
};
