#pragma once
// Message boxes and file and colour dialogs, all shown through one host.
// Tests install a recording host with scripted answers, so no test blocks on a
// modal window.
//
// A modal box runs a nested event loop, but Qt delivers no further read to a
// socket whose read handler has not returned and no timer re-enters its own
// handler: a box opened inside such a handler stops that link or tick for as
// long as it stays open. Socket and timer handlers therefore run inside a
// MessageDeferral (see runEventHandler in guard.h): the plain (OK only)
// messages they raise are queued and shown from the event loop right after
// the handler returns, in the order raised. Questions are never queued: they
// need their answer where they are asked.
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/colour.h"

namespace plat {

enum class MsgButtons { Ok, YesNo, OkCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgResult { Ok, Cancel, Yes, No };

// What a file dialog says in words of the program's own (the rest of its
// texts are Qt's, in Qt's translation): `%1` is the path.
struct FileDialogWords {
  QString looking = QStringLiteral("Looking at %1...");
  QString notAnswering = QStringLiteral("The storage of %1 does not answer.");
  QString entryNotAnswering = QStringLiteral("Does not answer");  // an entry's type
  // A folder of more entries than a dialog lists (%2: how many it lists).
  QString tooMany = QStringLiteral("The folder %1 holds more entries than a dialog lists: only its first %2 are listed. "
                                   "A name typed is looked for all the same.");
  // Said once when the looks' helper program (%1) cannot be had (%2: why).
  QString noHelper = QStringLiteral("The program that looks at the storage for the file dialogs (%1) cannot be had: %2. "
                                    "The dialogs look at the storage from this program itself, so a share that does not "
                                    "answer may keep it from ending.");
};

struct FileDialogRequest {
  bool save = false;
  QString title;
  QString filter;      // "Firmware (*.bin)|*.bin|Firmware (*.fmw)|*.fmw"
  QString defaultExt;  // a save's extension under an "all files" filter (savePathWithExtension)
  QString initialDir;
  QString fileName;    // suggested name
  QString note;        // a line shown in the dialog (why it opens where it does), or empty
  FileDialogWords words;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual MsgResult message(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon) = 0;
  // The chosen path, or nothing when cancelled.
  virtual std::optional<QString> fileDialog(const FileDialogRequest& request) = 0;
  // Index of the filter chosen in the last file dialog (0: the first).
  virtual int chosenFilter() const { return 0; }
  virtual std::optional<Colour> colourDialog(Colour initial) = 0;
  // A notice (see showNotice): shown, or its text replaced when one of the
  // key is shown; and taken away again. A host that shows none ignores them.
  // Qt's host shows one at a time, in the order they come.
  virtual void notice(const QString& /*key*/, const QString& /*text*/, const QString& /*caption*/) {}
  virtual void withdrawNotice(const QString& /*key*/) {}
  // The plain message box on screen with `shown` and `caption` (its call of
  // message() not yet returned) shows `text` from now on. A host that
  // shows none ignores it.
  virtual void replaceMessage(const QString& /*shown*/, const QString& /*caption*/, const QString& /*text*/) {}
};

// The host in use: Qt's dialogs unless a test installed another.
DialogHost& dialogs();
// Installs a host (not owned); nullptr restores the Qt host.
void setDialogHost(DialogHost* host);

// The path a save dialog gives for the name typed: a name without an
// extension gets the one the chosen filter (its index in `filter`, written as
// in FileDialogRequest) names; under an "all files" filter ("*" or "*.*"),
// or one naming several extensions among them the default, it gets
// `defaultExt` (none when empty); under one naming several extensions
// without the default, the first of them. A name with an extension is kept.
QString savePathWithExtension(const QString& path, const QString& filter, int chosenFilter, const QString& defaultExt);

// The application title shown as the caption of plain messages.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// A plain message box with OK, titled with the application title.
void showMessage(const QString& text);
// A plain message of one matter, named by `key`: shown as showMessage
// shows it, unless a box of that matter is queued or on screen already;
// then that box's text becomes `text` (the matter grew: a box on screen
// shows the new text in place), and no other box comes.
void showMessageOf(const QString& key, const QString& text);
// The same, but only the replacement: true when a box of the matter was
// queued or on screen and shows `text` now; else nothing is shown.
bool replaceMessageOf(const QString& key, const QString& text);

// A question or message with the given caption, buttons and icon. An OK-only
// message raised while a MessageDeferral lives is queued and answered Ok.
MsgResult messageBox(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon);

// A box of the matter (showMessageOf) is queued or on screen.
bool messageOfOpen(const QString& key);

// A message that does not stop the window: no event loop of its own and no
// modality, so the window takes clicks and its close while it is shown (and
// it may be shown from inside a socket or timer handler: nothing waits for
// it). It stays until the program withdraws it, when what it tells of is
// over, or a person closes it. One notice per key: showing it again with
// another text changes the text in place; the same text changes nothing.
// Notices that come together are read in the order they came: one on
// screen at a time, the next shown once it is closed (by its OK, or
// withdrawn), a step away from it. Titled with the application title.
void showNotice(const QString& key, const QString& text);
// The same, in the order things happened: while plain boxes are queued or
// on screen (they tell of what came before it), it waits for them and is
// shown once the last of them is closed.
void showNoticeAfterMessages(const QString& key, const QString& text);
// The notice of the key goes (nothing when none is shown), or no longer
// waits to be shown.
void withdrawNotice(const QString& key);
// Every notice goes (the window's close: none outlives the window).
void withdrawNotices();

// While one lives (they nest), OK-only messages are queued instead of shown,
// and the queue is not shown even where the scope serves the event loop.
// When the outermost one ends, the queue is shown from the event loop (or at
// once when there is no application object), in the order raised. A message
// equal to one still queued, or to the queued one on screen, is not queued
// again: a failure that repeats on every tick gives one box. At most 100
// wait; messages raised while 100 wait are dropped.
class MessageDeferral {
 public:
  MessageDeferral();
  ~MessageDeferral();
  MessageDeferral(const MessageDeferral&) = delete;
  MessageDeferral& operator=(const MessageDeferral&) = delete;
};

// Messages queued and not yet shown.
int queuedMessageCount();
// Shows the queued messages now, in order (the event loop does it by itself).
void showQueuedMessages();
// The program ends: the messages still queued, and the notices waiting for
// them, are never shown (a pass of showQueuedMessages under way stops after
// the box on screen).
void dropQueuedMessages();

}  // namespace plat
