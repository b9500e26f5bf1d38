// Seeds of the calibrator switch link's read path, built by the fake
// switch's own encoder: status frames read whole and a byte at a time; then
// their bad shapes (torn frames, broken checks, NUL bytes), every field at
// its largest, a command frame where a status belongs, and bodies of 0xFF
// given valid check bytes.
#include "fakes/fake_switch.h"
#include "seeds.h"

namespace fuzzseeds {

namespace {

// The input's two bytes before the stream: the read size (a byte, or whole
// frames) and the raw stream.
QByteArray head(bool byteByByte) { return bytes({byteByByte ? 0 : 0xFF, 0}); }

}  // namespace

Seeds seeds() {
  Seeds out;
  fakes::SwitchStatus status;
  status.relays = 0x00010001;
  status.md = 0x05;
  status.shunt = 3;
  status.clock = 1000;
  status.minutes = 90;
  const QByteArray frame = status.frame();
  fakes::SwitchStatus next = status;
  next.relays = 0x00020002;
  next.clock = 1001;
  for (bool byteByByte : {false, true})
    out.push_back({byteByByte ? "statuses-bytes" : "statuses-whole", head(byteByByte) + frame + next.frame() + frame});
  for (const Seed& s : frameShapes("status", frame, head(false))) out.push_back(s);

  fakes::SwitchStatus largest;
  largest.relays = 0xFFFFFFFF;
  largest.md = largest.shunt = largest.temperature = 0xFF;
  largest.clock = 0xFFFFFFFFFFFFFFFFull;
  largest.minutes = 0xFFFFFFFF;
  out.push_back({"largest", head(false) + largest.frame()});
  out.push_back({"command-frame", head(false) + fakes::switchCommand(1, 1, 1, 8) + frame});
  out.push_back({"sealed-ff", bytes({0xFF, 0x80}) + QByteArray(60, static_cast<char>(0xFF))});
  out.push_back({"empty", head(false)});
  return out;
}

}  // namespace fuzzseeds
