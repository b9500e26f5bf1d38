#pragma once
// cp1251 text files: read whole into lines, written line by line with CR LF.
#include <QString>
#include <QStringList>
#include <cstdio>

namespace plat {

// Reads the whole file and splits it at CR LF, LF or CR. False when the file
// cannot be read; lines is left untouched then.
bool loadLines(const QString& path, QStringList& lines);

// Writes every line followed by CR LF into a temporary file in the same folder,
// checks every write and the close, then renames it over path. On failure the
// old file stays whole and the result is false.
bool saveLinesAtomic(const QString& path, const QStringList& lines);

// A text file written line by line (result files): "w" creates or truncates,
// "a" appends. Every line ends in CR LF; every write is checked.
class TextFile {
 public:
  enum class Mode { Create, Append };
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool open(const QString& path, Mode mode);
  bool isOpen() const { return f_ != nullptr; }
  bool writeLine(const QString& line);
  // Flushes and closes; false when the data could not be written.
  bool close();
  const QString& path() const { return path_; }

 private:
  std::FILE* f_ = nullptr;
  QString path_;
  bool failed_ = false;  // a write since open failed
};

}  // namespace plat
