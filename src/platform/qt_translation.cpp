/*
 * Switches Qt's Russian texts on or off through one shared translator, with a flag that keeps
 * repeated calls from installing it twice.
 */
#include "platform/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace plat {

namespace {

// Loaded once, on the first switch to Russian; kept while the program runs.
QTranslator* russianTranslator() {
  static QTranslator* translator = [] {
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      delete t;
      // The static keeps this null too, so a failed load is not tried again.
      return static_cast<QTranslator*>(nullptr);
    }
    return t;
  }();
  return translator;
}

bool g_installed = false;

}  // namespace

bool setQtRussian(bool russian) {
  if (!QCoreApplication::instance()) return false;
  if (!russian) {
    // Testing the flag first means that choosing English before any Russian loads nothing.
    if (g_installed) QCoreApplication::removeTranslator(russianTranslator());
    g_installed = false;
    return true;
  }
  QTranslator* t = russianTranslator();
  if (!t) return false;
  if (!g_installed) g_installed = QCoreApplication::installTranslator(t);
  return g_installed;
}

}  // namespace plat
