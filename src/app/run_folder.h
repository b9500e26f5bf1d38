#pragma once
// One program per run folder: the folder the program is started from holds
// its settings and names its result files, and two programs there would
// both write them (each judging the files by its own buffers).

// Takes the run folder (the current folder) for this program for the rest
// of its life. When another program holds it, says so in a message (in the
// language the settings there keep) and on the standard error, and gives
// false: the caller ends without having changed anything in the folder. The
// message tells a program that runs there from one whose end has begun and
// which has not gone yet (markRunFolderEnding). A folder whose file system
// takes no lock runs unguarded.
bool claimRunFolder();

// The program's end has begun: a start in its folder from now on is told
// that the program there is ending. The mark goes with the process.
void markRunFolderEnding();
