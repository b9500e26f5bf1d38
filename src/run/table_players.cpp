/*
 * The four table players do nothing here; calling one changes no state.
 */
#include "run/table_players.h"

void ExecTblU(int) {}
void ExecTblI(int) {}
void ExecTblP(int) {}
void ExecTblR(int) {}
