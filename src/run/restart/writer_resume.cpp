// The start-up's take-up of the run folder (takeUpRunFolder): off the
// window's thread the journal read, each channel's files brought to it or
// their tails mended (repairResultTail), the writers' state taken on the
// window's thread, then the buffers' files opened and their ends read for
// the read-back; the blocks a channel's take-up leaves to the device
// (takeUpHoldsBlocks); the read-back of a RAW buffer from its file, the
// scan of its last step made where the file is read (readBackRawBuffer);
// and the identities a take-up gives, with the settings save that names
// them.
//
// At start (takeUpRunFolder, before the buffers are read back; the window
// shows at once) the take-up of the run folder runs its files' work on a
// storage worker (the journal read, each channel's files brought to it or
// their tails mended, their sizes, then the buffers' files opened and their
// ends read: a RAW file's last 256 KiB, a CLK file's last 40 KiB) and takes
// the writers' state on the window's thread; until it has ended the task
// stays locked and a device's block holding a record of any channel is left
// to the device (resultTakeUp), as is a run's end closed at a later status.
// The buffers' read-back that follows holds no block of a channel the journal
// gave: its writer goes on from the files' ends. So does a writer that takes
// up its files from the files alone, where those ends hold what it needs
// (lines_replay.cpp): its blocks are left to the device until its take-up has
// ended, seconds after the start whatever the files' size. The window's title
// says that the result files are being read exactly while a channel's blocks
// are left so (takeUpHoldsBlocks).
//
// A channel goes on from the block journal when it can (block_journal.h,
// journal_start.cpp: its files brought to the journal, its state exactly the
// record's; the RAW path the record's cycle; a channel whose repair cannot be
// written goes on from the journal too, what its files lack waiting to be
// written and its buffers read as the files will be). Otherwise the files are
// the truth (lines_replay.cpp). Once the buffers' files are opened, one
// message names those files that wait and the files of channels that ran (a
// run identity in the settings) that could not be opened (a drive taken away:
// each with its cause and what to do), after every channel is taken; app
// shows no box of its own for such a file, nor for one of a channel that
// never ran (a Start refused, a file chosen and not started), which lacks
// nothing.
//
// A channel whose files lie on a drive gone at the start (resultFolderGone)
// and were read in part only (the journal holding less than the whole file)
// has its blocks left to the device (buffersAwaitDrive) until, looked at
// every second off the window's thread, each of its folders is at its drive's
// place again: its buffers are then read anew (the running step's results
// come from them) and it goes on. A file of it the journal holds nothing of
// has its end unknown (ResultFileState::endUnknown): no line is placed in it
// by a guess at its path's size under the mount point, and its channel's
// blocks stay with the device until the writer has found its size on the
// drive (lookAtUnknownEnds, with the tries of the lines that wait).
#include "run/restart/writer_resume.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <optional>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/channels.h"
#include "core/device_models.h"
#include "core/file_limits.h"
#include "editor/program_state.h"
#include "form/main_form.h"
#include "form/page_results.h"
#include "lang/captions.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/file_sync.h"
#include "platform/line_store.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"
#include "run/journal/block_journal.h"
#include "run/journal/journal_overflow.h"
#include "run/results/judged_lines.h"
#include "run/results/lines_wait.h"
#include "run/results/raw_lines.h"
#include "run/restart/take_up_parts.h"
#include "run/results/result_output.h"
#include "run/result_state.h"
#include "run/results/step_results.h"
#include "run/time_format.h"
#include "run/writer_state.h"
#include "settings/settings_state.h"

using namespace restart;

TakeUpHooks takeUpHooks;

namespace {

// Before main runs: the result files' writer (below the take-up) asks
// through its hook whether the take-up leaves the devices' blocks to them.
[[maybe_unused]] const bool gResultTakeUpHooked = [] {
  resultTakeUpHook.holdsBlocks = [] { return takeUpHoldsBlocks(); };
  return true;
}();

constexpr qint64 kTailBytes = 64 * 1024;  // read of a file's end to repair it

// Up to `count` bytes of an open file from offset `from`: fewer when it ends
// sooner or a read fails.
QByteArray readAt(int fd, qint64 from, qint64 count) {
  QByteArray bytes(count, '\0');
  qint64 got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(count - got), from + got);
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// The size of a regular file; -1 when it cannot be looked at.
qint64 sizeOf(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? info.size() : -1;
}

// A line the writer never leaves at a file's end: a control character or
// NUL (what a power cut leaves), or a byte without a character.
bool garbled(QStringView line) {
  return std::any_of(line.begin(), line.end(), [](QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::ReplacementCharacter;
  });
}

// A failed save of the settings naming the identities a take-up gave is
// asked again after this long (saves that go on failing are said once).
constexpr int kIdentitySaveRetryMs = 30000;

// The identities a take-up gave (`ids`) are kept by a durable journal
// record (it holds each channel's whole state): now the settings naming
// them are saved, and once that save is written the channels' blocks are
// taken. A save that failed is asked again a while later.
void identitiesRecorded(const PerChannel<uint64_t>& ids) {
  const auto saved = [ids] {
    if (settingsSaveFailed) {
      if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(kIdentitySaveRetryMs, app, [ids, generation = resultGeneration] {
          if (generation == resultGeneration) identitiesRecorded(ids);
        });
      return;
    }
    for (int c = 0; c < kChannels; ++c)
      if (ids[c] != 0 && runIdUnsaved[c] == ids[c]) runIdUnsaved[c] = 0;
  };
  if (takeUpHooks.saveThen)
    takeUpHooks.saveThen(saved);
  else
    saved();
}

// The settings save once the record is durable. A line of the records up
// to it held after a failed write (a full disk) holds the acknowledgements
// anyway: the record is waited for again. Only the given channels' own
// held lines hold it: another channel's full folder, whose lines the
// journal carries, would leave these channels' blocks (an analyzer's: all
// of them) to the device until it had room, as waiting for every line to
// be written would.
void awaitIdentityRecord(const PerChannel<uint64_t>& ids, uint64_t record) {
  uint16_t channels = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if (ids[ch] != 0) channels = static_cast<uint16_t>(channels | 1u << ch);
  afterResultRecords(
      ResultWait::Durable, record, [ids] { identitiesRecorded(ids); },
      [ids, record, generation = resultGeneration] {
        if (generation == resultGeneration) awaitIdentityRecord(ids, record);
      },
      channels);
}

}  // namespace

namespace restart {

// Once no writer is left taking up its files: a journal record of every
// channel's state now (each channel a take-up gave an identity keeps its
// whole ring there), and once it is durable the settings save.
void saveGivenIdentities(const PerChannel<uint64_t>& ids) {
  for (int ch = 0; ch < kChannels; ++ch)
    if (ids[ch] != 0) journalRingChanged(ch);
  const uint64_t before = journalLastSeq();
  uint64_t record = recordResultLines();
  if (record <= before) record = journalAppend({});
  awaitIdentityRecord(ids, record);
}

// The channels whose take-up found neither of their files and no run
// identity: their files were chosen and never written (a Start refused, or
// none pressed), so they hold no run to give an identity to.
PerChannel<uint8_t> gNoRunFound{};

}  // namespace restart

namespace {

// --- The start-up's take-up of a channel ---

// What a channel's take-up starts from (the settings' run and paths), and
// what its files' work found.
struct TakeUp {
  int ch = 0;
  uint64_t runId = 0;
  QString raw, clk;
  ResultDrives drives;                // where their drive lay, as the settings keep it
  bool driveGone = false;             // a folder of them lies elsewhere now: nothing is done there
  JournalBrought journal;             // the files brought to the journal, or why not
  qint64 rawSize = -1, clkSize = -1;  // else, with their tails mended
  bool ended = false;                 // and they end in the end of the channel's test
};

TakeUp takeUpOf(int ch) {
  TakeUp c;
  c.ch = ch;
  c.runId = RunId[ch];
  c.raw = RwFlPth[ch];
  c.clk = CkFlPth[ch];
  c.drives = resultDrives[ch];
  return c;
}

// The files are the truth, as far as they go: their tails mended, their
// sizes (any thread). They are made durable too: a kill before this start
// may have left their last lines in the system's memory alone, and what the
// journal records from now on goes on from where they end.
void mendTails(TakeUp& c) {
  repairResultTail(c.raw, true);
  if (!c.clk.isEmpty()) repairResultTail(c.clk, false);
  c.rawSize = sizeOf(c.raw);
  c.clkSize = sizeOf(c.clk);
  if (c.rawSize >= 0) (void)plat::SyncTarget::ofFile(c.raw).sync();
  if (c.clkSize >= 0) (void)plat::SyncTarget::ofFile(c.clk).sync();
  if (c.rawSize >= 0) (void)plat::SyncTarget::ofFolderOf(c.raw).sync();
}

// The last line of a file that is neither blank nor garbled (none: empty),
// from its last few KiB.
QString lastLineOf(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  QByteArray bytes;
  if (plat::lookAtOpened(fd, name.constData(), &st) && S_ISREG(st.st_mode)) {
    const qint64 from = std::max<qint64>(0, st.st_size - 4096);
    bytes = readAt(fd, from, st.st_size - from);
  }
  ::close(fd);
  const QList<QByteArray> lines = bytes.split('\n');
  for (qsizetype k = lines.size(); k-- > 0;) {
    const QString line = plat::fromCp1251(lines[k].endsWith('\r') ? lines[k].chopped(1) : lines[k]);
    if (!line.trimmed().isEmpty() && !garbled(line)) return line;
  }
  return {};
}

// Whether the channel's files (their tails mended) end in the end of its
// test: the RAW file's last line the record that ended it, and the CLK file
// (when the task keeps one) ending in that cycle's results, as the writer
// leaves them. Then nothing of the test can be missing before it (any
// thread).
void noteTestEnded(TakeUp& c) {
  const QString raw = lastLineOf(c.raw);
  c.ended = RwIsRecordLine(raw) && RwFldMnemonic(raw) == u"END";
  if (!c.ended || c.clk.isEmpty()) return;
  const QString clk = lastLineOf(c.clk);
  c.ended = QStringView(clk).mid(7, 6) == u"  GNRL" && QStringView(clk).left(7) == QStringView(raw).left(7);
}

// The writer is to take up its files from the files alone: what the
// settings gave it is kept for their saves until a journal record keeps
// what it brings up (WriterBeforeTakeUp).
void beginTakeUpFromFiles(int ch) {
  writerResume[ch] = 1;
  WriterBeforeTakeUp& before = writerBeforeTakeUp[ch];
  before.held = true;
  before.ring = KpBf[ch];
  before.wr = KpBfWr[ch];
  before.lastCycle = KpBfLstClk[ch];
  CopyWriterChannel(RsltPrmBeforeTakeUp, RsltPrm, ch);
}

// The writer takes up its files from the files alone, once its buffers are in.
void takeUpFromFiles(const TakeUp& c) {
  if (c.rawSize >= 0) noteResultFileSize(c.raw, c.ch, false, c.rawSize);
  if (c.clkSize >= 0) noteResultFileSize(c.clk, c.ch, true, c.clkSize);
  gNoRunFound[c.ch] = c.runId == 0 && c.rawSize < 0 && c.clkSize < 0;
  beginTakeUpFromFiles(c.ch);
}

// On the window's thread: the writer's state from what the files' work
// found. A channel some of whose files could not be brought to the journal
// (their repair could not be written: a full disk) goes on from the journal
// all the same, as the others do: what those files lack waits as lines
// whose write failed (holdResultFile), carried in the journal, and is
// written once they take it. Each such file is added to `waits`, for the
// one message that names them all once every channel of the work is taken
// (a box shown before then could let records in while a channel's state is
// not yet taken).
void takeUpTaken(const TakeUp& c, QList<ResultFileWait>& waits) {
  const int ch = c.ch;
  // Paths or a run changed meanwhile (a run's end, a choice): nothing of
  // this take-up is the channel's any more.
  if (RwFlPth[ch] != c.raw || CkFlPth[ch] != c.clk || RunId[ch] != c.runId) return;
  switch (c.journal.outcome) {
    case JournalBrought::Outcome::Brought:
    case JournalBrought::Outcome::Unwritten:
      if (journalTakeChannel(ch, c.journal.sizes)) {
        for (const JournalUnwritten& u : c.journal.unwritten) {
          if (u.kept) {
            // The first of its lines stay in its overflow, the records'
            // lines after them wait in memory.
            numberPiecesPast(u.kept->lastId);
            holdResultFile(u.path, ch, u.clk, u.kept->to, u.bytes, false, u.error, journalState.firstSeq);
            overflowKeptByStart(u.path, *u.kept);
          } else {
            holdResultFile(u.path, ch, u.clk, u.from, u.bytes, u.create, u.error, journalState.firstSeq);
            if (!u.overflow.isEmpty()) overflowLeftByStart(u.path, u.overflow, u.from + u.bytes.size());
          }
          waits.push_back({ch + 1, u.path, u.error});
        }
        if (RwFlPth[ch] != c.raw && takeUpHooks.pathMoved) takeUpHooks.pathMoved();
        return;
      }
      // The journal was read before this take-up's read was taken (and its
      // records dropped): the files, as they are, are the truth.
      for (const JournalFileSize& f : c.journal.sizes) noteResultFileSize(f.path, ch, f.clk, f.size);
      beginTakeUpFromFiles(ch);
      return;
    case JournalBrought::Outcome::NotTheTruth:
      break;
  }
  takeUpFromFiles(c);
}

// What the take-up says of the result files, once for them all: those
// whose lines wait to be written (`waits`), then those of channels that ran
// that could not be opened for their buffers. A channel without a run
// identity never ran (its Start was refused, or its file was chosen and no
// test started): a file of it that is not there lacks nothing.
void tellTakeUp(const QList<ResultFileWait>& waits, const std::vector<BufferFile>& files) {
  QList<ResultFileWait> unread;
  for (const BufferFile& f : files)
    if (!f.opened && f.error != 0 && RunId[f.ch] != 0) {
      unread.push_back({f.ch + 1, f.path, f.error});
      resultFileUnreadAtStart(f.ch, f.clk, f.path, f.error);
    }
  QStringList texts;
  if (!waits.isEmpty()) texts << ResultFilesWaitMessage(messageLanguage(), QString(), waits, otherChannelsGoOn(waits));
  if (!unread.isEmpty()) texts << ResultFilesUnreadMessage(messageLanguage(), unread);
  if (!texts.isEmpty()) plat::showMessage(texts.join(QStringLiteral("\n\n")));
}

void openBufferFiles(uint16_t channels, const std::function<void(const std::vector<BufferFile>&)>& readBack,
                     const std::function<void()>& taken, const QList<ResultFileWait>& waits = {});

void awaitDriveOf(uint16_t channels, const std::function<void(const std::vector<BufferFile>&)>& readBack);

// The channels whose buffers wait for their files' drive are looked at
// every second, off the window's thread: once each of their folders is at
// its drive's place again, their buffers are read anew (their take-up holds
// their blocks meanwhile, as at the start).
void lookForDrivesBack(std::function<void(const std::vector<BufferFile>&)> readBack) {
  static bool underWay = false;
  if (underWay) return;
  struct Look {
    int ch;
    QString raw, clk;
    bool back = false;
  };
  auto looks = std::make_shared<std::vector<Look>>();
  for (int ch = 0; ch < kChannels; ++ch)
    if (buffersAwaitDrive[ch] != 0) looks->push_back({ch, RwFlPth[ch], CkFlPth[ch]});
  if (looks->empty()) return;
  underWay = true;
  resultFileWork(
      [looks, generation = resultGeneration] {
        for (Look& l : *looks) {
          plat::storageJobOn(l.raw);
          l.back = resultFolderGone(l.raw, QString(), generation) == 0 &&
                   (l.clk.isEmpty() || resultFolderGone(l.clk, QString(), generation) == 0);
        }
      },
      [looks, readBack, generation = resultGeneration] {
        underWay = false;
        if (generation != resultGeneration) return;
        uint16_t back = 0;
        for (const Look& l : *looks) {
          if (buffersAwaitDrive[l.ch] == 0) continue;
          // Files chosen anew meanwhile are read by their own start.
          if (RwFlPth[l.ch] != l.raw || CkFlPth[l.ch] != l.clk) {
            buffersAwaitDrive[l.ch] = 0;
          } else if (l.back) {
            buffersAwaitDrive[l.ch] = 0;
            resultTakeUp[l.ch] = 1;
            back |= static_cast<uint16_t>(1u << l.ch);
          }
        }
        if (back != 0) openBufferFiles(back, readBack, {});
        if (std::any_of(buffersAwaitDrive.begin(), buffersAwaitDrive.end(), [](uint8_t w) { return w != 0; }))
          awaitDriveOf(0, readBack);
      },
      looks->front().raw);
}

void awaitDriveOf(uint16_t channels, const std::function<void(const std::vector<BufferFile>&)>& readBack) {
  for (int ch = 0; ch < kChannels; ++ch)
    if ((channels >> ch & 1) != 0) buffersAwaitDrive[ch] = 1;
  if (std::none_of(buffersAwaitDrive.begin(), buffersAwaitDrive.end(), [](uint8_t w) { return w != 0; })) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || plat::storageInline()) return;
  QTimer::singleShot(1000, app, [readBack, generation = resultGeneration] {
    if (generation == resultGeneration) lookForDrivesBack(readBack);
  });
}

// The RAW and CLK files of the channels of the mask opened for their
// buffers' read-back off the window's thread, their ends read; then the
// read-back begins, and their take-up ends. No line has gone to the files
// since their work: the files are read as the writers' state was taken
// from them. `waits`: the files the take-up found waiting, said with those
// that could not be opened.
void openBufferFiles(uint16_t channels, const std::function<void(const std::vector<BufferFile>&)>& readBack,
                     const std::function<void()>& taken, const QList<ResultFileWait>& waits) {
  auto files = std::make_shared<std::vector<BufferFile>>();
  for (int ch = 0; ch < kChannels; ++ch) {
    if ((channels >> ch & 1) == 0) continue;
    for (const bool clk : {false, true}) {
      const QString& path = clk ? CkFlPth[ch] : RwFlPth[ch];
      if (path.isEmpty()) continue;
      BufferFile f;
      f.ch = ch;
      f.clk = clk;
      f.path = path;
      files->push_back(std::move(f));
    }
  }
  // A file whose lines wait to be written (its repair could not be) is read
  // as it will be: up to where they go, then them.
  auto ahead = std::make_shared<std::vector<std::optional<ResultFileAhead>>>();
  for (const BufferFile& f : *files) ahead->push_back(resultFileAhead(f.path));
  // The channels of a file read in part only, its drive gone (all it holds
  // before the lines that wait is on that drive).
  auto partly = std::make_shared<uint16_t>(0);
  resultFileWork(
      [files, ahead, partly, generation = resultGeneration] {
        for (size_t k = 0; k < files->size(); ++k) {
          BufferFile& f = (*files)[k];
          const std::optional<ResultFileAhead>& a = (*ahead)[k];
          plat::storageJobOn(f.path);
          // Why it could not be opened, where its storage said so: the
          // look's or the open's error number (0: not a regular file, or
          // too large to read back), never a second look at a share. A
          // folder whose drive went is not looked into: what shows at its
          // place is the disk below.
          errno = 0;
          f.error = resultFolderGone(f.path, QString(), generation);
          if (f.error == 0) {
            f.opened = plat::openLineFile(f.path, f.clk ? kClkFileMaxBytes : kRawFileMaxBytes, f.file);
            if (!f.opened) f.error = errno;
          } else if (!a || !a->create) {
            *partly |= static_cast<uint16_t>(1u << f.ch);
          }
          if (a) {
            if (!f.opened || a->create) {
              if (f.opened) ::close(f.file.fd);
              f.file = plat::LineFile{};
              f.opened = true;
            }
            f.file.size = std::min(f.file.size, a->from);
            f.file.after = std::make_shared<const std::string>(a->bytes.toStdString());
          }
          const int64_t endBytes = f.clk ? kClkEndBytes : kRawEndBytes;
          if (f.opened) f.end = plat::readLineFileEnd(f.file, endBytes);
          f.endHoldsAll = f.end && plat::lineFileEndHoldsAll(f.file, endBytes);
          if (f.end && !f.clk) f.endJudgedRow = lastJudgedRow(*f.end, f.endJudgedText);
        }
      },
      [files, channels, readBack, taken, waits, partly, generation = resultGeneration] {
        if (generation == resultGeneration && readBack) awaitDriveOf(*partly, readBack);
        if (readBack && generation == resultGeneration) {
          readBack(*files);
          noteEndsHoldingAll(*files);
        } else {
          for (const BufferFile& f : *files)
            if (f.opened && f.file.fd >= 0) ::close(f.file.fd);
        }
        if (generation != resultGeneration) return;
        for (int ch = 0; ch < kChannels; ++ch)
          if (channels >> ch & 1) resultTakeUp[ch] = 0;
        // The writers that take up their files from the files alone go on
        // from the files' ends where those hold what they need.
        if (readBack) (void)resumeWriters();
        if (taken) taken();
        tellTakeUp(waits, *files);
      });
}

}  // namespace

bool repairResultTail(const QString& path, bool raw) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (!plat::lookAtOpened(fd, name.constData(), &st) || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const qint64 size = st.st_size;
  const qint64 from = std::max<qint64>(0, size - kTailBytes);
  const QByteArray bytes = readAt(fd, from, size - from);

  bool ok = true;
  qint64 keep = bytes.size();  // bytes of the tail that stay
  QByteArray append;
  // The last line without its line end: a record that lacks only that gets
  // it; anything else (a torn line, NUL bytes) goes.
  const qsizetype lastEnd = bytes.lastIndexOf('\n');
  if (lastEnd + 1 < bytes.size()) {
    QByteArray piece = bytes.mid(lastEnd + 1);
    const bool cr = piece.endsWith('\r');
    if (cr) piece.chop(1);
    if (raw && RwIsRecordLine(plat::fromCp1251(piece)))
      append = cr ? QByteArray("\n") : QByteArray("\r\n");
    else if (lastEnd >= 0 || from == 0)
      keep = lastEnd + 1;
    else
      append = "\r\n";  // no line end in what was read: the next line starts on its own
  }
  // Blank and garbled lines at the end go back to the last line the writer
  // would leave there.
  while (append.isEmpty() && keep > 0) {
    const qsizetype start = keep >= 2 ? bytes.lastIndexOf('\n', keep - 2) + 1 : 0;
    if (start == 0 && from > 0) break;  // the line begins before what was read
    QByteArray line = bytes.mid(start, keep - 1 - start);
    if (line.endsWith('\r')) line.chop(1);
    const QString text = plat::fromCp1251(line);
    if (!text.isEmpty() && !garbled(text)) break;
    keep = start;
  }
  if (!append.isEmpty())
    ok = ::pwrite(fd, append.constData(), static_cast<size_t>(append.size()), size) == append.size();
  else if (keep < bytes.size())
    ok = ::ftruncate(fd, from + keep) == 0;
  if (ok && (!append.isEmpty() || keep < bytes.size())) ok = ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

void takeUpRunFolder(std::function<void(const std::vector<BufferFile>&)> readBack, std::function<void()> taken) {
  auto work = std::make_shared<std::vector<TakeUp>>();
  for (int ch = 0; ch < kChannels; ++ch) {
    resultTakeUp[ch] = 1;
    readBackAwaited[ch] = 0;
    gNoRunFound[ch] = 0;
    if (!RwFlPth[ch].isEmpty()) work->push_back(takeUpOf(ch));
  }
  auto journal = std::make_shared<std::shared_ptr<JournalState>>();
  // The overflow files beside the journal no channel's run took: removed
  // where their result files hold their lines, else kept aside (each said
  // once, with what it holds).
  auto unclaimed = std::make_shared<std::vector<OverflowSettled>>();
  // The journal's disk looked at: one that cannot take it is said at once.
  const QString path = journalPathNow();
  lookAtJournalRoom(path);
  // The files' work: the journal read when a channel may need it, each
  // channel's files brought to it, or else their tails mended.
  resultFileWork(
      [work, journal, unclaimed, path, generation = resultGeneration] {
        if (work->empty()) {
          // Lines beside the journal with no run to take them.
          for (const JournalOverflowRead& o : readOverflowsBeside(path))
            unclaimed->push_back(settleLeftOverflow(o, [generation](const QString& file) {
              return resultFolderGone(file, QString(), generation);
            }));
          return;
        }
        // Where each channel's folders lay: one whose drive went since (its
        // mount point showing the disk below) is neither looked at nor
        // written until the drive is back.
        for (TakeUp& c : *work)
          c.driveGone = resultFolderGone(c.raw, c.drives.raw, generation) != 0 ||
                        (!c.clk.isEmpty() && resultFolderGone(c.clk, c.drives.clk, generation) != 0);
        // Any file of them (a new cycle's RAW file lies in its channel's RAW
        // folder) by the places those gave.
        const auto gone = [generation](const QString& file) { return resultFolderGone(file, QString(), generation); };
        plat::storageJobOn(path);
        *journal = journalReadAt(path);
        PerChannel<uint64_t> runIds{};
        PerChannel<QString> raws, clks;
        for (const TakeUp& c : *work) {
          runIds[c.ch] = c.runId;
          raws[c.ch] = c.raw;
          clks[c.ch] = c.clk;
        }
        journalJudgeFolder(**journal, runIds, raws, clks);
        for (TakeUp& c : *work) {
          plat::storageJobOn(c.raw);
          c.journal = journalBringFiles(**journal, c.ch, c.runId, c.raw, c.clk, gone);
          if (c.journal.outcome != JournalBrought::Outcome::NotTheTruth || c.driveGone) continue;
          mendTails(c);
          noteTestEnded(c);
        }
        QStringList taken;
        for (const TakeUp& c : *work) taken += c.journal.overflows;
        for (const JournalOverflowRead& o : (*journal)->overflows) {
          if (taken.contains(o.file)) continue;
          unclaimed->push_back(settleLeftOverflow(o, gone));
          // Lines lost from one found changed are named by where it is kept.
          for (TakeUp& c : *work)
            for (JournalLoss& l : c.journal.losses)
              if (l.overflow == o.file && !unclaimed->back().keptAs.isEmpty()) l.overflow = unclaimed->back().keptAs;
        }
      },
      [work, journal, unclaimed, path, readBack = std::move(readBack), taken = std::move(taken),
       generation = resultGeneration] {
        if (generation != resultGeneration) return;  // a state gone (a new window, in tests)
        // Runs the settings name whose records the journal does not hold,
        // of channels that were recording (files that end in their test's
        // end lack nothing): their files may lack what was acknowledged
        // since their last sync.
        QList<int> lacking;
        QStringList lackingFiles;
        if (*journal) {
          PerChannel<uint64_t> runIds{};
          for (const TakeUp& c : *work) runIds[c.ch] = c.runId;
          for (const TakeUp& c : *work) {
            if (c.ended || !journalLacksRun(**journal, c.ch, runIds)) continue;
            lacking << c.ch + 1;
            lackingFiles << c.raw;
            if (!c.clk.isEmpty()) lackingFiles << c.clk;
          }
          journalTakeRead(std::move(*journal));
        }
        // Every channel is taken before any message is shown; the files that
        // wait are said with those that cannot be opened, once they are
        // looked at.
        QList<ResultFileWait> waits;
        for (const TakeUp& c : *work) takeUpTaken(c, waits);
        openBufferFiles(static_cast<uint16_t>((1u << kChannels) - 1), readBack, taken, waits);
        if (!lacking.isEmpty()) plat::showMessage(JournalLostMessage(messageLanguage(), path, lacking, lackingFiles));
        // Lines lost from an overflow beside the journal, and overflow
        // files no channel took, said once for them all.
        std::vector<OverflowLoss> losses;
        QStringList named;
        for (const TakeUp& c : *work)
          for (const JournalLoss& l : c.journal.losses) {
            losses.push_back({c.ch + 1, l.path, l.overflow, plat::fromCp1251(l.after), plat::fromCp1251(l.before)});
            named << l.overflow;
          }
        // Each kept file named once: one a loss names already is not
        // listed again.
        std::vector<KeptOverflow> kept;
        for (const OverflowSettled& o : *unclaimed)
          if (!o.removed && !named.contains(o.keptAs))
            kept.push_back({o.keptAs, o.readable, o.ch + 1, o.path, plat::fromCp1251(o.firstLine), plat::fromCp1251(o.lastLine),
                            o.cut});
        if (!losses.empty() || !kept.empty())
          plat::showMessage(OverflowTroubleMessage(messageLanguage(), losses, kept));
        // Earlier files the journal's lines found at the paths they begin
        // afresh, kept beside them: said once for them all.
        std::vector<KeptResultFile> earlier;
        for (const TakeUp& c : *work)
          for (const JournalKept& k : c.journal.kept) earlier.push_back({c.ch + 1, k.path, k.kept});
        if (!earlier.empty()) plat::showMessage(EarlierResultFilesKeptMessage(messageLanguage(), earlier));
      });
}

bool runFolderTakeUpUnderWay() {
  return std::any_of(resultTakeUp.begin(), resultTakeUp.end(), [](uint8_t n) { return n != 0; });
}

bool takeUpHoldsBlocks(int ch) {
  if (ch < 0 || ch >= kChannels || RwFlPth[ch].isEmpty()) return false;
  if (resultTakeUp[ch] != 0 || writerResume[ch] != 0) return true;
  // A file of it whose drive was gone at the start: where its lines go is
  // not known until the drive is back.
  if (resultFileEndUnknown(ch) || buffersAwaitDrive[ch] != 0) return true;
  // No durable journal record can hold the channel's state yet, so a block
  // of it acknowledged now would rest on files not yet synced: the run
  // identity the take-up gave it is not in saved settings yet (a restart
  // would not take the journal's records as its run's).
  if (runIdUnsaved[ch] != 0 && runIdUnsaved[ch] == RunId[ch]) return true;
  if (!MF) return false;
  const plat::Memo* raw = MF->Results.MemoRw[ch];
  return !raw->endKnown() || !MF->Results.MemoCk[ch]->endKnown() || (readBackAwaited[ch] != 0 && raw->isLoading());
}

bool takeUpHoldsBlocks() {
  for (int ch = 0; ch < kChannels; ++ch)
    if (takeUpHoldsBlocks(ch)) return true;
  return false;
}

namespace {

// The buffers whose read-back began with their file's every line as its
// end (a file no longer than the end read), RAW and CLK.
PerChannel<std::array<ReadBackNow, 2>> gEndHoldsAll{};

}  // namespace

namespace restart {

ReadBackNow readBackNow(const plat::Memo* memo) {
  return {resultGeneration + 1, memo->replacements(), memo->isLoading()};
}

void noteEndsHoldingAll(const std::vector<BufferFile>& files) {
  for (const BufferFile& f : files) {
    const plat::Memo* memo = f.clk ? MF->Results.MemoCk[f.ch] : MF->Results.MemoRw[f.ch];
    gEndHoldsAll[f.ch][f.clk ? 1 : 0] = f.endHoldsAll ? readBackNow(memo) : ReadBackNow{};
  }
}

bool holdsItsFileWhole(int ch, bool clk) {
  const plat::Memo* memo = clk ? MF->Results.MemoCk[ch] : MF->Results.MemoRw[ch];
  return !memo->isLoading() || gEndHoldsAll[ch][clk ? 1 : 0] == readBackNow(memo);
}

PerChannel<std::shared_ptr<std::atomic<bool>>> gReadBackScanWanted{};

}  // namespace restart

void readBackRawBuffer(const BufferFile& file, std::function<void(bool)> loaded) {
  const int ch = file.ch;
  const bool five = DvcLwVlt == 0;
  const int fmt = ValidTmFrmt(ChTmFrmt[ch]);
  const int endRows = file.end ? file.end->size() : 0;
  auto last = std::make_shared<LastStepScan>();
  // A writer that takes up its files from the files alone makes the scan
  // with its take-up, but where it went on from the file's end without it
  // (the step began before the end): then this one is wanted. Once the
  // file is read, a scan not wanted by then is left out (a step that ends
  // without one has it made on a worker): only the file's lines are
  // counted, as the scan's rows go on in them.
  auto wanted = std::make_shared<std::atomic<bool>>(writerResume[ch] == 0);
  gReadBackScanWanted[ch] = wanted;
  // The line the channel's next record is judged against is known from the
  // file's end; an end that holds none (lines another program left) has it
  // found among the whole file's lines where they are read.
  const bool endJudges = file.end && file.endJudgedRow >= 0;
  auto scan = [last, wanted, five, fmt, endJudges](const plat::LineStore& lines) {
    if (wanted->load()) {
      *last = scanOfLastStep(lines, five, fmt);
      return;
    }
    last->made = true;
    last->five = five;
    last->fmt = fmt;
    last->lines = lines.size();
    if (endJudges) return;
    last->judgedLooked = true;
    last->judgedRow = lastJudgedRow(lines, last->judgedText);
  };
  plat::Memo* memo = MF->Results.MemoRw[ch];
  memo->loadFromOpened(
      file.file,
      [ch, last, endRows, loaded = std::move(loaded)](bool read) {
        takeReadBackJudged(ch, read, last->lines, endRows, last->judgedLooked, last->judgedRow, last->judgedText);
        if (writerResume[ch] == 0) takeReadBackScan(ch, read, *last, endRows);
        if (loaded) loaded(read);
      },
      file.end, scan);
  if (file.end && memo->isLoading()) knowJudgedAtReadBack(ch, endRows, file.endJudgedRow, file.endJudgedText);
}
