#pragma once
// A file-open or file-save dialog owned by the form. Its title and filter
// ("Description (*.ext)|*.ext|...", description first) are set by the language
// switch; the handler that opens it runs Execute and takes FileName.
#include <QObject>
#include <QString>

class FileDialog : public QObject {
 public:
  FileDialog(QObject* owner, const char* name, bool save, const char* title, const char* filter, const char* defaultExt = "");

  QString Title;
  QString Filter;
  QString DefaultExt;  // added to a saved name without extension under an "all files" filter
  QString FileName;    // the chosen path after Execute returned true
  bool isSave() const { return save_; }

  // Shows the dialog through the platform's dialog host; false when cancelled.
  // With `folder` it opens there, suggesting FileName's name without its
  // own folder, and shows `note` (why it opens there).
  bool Execute(const QString& folder = QString(), const QString& note = QString());

 private:
  bool save_;
};
