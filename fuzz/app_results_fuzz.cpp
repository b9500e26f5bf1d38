// Arbitrary bytes as a result file (RAW or CLK), read by every reader of
// result files: the start-up's reload of a channel's buffers, the RAW and
// CLK history rows, the RAW and analysis charts, the postprocessing page
// (open, ESR correction, join) and the record writer going on after a
// reloaded RAW buffer. Byte 0 picks the postprocessing selection and, with
// bytes 1 and 2, the join's counts; the rest is the file.
#include <QDateTime>
#include <cstddef>
#include <cstdint>

#include "app/model_switch.h"
#include "charts/charts.h"
#include "charts/charts_state.h"
#include "charts/history.h"
#include "core/device_models.h"
#include "core/file_limits.h"
#include "editor/program_state.h"
#include "file_fuzz_support.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_postproc.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "platform/controls.h"
#include "run/record_writer.h"
#include "run/result_files.h"
#include "run/result_state.h"
#include "run/results/result_headers.h"
#include "run/writer_state.h"

using namespace fuzzsupport;

namespace {

constexpr int kChannel1 = 9;  // chart source item of channel 1

// What a start does for channel ch: its first RAW file and a CLK file.
void startChannel(int ch, const QString& name) {
  ClearWriterChannel(ch);
  RwSvOn[ch] = 1;
  ChResF[ch] = 1;
  RwFlPth[ch] = file(name + QStringLiteral(".txt"));
  RwFlNmSt(ch);
  CkFlPth[ch] = file(name + QStringLiteral("-CLK.txt"));
  // The file work runs in line here: both files are made when this returns.
  startRunFiles(static_cast<uint8_t>(ch), true, DvcLwVlt == 0, QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)), {});
}

// Result files as the record writer writes them: two cycles of two steps,
// in the five-value (ampere) and the four-value (milliampere) layouts.
void writeSeeds() {
  const struct {
    int item;
    const char* name;
  } models[] = {{5, "five"}, {2, "four"}};
  for (const auto& m : models) {
    MF->Settings.ComboBoxDTp->setItemIndex(m.item);
    ApplyDvcTp(0);
    startChannel(0, QString::fromLatin1(m.name));
    for (int cycle = 1; cycle <= 2; ++cycle)
      for (int step = 3; step <= 4; ++step)
        for (int k = 1; k <= 4; ++k) {
          const double i = step == 3 ? 1.0 : -0.95, u = 3.5 + 0.05 * k * (step == 3 ? 1 : -1);
          if (DvcLwVlt)
            SvSmplRec(0, cycle, static_cast<uint8_t>(step), i * 1000, u, 0.02, 600.0 * k, step == 3 ? 10 : 11);
          else
            SvSmplRecT(0, cycle, static_cast<uint8_t>(step), 25, i, u, 0.02, 600.0 * k, step == 3 ? 10 : 11);
        }
    closeResultFiles();
    for (const QString& f :
         {QStringLiteral("-00000001.txt"), QStringLiteral("-00000002.txt"), QStringLiteral("-CLK.txt")})
      writeSeedBytes(QString::fromLatin1(m.name) + f,
                     QByteArray(3, '\0') + fileBytes(file(QString::fromLatin1(m.name) + f)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return startOrWriteSeeds(writeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const uint8_t options = data[0];
  const QString path = file(QStringLiteral("r-00000003.txt"));
  writeBytes(path, data + 3, size - 3);

  // The start-up's reload of channel 1's buffers.
  ClearWriterChannel(0);
  RwFlPth[0] = path;
  CkFlPth[0] = path;
  MF->Results.MemoRw[0]->loadFromFile(RwFlPth[0], kRawFileMaxBytes);
  ChrtRwSt.Clk[0] = HstRwLstClk(0);
  loadPreviousCycleLater(0, {});
  MF->Results.MemoCk[0]->loadFromFile(CkFlPth[0], kClkFileMaxBytes);

  // The history rows and both charts.
  host().fileAnswer = path;
  BttnHstRwFOpnClick(0);
  BttnHstAnFOpnClick(0);
  MF->Charts.CmbRwGrpSrc[0]->setItemIndex(kChannel1);
  MF->Charts.CmbRwGrpSrc[1]->setItemIndex(1);  // history row 1
  ChrtRwUpdt();
  MF->Analysis.CmbCkGrpSrc[0]->setItemIndex(kChannel1);
  ChrtCkUpdt();

  // Postprocessing: the file as File 1 and File 2, corrected and joined.
  PostprocPage& pp = MF->Postproc;
  ((options & 1) ? pp.RadioBPPQvmBxClk : pp.RadioBPPQvmAxClk)->setCheckedState(true);
  ((options & 2) ? pp.RadioBPPRw : pp.RadioBPPCk)->setCheckedState(true);
  pp.ButtonPPOpenF1->onClick();
  pp.ButtonPPOpenF2->onClick();
  PPEsrOfs = {(options & 4) ? -1000.0 : 5.0, 0.5};
  PPEsrMlt = {1.5, (options & 8) ? 0.0 : 2.0};
  pp.ButtonPPESRcorrF1->onClick();
  pp.ButtonPPESRcorrF2->onClick();
  PPDoNuClkF2 = data[1] % 16;
  PPAddMClk = data[2] % 16;
  pp.ButtonPPAddF2toF1->onClick();

  // The writer goes on after the reloaded buffer: a record of the last line's
  // cycle and step, one of the next step and one of the next cycle.
  if (options & 16) {
    RwFlPth[0] = file(QStringLiteral("w-00000001.txt"));
    CkFlPth[0] = file(QStringLiteral("w-CLK.txt"));
    RwSvOn[0] = 1;
    ChResF[0] = 1;
    const int32_t cycle = std::max(ChrtRwSt.Clk[0], 0);
    SvSmplRecT(0, cycle, 3, 25, 1.0, 3.6, 0.02, 100, 10);
    SvSmplRecT(0, cycle, 4, 25, -1.0, 3.4, 0.02, 10, 11);
    SvSmplRecT(0, cycle + 1, 3, 25, 1.0, 3.5, 0.02, 10, 10);
    closeResultFiles();
    for (const QString& f : QDir(workDir()).entryList({QStringLiteral("w-*")}, QDir::Files)) QFile::remove(file(f));
  }
  return 0;
}
