#pragma once
// What the tests that need a real X server share: a window manager's
// client of the display, which sends WM_DELETE_WINDOW as a window manager
// does for its title bar's close button or its own close, and a window
// shown on the display.
#include <xcb/xcb.h>

#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "fakes/loopback_server.h"

namespace x11test {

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

inline bool shown(QWidget& w) {
  w.show();
  return fakes::waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); });
}

}  // namespace x11test
