#include "form/file_dialog.h"

#include "platform/dialogs.h"

FileDialog::FileDialog(QObject* owner, const char* name, bool save, const char* title, const char* filter, const char* defaultExt)
    : QObject(owner),
      Title(QString::fromUtf8(title)),
      Filter(QString::fromUtf8(filter)),
      DefaultExt(QString::fromUtf8(defaultExt)),
      save_(save) {
  setObjectName(QString::fromLatin1(name));
}

bool FileDialog::Execute(const QString& folder, const QString& note) {
  plat::FileDialogRequest request;
  request.save = save_;
  request.title = Title;
  request.filter = Filter;
  request.fileName = FileName;
  if (!folder.isEmpty()) {
    request.initialDir = folder;
    request.fileName = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
  }
  request.note = note;
  const std::optional<QString> chosen = plat::dialogs().fileDialog(request);
  if (!chosen || chosen->isEmpty()) return false;
  FileName = *chosen;
  if (save_) FileName = plat::savePathWithExtension(FileName, Filter, plat::dialogs().chosenFilter(), DefaultExt);
  return true;
}
