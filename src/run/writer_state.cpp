#include "run/writer_state.h"

#include <unistd.h>

PerChannel<std::array<KpBfEntry, kKpBfSize>> KpBf;
PerChannel<int32_t> KpBfWr{}, KpBfLstClk{};
PerChannel<KpBfHold> ringHeld{};
PerChannel<ResentLines> resentLines{};
PerChannel<int64_t> linesAfterSave{};
PerChannel<int64_t> linesAfterBlock{};
PerChannel<JournalSums> blockEndSums{};
BlockJournal blockJournal;
std::vector<KpBfPending> ringUndurable;
PerChannel<uint8_t> writerResume{};
PerChannel<RawStepScan> rawStepScan{};
RsltPrmRec RsltPrm;
PerChannel<uint8_t> RwFlErrShwn{}, CkFlErrShwn{};

void ClearWriterChannel(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  for (auto& e : KpBf[ch]) {
    const double t = e.KpBfT;  // a start leaves the temperatures of the ring
    e = KpBfEntry{};
    e.KpBfT = t;
  }
  KpBfWr[ch] = 0;
  KpBfLstClk[ch] = 0;
  ringHeld[ch] = KpBfHold{};
  resentLines[ch] = ResentLines{};
  linesAfterSave[ch] = -1;
  linesAfterBlock[ch] = -1;
  for (KpBfPending& p : ringUndurable) p.channels &= static_cast<uint16_t>(~(1u << ch));  // the old ring's places
  writerResume[ch] = 0;
  rawStepScan[ch] = RawStepScan{};
  RsltPrmRec& r = RsltPrm;
  for (auto* a : {&r.RsltPESR, &r.RsltDESR, &r.RsltPESRPrv, &r.RsltDESRPrv, &r.RsltStpCd}) (*a)[ch] = 0;
  for (auto* a : {&r.QAcc, &r.EAcc, &r.PrvT, &r.RsltTa, &r.RsltTSm, &r.RsltERaSm, &r.QChg, &r.QDch, &r.EChg, &r.EDch,
                  &r.RsltCSm, &r.RsltERcSm, &r.RsltERdSm, &r.RsltUEnd, &r.RsltIEnd})
    (*a)[ch] = 0.0;
  for (auto* a : {&r.RsltTCnt, &r.RsltERaCnt, &r.RsltCCnt, &r.RsltERcCnt, &r.RsltERdCnt}) (*a)[ch] = 0;
}

void ResetWriterState() {
  for (auto& ring : KpBf) ring.fill(KpBfEntry{});
  KpBfWr = {};
  KpBfLstClk = {};
  ringHeld.fill(KpBfHold{});
  resentLines.fill(ResentLines{});
  linesAfterSave.fill(-1);
  linesAfterBlock.fill(-1);
  blockEndSums.fill(JournalSums{});
  // A start of the program reads the journal afresh.
  if (blockJournal.fd >= 0) ::close(blockJournal.fd);
  blockJournal = BlockJournal{};
  ringUndurable.clear();
  writerResume = {};
  for (RawStepScan& s : rawStepScan) s = RawStepScan{};
  RsltPrm = RsltPrmRec{};
  RwFlErrShwn = {};
  CkFlErrShwn = {};
}
