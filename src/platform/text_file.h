#pragma once
// cp1251 text files: read whole into lines, written line by line with CR LF.
#include <QString>
#include <QStringList>

namespace plat {

// Reads the whole file and splits it at CR LF, LF or CR. False when the file
// cannot be read; lines is left untouched then.
bool loadLines(const QString& path, QStringList& lines);

// Writes every line followed by CR LF into a temporary file in the same folder,
// checks every write and the close, then renames it over path. On failure the
// old file stays whole and the result is false. A path that is a symbolic
// link saves to the file it points to (the temporary file goes beside that
// file), and the link stays a link.
bool saveLinesAtomic(const QString& path, const QStringList& lines);

// A text file written line by line (result files): Create creates or
// truncates, Append appends. Every line ends in CR LF and goes to the system
// as it is written, so writeLine fails on the very line that did not fit (a
// full disk) and a line reported written is not lost when the program ends.
class TextFile {
 public:
  enum class Mode { Create, Append };
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool open(const QString& path, Mode mode);
  bool isOpen() const { return fd_ >= 0; }
  bool writeLine(const QString& line);
  // Closes; false when a line since open could not be written.
  bool close();
  const QString& path() const { return path_; }

 private:
  int fd_ = -1;
  QString path_;
  bool failed_ = false;  // a write since open failed
};

}  // namespace plat
