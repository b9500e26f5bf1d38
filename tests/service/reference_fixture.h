#pragma once
// A main form with the reference instruments' buttons bound, the service
// state at its start values, and COM port numbers resolved to the
// pseudo-terminals of fake DM3068 and M8812 instruments. Ticks of RSTmr are
// called directly; the fakes answer on threads of their own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "comm/link_state.h"
#include "fakes/dialog_recorder.h"
#include "fakes/fake_references.h"
#include "fakes/loopback_server.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/serial_port.h"
#include "service/references.h"
#include "service/service_state.h"

namespace reftest {

class ReferenceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServiceState();
    ResetLinkState();
    form = std::make_unique<TMF>();
    bindReferenceHandlers();
    plat::SerialPort::setPathResolver([this](int k) {
      const auto it = paths_.find(k);
      return it == paths_.end() ? std::string("/nonexistent/serial-device") : it->second;
    });
  }
  void TearDown() override {
    CloseReferencePorts();
    plat::SerialPort::setPathResolver({});
    form.reset();
    dmms_.clear();
    supplies_.clear();
    ResetServiceState();
    ResetLinkState();
  }

  SettingsPage& S() { return form->Settings; }

  // A fake multimeter answering as COM<k>, chosen in the multimeter's list.
  fakes::FakeDm3068& PlugDmm(int k) {
    auto& dev = dmms_[k] = std::make_unique<fakes::FakeDm3068>();
    EXPECT_TRUE(dev->isOpen());
    paths_[k] = dev->path();
    S().ComboB_DM3068CmNm->setItemIndex(k - 1);
    return *dev;
  }
  fakes::FakeM8812& PlugPs(int k) {
    auto& dev = supplies_[k] = std::make_unique<fakes::FakeM8812>();
    EXPECT_TRUE(dev->isOpen());
    paths_[k] = dev->path();
    S().ComboB_M8812CmNm->setItemIndex(k - 1);
    return *dev;
  }

  // Service mode on with the chosen instruments' boxes set.
  void ServiceOn(bool dmm, bool ps) {
    SrvcMd = 1;
    S().CheckB_DM3068->setCheckedState(dmm);
    S().CheckB_M8812->setCheckedState(ps);
  }

  // One tick, then what it handed to the ports is written, as it is long
  // before the next tick on a real line; a test whose line is held calls
  // RSTmrTimer itself. A port takes its next command only once the last one
  // is known written, so a tick stepped faster than that would send nothing.
  static void Tick() {
    RSTmrTimer();
    fakes::waitUntil([] { return ReferenceCommandsWritten(); });
  }

  // Waits until n bytes from the multimeter wait in its port.
  static bool Pending(std::size_t n) {
    return fakes::waitUntil([n] { return DmmPendingBytes() >= n; }) && DmmPendingBytes() == n;
  }

  // One tick that writes a multimeter command, returning once the fake has
  // acted on it (a query answered).
  static void TickDmm(const fakes::FakeDm3068& dmm) {
    const int before = static_cast<int>(dmm.commands().size());
    Tick();
    ASSERT_TRUE(dmm.waitCommands(before + 1));
  }

  // The multimeter opened with its first reading taken (the opening tick
  // with the 1000 V range, the query tick, the reading tick) and the reply to
  // the query of the last tick waiting in the port.
  void OpenDmmWithReading(fakes::FakeDm3068& dmm, double reading) {
    dmm.setReading(reading);
    ServiceOn(true, S().CheckB_M8812->checked());
    TickDmm(dmm);
    TickDmm(dmm);
    ASSERT_TRUE(Pending(15));
    TickDmm(dmm);
    ASSERT_EQ(DmmVl, reading);
    ASSERT_TRUE(Pending(15));
  }

  DialogRecorder dialogs;  // no message is expected: any question fails the test
  std::unique_ptr<TMF> form;

 private:
  std::map<int, std::string> paths_;
  std::map<int, std::unique_ptr<fakes::FakeDm3068>> dmms_;
  std::map<int, std::unique_ptr<fakes::FakeM8812>> supplies_;
};

}  // namespace reftest
