// A journal record's bytes: the sections a record carries after its pieces
// come back as they went, a record of a tag no build knows still reads (its
// other contents whole), and a record without sections is the same bytes
// as before sections existed, so a journal an earlier build left reads.
#include <gtest/gtest.h>

#include <cstring>

#include "run/journal/journal_record.h"

namespace {

// The record's own checksum (FNV-1a, 64 bits), written here from its
// definition.
uint64_t fnv1a(const QByteArray& b) {
  uint64_t h = 14695981039346656037ull;
  for (char c : b) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return h;
}

JournalRecord aRecord() {
  JournalRecord r;
  r.seq = 7;
  r.base = 5;
  JournalCheckpoint c;
  c.runId = 0x1234;
  c.cycle = 3;
  c.endText = QStringLiteral("Aborted by User: ");
  c.ringEntries.emplace_back(uint8_t{2}, KpBfEntry{});
  r.ch[4] = c;
  r.pieces.push_back(JournalPiece{QStringLiteral("/tmp/a/cell1-00000003.txt"), 4, 0, 1, 0, "header\r\n1 line\r\n"});
  return r;
}

TEST(JournalRecordBytes, SectionsComeBackAndAnUnknownTagIsPassedOver) {
  JournalRecord r = aRecord();
  r.sections[1] = QByteArray("cycles", 6);
  r.sections[17] = QByteArray(3000, '\0');
  r.sections[999] = QByteArray("a tag no build knows");
  const QByteArray bytes = journal::encode(r);
  JournalRecord back;
  ASSERT_TRUE(journal::decode(bytes.constData(), bytes.size(), back));
  EXPECT_EQ(back.sections, r.sections);
  EXPECT_EQ(back.pieces, r.pieces);
  ASSERT_TRUE(back.ch[4].has_value());
  EXPECT_EQ(back.ch[4]->runId, 0x1234u);
  EXPECT_EQ(back.ch[4]->endText, r.ch[4]->endText);

  // A section whose bytes end before its length says, under a checksum
  // that holds, is a record that does not read, never one read past.
  QByteArray cut = bytes.first(bytes.size() - 8 - 40);
  const uint32_t length = static_cast<uint32_t>(cut.size() + 8);
  std::memcpy(cut.data() + 8, &length, sizeof length);
  const uint64_t check = fnv1a(cut);
  cut.append(reinterpret_cast<const char*>(&check), sizeof check);
  EXPECT_FALSE(journal::decode(cut.constData(), cut.size(), back));
}

TEST(JournalRecordBytes, ARecordWithoutSectionsIsTheFormatBefore) {
  const JournalRecord r = aRecord();
  const QByteArray bytes = journal::encode(r);
  // Header, the channel's checkpoint, the pieces, the checksum: nothing
  // after the pieces but the checksum.
  JournalRecord back;
  ASSERT_TRUE(journal::decode(bytes.constData(), bytes.size(), back));
  EXPECT_TRUE(back.sections.empty());
  JournalRecord withOne = r;
  withOne.sections[2] = QByteArray("x");
  // The empty mask of the held states (2), the count (2), the tag (2), the
  // length (4) and the byte.
  EXPECT_EQ(journal::encode(withOne).size(), bytes.size() + 2 + 2 + 2 + 4 + 1);
}

}  // namespace
