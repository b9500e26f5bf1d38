#pragma once
// The reference multimeter, the programmable supply and the calibrator switch
// as the run control and the procedures see them. The procedures never touch
// the ports or the switch socket: they set request flags and radio buttons and
// read the readings back.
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
// Closes the multimeter and supply ports (window close).
void CloseReferencePorts();
