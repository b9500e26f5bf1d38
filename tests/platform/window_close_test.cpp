// A close the window system asks while message boxes block the window is
// carried out once the last of them is answered: the boxes are real ones,
// each with its own event loop.
#include <gtest/gtest.h>

#include <QApplication>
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
