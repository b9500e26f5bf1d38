// What is here: a close the window system asks (the title bar's close button)
// for a window that a modal box blocks: Qt drops it, so it is kept and
// carried out (the window's close(), with its close query) once the window is
// unblocked and no other box has come up; watchCloseRequests (called at
// start) sees the window manager's requests on X11 through a filter of its
// events (libxcb); closeWaiting tells that such a close waits. Tested through
// a real X server in tests/x11.
#include "platform/window_close.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace plat {

namespace {

const QString kPendingClose = QStringLiteral("PendingClose");

// Kept on a window that a modal box blocked when its close was asked:
// closes the window once it is unblocked and no other box has come up. Qt
// tells the window's handle, not the widget, that it is unblocked.
class PendingClose : public QObject {
 public:
  PendingClose(QWidget* window, QWindow* handle) : QObject(window), window_(window), handle_(handle) {
    setObjectName(kPendingClose);
    handle->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    // Carried out from the event loop, after the box's own loop has ended.
    if (watched == handle_ && e->type() == QEvent::WindowUnblocked)
      QMetaObject::invokeMethod(this, [this] { carryOut(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  void carryOut() {
    if (!window_ || QApplication::activeModalWidget()) return;  // another box came up: its answer first
    QWidget* window = window_;
    deleteLater();
    window->close();
  }

  QPointer<QWidget> window_;
  QPointer<QWindow> handle_;
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The window manager's WM_DELETE_WINDOW message to one of the program's
// windows, seen before Qt takes it (and drops it while a box blocks the
// window); Qt still handles every event as before.
class X11CloseWatch : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || protocols == XCB_ATOM_NONE) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (m->format == 32 && m->type == protocols && m->data.data32[0] == deleteWindow)
      if (QWidget* window = QWidget::find(m->window)) closeAskedByWindowSystem(window);
    return false;
  }

  xcb_atom_t protocols = XCB_ATOM_NONE;
  xcb_atom_t deleteWindow = XCB_ATOM_NONE;
};

}  // namespace

void watchCloseRequests() {
  static X11CloseWatch watch;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || watch.protocols != XCB_ATOM_NONE) return;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  watch.protocols = internAtom(x11->connection(), "WM_PROTOCOLS");
  watch.deleteWindow = internAtom(x11->connection(), "WM_DELETE_WINDOW");
  if (watch.protocols != XCB_ATOM_NONE) app->installNativeEventFilter(&watch);
}

void closeAskedByWindowSystem(QWidget* window) {
  if (!window) return;
  window = window->window();
  QWidget* box = QApplication::activeModalWidget();
  if (!box || box == window) return;  // not blocked: Qt closes it itself
  QWindow* handle = window->windowHandle();
  if (handle && !closeWaiting(window)) new PendingClose(window, handle);
}

bool closeWaiting(const QWidget* window) {
  return window && window->window()->findChild<QObject*>(kPendingClose, Qt::FindDirectChildrenOnly) != nullptr;
}

}  // namespace plat
