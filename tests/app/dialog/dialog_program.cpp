// The program itself, run as its entry runs it, playing a person once its
// window shows: a program file's "Load..." opens its file dialog in the run
// folder, and the dialog is left with Escape as soon as one of the folder's
// entries shows as not answering (a share mounted there whose server is
// gone). It then says "dialog closed" on its error output and runs on until
// it is ended as the program is (a signal, the window's close). For the
// tests of what such a dialog leaves behind once the program has ended.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QAbstractItemView>
#include <cstdio>

#include "app/program_run.h"
#include "form/file_dialog.h"
#include "form/main_form.h"

namespace {

// The program's file dialog, once it is up.
QDialog* fileDialog() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  return dialog && dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) ? dialog : nullptr;
}

// One of its rows says that its storage does not answer (its tool tip).
bool showsAnEntryNotAnswering(QDialog& dialog) {
  const auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
  if (!view || !view->model()) return false;
  const QAbstractItemModel& rows = *view->model();
  for (int r = 0; r < rows.rowCount(view->rootIndex()); ++r)
    if (!rows.index(r, 0, view->rootIndex()).data(Qt::ToolTipRole).toString().isEmpty()) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  return runProgram(argc, argv, [] {
    auto* poll = new QTimer(MF);
    QObject::connect(poll, &QTimer::timeout, [poll] {
      QDialog* dialog = fileDialog();
      if (!dialog || !showsAnEntryNotAnswering(*dialog)) return;
      poll->stop();
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dialog, &escape);
    });
    poll->start(20);
    MF->OpenDialogPrg->Execute();
    std::fprintf(stderr, "dialog closed\n");
    std::fflush(stderr);
  });
}
