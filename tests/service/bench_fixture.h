#pragma once
// The whole calibration bench against the program: the reference multimeter
// and supply on pseudo-terminals (COM1 and COM2), the calibrator switch on
// loopback, and the device under work (a mid-voltage analyzer or high-power
// instruments) on loopback, all linked through the program's own links.
// second() plays one simulated second: every device sends a status frame and
// gets its answer, the switch likewise, the supply settles, the bench
// latches what the multimeter reads, then the reference tick and the service
// tick run, in the order the program's two one-second timers run.
#include <QDateTime>
#include <QList>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/links.h"
#include "fakes/service_bench.h"
#include "platform/cp1251.h"
#include "platform/serial_port.h"
#include "run/results/result_headers.h"
#include "service/references.h"
#include "service_fixture.h"

namespace servicetest {

// The date lines a saved report's header may hold for a run begun between
// `from` and `to`: each second's as the program writes it in the locale the
// test runs in (the system's short date, a blank, the time; the locale is
// the user's, so none is assumed here), in cp1251 with the line's CR.
inline QList<QByteArray> reportDateLines(const QDateTime& from, const QDateTime& to) {
  QList<QByteArray> lines;
  for (QDateTime t = from; t <= to.addSecs(1); t = t.addSecs(1)) lines << plat::toCp1251(ResultDateTimeText(t)) + '\r';
  return lines;
}

class BenchTest : public ServiceTest {
 protected:
  // A bare form with its run-time controls, the links and the reference
  // instruments' buttons.
  std::unique_ptr<TMF> makeForm() override {
    auto f = std::make_unique<TMF>();
    f->createRunTimeControls();
    bindLinkHandlers();
    bindReferenceHandlers();
    return f;
  }
  void TearDown() override {
    CloseReferencePorts();
    plat::SerialPort::setPathResolver({});
    analyzer.reset();
    instruments.clear();
    bench.reset();
    ServiceTest::TearDown();
  }

  // The references: the switch at switchAddress, the multimeter as COM1 and
  // the supply as COM2, chosen in their lists.
  void makeBench(const char* switchAddress) {
    bench = std::make_unique<fakes::ReferenceBench>(QString::fromLatin1(switchAddress));
    ASSERT_TRUE(bench->switchPeer().isListening());
    const std::string dmm = bench->multimeter().path(), ps = bench->supply().path();
    plat::SerialPort::setPathResolver([dmm, ps](int k) {
      return k == 1 ? dmm : k == 2 ? ps : std::string("/nonexistent/serial-device");
    });
    S().ComboB_DM3068CmNm->setItemIndex(0);
    S().ComboB_M8812CmNm->setItemIndex(1);
    S().Edit_KMTR_IP->setText(QString::fromLatin1(switchAddress));
    S().BKMTRConnect->click();
    ASSERT_TRUE(fakes::waitUntil([&] { return bench->switchPeer().hasClient(); }));
  }
  // A mid-voltage analyzer of model tp at address, linked.
  fakes::ServiceAnalyzer& makeAnalyzer(const char* address, uint8_t tp) {
    useModel(tp);
    analyzer = std::make_unique<fakes::ServiceAnalyzer>(QString::fromLatin1(address), tp);
    S().Edit_QVM_IP->setText(QString::fromLatin1(address));
    S().BQVMConnect->click();
    EXPECT_TRUE(fakes::waitUntil([&] { return analyzer->hasClient(); }));
    return *analyzer;
  }
  // High-power instrument n (1-based) of model tp at address, linked.
  fakes::ServiceInstrument& makeInstrument(int n, const char* address, uint8_t tp, uint64_t serial) {
    useModel(tp);
    auto dev = std::make_unique<fakes::ServiceInstrument>(QString::fromLatin1(address), tp, serial);
    S().EdtIPD[static_cast<std::size_t>(n - 1)]->setText(QString::fromLatin1(address));
    S().BtnCnnctD[static_cast<std::size_t>(n - 1)]->click();
    EXPECT_TRUE(fakes::waitUntil([&] { return dev->hasClient(); }));
    auto& ref = *dev;
    instruments[n] = std::move(dev);
    return ref;
  }

  // The service mode with all three reference devices: the code typed and
  // their boxes set, then the work chosen (one service tick each).
  void unlockBench(bool automatic, bool calibration) {
    S().EditPASSWORD->setText(QStringLiteral("8270"));
    for (plat::CheckBox* c : {S().CheckB_DM3068, S().CheckB_M8812, S().CheckB_KMTR}) c->setCheckedState(true);
    second();
    (automatic ? S().RadioB_ClVrfAuto : S().RadioB_ClVrfHnd)->setCheckedState(true);
    (calibration ? S().RadioB_Cl : S().RadioB_Vrf)->setCheckedState(true);
    second();
  }

  // Automatic work of the kind chosen on exactly the boxes given, one second
  // to apply it; Start is then the test's to press.
  void chooseAutomatic(bool calibration, std::initializer_list<int> boxes) {
    unlockBench(/*automatic=*/true, calibration);
    for (plat::CheckBox* c : S().CheckB_ClCh) c->setCheckedState(false);
    for (int n : boxes) S().CheckB_ClCh[static_cast<std::size_t>(n - 1)]->setCheckedState(true);
    second();
  }

  // One simulated second.
  void second() {
    if (!devicesSilent) {
      if (analyzer) analyzer->exchange();
      for (auto& [n, dev] : instruments) dev->exchange();
    }
    bench->switchExchange();
    bench->supplySettled();
    bench->latch();
    // A request is pending at 1 (2: its command is on its way since the last
    // tick).
    bool supplyCommand = PsOnReq == 1 || PsOffReq == 1;
    for (uint8_t r : PsVReq) supplyCommand = supplyCommand || r == 1;
    const qsizetype supplyLines = bench->supply().received().count('\n');
    lastReferenceTick = std::chrono::steady_clock::now();
    RSTmrTimer();
    // A second on a real line gives each command time to go out, and the
    // supply time to take it before the multimeter reads what it set.
    fakes::waitUntil([] { return ReferenceCommandsWritten(); });
    if (supplyCommand && PsPortState() == RefPortState::Open)
      fakes::waitUntil([&] { return bench->supply().received().count('\n') > supplyLines; });
    // The multimeter's reply to a query of this tick waits in the port for
    // the next tick, as it would after a second on a real line.
    if (DmmQryPnd && DmmPortState() == RefPortState::Open) fakes::waitUntil([] { return DmmPendingBytes() >= 15; }, 2000);
    tick();
  }
  void seconds(int n) {
    for (int k = 0; k < n; ++k) second();
  }

  // Plays n seconds in which every device must be answered as a device at
  // rest: the analyzer with no calibration frame (polls or stops), every
  // instrument with a plain poll each second (no stop left, no calibration
  // command, none for a mark either).
  void expectOnlyPolls(int n) {
    const int frames = analyzer ? analyzer->commands() : 0;
    struct Sent {
      int polls, marked, calibration;
    };
    std::map<int, Sent> before;
    for (auto& [k, dev] : instruments) before[k] = {dev->polls(), dev->markedCommands(), dev->calibrationCommands()};
    seconds(n);
    if (analyzer) {
      EXPECT_EQ(analyzer->commands(), frames) << "calibration frames to the analyzer";
    }
    for (auto& [k, dev] : instruments) {
      EXPECT_EQ(dev->polls(), before[k].polls + n) << "polls of instrument " << k;
      EXPECT_EQ(dev->markedCommands(), before[k].marked) << "commands for the mark of instrument " << k;
      EXPECT_EQ(dev->calibrationCommands(), before[k].calibration) << "calibration commands to instrument " << k;
    }
  }

  // The analyzer and the instruments send nothing (gone) while set.
  bool devicesSilent = false;
  // When second() last began the reference tick.
  std::chrono::steady_clock::time_point lastReferenceTick{};
  std::unique_ptr<fakes::ReferenceBench> bench;
  std::unique_ptr<fakes::ServiceAnalyzer> analyzer;
  std::map<int, std::unique_ptr<fakes::ServiceInstrument>> instruments;
};

}  // namespace servicetest
