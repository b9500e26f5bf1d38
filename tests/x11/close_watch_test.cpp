// The window manager's close (WM_DELETE_WINDOW, what the title bar's close
// button sends) through a real X server: the program's watch of the window
// system's close requests sees it before Qt, which drops it while a modal box
// blocks the window; the close is then carried out once the box is answered.
// The message is sent as a window manager sends it, from a client of its own.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "fakes/loopback_server.h"
#include "fakes/open_boxes.h"
#include "platform/dialogs.h"
#include "platform/window_close.h"
#include "x11_server.h"

namespace {

// A window manager's client of the display: sends WM_DELETE_WINDOW.
class WindowManager {
 public:
  WindowManager() : c_(xcb_connect(nullptr, nullptr)) {
    protocols_ = atom("WM_PROTOCOLS");
    deleteWindow_ = atom("WM_DELETE_WINDOW");
  }
  ~WindowManager() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_) && protocols_ && deleteWindow_; }

  void askToClose(const QWidget& w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = static_cast<xcb_window_t>(w.winId());
    e.type = protocols_;
    e.data.data32[0] = deleteWindow_;
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }

  xcb_connection_t* c_;
  xcb_atom_t protocols_ = XCB_ATOM_NONE, deleteWindow_ = XCB_ATOM_NONE;
};

bool shown(QWidget& w) {
  w.show();
  return fakes::waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); });
}

}  // namespace

TEST(X11CloseWatch, TheWindowManagersCloseUnderABoxIsCarriedOutOnceTheBoxIsAnswered) {
  REQUIRE_X11();
  plat::watchCloseRequests();  // as the program does at start
  WindowManager wm;
  ASSERT_TRUE(wm.ok());
  QWidget window;
  window.resize(320, 200);

  // No box: Qt closes the window itself.
  ASSERT_TRUE(shown(window));
  wm.askToClose(window);
  EXPECT_TRUE(fakes::waitUntil([&] { return !window.isVisible(); }));

  // A box open: the close is kept while the box waits, and carried out after.
  ASSERT_TRUE(shown(window));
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
