// The extension a save dialog gives a name typed without one follows the
// filter the user chose.
#include <gtest/gtest.h>

#include "platform/dialogs.h"

namespace {

TEST(SaveExtension, TheChosenFilterNamesItTheDefaultServesAllFiles) {
  const QString programs = QStringLiteral("Programmes (*.prg)|*.prg");
  const QString two = QStringLiteral("Tables (*.csv)|*.csv|Text (*.txt)|*.txt");
  const QString withAll = QStringLiteral("Results (*.txt)|*.txt|All files (*.*)|*.*");
  const QString several = QStringLiteral("Tables (*.csv;*.txt)|*.csv;*.txt");
  const struct {
    const char* path;
    QString filter;
    int chosen;
    const char* defaultExt;
    const char* expected;
  } cases[] = {
      {"/tmp/prog", programs, 0, "txt", "/tmp/prog.prg"},       // the filter's, not the default
      {"/tmp/prog.txt", programs, 0, "txt", "/tmp/prog.txt"},   // a typed extension stays
      {"/tmp/a.b/prog", programs, 0, "", "/tmp/a.b/prog.prg"},  // a dot in a folder is no extension
      {"/tmp/t", two, 1, "csv", "/tmp/t.txt"},                  // the second filter chosen
      {"/tmp/t", two, 0, "txt", "/tmp/t.csv"},
      {"/tmp/r", withAll, 1, "txt", "/tmp/r.txt"},  // all files: the default
      {"/tmp/r", withAll, 1, "", "/tmp/r"},         // all files, no default
      {"/tmp/r", QStringLiteral("All (*)|*"), 0, "dat", "/tmp/r.dat"},
      {"/tmp/s", several, 0, "txt", "/tmp/s.txt"},   // several: the default among them
      {"/tmp/s", several, 0, "bin", "/tmp/s.csv"},   // else the first
      {"/tmp/x", programs, 5, "txt", "/tmp/x.txt"},  // no such filter: as all files
      {"/tmp/x", QString(), 0, "", "/tmp/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        plat::savePathWithExtension(QString::fromLatin1(c.path), c.filter, c.chosen, QString::fromLatin1(c.defaultExt)),
        QString::fromLatin1(c.expected))
        << c.path << " filter " << c.filter.toStdString() << " #" << c.chosen;
}

}  // namespace
