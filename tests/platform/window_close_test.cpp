// A close the window system asks while message boxes block the window is
// carried out once the last of them is answered: the boxes are real ones,
// each with its own event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QWidget>
#include <vector>

#include "fakes/loopback_server.h"
#include "fakes/open_boxes.h"
#include "platform/dialogs.h"
#include "platform/window_close.h"

// Two messages queued by an event handler come up one after the other; the
// close asked under the first waits for the second too, and a window that
// no box blocks is left to Qt.
TEST(WindowClose, ACloseAskedUnderABoxWaitsForTheLastBoxInARow) {
  QWidget window;
  window.show();
  QApplication::processEvents();
  plat::closeAskedByWindowSystem(&window);  // no box: Qt closes it itself
  QApplication::processEvents();
  ASSERT_TRUE(window.isVisible());

  fakes::OpenBoxes boxes;
  std::vector<bool> shownWhileOpen;
  boxes.whileOpen = [&](QMessageBox&, int index) {
    if (index == 0) plat::closeAskedByWindowSystem(&window);
    QApplication::processEvents();
    shownWhileOpen.push_back(window.isVisible());
  };
  {
    plat::MessageDeferral inAHandler;
    plat::showMessage(QStringLiteral("first"));
    plat::showMessage(QStringLiteral("second"));
  }
  EXPECT_TRUE(fakes::waitUntil([&] { return !window.isVisible(); }, 20000));
  EXPECT_EQ(boxes.texts, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
  EXPECT_EQ(shownWhileOpen, std::vector<bool>({true, true}));
}

// A close the window system asks with no box open is Qt's to carry out, and
// the window's close query may refuse it (the question answered No): nothing
// of it is kept, so a box shown and answered later closes nothing and asks
// nothing.
TEST(WindowClose, ACloseAskedWithNoBoxOpenIsNotKeptForALaterBox) {
  class Refusing : public QWidget {
   public:
    int closes = 0;

   protected:
    void closeEvent(QCloseEvent* e) override {
      ++closes;
      e->ignore();
    }
  } window;
  window.show();
  QApplication::processEvents();
  plat::closeAskedByWindowSystem(&window);  // what the watch does first
  window.close();                           // then Qt, refused
  ASSERT_EQ(window.closes, 1);
  EXPECT_FALSE(plat::closeWaiting(&window));

  fakes::OpenBoxes boxes;
  plat::showMessage(QStringLiteral("later"));
  ASSERT_EQ(boxes.texts, QStringList{QStringLiteral("later")});
  EXPECT_FALSE(fakes::waitUntil([&] { return window.closes > 1 || !window.isVisible(); }, 300));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.closes, 1);
}
