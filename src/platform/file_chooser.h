#pragma once
// The program's file dialog (the Qt host shows it for every file a person
// opens or saves). Qt's own dialog asks the storage on the window's thread
// (each file it shows opened to guess its type, a typed path looked at as
// it is typed and taken) and its end waits for its listing thread, however
// long that thread waits on a share that does not answer. This one asks
// the storage only through the looks of folder_look.h, on threads it never
// waits for: the window's thread reads what they found from a timer, and
// takes a big folder's rows in as its names come, a slice per tick, so the
// window paints between two; a slice's work is bounded however many rows
// the dialog holds and whatever their order (file_chooser.cpp, EntryModel).
// What it shows is taken from the names (the icons and the type); a folder
// or an entry whose storage has not answered within a bound is shown as
// such (the line under the rows, the entry's type), a folder too big to
// list whole shows its first entries by name and says how many, and the
// dialog goes on meanwhile: a person may go elsewhere, type another name
// or cancel. Where the looks' helper process cannot be had, a line of the
// dialog says so (never a box over it: the dialog takes keys throughout).
//
// It keeps the habits of Qt's own dialog: Back, Forward and the parent
// folder (Backspace in the rows goes up, Alt+Left back, Alt+Right forward),
// "Look in" with the folders above and those shown before, hidden files
// shown from the rows' context menu, a typed path completed from its own
// folder (a name from the folder shown) and taken at the first Return,
// "Open" or "Save" only with a name;
// and, as the system's own dialogs set with no further option, a save
// replaces a file there without a question.
//
// Its parts carry the names Qt's dialog gives them (`lookInCombo`,
// `fileNameEdit`, `fileTypeCombo`, `buttonBox`, `backButton`,
// `forwardButton`, `toParentButton`, `treeView` for the folder's entries
// (a table, whose work does not grow with its rows),
// `qt_show_hidden_action`), a `statusLabel`, the line that says what it
// waits for, and a `helperLabel`, the one that says the looks' helper
// cannot be had; its texts are Qt's (the "QFileDialog" and "QFileSystemModel"
// texts, in Russian with Qt's translation), but for the request's words.
#include <QDialog>
#include <memory>

#include "platform/dialogs.h"

namespace plat {

class FileChooser : public QDialog {
  Q_OBJECT

 public:
  explicit FileChooser(const FileDialogRequest& request, QWidget* parent = nullptr);
  ~FileChooser() override;

  // The chosen path, absolute (a save's with the extension its filter
  // gives, savePathWithExtension), once accepted.
  QString chosenPath() const;
  // The filter chosen, by its index.
  int chosenFilter() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace plat
