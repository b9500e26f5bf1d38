#pragma once
// The message table: the 385 texts, by slot, that code shows, joins with other
// text, compares or writes into files, in the current interface language.
// Readers take MsgTxt[slot] at the moment they use it and keep no reference.
#include <QString>

#include <array>

constexpr int kMsgSlots = 385;

// Current texts. Empty until the first fill; written only by the two fills below.
extern std::array<QString, kMsgSlots> MsgTxt;

// Give every slot its English / Russian text (each slot exactly once).
void SetMsgTxtEnglish();
void SetMsgTxtRussian();

// The fixed texts of each language, built on first use.
const std::array<QString, kMsgSlots>& EnglishMsgTexts();
const std::array<QString, kMsgSlots>& RussianMsgTexts();
