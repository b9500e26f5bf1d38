#pragma once
// Start and stop of a test from the "Tasks" page.
//
// "Start" (`BStrtClck`) asks for confirmation, prepares the CLK and RAW
// result files of the selected channel with their headers, resets the
// channel's recording state and raises the start request that the links
// turn into start commands; for a parallel instrument group it sets up the
// group that the PC runs itself. The "Stop" buttons of the channel panels
// (`BStpClck`) raise the stop requests of the channel's whole group and leave
// the end text that the end of the run writes into the group's files.
//
// A Start's request goes out only once its files are made and the journal's
// record of the start is durable; while the journal's disk has no room that
// record waits, and so does the start. Until the request goes out the
// panel's "Stop" is enabled and drops the start: a group that runs nothing
// else gets no stop command and no end text, and a start that made its files
// gives its run's identity up and has the files it brought into being
// removed (dropStartedFiles), as a refused Start leaves none of its own.
#include <functional>

// What the start and stop need of the folders above this one, and of the
// PC-run step machine; app installs them, and an empty one is skipped.
struct StartStopHooks {
  std::function<void()> scheduleSave;           // settings saved 30 s later
  // The settings saved now (their lines formed at once), then `done` once
  // the save has ended, well or not.
  std::function<void(std::function<void()> done)> saveThen;
  std::function<void()> rebuildAnalysisChart;   // analysis chart from the line buffers
  // A started PC-run group: begin the step of the master's current row, or
  // advance the master to the first row that holds a step. Either sets the
  // master's remote mode and set-point, which the start copies to the members.
  std::function<void(int)> beginGroupStep;
  std::function<void(int)> nextGroupStep;
  // The stop ends the calibration or verification that runs (or the one
  // chosen on the stopped channel): everything the service's stop does, the
  // device under it stopped, the references at rest, the automatic flags off.
  std::function<void()> procedureAtRest;
};
extern StartStopHooks startStopHooks;

// Click of "Start": starts the task of the selected channel (ChSlct).
void BStrtClck();

// Stops the group of channel `ch` (0..11): StpSndCnt 50 and PcRun 0 from the
// group's master through every member that runs in parallel with it, and the
// group's PC-run cycle and row back to 0; a start of the group that has not
// gone out is dropped.
void StpGrp(int ch);

// Click of a channel panel's "Stop" button; the channel is the low byte of
// the button's tag (0 for channel 1). A group whose only work is a start
// that has not gone out has that start dropped, nothing more.
void BStpClck(int tag);

// Binds "Start" and the twelve "Stop" buttons (tags 0..11).
void bindStartStopHandlers();
