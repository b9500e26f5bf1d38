#pragma once
// Shows a file dialog through the program's real Qt host (a modal dialog
// with an event loop of its own, as a person sees it) and acts in it as a
// person does: a script runs from a timer inside the dialog's event loop
// once it is up, typing names, clicking, waiting for what the dialog shows.
// And the window's answers meanwhile: how long a timer of the window's
// thread waited at most between two of its ticks.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

#include "platform/dialogs.h"

namespace fakes {

// The longest a 20 ms timer of the window's thread waited between two of
// its ticks (or since its last tick) while this lived.
class WindowAnswers {
 public:
  WindowAnswers() {
    since_.start();
    QObject::connect(&tick_, &QTimer::timeout, [this] { longest_ = std::max(longest_, since_.restart()); });
    tick_.start(20);
  }
  qint64 longestMs() const { return std::max(longest_, since_.elapsed()); }

 private:
  QTimer tick_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};

// The file dialog open now (the modal dialog with a file name field), or
// nullptr.
inline QDialog* openFileDialog() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  return dialog && dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) ? dialog : nullptr;
}

// Shows the dialog of `request` through the Qt host (which serves from then
// on) and runs `script` in it once it is up; a dialog the script leaves open
// is cancelled. The dialog's answer, and the filter chosen in it.
inline std::optional<QString> showFileDialog(const plat::FileDialogRequest& request,
                                             const std::function<void(QDialog&)>& script, int* chosenFilter = nullptr) {
  plat::setDialogHost(nullptr);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QPointer<QDialog> dialog = openFileDialog();
    if (!dialog) return;
    poll.stop();
    script(*dialog);
    if (dialog && dialog->isVisible()) dialog->reject();
  });
  poll.start(10);
  const std::optional<QString> answer = plat::dialogs().fileDialog(request);
  if (chosenFilter) *chosenFilter = plat::dialogs().chosenFilter();
  return answer;
}

inline QLineEdit& fileNameField(QDialog& dialog) { return *dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

// A name typed into the dialog's name field, then Return.
inline void typeAndReturn(QDialog& dialog, const QString& text) {
  QLineEdit& name = fileNameField(dialog);
  name.setFocus();
  name.clear();
  QTest::keyClicks(&name, text);
  QTest::keyClick(&name, Qt::Key_Return);
}

// Presses the dialog's Cancel.
inline void cancelFileDialog(QDialog& dialog) {
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
  if (cancel)
    QTest::mouseClick(cancel, Qt::LeftButton);
  else
    dialog.reject();
}

}  // namespace fakes
