#pragma once
// The window scheme's button face (the application palette's Button role)
// set to a colour no fixed colour of the program has, for as long as the
// object lives; the palette before it comes back at its end.
#include <QApplication>
#include <QColor>
#include <QPalette>

class SchemeButtonFace {
 public:
  explicit SchemeButtonFace(const QColor& face) : saved_(QApplication::palette()) {
    QPalette p = saved_;
    p.setColor(QPalette::Button, face);
    QApplication::setPalette(p);
  }
  ~SchemeButtonFace() { QApplication::setPalette(saved_); }
  SchemeButtonFace(const SchemeButtonFace&) = delete;
  SchemeButtonFace& operator=(const SchemeButtonFace&) = delete;

 private:
  QPalette saved_;
};
