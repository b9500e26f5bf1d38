#pragma once
// Players of the four table profiles: keep each table's playing flag and set
// value of a channel current.
void ExecTblU(int ch);
void ExecTblI(int ch);
void ExecTblP(int ch);
void ExecTblR(int ch);
