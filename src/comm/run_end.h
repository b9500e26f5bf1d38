#pragma once
// The end of a run as every link's decoder closes it.

// Channel or instrument ch (0..11) has run and is idle with nothing left to
// read out: its pending end text goes, after an empty line, into both line
// buffers and both result files (reopened for appending when the minute's
// close closed them; a RAW file only while the cycle's lines go to it), after
// any line still held for them; its result paths are emptied, its object
// name too when it ran, and its files are closed.
void CloseFinishedRun(int ch);
