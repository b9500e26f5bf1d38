/*
 * Checks the header lines written at the top of the RAW and CLK results, in the page's memos and
 * in the files. A test sets the model and the per-channel globals first, since the header is built
 * from them when the files are opened, then compares the memo lines and the file's bytes with text
 * spelled out here. The expected bytes come from cp1251 and fileOf, so the encoding is checked
 * independently of the code that writes it. Further tests cover the channel list at its limits,
 * files that cannot be created and the start time's text.
 */
#include "run/results/result_headers.h"

#include <gtest/gtest.h>

#include "fakes/dialog_recorder.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tasks.h"
#include "run/run_fixture.h"

namespace {

using runtest::ReadBytes;
using runtest::RunFixture;
using runtest::UseModel;

// cp1251 of the characters the headers use, written here from the code page
// table rather than by the code under test.
QByteArray cp1251(const QString& s) {
  QByteArray out;
  for (QChar c : s) {
    const char16_t u = c.unicode();
    // Capital and small Russian letters are contiguous in both tables, so one offset serves:
    // U+043D gives 0xC0 + 0x2D = 0xED. U+0401 and U+0451 lie outside that run and need their own
    // cases. A character not listed becomes '?', so extend this chain when a header gains a new
    // one.
    if (u < 0x80) out += static_cast<char>(u);
    else if (u >= 0x410 && u <= 0x44F) out += static_cast<char>(0xC0 + (u - 0x410));
    else if (u == 0x401) out += '\xA8';
    else if (u == 0x451) out += '\xB8';
    else if (u == 0xB0) out += '\xB0';
    else if (u == 0x2116) out += '\xB9';
    else out += '?';
  }
  return out;
}

QByteArray fileOf(const QStringList& lines) {
  QByteArray b;
  // The last line ends in CR LF too, so records can follow the header directly.
  for (const auto& l : lines) b += cp1251(l) + "\r\n";
  return b;
}

// Hour, minute and second are single digits so that a missing leading zero shows.
const QDateTime kStarted(QDate(2026, 12, 14), QTime(9, 5, 7));

class Headers : public RunFixture {
 protected:
  // The RAW period list as the task check fills it for the model.
  void UsePeriodList(bool lowVoltage) {
    const QStringList fast{"100Hz", "25Hz", "10Hz", "5Hz", "2Hz", "1s", "2s", "5s",
                           "10s", "20s", "1min", "2min", "5min", "10min", "20min", "1h"};
    const QStringList slow{"All", "0.1s", "0.2s", "0.5s", "1s", "2s", "5s", "10s",
                           "20s", "1min", "2min", "5min", "10min", "20min", "1h", "2h"};
    // The period line is the item at ChRwPrd, not the selected one: with item 0 selected, ChRwPrd
    // 5 still gives "1s" from the fast list. The same index in the slow list would be "2s".
    MF->Tasks.ComboB_RAWPrd->setItems(lowVoltage ? slow : fast);
    MF->Tasks.ComboB_RAWPrd->setItemIndex(0);
  }
  // Channel index 2 heads channels 3 and 4; channel 5 heads a group with 6.
  void SetUpGroupTask() {
    MF->Settings.Edit_QVM_IP->setText(QStringLiteral("192.168.0.100"));
    // A 1 starts a group and the zeros after it belong to it: index 2 with zeros at 3 and 4 is
    // printed, counted from 1, as "Channels: 3, 4, 5".
    ChMstr = {1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1};
    // Printed as " (x3)" on the first CLK line only; the RAW header goes without it.
    GrpSz[2] = 3;
    // The line break must not split the header line: CR and LF each turn into a space, hence the
    // two spaces in "Cell  A7".
    ChObjNm[2] = QStringLiteral("Cell\r\nA7");
    // The step's index decides its heading: 3 and 5 come under "Program:", 46 under "Completion:".
    // Unset steps between them leave no line.
    StpTtl[2][3] = QStringLiteral("Charge CC 1.5A");
    StpTtl[2][5] = QStringLiteral("Rest 10min");
    StpTtl[2][46] = QStringLiteral("Discharge CC 1A");
    ChClkStTxt[2] = QStringLiteral("5");
    ChUObjMnTxt[2] = QStringLiteral("2.5");
    ChIChMxTxt[2] = QStringLiteral("1.5");
    // Unit 0 prints A and unit 1 prints mA, as in "ICmax: 1.5A; IDmax: 200mA".
    ChIChMxUnt[2] = 0;
    ChIDChMxTxt[2] = QStringLiteral("200");
    ChIDChMxUnt[2] = 1;
    ChTMnTxt[2] = QStringLiteral("-10");
    ChRwPrd[2] = 5;
    ChTmFrmt[2] = 4;
  }
  DialogRecorder dialogs_;
};

TEST_F(Headers, AnalyzerChannelHeadingAGroupOfThree) {
  UseModel(kQVMB12);
  UsePeriodList(false);
  SetUpGroupTask();
  RwSvOn[2] = 1;
  RwFlPth[2] = file("cell-00000001.txt");
  CkFlPth[2] = file("cell-CLK.txt");
  ASSERT_TRUE(RunFilesStarted(2, true, true, kStarted));

  const QStringList common = {
      "Analyzer: QVMB12  IP: 192.168.0.100  Channels: 3, 4, 5",
      "Object: Cell  A7",
      "Program:",
      "Charge CC 1.5A",
      "Rest 10min",
      "Preset number of cycles: 5.",
      "Completion:",
      "Discharge CC 1A",
      "Limitation Umin: 2.5V; Umax: not set; ICmax: 1.5A; IDmax: 200mA; t°min: -10°C; t°max: not set.",
      "Data recording period: 1s.",
  };
  QStringList raw = common;
  raw << "  Cycle  Step     Time    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh";
  QStringList clk = common;
  clk[0] += " (x3)";
  clk << "Testing started: " + ResultDateTimeText(kStarted);
  clk << "  Cycle  Step Duration   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%";

  EXPECT_EQ(MF->Results.MemoRw[2]->lines().toStringList(), raw);
  EXPECT_EQ(MF->Results.MemoCk[2]->lines().toStringList(), clk);
  EXPECT_EQ(ReadBytes(RwFlPth[2]), fileOf(raw));
  EXPECT_EQ(ReadBytes(CkFlPth[2]), fileOf(clk));
  // The literal is split because C is a hex digit and would otherwise be read as part of the \xB0
  // escape.
  EXPECT_TRUE(ReadBytes(RwFlPth[2]).contains("T,\xB0" "C"));
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(Headers, LoneInstrumentWithItsIdInRussian) {
  UseModel(kQVMH2);
  UsePeriodList(false);
  SetMsgTxtRussian();
  MF->Settings.ComboBLng->setItemIndex(1);
  // Printed as 16 upper-case hex digits: five from the number, eleven leading zeros.
  InstrSn[4] = 0xABCDE;
  GrpSz[4] = 2;
  ChClkStTxt[4] = QStringLiteral("1");
  ChRwPrd[4] = 0;
  ChTmFrmt[4] = 1;
  RwSvOn[4] = 1;
  RwFlPth[4] = file("d5-00000001.txt");
  CkFlPth[4] = file("d5-CLK.txt");
  ASSERT_TRUE(RunFilesStarted(4, true, true, kStarted));

  const QString limits =
      "Ограничения Uмин: не задано; Uмакс: не задано; ICHмакс: не задано; IDCHмакс: не задано; t°мин: не задано; "
      "t°макс: не задано.";
  // An empty object name keeps its line, trailing space included, while a task without step titles
  // gets no program headings.
  const QStringList raw = {
      "Анализатор: QVMH2 № 00000000000ABCDE", "Объект: ", "Заданное количество циклов: 1.", limits,
      "Период сохранения данных: 100Hz.",
      "   Цикл   Шаг  Время,m    U,V    I,A T,°C ESR,mR   Q,Ah   E,Wh"};
  const QStringList clk = {
      "Анализатор: QVMH2 № 00000000000ABCDE (x2)", "Объект: ", "Заданное количество циклов: 1.", limits,
      "Период сохранения данных: 100Hz.", "Тест начат: " + ResultDateTimeText(kStarted),
      "   Цикл   Шаг  Длит.,m   Ue,V   Ie,A T,°C ESR,mR   Q,Ah   E,Wh     C,F ERc,mR ERd,mR   Ilk,A EFq,% EFe,%"};
  EXPECT_EQ(ReadBytes(RwFlPth[4]), fileOf(raw));
  EXPECT_EQ(ReadBytes(CkFlPth[4]), fileOf(clk));
  // These bytes are spelled out by hand, so a mistake in cp1251 above cannot hide one in the file.
  EXPECT_TRUE(ReadBytes(RwFlPth[4]).startsWith("\xC0\xED\xE0\xEB\xE8\xE7\xE0\xF2\xEE\xF0: QVMH2 \xB9 "));
}

TEST_F(Headers, LowVoltageChannelsAndLimitsNotSet) {
  UseModel(kQVMA8);
  UsePeriodList(true);
  MF->Settings.Edit_QVM_IP->setText(QStringLiteral("10.0.0.7"));
  ChClkStTxt[7] = QStringLiteral("3");
  ChTmFrmt[7] = 0;
  StpTtl[7][0] = QStringLiteral("Rest 1min");
  RwSvOn[7] = 0;  // a cycle that is not saved: header in the buffer only
  RwFlPth[7] = file("a-00000002.txt");
  OpnRwFl(7);
  EXPECT_EQ(MF->Results.MemoRw[7]->lines().toStringList(),
            QStringList({"Analyzer: QVMA8  IP: 10.0.0.7  Channel: 8", "Object: ", "Preparation:", "Rest 1min",
                         "Preset number of cycles: 3.",
                         "Limitation Umin: not set; Umax: not set; ICmax: not set; IDmax: not set.",
                         "Data recording period: All.",
                         "  Cycle  Step   Time,s    U,V    I,mA  ESR,R    Q,mAh    E,mWh"}));
  EXPECT_FALSE(QFile::exists(RwFlPth[7]));
  EXPECT_TRUE(dialogs_.messages.empty());

  // The CLK header of the low-voltage line has no temperature limits.
  CkFlPth[7] = file("a-CLK.txt");
  ASSERT_TRUE(RunFilesStarted(7, true, false, kStarted));
  // Index 5 follows the analyzer, object, "Preparation:", its one step and the cycle count;
  // another step title would move it.
  EXPECT_EQ(MF->Results.MemoCk[7]->lines()[5],
            "Limitation Umin: not set; Umax: not set; ICmax: not set; IDmax: not set.");
  EXPECT_EQ(MF->Results.MemoCk[7]->lines().last(),
            "  Cycle  Step    Drt,s   Ue,V   Ie,mA ESRa,R    Q,mAh    E,mWh     C,F ESRc,R ESRd,R  Ilk,mA EFq,% EFe,%");
}

TEST_F(Headers, ChannelPartOfTheFirstLine) {
  UseModel(kQVMA8);
  // With a single 1 at index 0 the group runs to the model's last channel, 8 or 12.
  ChMstr.fill(0);
  ChMstr[0] = 1;
  // The four-value RAW header lists at most seven following channels.
  EXPECT_EQ(ResultHeaderLines(0, true, false, {})[0], "Analyzer: QVMA8  IP: 192.168.0.100  Channels: 1, 2, 3, 4, 5, 6, 7, 8");
  UseModel(kQVMB12);
  EXPECT_EQ(ResultHeaderLines(0, true, true, {})[0],
            "Analyzer: QVMB12  IP: 192.168.0.100  Channels: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12");
  EXPECT_EQ(ResultHeaderLines(11, true, true, {})[0], "Analyzer: QVMB12  IP: 192.168.0.100  Channel: 12");
  // The next group's start ends the list at once, so index 9 stands alone and the word is the
  // singular "Channel".
  ChMstr[10] = 1;
  EXPECT_EQ(ResultHeaderLines(9, true, true, {})[0], "Analyzer: QVMB12  IP: 192.168.0.100  Channel: 10");
  // A time format out of range from a settings file still gives a title line.
  ChTmFrmt[9] = 77;
  EXPECT_EQ(ResultHeaderLines(9, true, true, {}).last(), MsgTxt[199]);
  // Index 12 is one past the model's last channel and gives no lines.
  EXPECT_TRUE(ResultHeaderLines(12, true, true, {}).isEmpty());
}

TEST_F(Headers, FilesThatCannotBeCreatedAreReportedOnceAfterTheTitle) {
  UseModel(kQVMB2);
  RwSvOn[0] = 1;
  // The folder does not exist, so creating the file fails with ENOENT.
  RwFlPth[0] = file("missing-RAW/x-00000001.txt");
  CkFlPth[0] = file("missing-RAW/x-CLK.txt");
  OpnRwFlT(0);
  // The index is 199, the title that an out-of-range time format gets as well. It stands in the
  // memo although the file was refused.
  EXPECT_EQ(MF->Results.MemoRw[0]->lines().last(), MsgTxt[203 - 4]);
  const QString raw = runtest::WaitMessage(MsgTxt[313], 0, RwFlPth[0], ENOENT, false);
  // The refusal is only queued until this call; the failed start below has its message shown by
  // the time it returns.
  plat::showQueuedMessages();
  ASSERT_EQ(dialogs_.texts(), std::vector<QString>{raw});
  // The start's files: the CLK file cannot be made, and the RAW file, whose
  // lines wait, is refused as well; one message names both.
  EXPECT_FALSE(RunFilesStarted(0, true, true, kStarted));
  EXPECT_EQ(dialogs_.texts(),
            (std::vector<QString>{raw, runtest::StartMessageBoth(0, CkFlPth[0], ENOENT, RwFlPth[0], ENOENT)}));
  // Analyzer, object, cycles, limits, period, start time and title make seven: the memo is filled
  // even though the CLK file was not made.
  EXPECT_EQ(MF->Results.MemoCk[0]->lineCount(), 7);
}

TEST(ResultDateTime, DateAndTimeOfDay) {
  const QString t = ResultDateTimeText(kStarted);
  EXPECT_TRUE(t.endsWith(" 09:05:07")) << t.toStdString();
  // Only the day is looked for, leaving the date's layout open; "14" occurs nowhere in the time,
  // so it must come from the date.
  EXPECT_TRUE(t.contains("14")) << t.toStdString();
}

}  // namespace
