#pragma once
// Handlers of the main window itself, its page control, the one-minute save
// timer, the model list and the result-group radios.

#include <memory>

class QWidget;
class TMF;
namespace plat {
class ProgramEndWatch;
}

// First activation: the window moves to the stored position once, kept
// whole within the screen's available area.
void FormActivate();
// Lays the pages and the program rows out for the window's current size.
void FormResize();
// Asks before closing while the PC runs instrument groups or tables are in
// use; false keeps the window open (and refuses a close asked again while
// the close waits for the rig's rest).
bool FormCloseQuery();
// The end of the program, whichever way it ends (the window's close, a
// signal, the display's loss): marks the run folder as ending, stops every
// timer, ends a calibration or verification as Abort does, asks the
// references set out of rest by hand to rest, and waits (bounded, serving
// the event loop; a close asked meanwhile is refused) until the rest
// commands have gone out through their links; then closes the reference
// ports and the links, the result files and the serial ports, waits
// (bounded) for the journal's records, the result files' lines and their
// syncs, and saves the settings (bounded too). Each step runs whatever the
// one before threw (reported). Run again while it waits (the display lost in
// the middle of a wait), it goes on from that wait within what is left of
// its bound.
void FormClose();
// The program asked to end from outside the window (SIGTERM, SIGINT, SIGHUP,
// the display's loss): FormClose without a question, then, whatever it
// threw, every event loop ends (status 0; a box open then goes with its
// loop) and the messages still queued are dropped. Refused while the close
// waits, which ends the program itself; with the display gone the close is
// taken up where it waits. Held while the start-up builds the form
// (ProgramEndsHeld).
void endProgram();
// The end has run for the window built last: the event loop must not start
// (a signal came while the start-up's messages were shown).
bool programEnded();
// While one lives (the start-up builds the form) an end waits: a half-built
// form cannot be closed, and nothing of it is in use yet (no link has been
// served, no box shown); runHeldEnd runs it once the form is built. With
// the display gone nothing can wait: the program then ends with what the
// start-up has done, which the next start takes up as after a crash.
class ProgramEndsHeld {
 public:
  ProgramEndsHeld();
  ~ProgramEndsHeld();
  ProgramEndsHeld(const ProgramEndsHeld&) = delete;
  ProgramEndsHeld& operator=(const ProgramEndsHeld&) = delete;
};
// Runs the end asked while ends were held, if one was.
void runHeldEnd();
// Watches those ends for endProgram while the watch lives (main holds it).
std::unique_ptr<plat::ProgramEndWatch> watchProgramEnds();
// A page brought to the front is checked or redrawn.
void PageControlChange();
// Shows the chosen result group and schedules a settings save.
void RadioBRsltGrpClick();
// A model chosen in the "Analyzer" list.
void ComboBoxDTpChange();

// Keeps the whole window, its frame included (once it has one), within the
// available area of its screen: moved in where it reaches past an edge, and
// made smaller only where it is larger than the area (never below its
// minimum size; a window that still does not fit keeps its top left corner,
// with the title bar, in the area). A session that ended maximised stores
// the maximised size, which at the stored position (100, 100 unless asked to
// keep one), or where the window first opens, reached off the screen.
void keepWindowOnScreen(QWidget& window);

// Binds the handlers above to the form's events and controls.
void bindWindowEvents(TMF& form);
