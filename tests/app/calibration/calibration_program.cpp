// The program itself, run as its entry runs it, playing a person once its
// window shows:
//   calibration_program MULTIMETER SUPPLY SWITCH ANALYZER
// the reference multimeter and supply on the serial lines named (as COM1 and
// COM2), the calibrator switch and a QVMB12 analyzer at the loopback
// addresses named; it chooses the model, links the analyzer and the switch,
// unlocks the service panel with every reference device, and starts an
// automatic calibration of channel 2, saying "calibration started" on its
// error output. It then runs on until it is ended as the program is (a
// signal, the window's close). For the tests of the program's end in the
// middle of a calibration.
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "app/program_run.h"
#include "app/window_events.h"
#include "comm/link_state.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "platform/serial_port.h"
#include "service/access_code.h"
#include "service/service_state.h"

namespace {

constexpr int kItemQVMB12 = 5;
constexpr int kChannel = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: calibration_program MULTIMETER SUPPLY SWITCH ANALYZER\n");
    return 2;
  }
  const std::string multimeter = argv[1], supply = argv[2];
  const QString switchAddress = QString::fromLocal8Bit(argv[3]), analyzerAddress = QString::fromLocal8Bit(argv[4]);
  plat::SerialPort::setPathResolver([multimeter, supply](int k) {
    return k == 1 ? multimeter : k == 2 ? supply : std::string("/nonexistent/serial-line");
  });
  int programArgs = 1;
  return runProgram(programArgs, argv, [switchAddress, analyzerAddress] {
    // A person's steps, each once the window shows what it needs.
    auto* person = new QTimer(MF);
    auto step = std::make_shared<int>(0);
    QObject::connect(person, &QTimer::timeout, [person, step, switchAddress, analyzerAddress] {
      SettingsPage& s = MF->Settings;
      switch (*step) {
        case 0:
          s.ComboBoxDTp->setItemIndex(kItemQVMB12);
          ComboBoxDTpChange();
          s.ComboB_DM3068CmNm->setItemIndex(0);
          s.ComboB_M8812CmNm->setItemIndex(1);
          s.Edit_QVM_IP->setText(analyzerAddress);
          s.BQVMConnect->click();
          s.Edit_KMTR_IP->setText(switchAddress);
          s.BKMTRConnect->click();
          break;
        case 1:
          if (!AnlzLnk || !KmtrLnk || ChSt[kChannel - 1] != 1) return;
          s.EditPASSWORD->setText(serviceCode());
          for (auto* c : {s.CheckB_DM3068, s.CheckB_M8812, s.CheckB_KMTR}) c->setCheckedState(true);
          break;
        case 2:
          if (!SrvcMd || !s.RadioB_ClVrfAuto->enabled()) return;
          s.RadioB_ClVrfAuto->setCheckedState(true);
          s.RadioB_Cl->setCheckedState(true);
          for (auto* c : s.CheckB_ClCh) c->setCheckedState(false);
          s.CheckB_ClCh[kChannel - 1]->setCheckedState(true);
          break;
        case 3:
          if (!s.ButtonClStart->enabled()) return;
          s.ButtonClStart->click();
          person->stop();
          std::fprintf(stderr, "calibration started\n");
          std::fflush(stderr);
          break;
      }
      ++*step;
    });
    person->start(100);
  });
}
