/*
 * Replaces all the current texts at once with a copy of one language's table.
 */
#include "lang/msg_table.h"

std::array<QString, kMsgSlots> MsgTxt;

void SetMsgTxtEnglish() { MsgTxt = EnglishMsgTexts(); }

void SetMsgTxtRussian() { MsgTxt = RussianMsgTexts(); }
