// The box of a storage trouble as a person sees it: Qt's own message box
// (offscreen), made by the program's real path from the files the trouble
// reached. A stick of twelve channels with three files each (two cycles'
// RAW files and the CLK file) fits a 1024 x 768 screen in either language,
// its OK button in sight; a trouble of far more files than fit shows its
// text in a scrolled area, the box no higher than the screen leaves.
//
// With DLV_SHOTS_DIR set, the boxes are saved there as PNG files too (for
// a person to look at; no test reads them).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "comm/link_state.h"
#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "fakes/open_boxes.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "lang/storage_words.h"
#include "platform/dialogs.h"
#include "platform/folder_place.h"
#include "platform/guard.h"
#include "run/pc_run_state.h"
#include "run/result_state.h"
#include "run/results/lines_wait.h"
#include "run/run_fixture.h"

namespace {

// What a box of a 1024 x 768 screen may take, its title bar besides.
constexpr int kMostHeight = 740;

// The widget saved as a PNG file of that name in DLV_SHOTS_DIR, when set.
void shoot(QWidget& widget, const QString& name) {
  const char* dir = std::getenv("DLV_SHOTS_DIR");
  if (!dir || !*dir) return;
  EXPECT_TRUE(widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name))) << name.toStdString();
}

class TroubleBox : public runtest::RunFixture {
 protected:
  // The trouble of a stick pulled: for each channel, its RAW files of
  // `cycles` cycles (the last one's header could not be written, the
  // others' lines not) and its CLK file (its lines not written).
  void stickPulled(int channels, int cycles) {
    const QString folder = QStringLiteral("/media/operator/STICK/Cells of December/Test 17");
    for (int ch = 0; ch < channels; ++ch) {
      for (int cycle = 1; cycle <= cycles + 1; ++cycle) {
        const bool clk = cycle > cycles;
        const QString path = clk ? folder + QStringLiteral("/cell%1-CLK.txt").arg(ch + 1)
                                 : folder + QStringLiteral("/cell%1-%2.txt").arg(ch + 1).arg(cycle, 8, 10, QLatin1Char('0'));
        ResultFileState& f = resultFiles[path];
        f.ch = ch;
        f.clk = clk;
        f.error = plat::kDriveGone;
        f.drive = QStringLiteral("/media/operator/STICK");
        linesWaitBegan(f);
        linesWaitSaid(path, f, !clk && cycle == cycles ? ResultFailure::Header : ResultFailure::Write);
      }
    }
  }
  // The box shown, measured while it is on screen, then closed.
  struct Seen {
    QString text;
    QSize size;
    int okBottom = 0;   // the OK button's lowest row in the box
    bool okShown = false;
    bool scrolled = false;
    bool textInside = false;  // the text's lines end inside the box (wrapped, not cut)
  };
  Seen shownBox(const QString& shot) {
    Seen seen;
    fakes::OpenBoxes boxes;
    boxes.whileOpen = [&](QMessageBox& box, int) {
      seen.text = box.text();
      seen.size = box.size();
      QAbstractButton* ok = box.button(QMessageBox::Ok);
      seen.okShown = ok && ok->isVisible();
      if (ok) seen.okBottom = ok->mapTo(&box, QPoint(0, ok->height())).y();
      seen.scrolled = box.findChild<QScrollArea*>() != nullptr;
      if (const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        seen.textInside = label->mapTo(&box, QPoint(label->width(), 0)).x() <= box.width();
      shoot(box, shot);
    };
    EXPECT_TRUE(fakes::waitUntil([&] { return !boxes.texts.isEmpty(); }, 20000)) << "no box came";
    return seen;
  }
};

// Twelve channels, three files each, in both languages: the box says what
// failed once per kind (the channels listed), why and what to do once,
// then a line per channel; no higher than 740 px, its OK button in it.
TEST_F(TroubleBox, TwelveChannelsOfThreeFilesFitA1024By768ScreenInEitherLanguage) {
  for (int language : {0, 1}) {
    SCOPED_TRACE(language == 1 ? "Russian" : "English");
    ResetAll();
    if (language == 1) SetMsgTxtRussian();
    stickPulled(12, 2);
    const Seen box = shownBox(language == 1 ? QStringLiteral("trouble-12x3-ru.png") : QStringLiteral("trouble-12x3-en.png"));
    const std::string text = box.text.toStdString();
    EXPECT_LE(box.size.height(), kMostHeight) << box.size.width() << " x " << box.size.height() << "\n" << text;
    EXPECT_TRUE(box.okShown) << text;
    EXPECT_LE(box.okBottom, box.size.height()) << text;
    EXPECT_FALSE(box.scrolled) << text;
    EXPECT_TRUE(box.textInside) << text;
    const QString all = QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12");
    EXPECT_TRUE(box.text.startsWith(MsgTxt[291] + all + QStringLiteral("!\n") + MsgTxt[313] + u'\n' + MsgTxt[292] + all + u'!'))
        << text;
    EXPECT_EQ(box.text.count(StorageRemedy(language, {plat::kDriveGone})), 1) << text;
    // What failed, why and what to do, the folder, a line per channel.
    EXPECT_EQ(box.text.split(u'\n').size(), 3 + 2 + 1 + 12) << text;
  }
}

// The box says the other channels go on meanwhile only where a channel the
// trouble does not hold runs: a stick pulled under all twelve channels, or
// under every channel that runs, leaves none to go on.
TEST_F(TroubleBox, TheOtherChannelsAreSaidToGoOnOnlyWhereOneIsLeft) {
  const struct {
    const char* what;
    int running, underStick;
    bool othersGoOn;
  } cases[] = {
      {"twelve run, the stick under all twelve", 12, 12, false},
      {"twelve run, the stick under four", 12, 4, true},
      {"four run, the stick under those four", 4, 4, false},
  };
  for (int language : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language == 1 ? "Russian: " : "English: ") + c.what);
      ResetAll();
      ResetPcRunState();
      if (language == 1) SetMsgTxtRussian();
      for (int ch = 0; ch < c.running; ++ch) TstRnFlg[ch] = 1;
      DialogRecorder dialogs;
      stickPulled(c.underStick, 1);
      plat::showQueuedMessages();
      ASSERT_EQ(dialogs.messages.size(), 1u);
      const QString& text = dialogs.messages.front().text;
      const QString goesOn = language == 1 ? QStringLiteral("Остальные каналы продолжают работу.")
                                           : QStringLiteral("The other channels go on meanwhile.");
      EXPECT_EQ(text.contains(goesOn), c.othersGoOn) << text.toStdString();
      // What to do is said all the same.
      EXPECT_TRUE(text.contains(StorageRemedy(language, {plat::kDriveGone}) + u'.')) << text.toStdString();
    }
  }
}

// Twelve channels of forty cycles' files each: far more than a screen
// holds. The box keeps to the screen, its OK button in sight; its whole
// text is there, in a scrolled area.
TEST_F(TroubleBox, ATroubleOfMoreFilesThanTheScreenHoldsScrollsWithItsOkInSight) {
  SetMsgTxtRussian();
  stickPulled(12, 40);
  const Seen box = shownBox(QStringLiteral("trouble-12x41-ru.png"));
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(box.scrolled);
  EXPECT_TRUE(box.textInside);
  EXPECT_LE(box.size.height(), screen->availableGeometry().height() - 40) << box.size.height();
  EXPECT_TRUE(box.okShown);
  EXPECT_LE(box.okBottom, box.size.height());
  EXPECT_TRUE(box.text.contains(QStringLiteral("cell12-00000040.txt"))) << "the text is cut";
}

// The order of things in the real boxes: the box that says the files were
// mended, then, once it is closed, the notice that their lines are
// written. (For a person to look at with DLV_SHOTS_DIR: the two boxes.)
TEST_F(TroubleBox, TheNoticeOfTheLinesWrittenComesAfterTheBoxOfTheMendedFiles) {
  const QString folder = QStringLiteral("/media/operator/STICK/Cells of December/Test 17");
  const QString raw = folder + QStringLiteral("/cell5-00000003.txt"), clk = folder + QStringLiteral("/cell5-CLK.txt");
  auto boxes = std::make_unique<fakes::OpenBoxes>();
  int noticesWhileOpen = -1;
  const auto notices = [] {
    QList<QMessageBox*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->windowModality() == Qt::NonModal) open << b;
    return open;
  };
  boxes->whileOpen = [&](QMessageBox& box, int) {
    plat::showNoticeAfterMessages(QStringLiteral("lines written"), LinesWrittenMessage(0, {{5, raw}, {5, clk}}));
    noticesWhileOpen = static_cast<int>(notices().size());
    shoot(box, QStringLiteral("order-1-mended-box.png"));
  };
  QMainWindow window;
  window.show();
  plat::runGuarded("drive back", [&] {
    plat::showMessageOf(QStringLiteral("result files mended"), ResultFilesMendedMessage(0, {{raw, false, {}, {}}}));
  });
  // The notice is no box to close: the closer of boxes goes before it
  // takes it for one.
  boxes.reset();
  EXPECT_EQ(noticesWhileOpen, 0);
  ASSERT_EQ(notices().size(), 1) << "the notice did not come once the box was closed";
  shoot(*notices().front(), QStringLiteral("order-2-notice.png"));
  plat::withdrawNotices();
}

}  // namespace
