#pragma once
// Fixed-width number texts and path labels of result files, panels and
// charts. Their exact output matters: result files are read back by column.
#include <QString>

// Left padding with blanks or zeros up to width (never cuts; at most 1000 characters).
QString PadLSpc(const QString& text, int width);
QString PadLZr(const QString& text, int width);

// floor(x + 0.5): halves go up towards plus infinity (codes of the device frames).
double RndHlfUp(double x);

// Fixed-point text of x with `decimals` decimals (0..18): the value is first
// reduced to `significant` significant digits (1..18), then rounded half away
// from zero on that decimal value (11.95, stored as 11.9499999999999993,
// gives "12.0" at ten digits); '.' as separator, no grouping, never "-0";
// "NAN", "INF", "-INF" for values without digits. Every number text of the
// program that rounds decimals goes through this one routine.
QString roundedFixed(double x, int significant, int decimals);
// roundedFixed at 18 significant digits.
QString FltToFixed(double x, int decimals);

QString FltToStrW5(double x);
QString FltToStrW6(double x);
QString FltToStrW8(double x);
QString FltToStrD4(double x);
QString FltToStrD6(double x);
QString FltToStrD7(double x);
QString FltToStrD8(double x);
QString FltToStrW5T(double x);
QString FltToStrW6T(double x);
QString FltToStrW8T(double x);

// A path fitted to a label of the given pixel width.
QString ShrtFlPath(const QString& path, int widthPx, const QString& noPath);
