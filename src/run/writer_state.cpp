/*
 * Defines the record writers' shared state, which lives in globals indexed by channel, and the
 * ways to empty or copy it. A start clears one channel and leaves the others as they were, while a
 * full reset also takes the block journal's state and the shown-error flags back to their
 * defaults.
 */
#include "run/writer_state.h"

PerChannel<std::array<KpBfEntry, kKpBfSize>> KpBf;
PerChannel<int32_t> KpBfWr{}, KpBfLstClk{};
PerChannel<uint64_t> KpBfAdded{};
PerChannel<KpBfHold> ringHeld{};
std::vector<KpBfPending> ringUndurable;
JournalState journalState;
PerChannel<uint8_t> writerResume{};
PerChannel<RawStepScan> rawStepScan{};
PerChannel<uint8_t> stepScanUnderWay{};
PerChannel<RawJudged> rawJudged{};
PerChannel<uint8_t> judgingUnderWay{};
RsltPrmRec RsltPrm;
RsltPrmRec RsltPrmBeforeTakeUp;
PerChannel<WriterBeforeTakeUp> writerBeforeTakeUp{};
PerChannel<uint8_t> RwFlErrShwn{}, CkFlErrShwn{};

// An out-of-range channel is ignored, which also keeps the shift below in range. KpBfAdded is
// deliberately not zeroed: journalState.ringAddedAt holds earlier readings of it, so it must not
// fall behind them.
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
  // Only this channel's bit goes; the entry stays for the other channels of its block. With ch =
  // 2, channels 0x0006 is masked by 0xFFFB and becomes 0x0002.
  for (KpBfPending& p : ringUndurable) p.channels &= static_cast<uint16_t>(~(1u << ch));  // the old ring's places
  writerResume[ch] = 0;
  writerBeforeTakeUp[ch] = WriterBeforeTakeUp{};
  rawStepScan[ch] = RawStepScan{};
  stepScanUnderWay[ch] = 0;
  rawJudged[ch] = RawJudged{};
  judgingUnderWay[ch] = 0;
  RsltPrmRec& r = RsltPrm;
  // One loop per element type, since a braced list needs pointers of a single type; a new
  // RsltPrmRec field must be added here and in CopyWriterChannel.
  for (auto* a : {&r.RsltPESR, &r.RsltDESR, &r.RsltPESRPrv, &r.RsltDESRPrv, &r.RsltStpCd}) (*a)[ch] = 0;
  for (auto* a : {&r.QAcc, &r.EAcc, &r.PrvT, &r.RsltTa, &r.RsltTSm, &r.RsltERaSm, &r.QChg, &r.QDch, &r.EChg, &r.EDch,
                  &r.RsltCSm, &r.RsltERcSm, &r.RsltERdSm, &r.RsltUEnd, &r.RsltIEnd})
    (*a)[ch] = 0.0;
  for (auto* a : {&r.RsltTCnt, &r.RsltERaCnt, &r.RsltCCnt, &r.RsltERcCnt, &r.RsltERdCnt}) (*a)[ch] = 0;
}

void CopyWriterChannel(RsltPrmRec& to, const RsltPrmRec& from, int ch) {
  if (ch < 0 || ch >= kChannels) return;
  for (auto m : {&RsltPrmRec::RsltPESR, &RsltPrmRec::RsltDESR, &RsltPrmRec::RsltPESRPrv, &RsltPrmRec::RsltDESRPrv,
                 &RsltPrmRec::RsltStpCd})
    (to.*m)[ch] = (from.*m)[ch];
  for (auto m : {&RsltPrmRec::QAcc, &RsltPrmRec::EAcc, &RsltPrmRec::PrvT, &RsltPrmRec::RsltTa, &RsltPrmRec::RsltTSm,
                 &RsltPrmRec::RsltERaSm, &RsltPrmRec::QChg, &RsltPrmRec::QDch, &RsltPrmRec::EChg, &RsltPrmRec::EDch,
                 &RsltPrmRec::RsltCSm, &RsltPrmRec::RsltERcSm, &RsltPrmRec::RsltERdSm, &RsltPrmRec::RsltUEnd,
                 &RsltPrmRec::RsltIEnd})
    (to.*m)[ch] = (from.*m)[ch];
  for (auto m : {&RsltPrmRec::RsltTCnt, &RsltPrmRec::RsltERaCnt, &RsltPrmRec::RsltCCnt, &RsltPrmRec::RsltERcCnt,
                 &RsltPrmRec::RsltERdCnt})
    (to.*m)[ch] = (from.*m)[ch];
}

void ResetWriterState() {
  // Unlike ClearWriterChannel, this drops the ring's temperatures too.
  for (auto& ring : KpBf) ring.fill(KpBfEntry{});
  KpBfWr = {};
  KpBfLstClk = {};
  // Goes back to zero together with journalState below, whose ringAddedAt is measured against it.
  KpBfAdded = {};
  ringHeld.fill(KpBfHold{});
  ringUndurable.clear();
  journalState = JournalState{};
  writerResume = {};
  for (RawStepScan& s : rawStepScan) s = RawStepScan{};
  stepScanUnderWay = {};
  rawJudged.fill(RawJudged{});
  judgingUnderWay = {};
  RsltPrm = RsltPrmRec{};
  RsltPrmBeforeTakeUp = RsltPrmRec{};
  writerBeforeTakeUp.fill(WriterBeforeTakeUp{});
  RwFlErrShwn = {};
  CkFlErrShwn = {};
}
