#pragma once
#include <QStringList>
// The language switch: English (item 0 of the language list) or Russian (item 1).

// Sets the message table, the captions and the list items in the chosen
// language, then re-applies the device model (without touching ports).
void SetLngTxts();
// Items of the step-kind list of program row `row` (0..47) for the current
// model line, taken from the message table.
QStringList StepKindItems(int row);
// Items of the ESR-period lists of the program rows.
QStringList EsrPeriodItems();
// Caption of the file button of history row n (0..7): "F1..." .. "F8...".
QString HistoryFileButtonCaption(int n);
