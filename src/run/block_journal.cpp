#include "run/block_journal.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comm/link_state.h"
#include "core/channels.h"
#include "core/device_models.h"
#include "platform/text_file.h"
#include "run/result_files.h"
#include "run/result_output.h"
#include "run/result_state.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"

namespace {

constexpr qint64 kSlotBytes = kJournalSlotBytes;
// Records go into the slots in turn. The commits of several blocks can be
// under way at once (each in its threads), so a record is never written
// over the last one known durable: with this many slots that would take as
// many records written while none of their commits ends.
constexpr int kSlots = kJournalSlots;
constexpr uint32_t kMagic = 0x4A4B4C42;  // "BLKJ"
constexpr uint16_t kVersion = 1;

// FNV-1a, 64 bits.
uint64_t fnv(const void* data, size_t size, uint64_t h = 14695981039346656037ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t k = 0; k < size; ++k) h = (h ^ p[k]) * 1099511628211ull;
  return h;
}
uint64_t fnv(const QString& text, uint64_t h = 14695981039346656037ull) {
  return fnv(text.constData(), static_cast<size_t>(text.size()) * sizeof(QChar), h);
}

// --- The record's bytes: the fields in a fixed order, each as the machine
// holds it (the file never leaves the working folder of the PC that wrote it)
// ---

using Slot = std::array<uint8_t, kSlotBytes>;

class Out {
 public:
  explicit Out(Slot& s) : s_(s) {}
  template <class T>
  void operator()(const T& v) {
    std::memcpy(s_.data() + at_, &v, sizeof v);
    at_ += sizeof v;
  }

 private:
  Slot& s_;
  size_t at_ = 0;
};

class In {
 public:
  explicit In(const Slot& s) : s_(s) {}
  template <class T>
  void operator()(T& v) {
    std::memcpy(&v, s_.data() + at_, sizeof v);
    at_ += sizeof v;
  }

 private:
  const Slot& s_;
  size_t at_ = 0;
};

// The fields of the journal in file order, for writing and reading alike.
template <class Io>
void walk(Io& io, JournalData& d) {
  io(d.anlzHasBlock);
  io(d.anlzBlock);
  for (JournalChannel& c : d.ch) {
    io(c.name);
    io(c.cycle);
    io(c.saveOn);
    io(c.hasBlock);
    io(c.block);
    io(c.fromCycle);
    io(c.from);
    io(c.to);
    io(c.exact);
    for (double* v : {&c.sums.qAcc, &c.sums.eAcc, &c.sums.prvT, &c.sums.qChg, &c.sums.qDch, &c.sums.eChg,
                      &c.sums.eDch, &c.sums.cycleHours})
      io(*v);
  }
  for (JournalSave& s : d.saves) {
    io(s.settings);
    io(s.channels);
    for (int ch = 0; ch < kChannels; ++ch) {
      io(s.cycle[ch]);
      io(s.at[ch]);
    }
  }
}

// A slot: the magic number, the version, the sequence number, the record,
// and at its end the checksum of all before it.
Slot encode(const JournalData& data, uint64_t seq) {
  Slot s{};
  Out out(s);
  out(kMagic);
  out(kVersion);
  out(seq);
  JournalData d = data;
  walk(out, d);
  const uint64_t check = fnv(s.data(), kSlotBytes - 8);
  std::memcpy(s.data() + kSlotBytes - 8, &check, 8);
  return s;
}

// A slot that holds a whole record: its sequence number, and the record.
bool decode(const Slot& s, uint64_t& seq, JournalData& data) {
  uint64_t check = 0;
  std::memcpy(&check, s.data() + kSlotBytes - 8, 8);
  if (check != fnv(s.data(), kSlotBytes - 8)) return false;
  In in(s);
  uint32_t magic = 0;
  uint16_t version = 0;
  in(magic);
  in(version);
  if (magic != kMagic || version != kVersion) return false;
  in(seq);
  walk(in, data);
  return true;
}

QString journalPath() { return WrkDir.isEmpty() ? QString() : WrkDir + u'/' + QLatin1String(kJournalName); }

// --- The file ---

BlockJournal& J() { return blockJournal; }

bool openForWriting() {
  BlockJournal& j = J();
  if (j.fd >= 0) return true;
  if (j.path.isEmpty()) return false;
  const QByteArray name = QFile::encodeName(j.path);
  struct stat st {};
  const bool existed = ::lstat(name.constData(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  j.fd = fd;
  j.created = j.created || !existed;
  return true;
}

// A journal that cannot be written goes: a record behind the result files
// must never be read back. The next write makes the file anew.
void dropFile() {
  BlockJournal& j = J();
  if (j.fd >= 0) ::close(j.fd);
  j.fd = -1;
  if (!j.path.isEmpty()) (void)::unlink(QFile::encodeName(j.path).constData());
  j.created = false;
  j.unsynced = false;
  j.written = false;
  j.durableSeq = j.seq;  // the file made anew holds no record to keep
  ++j.fileGen;
}

// Writes the in-memory record into the next slot.
bool writeSlot() {
  BlockJournal& j = J();
  // Writing over the last durable record could leave none after a power
  // cut but records behind an acknowledgement's: the file goes instead (a
  // restart without a journal doubles a resent block rather than lose one).
  if (j.seq + 1 - j.durableSeq >= static_cast<uint64_t>(kSlots)) dropFile();
  const Slot s = encode(j.data, j.seq + 1);
  const off_t at = static_cast<off_t>((j.seq + 1) % kSlots) * kSlotBytes;
  if (!openForWriting() || ::pwrite(j.fd, s.data(), s.size(), at) != static_cast<ssize_t>(s.size())) {
    dropFile();
    return false;
  }
  ++j.seq;
  j.unsynced = true;
  j.written = true;
  return true;
}

// A commit that made the journal durable ended: the records up to `seq`
// are on stable storage. One that failed may have lost the record: it is
// written again, for the next commit.
void commitOfJournalEnded(uint64_t fileGen, uint64_t seq, bool created, bool ok) {
  BlockJournal& j = J();
  if (fileGen != j.fileGen || j.fd < 0) return;  // the file was made anew since
  if (ok) {
    j.durableSeq = std::max(j.durableSeq, seq);
    return;
  }
  j.created = j.created || created;
  (void)writeSlot();
}

// Syncs the journal on the calling thread (a start of a run and a settings
// save, which must know it durable before they go on).
bool syncJournal() {
  BlockJournal& j = J();
  if (j.fd < 0) return false;
  const uint64_t seq = j.seq;
  int r;
  do r = ::fdatasync(j.fd);
  while (r != 0 && errno == EINTR);
  if (r == 0 && (!j.created || plat::SyncTarget::ofFolderOf(j.path).sync())) {
    j.unsynced = false;
    j.created = false;
    j.durableSeq = std::max(j.durableSeq, seq);
    return true;
  }
  // A failed write-back may have dropped the record: it is written again,
  // to be synced by the next commit.
  (void)writeSlot();
  return false;
}

// Each commit of the result files' lines syncs the journal's records
// written since the last commit took them, with its folder when the file
// was made: the lines' acknowledgement stands only once both are durable.
void joinCommits() {
  if (commitCompanion.part) return;
  commitCompanion.part = []() -> std::optional<CommitPart> {
    BlockJournal& j = J();
    if (j.fd < 0 || !j.unsynced) return std::nullopt;
    CommitPart part;
    part.files.push_back(plat::SyncTarget::ofDescriptor(j.fd));
    if (j.created) part.files.push_back(plat::SyncTarget::ofFolderOf(j.path));
    part.ended = [gen = j.fileGen, seq = j.seq, created = j.created](bool ok) { commitOfJournalEnded(gen, seq, created, ok); };
    j.unsynced = false;
    j.created = false;
    return part;
  };
}

// Writes the record when it differs from the one the file holds; its sync
// comes with the next commit. False when it could not be written.
bool store(const JournalData& data) {
  BlockJournal& j = J();
  if (!j.loaded || j.path.isEmpty()) return false;
  if (data == j.data && j.written) return true;
  j.data = data;
  joinCommits();
  return writeSlot();
}

// --- What the record says ---

// The fingerprint of the channel's result name: its RAW path without the
// cycle number. Kept with the path it was made of, as it is asked for at
// every block.
uint64_t nameOf(int ch) {
  static PerChannel<QString> paths;
  static PerChannel<uint64_t> names{};
  const QString& path = RwFlPth[ch];
  if (names[ch] == 0 || path != paths[ch]) {
    const uint64_t h = fnv(path.left(std::max<qsizetype>(0, path.size() - 12)));
    paths[ch] = path;
    names[ch] = h == 0 ? 1 : h;
  }
  return names[ch];
}

// Where the channel's RAW lines stand now: its file's cycle and size.
struct Position {
  int32_t cycle = 0;
  int64_t at = 0;
};
Position positionOf(int ch) {
  const QString& path = RwFlPth[ch];
  Position p{cycleOfRawPath(path).value_or(0), 0};
  if (FlRw[ch].isOpen() && FlRw[ch].path() == path) {
    p.at = std::max<qint64>(0, FlRw[ch].size());
  } else {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) p.at = st.st_size;
  }
  return p;
}

void nameFile(JournalChannel& c, int ch) {
  c.name = nameOf(ch);
  c.cycle = cycleOfRawPath(RwFlPth[ch]).value_or(0);
  c.saveOn = RwSvOn[ch];
}

// The link a channel's device blocks come over: the analyzer's one link for
// every channel (-1), or an instrument's own.
int linkOf(int ch) { return IsInstrModel(DvcTp) ? ch : -1; }
bool onLink(int ch, int link) { return link < 0 || ch == link; }

// The block being handed over.
struct OpenBlock {
  bool open = false;
  int link = -1;
  uint16_t number = 0;
  uint16_t channels = 0;
};
OpenBlock gBlock;

}  // namespace

bool loadBlockJournal() {
  BlockJournal& j = J();
  // Read once after each start of the program (a reset of the writers'
  // state), once the working folder is known.
  if (j.loaded && !(j.path.isEmpty() && !WrkDir.isEmpty())) return j.seq > 0;
  const QString path = journalPath();
  if (j.fd >= 0) ::close(j.fd);
  j = BlockJournal{};
  j.loaded = true;
  j.written = true;  // what the file holds, or nothing
  j.path = path;
  if (path.isEmpty()) return false;
  int fd = -1;
  qint64 size = 0;
  if (plat::openRegularFile(path, kSlots * kSlotBytes, fd, size) != plat::FileRead::Ok) return false;
  for (int k = 0; k < kSlots; ++k) {
    Slot s{};
    uint64_t seq = 0;
    JournalData data;
    if (::pread(fd, s.data(), s.size(), k * kSlotBytes) == static_cast<ssize_t>(s.size()) && decode(s, seq, data) &&
        seq > j.seq) {
      j.seq = seq;
      j.data = data;
    }
  }
  ::close(fd);
  j.durableSeq = j.seq;  // what a start reads is never written over before a newer record is durable
  for (const JournalSave& s : j.data.saves)
    if (s.settings != 0 && s.settings == loadedSettingsFingerprint) j.settingsSave = s;
  return j.seq > 0;
}

const JournalChannel* journalRecordOf(int ch) {
  if (ch < 0 || ch >= kChannels || RwFlPth[ch].isEmpty()) return nullptr;
  loadBlockJournal();
  const JournalChannel& c = J().data.ch[ch];
  return c.name == nameOf(ch) ? &c : nullptr;
}

std::optional<uint16_t> journalLinkLast(int ch) {
  if (ch < 0 || ch >= kChannels) return std::nullopt;
  loadBlockJournal();
  const JournalData& d = J().data;
  const bool known = linkOf(ch) < 0 ? d.anlzHasBlock != 0 : d.ch[ch].hasBlock != 0;
  if (!known) return std::nullopt;
  return linkOf(ch) < 0 ? d.anlzBlock : d.ch[ch].block;
}

std::optional<std::pair<int32_t, int64_t>> journalSettingsPlace(int ch) {
  if (ch < 0 || ch >= kChannels) return std::nullopt;
  loadBlockJournal();
  const JournalSave& s = J().settingsSave;
  if ((s.channels >> ch & 1) == 0) return std::nullopt;
  return std::pair{s.cycle[ch], s.at[ch]};
}

bool journalRunStart(int ch) {
  if (ch < 0 || ch >= kChannels) return false;
  loadBlockJournal();
  BlockJournal& j = J();
  if (j.path.isEmpty()) return false;
  JournalData d = j.data;
  JournalChannel& c = d.ch[ch];
  c = JournalChannel{};
  nameFile(c, ch);
  const Position p = positionOf(ch);
  c.fromCycle = p.cycle;
  c.from = c.to = p.at;
  for (JournalSave& s : d.saves) s.channels = static_cast<uint16_t>(s.channels & ~(1u << ch));
  if (store(d) && (!j.unsynced || syncJournal())) return true;
  // No record of an earlier test may stand for this run.
  dropFile();
  return false;
}

void journalPathMoved(int ch) {
  if (ch < 0 || ch >= kChannels || gBlock.open) return;  // a block's end names it
  loadBlockJournal();
  JournalData d = J().data;
  JournalChannel& c = d.ch[ch];
  nameFile(c, ch);
  c.hasBlock = 0;
  c.fromCycle = c.cycle;
  c.from = c.to = positionOf(ch).at;
  store(d);
}

void journalBlockBegin(uint16_t channels) {
  loadBlockJournal();
  OpenBlock& b = gBlock;
  b = OpenBlock{};
  b.open = true;
  b.channels = channels;
  if (IsInstrModel(DvcTp)) {
    b.link = 0;
    while (b.link < kChannels - 1 && (channels >> b.link & 1) == 0) ++b.link;
    b.number = RecBlkNm[b.link];
  } else {
    b.number = static_cast<uint16_t>(AnlzRecBlkNm);
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    // The link's first block since the start: its number tells which lines
    // of the file its copy may send again.
    ResentLines& r = resentLines[ch];
    if (!r.armed || !onLink(ch, b.link)) continue;
    const bool lastAgain = r.linkKnown && r.linkLast == b.number;
    if (lastAgain && r.hasLast && r.lastNumber == b.number) {
      r.active = r.last;
      r.activeCycle = r.lastCycle;
      r.activeFrom = r.lastFrom;
    } else if (!lastAgain) {
      r.active = r.tail;
      r.activeCycle = r.tailCycle;
      r.activeFrom = r.tailFrom;
    } else {
      r.active.clear();
    }
    r.matched = 0;
    r.differed = false;
  }
}

bool journalResent(int ch, const QString& head) {
  if (ch < 0 || ch >= kChannels || head.isEmpty()) return false;
  ResentLines& r = resentLines[ch];
  if (!gBlock.open) {
    r = ResentLines{};
    return false;
  }
  if (!r.armed || r.differed) return false;
  if (r.matched < r.active.size() && r.active[r.matched] == head) {
    ++r.matched;
    return true;
  }
  r.differed = true;
  return false;
}

void journalBlockEnd() {
  OpenBlock& b = gBlock;
  if (!b.open) return;
  b.open = false;
  BlockJournal& j = J();
  JournalData d = j.data;
  const bool linkKnown = b.link < 0 ? d.anlzHasBlock != 0 : d.ch[b.link].hasBlock != 0;
  const uint16_t linkLast = b.link < 0 ? d.anlzBlock : d.ch[b.link].block;
  for (int ch = 0; ch < kChannels; ++ch) {
    ResentLines& r = resentLines[ch];
    if ((b.channels >> ch & 1) && !RwFlPth[ch].isEmpty()) {
      JournalChannel& c = d.ch[ch];
      // The block's RAW lines are those written since the last commit (a
      // block commits at its end): they begin where the first file they went
      // to stood before them (a new cycle's file at its start). With none,
      // the file stands where the journal has it.
      const UnsyncedLines& u = RwUnsynced[ch];
      const bool wrote = !u.sizes.empty();
      const bool named = !wrote && c.name == nameOf(ch) && c.cycle == cycleOfRawPath(RwFlPth[ch]).value_or(0);
      const Position end = named ? Position{c.cycle, c.to} : positionOf(ch);
      Position from = end;
      if (wrote) from = {cycleOfRawPath(u.sizes.front().first).value_or(0), std::max<int64_t>(0, u.sizes.front().second)};
      // A copy of the block in flight at a crash: from its first line the
      // copy repeated; the same block again (its acknowledgement taken
      // back): from where its lines began the first time.
      if (r.armed && r.matched > 0)
        from = {r.activeCycle, r.activeFrom};
      else if (c.hasBlock && c.block == b.number && linkKnown && linkLast == b.number)
        from = {c.fromCycle, c.from};
      nameFile(c, ch);
      c.hasBlock = 1;
      c.block = b.number;
      c.fromCycle = from.cycle;
      c.from = from.at;
      c.to = end.at;
      const RsltPrmRec& p = RsltPrm;
      c.sums = {p.QAcc[ch], p.EAcc[ch], p.PrvT[ch], p.QChg[ch], p.QDch[ch], p.EChg[ch], p.EDch[ch], p.RsltTa[ch]};
      c.exact = resultLinesHeld(ch) ? 0 : 1;
    }
    if (r.armed && onLink(ch, b.link)) r = ResentLines{};
  }
  if (b.link < 0) {
    d.anlzHasBlock = 1;
    d.anlzBlock = b.number;
  }
  store(d);
}

uint64_t settingsFingerprint(const QStringList& lines) {
  uint64_t h = fnv(nullptr, 0);
  for (const QString& line : lines) h = fnv("\n", 1, fnv(line, h));
  return h == 0 ? 1 : h;
}

void journalSettingsSaved(uint64_t fingerprint) {
  loadBlockJournal();
  BlockJournal& j = J();
  if (j.path.isEmpty()) return;
  // Without a run, recording or in the journal, there is nothing to keep.
  const bool recording = std::any_of(RwFlPth.begin(), RwFlPth.begin() + kChannels, [](const QString& p) { return !p.isEmpty(); });
  const bool known = std::any_of(j.data.ch.begin(), j.data.ch.end(), [](const JournalChannel& c) { return c.name != 0; });
  if (!recording && !known) return;
  JournalData d = j.data;
  d.saves[1] = d.saves[0];
  JournalSave& s = d.saves[0];
  s = JournalSave{};
  s.settings = fingerprint;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (RwFlPth[ch].isEmpty()) continue;
    // A writer that has yet to take up its files saves the state the loaded
    // settings gave it: where that save stood, if known.
    Position p = positionOf(ch);
    if (writerResume[ch] != 0) {
      const auto place = journalSettingsPlace(ch);
      if (!place) continue;
      p = {place->first, place->second};
    }
    s.channels = static_cast<uint16_t>(s.channels | 1u << ch);
    s.cycle[ch] = p.cycle;
    s.at[ch] = p.at;
  }
  store(d);
  if (j.fd >= 0 && j.unsynced) (void)syncJournal();
}
