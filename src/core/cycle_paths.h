#pragma once
// The RAW file of each saved cycle: its path is the test's RAW path with its
// last 12 characters the cycle in eight digits and ".txt" (the result-file
// choice of the run folder makes such names; the journal and the writers
// move between a test's cycles by them). Pure functions of the path.
#include <QString>
#include <cstdint>
#include <optional>

// The RAW path of cycle n of the test whose RAW path is `path`: its last 12
// characters replaced by n in eight digits and ".txt".
QString rawPathOfCycle(const QString& path, int32_t n);
// The cycle a RAW path names (eight digits before ".txt"); nothing for a
// path that names none.
std::optional<int32_t> cycleOfRawPath(const QString& path);
