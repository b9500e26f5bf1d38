#pragma once
// Making a control of the form at its designed place, with or without the
// object name by which the language switch and the settings find it.
#include <QString>
#include <QWidget>
#include <utility>

namespace formctl {

template <class C, class... Args>
C* make(QWidget* parent, int left, int top, int width, int height, Args&&... args) {
  auto* c = new C(parent, std::forward<Args>(args)...);
  c->setBounds(left, top, width, height);
  return c;
}

template <class C>
C* named(C* control, const QString& name) {
  control->setObjectName(name);
  return control;
}

template <class C, class... Args>
C* place(const QString& name, QWidget* parent, int left, int top, int width, int height, Args&&... args) {
  return named(make<C>(parent, left, top, width, height, std::forward<Args>(args)...), name);
}

}  // namespace formctl
