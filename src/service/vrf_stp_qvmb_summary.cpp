#include "service/vrf_stp_qvmb_summary.h"

#include "core/channels.h"
#include "core/format.h"
#include "service/service_state.h"

namespace {

constexpr int kGroups = 7;

// Per summary group: its section title and its label among the device lines.
constexpr const char* kSectionTitle[kGroups] = {
    "Все служебные параметры",
    "Напряжение на Объекте",
    "Ток через Объект. Поддиапазон 3 (младший)",
    "Ток через Объект. Поддиапазон 2",
    "Ток через Объект. Поддиапазон 1",
    "Ток через Объект. Поддиапазон 0 (старший)",
    "Температура Объекта",
};
constexpr const char* kDeviceLabel[kGroups] = {
    "Служебные параметры:         ",
    "Напряжение на Объекте:       ",
    "Ток через Объект. Под-н 3:   ",
    "Ток через Объект. Под-н 2:   ",
    "Ток через Объект. Под-н 1:   ",
    "Ток через Объект. Под-н 0:   ",
    "Температура Объекта          ",
};

const QString& separator() {
  static const QString s = QStringLiteral("##########################################");
  return s;
}

// "Канал  1: " .. "Канал 16: ": ten characters, so the numbers stand under the column heads.
QString channelLabel(int n) {
  return QStringLiteral("Канал ") + PadLSpc(QString::number(n), 2) + QStringLiteral(": ");
}

// The mean and the maximum, each six characters, one blank between.
QString meanAndMax(double mean, double max) { return FltToStrD6(mean) + QLatin1Char(' ') + FltToStrD6(max); }

}  // namespace

QStringList VrfQvmBSummaryLines(const std::array<bool, kVrfChannelBoxes>& checked) {
  QStringList out;
  out << separator() << QStringLiteral("СВОДНЫЕ ДАННЫЕ ПО ПАРАМЕТРАМ");
  for (int k = 0; k < kGroups; ++k) {
    out << QString::fromUtf8(kSectionTitle[k]) << QStringLiteral("          Сред.% Макс.%");
    for (int n = 1; n <= kVrfChannelBoxes; ++n) {
      if (!checked[static_cast<std::size_t>(n - 1)]) continue;
      // A box above the store's channels has no cells: its line shows zeros.
      double mean = 0.0, max = 0.0;
      if (n <= kChannels) {
        const auto c = static_cast<std::size_t>(n - 1);
        mean = VrfSmryTbl[static_cast<std::size_t>(k + kGroups)][c];
        max = VrfSmryTbl[static_cast<std::size_t>(k)][c];
      }
      out << channelLabel(n) + meanAndMax(mean, max);
    }
  }
  out << separator() << QStringLiteral("СВОДНЫЕ ДАННЫЕ ПО ПРИБОРУ") << QStringLiteral("                             Сред.% Макс.%");
  for (int k = 0; k < kGroups; ++k)
    out << QString::fromUtf8(kDeviceLabel[k]) + meanAndMax(VrfDvcMax[static_cast<std::size_t>(k + kGroups)], VrfDvcMax[static_cast<std::size_t>(k)]);
  return out;
}
