// The program: one main window, run until it closes.
#include "app/program_run.h"

int main(int argc, char** argv) { return runProgram(argc, argv); }
