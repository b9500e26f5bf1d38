#pragma once
// The page-refresh sections of the "Tables", "Charts", "Results",
// "Analysis" and "Postprocessing" pages and the hidden debug labels, each
// run by RfrshFrm on every call once the settings are ready.

// "Tables": file and value labels, the twelve scale fields into TblRec with
// the values for execution, TblWrk, and the lock of each table's controls.
void RfrshTblPg();
// "Charts": the sixteen RAW-chart limit fields into ChrtRwLmt.
void RfrshChrtRwLmt();
// "Results": the line buffers of the checked result group visible, every other hidden.
void RfrshRsltPg();
// "Analysis": the sixteen analysis-chart limit fields into ChrtCkLmt.
void RfrshChrtCkLmt();
// "Postprocessing": layout lock, the six fields, file and title labels, buttons.
void RfrshPstPg();
// The twelve debug labels of the hidden debug group.
void RfrshDbgLbls();
