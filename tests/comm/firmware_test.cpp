#include "comm/firmware.h"

#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "comm/firmware_state.h"
#include "lang/captions.h"
#include "link_fixture.h"
#include "platform/serve_events.h"
#include "platform/storage_worker.h"
#include "support/fixture_files.h"
#include "support/hostile_paths.h"
#include "support/storage_off_thread.h"
#include "support/temp_dir.h"

namespace {

using namespace linktest;

class Firmware : public FormFixture {
 protected:
  // An image of n bytes: byte k is k * 7 + seed.
  static QByteArray ImageBytes(std::size_t n, int seed) {
    QByteArray b(static_cast<int>(n), '\0');
    for (std::size_t k = 0; k < n; ++k) b[static_cast<int>(k)] = static_cast<char>(k * 7 + seed);
    return b;
  }
  // Writes that image and returns its path.
  QString Image(std::size_t n, int seed = 0) {
    const QString path = dir.file(QStringLiteral("fw%1-%2.bin").arg(n).arg(seed));
    EXPECT_TRUE(writeFixture(path, ImageBytes(n, seed)));
    return path;
  }
  void Choose(const QString& path) { dialogs.fileAnswers.push_back(path); }
  // The image as loaded now: the first n bytes of FwImg.
  static QByteArray Loaded(std::size_t n) { return {reinterpret_cast<const char*>(FwImg.data()), static_cast<qsizetype>(n)}; }
  ScopedWorkDir dir;
};

// The two firmware panels, each with what a person does on it and the
// update it starts when a linked device is ready for it.
struct FirmwarePanel {
  const char* name;
  uint8_t model;
  std::size_t size;
  void (*openPanel)();   // "Update..."
  void (*open)();        // "Open"
  void (*update)();      // "Update", the device linked and ready
  void (*close)();       // "Close"
  uint8_t idle, loaded;  // the panel open without an image, with one armed
  plat::Button* SettingsPage::*updateButton;
  plat::Label* SettingsPage::*label;
};
const FirmwarePanel kFirmwarePanels[] = {
    {"instrument", kQVMH1, kFwImgQvmH, [] { BtnFwUpDClick(2); }, ButtonFWOpenClick,
     [] {
       InstrCnnctd[1] = 1;
       InstrSt[1] = 1;
       ButtonFWUpdateClick();
     },
     ButtonFWUpdateCloseClick, 1, 2, &SettingsPage::ButtonFWUpdate, &SettingsPage::LabelFWFilePath},
    {"analyzer", kQVMB12, kFwImgQvmB, Button_FwUpdClick, Button_FWOpenClick,
     [] {
       AnlzLnk = 1;
       DvcCnd.St = 1;
       Button_FWUpdateClick();
     },
     Button_FWUpdateCloseClick, 11, 12, &SettingsPage::Button_FWUpdate, &SettingsPage::Label_FWFilePath},
};

// An update under way: its first request or its blocks are on their way.
bool UpdateStarted() { return FwSndCnt != 0 || FwPktCnt != 0 || (FwUpdSt >= 3 && FwUpdSt != 11 && FwUpdSt != 12); }

// The images' reads run off the window's thread, as in the program: what
// a read brings lands only when the window's thread takes its end.
class FirmwareReads : public Firmware {
 protected:
  // The ends of the reads handed so far are taken in, in the order the
  // reads ended.
  static bool ReadsLanded() { return plat::serveEventsUntil([] { return plat::fileWorkUnderWay() == 0; }, kStalledMs); }
  // The reads handed so far have ended on their workers; their ends wait
  // for the window's thread (no event is served meanwhile).
  static bool ReadsEnded() {
    QElapsedTimer waited;
    waited.start();
    while (plat::storageWaitsUnderWay() && waited.elapsed() < kStalledMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !plat::storageWaitsUnderWay();
  }
  static constexpr int kStalledMs = 30000;
  void Reset() {
    FwUpdSt = 0;
    FwSndCnt = 0;
    FwPktCnt = 0;
    FwImg.fill(0xEE);
    dialogs.messages.clear();
  }
  StorageOffThread offThread;
};

// While a newer image is read, the one loaded before is no longer armed:
// "Update" is off at once and starts nothing (it would send the old image);
// once the newer image is in, "Update" sends that one.
TEST_F(FirmwareReads, TheImageLoadedBeforeIsNotArmedWhileANewerOneIsRead) {
  for (const FirmwarePanel& p : kFirmwarePanels) {
    SCOPED_TRACE(p.name);
    ApplyModel(p.model);
    Reset();
    p.openPanel();
    const QString older = Image(p.size, 1), newer = Image(p.size, 2);
    Choose(older);
    p.open();
    ASSERT_TRUE(ReadsLanded());
    ASSERT_EQ(FwUpdSt, p.loaded);
    (S().*p.updateButton)->setEnabled(true);  // as the refresh shows an armed image

    Choose(newer);
    p.open();
    EXPECT_EQ(FwUpdSt, p.idle) << "the older image stays armed while the newer one is read";
    EXPECT_FALSE((S().*p.updateButton)->enabled());
    EXPECT_EQ((S().*p.label)->caption(), HistoryReadingCaption(messageLanguage()));
    ASSERT_TRUE(ReadsLanded());
    ASSERT_EQ(FwUpdSt, p.loaded);
    EXPECT_TRUE(Loaded(p.size) == ImageBytes(p.size, 2)) << "not the newer image";
    p.update();
    EXPECT_TRUE(UpdateStarted());

    // "Update" while a read is under way starts nothing.
    p.close();
    Reset();
    p.openPanel();
    Choose(older);
    p.open();
    ASSERT_TRUE(ReadsLanded());
    ASSERT_EQ(FwUpdSt, p.loaded);
    Choose(newer);
    p.open();
    p.update();
    EXPECT_FALSE(UpdateStarted()) << "the update started with the image loaded before";
    ASSERT_TRUE(ReadsLanded());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  }
}

// A read lands only for the newest "Open" of a panel still open on it: an
// older read that ends while a newer one is under way lands nothing (the
// newer one lands), and so does a read whose panel was closed, though the
// panel was opened again before the read ended.
TEST_F(FirmwareReads, AReadLandsOnlyForTheNewestOpenOfItsPanel) {
  for (const FirmwarePanel& p : kFirmwarePanels) {
    SCOPED_TRACE(p.name);
    ApplyModel(p.model);
    const QString older = Image(p.size, 3), newer = Image(p.size, 4);

    Reset();
    p.openPanel();
    Choose(older);
    p.open();
    ASSERT_TRUE(ReadsEnded());  // the older read's end comes first
    Choose(newer);
    p.open();
    ASSERT_TRUE(ReadsLanded());
    EXPECT_EQ(FwUpdSt, p.loaded);
    EXPECT_TRUE(Loaded(p.size) == ImageBytes(p.size, 4)) << "the older read landed";

    p.close();
    Reset();
    p.openPanel();
    Choose(older);
    p.open();
    p.close();
    p.openPanel();
    ASSERT_TRUE(ReadsLanded());
    EXPECT_EQ(FwUpdSt, p.idle) << "a read of a closed panel armed its image";
    EXPECT_EQ(FwImg[0], 0xEE);
    EXPECT_EQ((S().*p.label)->caption(), MsgTxt[153]);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  }
}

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
