#pragma once
// Model QVMM on a main form whose port lists are bound, with COM port numbers
// resolved to the pseudo-terminals of fake serial instruments.
#include <QStringList>
#include <map>
#include <memory>
#include <string>

#include "comm/serial_exchange.h"
#include "comm/serial_ports.h"
#include "fakes/fake_serial_instrument.h"
#include "fakes/loopback_server.h"
#include "link_fixture.h"
#include "platform/serial_port.h"

namespace serialtest {

using linktest::Recs;

class SerialFixture : public linktest::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    linktest::ApplyModel(kQVMM);
    plat::SerialPort::setPathResolver([this](int k) {
      const auto it = paths_.find(k);
      return it == paths_.end() ? std::string("/nonexistent/serial-device") : it->second;
    });
    for (auto& port : CmPort) EmptyRing(port);
  }
  void TearDown() override {
    for (int n = 1; n <= 12; ++n) ClsCmCh(n);
    for (auto& port : CmPort) EmptyRing(port);
    plat::SerialPort::setPathResolver({});
    FormFixture::TearDown();
  }

  static void EmptyRing(SerialChannel& c) {
    c.withRing([](SerialRxRing& r) {
      r = SerialRxRing{};
      return 0;
    });
  }

  // A fake instrument that answers as COM<k>; a second one for the same k
  // takes the place of the first (the device came back).
  fakes::FakeSerialInstrument& Plug(int k) {
    auto& dev = devs_[k];
    dev = std::make_unique<fakes::FakeSerialInstrument>();
    EXPECT_TRUE(dev->isOpen());
    paths_[k] = dev->path();
    return *dev;
  }

  // The user chooses item k ("No" = 0, "COMk") in the port list of place i.
  void Choose(int i, int k) {
    S().ComboBoxComNCh[i]->setItemIndex(k);
    emit S().ComboBoxComNCh[i]->activated(k);
  }

  // Waits until the ring of place i holds n bytes.
  static bool RingHolds(int i, std::size_t n) {
    return fakes::waitUntil([&] { return CmPort[i].waiting() >= n; }) && CmPort[i].waiting() == n;
  }

  // The bytes are sent and have reached the ring of place i.
  static bool Deliver(fakes::FakeSerialInstrument& dev, int i, const QByteArray& bytes) {
    const std::size_t before = CmPort[i].waiting();
    return dev.send(bytes) && RingHolds(i, before + static_cast<std::size_t>(bytes.size()));
  }

  static plat::Colour Panel(int i) { return MF->Settings.PanelDSttsD[i]->colour(); }

 private:
  std::map<int, std::string> paths_;
  std::map<int, std::unique_ptr<fakes::FakeSerialInstrument>> devs_;
};

}  // namespace serialtest
