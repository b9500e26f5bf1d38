#pragma once
// Which of some folders answers: each is looked at (its kind, its first
// entry, as a file dialog lists it) on a thread of its own, so a folder on
// storage that does not answer (a share gone) holds its own look only,
// never the window nor the look at the next folder. A folder whose look
// from an earlier call still waits is not looked at again: the calls share
// that look, so a dialog opened again and again on a share that does not
// answer leaves one thread stuck there, and opens elsewhere at once once
// that look has waited past the bound.
#include <QString>
#include <QStringList>

namespace plat {

// The folder of `folders` to use, by its index: the first, once its look
// has answered (as a folder); when it has not answered within `boundMs` of
// the look's beginning, the first of the others, in order, whose look
// answered as a folder (so one that answered is never passed over for a
// later one). A folder whose
// look answered but found no folder (gone, a file) is passed over at once.
// Serves the event loop meanwhile (as serveEventsUntil does: the window
// paints, links and timers are served, a person's input waits); with the
// storage work inline (tests) it looks at each folder on the calling
// thread. -1 when none answered as a folder within ten times the bound.
// `answered`, when given, tells whether the first folder's look answered
// (a folder passed over only because it is gone answered).
int folderThatAnswers(const QStringList& folders, int boundMs, bool* firstAnswered = nullptr);

}  // namespace plat
