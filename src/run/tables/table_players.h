#pragma once
// Players of the four table profiles. Called for a channel (0..11) just
// before a poll to its device is built: a table plays while its start was
// asked for (by the device's start flag or by the PC-run sequencer) and the
// channel runs that table's step; its value at the elapsed time, interpolated
// between the neighbouring data lines and scaled, is left in TblVl in device
// units, and TblPly says that it plays. At the table's end, when the channel
// leaves the step, on the device's stop flag or on a value out of range, the
// table stops and its value goes back to 0.
void ExecTblU(int ch);
void ExecTblI(int ch);
void ExecTblP(int ch);
void ExecTblR(int ch);

// The player of table k (kTblU .. kTblR) for channel ch.
void ExecTbl(int k, int ch);

// Device units per V, A, W or Ohm of table k's value under the applied model.
double tableUnitFactor(int k);
