#pragma once
// Key filters of the numeric edit fields: a swallowed key becomes QChar(0).
#include <QChar>

// Digits and backspace.
void Edit_KeyPress(QChar& key);
// Digits, backspace and '.'.
void Edit_KeyPress_Point(QChar& key);
// Digits, backspace, '.' and '-'; a key let through asks for chart redraws.
void Edit_KeyPress_PointMns(QChar& key);
