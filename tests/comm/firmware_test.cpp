#include "comm/firmware.h"

#include <QFile>
#include <gtest/gtest.h>

#include "comm/firmware_state.h"
#include "link_fixture.h"
#include "support/fixture_files.h"
#include "support/hostile_paths.h"
#include "support/temp_dir.h"

namespace {

using namespace linktest;

class Firmware : public FormFixture {
 protected:
  // Writes an image of n bytes (byte k = k * 7 + seed) and returns its path.
  QString Image(std::size_t n, int seed = 0) {
    const QString path = dir.file(QStringLiteral("fw%1-%2.bin").arg(n).arg(seed));
    QByteArray b(static_cast<int>(n), '\0');
    for (std::size_t k = 0; k < n; ++k) b[static_cast<int>(k)] = static_cast<char>(k * 7 + seed);
    EXPECT_TRUE(writeFixture(path, b));
    return path;
  }
  void Choose(const QString& path) { dialogs.fileAnswers.push_back(path); }
  ScopedWorkDir dir;
};

TEST_F(Firmware, EachModelLineLoadsItsExactSizeOnly) {
  struct Case {
    uint8_t model;
    std::size_t size;
    bool analyzer;
  };
  for (const Case c : {Case{kQVMM, kFwImgQvmM, false}, Case{kQVMH1, kFwImgQvmH, false},
                       Case{kQVMH2, kFwImgQvmH, false}, Case{kQVMB12, kFwImgQvmB, true}}) {
    SCOPED_TRACE(c.model);
    ApplyModel(c.model);
    dialogs.messages.clear();
    FwImg.fill(0xEE);
    if (c.analyzer) Button_FwUpdClick();
    else ButtonFwUpDClick(3);
    const uint8_t idle = c.analyzer ? 11 : 1;
    for (std::size_t wrong : {c.size - 1, c.size + 1}) {
      Choose(Image(wrong));
      if (c.analyzer) Button_FWOpenClick();
      else ButtonFWOpenClick();
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0].text, MsgTxt[379]);
      dialogs.messages.clear();
      EXPECT_EQ(FwUpdSt, idle);
      EXPECT_EQ(FwImg[0], 0xEE);
    }
    Choose(Image(c.size, 3));
    if (c.analyzer) Button_FWOpenClick();
    else ButtonFWOpenClick();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(FwUpdSt, idle + 1);
    EXPECT_EQ(FwImg[0], 3);
    EXPECT_EQ(FwImg[c.size - 1], static_cast<uint8_t>((c.size - 1) * 7 + 3));
  }
  // No analyzer images on the low-voltage line.
  ApplyModel(kQVMA8);
  Button_FwUpdClick();
  Choose(Image(kFwImgQvmB));
  Button_FWOpenClick();
  EXPECT_EQ(FwUpdSt, 11);
}

TEST_F(Firmware, CancelledOrFailedLoadLeavesNoImageArmed) {
  ApplyModel(kQVMH1);
  BtnFwUpDClick(2);
  EXPECT_TRUE(S().ChckBxAutoD[1]->checked());
  Choose(Image(kFwImgQvmH));
  ButtonFWOpenClick();
  ASSERT_EQ(FwUpdSt, 2);
  S().ButtonFWUpdate->setEnabled(true);  // as the refresh shows an armed image
  ButtonFWOpenClick();  // cancelled: nothing armed, "Update" off at once
  EXPECT_FALSE(S().ButtonFWUpdate->enabled());
  EXPECT_TRUE(FwFlNm.isEmpty());
  EXPECT_EQ(S().LabelFWFilePath->text(), MsgTxt[153]);
  EXPECT_EQ(S().LabelFWFilePath->text(), QStringLiteral("File not selected"));
  EXPECT_EQ(FwUpdSt, 1);
  Choose(dir.file(QStringLiteral("missing.bin")));
  ButtonFWOpenClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, MsgTxt[378]);
  EXPECT_EQ(FwUpdSt, 1);
  // A reload that fails disarms the image loaded before.
  Choose(Image(kFwImgQvmH));
  ButtonFWOpenClick();
  ASSERT_EQ(FwUpdSt, 2);
  S().ButtonFWUpdate->setEnabled(true);
  Choose(Image(kFwImgQvmH + 1));
  ButtonFWOpenClick();
  EXPECT_EQ(FwUpdSt, 1);
  EXPECT_FALSE(S().ButtonFWUpdate->enabled());
  // An image loaded, then the model changes: disarmed.
  Choose(Image(kFwImgQvmH));
  ButtonFWOpenClick();
  ASSERT_EQ(FwUpdSt, 2);
  S().ButtonFWUpdate->setEnabled(true);
  FwDisarm();
  EXPECT_EQ(FwUpdSt, 1);
  EXPECT_FALSE(S().ButtonFWUpdate->enabled());
  // Without an armed image the update does not start.
  InstrCnnctd[1] = 1;
  InstrSt[1] = 1;
  ButtonFWUpdateClick();
  EXPECT_EQ(FwUpdSt, 1);
  EXPECT_EQ(FwSndCnt, 0);
}

TEST_F(Firmware, InstrumentUpdateStart) {
  ApplyModel(kQVMH2);
  struct Case {
    uint8_t linked, state, wantSt;
    int32_t wantCnt;
  };
  // A boot loader left behind waiting or receiving takes blocks at once; in
  // its other states it is asked to start afresh, like an idle instrument.
  for (const Case c : {Case{0, 1, 2, 0}, Case{1, 1, 18, 50}, Case{1, 201, 18, 50}, Case{1, 0xBE, 19, 0},
                       Case{1, 0xBF, 19, 0}, Case{1, 192, 18, 50}, Case{1, 199, 18, 50}, Case{1, 3, 0, 0}}) {
    SCOPED_TRACE(c.state);
    FwSndCnt = 0;
    ButtonFwUpDClick(4);
    Choose(Image(kFwImgQvmH));
    ButtonFWOpenClick();
    InstrCnnctd[3] = c.linked;
    InstrSt[3] = c.state;
    ButtonFWUpdateClick();
    EXPECT_EQ(FwUpdSt, c.wantSt);
    EXPECT_EQ(FwSndCnt, c.wantCnt);
  }
  EXPECT_EQ(FwUpdD, 0);  // the refused start resets the panel
  ApplyModel(kQVMM);
  ButtonFwUpDClick(1);
  Choose(Image(kFwImgQvmM));
  ButtonFWOpenClick();
  ButtonFWUpdateClick();
  EXPECT_EQ(FwUpdSt, 4);  // not linked: waits for the boot loader
  ButtonFWUpdateCloseClick();
  EXPECT_EQ(FwUpdSt, 0);
  EXPECT_EQ(FwUpdD, 0);
}

TEST_F(Firmware, AnalyzerUpdateStart) {
  ApplyModel(kQVMB2);
  Button_FwUpdClick();
  Choose(Image(kFwImgQvmB));
  Button_FWOpenClick();
  ASSERT_EQ(FwUpdSt, 12);
  AnlzLnk = 1;
  ChSt[0] = ChSt[1] = 0xBE;
  DvcCnd.St = 1;  // the analyzer itself not in its boot loader
  Button_FWUpdateClick();
  EXPECT_EQ(FwUpdSt, 13);
  EXPECT_EQ(FwPktCnt, 1);
  EXPECT_TRUE(S().CheckBoxQVMAutoConnect->checked());
  Button_FWUpdateCloseClick();
  EXPECT_EQ(FwUpdSt, 0);
  EXPECT_EQ(FwPktCnt, 0);
  Button_FwUpdClick();
  Choose(Image(kFwImgQvmB));
  Button_FWOpenClick();
  DvcCnd.St = 0xBE;
  Button_FWUpdateClick();
  EXPECT_EQ(FwUpdSt, 14);
  // Refused without a link.
  Button_FwUpdClick();
  Choose(Image(kFwImgQvmB));
  Button_FWOpenClick();
  AnlzLnk = 0;
  Button_FWUpdateClick();
  EXPECT_EQ(FwUpdSt, 0);
  EXPECT_TRUE(FwFlNm.isEmpty());
}

TEST_F(Firmware, BlockCutters) {
  for (std::size_t k = 0; k < kFwImgBytes; ++k) FwImg[k] = static_cast<uint8_t>(k ^ (k >> 8));
  FwPg = 47;
  FwBlkNm = 8;
  ASSERT_TRUE(GetFwBlkQvmM());
  EXPECT_EQ(FwBlkDt[0], static_cast<uint8_t>(81664 ^ (81664 >> 8)));
  EXPECT_EQ(FwBlkDt[255], static_cast<uint8_t>(81919 ^ (81919 >> 8)));
  FwBlkDt.fill(1);
  for (auto [pg, blk] : {std::pair{48, 1}, std::pair{7, 1}, std::pair{8, 0}, std::pair{8, 9}}) {
    FwPg = static_cast<uint8_t>(pg);
    FwBlkNm = static_cast<uint8_t>(blk);
    EXPECT_FALSE(GetFwBlkQvmM()) << pg << " " << blk;
  }
  EXPECT_EQ(FwBlkDt[0], 1);
  FwPg = 4;
  FwBlkNm = 1;
  ASSERT_TRUE(GetFwBlkQvmH());
  EXPECT_EQ(FwBlkDt[255], 255 ^ 0);
  FwPg = 27;
  FwBlkNm = 8;
  ASSERT_TRUE(GetFwBlkQvmH());
  EXPECT_EQ(FwBlkDt[255], static_cast<uint8_t>(49151 ^ (49151 >> 8)));
  FwPg = 28;
  EXPECT_FALSE(GetFwBlkQvmH());
}

// Paths that name no image: refused at once, none read; a file too large is
// of the wrong size.
TEST_F(Firmware, PathsThatNameNoImageAreRefusedAtOnce) {
  ApplyModel(kQVMH1);
  BtnFwUpDClick(2);
  for (const HostilePath& p : makeHostilePaths(dir.path(), QStringLiteral("fw-"), QStringLiteral(".bin"), kFwImgQvmH)) {
    SCOPED_TRACE(p.kind.toStdString());
    dialogs.messages.clear();
    Choose(p.path);
    ButtonFWOpenClick();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{MsgTxt[p.kind == QStringLiteral("oversized") ? 379 : 378]});
    EXPECT_EQ(FwUpdSt, 1);
  }
}

}  // namespace
