#pragma once
// Key filters of the numeric edit fields (a swallowed key becomes QChar(0)),
// and the handlers of the main window's ten timers.
#include <QChar>

// Digits and backspace.
void Edit_KeyPress(QChar& key);
// Digits, backspace and '.'.
void Edit_KeyPress_Point(QChar& key);
// Digits, backspace, '.' and '-'; a key let through asks for chart redraws.
void Edit_KeyPress_PointMns(QChar& key);

// The handlers of the main window's timers (TMF declares the timers, the
// start-up binds these to them): each dispatches to its subsystems. They are
// the composition root's, not the form's: the form lies below every
// subsystem they call.
namespace formTimers {
void TimerRdrTimer();     // 200 ms: the channel panels and the page refresh
void CnctTmrTimer();      // the links' connection tick
void ChrtRwTmrTimer();    // the RAW chart's redraw
void ChrtCkTmrTimer();    // the analysis chart's redraw
void RSTmrTimer();        // the reference instruments
void TmrSvSttngsTimer();  // the settings save's count-down
void TimerClVrfTimer();   // calibration and verification
void TimerSvTimer();      // the minute's close of the result files and the settings save (window_events.cpp)
void CmTmrTimer();        // the serial instruments
void PllTmrTimer();       // the PC-run groups
}  // namespace formTimers
