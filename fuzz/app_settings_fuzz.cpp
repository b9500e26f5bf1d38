// Arbitrary bytes as the settings file, loaded into the started program as
// at start (Settings.bi1, no backup). Whatever loaded is saved and loaded
// again: the second save must give the very lines of the first, so a stored
// value survives every later start.
#include <cstddef>
#include <cstdint>

#include "app/model_switch.h"
#include "core/file_limits.h"
#include "file_fuzz_support.h"
#include "form/page_settings.h"
#include "settings/settings.h"
#include "settings/settings_state.h"

using namespace fuzzsupport;

namespace {

QStringList savedLines() {
  SvSttngs();
  QStringList lines;
  if (!plat::loadLines(file(QStringLiteral("Settings.bi1")), lines, kSettingsFileMaxBytes)) std::abort();
  return lines;
}

// The first start's settings and those of another model with a typed name.
void writeSeeds() {
  SvSttngs();
  copySeed(file(QStringLiteral("Settings.bi1")), QStringLiteral("settings-first-start"));
  MF->Settings.ComboBoxDTp->setItemIndex(7);
  ApplyDvcTp(0);
  MF->Settings.Edit_QVM_IP->setText(QStringLiteral("127.0.0.2"));
  SvSttngs();
  copySeed(file(QStringLiteral("Settings.bi1")), QStringLiteral("settings-qvmh2"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return startOrWriteSeeds(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  QFile::remove(file(QStringLiteral("Settings.bi2")));
  writeBytes(file(QStringLiteral("Settings.bi1")), data, size);
  LdSttngs();
  const QStringList first = savedLines();
  LdSttngs();
  const QStringList second = savedLines();
  if (first != second) {
    for (qsizetype i = 0; i < std::min(first.size(), second.size()); ++i)
      if (first[i] != second[i]) {
        std::fprintf(stderr, "settings line %lld: saved \"%s\", then \"%s\"\n", static_cast<long long>(i),
                     qPrintable(first[i]), qPrintable(second[i]));
        break;
      }
    std::abort();
  }
  return 0;
}
