/*
 * Holds the result state shared by the run code as plain globals, and puts it back to its starting
 * values in one call. A global added here needs its line in the reset too, or its value outlives
 * it.
 */
#include "run/result_state.h"

std::array<QString, 40> RwFlPth;
std::array<QString, 20> CkFlPth;
PerChannel<QString> EndTxt;
QHash<QString, ResultFileState> resultFiles;
std::vector<ResultWaiter> resultWaiters;
std::vector<StorageTrouble> storageTroubles;
uint64_t resultGeneration = 0;
std::size_t heldLinesMax = kHeldLinesMax;
int64_t carryBytesMax = 0;  // 0: the default, kCarryMax
PerChannel<uint64_t> RunId{};
PerChannel<uint64_t> runIdUnsaved{};
PerChannel<ResultDrives> resultDrives{};
PerChannel<RawCyclesBegun> rawCyclesBegun{};
PerChannel<uint8_t> startPending{};
PerChannel<uint8_t> resultTakeUp{};
PerChannel<uint8_t> readBackAwaited{};
PerChannel<uint8_t> buffersAwaitDrive{};
PerChannel<uint8_t> recordsLost{};
ProgramEnd programEnd = ProgramEnd::None;
PerChannel<uint8_t> RwSvOn{};
PerChannel<uint8_t> RsltFlSt{};
PerChannel<QString> ChObjNm;
uint8_t DtPrd = 0;
uint8_t StrtFlgs = 0;

void ResetResultState() {
  for (auto& p : RwFlPth) p.clear();
  for (auto& p : CkFlPth) p.clear();
  for (auto& t : EndTxt) t.clear();
  // What the storage workers still do for the state forgotten here ends
  // in nothing of the new one.
  resultFiles.clear();
  // The waiters go without their `settled` or `failed` being run.
  resultWaiters.clear();
  storageTroubles.clear();
  // Counted up, never zeroed: judgeOnWorker takes the number along, say 3, and once this makes it
  // 4 its end returns before touching rawJudged; a judged line kept under 3 no longer counts
  // either.
  ++resultGeneration;
  heldLinesMax = kHeldLinesMax;
  carryBytesMax = 0;
  RunId = {};
  runIdUnsaved = {};
  resultDrives = {};
  rawCyclesBegun = {};
  startPending = {};
  resultTakeUp = {};
  readBackAwaited = {};
  buffersAwaitDrive = {};
  recordsLost = {};
  programEnd = ProgramEnd::None;
  RwSvOn = {};
  RsltFlSt = {};
  for (auto& n : ChObjNm) n.clear();
  DtPrd = 0;
  StrtFlgs = 0;
}
