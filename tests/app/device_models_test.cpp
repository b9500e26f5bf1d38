// The eight device models: constants, channel counts, chart sources, groups.
#include <QTabWidget>
#include <gtest/gtest.h>

#include "comm/link_state.h"
#include "app/model_switch.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_condition.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "editor/editor.h"
#include "lang/msg_table.h"
#include "startup_fixture.h"
#include "support/model_constants.h"

namespace {

// Switches one started window through a table of eight models and checks what ApplyDvcTp makes of
// the index chosen in ComboBoxDTp: the global constants, the tab and group boxes shown, the
// captions and the chart source lists. The table pairs a list index with the values expected after
// it, and expectedSources builds the matching source list. The first test plants its own values
// before each switch, so a value that was kept can be told from one that was written. The later
// tests follow what outlives a switch: a source index that still fits, one constant, and the model
// itself when nothing is selected.
struct ModelCase {
  int item;
  uint8_t tp;
  uint8_t channels;
  uint8_t lowVoltage;
  uint64_t memory;  // 0: kept from before
  std::array<double, 28> prms;  // index 2 of the low-voltage line: not written
  bool instruments;
};

using modeltest::kLowVoltage;
using modeltest::kMidVoltage;
using modeltest::kQvmh1;
using modeltest::kQvmh2;
using modeltest::kQvmm;

const ModelCase kModels[] = {
    {0, 19, 1, 1, 270336, kLowVoltage, false}, {1, 20, 2, 1, 270336, kLowVoltage, false},
    {2, 21, 8, 1, 270336, kLowVoltage, false}, {3, 31, 12, 0, 524288, kQvmm, true},
    {4, 22, 2, 0, 0, kMidVoltage, false},      {5, 23, 12, 0, 0, kMidVoltage, false},
    {6, 38, 12, 0, 524288, kQvmh1, true},      {7, 39, 12, 0, 524288, kQvmh2, true},
};

// A two-channel analyzer gets 1 + 8 + 2 = 11 items, indexes 0 to 10; a twelve-channel one or an
// instrument model gets 21, with 20 the last. From 10 on, the instrument names drop the space,
// which keeps them the same length.
QStringList expectedSources(const ModelCase& m) {
  QStringList s{QStringLiteral("Not")};
  for (int i = 1; i <= 8; ++i) s << QStringLiteral("File %1").arg(i);
  if (m.instruments) {
    for (int i = 1; i <= 12; ++i) s << (i < 10 ? QStringLiteral("Instr. %1").arg(i) : QStringLiteral("Instr.%1").arg(i));
  } else {
    for (int i = 1; i <= m.channels; ++i) s << QStringLiteral("Ch %1").arg(i);
  }
  return s;
}

class DeviceModels : public StartupTest {};

}  // namespace

TEST_F(DeviceModels, ApplyingEachModelSetsItsVariables) {
  start();
  for (const ModelCase& m : kModels) {
    SCOPED_TRACE(m.item);
    // These planted values match no row of the table, so after the switch they show whether the
    // model wrote the variable or left it alone. The mixed ChMstr serves both kinds: instrument
    // models must turn it all to 1, analyzers must leave its zeros.
    ChMstr = {1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    GrpSz[0] = 3;
    DvcKpCnt = 17;
    DvcPrms[2] = 123.0;
    DvcMemSz = 777;
    MF->Settings.ComboBoxDTp->setItemIndex(m.item);
    ApplyDvcTp(1);
    EXPECT_EQ(DvcTp, m.tp);
    EXPECT_EQ(DvcTpOfItem(m.item), m.tp);
    EXPECT_EQ(DvcChCnt, m.channels);
    EXPECT_EQ(DvcLwVlt, m.lowVoltage);
    EXPECT_EQ(DvcMemSz, m.memory ? m.memory : 777u);
    for (int i = 0; i < 28; ++i) {
      // Only low-voltage rows skip index 2, so there the planted 123.0 must still stand; the
      // table's own entry at that index is not compared.
      const double expected = (m.lowVoltage && i == 2) ? 123.0 : m.prms[i];
      EXPECT_EQ(DvcPrms[i], expected) << "index " << i;
    }
    EXPECT_EQ(MF->PageControl->isTabVisible(MF->PageControl->indexOf(MF->Condition.TabSheetState)), m.lowVoltage != 1);
    EXPECT_EQ(MF->Results.Label_RAWNm->caption(), MsgTxt[m.lowVoltage ? 198 : 203]);
    EXPECT_EQ(MF->Results.Label_CLKNm->caption(), MsgTxt[m.lowVoltage ? 208 : 213]);
    for (auto* c : MF->Charts.CmbRwGrpSrc) EXPECT_EQ(c->items(), expectedSources(m));
    for (auto* c : MF->Analysis.CmbCkGrpSrc) EXPECT_EQ(c->items(), expectedSources(m));
    if (m.instruments) {
      for (int ch = 0; ch < 12; ++ch) {
        EXPECT_EQ(ChMstr[ch], 1);
        EXPECT_EQ(GrpSz[ch], 1);
        EXPECT_EQ(GrpOk[ch], 1);
      }
      EXPECT_EQ(DvcKpCnt, 0u);
    } else {
      EXPECT_EQ(ChMstr[1], 0);  // an analyzer's groups stay as stored
      EXPECT_EQ(DvcKpCnt, 17u);
    }
    const SettingsPage& s = MF->Settings;
    EXPECT_EQ(s.GroupBoxQVMMCnnct->visible(), m.tp == 31);
    EXPECT_EQ(s.GroupBoxQVMHCnnct->visible(), m.tp == 38 || m.tp == 39);
    EXPECT_EQ(s.GroupBoxTCP->visible(), !m.instruments);
    EXPECT_EQ(s.GroupBoxDvMem->visible(), !m.instruments);
    EXPECT_EQ(s.GroupBoxDvAdd->visible(), !m.instruments);
    EXPECT_EQ(s.GroupBoxDvCl->visible(), m.tp != 31);
  }
}

TEST_F(DeviceModels, ChartSourceIndexKeptWhenItFits) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(5); });  // QVMB12: Ch 1 .. Ch 12
  MF->Charts.CmbRwGrpSrc[3]->setItemIndex(20);  // "Ch 12"
  MF->Analysis.CmbCkGrpSrc[4]->setItemIndex(10);  // "Ch 2"
  MF->Settings.ComboBoxDTp->setItemIndex(4);  // QVMB2: 11 items
  ApplyDvcTp(1);
  // Index 20 lies past the new last index 10, so the selection falls back to 0, "Not"; index 10 is
  // exactly the last one and stays.
  EXPECT_EQ(MF->Charts.CmbRwGrpSrc[3]->itemIndex(), 0);
  EXPECT_EQ(MF->Analysis.CmbCkGrpSrc[4]->itemIndex(), 10);
  // "Instr. 5" survives switches between the instrument models.
  MF->Settings.ComboBoxDTp->setItemIndex(6);
  ApplyDvcTp(1);
  MF->Charts.CmbRwGrpSrc[0]->setItemIndex(13);
  // Index 13 is "Not", eight files, then the fifth instrument.
  for (int item : {7, 3, 6}) {
    MF->Settings.ComboBoxDTp->setItemIndex(item);
    ApplyDvcTp(1);
    EXPECT_EQ(MF->Charts.CmbRwGrpSrc[0]->textShown(), QStringLiteral("Instr. 5"));
  }
}

TEST_F(DeviceModels, LowVoltageKeepsTheCurrentResolutionOfThePreviousModel) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(3); });
  EXPECT_EQ(DvcPrms[2], 1e-05);
  MF->Settings.ComboBoxDTp->setItemIndex(0);
  ApplyDvcTp(1);
  // The value comes from the model applied at start, since the low-voltage line writes none of its
  // own.
  EXPECT_EQ(DvcPrms[2], 1e-05);
  // Bounds are a little wider than nominal: 2.5 A and -4.5 V are inside.
  EXPECT_LE(2.5, DvcPrms[5]);
  EXPECT_LE(DvcPrms[11], -4.5);
}

TEST_F(DeviceModels, UnknownListIndexKeepsTheModel) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(4); });
  // An index of -1 means no selection in the list.
  MF->Settings.ComboBoxDTp->setItemIndex(-1);
  ApplyDvcTp(1);
  EXPECT_EQ(DvcTp, kQVMB2);
  EXPECT_EQ(DvcChCnt, 2);
}
