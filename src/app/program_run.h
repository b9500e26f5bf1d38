#pragma once
// The program from its start to its end, as its entry runs it.
#include <functional>

// Runs the program with the process's arguments and gives its exit status.
// `shown`, when given, runs once from the event loop after the window
// shows: a tool that plays a person on the program itself starts there.
int runProgram(int argc, char** argv, const std::function<void()>& shown = {});
