#pragma once
// Service mode and run control: the once-a-second service tick and the
// panel rules it recomputes, the start of a calibration or verification
// (automatic or by hand) on the checked channels one after another, the
// choice of the next channel, the stop, and the report (header and save).
#include <QDateTime>
#include <QStringList>
#include <cstdint>

// One tick of TimerClVrf: step clock, panel rules, calibration tick,
// verification tick, and the end of the multimeter average's offer.
void TimerClVrfTimer();
// What the service panel shows and enables, from the state of the moment.
void applyServicePanelRules();

// Click of "Start" of the service box.
void ButtonClStartClick();
// Moves ClVrfCh to the next checked channel and says whether it is ready:
// true with a channel taken, or with ClVrfCh = DvcChCnt + 1 past the last
// one; false when the run has been stopped with a message (a checked channel
// not ready, or a model without channels).
bool ClVrfNxtCh();
// What every end of a run does, whatever ends it (the procedure past its
// last channel, a channel not ready, StpClVrf): the run's flags, automatic
// ones too, cleared, no instrument marked, no mode request left to repeat, so
// the links answer every device with polls (or its stops) from then on.
void endRun();
// Click of "Abort".
void ButtonClAbortClick();
// Stops whatever runs: the run's flags, the multimeter to its 1000 V range,
// the supply off, the device under work stopped (those requests first), the
// switch at rest, the high-power lists and data panel at rest.
void StpClVrf();
// Ends a run that is active (a model change); nothing when none is.
void stopActiveServiceRun();

// How long the window's close waits at most for the rest commands. The
// switch's and the device's travel in the answers to their next frames, and
// a link that hears nothing for 2.5 s counts its device as lost: within that
// every device still linked sends its frame. A reference whose line is held
// (the supply busy, not taking bytes for a few seconds) gets its command once
// the line takes bytes again: the bound lets a line held for 3 s, with a
// command on its way before the rest command, still get it, with room for a
// loaded machine; the multimeter's range command waits at most one tick.
// The window is gone within 5 s of the close at the latest.
inline constexpr int kRestAtCloseMs = 5000;
// Every end of the program is a run end too: an active run ends as Abort
// ends it, and the references the program took out of rest by hand are
// asked to rest as well (askReferencesToRest), whatever the run's end threw
// on its way (reported). The end then waits for the rest commands
// (awaitRigAtRest).
void askRigToRest();
// Serves the event loop (the window paints; what is clicked meanwhile is
// dropped, a close refused) until every rest command owed has gone out
// through its own link (restCommandsSent), at most boundMs (the end gives
// kRestAtCloseMs in all); true when all went. Owed after Abort as well:
// Abort followed at once by the close loses nothing. Nothing owed, no wait.
bool awaitRigAtRest(int boundMs);
// Hands the references their rest commands (WriteReferenceRest) and tells
// whether everything owed has gone out: those written, the switch answered
// with the rest command its radio buttons give after a stop, every stop
// requested of a device that is linked and not idle sent. A port or link
// that is down owes nothing.
bool restCommandsSent();
// Click of "Сохранить..." of the report: the report's lines as they are
// are written off the window's thread (plat::postFileWork), the report's
// box title saying so until the save ends; a failure gives the message.
void Button_ClRprtSvClick();

// The report's header for the run starting now (ClMdOn / VrfMdOn, ClVrfCh
// and the model set).
QStringList reportHeaderLines(const QDateTime& at);
// The heading of channel n's section of an analyzer's report.
QString reportChannelHeading(int n);

// Binds Start, Abort and the report's save button.
void bindServiceHandlers();

// A high-power instrument's serial number as 16 upper-case hexadecimal digits.
QString serialNumberText(uint64_t serial);
// The header line of a high-power instrument in the report ("#### QVMH1 № ...").
QString instrumentHeaderLine(uint64_t serial);
