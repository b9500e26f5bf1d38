#pragma once
// Shows message boxes through the program's real Qt host (a modal box with a
// nested event loop, as a user sees it) and runs a test's checks while each
// box is open, then presses its OK (or the button `answer` names, where the
// box has it). The checks run from a timer inside the
// box's event loop, so they see what the program does while the box waits
// for a click. Every box is closed this way, its text kept in order.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "platform/dialogs.h"

namespace fakes {

class OpenBoxes {
 public:
  // The Qt host serves from now on; `restore` (a test's recorder) serves
  // again when this ends.
  explicit OpenBoxes(plat::DialogHost* restore = nullptr) : restore_(restore) {
    plat::setDialogHost(nullptr);
    QObject::connect(&poll_, &QTimer::timeout, [this] { closeOpenBox(); });
    poll_.start(5);
  }
  ~OpenBoxes() { plat::setDialogHost(restore_); }
  OpenBoxes(const OpenBoxes&) = delete;
  OpenBoxes& operator=(const OpenBoxes&) = delete;

  // Runs for each box while it is open (index counts the boxes from 0).
  std::function<void(QMessageBox& box, int index)> whileOpen;
  QStringList texts;  // of the boxes closed so far, in order
  QMessageBox::StandardButton answer = QMessageBox::Ok;

 private:
  void closeOpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      const int index = static_cast<int>(texts.size());
      texts.push_back(box->text());
      if (whileOpen) whileOpen(*box, index);
      if (QAbstractButton* button = box->button(answer) ? box->button(answer) : box->button(QMessageBox::Ok))
        button->click();
      else
        box->reject();
      return;
    }
  }

  plat::DialogHost* restore_;
  QTimer poll_;
};

}  // namespace fakes
