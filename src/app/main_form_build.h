#pragma once
// Start-up of the main window: the form as designed, then the defaults, the
// run-time controls with their lists and handlers, the stored settings, the
// model, the language, the result buffers, the editor, the tables and a
// first refresh, in that order.
#include <memory>

class TMF;

// Makes the main window and runs the start-up; the window is MF until it is
// destroyed, which first closes what the subsystems hold open. The messages
// the start-up raises are shown once it is done, in order.
std::unique_ptr<TMF> createMainForm();
