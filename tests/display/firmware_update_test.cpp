// Firmware updates from end to end: the panel's buttons, the refresh runs and
// the real links against fake devices with a boot loader that write the
// blocks they receive into a flash image of their own. Each failure must
// leave a way out with its words, and a second update must then complete.
#include <QFile>
#include <functional>

#include "comm/firmware.h"
#include "comm/link_fixture.h"
#include "display/panels.h"
#include "display/refresh_sections.h"
#include "fakes/fake_boot_loaders.h"
#include "fakes/loopback_server.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

// Link tests here listen on 127.0.0.120 and up, port 5003.

namespace {

using fakes::waitUntil;
using linktest::ApplyModel;
using Buttons = std::array<bool, 3>;

// The link tests' form with its link and firmware controls bound.
class FirmwareUpdate : public linktest::FormFixture {
 protected:
  // An image file of n bytes, different for each seed.
  struct ImageFile {
    QString path;
    QByteArray bytes;
  };
  ImageFile Image(std::size_t n, int seed) {
    ImageFile img{dir.file(QStringLiteral("fw%1-%2.bin").arg(n).arg(seed)), QByteArray(static_cast<int>(n), '\0')};
    for (std::size_t k = 0; k < n; ++k) img.bytes[static_cast<int>(k)] = static_cast<char>(k * 31 + k / 256 + seed);
    EXPECT_TRUE(writeFixture(img.path, img.bytes));
    return img;
  }
  // The next file dialog chooses path.
  void Choose(const QString& path) { dialogs.fileAnswers.push_back(path); }

  // One refresh run, after the device sent one frame and had every answer.
  template <class Dev>
  void Run(Dev& dev) {
    dev.poke();
    EXPECT_TRUE(waitUntil([&] { return dev.settled(); }));
    RfrshFwUpd();
  }
  template <class Dev>
  bool RunUntil(Dev& dev, const std::function<bool()>& done, int maxRuns) {
    for (int r = 0; r < maxRuns && !done(); ++r) Run(dev);
    return done();
  }

  // Enabled flags of Open, Update and Close, and the status label.
  Buttons InstrButtons() { return {S().ButtonFWOpen->enabled(), S().ButtonFWUpdate->enabled(), S().ButtonFWUpdateClose->enabled()}; }
  Buttons AnlzButtons() { return {S().Button_FWOpen->enabled(), S().Button_FWUpdate->enabled(), S().Button_FWUpdateClose->enabled()}; }
  QString InstrStatus() { return S().LabelFWUpdateStatus->caption(); }
  QString AnlzStatus() { return S().Label_FWUpdateStatus->caption(); }
  // A failed update: its words in red, and only "Close" to leave it.
  void ExpectFailed(uint8_t state, plat::Label* label, const QString& words, const Buttons& buttons) {
    EXPECT_EQ(FwUpdSt, state);
    EXPECT_EQ(label->caption(), words);
    EXPECT_EQ(label->fontColour(), plat::clRed);
    EXPECT_EQ(buttons, (Buttons{false, false, true}));
  }

  // Connects instrument i to a fake at address and takes one status frame.
  void ConnectInstrument(fakes::BootLoaderInstrument& dev, int i, const QString& address) {
    ASSERT_TRUE(dev.isListening());
    S().EdtIPD[i]->setText(address);
    S().BtnCnnctD[i]->click();
    ASSERT_TRUE(waitUntil([&] { return dev.hasClient(); }));
    Run(dev);
    ASSERT_EQ(InstrCnnctd[i], 1);
  }
  // "Update..." of instrument i, the image chosen and loaded, and "Update".
  void StartInstrumentUpdate(int i, const ImageFile& img) {
    RfrshInstrPnls();
    ASSERT_TRUE(S().BtnFwUpD[i]->enabled());
    S().BtnFwUpD[i]->click();
    RfrshFwUpd();  // the panel opens with "FW file open..." on
    Choose(img.path);
    S().ButtonFWOpen->click();
    RfrshFwUpd();
    ASSERT_TRUE(S().ButtonFWUpdate->enabled());
    S().ButtonFWUpdate->click();
  }
  // A completed instrument update, shown on the panel, every block in place.
  template <class Dev>
  void ExpectInstrumentCompleted(Dev& dev, const ImageFile& img) {
    ASSERT_TRUE(RunUntil(dev, [] { return FwUpdSt == 22 || FwUpdSt >= 200; }, 600)) << int(FwUpdSt);
    RfrshFwUpd();
    EXPECT_EQ(FwUpdSt, 22);
    EXPECT_EQ(InstrStatus(), MsgTxt[167]);
    EXPECT_EQ(InstrButtons(), (Buttons{false, false, true}));
    EXPECT_TRUE(dev.flash() == img.bytes);
    EXPECT_EQ(dev.log().badFrames, 0);
  }

  ScopedWorkDir dir;
};

TEST_F(FirmwareUpdate, InstrumentBackInItsFirmwareEndsTheUpdateAndASecondOneCompletes) {
  ApplyModel(kQVMH2);
  const int i = 2;
  const QString address = QStringLiteral("127.0.0.120");
  fakes::BootLoaderInstrument dev(address, kQVMH2);
  ConnectInstrument(dev, i, address);
  StartInstrumentUpdate(i, Image(kFwImgQvmH, 1));
  ASSERT_EQ(FwUpdSt, 18);
  ASSERT_TRUE(RunUntil(dev, [] { return FwUpdSt == 20 && FwPg == 7 && FwBlkNm == 2; }, 100));
  Run(dev);
  ASSERT_EQ(InstrStatus(), QStringLiteral("updating 13%"));

  // The instrument restarts in its old firmware and the link breaks: the
  // walk waits through the loss with "Close" off...
  dev.restartInFirmware();
  dev.dropClient();
  Ticks(kLinkLostTicks);
  ASSERT_EQ(InstrCnnctd[i], 0);
  RfrshFwUpd();
  EXPECT_EQ(FwUpdSt, 20);
  EXPECT_EQ(InstrButtons(), (Buttons{false, false, false}));
  // ...until the automatic connection brings it back reporting idle.
  Ticks(10);
  ASSERT_TRUE(waitUntil([&] { return dev.hasClient(); }));
  Run(dev);
  ExpectFailed(201, S().LabelFWUpdateStatus, QStringLiteral("IDLE"), InstrButtons());
  EXPECT_EQ(InstrStatus(), MsgTxt[60]);

  S().ButtonFWUpdateClose->click();
  RfrshFwUpd();
  EXPECT_FALSE(S().GroupBoxFWUpdate->visible());
  RfrshInstrPnls();
  ASSERT_TRUE(S().BtnFwUpD[i]->enabled());

  // On the way to the second update: nothing armed, no "Update".
  S().BtnFwUpD[i]->click();
  RfrshFwUpd();
  const ImageFile img = Image(kFwImgQvmH, 2);
  Choose(img.path);
  S().ButtonFWOpen->click();
  RfrshFwUpd();
  EXPECT_TRUE(S().ButtonFWUpdate->enabled());
  S().ButtonFWOpen->click();  // cancelled
  EXPECT_FALSE(S().ButtonFWUpdate->enabled());
  EXPECT_EQ(S().LabelFWFilePath->caption(), MsgTxt[153]);
  RfrshFwUpd();
  EXPECT_EQ(InstrButtons(), (Buttons{true, false, true}));
  Choose(Image(kFwImgQvmH - 1, 3).path);
  S().ButtonFWOpen->click();  // a reload that fails
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().text, MsgTxt[379]);
  RfrshFwUpd();
  EXPECT_EQ(InstrButtons(), (Buttons{true, false, true}));
  Choose(img.path);
  S().ButtonFWOpen->click();
  RfrshFwUpd();
  ASSERT_EQ(InstrButtons(), (Buttons{true, true, true}));
  S().ButtonFWUpdate->click();
  ASSERT_EQ(FwUpdSt, 18);
  ExpectInstrumentCompleted(dev, img);
  EXPECT_EQ(dev.log().fwRequests, 2);
}

TEST_F(FirmwareUpdate, BootLoaderLeftAskingAfterCloseTakesASecondUpdate) {
  ApplyModel(kQVMH1);
  const int i = 4;
  const QString address = QStringLiteral("127.0.0.121");
  fakes::BootLoaderInstrument dev(address, kQVMH1);
  ConnectInstrument(dev, i, address);
  StartInstrumentUpdate(i, Image(kFwImgQvmH, 1));
  ASSERT_TRUE(RunUntil(dev, [] { return FwUpdSt == 20 && FwPg == 6; }, 100));

  // The boot loader reports that it lost the PC: the update fails in words.
  dev.state = 202;
  Run(dev);
  ExpectFailed(201, S().LabelFWUpdateStatus, MsgTxt[172], InstrButtons());

  // Closed, while the boot loader goes on asking for blocks: it gets the
  // ordinary answers and no block, and it can be chosen for an update.
  dev.state = 191;
  S().ButtonFWUpdateClose->click();
  const int blocks = dev.log().blocks;
  const int ordinary = dev.log().ordinary;
  for (int k = 0; k < 3; ++k) Run(dev);
  EXPECT_EQ(dev.log().blocks, blocks);
  EXPECT_EQ(dev.log().ordinary, ordinary + 3);
  EXPECT_EQ(InstrSt[i], 191);
  EXPECT_FALSE(S().GroupBoxFWUpdate->visible());

  const ImageFile img = Image(kFwImgQvmH, 2);
  StartInstrumentUpdate(i, img);
  EXPECT_EQ(FwUpdSt, 19);  // straight to the blocks: the boot loader is there
  ExpectInstrumentCompleted(dev, img);
  EXPECT_EQ(dev.log().fwRequests, 1);
}

TEST_F(FirmwareUpdate, AnalyzerFaultMidUpdateIsSaidInWordsAndASecondUpdateCompletes) {
  ApplyModel(kQVMB12);
  const QString address = QStringLiteral("127.0.0.122");
  fakes::BootLoaderAnalyzer dev(address, kQVMB12);
  ASSERT_TRUE(dev.isListening());
  S().Edit_QVM_IP->setText(address);
  S().BQVMConnect->click();
  ASSERT_TRUE(waitUntil([&] { return dev.hasClient(); }));
  Run(dev);
  ASSERT_EQ(AnlzLnk, 1);

  auto start = [&](const ImageFile& img) {
    RfrshAnlzPnls();
    ASSERT_TRUE(S().Button_FwUpd->enabled());
    S().Button_FwUpd->click();
    RfrshFwUpd();
    Choose(img.path);
    S().Button_FWOpen->click();
    RfrshFwUpd();
    ASSERT_EQ(AnlzButtons(), (Buttons{true, true, true}));
    // A cancelled dialog disarms the image: "Update" goes off at once.
    S().Button_FWOpen->click();
    EXPECT_EQ(AnlzButtons(), (Buttons{true, false, true}));
    RfrshFwUpd();
    EXPECT_EQ(AnlzButtons(), (Buttons{true, false, true}));
    Choose(img.path);
    S().Button_FWOpen->click();
    RfrshFwUpd();
    ASSERT_EQ(AnlzButtons(), (Buttons{true, true, true}));
    S().Button_FWUpdate->click();
    ASSERT_EQ(FwUpdSt, 13);
  };
  start(Image(kFwImgQvmB, 1));
  ASSERT_TRUE(RunUntil(dev, [] { return FwUpdSt == 14 && FwPktCnt == 46; }, 100));
  Run(dev);
  ASSERT_EQ(AnlzStatus(), QStringLiteral("updating 8%"));

  // A channel reports the save error: said in words, "Close" the way out.
  dev.channels[2] = 234;
  Run(dev);
  ExpectFailed(211, S().Label_FWUpdateStatus, QStringLiteral("firmware save error!"), AnlzButtons());
  EXPECT_EQ(AnlzStatus(), MsgTxt[171]);
  S().Button_FWUpdateClose->click();
  RfrshFwUpd();
  EXPECT_FALSE(S().GroupBox_FwUpd->visible());

  // The channel recovers in its boot loader; the second update completes.
  dev.channels[2] = 191;
  const ImageFile img = Image(kFwImgQvmB, 2);
  start(img);
  ASSERT_TRUE(RunUntil(dev, [] { return FwUpdSt == 17 || FwUpdSt == 211; }, 2000)) << FwPktCnt;
  EXPECT_EQ(FwUpdSt, 17);
  EXPECT_EQ(AnlzStatus(), MsgTxt[167]);
  EXPECT_EQ(AnlzButtons(), (Buttons{false, false, true}));
  EXPECT_TRUE(dev.flash() == img.bytes);
  EXPECT_EQ(dev.log().badFrames, 0);
}

}  // namespace
