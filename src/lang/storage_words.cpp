/*
 * Turns a system error number into a cause text and a remedy clause, in Russian when the language
 * is 1 and in English for any other value. Both rest on one table, which gives a number its kind
 * of cause and its words in both languages. Numbers outside the table count as kind Other and take
 * their text from the system. The two text functions read error 0 as EIO, whereas storageCauseOf
 * takes the number as it comes.
 */
#include "lang/storage_words.h"

#include <cerrno>
#include <cstring>
#include <string.h>

namespace {

// The causes a file's storage gives, in the program's own words (the
// English ones are the system's as it says them untranslated).
struct CauseWords {
  int error;
  StorageCause cause;
  const char* english;
  const char* russian;
};

// Each number stands here once, since the search stops at the first match. The words are read back
// as UTF-8, so the source must stay in that encoding. Several of the numbers, such as EREMOTEIO,
// EUCLEAN and ENOMEDIUM, are Linux ones.
constexpr CauseWords kCauses[] = {
    {ENOSPC, StorageCause::NoRoom, "No space left on device", "на носителе нет места"},
    {EDQUOT, StorageCause::NoRoom, "Disk quota exceeded", "превышена дисковая квота"},
    {EIO, StorageCause::IoError, "Input/output error", "ошибка ввода-вывода"},
    {EREMOTEIO, StorageCause::IoError, "Remote I/O error", "ошибка ввода-вывода на сетевом носителе"},
    {ENXIO, StorageCause::IoError, "No such device or address", "нет такого устройства или адреса"},
    {ENODEV, StorageCause::IoError, "No such device", "нет такого устройства"},
    {ETIMEDOUT, StorageCause::IoError, "Connection timed out", "истекло время ожидания ответа"},
    {ENOTCONN, StorageCause::IoError, "Transport endpoint is not connected", "нет соединения с носителем"},
    {EHOSTDOWN, StorageCause::IoError, "Host is down", "сервер не работает"},
    {EHOSTUNREACH, StorageCause::IoError, "No route to host", "сервер недоступен"},
    {ENETDOWN, StorageCause::IoError, "Network is down", "сеть не работает"},
    {ENETUNREACH, StorageCause::IoError, "Network is unreachable", "сеть недоступна"},
    {ECONNRESET, StorageCause::IoError, "Connection reset by peer", "соединение разорвано"},
    {EUCLEAN, StorageCause::IoError, "Structure needs cleaning", "файловая система повреждена"},
    {ENOENT, StorageCause::FolderGone, "No such file or directory", "нет такого файла или папки"},
    {ENOTDIR, StorageCause::FolderGone, "Not a directory", "часть пути не является папкой"},
    {ESTALE, StorageCause::FolderGone, "Stale file handle", "файл или папка больше не существует на сетевом носителе"},
    {ENOMEDIUM, StorageCause::DriveGone, "No medium found", "носитель не вставлен"},
    {EACCES, StorageCause::NotWritable, "Permission denied", "доступ запрещён"},
    {EPERM, StorageCause::NotWritable, "Operation not permitted", "операция не разрешена"},
    {EROFS, StorageCause::NotWritable, "Read-only file system", "файловая система только для чтения"},
    {EFBIG, StorageCause::Other, "File too large", "файл слишком велик"},
    {EISDIR, StorageCause::Other, "Is a directory", "это папка, а не файл"},
    {EINVAL, StorageCause::Other, "Invalid argument", "недопустимый аргумент"},
    {ENAMETOOLONG, StorageCause::Other, "File name too long", "слишком длинное имя файла"},
    {ELOOP, StorageCause::Other, "Too many levels of symbolic links", "слишком много уровней символьных ссылок"},
    {EMFILE, StorageCause::Other, "Too many open files", "слишком много открытых файлов"},
    {ENFILE, StorageCause::Other, "Too many open files in system", "слишком много открытых файлов в системе"},
    {ENOMEM, StorageCause::Other, "Cannot allocate memory", "не хватает памяти"},
    {EBUSY, StorageCause::Other, "Device or resource busy", "устройство или ресурс занят"},
};

// Linear search; the pointer refers to the constant table and stays valid for the whole run, and
// null means that the number has no entry.
const CauseWords* wordsOf(int error) {
  for (const CauseWords& w : kCauses)
    if (w.error == error) return &w;
  return nullptr;
}

// The clause of one kind of cause: the remedy, then why in brackets.
QString remedyOf(int language, StorageCause cause) {
  const bool ru = language == 1;
  switch (cause) {
    case StorageCause::NoRoom:
      return ru ? QStringLiteral("освободите место на носителе (его не осталось, или исчерпана квота)")
                : QStringLiteral("make room on the drive (it has none left, or the quota is used up)");
    case StorageCause::IoError:
      return ru ? QStringLiteral("проверьте носитель и его подключение - кабель и разъём или, у сетевой папки, сеть и "
                                 "сервер (носитель не читается или не записывается)")
                : QStringLiteral("check the drive and how it is connected, its cable and socket or, for a network "
                                 "share, the network and the server (the drive fails to read or write)");
    case StorageCause::FolderGone:
      return ru ? QStringLiteral("подключите носитель снова или верните папку или файл на место (их нет: носитель "
                                 "отключён, или их переименовали, переместили или удалили)")
                : QStringLiteral("put the drive back in, or the folder or the file back in its place (it is not "
                                 "there: the drive was taken away, or it was renamed, moved or deleted)");
    // Within the table only ENOMEDIUM leads here; a missing path, ENOENT, gets the FolderGone
    // remedy.
    case StorageCause::DriveGone:
      return ru ? QStringLiteral("верните носитель туда, где он был подключён (его отключили: на его месте теперь пустая "
                                 "папка, к которой он был подключён, или другой носитель, и туда ничего не записывается)")
                : QStringLiteral("put the drive back where it was mounted (it was taken away: the empty folder it was "
                                 "mounted at, or another drive, is in its place now, and nothing is written there)");
    case StorageCause::NotWritable:
      return ru ? QStringLiteral("разрешите запись в папку (запись туда запрещена: права доступа, носитель только для "
                                 "чтения или с защитой от записи)")
                : QStringLiteral("let the folder be written (writing there is not allowed: its rights, or a drive "
                                 "that is read-only or write-protected)");
    // Leaves the switch for the general advice below, which also keeps the function returning a
    // text for a value outside the listed kinds.
    case StorageCause::Other:
      break;
  }
  return ru ? QStringLiteral("проверьте, что на носитель и в папку можно записывать")
            : QStringLiteral("check that the drive and the folder can be written");
}

}  // namespace

// An unlisted number gives Other, and so does 0; StorageRemedy therefore replaces 0 before it
// asks.
StorageCause storageCauseOf(int error) {
  const CauseWords* w = wordsOf(error);
  return w ? w->cause : StorageCause::Other;
}

QString StorageCauseText(int language, int error) {
  // A failure may arrive without a number. Left at 0, it would miss the table and end in the
  // system's text for success.
  if (error == 0) error = EIO;
  if (const CauseWords* w = wordsOf(error)) return QString::fromUtf8(language == 1 ? w->russian : w->english);
  // strerrordesc_np ignores the locale and returns null for a number it does not know; an English
  // window then falls through to strerror as well.
  if (language != 1)
    if (const char* text = ::strerrordesc_np(error)) return QString::fromUtf8(text);
  // strerror answers in the process's locale, hence the local 8-bit conversion, and a Russian
  // window gets Russian here only if that locale is Russian. The text is copied into the QString
  // at once, before a later call can reuse the buffer.
  return QString::fromLocal8Bit(std::strerror(error));
}

QString StorageRemedy(int language, const QList<int>& errors) {
  QStringList clauses;
  // The outer loop runs over the kinds, so this list sets the order of the clauses whatever the
  // order of the errors: EACCES, ENOSPC, EDQUOT give the NoRoom clause, then NotWritable. A new
  // kind must be added here too, or its errors yield no clause.
  for (StorageCause cause : {StorageCause::NoRoom, StorageCause::IoError, StorageCause::DriveGone, StorageCause::FolderGone,
                             StorageCause::NotWritable, StorageCause::Other})
    for (int error : errors)
      if (storageCauseOf(error == 0 ? EIO : error) == cause) {
        clauses << remedyOf(language, cause);
        // One match is enough for a kind; without the break, ENOSPC and EDQUOT together would
        // print the same remedy twice.
        break;
      }
  // An empty error list leaves no clauses, so the result is an empty string.
  return clauses.join(QStringLiteral("; "));
}
