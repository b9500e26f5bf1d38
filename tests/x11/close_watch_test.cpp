// The window manager's close (WM_DELETE_WINDOW, what the title bar's close
// button sends) through a real X server: the program's watch of the window
// system's close requests sees it before Qt, which drops it while a modal box
// blocks the window; the close is then carried out once the box is answered.
// The message is sent as a window manager sends it, from a client of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QWidget>

#include "fakes/loopback_server.h"
#include "fakes/open_boxes.h"
#include "platform/dialogs.h"
#include "platform/window_close.h"
#include "window_manager.h"
#include "x11_server.h"

TEST(X11CloseWatch, TheWindowManagersCloseUnderABoxIsCarriedOutOnceTheBoxIsAnswered) {
  REQUIRE_X11();
  plat::watchCloseRequests();  // as the program does at start
  x11test::WindowManager wm;
  ASSERT_TRUE(wm.ok());
  QWidget window;
  window.resize(320, 200);

  // No box: Qt closes the window itself.
  ASSERT_TRUE(x11test::shown(window));
  wm.askToClose(window);
  EXPECT_TRUE(fakes::waitUntil([&] { return !window.isVisible(); }));

  // A box open: the close is kept while the box waits, and carried out after.
  ASSERT_TRUE(x11test::shown(window));
  fakes::OpenBoxes boxes;
  bool kept = false, shownWhileOpen = false;
  boxes.whileOpen = [&](QMessageBox&, int) {
    wm.askToClose(window);
    // The watch keeps the request on the window.
    kept = fakes::waitUntil([&] { return plat::closeWaiting(&window); });
    shownWhileOpen = window.isVisible();
  };
  plat::showMessage(QStringLiteral("a box over the window"));
  EXPECT_TRUE(kept) << "the window manager's close never reached the watch";
  EXPECT_TRUE(shownWhileOpen);
  EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("a box over the window")});
  EXPECT_TRUE(fakes::waitUntil([&] { return !window.isVisible(); })) << "the close asked under the box was lost";
}

// A notice (the storage that does not answer) blocks nothing: the window
// manager's close under it closes the window at once, as with no box.
TEST(X11CloseWatch, TheWindowManagersCloseUnderANoticeClosesTheWindowAtOnce) {
  REQUIRE_X11();
  plat::watchCloseRequests();
  x11test::WindowManager wm;
  ASSERT_TRUE(wm.ok());
  QMainWindow window;
  window.resize(320, 200);
  ASSERT_TRUE(x11test::shown(window));
  window.activateWindow();
  plat::showNotice(QStringLiteral("k"), QStringLiteral("a notice over the window"));
  QMessageBox* notice = nullptr;
  ASSERT_TRUE(fakes::waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) notice = box;
    return notice != nullptr;
  }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  wm.askToClose(window);
  EXPECT_TRUE(fakes::waitUntil([&] { return !window.isVisible(); })) << "the close under the notice was dropped";
  EXPECT_FALSE(plat::closeWaiting(&window));
  plat::withdrawNotices();
}
