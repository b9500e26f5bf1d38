#pragma once
// Result files of a month-long test, as the five-value writer writes them:
// a RAW file of one cycle of records a second whose values wander as a
// device's do, and a CLK file of cycles of four step lines and a cycle line;
// the settings of twelve channels recording into them.
// Used by the long-run benchmark and the program's measurement tool.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

#include "editor/program_state.h"
#include "editor/step_state.h"
#include "lang/msg_table.h"
#include "platform/cp1251.h"
#include "run/result_state.h"
#include "run/results/raw_lines.h"
#include "run/writer_state.h"

namespace monthfiles {

// Cycle `cycle`, step 3 (mode 13), `lines` records a second from 1 s on;
// with `wider`, each record line that many characters wider than the
// program writes it (as another program or an editor can leave it: no line
// the program takes for a record).
inline bool writeRawFile(const QString& path, int lines, int32_t cycle = 1, int wider = 0) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray chunk;
  auto put = [&](const QString& line) {
    chunk += plat::toCp1251(line);
    chunk += "\r\n";
    if (chunk.size() > (1 << 20)) {
      f.write(chunk);
      chunk.clear();
    }
  };
  put(QStringLiteral("QVMB12 127.0.0.1 channel 1"));
  put(QStringLiteral("Object: cell 1"));
  put(EnglishMsgTexts()[199]);
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  };
  double q = 0, e = 0;
  for (int k = 0; k < lines; ++k) {
    const double u = 3.7 - k * 1e-7 + noise() * 0.004;
    const double i = -1.5 + noise() * 0.002;
    q += i / 3600.0;
    e += u * i / 3600.0;
    put(RwLnHeadB(cycle, 3, 13, 0, 1.0 + k, u, i, 25.0 + noise(), 0.012 + noise() * 0.0005) + RwLnTailB(q, e) +
        QString(wider, u'0'));
  }
  f.write(chunk);
  return f.flush();
}

inline bool writeClkFile(const QString& path, int lines) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  auto num = [](double v, int decimals, int width) { return QString::number(v, 'f', decimals).rightJustified(width, QLatin1Char(' ')); };
  QByteArray chunk = "QVMB12 1.0\r\nChannel 1\r\nStarted\r\n" + plat::toCp1251(EnglishMsgTexts()[209]) + "\r\n";
  for (int c = 1, n = 0; n < lines; ++c) {
    const QString tail = num(3.7, 3, 7) + num(0.5, 3, 7) + num(20 + c % 17, 1, 5) + num(12.5, 2, 7) + num(1 + c % 7 * 0.01, 3, 7) +
                         num(4.5, 3, 7) + num(10, 2, 8) + num(20, 2, 7) + num(30, 2, 7) + num(0.002, 4, 8) + num(99.5, 2, 6) +
                         num(90.25, 2, 6);
    for (int s = 1; s <= 4 && n < lines; ++s, ++n) chunk += plat::toCp1251(num(c, 0, 7) + num(s, 0, 6) + num(1.5, 2, 9) + tail) + "\r\n";
    if (n++ < lines) chunk += plat::toCp1251(num(c, 0, 7) + QStringLiteral("  GNRL") + num(6, 2, 9) + tail) + "\r\n";
    if (chunk.size() > (1 << 20)) {
      f.write(chunk);
      chunk.clear();
    }
  }
  f.write(chunk);
  return f.flush();
}

// Files of twelve channels in `dir` that a program records into
// (recordIntoMonthFiles): RAW files of cycle 1, `rawLines` lines each, and
// CLK files of 50 lines.
inline bool writeMonthFiles(const QString& dir, int rawLines) {
  for (int ch = 0; ch < 12; ++ch) {
    const QString name = QStringLiteral("%1/cell%2-").arg(dir).arg(ch + 1);
    if (!writeRawFile(name + QStringLiteral("00000001.txt"), rawLines) || !writeClkFile(name + QStringLiteral("CLK.txt"), 50))
      return false;
  }
  return true;
}

// The stored values of a program whose channels (all twelve unless named)
// record into such files in `dir` (cell1-00000001.txt, cell1-CLK.txt, ...,
// cycle 1 of a test of 1,000 cycles), for a start-up to play in.
inline void recordIntoMonthFiles(const QString& dir,
                                 const std::vector<int>& channels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
  for (int ch : channels) {
    const QString name = QStringLiteral("%1/cell%2-").arg(dir).arg(ch + 1);
    RwFlPth[ch] = name + QStringLiteral("00000001.txt");
    CkFlPth[ch] = name + QStringLiteral("CLK.txt");
    RwSvOn[ch] = 1;
    ChResF[ch] = 1;
    ChClkSt[ch] = 1000;
    KpBfLstClk[ch] = 1;
  }
}

}  // namespace monthfiles
