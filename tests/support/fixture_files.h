#pragma once
// Writing the files a test prepares (a settings file, a program, a table, a
// result file to read back) so that a file cut short never passes for a
// whole one: every write and the close are checked, and the reason of a
// failure is the system's, read right after the call that failed. A full
// disk is named as such in words of our own ("the disk is full"), whatever
// language the system's texts are in.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

enum class FixtureWrite { Replace, Append };

// The system's text for error number err; for ENOSPC and EDQUOT followed by
// "(the disk is full)".
QString systemError(int err);

// Writes bytes to path, replacing the file or appending to it. An empty text
// when every byte is in the file; else why not, with how many bytes went in.
QString writeWhole(const QString& path, const QByteArray& bytes, FixtureWrite mode = FixtureWrite::Replace);

// writeWhole as a test's check: ASSERT_TRUE(writeFixture(...)) stops the
// test with the reason when the file could not be written whole.
::testing::AssertionResult writeFixture(const QString& path, const QByteArray& bytes,
                                        FixtureWrite mode = FixtureWrite::Replace);
