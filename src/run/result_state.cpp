#include "run/result_state.h"

std::array<QString, 40> RwFlPth;
std::array<QString, 20> CkFlPth;
PerChannel<plat::TextFile> FlRw;
PerChannel<plat::TextFile> FlCk;
PerChannel<QString> EndTxt;
PerChannel<HeldLines> RwHeld;
PerChannel<HeldLines> CkHeld;
PerChannel<UnsyncedLines> RwUnsynced;
PerChannel<UnsyncedLines> CkUnsynced;
std::deque<ResultCommit> resultCommits;
std::vector<DurableWaiter> durableWaiters;
PerChannel<uint8_t> RwSvOn{};
PerChannel<uint8_t> RsltFlSt{};
PerChannel<QString> ChObjNm;
uint8_t DtPrd = 0;
uint8_t StrtFlgs = 0;

void ResetResultState() {
  for (auto& p : RwFlPth) p.clear();
  for (auto& p : CkFlPth) p.clear();
  for (auto& f : FlRw) f.close();
  for (auto& f : FlCk) f.close();
  for (auto& t : EndTxt) t.clear();
  for (auto& h : RwHeld) h = HeldLines{};
  for (auto& h : CkHeld) h = HeldLines{};
  for (auto& u : RwUnsynced) u = UnsyncedLines{};
  for (auto& u : CkUnsynced) u = UnsyncedLines{};
  // A commit forgotten here that ends later finds nothing of its own.
  resultCommits.clear();
  durableWaiters.clear();
  RwSvOn = {};
  RsltFlSt = {};
  for (auto& n : ChObjNm) n.clear();
  DtPrd = 0;
  StrtFlgs = 0;
}
