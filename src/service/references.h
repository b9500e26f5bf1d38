#pragma once
// The reference multimeter, the programmable supply and the calibrator switch
// as the run control and the procedures see them. The procedures never touch
// the ports or the switch socket: they set request flags and radio buttons and
// read the readings back.
//
// The multimeter (DM3068) and the supply (M8812) are serial ports at 9600
// baud 8N1, opened while the device's box is set and the service mode is on,
// and served once a second by RSTmrTimer: at most one text command per device
// and tick, the first pending request flag in flag order, otherwise (the
// multimeter) the measure query whose reply the next tick reads. Commands go
// to each port's own write thread, so a stalled line never blocks the window;
// a request counts as served only once its command has been written whole,
// and a held line delays the commands after it without dropping one. A port
// whose line hangs up fails as a failed opening does.
#include <cstddef>
#include <optional>

// Shows or hides the group boxes of the multimeter, the supply and the switch
// together with the service panel.
void ShowReferencePanels(bool shown);
// Enables each device's manual controls exactly while work is by hand and the
// device's box in the equipment choice is set.
void EnableReferenceControls(bool byHand);
// Checks the four "nothing" radio buttons of the switch (no power path, no
// sensor, no source, the smallest shunt): the all-zero switch command.
void ClbtrCmdAtRest();
// Running sum, count and average of the multimeter and its ready flag := 0.
void RstDmmAvg();
// The multimeter reading while it is fresh: accepted at the last or the one
// before the last reference tick; nothing when the multimeter went silent.
std::optional<double> FreshDmmVl();
// The rest commands the window's close owes the references: a waiting
// output-off request of the supply (":OUTP 0") and 1000 V range request of
// the multimeter, each handed to its port after the command in flight and
// ahead of every other request waiting (those stay unsent); the
// multimeter's no sooner than a reference tick after its last command (one
// command per tick, as everywhere else). Called again and again while the
// close serves the event loop; true once both are written whole, or cannot
// be (a port closed, failed or gone).
bool WriteReferenceRest();
// The end of the program rests what the program took out of rest, by a run
// or by hand on the service panel: it requests the supply's output-off and
// the multimeter's 1000 V range where a command took them out of rest since
// (supplyOutOfRest, meterOutOfRest), and checks the switch's rest radio
// buttons (ClbtrCmdAtRest).
void askReferencesToRest();
// Closes the multimeter and supply ports (the window's close, once the rest
// commands are written): nothing more is written, a request not written
// waits for the next opening.
void CloseReferencePorts();

// One tick of RSTmr (1000 ms): opens or closes each port by its box and the
// service mode, then one multimeter exchange and one supply command.
void RSTmrTimer();
// Opens the port chosen in the device's list (item i is COM<i+1>) and shows
// "Ok" or "Error!"; a failed port stays failed until the device is switched
// off and on again.
void OpnDM3068Port();
void OpnM8812Port();
// One multimeter exchange: takes the reply to the last query (15 or 16
// bytes), shows the reading and the mean, writes a range command or the query
// once the last command has been written.
void DM3068Xchg();
// One supply command: the first pending voltage, output-on or output-off
// request, once the last command has been written.
void M8812Snd();

// Click handlers of the manual buttons (one routine per family, by index):
// a range of the multimeter (0..10, ButtonDM3068200mVClick ..
// DM306810AClick), a voltage of the supply with its output on (0..17,
// Button_M8812250mVClick ..), the supply's output off.
void DmmRngClick(int range);
void PsVClick(int index);
void Button_M8812OffClick();
// Binds the manual buttons of both boxes.
void bindReferenceHandlers();

// A reference port: closed, open, or failed (its last open failed, or its
// line hung up or failed since).
enum class RefPortState { Closed, Open, Failed };
RefPortState DmmPortState();
RefPortState PsPortState();
// Bytes received from the multimeter that no exchange has taken yet.
std::size_t DmmPendingBytes();
// Both reference ports have written every command handed to them (tests
// that step the ticks faster than a second wait for it).
bool ReferenceCommandsWritten();
