/*
 * Moves the process into dir_, and out before dir_ is deleted.
 */
#include "temp_dir.h"

#include <QDir>

ScopedWorkDir::ScopedWorkDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
ScopedWorkDir::~ScopedWorkDir() { QDir::setCurrent(previous_); }
