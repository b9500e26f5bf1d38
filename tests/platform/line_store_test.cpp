// Line buffers held compactly: every line comes back as it went in, whatever
// it holds and in whatever order it is read; files are read in the
// background and their lines are there when first needed; buffers share
// their lines until one changes; a companion sees every line.
#include "platform/line_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>

#include "fakes/loopback_server.h"
#include "fakes/open_boxes.h"
#include "platform/controls.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/text_file.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

namespace {

// No file of these tests comes near this.
constexpr qint64 kAnySize = qint64{1} << 40;


using plat::LineStore;
using plat::Memo;

// Result-file lines whose numbers wander, blank lines between steps, and a
// header in Russian.
QStringList resultLines(int n, uint32_t seed = 7) {
  std::mt19937 rnd(seed);
  QStringList l{QStringLiteral("QVMB12 127.0.0.1 канал 1"), QStringLiteral("   Цикл   Шаг  Время,s    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh")};
  double q = 0;
  for (int k = 0; k < n; ++k) {
    if (k % 700 == 699) l << QString();
    q -= 0.0004;
    const double u = 3.7 + (rnd() % 1000) * 1e-5;
    l << QStringLiteral("%1%2DCC%3%4%5%6%7%8%9")
             .arg(1, 7)
             .arg(3 + k / 700, 3)
             .arg(QString::number(1.0 + k, 'f', 1), 9)
             .arg(QString::number(u, 'f', 4), 7)
             .arg(QString::number(-1.5 + (rnd() % 100) * 1e-4, 'f', 4), 7)
             .arg(QString::number(25 + (rnd() % 10) * 0.1, 'f', 1), 5)
             .arg(QString::number(12.0, 'f', 2), 7)
             .arg(QString::number(q, 'f', 4), 7)
             .arg(QString::number(q * 3.7, 'f', 4), 7);
  }
  return l;
}

// Lines of every kind a buffer may be given.
QStringList oddLines() {
  std::mt19937 rnd(3);
  QStringList l;
  l << QString() << QStringLiteral("x") << QString(300, u'7') << QString(5000, u'-');
  QString cyr;
  for (char16_t c = 0x0410; c <= 0x044F; ++c) cyr += QChar(c);
  l << cyr << QStringLiteral("€‚„…†‡ˆ‰Љ‹ЊЌЋЏђ") << QString(QChar(0x0098)) + QStringLiteral(" byte 98");
  l << QStringLiteral("no code page byte: ✓ and 中文 and \U0001F600") << QStringLiteral("tab\there, CR\rinside");
  QString zero = QStringLiteral("a");
  zero += QChar(0);
  zero += QStringLiteral("b");
  l << zero;
  // Random bytes of every value, and a line longer than a block of coded lines.
  for (int i = 0; i < 40; ++i) {
    QByteArray b;
    for (int k = 0, n = static_cast<int>(rnd() % 120); k < n; ++k) b += static_cast<char>(rnd() % 256);
    b.replace('\r', 'r').replace('\n', 'n');
    l << plat::fromCp1251(b);
  }
  QByteArray huge;
  for (int k = 0; k < 300000; ++k) huge += static_cast<char>(32 + rnd() % 200);
  l << plat::fromCp1251(huge);
  // Lines that repeat the one before, or all but one character of it.
  l << QStringLiteral("      1  3DCC   12.5") << QStringLiteral("      1  3DCC   12.5") << QStringLiteral("      1  3DCC   12.6")
    << QStringLiteral("      1  3DCC   12.6 longer") << QStringLiteral("      1  3DC");
  return l;
}

void expectSameLines(const LineStore& s, const QStringList& want) {
  ASSERT_EQ(s.size(), want.size());
  for (int i = 0; i < want.size(); ++i) ASSERT_EQ(s.line(i), want[i]) << "line " << i;
  // Read in order from several places.
  for (int first : {0, 1, 15, 16, 17, static_cast<int>(want.size()) / 2, static_cast<int>(want.size()) - 1}) {
    LineStore::Reader r(s, first);
    for (int i = first; i < want.size(); ++i) {
      ASSERT_TRUE(r.next());
      ASSERT_EQ(r.index(), i);
      ASSERT_EQ(r.text(), want[i]) << "line " << i << " read on from " << first;
    }
    EXPECT_FALSE(r.next());
  }
}

TEST(LineStore, EveryLineComesBackAsItWentIn) {
  struct Case {
    const char* name;
    QStringList lines;
  } cases[] = {{"result lines", resultLines(5000)}, {"lines of every kind", oddLines()}, {"one line", {QStringLiteral("only")}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineStore s;
    for (const QString& l : c.lines) s.append(l);
    expectSameLines(s, c.lines);
    // A copy holds the same lines and grows on its own.
    LineStore copy(s);
    copy.append(QStringLiteral("more"));
    expectSameLines(s, c.lines);
    EXPECT_EQ(copy.line(copy.size() - 1), QStringLiteral("more"));
    EXPECT_EQ(copy.line(static_cast<int>(c.lines.size()) - 1), c.lines.last());
  }
  EXPECT_EQ(LineStore().line(0), QString());
}

// The last line is written again in place at every count around the block
// boundaries, with lines of characters that have no cp1251 byte, and the
// longest row follows: every line reads back, later appends too.
TEST(LineStore, TheLastLineIsReplacedAtEveryBlockBoundary) {
  for (int n : {1, 2, 15, 16, 17, 31, 32, 33, 48}) {
    SCOPED_TRACE(n);
    LineStore store;
    QStringList expect;
    for (int i = 0; i < n; ++i) {
      const QString line = (i % 5 == 3 ? QStringLiteral("\u4e2d ") : QString()) + QStringLiteral("line %1 ").arg(i) + QString(i % 7, QLatin1Char('x'));
      store.append(line);
      expect << line;
    }
    ASSERT_TRUE(store.replaceLast(QStringLiteral("a much longer last line than any other one, Ж")));
    expect.back() = QStringLiteral("a much longer last line than any other one, Ж");
    EXPECT_EQ(store.longestRow(), n - 1);
    // As long again: still the longest.
    ASSERT_TRUE(store.replaceLast(QStringLiteral("as long as the longest last line we had, Ж")));
    expect.back() = QStringLiteral("as long as the longest last line we had, Ж");
    EXPECT_EQ(store.longestRow(), n - 1);
    ASSERT_TRUE(store.replaceLast(QStringLiteral("\u4e2d")));
    expect.back() = QStringLiteral("\u4e2d");
    // The longest is one of the others again (the first with most characters).
    int longest = 0;
    for (int i = 1; i < expect.size(); ++i)
      if (expect[i].size() > expect[longest].size()) longest = i;
    EXPECT_EQ(store.longestRow(), longest);
    store.append(QStringLiteral("after"));
    expect << QStringLiteral("after");
    ASSERT_EQ(store.size(), expect.size());
    for (int i = 0; i < store.size(); ++i) {
      EXPECT_EQ(store.line(i), expect[i]) << i;
      EXPECT_EQ(store.cachedLine(i), expect[i]) << i;
    }
  }
  LineStore empty;
  ASSERT_TRUE(empty.replaceLast(QStringLiteral("first")));
  EXPECT_EQ(empty.size(), 1);
  EXPECT_EQ(empty.line(0), QStringLiteral("first"));
}

// Lines read while their block was still filling read as they are once
// the block is full and later ones come: a writer reads a step's lines back
// at its end while records go on.
TEST(LineStore, LinesReadWhileTheirBlockFilledReadTheSameLater) {
  const QStringList lines = resultLines(100);
  LineStore store;
  for (int i = 0; i < lines.size(); ++i) {
    store.append(lines[i]);
    ASSERT_EQ(store.cachedLine(i), lines[i]) << i;  // the last line, read as it comes
    for (int k = 0; k <= i; ++k) ASSERT_EQ(store.cachedLine(k), lines[k]) << k << " after " << i;
  }
}

TEST(LineStore, ResultLinesTakeAFractionOfTheirText) {
  const QStringList lines = resultLines(100000);
  LineStore s;
  qsizetype text = 0;
  for (const QString& l : lines) {
    s.append(l);
    text += l.size();
  }
  // 62-character lines whose numbers change in their last digits.
  EXPECT_LT(static_cast<double>(s.codedBytes()) / lines.size(), 20.0);
  EXPECT_LT(s.codedBytes() * 3, static_cast<size_t>(text));
  int longest = 0;  // the first of the longest lines
  for (int i = 1; i < lines.size(); ++i)
    if (lines[i].size() > lines[longest].size()) longest = i;
  EXPECT_EQ(s.longestRow(), longest);
}

TEST(LineSplitter, ChunksSplitAsTheWholeText) {
  const QByteArray text = "a\r\nb\rc\nd\r\r\ne\n\nf\r\n\r\ng";
  const std::vector<std::string> want = {"a", "b", "c", "d", "", "e", "", "f", "", "g"};
  for (int cut = 0; cut <= text.size(); ++cut) {
    for (int cut2 = cut; cut2 <= text.size(); ++cut2) {
      std::vector<std::string> got;
      auto onLine = [&got](std::string_view l) { got.emplace_back(l); };
      plat::LineSplitter sp;
      sp.feed(std::string_view(text.constData(), cut), onLine);
      sp.feed(std::string_view(text.constData() + cut, cut2 - cut), onLine);
      sp.feed(std::string_view(text.constData() + cut2, text.size() - cut2), onLine);
      sp.finish(onLine);
      ASSERT_EQ(got, want) << "cut at " << cut << " and " << cut2;
    }
  }
}

class MemoFiles : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.file(name);
    EXPECT_TRUE(writeFixture(path, bytes));
    return path;
  }
  static QByteArray crlf(const QStringList& lines) {
    QByteArray b;
    for (const QString& l : lines) b += plat::toCp1251(l) + "\r\n";
    return b;
  }
  ScopedWorkDir dir;
};

// Every thread that reads the memos' files kept busy with work of its own
// until released (or a while has passed, whatever happens, so a wait ends):
// a file given to them waits.
class BusyWorkers {
 public:
  BusyWorkers() : guard_([this] {
    for (int i = 0; i < 500 && !release_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    release_ = true;
  }) {
    const int jobs = static_cast<int>(std::thread::hardware_concurrency()) + 2;  // more than the threads
    left_ = jobs;
    for (int i = 0; i < jobs; ++i)
      plat::runInBackground([this] {
        while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --left_;
      });
  }
  ~BusyWorkers() {
    release();
    guard_.join();
    while (left_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // True when they were released here, not by the guard.
  bool release() { return !release_.exchange(true); }

 private:
  std::atomic<bool> release_{false};
  std::atomic<int> left_{0};
  std::thread guard_;
};

// The file is read in the background: the call returns at once, the lines
// are the file's as it was when opened, and they are there whenever they are
// first needed.
TEST_F(MemoFiles, AFileIsReadInTheBackgroundAndIsThereWhenNeeded) {
  const QStringList lines = resultLines(20000);
  const QString path = write(QStringLiteral("r.txt"), crlf(lines));
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setLines({QStringLiteral("old")});
  int calls = 0;
  bool read = false;
  ASSERT_TRUE(memo.loadFromFile(path, kAnySize, [&](bool ok) {
    ++calls;
    read = ok;
  }));
  // Lines the file gets after it was opened are not read into the memo.
  ASSERT_TRUE(writeFixture(path, "appended later\r\n", FixtureWrite::Append));
  EXPECT_EQ(memo.lines().toStringList(), lines);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(read);
  EXPECT_FALSE(memo.isLoading());
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);

  // Left to the event loop, the view shows the lines once they are in.
  memo.clearLines();
  ASSERT_TRUE(memo.loadFromFile(path, kAnySize, [&](bool) { ++calls; }));
  EXPECT_EQ(memo.model()->rowCount(), 0);
  QElapsedTimer t;
  t.start();
  while (memo.isLoading() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(memo.isLoading());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(memo.model()->rowCount(), lines.size() + 1);
  EXPECT_EQ(memo.lastLine(), QStringLiteral("appended later"));
}

TEST_F(MemoFiles, WhatCannotBeOpenedKeepsTheLinesAndAReplacedLoadNeverReports) {
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setLines({QStringLiteral("kept")});
  EXPECT_FALSE(memo.loadFromFile(dir.file(QStringLiteral("missing.txt")), kAnySize));
  EXPECT_FALSE(memo.loadFromFile(dir.path(), kAnySize));  // a folder
  EXPECT_FALSE(memo.loadFromFile(QString(), kAnySize));
  EXPECT_FALSE(memo.isLoading());
  EXPECT_EQ(memo.lines().toStringList(), QStringList{QStringLiteral("kept")});

  const QString path = write(QStringLiteral("r.txt"), crlf(resultLines(50000)));
  int calls = 0;
  ASSERT_TRUE(memo.loadFromFile(path, kAnySize, [&](bool) { ++calls; }));
  memo.setLines({QStringLiteral("replaced")});
  ASSERT_TRUE(memo.loadFromFile(path, kAnySize, [&](bool) { ++calls; }));
  memo.clearLines();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(memo.lineCount(), 0);

  // An empty file, and one without a final line end.
  memo.loadFromFile(write(QStringLiteral("empty.txt"), {}), kAnySize);
  EXPECT_EQ(memo.lineCount(), 0);
  memo.loadFromFile(write(QStringLiteral("open.txt"), "a\r\nb"), kAnySize);
  EXPECT_EQ(memo.lines().toStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Lines needed while every worker is busy with other work are read at once
// on the thread that needs them, not after that work.
TEST_F(MemoFiles, LinesNeededWhileTheWorkersAreBusyAreReadAtOnce) {
  const QStringList lines = resultLines(2000);
  const QString path = write(QStringLiteral("r.txt"), crlf(lines));
  BusyWorkers busy;
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  ASSERT_TRUE(memo.loadFromFile(path, kAnySize));
  EXPECT_EQ(memo.lines().toStringList(), lines);
  EXPECT_TRUE(busy.release()) << "the lines waited for the busy workers";
}

// What a companion is told: a line count and the bytes of the last line.
class LineLog : public plat::LineCompanion {
 public:
  void lineAppended(const LineStore&, int index, std::string_view bytes) override {
    EXPECT_EQ(index, count);
    ++count;
    last.assign(bytes);
  }
  std::unique_ptr<plat::LineCompanion> clone() const override { return std::make_unique<LineLog>(*this); }
  int count = 0;
  std::string last;
};
const LineLog* logOf(const Memo& m) { return dynamic_cast<const LineLog*>(m.companion()); }

TEST_F(MemoFiles, ACompanionSeesEveryLineHoweverTheLinesCome) {
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setLines({QStringLiteral("a"), QStringLiteral("b")});
  memo.setCompanionFactory([] { return std::make_unique<LineLog>(); });
  ASSERT_NE(logOf(memo), nullptr);
  EXPECT_EQ(logOf(memo)->count, 2);  // the lines held
  memo.addLine(QStringLiteral("Цикл"));
  EXPECT_EQ(logOf(memo)->count, 3);
  EXPECT_EQ(logOf(memo)->last, plat::toCp1251(QStringLiteral("Цикл")).toStdString());
  memo.setLines({QStringLiteral("x")});
  EXPECT_EQ(logOf(memo)->count, 1);
  memo.loadFromFile(write(QStringLiteral("r.txt"), crlf(resultLines(3000))), kAnySize);
  EXPECT_EQ(logOf(memo)->count, 3000 + 2 + 4);  // built while the file was read
  memo.clearLines();
  EXPECT_EQ(logOf(memo)->count, 0);
}

// A companion that runs out of memory on a line that holds "unreadable":
// the file that holds one cannot be read whole.
class FailingLog : public LineLog {
 public:
  void lineAppended(const LineStore& store, int index, std::string_view bytes) override {
    if (bytes.find("unreadable") != std::string_view::npos) throw std::bad_alloc();
    LineLog::lineAppended(store, index, bytes);
  }
  std::unique_ptr<plat::LineCompanion> clone() const override { return std::make_unique<FailingLog>(*this); }
};

// A file that opens but then cannot be read leaves the memo empty, so no
// reader takes the lines it held before for the file's; the handler hears
// of the failure, whether the lines were needed first or the event loop
// took them in.
TEST_F(MemoFiles, AFileThatCannotBeReadLeavesNoLines) {
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setCompanionFactory([] { return std::make_unique<FailingLog>(); });
  const QString path = write(QStringLiteral("bad.txt"), crlf({QStringLiteral("a"), QStringLiteral("unreadable"), QStringLiteral("c")}));
  for (const bool eventLoop : {false, true}) {
    SCOPED_TRACE(eventLoop ? "taken in by the event loop" : "needed first");
    memo.setLines({QStringLiteral("old 1"), QStringLiteral("old 2"), QStringLiteral("old 3")});
    std::vector<bool> reports;
    ASSERT_TRUE(memo.loadFromFile(path, kAnySize, [&](bool ok) { reports.push_back(ok); }));
    if (eventLoop) {
      EXPECT_TRUE(fakes::waitUntil([&] { return !memo.isLoading(); }));
      EXPECT_EQ(memo.model()->rowCount(), 0);
    }
    EXPECT_EQ(memo.lineCount(), 0);
    EXPECT_TRUE(memo.lines().toStringList().isEmpty());
    EXPECT_EQ(reports, std::vector<bool>{false});
    ASSERT_NE(logOf(memo), nullptr);  // the empty lines keep a companion
    EXPECT_EQ(logOf(memo)->count, 0);
    memo.addLine(QStringLiteral("new"));
    EXPECT_EQ(logOf(memo)->count, 1);
  }
}

// The end of a file read with its opening: its last whole lines, the line
// the bytes begin in left out unless they begin the file; the offset stays
// where it was, so the whole file is read after it.
TEST_F(MemoFiles, AFilesEndIsItsLastWholeLines) {
  const QByteArray text = "first line\r\nsecond\r\nthird one\r\nlast";
  const QString path = write(QStringLiteral("end.txt"), text);
  const struct {
    qint64 bytes;
    QStringList want;
  } cases[] = {
      {4, {QStringLiteral("last")}},                                    // inside the last line: it begins after a line end
      {6, {QStringLiteral("last")}},                                    // the line end before it
      {15, {QStringLiteral("third one"), QStringLiteral("last")}},      // a whole line right after a line end
      {16, {QStringLiteral("third one"), QStringLiteral("last")}},      // one byte into the line before
      {text.size(), {QStringLiteral("first line"), QStringLiteral("second"), QStringLiteral("third one"), QStringLiteral("last")}},
      {text.size() + 100, {QStringLiteral("first line"), QStringLiteral("second"), QStringLiteral("third one"), QStringLiteral("last")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    plat::LineFile file;
    ASSERT_TRUE(plat::openLineFile(path, kAnySize, file));
    const auto end = plat::readLineFileEnd(file, c.bytes);
    ASSERT_TRUE(end);
    QStringList got;
    for (int i = 0; i < end->size(); ++i) got << end->line(i);
    EXPECT_EQ(got, c.want);
    const auto whole = plat::readLineFile(file, {}, nullptr);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 4);
  }
}

// A file read with its end given: until it is in, the memo's last lines are
// known without waiting, and lines added meanwhile wait for nothing; once
// it is in, they follow the file's lines in order, a companion seeing each
// once, whether the lines were needed first or the event loop took them.
TEST_F(MemoFiles, LinesAddedWhileAFileIsReadWithItsEndFollowItsLines) {
  const QStringList lines = resultLines(5000);
  const QString path = write(QStringLiteral("r.txt"), crlf(lines));
  const QStringList added{QStringLiteral("added 1"), QString(), QStringLiteral("added 3")};
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setCompanionFactory([] { return std::make_unique<LineLog>(); });
  for (const bool eventLoop : {false, true}) {
    SCOPED_TRACE(eventLoop ? "taken in by the event loop" : "needed first");
    plat::LineFile file;
    ASSERT_TRUE(plat::openLineFile(path, kAnySize, file));
    const auto end = plat::readLineFileEnd(file, 2000);
    ASSERT_TRUE(end);
    std::vector<bool> reports;
    {
      BusyWorkers busy;
      memo.loadFromOpened(file, [&](bool ok) { reports.push_back(ok); }, end);
      ASSERT_TRUE(memo.isLoading());
      EXPECT_TRUE(memo.endKnown());
      const QStringList known = memo.endLines().toStringList();
      ASSERT_GT(known.size(), 10);
      EXPECT_EQ(known, lines.mid(lines.size() - known.size()));
      for (const QString& l : added) memo.addLine(l);
      EXPECT_TRUE(memo.isLoading()) << "a line added waited for the file";
      EXPECT_EQ(memo.endLines().toStringList(), known + added);
      EXPECT_EQ(memo.model()->rowCount(), 0) << "the view shows lines before the file is in";
      EXPECT_TRUE(busy.release()) << "the memo waited for the busy workers";
    }
    if (eventLoop) {
      EXPECT_TRUE(fakes::waitUntil([&] { return !memo.isLoading(); }));
      EXPECT_EQ(memo.model()->rowCount(), lines.size() + added.size());
    }
    EXPECT_EQ(memo.lines().toStringList(), lines + added);
    EXPECT_EQ(reports, std::vector<bool>{true});
    ASSERT_NE(logOf(memo), nullptr);
    EXPECT_EQ(logOf(memo)->count, lines.size() + added.size());
    EXPECT_EQ(logOf(memo)->last, "added 3");
  }
  // Without its end, the memo's last lines are not known until it is in.
  BusyWorkers busy;
  ASSERT_TRUE(memo.loadFromFile(path, kAnySize));
  EXPECT_FALSE(memo.endKnown());
  EXPECT_EQ(memo.endLines().toStringList(), lines);  // waits for the file
}

// What a user of a file's lines makes of them is made where they are read,
// of the whole file, before they are the memo's: on a worker when the event
// loop takes them in, on the memo's thread when they are needed first; the
// handler finds it made. Lines added meanwhile come after.
TEST_F(MemoFiles, TheLinesReadAreWorkedOnWhereTheyAreRead) {
  const QStringList lines = resultLines(3000);
  const QString path = write(QStringLiteral("r.txt"), crlf(lines));
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  for (const bool eventLoop : {false, true}) {
    SCOPED_TRACE(eventLoop ? "taken in by the event loop" : "needed first");
    plat::LineFile file;
    ASSERT_TRUE(plat::openLineFile(path, kAnySize, file));
    struct Made {
      int lines = -1;
      QString last;
      std::thread::id on;
    };
    auto made = std::make_shared<Made>();
    std::vector<int> seen;  // the lines made of, as the handler finds them
    {
      BusyWorkers busy;
      memo.loadFromOpened(
          file, [&](bool ok) { seen.push_back(ok ? made->lines : -2); }, plat::readLineFileEnd(file, 500),
          [made](const plat::LineStore& read) {
            made->lines = read.size();
            made->last = read.line(read.size() - 1);
            made->on = std::this_thread::get_id();
          });
      memo.addLine(QStringLiteral("added"));
      EXPECT_EQ(made->lines, -1) << "made before the file was read";
      EXPECT_TRUE(busy.release());
    }
    if (eventLoop) {
      EXPECT_TRUE(fakes::waitUntil([&] { return !memo.isLoading(); }));
      EXPECT_NE(made->on, std::this_thread::get_id());
    } else {
      EXPECT_EQ(memo.lineCount(), lines.size() + 1);
    }
    EXPECT_EQ(seen, std::vector<int>{static_cast<int>(lines.size())});
    EXPECT_EQ(made->last, lines.last());
    EXPECT_EQ(memo.lastLine(), QStringLiteral("added"));
  }
}

// A memo's lines shared with a worker stay as they were while the memo
// changes its own (a change copies them first), and a worker reads them
// row by row, either way, as the store holds them.
TEST_F(MemoFiles, SharedLinesStayAsTheyWereAndReadRowByRow) {
  const QStringList lines = resultLines(1000);
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setLines(lines);
  const std::shared_ptr<const plat::LineStore> shared = memo.sharedLines();
  memo.addLine(QStringLiteral("added"));
  memo.replaceLastLine(QStringLiteral("changed"));
  EXPECT_EQ(shared->size(), lines.size());
  EXPECT_EQ(memo.lineCount(), lines.size() + 1);
  EXPECT_EQ(memo.lastLine(), QStringLiteral("changed"));
  const plat::LineRows rows(*shared);
  ASSERT_EQ(rows.size(), lines.size());
  for (int i = rows.size() - 1; i >= 0; --i) ASSERT_EQ(rows[i], lines[i]) << i;
  for (int i : {0, 999, 17, 16, 15, 500}) EXPECT_EQ(rows[i], lines[i]) << i;
  EXPECT_TRUE(rows[-1].isEmpty());
  EXPECT_TRUE(rows[static_cast<int>(lines.size())].isEmpty());
}

// A file read with its end given that then cannot be read: the memo keeps
// that end and every line added meanwhile, and the handler hears of the
// failure.
TEST_F(MemoFiles, AFileThatCannotBeReadKeepsItsEndAndTheLinesAdded) {
  QStringList lines{QStringLiteral("unreadable")};
  lines += resultLines(50);
  const QString path = write(QStringLiteral("bad.txt"), crlf(lines));
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setCompanionFactory([] { return std::make_unique<FailingLog>(); });
  plat::LineFile file;
  ASSERT_TRUE(plat::openLineFile(path, kAnySize, file));
  const auto end = plat::readLineFileEnd(file, 300);
  ASSERT_TRUE(end);
  std::vector<bool> reports;
  memo.loadFromOpened(file, [&](bool ok) { reports.push_back(ok); }, end);
  const QStringList known = memo.endLines().toStringList();
  memo.addLine(QStringLiteral("added"));
  EXPECT_TRUE(fakes::waitUntil([&] { return !memo.isLoading(); }));
  EXPECT_EQ(memo.lines().toStringList(), known + QStringList{QStringLiteral("added")});
  EXPECT_EQ(reports, std::vector<bool>{false});
  ASSERT_NE(logOf(memo), nullptr);
  EXPECT_EQ(logOf(memo)->count, known.size() + 1);
}

// A memo takes another's lines, which is left empty: a file being read into
// the other goes on being read into it, with the lines added meanwhile, and
// the other's handler no longer runs.
TEST_F(MemoFiles, AFileBeingReadMovesWithItsLinesToAnotherMemo) {
  const QStringList lines = resultLines(3000);
  const QString path = write(QStringLiteral("r.txt"), crlf(lines));
  QWidget window;  // never shown: nothing is painted
  Memo from(&window), to(&window);
  to.setLines({QStringLiteral("before")});
  plat::LineFile file;
  ASSERT_TRUE(plat::openLineFile(path, kAnySize, file));
  int reports = 0;
  {
    BusyWorkers busy;
    from.loadFromOpened(file, [&](bool) { ++reports; }, plat::readLineFileEnd(file, 500));
    from.addLine(QStringLiteral("added"));
    to.takeLinesOf(from);
    EXPECT_FALSE(from.isLoading());
    EXPECT_EQ(from.lineCount(), 0);
    ASSERT_TRUE(to.isLoading());
    EXPECT_EQ(to.endLines().toStringList().last(), QStringLiteral("added"));
    to.addLine(QStringLiteral("added there"));
    from.addLine(QStringLiteral("a new cycle"));
    EXPECT_TRUE(busy.release());
  }
  EXPECT_EQ(to.lines().toStringList(), (lines + QStringList{QStringLiteral("added"), QStringLiteral("added there")}));
  EXPECT_EQ(from.lines().toStringList(), QStringList{QStringLiteral("a new cycle")});
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(reports, 0);
  // Lines that are in move too.
  from.takeLinesOf(to);
  EXPECT_EQ(from.lineCount(), lines.size() + 2);
  EXPECT_EQ(to.lineCount(), 0);
}

// The handler of a file read runs as an event handler, also when the event
// loop takes the lines in: its plain messages wait in the queue instead of
// opening a box inside the poll, and an exception it throws ends there.
TEST_F(MemoFiles, TheReadHandlerQueuesItsMessagesAndCatchesItsException) {
  fakes::OpenBoxes boxes;
  int mostBoxesOpen = 0;
  boxes.whileOpen = [&](QMessageBox&, int) {
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++open;
    mostBoxesOpen = std::max(mostBoxesOpen, open);
  };
  QWidget window;  // never shown: nothing is painted
  constexpr int kMemos = 12;
  std::vector<std::unique_ptr<Memo>> memos;
  int handled = 0, queuedInHandler = 0;
  for (int i = 0; i < kMemos; ++i) {
    memos.push_back(std::make_unique<Memo>(&window));
    const QString path = write(QStringLiteral("r%1.txt").arg(i), crlf(resultLines(200 + i)));
    ASSERT_TRUE(memos.back()->loadFromFile(path, kAnySize, [&, i](bool ok) {
      ++handled;
      const int before = plat::queuedMessageCount();
      plat::showMessage(QStringLiteral("file %1 read: %2").arg(i).arg(ok));
      if (plat::queuedMessageCount() == before + 1) ++queuedInHandler;
      if (i % 4 == 1) throw std::runtime_error("a handler that fails");
    }));
  }
  ASSERT_TRUE(fakes::waitUntil([&] { return boxes.texts.size() >= kMemos; }));
  EXPECT_EQ(handled, kMemos);
  EXPECT_EQ(queuedInHandler, kMemos);
  EXPECT_EQ(mostBoxesOpen, 1);
  QStringList shown = boxes.texts;
  shown.sort();
  QStringList raised;
  for (int i = 0; i < kMemos; ++i) raised << QStringLiteral("file %1 read: 1").arg(i);
  raised.sort();
  EXPECT_EQ(shown, raised);
  for (const auto& memo : memos) EXPECT_FALSE(memo->isLoading());
}

// A companion cannot take a line back: a memo with one changes its last line
// all the same, and the companion has seen the lines as they are now.
TEST_F(MemoFiles, TheLastLineChangesUnderACompanionToo) {
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setCompanionFactory([] { return std::make_unique<LineLog>(); });
  const QStringList lines = resultLines(100);
  memo.setLines(lines);
  QSignalSpy changed(memo.model(), &QAbstractItemModel::dataChanged);
  memo.replaceLastLine(QStringLiteral("Все токи. Ж"));
  QStringList expect = lines;
  expect.back() = QStringLiteral("Все токи. Ж");
  EXPECT_EQ(memo.lines().toStringList(), expect);
  EXPECT_EQ(memo.model()->rowCount(), expect.size());
  EXPECT_EQ(memo.model()->index(expect.size() - 1, 0).data().toString(), expect.back());
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), expect.size() - 1);
  ASSERT_NE(logOf(memo), nullptr);
  EXPECT_EQ(logOf(memo)->count, expect.size());
  EXPECT_EQ(logOf(memo)->last, plat::toCp1251(expect.back()).toStdString());
}

// A file read up to its last whole line (one that may still be being
// written): a tail without its line end is left out, whatever the line end
// before it; the lines then become a memo's with the companion they were
// read with, and every replacement of the memo's lines as a whole is
// counted, appends not.
TEST_F(MemoFiles, AFileReadUpToItsLastWholeLineBecomesAMemosLines) {
  struct Case {
    const char* bytes;
    QStringList kept, wholeOnly;
  };
  const QString a = QStringLiteral("a"), b = QStringLiteral("b"), half = QStringLiteral("hal");
  const Case cases[] = {
      {"a\r\nb\r\nhal", {a, b, half}, {a, b}},
      {"a\nb\nhal", {a, b, half}, {a, b}},
      {"a\rb\r", {a, b}, {a, b}},
      {"a\r\nb\r\n", {a, b}, {a, b}},
      {"hal", {half}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const QString path = write(QStringLiteral("w.txt"), QByteArray(c.bytes));
    for (const auto last : {plat::LastLine::Kept, plat::LastLine::LeftOut}) {
      plat::LineFile file;
      ASSERT_TRUE(plat::openLineFile(path, kAnySize, file));
      const auto store = plat::readLineFile(
          file, [] { return std::make_unique<LineLog>(); }, nullptr, last);
      ASSERT_NE(store, nullptr);
      const QStringList& want = last == plat::LastLine::Kept ? c.kept : c.wholeOnly;
      QStringList got;
      for (int i = 0; i < store->size(); ++i) got << store->line(i);
      EXPECT_EQ(got, want);
      EXPECT_EQ(static_cast<const LineLog*>(store->companion())->count, want.size());
    }
  }

  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  memo.setCompanionFactory([] { return std::make_unique<LineLog>(); });
  const uint64_t first = memo.replacements();
  const QStringList lines = resultLines(300);
  plat::LineFile file;
  ASSERT_TRUE(plat::openLineFile(write(QStringLiteral("r.txt"), crlf(lines) + "half"), kAnySize, file));
  auto store = plat::readLineFile(
      file, [] { return std::make_unique<LineLog>(); }, nullptr, plat::LastLine::LeftOut);
  const plat::LineStore* taken = store.get();
  memo.takeLines(std::move(store));
  EXPECT_EQ(memo.lines().store(), taken);
  EXPECT_EQ(memo.lines().toStringList(), lines);
  EXPECT_EQ(memo.model()->rowCount(), lines.size());
  EXPECT_EQ(logOf(memo)->count, lines.size());
  EXPECT_EQ(memo.replacements(), first + 1);
  memo.addLine(QStringLiteral("appended"));
  EXPECT_EQ(memo.replacements(), first + 1);
  memo.takeLines(nullptr);
  EXPECT_EQ(memo.lineCount(), 0);
  memo.setLines({QStringLiteral("x")});
  memo.clearLines();
  EXPECT_EQ(memo.replacements(), first + 4);
}

// A memo given another's lines holds them without a copy until either
// changes; each then has its own lines and companion.
TEST_F(MemoFiles, SharedLinesPartWhenEitherChanges) {
  QWidget window;
  Memo a(&window), b(&window);
  auto factory = [] { return std::make_unique<LineLog>(); };
  a.setCompanionFactory(factory);
  b.setCompanionFactory(factory);
  const QStringList lines = resultLines(1000);
  a.setLines(lines);
  b.setLines(a.lines());
  EXPECT_EQ(b.lines().store(), a.lines().store());
  a.addLine(QStringLiteral("to a"));
  EXPECT_NE(b.lines().store(), a.lines().store());
  EXPECT_EQ(b.lines().toStringList(), lines);
  EXPECT_EQ(logOf(b)->count, lines.size());
  EXPECT_EQ(logOf(a)->count, lines.size() + 1);
  b.setLines(a.lines());
  a.clearLines();
  EXPECT_EQ(b.lineCount(), lines.size() + 1);
  EXPECT_EQ(b.lastLine(), QStringLiteral("to a"));
  b.addLine(QStringLiteral("to b"));
  EXPECT_EQ(a.lineCount(), 0);
  EXPECT_EQ(b.lastLine(), QStringLiteral("to b"));
}

// Reading a buffer's lines one after another, forwards or backwards, decodes
// each line about once.
TEST(MemoLinesView, IndexedReadsInEitherDirection) {
  QWidget window;  // never shown: nothing is painted
  Memo memo(&window);
  const QStringList lines = resultLines(3000);
  memo.setLines(lines);
  const plat::Lines view = memo.lines();
  for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) ASSERT_EQ(view[i], lines[i]);
  // Two places at once, as a step's first line against its last.
  for (int i = 0; i + 1500 < lines.size(); ++i) {
    ASSERT_EQ(view[i], lines[i]);
    ASSERT_EQ(view[i + 1500], lines[i + 1500]);
  }
  EXPECT_EQ(view[-1], QString());
  EXPECT_EQ(view[lines.size()], QString());
  EXPECT_EQ(view.back(), lines.last());
  QStringList iterated;
  for (const QString& l : view) iterated << l;
  EXPECT_EQ(iterated, lines);
  EXPECT_TRUE(view == lines);
  EXPECT_FALSE(view == lines.mid(1));
  QStringList changed = lines;
  changed[2000] += u'!';
  EXPECT_FALSE(view == changed);
  // A line appended is read, not the one read before it.
  memo.addLine(QStringLiteral("appended"));
  const plat::Lines after = memo.lines();
  EXPECT_EQ(after[lines.size()], QStringLiteral("appended"));
  EXPECT_EQ(after[lines.size() - 1], lines.last());
}

}  // namespace
