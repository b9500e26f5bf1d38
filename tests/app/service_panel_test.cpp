// The service panel in the started window: its boxes never lie over the
// page's other boxes in any model, at the smallest and at a large window, and
// the page scrolls when it cannot hold them; a Stop on the "Tasks" page ends
// a run whole; a model change ends it before the code goes; the code from
// its file unlocks the panel and is never stored; the panel's captions stay
// as they are in either language.
#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

#include "app/form_handlers.h"
#include "app/window_events.h"
#include "comm/link_state.h"
#include "core/file_limits.h"
#include "form/page_tasks.h"
#include "platform/text_file.h"
#include "run/start_stop.h"
#include "service/access_code.h"
#include "service/run_control.h"
#include "service/service_state.h"
#include "startup_fixture.h"
#include "support/fixture_files.h"

namespace {

// Works the service panel through the started main window, setting its controls and calling the
// form's handlers and timer ticks by hand instead of waiting for them. The tests then read the
// widgets and the global run state, such as ChSt, ClRun and StpSndCnt, to see what the handlers
// did. A test calls start() first, then useModel, then enters the code: a model change empties the
// code box, so the other order would lock the panel again.
constexpr int kItemQVMB12 = 5;

class ServicePanel : public StartupTest {
 protected:
  void useModel(int item) {
    MF->Settings.ComboBoxDTp->setItemIndex(item);
    ComboBoxDTpChange();
  }
  // The code typed, all reference devices chosen, channels 1 and 3 checked
  // and idle, then the work chosen.
  void unlock(const char* work) {
    // The typed code and the checked boxes do nothing by themselves here: TimerClVrfTimer takes
    // them up on its next tick.
    SettingsPage& s = MF->Settings;
    s.EditPASSWORD->setText(serviceCode());
    for (auto* c : {s.CheckB_DM3068, s.CheckB_M8812, s.CheckB_KMTR}) c->setCheckedState(true);
    for (int n : {0, 2}) s.CheckB_ClCh[n]->setCheckedState(true);
    // Indexes are zero-based, so channels 1 and 3 are 0 and 2. The states and the link flag are
    // set directly, in place of real devices.
    ChSt[0] = ChSt[2] = 1;
    KmtrLnk = 1;
    // The first tick takes the code and the devices, the one at the end takes the chosen work.
    formTimers::TimerClVrfTimer();
    // Two independent choices come from one word: "hand" gives by hand with verification, "cal"
    // gives automatic with calibration, and another word such as "vrf" gives automatic with
    // verification.
    const QString w = QString::fromLatin1(work);
    (w == QLatin1String("hand") ? s.RadioB_ClVrfHnd : s.RadioB_ClVrfAuto)->setCheckedState(true);
    (w == QLatin1String("cal") ? s.RadioB_Cl : s.RadioB_Vrf)->setCheckedState(true);
    formTimers::TimerClVrfTimer();
  }
  QWidget* content() { return MF->findChild<QWidget*>(QStringLiteral("SettingsContent")); }
};

TEST_F(ServicePanel, NoServiceBoxLiesOverAnotherBoxInAnyModelOrWindowSize) {
  start();
  SettingsPage& s = MF->Settings;
  plat::GroupBox* dmm = s.GroupB_DM3068;
  plat::GroupBox* ps = s.GroupB_M8812;
  MF->show();
  MF->PageControl->setCurrentIndex(TMF::kPgSettings);
  // At least one box of a compared pair must be in this list; overlaps between two other boxes are
  // not looked at. A new service box has to be added here to be covered.
  const std::vector<QWidget*> service{s.GroupB_ClMdSlct, s.GroupB_CalDevsSlct, s.GroupB_ClChsSclt, s.GroupB_ClMdQvmAx, s.GroupB_ClMdQvmBx,
                                      s.GrpBx_ClQvmH,    s.GroupB_VrfMdQvmAx,  s.GroupB_VrfMdQvmBx, s.GrpBx_VfQvmH,     s.GrpBx_ClVlQvmH,
                                      s.GrpBxQVMHAdc,    s.GroupB_ClRprt,      s.GroupB_KMTR,       dmm,                ps};
  // Two sizes, eight models and three kinds of work make 48 layouts, each named by the trace
  // below.
  for (QSize size : {QSize(kMinFormWidth, kMinFormHeight), QSize(1920, 1200)}) {
    MF->resize(size);
    for (int item = 0; item < 8; ++item)
      for (const char* work : {"hand", "cal", "vrf"}) {
        SCOPED_TRACE(std::to_string(size.width()) + " model item " + std::to_string(item) + " " + work);
        useModel(item);
        unlock(work);
        // Both firmware boxes shown, as during an update.
        s.GroupBox_FwUpd->setVisible(true);
        s.GroupBoxFWUpdate->setVisible(true);
        for (QWidget* w : {static_cast<QWidget*>(s.GroupB_KMTR), static_cast<QWidget*>(dmm), static_cast<QWidget*>(ps)}) w->setVisible(s.GroupB_ClMdSlct->visible());
        // The visibility has just been changed by hand, so the tick and the event loop run once
        // more before any geometry is read.
        formTimers::TimerClVrfTimer();
        QApplication::processEvents();
        ASSERT_NE(content(), nullptr);
        ASSERT_EQ(dmm->parentWidget(), content());
        std::vector<QWidget*> shown;
        // Only direct children are taken, because geometry() is relative to the parent and two
        // rectangles compare only under the same one. isHidden() asks about the box itself, not
        // whether its ancestors are on screen.
        for (QObject* o : content()->children())
          if (auto* w = qobject_cast<QWidget*>(o); w && !w->isHidden()) shown.push_back(w);
        int serviceShown = 0;
        for (QWidget* a : shown) {
          const bool aService = std::find(service.begin(), service.end(), a) != service.end();
          serviceShown += aService;
          // Inside the content, whose width the page scrolls to.
          if (aService) {
            EXPECT_TRUE(content()->rect().contains(a->geometry())) << a->objectName().toStdString();
          }
          for (QWidget* b : shown) {
            if (a == b || !(aService || std::find(service.begin(), service.end(), b) != service.end())) continue;
            EXPECT_FALSE(a->geometry().intersects(b->geometry())) << a->objectName().toStdString() << " over " << b->objectName().toStdString();
          }
        }
        // Guards against an empty pass: with no service box shown, the loops above would have
        // nothing to compare.
        EXPECT_TRUE(item == 3 || serviceShown > 0);  // QVMM has no service panel
      }
  }
}

TEST_F(ServicePanel, ThePageScrollsAtTheSmallestWindow) {
  start();
  MF->show();
  MF->PageControl->setCurrentIndex(TMF::kPgSettings);
  useModel(kItemQVMB12);
  unlock("cal");
  QApplication::processEvents();
  auto* scroll = MF->findChild<QScrollArea*>(QStringLiteral("ScrollBoxSettings"));
  ASSERT_NE(scroll, nullptr);
  // The bar's maximum is 0 while the content fits the viewport, so a value above 0 means there is
  // something to scroll to.
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  const int bottom = MF->Settings.GroupB_ClRprt->geometry().bottom();
  EXPECT_LE(bottom, content()->height());
}

TEST_F(ServicePanel, AStopOnTheTasksPageEndsARunWhole) {
  start();
  useModel(kItemQVMB12);
  AnlzLnk = 1;
  // This channel is not among those that unlock() checks, so it stands for a test running beside
  // the calibration.
  ChSt[6] = 4;  // channel 7 runs a test
  unlock("cal");
  ASSERT_TRUE(MF->Settings.ButtonClStart->enabled());
  MF->Settings.ButtonClStart->click();
  // Without a run really started here, the zeros expected after the Stop would prove nothing.
  ASSERT_EQ(ClRun, 1);
  ChSt[0] = 80;
  // The Stop is pressed for channel 7 (index 6), which is outside the calibration, yet it must
  // also end the work on channel 1: both get their stop count of 50 below.
  BStpClck(6);
  EXPECT_EQ(ClMdOn + ClRun + ClVrfCh, 0);
  EXPECT_EQ(StpSndCnt[0], 50);
  EXPECT_EQ(StpSndCnt[6], 50);
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_EQ(DmmRngReq[4], 1);
  // A value-initialised array holds 0 for each channel, so this one comparison checks that no
  // channel is left selected.
  EXPECT_EQ(ClChSlct, PerChannel<uint8_t>{});
}

TEST_F(ServicePanel, AModelChangeEndsARunBeforeTheCodeGoes) {
  start();
  useModel(kItemQVMB12);
  unlock("hand");  // a verification by hand
  MF->Settings.ButtonClStart->click();
  ASSERT_EQ(VrfMdOn, 1);
  ASSERT_EQ(ClVrfCh, 1);
  ChSt[0] = 130;
  // Moves from index 5 to another model while channel 1 is still in the verification. The stop
  // count and the supply's off request must be set even though the same change empties the code.
  useModel(6);
  EXPECT_EQ(VrfMdOn, 0);
  EXPECT_EQ(StpSndCnt[0], 50);
  EXPECT_EQ(PsOffReq, 1);
  EXPECT_TRUE(MF->Settings.EditPASSWORD->text().isEmpty());
  // The code is dropped, but the chosen mode is not reset with it.
  EXPECT_TRUE(MF->Settings.RadioB_ClVrfHnd->checked());
}

TEST_F(ServicePanel, TheCodeComesFromItsFileAndIsNeverStored) {
  // Written before start(), so that the start-up finds it. The line end is not part of the code:
  // the text typed below has none and is still accepted.
  ASSERT_TRUE(writeFixture(dir.file(QString::fromLatin1(kServiceCodeFile)), "4719\r\n"));
  start();
  useModel(kItemQVMB12);
  MF->Settings.EditPASSWORD->setText(QStringLiteral("4719"));
  formTimers::TimerClVrfTimer();
  EXPECT_EQ(SrvcMd, 1);
  // Runs while the accepted code still stands in its box, the state in which a save could let it
  // slip into the files.
  formTimers::TimerSvTimer();
  for (const char* name : {"Settings.bi1", "Settings.bi2"}) {
    QStringList lines;
    ASSERT_TRUE(plat::loadLines(dir.file(QString::fromLatin1(name)), lines, kSettingsFileMaxBytes)) << name;
    for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("4719"))) << name;
  }
  loadServiceCode(dir.path() + QStringLiteral("/none"));  // the default again for the tests after
}

TEST_F(ServicePanel, ItsCaptionsStayInEitherLanguage) {
  start();
  SettingsPage& s = MF->Settings;
  const std::vector<QWidget*> boxes{s.GroupB_ClMdSlct, s.GroupB_CalDevsSlct, s.GroupB_ClChsSclt, s.GroupB_ClMdQvmAx, s.GroupB_ClMdQvmBx,
                                    s.GrpBx_ClQvmH,    s.GroupB_VrfMdQvmAx,  s.GroupB_VrfMdQvmBx, s.GrpBx_VfQvmH,     s.GrpBx_ClVlQvmH,
                                    s.GrpBxQVMHAdc,    s.GroupB_ClRprt};
  auto texts = [&] {
    QStringList out;
    for (QWidget* box : boxes) {
      // The cast is unchecked, so whatever is added to the list above must be a QGroupBox.
      out << static_cast<QGroupBox*>(box)->title();
      for (QLabel* l : box->findChildren<QLabel*>()) out << l->text();
      for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) out << b->text();
    }
    return out;
  };
  const QStringList english = texts();
  // Pins one caption to its literal text; the comparisons alone would also pass if every caption
  // were empty.
  EXPECT_EQ(s.RadioB_ClVrfHnd->caption(), QStringLiteral("Вручную"));
  s.ComboBLng->setItemIndex(1);
  ComboBLngChange();
  EXPECT_EQ(texts(), english);
  // The way back is checked too, since a language change could rewrite captions in either
  // direction.
  s.ComboBLng->setItemIndex(0);
  ComboBLngChange();
  EXPECT_EQ(texts(), english);
}

}  // namespace
