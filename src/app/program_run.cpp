// runProgram runs the program from its start to its end, in order: the
// application with the program's style and the watch that carries out a close
// asked while a box is open, its title "DLV analyzer", the watch of the
// program's ends from outside the window (watchProgramEnds, from here on: the
// start-up's boxes are event loops too), the run folder claimed
// (run_folder.cpp), the main window, the process's working folder then left
// for the file system's root (every path is whole by then; Qt's file dialog
// looks at the process's working folder on the window's thread, so a share
// that stops answering must not be it), the event loop (not started when the
// program ended during the start-up's messages, programEnded), then the
// window hidden and the settings save the end began waited for
// (finishSettingsSaves); an exception that reaches it is shown in a message
// box and ends the program. A tool that plays a person on the program itself
// (tests/app/dialog/dialog_program.cpp) runs it so, with what it does once
// the window shows.
#include "app/program_run.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <exception>

#include "app/main_form_build.h"
#include "app/run_folder.h"
#include "app/window_events.h"
#include "form/main_form.h"
#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/style.h"
#include "platform/window_close.h"
#include "settings/settings.h"

int runProgram(int argc, char** argv, const std::function<void()>& shown) {
  QApplication app(argc, argv);
  plat::useProgramStyle();
  plat::watchCloseRequests();  // a close asked while a box is open is carried out after it
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  plat::setApplicationTitle(QString::fromLatin1(kAppTitle));
  // A signal or the display's loss ends the program as its close does, from
  // here on: the start-up's message boxes (each an event loop that serves
  // the links) included.
  const auto ends = watchProgramEnds();
  // A second program in a folder where one runs ends before it touches
  // anything there.
  if (!claimRunFolder()) return 1;
  try {
    auto form = createMainForm();
    // The settings have named the working folder, and every path the
    // program uses from here on is whole: the process's own working folder
    // goes to the file system's root. Qt's file dialog looks at the
    // process's working folder on the window's thread, whatever folder it
    // opens in, and a share that stops answering would hold the window there.
    QDir::setCurrent(QDir::rootPath());
    if (!programEnded()) {  // else ended while the start-up's messages were shown
      form->show();
      if (shown) QTimer::singleShot(0, form.get(), shown);
      app.exec();
    }
    // The window goes now, within the end's bounds; the process stays until
    // the settings save its end began is written, however long storage that
    // hangs takes to answer, so that save is never lost half way.
    // No box comes up any more (a message the end raised is dropped, as
    // the end by a signal drops them).
    plat::dropQueuedMessages();
    form->hide();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    finishSettingsSaves();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QString::fromLatin1(kAppTitle), QString::fromLocal8Bit(e.what()));
    return 1;
  } catch (...) {
    QMessageBox::critical(nullptr, QString::fromLatin1(kAppTitle), QString());
    return 1;
  }
  return 0;
}
