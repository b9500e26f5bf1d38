#pragma once
// A file-open or file-save dialog owned by the form. Its title and filter
// ("Description (*.ext)|*.ext|...", description first) are set by the language
// switch; the handler that opens it runs Execute and takes FileName.
#include <QObject>
#include <QString>
#include <functional>

#include "platform/dialogs.h"

class FileDialog : public QObject {
 public:
  FileDialog(QObject* owner, const char* name, bool save, const char* title, const char* filter, const char* defaultExt = "");

  QString Title;
  QString Filter;
  QString DefaultExt;  // added to a saved name without extension under an "all files" filter
  QString FileName;    // the chosen path after Execute returned true
  bool isSave() const { return save_; }

  // Shows the dialog through the platform's dialog host; false when cancelled.
  // It opens in FileName's folder (a dialog with none yet: the start folder
  // of FileDialogPlaces), suggesting FileName's name. That folder is looked
  // at first, off the window's thread, and when it has not answered within
  // a short bound the dialog opens in the first folder that answers (the
  // start folder, the home folder, the file system's root), where a person
  // can choose, and shows the places' note saying why.
  bool Execute();

 private:
  bool save_;
};

// Where the dialogs open first and what they say when that folder's storage
// does not answer: the program sets them once.
struct FileDialogPlaces {
  std::function<QString()> start;  // the folder a dialog with no file chosen yet opens in
  // The line a dialog shows when it opens in `opened` because the storage of
  // `folder`, where it would have opened, does not answer.
  std::function<QString(const QString& folder, const QString& opened)> note;
  // The dialog's own words (what it waits for), in the person's language.
  std::function<plat::FileDialogWords()> words;
};
void setFileDialogPlaces(FileDialogPlaces places);
