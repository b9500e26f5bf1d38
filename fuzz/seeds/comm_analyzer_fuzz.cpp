// Seeds of the analyzer link's read path, built by the fake analyzer's own
// encoder: status frames and record blocks of both forms, read whole and a
// byte at a time, with every request pending and none; then their bad shapes
// (torn frames, broken checks, NUL bytes), blocks that lie about their
// record count, every field at its largest, another model's frames, and
// bodies of 0xFF given a valid check block.
#include <limits>

#include "core/device_models.h"
#include "fakes/fake_analyzer.h"
#include "seeds.h"

namespace fuzzseeds {

namespace {

using fakes::RecA;
using fakes::RecB;
using fakes::StatusA;
using fakes::StatusB;

// Byte 0 of an input: the model's place in the target's list (QVMA1, QVMA2,
// QVMA8, QVMB2, QVMB12).
enum : int { kA1, kA2, kA8, kB2, kB12 };

// The input's three bytes before the stream: the model, the requests
// pending (none, or every one) and the read size (a byte, or whole frames).
QByteArray head(int model, bool pending, bool byteByByte) {
  return bytes({model, pending ? 0xFF : 0x00, byteByByte ? 0 : 0xFF});
}

StatusB runningB(uint8_t model) {
  StatusB s;
  s.model = model;
  s.clock = 1000;
  s.state = 1;
  s.chState[0] = 3;
  s.cycle[0] = 2;
  s.step[0] = 4;
  s.u[0] = 3700000;
  s.i[0] = -2500000;
  s.t[0] = 2500;
  return s;
}

StatusA runningA(uint8_t model) {
  StatusA s;
  s.model = model;
  s.clock = 1000;
  s.chState[0] = 3;
  s.cycle[0] = 2;
  s.step[0] = 4;
  s.u[0] = 23680;
  s.iCount[0] = -1000;
  return s;
}

std::vector<RecB> recordsB() {
  std::vector<RecB> recs;
  for (uint32_t k = 1; k <= 3; ++k) recs.push_back({0, 2, 4, 11, 100 * k, 3700000, -2500000, 2500, 300});
  return recs;
}

std::vector<RecA> recordsA() {
  std::vector<RecA> recs;
  for (uint16_t k = 1; k <= 3; ++k) recs.push_back({0, 2, 4, 11, static_cast<uint16_t>(100 * k), 0, 300, 23680, -1000, 1, 1});
  return recs;
}

StatusB largestB(uint8_t model) {
  StatusB s;
  s.model = model;
  s.clock = std::numeric_limits<uint64_t>::max();
  s.flash = s.state = s.ctrlTemp = s.fanPower = 0xFF;
  s.u12 = s.uFan = s.scheme = 0xFFFF;
  s.memSize = s.kept = std::numeric_limits<uint64_t>::max();
  s.oprMinutes = 0xFFFFFFFF;
  s.chState.fill(0xFF);
  s.cycle.fill(0xFFFFFFFF);
  s.step.fill(0xFF);
  s.validRange.fill(0xFF);
  s.quality.fill(0xFF);
  s.u.fill(std::numeric_limits<int32_t>::min());
  s.i.fill(std::numeric_limits<int32_t>::max());
  s.t.fill(std::numeric_limits<int16_t>::min());
  s.esr.fill(0xFFFF);
  s.cond.fill(0xFF);
  s.tLoad.fill(0xFF);
  s.tInv.fill(0xFF);
  s.tableRows.fill(0xFFFF);
  s.fwEcho = 0xFFFF;
  s.clEcho = 0xFFFFFFFF;
  s.shuntT = std::numeric_limits<int32_t>::min();
  s.clValue = std::numeric_limits<int32_t>::max();
  return s;
}

StatusA largestA(uint8_t model) {
  StatusA s;
  s.model = model;
  s.clock = 0xFFFFFFFFFFull;
  s.flags = s.state = s.scheme = 0xFF;
  s.chState.fill(0xFF);
  s.cycle.fill(0xFFFFFFFF);
  s.step.fill(0xFF);
  s.u.fill(std::numeric_limits<int16_t>::min());
  s.iCount.fill(std::numeric_limits<int16_t>::max());
  s.iRange.fill(0xFF);
  s.esr.fill(0xFFFF);
  s.spiA = s.spiB = 0xFFFF;
  s.kept = s.oprUnits = 0xFFFFFFFF;
  return s;
}

RecB largestRecB() {
  return {0xFF, 0xFFFFFFFF, 0xFF, 0xFF, 0xFFFFFFFF, std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::max(), std::numeric_limits<int16_t>::min(), 0xFFFF};
}

RecA largestRecA() {
  return {0xFF, 0xFFFFFFFF, 0xFF, 0xFF, 0xFFFF, 0xFF, 0xFFFF, std::numeric_limits<int16_t>::min(),
          std::numeric_limits<int16_t>::max(), 0xFF, 0xFF};
}

}  // namespace

Seeds seeds() {
  Seeds out;
  const QByteArray statusB = runningB(kQVMB12).encode(), blockB = fakes::recordBlockB(kQVMB12, 1, 7, recordsB());
  const QByteArray statusA = runningA(kQVMA8).encode(), blockA = fakes::recordBlockA(1, 7, recordsA());

  // Valid streams: a status, a record block, its repeat and the next block.
  const QByteArray streamB = statusB + blockB + fakes::recordBlockB(kQVMB12, 2, 7, recordsB()) +
                             fakes::recordBlockB(kQVMB12, 1, 8, recordsB()) + statusB;
  const QByteArray streamA =
      statusA + blockA + fakes::recordBlockA(2, 7, recordsA()) + fakes::recordBlockA(1, 8, recordsA()) + statusA;
  for (bool pending : {false, true})
    for (bool byteByByte : {false, true}) {
      const QString how = QStringLiteral("%1-%2").arg(pending ? "pending" : "idle", byteByByte ? "bytes" : "whole");
      out.push_back({QStringLiteral("qvmb12-") + how, head(kB12, pending, byteByByte) + streamB});
      out.push_back({QStringLiteral("qvma8-") + how, head(kA8, pending, byteByByte) + streamA});
    }
  out.push_back({"qvmb2", head(kB2, false, false) + runningB(kQVMB2).encode() +
                              fakes::recordBlockB(kQVMB2, 1, 1, recordsB())});
  out.push_back({"qvma1", head(kA1, false, false) + runningA(kQVMA1).encode() + blockA});
  out.push_back({"qvma2", head(kA2, true, false) + runningA(kQVMA2).encode() + blockA});

  // Torn frames, broken checks, NUL bytes.
  for (const Seed& s : frameShapes("status-b", statusB, head(kB12, false, false))) out.push_back(s);
  for (const Seed& s : frameShapes("block-b", blockB, head(kB12, true, true))) out.push_back(s);
  for (const Seed& s : frameShapes("status-a", statusA, head(kA8, false, true))) out.push_back(s);
  for (const Seed& s : frameShapes("block-a", blockA, head(kA8, true, false))) out.push_back(s);

  // Record counts that do not fit the block (form A counts its records).
  out.push_back({"block-a-count-over", head(kA8, false, false) + fakes::recordBlockA(1, 9, recordsA(), 34)});
  out.push_back({"block-a-count-255", head(kA8, false, false) + fakes::recordBlockA(1, 9, recordsA(), 255)});
  out.push_back({"block-a-full", head(kA8, false, false) + fakes::recordBlockA(1, 9, std::vector<RecA>(33, recordsA()[0]))});
  out.push_back({"block-b-empty", head(kB12, false, false) + fakes::recordBlockB(kQVMB12, 1, 9, {})});

  // Every field at its largest.
  out.push_back({"status-b-largest", head(kB12, true, false) + largestB(kQVMB12).encode()});
  out.push_back({"status-a-largest", head(kA8, true, false) + largestA(kQVMA8).encode()});
  out.push_back({"block-b-largest", head(kB12, false, false) + statusB +
                                        fakes::recordBlockB(kQVMB12, 0xFF, 0xFFFF, {largestRecB(), largestRecB()})});
  out.push_back({"block-a-largest", head(kA8, false, false) + statusA +
                                        fakes::recordBlockA(0xFFFFFFFF, 0xFFFF, {largestRecA(), largestRecA()})});

  // Frames of another model or form than the one linked.
  out.push_back({"status-b-other-model", head(kB2, false, false) + statusB + blockB});
  out.push_back({"status-a-to-form-b", head(kB12, false, false) + statusA + blockA});
  out.push_back({"status-b-to-form-a", head(kA8, false, false) + statusB + blockB});

  // Bodies of 0xFF with a valid check block, in each of the four layouts.
  for (int model : {kA8, kB12})
    for (int layout = 0; layout < 4; ++layout)
      out.push_back({QStringLiteral("sealed-ff-%1-%2").arg(model).arg(layout),
                     bytes({0x80 | model, 0xFF, 0xFF, layout}) + QByteArray(1024, static_cast<char>(0xFF))});
  out.push_back({"empty", head(kB12, false, false)});
  return out;
}

}  // namespace fuzzseeds
