#pragma once
// Sections of the page refresh that RfrshFrm calls in their fixed order
// between its own: each takes no argument, returns nothing and rewrites its
// controls on every call, whichever page is shown.
#include <QString>
#include <functional>

// Firmware update: with no update running (FwUpdSt 0) the idle look of both
// firmware panels; otherwise one step of the instruments' sequencer (QVMM,
// QVMH1, QVMH2) or of the mid-voltage analyzer's (QVMB2, QVMB12). RfrshFrm
// does not call it while an update state is set under a low-voltage analyzer
// model (QVMA1, QVMA2, QVMA8): such a state is neither stepped nor reset.
void RfrshFwUpd();
// "Settings" page: computer address, analyzer memory, calibrator switch.
// The address shown is the last one found; a look-up starts when the page
// comes to the front and then at most once every 10 s while it is shown
// (on the run clock), never while one is running.
void RfrshSttngsPg();
// Starts a look-up of the computer's address; it hands the address found to
// `found` on the GUI thread. Tests install their own; an empty function
// restores the look-up of the host name.
using AddressLookUp = std::function<void(std::function<void(const QString&)> found)>;
void setAddressLookUp(AddressLookUp lookUp);
// "Condition" page: the instruments' page or the analyzer's, by model.
void RfrshCndPg();
