// Program files: the 548-line format, save, load checked whole, and the copy
// of the previous channel's task.
#include <QFile>
#include <functional>

#include "platform/text_file.h"
#include "core/file_limits.h"
#include "core/format.h"

#include "editor/program_files.h"
#include "editor_fixture.h"
#include "fakes/dialog_recorder.h"
#include "support/fixture_files.h"
#include "support/hostile_paths.h"
#include "support/temp_dir.h"

using namespace editortest;

namespace {

// Reads a whole file's bytes.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  // The file is opened without text translation, so CR LF pairs reach the assertions unchanged. A
  // file that cannot be opened gives the same empty array as an empty one.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(writeFixture(path, bytes)); }

// Every line gets the terminator, the last one too, and an empty list gives no bytes at all. The
// text is encoded as UTF-8, which matches a cp1251 program file only while the lines are plain
// ASCII.
QByteArray joined(const QStringList& lines, const char* end = "\r\n") {
  QByteArray out;
  for (const QString& l : lines) out += l.toUtf8() + end;
  return out;
}

// Fills the task arrays directly and reaches the editor's controls through tasks() and row(). The
// dialog recorder hands out queued answers, so a test pushes its file name or button before the
// click that asks for it. Channel indexes start at 0, so index 5 is channel 6.
class ProgramFiles : public EditorTest {
 protected:
  // A task every list of the editor can show: every row used, texts of every
  // length including empty ones, every setting away from its default.
  void fillTask(int ch, int seed) {
    for (int r = 0; r < kSteps; ++r) {
      // The seed shifts every row, so tasks filled with different seeds differ and a copy of the
      // wrong channel is noticed. With seed 3, row index 1 has v = 4: mode 4, first value "1",
      // second value "-4".
      const int v = r + seed;
      PrgStpMd[ch][r] = v % 20;
      PrgStpV1[ch][r] = r % 5 == 0 ? QString() : QString::number(v * 0.25);
      PrgStpU1[ch][r] = v % 4;
      PrgStpV2[ch][r] = QStringLiteral("-") + QString::number(v);
      PrgStpU2[ch][r] = (v + 1) % 4;
      PrgStpV3[ch][r] = r % 7 == 0 ? QString() : QString::number(v % 60) + QStringLiteral(".5");
      PrgStpU3[ch][r] = (v + 2) % 4;
      PrgStpdU[ch][r] = v % 2;
      PrgStpESRI[ch][r] = v % 8;
      PrgStpESRPrd[ch][r] = v % 16;
      PrgStpDESR[ch][r] = v % 11;
    }
    ChClkStTxt[ch] = QString::number(10 + seed);
    ChUObjMnTxt[ch] = QStringLiteral("2.5");
    ChUObjMxTxt[ch] = QString();
    ChIChMxTxt[ch] = QStringLiteral("300");
    ChIChMxUnt[ch] = 1;
    ChIDChMxTxt[ch] = QStringLiteral("-2");
    ChIDChMxUnt[ch] = 2;
    ChTMnTxt[ch] = QStringLiteral("-20");
    ChTMxTxt[ch] = QStringLiteral("60");
    ChdUTxt[ch] = QStringLiteral("5");
    ChdUUnt[ch] = 1;
    ChRwPrd[ch] = 7;
    // Cyrillic letters and the numero sign take one byte each in cp1251 but two or three in UTF-8,
    // so the name shows which encoding a saved file has.
    ChObjNm[ch] = QString::fromUtf8("Ячейка №") + QString::number(seed);
    ChResF[ch] = 1;
    ChCLK[ch] = 1;
    ChHdClk[ch] = 3;
    ChRSvLg[ch] = 1;
    ChTmFrmt[ch] = 4;
    ChRwFldr[ch] = 1;
    ChPoslNm[ch] = 1;
  }
  void select(int ch) { tasks().RadioBCh[ch]->setCheckedState(true); }
  bool chModeShown() { return !tasks().GroupBox_ChSch->isHidden(); }

  ScopedWorkDir dir;
  DialogRecorder dialogs;
};

TEST_F(ProgramFiles, SavedTaskLoadsExactlyIntoAnotherChannel) {
  fillTask(0, 3);
  // Saving first stores what the controls show into the arrays, so the directly filled arrays must
  // be put into the controls beforehand, or the save would overwrite them with older contents.
  LdChPrgToEd(0);
  const QStringList task = ProgramFileLines(0);
  ASSERT_EQ(task.size(), kProgramFileLines);
  const QString path = dir.file(QStringLiteral("cell.prg"));
  dialogs.fileAnswers.push_back(path);
  tasks().B_PrgSave->onClick();

  ASSERT_TRUE(dialogs.messages.empty());
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_TRUE(dialogs.fileRequests[0].save);
  EXPECT_EQ(dialogs.fileRequests[0].title, QStringLiteral("Selecting file to save the test program of the Object"));
  EXPECT_EQ(PrgFlNm, path);
  EXPECT_EQ(tasks().Label_PrgFName->caption(), ShrtFlPath(path, 250, MsgTxt[152]));
  // One value a line, CR LF after each, cp1251 text.
  const QByteArray bytes = fileBytes(path);
  EXPECT_EQ(bytes.count("\r\n"), kProgramFileLines);
  EXPECT_TRUE(bytes.endsWith("1\r\n"));
  // Row index 0 with v = 3 gives eleven values: mode 3, empty text, unit 3, "-3", unit 4 % 4 = 0,
  // empty text, unit 5 % 4 = 1, then 1, 3, 3, 3. The closing 4 and 1 begin the next row, where 4 *
  // 0.25 is "1".
  EXPECT_TRUE(bytes.startsWith("3\r\n\r\n3\r\n-3\r\n0\r\n\r\n1\r\n1\r\n3\r\n3\r\n3\r\n4\r\n1\r\n"));
  // The channel settings follow the rows in the order fillTask sets them, starting with 10 + 3 =
  // 13. The literal is split after \xB9 because a hex escape takes in every hex digit that
  // follows, so the 3 of the name would become part of it.
  EXPECT_TRUE(bytes.contains("\r\n13\r\n2.5\r\n\r\n300\r\n1\r\n-2\r\n2\r\n-20\r\n60\r\n5\r\n1\r\n7\r\n\xDF\xF7\xE5\xE9\xEA\xE0 \xB9" "3\r\n1\r\n1\r\n3\r\n1\r\n4\r\n1\r\n1\r\n"));

  // Into channel 6, a parallel one with its own result file.
  ChMstr[5] = 0;
  // The master flag and the result path are not among the 548 lines, so they are given known
  // values here to show that a load leaves them alone.
  RwFlPth[5] = QStringLiteral("/data/ch6-00000000.txt");
  select(5);
  ASSERT_EQ(ChSlct, 5);
  dialogs.fileAnswers.push_back(path);
  tasks().B_PrgLoad->onClick();
  ASSERT_TRUE(dialogs.messages.empty());
  EXPECT_FALSE(dialogs.fileRequests.back().save);
  EXPECT_EQ(ProgramFileLines(5), task);
  EXPECT_EQ(ChMstr[5], 0);
  EXPECT_TRUE(tasks().RadioBChSlave->checked());
  EXPECT_EQ(RwFlPth[5], QStringLiteral("/data/ch6-00000000.txt"));
  EXPECT_EQ(tasks().Label_PrgFName->caption(), ShrtFlPath(path, 250, MsgTxt[152]));
  EXPECT_EQ(PrgEdBsy, 0);
  // The editor shows the loaded task and its groups again.
  EXPECT_EQ(tasks().Edit_ObjName->text(), ChObjNm[0]);
  EXPECT_EQ(tasks().Edit_ClkSt->text(), QStringLiteral("13"));
  EXPECT_EQ(row(7).StpRowV1->text(), PrgStpV1[0][7]);
  EXPECT_EQ(row(40).StpRowMd->itemIndex(), PrgStpMd[0][40]);
  EXPECT_TRUE(chModeShown());
  EXPECT_FALSE(tasks().GroupBPrg->isHidden());
}

TEST_F(ProgramFiles, ReadingRules) {
  fillTask(0, 1);
  QStringList lines = ProgramFileLines(0);
  struct Case {
    const char* what;
    std::function<void(QStringList&)> edit;
    const char* end;
    bool loads;
  };
  // Each row holds 11 values and the 20 channel settings come last, so 48 rows put the first
  // setting at index 528. Index 532 is therefore a unit and 547 the last flag; both must be whole
  // numbers. Index 1 is a text, accepted even when it is no number, and a line past the 548th does
  // not make the file invalid.
  const Case cases[] = {
      {"548 lines", [](QStringList&) {}, "\r\n", true},
      {"LF ends", [](QStringList&) {}, "\n", true},
      {"CR ends", [](QStringList&) {}, "\r", true},
      {"549 lines", [](QStringList& l) { l << QStringLiteral("junk"); }, "\r\n", true},
      {"547 lines", [](QStringList& l) { l.removeLast(); }, "\r\n", false},
      {"no lines", [](QStringList& l) { l.clear(); }, "\r\n", false},
      {"mode not a number", [](QStringList& l) { l[0] = QStringLiteral("x"); }, "\r\n", false},
      {"unit with a fraction", [](QStringList& l) { l[532] = QStringLiteral("1.5"); }, "\r\n", false},
      {"flag empty", [](QStringList& l) { l[547] = QString(); }, "\r\n", false},
      {"text not a number", [](QStringList& l) { l[1] = QStringLiteral("abc"); }, "\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList file = lines;
    c.edit(file);
    const QString path = dir.file(QStringLiteral("p.prg"));
    writeBytes(path, joined(file, c.end));
    QStringList read;
    // The loader succeeds even for the empty and the short file; turning those down is left to
    // ProgramLinesValid.
    ASSERT_TRUE(plat::loadLines(path, read, kProgramFileMaxBytes));
    EXPECT_EQ(ProgramLinesValid(read), c.loads);
  }
}

TEST_F(ProgramFiles, FlagOtherThanZeroLoadsAsChecked) {
  fillTask(0, 2);
  QStringList file = ProgramFileLines(0);
  // Index 7 is the eighth of the eleven values in row index 0, where fillTask wrote 2 % 2 = 0. The
  // settings start at 528, so 541 is the fourteenth of them and 546 the nineteenth.
  file[7] = QStringLiteral("2");     // "-dU" of row 1
  file[541] = QStringLiteral("2");   // CLK file
  file[546] = QStringLiteral("-1");  // RAW folder
  const QString path = dir.file(QStringLiteral("flags.prg"));
  writeBytes(path, joined(file));
  select(1);
  dialogs.fileAnswers.push_back(path);
  B_PrgLoadClick();
  ASSERT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(PrgStpdU[1][0], 1);
  EXPECT_EQ(ChResF[1], 1);
  EXPECT_EQ(ChRwFldr[1], 1);
  EXPECT_TRUE(row(0).StpRowdU->checked());
  EXPECT_TRUE(tasks().CheckB_ResF->checked());
}

TEST_F(ProgramFiles, FailedLoadChangesNothing) {
  fillTask(2, 5);
  select(2);
  const QStringList before = ProgramFileLines(2);
  tasks().Label_PrgFName->setCaption(QStringLiteral("old.prg"));
  ASSERT_TRUE(chModeShown());
  fillTask(0, 9);
  QStringList shortFile = ProgramFileLines(0);
  shortFile.removeLast();
  QStringList badLast = ProgramFileLines(0);
  // Only the last line is bad, so a loader that stored values while checking would already have
  // changed the channel before it got here.
  badLast[547] = QStringLiteral("yes");
  struct Case {
    const char* what;
    QByteArray bytes;  // empty: no such file
    int slot;
  };
  const Case cases[] = {
      {"547 lines", joined(shortFile), 319},
      {"bad last line", joined(badLast), 319},
      {"no such file", {}, 317},
  };
  const auto loadFails = [&](const QString& path, int slot) {
    dialogs.messages.clear();
    dialogs.fileAnswers.push_back(path);
    B_PrgLoadClick();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, MsgTxt[slot]);
    EXPECT_EQ(dialogs.messages[0].buttons, plat::MsgButtons::Ok);
    EXPECT_EQ(ProgramFileLines(2), before);
    EXPECT_EQ(tasks().Edit_ObjName->text(), ChObjNm[2]);
    EXPECT_EQ(tasks().Label_PrgFName->caption(), QStringLiteral("old.prg"));
    EXPECT_TRUE(chModeShown());
    EXPECT_FALSE(tasks().GroupBoxSv->isHidden());
    EXPECT_EQ(PrgEdBsy, 0);
    EXPECT_EQ(PrgFlNm, path);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.file(QString::fromLatin1(c.what) + QStringLiteral(".prg"));
    if (!c.bytes.isEmpty()) writeBytes(path, c.bytes);
    loadFails(path, c.slot);
  }
  // Paths that name no program file are refused at once, none read.
  for (const HostilePath& p : makeHostilePaths(dir.path(), QStringLiteral("prog-"), QStringLiteral(".prg"), kProgramFileMaxBytes)) {
    SCOPED_TRACE(p.kind.toStdString());
    loadFails(p.path, 317);
  }
  // A cancelled dialog only forgets the file name.
  dialogs.messages.clear();
  B_PrgLoadClick();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(PrgFlNm.isEmpty());
  EXPECT_EQ(ProgramFileLines(2), before);
}

TEST_F(ProgramFiles, SaveStoresTheEditorAndReportsAWriteFailure) {
  fillTask(0, 4);
  LdChPrgToEd(0);
  // TskRfrshOff is raised while the text is set so that the new name stays in the control and
  // ChObjNm[0] keeps the old one until the save.
  TskRfrshOff = 1;
  tasks().Edit_ObjName->setText(QStringLiteral("typed, not stored"));
  TskRfrshOff = 0;
  tasks().Label_PrgFName->setCaption(QStringLiteral("old.prg"));
  // A file in a folder that does not exist cannot be written.
  dialogs.fileAnswers.push_back(dir.file(QStringLiteral("missing/cell.prg")));
  B_PrgSaveClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, MsgTxt[318]);
  // The editor is stored before the file is written, so the typed name is in the array although
  // the write failed.
  EXPECT_EQ(ChObjNm[0], QStringLiteral("typed, not stored"));
  EXPECT_EQ(tasks().Label_PrgFName->caption(), QStringLiteral("old.prg"));
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("missing"))));

  // Saving over an existing file replaces it whole.
  const QString path = dir.file(QStringLiteral("over.prg"));
  // The old content is far longer than the new, which stays below 4000 bytes, so anything left
  // from it would show up as trailing x characters.
  writeBytes(path, QByteArray(20000, 'x'));
  dialogs.messages.clear();
  dialogs.fileAnswers.push_back(path);
  B_PrgSaveClick();
  EXPECT_TRUE(dialogs.messages.empty());
  // Comparing with UTF-8 bytes works here because the name was replaced by ASCII text above.
  EXPECT_EQ(fileBytes(path), joined(ProgramFileLines(0)));
  QStringList back;
  ASSERT_TRUE(plat::loadLines(path, back, kProgramFileMaxBytes));
  EXPECT_EQ(back, ProgramFileLines(0));

  // Cancelled: nothing stored, nothing written.
  dialogs.fileAnswers.clear();
  B_PrgSaveClick();
  EXPECT_TRUE(PrgFlNm.isEmpty());
}

TEST_F(ProgramFiles, AsPreviousChannel) {
  // Channel 1: nothing happens and nothing is asked.
  fillTask(0, 1);
  LdChPrgToEd(0);
  tasks().Label_PrgFName->setCaption(QStringLiteral("kept.prg"));
  const QStringList first = ProgramFileLines(0);
  // Channel 1 has no channel before it, so the click must end before the question that channel 5
  // gets below.
  tasks().B_PrgLkPrvs->onClick();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(tasks().Label_PrgFName->caption(), QStringLiteral("kept.prg"));
  EXPECT_EQ(ProgramFileLines(0), first);

  // Channel 5 takes channel 4's task, but not its master flag or result files.
  fillTask(3, 7);
  // The two channels get opposite master flags and different seeds, so a flag copied by mistake or
  // a task not copied would both be visible.
  ChMstr[3] = 0;
  RwFlPth[3] = QStringLiteral("/data/ch4.txt");
  CkFlPth[3] = QStringLiteral("/data/ch4-CLK.txt");
  fillTask(4, 11);
  ChMstr[4] = 1;
  select(4);
  tasks().Label_PrgFName->setCaption(QStringLiteral("ch5.prg"));
  dialogs.answers.push_back(plat::MsgResult::Yes);
  B_PrgLkPrvsClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Set the program as on the previous\nchannel (Instrument)?"));
  EXPECT_EQ(dialogs.messages[0].caption, plat::applicationTitle());
  EXPECT_EQ(dialogs.messages[0].buttons, plat::MsgButtons::YesNo);
  EXPECT_EQ(dialogs.messages[0].icon, plat::MsgIcon::None);
  EXPECT_EQ(ProgramFileLines(4), ProgramFileLines(3));
  EXPECT_EQ(ChMstr[4], 1);
  EXPECT_TRUE(RwFlPth[4].isEmpty());
  EXPECT_TRUE(CkFlPth[4].isEmpty());
  EXPECT_TRUE(tasks().Label_PrgFName->caption().isEmpty());
  EXPECT_EQ(tasks().Edit_ObjName->text(), ChObjNm[3]);
  EXPECT_TRUE(tasks().RadioBChMaster->checked());
  EXPECT_EQ(PrgEdBsy, 0);
  EXPECT_TRUE(chModeShown());

  // No: both channels stay as stored, the editor's unstored edits go.
  fillTask(4, 20);
  const QStringList fifth = ProgramFileLines(4);
  const QStringList fourth = ProgramFileLines(3);
  TskRfrshOff = 1;
  tasks().Edit_ObjName->setText(QStringLiteral("unstored"));
  TskRfrshOff = 0;
  tasks().Label_PrgFName->setCaption(QStringLiteral("ch5.prg"));
  dialogs.answers.push_back(plat::MsgResult::No);
  B_PrgLkPrvsClick();
  EXPECT_EQ(ProgramFileLines(4), fifth);
  EXPECT_EQ(ProgramFileLines(3), fourth);
  // Answering No still reloads the controls from the stored task and clears the file name.
  EXPECT_EQ(tasks().Edit_ObjName->text(), ChObjNm[4]);
  EXPECT_TRUE(tasks().Label_PrgFName->caption().isEmpty());
}

}  // namespace
