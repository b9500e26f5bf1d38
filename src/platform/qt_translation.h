#pragma once
// Qt's own texts (the buttons of message boxes, the labels and buttons of the
// file and colour dialogs) in the interface language: the distribution's
// Russian translation of Qt installed while Russian is chosen, removed for
// English.

namespace plat {

// Installs Qt's Russian translation when `russian` is set and removes it
// otherwise. False when the Russian translation could not be loaded: Qt's
// texts then stay English.
bool setQtRussian(bool russian);

}  // namespace plat
