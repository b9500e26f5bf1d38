#pragma once
// Lists and captions built from the message table in the current language.
#include <QStringList>

// Items of the step-kind list of program row `row` (0..47) for the current
// model line, taken from the message table.
QStringList StepKindItems(int row);
// Items of the ESR-period lists of the program rows.
QStringList EsrPeriodItems();
// Caption of the file button of history row n (0..7): "F1..." .. "F8...".
QString HistoryFileButtonCaption(int n);
// Items of the chart source lists: "Not", the eight history files, then the
// first `count` channels ("Ch 1".."Ch 12") or, for the instrument models, the
// twelve instruments.
QStringList ChartSourceItems(bool instruments, int count);
