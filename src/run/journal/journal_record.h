#pragma once
// The block journal's record format: a record's bytes as the journal file
// holds them, made and read (block_journal.h says what a record is), the
// sum of its bytes the file's read-back compares, and the pages it takes.
#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

#include "run/journal/block_journal.h"
#include "run/writer_state.h"

namespace journal {

constexpr uint32_t kMagic = 0x324E524A;  // "JRN2"
constexpr uint16_t kVersion = 2;
// magic, version, flags, length, reserved, sequence number, base.
constexpr int kHeaderBytes = 4 + 2 + 2 + 4 + 4 + 8 + 8;
constexpr int kCheckBytes = 8;

// A sum of a record's bytes, eight at a time in four lanes (as xxHash's
// 64-bit one goes): what the read-back compares the file's bytes with. The
// checksum a restart checks takes a byte a step; going through every
// record a restart needs after each block that way cost more than the
// block's own write on a disk.
uint64_t sumOf(const char* data, size_t size);

// The tags of the sections a record may carry after its pieces
// (JournalRecord::sections), each one's bytes made and read by the part
// that owns what it says. A tag is never given another meaning; an unknown
// one is passed over.
enum class JournalSection : uint16_t {
  // 1-15: the result files' places and what a cycle's new file began
  // (which cycles were begun, earlier files kept, the folders' drives).
  // Each file begun afresh: the beginning it is, and the name its earlier
  // file goes to (journal/earlier_files.h).
  EarlierFiles = 1,
  // Each channel's highest cycle begun, and its folders' drives
  // (results/restart_facts.h).
  CyclesBegun = 2,
  ResultDrives = 3,
  // 16-31: the lines waiting beside the journal (the overflows).
  // Which overflow file holds which lines of which result file
  // (journal_overflow.h, overflowSection).
  Overflows = 16,
};

// The bytes a record of `bytes` takes in the file: whole pages.
int64_t pagesOf(int64_t bytes);

// The running values of a channel's writer, in a fixed order.
template <class Visit>
void eachValue(int ch, Visit visit) {
  RsltPrmRec& p = RsltPrm;
  int k = 0;
  for (auto* a : {&p.QAcc, &p.EAcc, &p.PrvT, &p.RsltTa, &p.RsltTSm, &p.RsltERaSm, &p.QChg, &p.QDch, &p.EChg, &p.EDch,
                  &p.RsltCSm, &p.RsltERcSm, &p.RsltERdSm, &p.RsltUEnd, &p.RsltIEnd})
    visit(k++, (*a)[ch]);
}
template <class Visit>
void eachCode(int ch, Visit visit) {
  RsltPrmRec& p = RsltPrm;
  int k = 0;
  for (auto* a : {&p.RsltPESR, &p.RsltDESR, &p.RsltPESRPrv, &p.RsltDESRPrv, &p.RsltStpCd}) visit(k++, (*a)[ch]);
}
template <class Visit>
void eachCount(int ch, Visit visit) {
  RsltPrmRec& p = RsltPrm;
  int k = 0;
  for (auto* a : {&p.RsltTCnt, &p.RsltERaCnt, &p.RsltCCnt, &p.RsltERcCnt, &p.RsltERdCnt}) visit(k++, (*a)[ch]);
}

// A whole record: the header, the channels' checkpoints, the pieces, and
// the checksum of all before it.
QByteArray encode(const JournalRecord& r);

// The record that begins at data, if one whole one does.
bool decode(const char* data, int64_t avail, JournalRecord& r);

// A record at its place, as its bytes say it.
JournalPlaced placedOf(const JournalRecord& r, QByteArrayView bytes);

}  // namespace journal
