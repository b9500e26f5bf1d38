#pragma once
// A close the window system asks for a window that a modal box blocks (the
// title bar's close button clicked while a message box waits for its
// answer). Qt drops such a request, so the window stayed after the answer
// and a second close was needed. Here the request is kept and carried out
// once no box blocks the window any more: the window then closes as if
// asked at that moment (its close query runs as for any close).
class QWidget;

namespace plat {

// Watches the window system's close requests: on X11 a filter of its
// events; elsewhere nothing. Needs the application; once is enough.
void watchCloseRequests();
// The window system asks `window` to close (the watch calls it; tests call
// it in the window system's place). While a modal box blocks the window the
// request is kept until the last box is answered; otherwise Qt delivers it
// itself and nothing is done here.
void closeAskedByWindowSystem(QWidget* window);
// A close asked while a box blocked `window` waits to be carried out.
bool closeWaiting(const QWidget* window);

}  // namespace plat
