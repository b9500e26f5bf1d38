// The tails that a crash, a power cut or a torn write leaves at the end of a
// result file, cut back before the writer goes on in it: the next line never
// glues to a broken one, and no whole line the writer leaves is removed.
#include "run/restart/writer_resume.h"

#include <gtest/gtest.h>

#include <QDir>
#include <random>

#include "fakes/dialog_recorder.h"
#include "run/run_fixture.h"
#include "support/run_start.h"

namespace {

using runtest::ReadBytes;
using runtest::RunFixture;
using runtest::WriteBytes;

// A RAW file as the writer leaves it inside a step: the header's last lines
// and three records.
const QByteArray kRawFile =
    "Data recording period: 1 s.\r\n"
    "  Cycle  Step   Time,s     U,V    I,A    T,C  ESR,mOhm   Q,Ah   E,Wh\r\n"
    "      1  4CCC 1.000000 3.6000 1.0000 25.0 .00010 .00028 .00100\r\n"
    "      1  4CCC 2.000000 3.6010 1.0010 25.0 .00010 .00056 .00200\r\n"
    "      1  4CCC 3.000000 3.6020 1.0020 25.0 .00010 .00083 .00300\r\n";
const QByteArray kRecord = "      1  4CCC 4.000000 3.6030 1.0030 25.0 .00010 .00111 .00400";

QByteArray randomBytes(int count) {
  std::mt19937 random(7);
  QByteArray b;
  for (int k = 0; k < count; ++k) b += static_cast<char>(random() & 0xFF);
  return b;
}

struct Tail {
  const char* name;
  QByteArray appended;
  QByteArray kept;  // what of it stays (a line end it gets included)
};

class ResultTail : public RunFixture, public ::testing::WithParamInterface<Tail> {};

TEST_P(ResultTail, IsCutBackToTheLastWholeLine) {
  ASSERT_EQ(kRecord.size(), 62);
  const QString path = file(QStringLiteral("cell-00000001.txt"));
  WriteBytes(path, kRawFile + GetParam().appended);
  EXPECT_TRUE(repairResultTail(path, true));
  EXPECT_EQ(ReadBytes(path), kRawFile + GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, ResultTail,
    ::testing::Values(Tail{"Nothing", "", ""},
                      // The writer's blank line between two steps, the record after it not written yet.
                      Tail{"EmptyLine", "\r\n", ""}, Tail{"TwoEmptyLines", "\r\n\r\n", ""},
                      Tail{"NulBytes", QByteArray(64, '\0'), ""},
                      Tail{"NulBytesAfterAnEmptyLine", "\r\n" + QByteArray(4096, '\0'), ""},
                      Tail{"TornAfter4", kRecord.left(4), ""}, Tail{"TornAfter30", kRecord.left(30), ""},
                      Tail{"TornBeforeItsLineFeed", kRecord + "\r", "" + kRecord + "\r\n"},
                      Tail{"WholeRecordWithoutItsLineEnd", kRecord, kRecord + "\r\n"},
                      Tail{"RandomBytes", randomBytes(300), ""},
                      // What a stop leaves after the last record stays.
                      Tail{"EndText", "\r\nAborted by User: 14.12.2026 10:00:00\r\n",
                           "\r\nAborted by User: 14.12.2026 10:00:00\r\n"}),
    [](const ::testing::TestParamInfo<Tail>& info) { return std::string(info.param.name); });

// A CLK file's torn last line goes whole: its step comes again.
TEST_F(RunFixture, ClkTailIsCutBackEvenToAStepLine) {
  const QString path = file(QStringLiteral("cell-CLK.txt"));
  const QByteArray lines = "  Cycle  Step   Time,s\r\n      1  4CCC 10.00000 3.6090 1.0090 25.1 .00011\r\n";
  WriteBytes(path, lines + "      1  5CCC 10.00000 3.6190 -1.019 25.1 .00011");
  EXPECT_TRUE(repairResultTail(path, false));
  EXPECT_EQ(ReadBytes(path), lines);
}

TEST_F(RunFixture, OnlyARegularFileIsRepaired) {
  EXPECT_FALSE(repairResultTail(file(QStringLiteral("missing.txt")), true));
  ASSERT_TRUE(QDir().mkdir(file(QStringLiteral("folder.txt"))));
  EXPECT_FALSE(repairResultTail(file(QStringLiteral("folder.txt")), true));
  EXPECT_FALSE(repairResultTail(QString(), true));
}

// A start of the program takes up every channel whose settings name a RAW
// file. One whose settings name no run identity gets one when its files
// hold a run (settings of an older build); one whose files were chosen and
// never written (its Start refused, or none pressed) holds no run and gets
// none, so a later start never takes its missing files for a run's files
// gone, and nothing is said of them.
TEST_F(RunFixture, ATakeUpGivesAnIdentityOnlyToAChannelWhoseFilesAreThere) {
  DialogRecorder dialogs;
  WrkDir = dir_.path();
  runtest::NameRun(0, file(QStringLiteral("older-00000001.txt")), 0);
  WriteBytes(RwFlPth[0], kRawFile);
  runtest::NameRun(1, file(QStringLiteral("refused-00000001.txt")), 0);
  CkFlPth[1] = file(QStringLiteral("refused-CLK.txt"));
  ASSERT_TRUE(RunFolderTakenUp());
  for (int ch : {0, 1}) resumeWriter(ch);
  EXPECT_NE(RunId[0], 0u);
  EXPECT_EQ(RunId[1], 0u);
  for (const QString& text : dialogs.texts()) ADD_FAILURE() << text.toStdString();
}

}  // namespace
