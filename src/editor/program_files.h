#pragma once
// Program files: a channel's typed program and task settings in a text file
// of 548 lines, and copying the task of the previous channel.
#include <QStringList>
#include <functional>

// Lines of a program file: 11 per program row (48 rows), then the 20 task
// settings.
constexpr int kProgramFileLines = 548;

// The program file lines of channel ch's stored task (integers and flags in
// decimal, texts as typed).
QStringList ProgramFileLines(int ch);
// True when lines holds at least a whole program file whose number lines all
// convert; lines after the last one are ignored.
bool ProgramLinesValid(const QStringList& lines);
// Stores valid program file lines into channel ch's task (a flag other than
// 0 is stored as 1). Does nothing when the lines are not valid.
void StoreProgramLines(int ch, const QStringList& lines);

// "Save...": writes the selected channel's task, as the editor shows it, to
// the file chosen in the save dialog.
void B_PrgSaveClick();
// "Load...": reads the file chosen in the open dialog, checked whole before
// anything is stored, into the selected channel and the editor.
void B_PrgLoadClick();
// "As previous CH...": after a Yes, copies the previous channel's stored task
// (not its master flag or result files) into the selected channel; either way
// the editor shows the selected channel's stored task again.
void B_PrgLkPrvsClick();

// Refresh of the pages after a load or a copy (installed by the start-up).
extern std::function<void()> refreshPages;
