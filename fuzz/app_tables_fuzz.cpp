// Arbitrary bytes as a table profile: byte 0 picks the table (voltage,
// current, power, resistance), the rest is the file. It is loaded with its
// checks; a table that loaded is then played for channel 1 at times taken
// from the input, as a running step would.
#include <cstddef>
#include <cstdint>

#include "comm/link_state.h"
#include "file_fuzz_support.h"
#include "run/pc_run_state.h"
#include "run/run_clock.h"
#include "run/table_state.h"
#include "run/tables/table_players.h"
#include "run/tables/tables.h"

using namespace fuzzsupport;

namespace {

// The table files of the tests: each separator, signs, exponents, lone CRs.
void writeSeeds() {
  const char* tables[] = {"Time;Current\r\n100;0.5\r\n130;-2.25\r\n160;1e1\r\n", "t\tR\n-5\t2\n  -4.5 \t+3.5\n0\t0\n",
                          "\r1 3\r2 4", "h\n0;1\n10;5\n", "h\r\n1;2\r\n2;3\r\n3;4\r\n3;5\r\n"};
  int n = 0;
  for (const char* t : tables)
    for (char k = 0; k < 4; ++k) writeSeedBytes(QStringLiteral("table-%1").arg(n++), QByteArray(1, k) + QByteArray(t));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return startOrWriteSeeds(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int k = data[0] % 4;
  const QString path = file(QStringLiteral("t.csv"));
  writeBytes(path, data + 1, size - 1);
  TblRec[k].Pth = path;
  LdTbl(k);
  if (TblRec[k].TblLd != 1) return 0;
  // Channel 1 runs the table's step from time 0; the input's bytes are the
  // times (in tenths of a second from the start) it is played at.
  double now = 0;
  setRunClock([&now] { return now; });
  ChSt[0] = static_cast<uint8_t>(26 + k);
  RunTblStrt[k][0] = 1;
  ExecTbl(k, 0);
  RunTblStrt[k][0] = 0;
  for (std::size_t i = 1; i < size && i < 16; ++i) {
    now += data[i] * 0.1;
    ExecTbl(k, 0);
  }
  ChSt[0] = 0;
  ExecTbl(k, 0);
  setRunClock({});
  return 0;
}
