#pragma once
// Why storage refused a file, in the window's language, and what a person
// does about it: the words every message of the result files, the block
// journal and a Start's files use for the system's error number.
#include <QList>
#include <QString>

// The kinds of cause, each with its own remedy.
enum class StorageCause {
  NoRoom,       // ENOSPC, EDQUOT
  IoError,      // EIO and the like: the drive or the share fails
  FolderGone,   // ENOENT, ENOTDIR (and a share's ESTALE)
  DriveGone,    // ENOMEDIUM: a reader with no medium, or a folder whose drive went from its place
  NotWritable,  // EACCES, EPERM, EROFS
  Other,
};
StorageCause storageCauseOf(int error);

// The system's cause of `error` in the language: the program's own words
// for the numbers that matter, else the system's text (English untranslated
// for an English window, whatever the process's locale).
QString StorageCauseText(int language, int error);

// What to do about the causes of `errors` (each kind once, in a fixed
// order, joined by "; "), as the clause after "What to do:": the remedy,
// then the cause in plain words in brackets, without the closing full
// stop. The drive and the folder it speaks of are those of the files the
// message names.
QString StorageRemedy(int language, const QList<int>& errors);
