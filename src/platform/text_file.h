#pragma once
// cp1251 text files: read whole into lines, written line by line with CR LF.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace plat {

class LineStore;

// What reading a whole file gave.
enum class FileRead { Ok, Failed, TooLarge };

// Opens a file to be read, accepting only a regular file of at most maxBytes
// bytes: the path is looked at before anything is opened (opening a device
// can block or act), and the file is opened without blocking and looked at
// again, so a pipe put in its place meanwhile fails instead of hanging. Ok
// with the descriptor (the caller closes it) and the size the file has now.
FileRead openRegularFile(const QString& path, qint64 maxBytes, int& fd, qint64& size);

// Reads the whole of a regular file of at most maxBytes bytes into bytes. The
// file is opened without blocking, so a path naming a pipe or a device never
// hangs the caller, and anything but a regular file fails. A file larger
// than maxBytes (by its size or by what it gives when read) is TooLarge.
// bytes is left untouched unless the result is Ok.
FileRead readWholeFile(const QString& path, qint64 maxBytes, QByteArray& bytes);

// Reads the whole file (as readWholeFile, at most maxBytes bytes) and splits
// it at CR LF, LF or CR. False when the file cannot be read or is larger;
// lines is left untouched then.
bool loadLines(const QString& path, QStringList& lines, qint64 maxBytes);

// Writes every line followed by CR LF into a temporary file in the same folder,
// checks every write and the close, then renames it over path. On failure the
// old file stays whole and the result is false. A path that is a symbolic
// link saves to the file it points to (the temporary file goes beside that
// file), and the link stays a link. A file that exists and that the user
// may not write (made read-only) is not replaced: false, and it stays as it is.
// Temporaries of earlier saves of the file that a program ending inside them
// left go before it is written (removeStaleTemporaries).
bool saveLinesAtomic(const QString& path, const QStringList& lines);
// The same for the lines of a store (a memo's, shared with it on a worker),
// byte for byte as their texts would be saved.
bool saveStoreAtomic(const QString& path, const LineStore& lines);

// Removes the temporary files that saveLinesAtomic left beside path's file
// when the program ended inside a save: only regular files named as its
// temporaries of that very file are (the file's name, ".tmp" and six
// lower-case letters or digits). Nothing else is touched.
void removeStaleTemporaries(const QString& path);

// The time the file at path (a link followed) was last modified, in
// nanoseconds since the epoch; nothing when it cannot be looked at.
std::optional<int64_t> modifiedNs(const QString& path);

// A text file written line by line (result files): Create creates or
// truncates, Append appends. Every line ends in CR LF and goes to the system
// as it is written, so writeLine fails on the very line that did not fit (a
// full disk) and a line reported written is not lost when the program ends.
// What of a failed line did reach the file is cut off again, so the file
// always ends on a whole line. A line written is not yet on the disk: a
// power cut can lose it until a sync of the file's data has succeeded.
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
  // The file's size now; -1 when it is closed or cannot be asked.
  qint64 size() const;
  // The open file's descriptor (-1 when closed), for a sync of its data
  // (SyncTarget::ofDescriptor in file_sync.h).
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  QString path_;
  bool failed_ = false;  // a write since open failed
};

// Waits until the data of the file open on fd is on stable storage
// (fdatasync, going on after interruptions); false when the disk did not
// take it (EIO, ENOSPC). A descriptor of its own on a file closed since
// still learns of a failed write-back no one was told of.
bool syncData(int fd);

// Opens the folder that holds the file at target (a path in the file
// system's encoding) for a sync of its names (fsync): a file created or
// renamed there keeps its name after a power cut. The descriptor, or -1
// with errno set (EACCES: a folder the user may write but not read).
int openFolderFor(const QByteArray& target);

// Cuts the file at path back to size bytes.
bool cutFile(const QString& path, qint64 size);

}  // namespace plat
