// Seeds of the instrument frame decoder, built by the fake instruments' own
// encoder: status frames with records and firmware responses over TCP (both
// models) and serial status frames, read whole and a byte at a time, with
// every request pending and none; then their bad shapes (torn frames,
// broken checks, NUL bytes), record counts that lie, every field at its
// largest, another model's frames, and bodies of 0xFF given a valid check.
#include <limits>

#include "core/device_models.h"
#include "fakes/fake_instrument.h"
#include "fakes/fake_serial_instrument.h"
#include "seeds.h"

namespace fuzzseeds {

namespace {

using fakes::InstrStatus;
using fakes::Rec16;

enum Link : int { kTcpH1 = 0, kSerial = 1, kTcpH2 = 2 };

// The input's three bytes before the stream: the transport and model, the
// instrument (the fifth) with its requests pending (none, or every one:
// program, step, firmware update, verification) and the read size (a byte,
// or whole frames).
QByteArray head(Link link, bool pending, bool byteByByte) {
  return bytes({link, pending ? 0xF4 : 0x04, byteByByte ? 0 : 0xFF});
}

InstrStatus running(uint8_t model, uint32_t packet) {
  InstrStatus s;
  s.model = model;
  s.packet = packet;
  s.state = 3;
  s.uCount = 320000;
  s.iCount = -2500000;
  s.t = 2500;
  s.cycle = 2;
  s.stepRange = 0x80 | 4;
  s.block = static_cast<uint16_t>(packet);
  for (uint32_t k = 1; k <= 3; ++k) {
    Rec16 r;
    r.cycle = 2;
    r.step = 4;
    r.mode = 11;
    r.timeMant = 100 * k;
    r.uMant = 3700;
    r.iMant = 2500;
    r.iNeg = true;
    r.t = 2500;
    s.recs.push_back(r);
  }
  return s;
}

InstrStatus largest(uint8_t model) {
  InstrStatus s;
  s.model = model;
  s.packet = s.oprMinutes = s.memPnts = s.cycle = 0xFFFFFFFF;
  s.canQ = s.esr = s.block = s.firmware = 0xFFFF;
  s.memFlags = s.tableFlags = s.cond1 = s.cond2 = s.state = s.stepRange = 0xFF;
  s.tLoad = s.tInv = s.progress = 0xFF;
  s.uCount = std::numeric_limits<int32_t>::min();
  s.iCount = std::numeric_limits<int32_t>::max();
  s.t = std::numeric_limits<int16_t>::min();
  s.serial = std::numeric_limits<uint64_t>::max();
  s.cal.fill(0xFFFFFFFF);
  Rec16 r;
  r.cycle = 0xFFFFFFFF;
  r.uNeg = r.iNeg = true;
  r.step = r.mode = r.timeExp = r.uExp = r.iExp = 0xFF;
  r.timeMant = 0xFFFFF;
  r.uMant = r.iMant = 0x1FFF;
  r.t = std::numeric_limits<int16_t>::max();
  r.esr = 0xFFFF;
  s.recs.assign(2, r);
  return s;
}

}  // namespace

Seeds seeds() {
  Seeds out;
  const QByteArray tcp = running(kQVMH1, 10).tcp(), serial = running(kQVMH1, 10).serialForm();
  const QByteArray response = fakes::firmwareResponse(kQVMH1, 8, 1, 2, 0x0F);

  // Valid streams: statuses of growing packet numbers, a repeat, a response.
  const QByteArray streamH1 = tcp + running(kQVMH1, 11).tcp() + running(kQVMH1, 11).tcp() + response;
  const QByteArray streamH2 = running(kQVMH2, 5).tcp() + fakes::firmwareResponse(kQVMH2, 40, 8, 1, 0x3F);
  const QByteArray streamSerial = serial + fakes::serialStatusWithRecord(11) + fakes::serialStatusWithRecord(12, 3);
  for (bool pending : {false, true})
    for (bool byteByByte : {false, true}) {
      const QString how = QStringLiteral("%1-%2").arg(pending ? "pending" : "idle", byteByByte ? "bytes" : "whole");
      out.push_back({QStringLiteral("qvmh1-") + how, head(kTcpH1, pending, byteByByte) + streamH1});
      out.push_back({QStringLiteral("qvmh2-") + how, head(kTcpH2, pending, byteByByte) + streamH2});
      out.push_back({QStringLiteral("serial-") + how, head(kSerial, pending, byteByByte) + streamSerial});
    }

  // Torn frames, broken checks, NUL bytes.
  for (const Seed& s : frameShapes("status-tcp", tcp, head(kTcpH1, false, false))) out.push_back(s);
  for (const Seed& s : frameShapes("response", response, head(kTcpH1, true, true))) out.push_back(s);
  for (const Seed& s : frameShapes("status-serial", serial, head(kSerial, false, true))) out.push_back(s);

  // Record counts that do not fit the frame.
  for (int count : {0, 17, 18, 255}) {
    InstrStatus s = running(kQVMH1, 20);
    s.count = count;
    out.push_back({QStringLiteral("count-%1-tcp").arg(count), head(kTcpH1, false, false) + s.tcp()});
    out.push_back({QStringLiteral("count-%1-serial").arg(count), head(kSerial, false, false) + s.serialForm()});
  }

  // Every field at its largest.
  out.push_back({"largest-tcp", head(kTcpH1, true, false) + largest(kQVMH1).tcp()});
  out.push_back({"largest-serial", head(kSerial, true, false) + largest(kQVMH1).serialForm()});

  // Another model's frames, and a serial frame over TCP and back.
  out.push_back({"other-model", head(kTcpH1, false, false) + running(kQVMH2, 10).tcp() + fakes::firmwareResponse(kQVMH2, 8, 1, 2, 0)});
  out.push_back({"serial-over-tcp", head(kTcpH1, false, false) + serial});
  out.push_back({"tcp-over-serial", head(kSerial, false, false) + tcp});

  // Bodies of 0xFF with a valid check, as statuses and as responses.
  for (Link link : {kTcpH1, kSerial})
    for (int kind : {0, 1})
      out.push_back({QStringLiteral("sealed-ff-%1-%2").arg(int(link)).arg(kind),
                     bytes({0x80 | link, 0xF4, 0xFF, kind}) + QByteArray(320, static_cast<char>(0xFF))});
  out.push_back({"empty", head(kTcpH1, false, false)});
  return out;
}

}  // namespace fuzzseeds
