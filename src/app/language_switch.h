#pragma once
// The language switch: English (item 0 of the language list) or Russian (item 1).

// Puts the interface into the language the list shows: every caption the
// caption tables name, the file dialogs, the application title, the message
// table, the worded items of the fixed lists and the program rows' labels;
// with no item selected only the common tail runs. The tail rewrites the
// program rows' step and ESR lists from the message table, relabels the
// history rows and re-applies the device model (ports untouched).
void SetLngTxts();

// The language list's change handler: the switch, then one page refresh so
// that the refreshed texts follow at once, then both charts built again
// (their titles and axis captions follow too).
void ComboBLngChange();

// Selects the stored language (0 or 1; any other value selects English)
// without running the list's change handler.
void SetStoredLanguage(int stored);
