#pragma once
// The program's end (endProgram) ends every event loop, as it must in the
// program: Qt then ends at once every loop started later (a box's, a
// dialog's) until the application's own loop runs again. A test that ran
// the end outside that loop runs it once afterwards, so the tests after it
// in the same process get working loops back.
#include <QCoreApplication>
#include <QTimer>

inline void runEventLoopsAgain() {
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}
