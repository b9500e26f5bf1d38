// What is here: FileDialog, a file dialog owned by the form (title, filter,
// default extension), shown through the platform's dialog host in its last
// file's folder (at first the start folder the program set with
// setFileDialogPlaces) once that folder has answered a look off the window's
// thread (plat::folderThatAnswers), else, after 500 ms, in the first that
// answers of the start folder, the home folder and the root, with the
// program's line saying why; a saved name typed without extension gets the
// one the chosen filter names (the default extension only under an "all
// files" filter). The dialog looks at no other folder: the program's own
// (platform/file_chooser.h), keeping no folders of its own between uses, its
// own words (what it waits for) in the message language
// (FileDialogPlaces::words).
#include "form/file_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "platform/folder_look.h"

namespace {

FileDialogPlaces& places() {
  static FileDialogPlaces p;
  return p;
}

// How long a dialog waits for the folder it would open in to answer before
// it opens elsewhere.
constexpr int kFolderAnswerMs = 500;

}  // namespace

void setFileDialogPlaces(FileDialogPlaces p) { places() = std::move(p); }

FileDialog::FileDialog(QObject* owner, const char* name, bool save, const char* title, const char* filter, const char* defaultExt)
    : QObject(owner),
      Title(QString::fromUtf8(title)),
      Filter(QString::fromUtf8(filter)),
      DefaultExt(QString::fromUtf8(defaultExt)),
      save_(save) {
  setObjectName(QString::fromLatin1(name));
}

bool FileDialog::Execute() {
  const QString start = places().start ? places().start() : QString();
  const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
  const QString last = slash >= 0 ? QFileInfo(FileName).absolutePath() : start;
  QStringList folders{last, start, QDir::homePath(), QDir::rootPath()};
  folders.removeAll(QString());
  folders.removeDuplicates();
  bool answered = true;
  const int at = plat::folderThatAnswers(folders, kFolderAnswerMs, &answered);
  const QString opened = at >= 0 ? folders[at] : QDir::rootPath();

  plat::FileDialogRequest request;
  request.save = save_;
  request.title = Title;
  request.filter = Filter;
  request.defaultExt = DefaultExt;
  request.initialDir = opened;
  request.fileName = FileName.mid(slash + 1);
  // A folder that answered and is gone needs no word.
  if (!answered && places().note) request.note = places().note(last.isEmpty() ? opened : last, opened);
  if (places().words) request.words = places().words();
  const std::optional<QString> chosen = plat::dialogs().fileDialog(request);
  if (!chosen || chosen->isEmpty()) return false;
  FileName = *chosen;
  if (save_) FileName = plat::savePathWithExtension(FileName, Filter, plat::dialogs().chosenFilter(), DefaultExt);
  return true;
}
