#pragma once
// The language switch: English (item 0 of the language list) or Russian (item 1).

// Sets the message table, the captions and the list items in the chosen
// language, then re-applies the device model (without touching ports).
void SetLngTxts();
