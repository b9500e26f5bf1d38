// The points, counts, sums and axes both charts give for a table of buffers
// and display settings, compared bit for bit with digests taken from the
// charts as they computed them by re-reading every line of their buffers.
// However the buffers and the chart data beside them are held, what the
// charts show must not change.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "analysis_fixture.h"
#include "core/device_models.h"
#include "editor/step_state.h"
#include "editor/program_state.h"
#include "charts/analysis_chart.h"
#include "charts/charts.h"
#include "charts/charts_state.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "lang/msg_table.h"
#include "raw_chart_fixture.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/results/result_headers.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "support/temp_dir.h"

namespace {

// FNV-1a over the bytes of what a chart shows.
class Digest {
 public:
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h_ ^= b[i];
      h_ *= 0x100000001b3ULL;
    }
  }
  void real(double v) {
    bytes(&v, sizeof v);
    ++reals_;
  }
  int64_t reals() const { return reals_; }
  void integer(int64_t v) { bytes(&v, sizeof v); }
  void text(const QString& s) { bytes(s.utf16(), static_cast<size_t>(s.size()) * 2); }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
  int64_t reals_ = 0;
};

QString num(double v, int width, int decimals) { return QString::number(v, 'f', decimals).rightJustified(width, QLatin1Char(' ')); }

// One ampere-layout RAW line with a step number of its own.
QString amp(int cycle, int step, double t, double u, double i, double temp, double esr, double q, double e) {
  return QString::number(cycle).rightJustified(7) + QString::number(step).rightJustified(3) + QStringLiteral("DCC") + num(t, 9, 2) +
         num(u, 7, 3) + num(i, 7, 3) + num(temp, 5, 1) + num(esr, 7, 2) + num(q, 7, 3) + num(e, 7, 3);
}
// One milliampere-layout RAW line: I in mA, ESR in R, Q in mAh, E in mWh.
QString milli(int cycle, int step, double t, double u, double imA, double esr, double qmAh, double emWh) {
  return QString::number(cycle).rightJustified(7) + QString::number(step).rightJustified(3) + QStringLiteral("CHC") + num(t, 9, 1) +
         num(u, 7, 3) + num(imA, 8, 1) + num(esr, 7, 4) + num(qmAh, 9, 2) + num(emWh, 9, 2);
}

const QString kRawAmpTitle = QStringLiteral("  Cycle  Step   Time,s    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh");
const QString kRawMilliTitle = QStringLiteral("  Cycle  Step   Time,m    U,V    I,mA  ESR,R    Q,mAh    E,mWh");
const QString kRawClockTitleRu = QStringLiteral("   Цикл   Шаг    Время    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh");

// Cycle 5 in three steps whose time and Q/E columns start again, with blank
// lines between the steps, lines of cycles 4 and 6 among them, lines whose
// fields do not convert, charge and discharge lines, ESR 0 and not 0.
QStringList ampMixed() {
  QStringList l{QStringLiteral("Object: cell 7"), QStringLiteral("Limits"), kRawAmpTitle};
  l << amp(4, 1, 1, 3.9, -1, 20, 0, -0.01, -0.04) << amp(4, 1, 2, 3.8, -1, 20, 0, -0.02, -0.08);
  double q = 0, e = 0;
  for (int k = 0; k < 140; ++k) {
    const double t = k * 0.7;
    q += 0.0013;
    e += 0.0049;
    l << amp(5, 1, t, 3.6 + (k % 9) * 0.011, 1.25 + (k % 5) * 0.01, 21 + (k % 7) * 0.3, k % 4 ? 12.5 + k * 0.01 : 0, q, e);
  }
  l << QString();
  q = e = 0;
  for (int k = 0; k < 90; ++k) {
    const double t = 0.3 + k * 1.1;
    q -= 0.0021;
    e -= 0.0077;
    l << amp(5, 2, t, 4.1 - k * 0.004, -2.5 + (k % 3) * 0.01, 24.5, 15 + (k % 11) * 0.1, q, e);
    if (k == 40) l << amp(6, 1, 3, 3.3, -1, 20, 0, 0, 0);
    if (k == 50) {
      QString badU = amp(5, 2, t + 0.5, 3.9, -2.5, 24, 15, q, e);
      badU.replace(22, 7, QStringLiteral("   x.yz"));
      l << badU;
    }
    if (k == 60) {
      QString badTime = amp(5, 2, t + 0.5, 3.9, -2.5, 24, 15, q, e);
      badTime.replace(13, 9, QStringLiteral("   12:x5 "));
      l << badTime;
    }
    if (k == 70) l << amp(5, 2, t + 0.2, 3.9, -2.5, 24, 15, q, e).left(50);
  }
  l << QString();
  q = e = 0;
  for (int k = 0; k < 60; ++k) {
    q += 0.0005;
    e += 0.0019;
    l << amp(5, 3, 0.25 + k * 2.35, 3.7, 0.5 - (k % 2), 22, 0, q, e);
  }
  return l;
}

// The previous cycle of ampMixed: cycle 4, 3000 lines with a restart.
QStringList ampPrevious() {
  QStringList l{QStringLiteral("Object: cell 7"), kRawAmpTitle};
  double q = 0, e = 0;
  for (int k = 0; k < 3000; ++k) {
    if (k == 1800) q = e = 0;
    const double t = k < 1800 ? k * 0.9 : (k - 1800) * 0.9 + 0.1;
    q += 0.00031;
    e -= 0.00117;
    l << amp(4, k < 1800 ? 1 : 2, t, 3.5 + (k % 13) * 0.007, k < 1800 ? -0.75 : 0.75, 23.5, 11.25, q, e);
  }
  return l;
}

// Milliampere layout in minutes: two steps, sums in mAh and mWh.
QStringList milliSteps() {
  QStringList l{QStringLiteral("Object: cell 3"), kRawMilliTitle};
  double q = 0, e = 0;
  for (int k = 0; k < 400; ++k) {
    q -= 0.37;
    e -= 1.41;
    l << milli(2, 1, k * 0.1, 3.9 - k * 0.001, -1500.0 + k % 7, 0.051 + (k % 3) * 0.0003, q, e);
  }
  l << QString();
  q = e = 0;
  for (int k = 0; k < 300; ++k) {
    q += 0.29;
    e += 1.07;
    l << milli(2, 2, 0.05 + k * 0.1, 3.5 + k * 0.001, 750.0, 0, q, e);
  }
  return l;
}

// The clock time column in its three forms, Russian title.
QStringList clockForms() {
  QStringList l{QStringLiteral("Объект"), kRawClockTitleRu};
  auto at = [](int k, const QString& time) {
    QString line = amp(3, 1, 0, 3.6 + k * 0.01, -1.0, 20, 10, -0.001 * k, -0.004 * k);
    line.replace(13, 9, time);
    return line;
  };
  for (int k = 0; k < 50; ++k) l << at(k, QStringLiteral("%1:%2").arg(k, 3).arg(QString::number(10 + k * 0.37, 'f', 2), 5, QLatin1Char('0')));
  for (int k = 0; k < 50; ++k) l << at(k, QStringLiteral("%1:%2:%3").arg(1 + k / 30, 3).arg(k % 60, 2, 10, QLatin1Char('0')).arg(k % 50, 2, 10, QLatin1Char('0')));
  for (int k = 0; k < 50; ++k) l << at(k, QStringLiteral("%1:%2").arg(100 + k, 6).arg(k % 60, 2, 10, QLatin1Char('0')));
  return l;
}

// A long cycle of 25,000 lines with fractional times (sums that round on
// the way) and a restart every 4,000 lines.
QStringList longCycle() {
  QStringList l{QStringLiteral("Object: long"), kRawAmpTitle};
  double q = 0, e = 0;
  for (int k = 0; k < 25000; ++k) {
    if (k % 4000 == 0) q = e = 0;
    const double t = (k % 4000) * 0.3 + 0.1;
    q -= 0.000173;
    e -= 0.000641;
    l << amp(7, k / 4000, t, 4.2 - (k % 4000) * 0.00011, -1.0 - (k % 17) * 0.003, 25 + (k % 10) * 0.1, 12 + (k % 5) * 0.25, q, e);
  }
  return l;
}

class ChartResults : public charttest::RawChartTest {
 protected:
  void SetUp() override {
    RawChartTest::SetUp();
    const QStringList sources = ChartSourceItems(false, 12);
    for (auto* c : form->Analysis.CmbCkGrpSrc) {
      c->setItems(sources);
      c->setItemIndex(0);
    }
    form->Charts.GroupBChrtRw->setBounds(0, 0, 900, 500);
    ChrtRwLmt = kRawLimits;
    ChrtCkLmt = {{{0, 60}, {0, 300}, {0, 6}, {0, 12}, {0, 120}, {-1, 1}, {80, 100}, {80, 100}}};
    ChrtCkRdy = 1;
  }
  static constexpr std::array<std::array<double, 2>, 8> kRawLimits = {{{0, 5}, {-3, 3}, {-10, 10}, {0, 60}, {0, 10}, {-1, 1}, {-4, 4}, {0, 50}}};

  void rawBuffer(int slot, const QStringList& lines, int cycle) {
    form->Results.MemoRw[slot]->setLines(lines);
    ChrtRwSt.Clk[slot] = cycle;
  }

  // What the RAW chart shows after a rebuild.
  static void digestRaw(Digest& d) {
    for (const auto& axis : ChrtRwPnt) {
      for (int s = 0; s < 32; ++s) {
        d.integer(axis.Cnt[s]);
        for (int i = 0; i < axis.Cnt[s]; ++i) {
          d.real(axis.XVl[s][i]);
          d.real(axis.YVl[s][i]);
        }
      }
    }
    for (int s = 0; s < 40; ++s) {
      d.integer(ChrtRwSt.LnCnt[s]);
      d.integer(ChrtRwSt.DcmStp[s]);
      d.integer(ChrtRwSt.DcmCnt[s]);
    }
    for (const auto& r : ChrtRwAxRng) {
      d.real(r[0]);
      d.real(r[1]);
    }
    for (int32_t g : ChrtRwGrd) d.integer(g);
    d.real(ChrtRwTmDiv);
    // The captions the rebuild writes: title and bottom axis.
    d.text(MF->Charts.LabelChrtRwNm->caption() + u'|' + MF->Charts.LabelChrtRwBAxNm->caption());
  }

  // Rebuilds the RAW chart under every display mode, cap, bottom parameter
  // and set of Y parameters given, folding each result into one digest.
  uint64_t rawDigest(const std::vector<int>& caps, const std::vector<int>& bottoms, int64_t minValues = 100000) {
    static const int ySets[][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 0, 7, 8}};
    // Every run starts from the chart's start state (a rebuild leaves counts
    // of series it does not read as they were), with the slots' cycles kept.
    const auto clk = ChrtRwSt.Clk;
    ResetChartState();
    ChrtRwSt.Clk = clk;
    ChrtRwLmt = kRawLimits;
    Digest d;
    for (int mode = 0; mode < 3; ++mode) {
      page().ComboBRwClkCnt->setItemIndex(mode);
      for (int cap : caps) {
        page().ComboBRwDt->setItemIndex(cap);
        // Each bottom parameter with one of the Y sets, a different set for
        // each cap, so every pairing turns up across the caps.
        for (size_t k = 0; k < bottoms.size(); ++k) {
          const auto& y = ySets[(k + static_cast<size_t>(cap)) % 4];
          axes(y[0], y[1], y[2], y[3], bottoms[k]);
          ChrtRwUpdt();
          digestRaw(d);
        }
      }
    }
    EXPECT_GT(d.reals(), minValues);  // the settings do show points
    return d.value();
  }

  // The same lines into a buffer one at a time, as the writers add them.
  void appendRaw(int slot, const QStringList& lines, int cycle) {
    plat::Memo* memo = form->Results.MemoRw[slot];
    memo->clearLines();
    for (const QString& l : lines) memo->addLine(l);
    ChrtRwSt.Clk[slot] = cycle;
  }

  // What the analysis chart shows after a rebuild.
  static void digestAnalysis(Digest& d) {
    for (const auto& axis : ChrtCkPnt) {
      for (const auto& series : axis) {
        d.integer(series.Cnt);
        for (int i = 0; i < series.Cnt; ++i) {
          d.real(series.XVl[i]);
          d.real(series.YVl[i]);
        }
      }
    }
    for (int g = 0; g < 16; ++g) {
      d.integer(ChrtCkLnCnt[g]);
      d.integer(ChrtCkDcmStp[g]);
      d.integer(ChrtCkDcmCnt[g]);
    }
    d.real(ChrtCkXRng[0]);
    d.real(ChrtCkXRng[1]);
    d.integer(ChrtCkXDiv);
    d.integer(ChrtCkXSub);
    for (const auto& r : ChrtCkYRng) {
      d.real(r[0]);
      d.real(r[1]);
    }
  }

  uint64_t analysisDigest(const std::vector<int>& caps, int64_t minValues = 100000) {
    static const int axisSets[][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 0, 3}};
    auto& a = form->Analysis;
    Digest d;
    int k = 0;
    for (int hide = 0; hide < 4; ++hide) {
      a.CheckB_Clk0Hd->setChecked(hide & 1);
      a.CheckB_Clk1Hd->setChecked(hide & 2);
      for (int temp = 0; temp < 2; ++temp) {
        (temp ? a.RadioBCkTmp : a.RadioBCkClk)->setChecked(true);
        for (int neg = 0; neg < 2; ++neg) {
          a.CheckBmQmE->setChecked(neg);
          for (int cap : caps) {
            a.ComboBCkDt->setItemIndex(cap);
            const auto& s = axisSets[k++ % 3];
            a.ComboBChrtCkPrmL1->setItemIndex(s[0]);
            a.ComboBChrtCkPrmL2->setItemIndex(s[1]);
            a.ComboBChrtCkPrmR1->setItemIndex(s[2]);
            a.ComboBChrtCkPrmR2->setItemIndex(s[3]);
            ChrtCkUpdt();
            digestAnalysis(d);
          }
        }
      }
    }
    EXPECT_GT(d.reals(), minValues);  // the settings do show points
    return d.value();
  }
};

constexpr int kCh1 = 9, kFile1 = 1;

TEST_F(ChartResults, RawChartShowsWhatItShowedForEveryBufferAndSetting) {
  struct Case {
    const char* name;
    std::function<void()> fill;
    std::vector<int> caps, bottoms;
    uint64_t expected;
  };
  const Case cases[] = {
      {"ampere, steps, bad lines, previous cycle",
       [&] {
         rawBuffer(0, ampMixed(), 5);
         rawBuffer(20, ampPrevious(), 4);
       },
       {0, 3, 5},
       {0, 1, 3, 4, 7, 9, 10, 13},
       0xd188b9e5a3db0e64ULL},
      {"ampere, the buffer's own lines of the cycle before",
       [&] {
         rawBuffer(0, ampMixed(), 5);
         rawBuffer(20, ampMixed(), 4);
       },
       {0, 5},
       {0, 8, 9},
       0x8061754e47db4febULL},
      {"milliampere layout in minutes, sums in mAh and mWh",
       [&] {
         rawBuffer(0, milliSteps(), 2);
         rawBuffer(20, {}, -1);
       },
       {0, 3, 5},
       {0, 2, 7, 8, 9, 10, 11},
       0x0bb7e9bf8776b0daULL},
      {"clock time column",
       [&] {
         rawBuffer(0, clockForms(), 3);
         rawBuffer(20, clockForms(), 3);
       },
       {0, 4},
       {0, 5, 6, 12},
       0x17b683d223bf7457ULL},
      {"25,000 lines with restarts",
       [&] {
         rawBuffer(0, longCycle(), 7);
         rawBuffer(20, ampPrevious(), 4);
       },
       {0, 1, 2, 3, 4, 5},
       {0, 7, 9},
       0xed37b052b775fce0ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetChartState();
    for (auto* memo : form->Results.MemoRw) memo->clearLines();
    c.fill();
    // Groups: channel 1 twice, history row 1 (the long cycle), channel 2 (no cycle shown), "Not".
    rawBuffer(12, longCycle(), 7);
    rawBuffer(1, ampMixed(), -1);
    source(0, kCh1);
    source(1, kCh1);
    source(2, kFile1);
    source(3, kCh1 + 1);
    source(4, 0);
    EXPECT_EQ(rawDigest(c.caps, c.bottoms), c.expected) << std::hex << std::showbase;
  }
}

TEST_F(ChartResults, AnalysisChartShowsWhatItShowedForEveryBufferAndSetting) {
  using namespace chartstest;
  auto setClk = [&](int slot, const QStringList& lines) { form->Results.MemoCk[slot]->setLines(lines); };
  auto ampereBuffer = [](int cycles, bool withBad) {
    QStringList body;
    for (int c = 0; c < cycles; ++c) {
      body << stepLine(c, 1) << stepLine(c, 2);
      CycleValues v{c};
      v.t = 20 + (c % 17) * 0.3;
      v.esr = 12.5 + (c % 7) * 0.11;
      v.q = 1 + (c % 13) * 0.013;
      v.e = 4.5 - (c % 5) * 0.021;
      v.c = 10 + c % 3;
      v.ilk = 0.002 + (c % 4) * 0.0001;
      body << gnrlA(v);
      if (withBad && c % 97 == 50) body << gnrlA(v).replace(50, 3, QStringLiteral("x.y"));
      if (withBad && c % 89 == 3) body << gnrlA(v).left(90);
    }
    return body;
  };
  auto milliBuffer = [](int cycles) {
    QStringList body;
    for (int c = 0; c < cycles; ++c) body << gnrlMA(c % 3 == 0 ? 1 : c, 0.0125 + c * 0.0001, 1250 - c, 4500 + c * 0.5, 0.02, 0.03, 2 + c * 0.01);
    return body;
  };
  struct Case {
    const char* name;
    std::function<void()> fill;
    std::vector<int> caps;
    uint64_t expected;
  };
  const Case cases[] = {
      {"ampere and milliampere layouts, hidden cycles",
       [&] {
         setClk(0, clkBuffer(kTitleA, ampereBuffer(300, true)));
         setClk(1, clkBuffer(kTitleMA, milliBuffer(250)));
         setClk(12, clkBuffer(kTitleARu, ampereBuffer(40, false)));
       },
       {0, 5},
       0x80208d50d1f0dc0fULL},
      {"25,000 cycles",
       [&] {
         setClk(0, clkBuffer(kTitleA, ampereBuffer(25000, true)));
         setClk(1, clkBuffer(kTitleMA, milliBuffer(12000)));
         setClk(12, clkBuffer(kTitleARu, ampereBuffer(40, false)));
       },
       {0, 1, 2, 3, 4, 5},
       0x1069700bf53da7b5ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fill();
    // Groups: channel 1 three times, channel 2, history row 1, channel 3 (empty), and "Not".
    auto& a = form->Analysis;
    const int items[16] = {9, 9, 10, 1, 11, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10};
    for (int g = 0; g < 16; ++g) a.CmbCkGrpSrc[g]->setItemIndex(items[g]);
    EXPECT_EQ(analysisDigest(c.caps), c.expected) << std::hex << std::showbase;
  }
}

// The chart data beside a buffer is kept current line by line: lines added
// one at a time give the chart what the same lines given at once give, also
// where the column-title line comes after data lines or a later title line
// changes the layout.
TEST_F(ChartResults, LinesAddedOneByOneShowWhatTheWholeBufferShows) {
  QStringList late = ampMixed();
  late.move(2, 9);  // the title after seven lines of data
  QStringList retitled = milliSteps();
  retitled.insert(1, kRawAmpTitle);  // a later title decides
  QStringList farTitle = ampMixed();
  for (int i = 0; i < 70; ++i) farTitle.insert(0, amp(5, 1, 0.5 * i, 3.6, 1.25, 21, 12.5, 0.001 * i, 0.002 * i));
  struct Case {
    const char* name;
    QStringList lines;
    int cycle;
    int64_t minValues;
  } cases[] = {{"ampere", ampMixed(), 5, 10000},      {"title after data", late, 5, 10000}, {"retitled", retitled, 2, 10000},
               {"no title within 68 lines", farTitle, 5, -1}, {"clock", clockForms(), 3, 10000}, {"long", longCycle(), 7, 100000}};
  source(0, kCh1);
  source(1, kCh1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rawBuffer(0, c.lines, c.cycle);
    rawBuffer(20, ampPrevious(), 4);
    const uint64_t whole = rawDigest({0, 5}, {0, 7, 9}, c.minValues);
    appendRaw(0, c.lines, c.cycle);
    appendRaw(20, ampPrevious(), 4);
    EXPECT_EQ(rawDigest({0, 5}, {0, 7, 9}, c.minValues), whole);
  }

  using namespace chartstest;
  QStringList body;
  for (int c = 0; c < 500; ++c) {
    CycleValues v{c % 50};
    v.q = 1 + c * 0.001;
    body << stepLine(c, 1) << gnrlA(v);
  }
  QStringList clk = clkBuffer(kTitleA, body);
  clk.insert(1, kTitleMA);  // two titles, the later one decides
  form->Analysis.CmbCkGrpSrc[0]->setItemIndex(9);
  form->Results.MemoCk[0]->setLines(clk);
  const uint64_t whole = analysisDigest({0, 5}, 10000);
  form->Results.MemoCk[0]->clearLines();
  for (const QString& l : clk) form->Results.MemoCk[0]->addLine(l);
  EXPECT_EQ(analysisDigest({0, 5}, 10000), whole);
}

// Lines of other cycles, blank lines and lines that do not convert between
// a cycle's lines, however many, change nothing of what the cycle shows.
TEST_F(ChartResults, LinesOfOtherCyclesBetweenChangeNothing) {
  const QStringList together = longCycle();
  QStringList apart{together[0], together[1]};
  for (int i = 2; i < together.size(); ++i) {
    apart << together[i];
    const int gap = (i * 7) % 23;  // up to 22 lines between two lines of the cycle
    for (int k = 0; k < gap; ++k) apart << (k % 5 == 0 ? QString() : amp(9, 1, k, 3.3, -1, 20, 0, 0, 0));
  }
  source(0, kCh1);
  rawBuffer(20, ampPrevious(), 4);
  rawBuffer(0, together, 7);
  const uint64_t want = rawDigest({0, 1, 3, 5}, {0, 7, 10});
  rawBuffer(0, apart, 7);
  EXPECT_EQ(rawDigest({0, 1, 3, 5}, {0, 7, 10}), want);
}

// A new cycle replaces the channel's buffer and hands the old one on as the
// previous cycle's: each shows its own cycle, as a buffer read whole would.
TEST_F(ChartResults, ANewCycleGivesBothBuffersTheirChartData) {
  ScopedWorkDir dir;
  DvcTp = kQVMB12;
  DvcLwVlt = 0;
  ClearWriterChannel(0);
  RwSvOn[0] = 1;
  ChClkSt[0] = 100;
  RwFlPth[0] = dir.file(QStringLiteral("cell-00000001.txt"));
  OpnRwFlT(0);
  for (int k = 0; k < 2500; ++k) SvSmplRecT(0, 1, 3, 25.0, -1.5, 3.7 - k * 1e-4, 0.012, 1.0 + k * 0.5, 13);
  for (int k = 0; k < 1200; ++k) SvSmplRecT(0, 2, 3, 25.5, 1.25, 3.2 + k * 1e-4, 0.011, 1.0 + k * 0.7, 10);
  closeResultFiles();
  ASSERT_EQ(ChrtRwSt.Clk[0], 2);
  ASSERT_EQ(ChrtRwSt.Clk[20], 1);
  source(0, kCh1);
  page().ComboBRwClkCnt->setItemIndex(2);
  axes(1, 2, 7, 8);
  ChrtRwUpdt();
  EXPECT_EQ(ChrtRwPnt[0].Cnt[0], 1200);
  EXPECT_EQ(ChrtRwPnt[0].Cnt[16], 2500);
  const uint64_t kept = rawDigest({0, 4}, {0, 1, 7}, 10000);
  // The same lines given whole.
  for (int slot : {0, 20}) form->Results.MemoRw[slot]->setLines(form->Results.MemoRw[slot]->lines().toStringList());
  EXPECT_EQ(rawDigest({0, 4}, {0, 1, 7}, 10000), kept);
}

}  // namespace
