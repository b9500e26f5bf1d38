#include "kill_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/charge_task.h"
#include "app/language_switch.h"
#include "app/main_form_build.h"
#include "app/model_switch.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "editor/editor.h"
#include "fakes/fake_analyzer.h"
#include "fakes/loopback_server.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "platform/dialogs.h"
#include "run/restart/writer_resume.h"
#include "run/time_format.h"

namespace {

// ---- The played run ----

struct RunModel {
  const char* name;
  int modelItem;  // index in the model list of the "Settings" page
  uint8_t code;   // the model byte of the frames
  bool formA;
  std::vector<int> channels;  // 0-based
  // The run whose records print alike (MODEL:clock): the time column as a
  // clock, every step time past 111 h with records a few seconds apart, U,
  // I, T and ESR constant within a step.
  bool alike = false;
};

const RunModel kModels[] = {
    {"QVMB12", 5, kQVMB12, false, {0, 1, 2, 11}},
    {"QVMA8", 2, kQVMA8, true, {0, 1, 2, 7}},
};

// MODEL or MODEL:clock.
std::optional<RunModel> findModel(const QString& name) {
  const QString model = name.section(u':', 0, 0), variant = name.section(u':', 1);
  for (RunModel m : kModels) {
    if (model != QLatin1String(m.name) || (!variant.isEmpty() && variant != QLatin1String("clock"))) continue;
    m.alike = !variant.isEmpty();
    return m;
  }
  std::fprintf(stderr, "unknown model %s (QVMB12 or QVMA8, either with :clock)\n", qPrintable(name));
  return std::nullopt;
}

constexpr int kStepRecords = 12;
constexpr int kCycles = 3;
constexpr int kRecords = kCycles * 2 * kStepRecords;  // before the end record
constexpr int kBlocks = kRecords + 1;                 // block n holds record n - 1
constexpr uint8_t kIdle = 1, kRunning = 4;

// Record k of every channel: cycles of a charge step (step index 3) and a
// discharge step (index 4) of kStepRecords records each, 30 s apart, values
// that differ from record to record and channel to channel; record kRecords
// is the end record, in the last step.
struct Played {
  int k;
  bool end() const { return k >= kRecords; }
  uint32_t cycle() const { return end() ? kCycles : 1 + static_cast<uint32_t>(k / (2 * kStepRecords)); }
  bool charge() const { return !end() && (k % (2 * kStepRecords)) < kStepRecords; }
  uint8_t step() const { return charge() ? 3 : 4; }
  int inStep() const { return end() ? kStepRecords + 1 : k % kStepRecords + 1; }
};

QByteArray recordBlock(const RunModel& m, int block, uint32_t copy) {
  const Played p{block - 1};
  // What changes from record to record: nothing but the time in the run
  // whose records print alike.
  const int k = m.alike ? 0 : p.k;
  if (m.formA) {
    std::vector<fakes::RecA> recs;
    for (int ch : m.channels) {
      fakes::RecA r;
      r.ch = static_cast<uint8_t>(ch);
      r.cycle = p.cycle();
      r.step = p.step();
      r.mode = p.end() ? 2 : p.charge() ? 10 : 11;  // END, CCC, DCC
      if (m.alike) {
        r.timeMant = static_cast<uint16_t>(59604 + p.inStep());
        r.timeShift = 10;  // units of 1024 ticks: 6.7 s apart from 111.1 h on
      } else {
        r.timeMant = static_cast<uint16_t>(286 * p.inStep());
        r.timeShift = 4;  // 286 units of 16 ticks: 30 s
      }
      r.esr = static_cast<uint16_t>(100 + k + ch);
      r.u = static_cast<int16_t>(3000 + 10 * k + ch);
      r.iCount = static_cast<int16_t>(p.charge() ? 2000 + k + ch : -2000 - k - ch);
      r.iMult = 1;
      r.iRange = 2;
      recs.push_back(r);
    }
    return fakes::recordBlockA(copy, static_cast<uint16_t>(block), recs);
  }
  std::vector<fakes::RecB> recs;
  for (int ch : m.channels) {
    fakes::RecB r;
    r.ch = static_cast<uint8_t>(ch);
    r.cycle = p.cycle();
    r.step = p.step();
    r.mode = p.end() ? 2 : p.charge() ? 10 : 13;  // END, CCC, DCC
    // 30 s apart, or 5 s apart from 111.1 h on.
    r.time = m.alike ? 40000000u + 500u * static_cast<uint32_t>(p.inStep()) : 3000u * static_cast<uint32_t>(p.inStep());
    r.u = 3600000 + 1000 * k + 7 * ch;
    r.i = p.charge() ? 1000000 + 1000 * k + 10 * ch : -1000000 - 1000 * k - 10 * ch;
    r.t = static_cast<int16_t>(2500 + k + ch);
    r.esr = static_cast<uint16_t>(100 + k + ch);
    recs.push_back(r);
  }
  return fakes::recordBlockB(m.code, static_cast<uint8_t>(1 + (copy - 1) % 255), static_cast<uint16_t>(block), recs);
}

// A status frame: the given channels running, the others idle; `kept`
// blocks in the device's memory.
QByteArray statusFrame(const RunModel& m, uint64_t clock, uint64_t kept, const std::vector<int>& running) {
  if (m.formA) {
    fakes::StatusA s;
    s.model = m.code;
    s.clock = clock;
    s.kept = static_cast<uint32_t>(kept);
    s.chState.fill(kIdle);
    for (int ch : running) s.chState[static_cast<size_t>(ch)] = kRunning;
    return s.encode();
  }
  fakes::StatusB s;
  s.model = m.code;
  s.clock = clock;
  s.kept = kept;
  s.chState.fill(kIdle);
  for (int ch : running) s.chState[static_cast<size_t>(ch)] = kRunning;
  return s.encode();
}

// The block a poll answer acknowledges; none for another command.
std::optional<int> acknowledgedBlock(const RunModel& m, const QByteArray& answer) {
  if (answer.size() != 512 || answer[1] != 0 || answer[2] != 0) return std::nullopt;
  const auto b = [&answer](int at) { return static_cast<int>(static_cast<uint8_t>(answer[at])); };
  return m.formA ? b(8) | b(9) << 8 : b(10) << 8 | b(11);
}

// ---- begin ----

// How long `begin` waits for what the program owes (the start-up's take-up
// of the run folder, a Start's request once its files are made and its
// journal record and settings are durable) on a loaded machine.
constexpr int kBeginWaitMs = 60000;

// Answers the window's dialogs without a person: Yes to a question, the
// queued path to a file dialog; every text is printed.
class ScriptedDialogs : public plat::DialogHost {
 public:
  ScriptedDialogs() { plat::setDialogHost(this); }
  ~ScriptedDialogs() override { plat::setDialogHost(nullptr); }
  std::deque<QString> files;

  plat::MsgResult message(const QString& text, const QString&, plat::MsgButtons buttons, plat::MsgIcon) override {
    std::printf("  message: %s\n", qPrintable(text.section(u'\n', 0, 0)));
    return buttons == plat::MsgButtons::Ok ? plat::MsgResult::Ok : plat::MsgResult::Yes;
  }
  std::optional<QString> fileDialog(const plat::FileDialogRequest&) override {
    if (files.empty()) return std::nullopt;
    QString f = files.front();
    files.pop_front();
    return f;
  }
  std::optional<plat::Colour> colourDialog(plat::Colour) override { return std::nullopt; }
};

}  // namespace

int beginRun(const QString& modelName, const QString& address, const QString& lastFolder) {
  const std::optional<RunModel> m = findModel(modelName);
  if (!m) return 2;
  ScriptedDialogs dialogs;
  fakes::FakeAnalyzer analyzer(address);
  if (!analyzer.isListening()) {
    std::fprintf(stderr, "cannot listen at %s\n", qPrintable(address));
    return 1;
  }
  uint64_t clock = 100;
  std::vector<int> running;
  auto status = [&] { return statusFrame(*m, ++clock, 0, running); };
  // One status frame (the channels started so far running) and its answer.
  auto exchange = [&] {
    const int before = analyzer.answerCount();
    return analyzer.send(status()) && fakes::waitUntil([&] { return analyzer.answerCount() > before; }, kBeginWaitMs);
  };
  // The device reports its state while the program makes a Start's files
  // and syncs its journal, as a device does: on a loaded machine that takes
  // seconds, and a link silent for 2.5 s counts as lost.
  analyzer.keepLinkUp(status);

  auto form = createMainForm();
  // The start-up takes up the run folder off the window's thread and keeps
  // the task locked until that has ended: "Start" is enabled only after it.
  if (!fakes::waitUntil([] { return !runFolderTakeUpUnderWay(); }, kBeginWaitMs)) {
    std::fprintf(stderr, "the start-up's take-up of the run folder did not end within %d s\n", kBeginWaitMs / 1000);
    return 1;
  }
  MF->Settings.ComboBoxDTp->setItemIndex(m->modelItem);
  ApplyDvcTp(0);
  SetLngTxts();
  MF->Settings.Edit_QVM_IP->setText(address);
  MF->Settings.CheckBoxQVMAutoConnect->setCheckedState(true);
  if (!fakes::waitUntil([&] { return analyzer.hasClient(); }, kBeginWaitMs) || !exchange() || AnlzLnk != 1) {
    std::fprintf(stderr, "the window did not link to the analyzer at %s\n", qPrintable(address));
    return 1;
  }
  for (int ch : m->channels) {
    TasksPage& t = MF->Tasks;
    t.RadioBCh[static_cast<size_t>(ch)]->setCheckedState(true);
    typeChargeTask();
    if (m->alike) t.ComboB_TmFrmt->setItemIndex(kTmClock);
    const QDir folder(ch == m->channels.back() && !lastFolder.isEmpty() ? lastFolder : QDir::currentPath());
    dialogs.files.push_back(folder.filePath(QStringLiteral("cell%1.txt").arg(ch + 1)));
    t.B_ChRstsFile->click();
    VldtChTsk();
    if (!t.BStart->enabled()) {
      std::fprintf(stderr, "channel %d: \"Start\" is not enabled\n", ch + 1);
      return 1;
    }
    t.BStart->click();
    // The request goes out once the journal holds the start (a status
    // frame that keeps the link up meanwhile may carry it already).
    if (!fakes::waitUntil([ch] { return PrgSndCnt[static_cast<size_t>(ch)] > 0; }, kBeginWaitMs)) {
      std::fprintf(stderr, "channel %d: no start requested within %d s\n", ch + 1, kBeginWaitMs / 1000);
      return 1;
    }
    // The device runs the channel: the start request ends.
    running.push_back(ch);
    if (!exchange()) {
      std::fprintf(stderr, "channel %d: the status frame that runs it was not answered within %d s (%s)\n", ch + 1,
                   kBeginWaitMs / 1000, analyzer.hasClient() ? "linked" : "the link is down");
      return 1;
    }
    if (PrgSndCnt[static_cast<size_t>(ch)] != 0) {
      std::fprintf(stderr, "channel %d: the start request did not end\n", ch + 1);
      return 1;
    }
    std::printf("channel %d started\n", ch + 1);
  }
  form->close();
  form.reset();
  std::printf("%s: %zu channels started in %s\n", m->name, m->channels.size(), qPrintable(QDir::currentPath()));
  return 0;
}

// ---- device ----

namespace {

class DevicePlayer {
 public:
  DevicePlayer(const RunModel& m, const QString& address, const QString& control)
      : m_(m), server_(address), control_(control) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(2);
  }
  bool isListening() const { return server_.isListening(); }
  QString errorString() const { return server_.errorString(); }
  void log(const QString& line) {
    QFile f(control_ + QStringLiteral("/log"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(line.toUtf8() + '\n');
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
  }

 private:
  // The hold the control file asks for now, as "why" text; empty for none.
  QString holdNow() const {
    QFile f(control_ + QStringLiteral("/hold"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> w = f.readAll().simplified().split(' ');
    if (w.size() >= 2 && w[0] == "ack" && block_ > w[1].toInt()) return QStringLiteral("held after block %1 acknowledged").arg(w[1].toInt());
    if (w.size() >= 3 && w[0] == "copy" && block_ == w[1].toInt() && copy_ + 1 >= w[2].toInt())
      return QStringLiteral("held before copy %1 of block %2").arg(copy_ + 1).arg(block_);
    return {};
  }

  void tick() {
    if (server_.connectionCount() != connections_) {
      // A new program: it has nothing of the block yet.
      connections_ = server_.connectionCount();
      server_.clearReceived();
      taken_ = 0;
      waiting_ = false;
      copy_ = 0;
      frames_ = 0;
      log(QStringLiteral("connected %1").arg(connections_));
    }
    if (!server_.hasClient()) return;
    while (server_.received().size() - taken_ >= 512) {
      const QByteArray answer = server_.received().mid(taken_, 512);
      taken_ += 512;
      waiting_ = false;
      const std::optional<int> ack = acknowledgedBlock(m_, answer);
      if (block_ <= kBlocks && ack && *ack == block_) {
        log(QStringLiteral("acked %1 copies %2").arg(block_).arg(copy_));
        ++block_;
        copy_ = 0;
        if (block_ > kBlocks) log(QStringLiteral("done"));
      }
    }
    if (waiting_ && sentAt_.elapsed() < 5000) return;
    if (waiting_) log(QStringLiteral("no answer"));  // a frame the program lost; the next goes out
    waiting_ = false;
    if (sentAt_.isValid() && sentAt_.elapsed() < (block_ > kBlocks ? 100 : 5)) return;
    const QString hold = holdNow();
    if (!hold.isEmpty()) {
      if (hold != held_) log(hold);
      held_ = hold;
      return;
    }
    held_.clear();
    const bool status = block_ > kBlocks || frames_ % 3 == 0;
    const uint64_t kept = static_cast<uint64_t>(std::max(0, kBlocks - block_ + 1));
    const QByteArray frame = status ? statusFrame(m_, ++clock_, kept, m_.channels) : recordBlock(m_, block_, static_cast<uint32_t>(++copy_));
    if (!server_.send(frame)) return;
    ++frames_;
    waiting_ = true;
    sentAt_.start();
  }

  const RunModel& m_;
  fakes::LoopbackServer server_;
  const QString control_;
  QTimer timer_;
  QElapsedTimer sentAt_;
  int connections_ = 0;
  qsizetype taken_ = 0;  // answer bytes read
  bool waiting_ = false;
  int block_ = 1;   // the block the device keeps until it is acknowledged
  int copy_ = 0;    // its copies sent to this program
  int frames_ = 0;  // frames sent to this program
  uint64_t clock_ = 1000;
  QString held_;
};

}  // namespace

int playDevice(const QString& modelName, const QString& address, const QString& control) {
  const std::optional<RunModel> m = findModel(modelName);
  if (!m) return 2;
  QDir().mkpath(control);
  DevicePlayer player(*m, address, control);
  if (!player.isListening()) {
    std::fprintf(stderr, "cannot listen at %s: %s\n", qPrintable(address), qPrintable(player.errorString()));
    return 1;
  }
  player.log(QStringLiteral("listening %1 blocks").arg(kBlocks));
  return QCoreApplication::exec();
}

// ---- compare ----

namespace {

// A result file as lines (split at LF, a CR before it dropped), read byte
// for byte; `torn` when its last line has no line end.
struct Lines {
  bool exists = false;
  QStringList lines;
  bool torn = false;
};

Lines splitLines(const QByteArray& bytes) {
  Lines f;
  f.exists = true;
  qsizetype at = 0;
  while (at < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', at);
    const bool whole = end >= 0;
    if (!whole) end = bytes.size();
    QByteArray line = bytes.mid(at, end - at);
    if (whole && line.endsWith('\r')) line.chop(1);
    f.lines << QString::fromLatin1(line);
    f.torn = !whole;
    at = end + 1;
  }
  return f;
}

Lines readLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return splitLines(file.readAll());
}

// A line as it may be printed: control bytes and bytes above 126 escaped,
// cut at 90 characters.
QString shown(const QString& line) {
  QString s;
  for (QChar c : line) {
    if (s.size() >= 90) return u'"' + s + QStringLiteral("...\"");
    const ushort u = c.unicode();
    s += (u < 32 || u > 126) ? QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0')) : QString(c);
  }
  return u'"' + s + u'"';
}

bool allDigits(QStringView s) {
  const QStringView t = s.trimmed();
  if (t.isEmpty()) return false;
  return std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A RAW record line: 62 characters, a cycle and a step number, a mnemonic.
bool isRecord(const QString& line) {
  if (line.size() != 62) return false;
  if (!allDigits(QStringView(line).mid(0, 7)) || !allDigits(QStringView(line).mid(7, 3))) return false;
  return std::all_of(line.begin() + 10, line.begin() + 13, [](QChar c) { return c.isLetter() || c == u'?'; });
}

bool isBlank(const QString& line) { return line.trimmed().isEmpty(); }

// The unit of the last digit of a number text ("0.0123" 0.0001, "1.5E-3"
// 0.0001); none when it is no number.
std::optional<double> lastDigitUnit(const QString& text) {
  bool ok = false;
  text.toDouble(&ok);
  if (!ok) return std::nullopt;
  qsizetype e = text.indexOf(u'E', 0, Qt::CaseInsensitive);
  const QString mantissa = e < 0 ? text : text.left(e);
  const int exponent = e < 0 ? 0 : text.mid(e + 1).toInt();
  const qsizetype dot = mantissa.indexOf(u'.');
  const int decimals = dot < 0 ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  return std::pow(10.0, exponent - decimals);
}

// Two values agree when their texts are equal or, both numbers, they are
// within one unit of the last digit.
bool agrees(const QString& a, const QString& b) {
  if (a == b) return true;
  const auto ua = lastDigitUnit(a), ub = lastDigitUnit(b);
  if (!ua || !ub) return false;
  return std::fabs(a.toDouble() - b.toDouble()) <= std::max(*ua, *ub) * 1.000001;
}

QStringList tokens(const QString& line) { return line.split(u' ', Qt::SkipEmptyParts); }

// Two lines agree when they have the same values (numbers within one unit of
// their last digit).
bool linesAgree(const QString& a, const QString& b) {
  if (a == b) return true;
  const QStringList ta = tokens(a), tb = tokens(b);
  if (ta.size() != tb.size()) return false;
  for (qsizetype k = 0; k < ta.size(); ++k)
    if (!agrees(ta[k], tb[k])) return false;
  return true;
}

// A record line without its Q and E columns (its last two values): what
// the device sent, as the line shows it.
QString recordKey(const QString& line) {
  QStringList t = tokens(line);
  if (t.size() >= 2) t.resize(t.size() - 2);
  return t.join(u' ');
}

// "1-15, 17" of sorted 1-based numbers.
QString ranges(const std::vector<int>& n) {
  QStringList out;
  for (size_t k = 0; k < n.size();) {
    size_t j = k;
    while (j + 1 < n.size() && n[j + 1] == n[j] + 1) ++j;
    out << (j == k ? QString::number(n[k]) : QStringLiteral("%1-%2").arg(n[k]).arg(n[j]));
    k = j + 1;
  }
  return out.join(QStringLiteral(", "));
}

// What differs in one file: faults (each of a kind, which the summary
// counts) and notes, which do not count.
struct Verdict {
  std::vector<std::pair<QString, QString>> faults;  // kind, text
  QStringList notes;
  void fault(const QString& kind, const QString& text) { faults.emplace_back(kind, text); }
};

// A line of the result that is no record, no blank line and no header line:
// one the script's damage left (equal to a line of it) is a note, any other
// a fault.
void strayLine(Verdict& v, int number, const QString& line, const std::set<QString>& foreign) {
  if (foreign.count(line))
    v.notes << QStringLiteral("line %1 is what the damage put there: %2").arg(number).arg(shown(line));
  else
    v.fault(QStringLiteral("lines that are no record"), QStringLiteral("line %1 is no record: %2").arg(number).arg(shown(line)));
}

// The header (the reference's first `headerLines` lines) in `got`: once, at
// the start; line `skip` of it is left out (-1: none).
void compareHeader(Verdict& v, const QStringList& ref, const QStringList& got, int headerLines, int skip) {
  if (headerLines == 0) return;
  const auto count = std::count(got.begin(), got.end(), ref[0]);
  if (count != 1) v.fault(QStringLiteral("header not once"), QStringLiteral("the header %1 times").arg(count));
  for (int k = 0; k < headerLines; ++k) {
    if (k == skip) continue;
    if (k >= got.size() || got[k] != ref[k]) {
      v.fault(QStringLiteral("header differs"), QStringLiteral("header line %1 differs: %2")
                                                     .arg(k + 1)
                                                     .arg(k < got.size() ? shown(got[k]) : QStringLiteral("missing")));
      break;
    }
  }
}

Verdict compareRaw(const Lines& refFile, const Lines& gotFile, const std::set<QString>& foreign) {
  Verdict v;
  const QStringList& ref = refFile.lines;
  const QStringList& got = gotFile.lines;
  int header = 0;
  while (header < ref.size() && !isRecord(ref[header])) ++header;
  compareHeader(v, ref, got, header, -1);

  // The reference's records, each once; records that print alike (but for
  // Q and E) are told apart by their order.
  std::vector<QString> refKeys;
  std::map<QString, std::vector<int>> refIndex;
  std::vector<QStringList> refValues;
  int refBlanks = 0;
  for (int k = header; k < ref.size(); ++k) {
    if (isBlank(ref[k])) ++refBlanks;
    if (!isRecord(ref[k])) continue;
    refIndex[recordKey(ref[k])].push_back(static_cast<int>(refKeys.size()));
    refKeys.push_back(recordKey(ref[k]));
    refValues.push_back(tokens(ref[k]));
  }

  // The result's records in file order; a record glued onto a torn line
  // (the line ends in it) counts as there, and as glued.
  std::vector<int> seen(refKeys.size(), 0);
  std::map<QString, size_t> occurrences;  // of each key in the result so far
  std::vector<int> order;  // reference index of each record found, in file order
  std::vector<int> qeDiffer;
  QStringList unknown;
  int blanks = 0;
  const std::set<QString> headerLines(ref.begin(), ref.begin() + header);
  for (int k = 0; k < got.size(); ++k) {
    const QString& line = got[k];
    QString record;
    bool isGlued = false;
    if (isRecord(line)) {
      record = line;
    } else if (line.size() > 62 && isRecord(line.right(62))) {
      record = line.right(62);
      isGlued = true;
    } else if (isBlank(line)) {
      if (k >= header) ++blanks;
      continue;
    } else if (k < header ? line == ref.value(k) : headerLines.count(line) > 0) {
      continue;  // a header line (its count is checked above)
    } else {
      strayLine(v, k + 1, line, foreign);
      continue;
    }
    const auto at = refIndex.find(recordKey(record));
    if (at == refIndex.end()) {
      unknown << shown(record);
      continue;
    }
    // The n-th record of the result that prints so is the reference's n-th;
    // one more is the last of them again.
    const std::vector<int>& alike = at->second;
    const int i = alike[std::min(occurrences[at->first]++, alike.size() - 1)];
    if (isGlued)
      v.fault(QStringLiteral("glued lines"),
              QStringLiteral("line %1: record %2 glued onto a torn line: %3").arg(k + 1).arg(i + 1).arg(shown(line)));
    if (seen[static_cast<size_t>(i)]++ == 0) {
      order.push_back(i);
      const QStringList values = tokens(record);
      const auto& want = refValues[static_cast<size_t>(i)];
      if (values.size() != want.size() || !agrees(values[values.size() - 2], want[want.size() - 2]) ||
          !agrees(values.back(), want.back()))
        qeDiffer.push_back(i + 1);
    }
  }
  if (gotFile.torn) v.fault(QStringLiteral("torn last line"), QStringLiteral("the last line has no line end"));

  std::vector<int> lost, doubled;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] == 0) lost.push_back(static_cast<int>(i) + 1);
    if (seen[i] > 1) doubled.push_back(static_cast<int>(i) + 1);
  }
  const int n = static_cast<int>(refKeys.size());
  if (!lost.empty()) {
    QString text = QStringLiteral("lost %1 of the %2 records: %3").arg(lost.size()).arg(n).arg(ranges(lost));
    if (lost.front() == 1 && !order.empty()) text += QStringLiteral(" (the file begins anew after them)");
    v.fault(QStringLiteral("lost records"), text);
  }
  if (!doubled.empty())
    v.fault(QStringLiteral("doubled records"),
            QStringLiteral("%1 records written more than once: %2").arg(doubled.size()).arg(ranges(doubled)));
  if (!unknown.isEmpty())
    v.fault(QStringLiteral("records not played"),
            QStringLiteral("%1 records the reference does not have, first %2").arg(unknown.size()).arg(unknown.front()));
  for (size_t k = 1; k < order.size(); ++k) {
    if (order[k] < order[k - 1]) {
      v.fault(QStringLiteral("records out of order"),
              QStringLiteral("records out of order: %1 after %2").arg(order[k] + 1).arg(order[k - 1] + 1));
      break;
    }
  }
  if (!qeDiffer.empty())
    v.fault(QStringLiteral("RAW Q or E differs"),
            QStringLiteral("Q or E differs (more than one unit of the last digit) on %1 records: %2")
                .arg(qeDiffer.size())
                .arg(ranges(qeDiffer)));
  if (blanks != refBlanks) v.notes << QStringLiteral("%1 blank lines, the reference %2").arg(blanks).arg(refBlanks);
  return v;
}

// The step or cycle a CLK line is of: its cycle, step and mnemonic columns.
QString clkKey(const QString& line) { return line.left(13); }

// CLK files: the header once (its line with the start time left out, two
// runs start at other times), then the step and "GNRL" lines in order, equal
// but for one unit of the last digit; blank lines are a note.
Verdict compareClk(const Lines& refFile, const Lines& gotFile, const std::set<QString>& foreign) {
  Verdict v;
  const QStringList& ref = refFile.lines;
  const QStringList& got = gotFile.lines;
  int header = 0;
  while (header < ref.size() && !isBlank(ref[header])) ++header;
  const int startLine = header - 2;  // the start of the test, before the column titles
  compareHeader(v, ref, got, header, startLine);
  // Where Q and E stand among a line's values: as in the column titles.
  qsizetype qAt = -1;
  if (header > 0) {
    const QStringList titles = tokens(ref[header - 1]);
    for (qsizetype k = 0; k < titles.size(); ++k)
      if (titles[k].startsWith(QStringLiteral("Q,"))) qAt = k;
  }
  auto zeroed = [qAt](const QString& line) {
    const QStringList t = tokens(line);
    return qAt >= 0 && qAt + 1 < t.size() && t[qAt].toDouble() == 0.0 && t[qAt + 1].toDouble() == 0.0;
  };
  // The lines after the header but blank ones, which are counted.
  auto body = [header](const QStringList& lines, int& blanks) {
    QStringList out;
    blanks = 0;
    for (qsizetype k = header; k < lines.size(); ++k) {
      if (isBlank(lines[k]))
        ++blanks;
      else
        out << lines[k];
    }
    return out;
  };
  int refBlanks = 0, blanks = 0;
  const QStringList want = body(ref, refBlanks);
  QStringList have;
  // Lines the damage left are set aside first.
  for (const QString& line : body(got, blanks)) {
    if (foreign.count(line))
      v.notes << QStringLiteral("a line the damage put there: %1").arg(shown(line));
    else
      have << line;
  }

  // The longest common run of agreeing lines; what is left over differs: a
  // line missing and one added for the same step next to each other are one
  // line that differs.
  const auto n = want.size(), m = have.size();
  std::vector<std::vector<int>> lcs(static_cast<size_t>(n + 1), std::vector<int>(static_cast<size_t>(m + 1), 0));
  for (qsizetype i = n - 1; i >= 0; --i)
    for (qsizetype j = m - 1; j >= 0; --j)
      lcs[i][j] = linesAgree(want[i], have[j]) ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::vector<QString> missing, extra;
  auto settle = [&] {
    size_t k = 0;
    for (; k < missing.size() && k < extra.size() && clkKey(missing[k]) == clkKey(extra[k]); ++k) {
      const bool zero = zeroed(extra[k]);
      v.fault(zero ? QStringLiteral("CLK lines with Q = E = 0") : QStringLiteral("CLK lines differ"),
              QStringLiteral("line differs%1: %2\n        reference: %3")
                  .arg(zero ? QStringLiteral(" (Q = E = 0)") : QString())
                  .arg(shown(extra[k]))
                  .arg(shown(missing[k])));
    }
    for (size_t j = k; j < extra.size(); ++j) {
      const bool zero = zeroed(extra[j]);
      v.fault(zero ? QStringLiteral("CLK lines with Q = E = 0") : QStringLiteral("CLK lines added"),
              QStringLiteral("line added%1: %2").arg(zero ? QStringLiteral(" (Q = E = 0)") : QString()).arg(shown(extra[j])));
    }
    for (size_t j = k; j < missing.size(); ++j)
      v.fault(QStringLiteral("CLK lines missing"), QStringLiteral("line missing: %1").arg(shown(missing[j])));
    missing.clear();
    extra.clear();
  };
  qsizetype i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && linesAgree(want[i], have[j])) {
      settle();
      ++i;
      ++j;
    } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      extra.push_back(have[j++]);
    } else {
      missing.push_back(want[i++]);
    }
  }
  settle();
  if (gotFile.torn) v.fault(QStringLiteral("torn last line"), QStringLiteral("the last line has no line end"));
  if (blanks != refBlanks) v.notes << QStringLiteral("%1 blank lines, the reference %2").arg(blanks).arg(refBlanks);
  return v;
}

QStringList resultFiles(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral("cell*")}, QDir::Files, QDir::Name);
}

}  // namespace

int compareRuns(const QString& reference, const QString& result, const QString& foreignPath) {
  std::set<QString> foreign;
  if (!foreignPath.isEmpty())
    for (const QString& line : readLines(foreignPath).lines) foreign.insert(line);
  QStringList names = resultFiles(reference);
  if (names.isEmpty()) {
    std::printf("    no result files in %s\n", qPrintable(reference));
    return 1;
  }
  for (const QString& name : resultFiles(result))
    if (!names.contains(name)) names << name;
  std::map<QString, int> kinds;  // files with a fault of each kind
  int failed = 0;
  for (const QString& name : names) {
    const Lines ref = readLines(reference + u'/' + name);
    const Lines got = readLines(result + u'/' + name);
    Verdict v;
    if (!ref.exists)
      v.fault(QStringLiteral("files added"), QStringLiteral("a file the run without a kill does not have"));
    else if (!got.exists)
      v.fault(QStringLiteral("files missing"), QStringLiteral("missing"));
    else if (name.endsWith(QStringLiteral("-CLK.txt")))
      v = compareClk(ref, got, foreign);
    else
      v = compareRaw(ref, got, foreign);
    if (v.faults.empty() && v.notes.isEmpty()) continue;
    if (!v.faults.empty()) ++failed;
    std::set<QString> here;
    for (const auto& f : v.faults) here.insert(f.first);
    for (const QString& k : here) ++kinds[k];
    std::printf("    %s%s\n", qPrintable(name), v.faults.empty() ? " (no fault)" : "");
    const size_t most = 8;
    for (size_t k = 0; k < v.faults.size() && k < most; ++k) std::printf("      %s\n", qPrintable(v.faults[k].second));
    if (v.faults.size() > most) std::printf("      ... %zu more\n", v.faults.size() - most);
    for (const QString& note : v.notes) std::printf("      note: %s\n", qPrintable(note));
  }
  QStringList summary;
  for (const auto& [kind, files] : kinds) summary << QStringLiteral("%1 (%2)").arg(kind).arg(files);
  std::printf("    %d of %lld files differ%s%s\n", failed, static_cast<long long>(names.size()), summary.isEmpty() ? "" : ": ",
              qPrintable(summary.join(QStringLiteral(", "))));
  return failed ? 1 : 0;
}
