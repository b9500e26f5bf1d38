// What is here: firmware images (exact sizes per model line, loaded into a
// buffer of their own and armed only when read whole; a cancelled or failed
// load disarms the image and switches "Update" off at once). The image is
// read on a storage worker of a person's files (plat::postFileWork): nothing
// is armed meanwhile and the file label says it is being read; it is armed
// once read unless the dialog was opened again, the model changed or the
// panel moved on (closed, opened again) meanwhile. The target, panel, update
// and close buttons, and the block cutters GetFwBlkQvmM / GetFwBlkQvmH. A TCP
// instrument's boot loader that waits (190) or still receives (191) starts at
// the blocks; one in another boot-loader state is asked to start afresh, as
// an idle one. isFirmwareState and isBootLoaderState tell a device's own
// codes (below 190) from its boot loader's (190..199).
#include "comm/firmware.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <memory>

#include "comm/analyzer_state.h"
#include "comm/firmware_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "form/file_dialog.h"
#include "form/main_form.h"
#include "form/page_settings.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "platform/storage_worker.h"
#include "platform/text_file.h"

namespace {

constexpr int kInstrLabelPx = 319;
constexpr int kAnlzLabelPx = 164;
constexpr uint8_t kBootWait = 0xBE;  // the boot loader waits for an image
constexpr uint8_t kBootRecv = 0xBF;  // the boot loader receives one

// The model line an image was loaded for (0: none armed).
uint8_t gImgLine = 0;

uint8_t LineOf(uint8_t tp) {
  if (tp == kQVMH2) return kQVMH1;
  if (tp == kQVMB2) return kQVMB12;
  return tp;
}

std::size_t InstrImageSize() {
  if (DvcTp == kQVMM) return kFwImgQvmM;
  if (DvcTp == kQVMH1 || DvcTp == kQVMH2) return kFwImgQvmH;
  return 0;
}

std::size_t AnlzImageSize() { return (DvcTp == kQVMB2 || DvcTp == kQVMB12) ? kFwImgQvmB : 0; }

// One of the two panels.
struct Panel {
  plat::Label* label;
  plat::Button* update;
  int labelPx;
  uint8_t idleState;    // panel open, no image
  uint8_t loadedState;  // image armed
  std::size_t (*size)();
};

Panel InstrPanel() {
  return {MF->Settings.LabelFWFilePath, MF->Settings.ButtonFWUpdate, kInstrLabelPx, 1, 2, InstrImageSize};
}
Panel AnlzPanel() {
  return {MF->Settings.Label_FWFilePath, MF->Settings.Button_FWUpdate, kAnlzLabelPx, 11, 12, AnlzImageSize};
}

// Nothing is armed: "Update" goes off at once, before the next refresh run,
// so it cannot be clicked without an image.
void NoImage(const Panel& p) {
  p.label->setCaption(MsgTxt[153]);
  if (FwUpdSt == p.loadedState) {
    FwUpdSt = p.idleState;
    p.update->setEnabled(false);
  }
  gImgLine = 0;
}

// The newest Open, model change or move of the panels: an image read
// begun before it is not armed.
uint64_t imageTurn = 0;

// Runs the file dialog and loads the chosen image of the model's exact size,
// read off the window's thread (a share may take its time or not answer at
// all): nothing is armed meanwhile, so "Update" cannot start while the image
// is being replaced, and the label says the file is being read. The image
// is armed once it is read, unless the dialog was opened again, the model
// changed or the panel moved on meanwhile.
void OpenImage(const Panel& p) {
  FileDialog* dlg = MF->OpenDialogFirmWareUpdate;
  FwFlNm = (dlg && dlg->Execute()) ? dlg->FileName : QString();
  const uint64_t turn = ++imageTurn;
  const std::size_t size = p.size();
  NoImage(p);
  if (FwFlNm.isEmpty() || size == 0) return;
  p.label->setCaption(HistoryReadingCaption(messageLanguage()));
  struct Read {
    plat::FileRead result = plat::FileRead::Failed;
    QByteArray bytes;
  };
  auto read = std::make_shared<Read>();
  const QString path = FwFlNm;
  const uint8_t state = FwUpdSt, line = LineOf(DvcTp);
  // Read without blocking and at most one byte past the image size, so a
  // pipe or a device named by the dialog neither hangs nor exhausts the program.
  plat::postFileWork(
      path, [path, size, read] { read->result = plat::readWholeFile(path, static_cast<qint64>(size), read->bytes); },
      [p, turn, path, size, state, line, read] {
        if (!MF || turn != imageTurn || FwUpdSt != state || LineOf(DvcTp) != line) return;
        if (read->result == plat::FileRead::Failed) {
          NoImage(p);
          plat::showMessage(MsgTxt[378]);
          return;
        }
        if (read->result == plat::FileRead::TooLarge || static_cast<std::size_t>(read->bytes.size()) != size) {
          NoImage(p);
          plat::showMessage(MsgTxt[379]);
          return;
        }
        p.label->setCaption(ShrtFlPath(path, p.labelPx, MsgTxt[153]));
        std::memcpy(FwImg.data(), read->bytes.data(), size);
        gImgLine = line;
        FwUpdSt = p.loadedState;
      });
}

// An image is armed when it was loaded for the current model line and its
// panel is in the loaded state.
bool Armed(const Panel& p) { return FwUpdSt == p.loadedState && gImgLine != 0 && gImgLine == LineOf(DvcTp); }

void RefuseInstr() {
  FwUpdD = 0;
  FwUpdSt = 0;
  FwFlNm.clear();
  MF->Settings.LabelFWFilePath->setCaption(MsgTxt[153]);
}

bool CutBlock(int firstPage, int lastPage, std::size_t imageBytes) {
  if (FwPg < firstPage || FwPg > lastPage || FwBlkNm < 1 || FwBlkNm > 8) return false;
  const std::size_t at = static_cast<std::size_t>(FwPg - firstPage) * 2048 + static_cast<std::size_t>(FwBlkNm - 1) * 256;
  if (at + FwBlkDt.size() > imageBytes) return false;
  std::memcpy(FwBlkDt.data(), FwImg.data() + at, FwBlkDt.size());
  return true;
}

}  // namespace

void ButtonFwUpDClick(int n) {
  if (!MF || n < 1 || n > kChannels) return;
  ++imageTurn;
  FwUpdSt = 1;
  FwUpdD = static_cast<uint8_t>(n);
  MF->Settings.LabelFWFilePath->setCaption(MsgTxt[153]);
}

void BtnFwUpDClick(int n) {
  if (!MF || n < 1 || n > kChannels) return;
  ++imageTurn;
  FwUpdSt = 1;
  MF->Settings.ChckBxAutoD[n - 1]->setCheckedState(true);
  FwUpdD = static_cast<uint8_t>(n);
  MF->Settings.LabelFWFilePath->setCaption(MsgTxt[153]);
}

void ButtonFWOpenClick() {
  if (MF) OpenImage(InstrPanel());
}

void Button_FWOpenClick() {
  if (MF) OpenImage(AnlzPanel());
}

void ButtonFWUpdateClick() {
  if (!MF || FwUpdD < 1 || FwUpdD > kChannels || !Armed(InstrPanel())) return;
  const int i = FwUpdD - 1;
  if (DvcTp == kQVMM) {
    if (InstrCnnctd[i]) {
      FwSndCnt = 50;
      FwUpdSt = 3;
    } else {
      FwUpdSt = 4;
    }
    return;
  }
  if (!InstrCnnctd[i]) return;
  if (DvcTp == kQVMH1 || DvcTp == kQVMH2) {
    const uint8_t s = InstrSt[i];
    // A boot loader that waits for an image or still receives one (one left
    // behind by a failed update) takes the blocks at once.
    if (s == kBootWait || s == kBootRecv) {
      FwUpdSt = 19;
      return;
    }
    // Idle, in a fault or in another boot-loader state: asked to start its
    // boot loader afresh.
    if (s == 1 || isBootLoaderState(s) || s >= 200) {
      FwSndCnt = 50;
      FwUpdSt = 18;
      return;
    }
  }
  RefuseInstr();
}

void Button_FWUpdateClick() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  if (!(DvcTp == kQVMB2 || DvcTp == kQVMB12) || !AnlzLnk || !Armed(AnlzPanel())) {
    FwUpdD = 0;
    FwUpdSt = 0;
    FwFlNm.clear();
    FwPktCnt = 0;
    s.Label_FWFilePath->setCaption(MsgTxt[153]);
    return;
  }
  s.CheckBoxQVMAutoConnect->setCheckedState(true);
  const int channels = DvcTp == kQVMB12 ? kChannels : 2;
  bool boot = DvcCnd.St == kBootWait;
  for (int ch = 0; ch < channels; ++ch) boot = boot && ChSt[ch] == kBootWait;
  FwPktCnt = 1;
  FwUpdSt = boot ? 14 : 13;
}

void ButtonFWUpdateCloseClick() {
  if (!MF) return;
  ++imageTurn;
  FwUpdD = 0;
  FwUpdSt = 0;
  FwFlNm.clear();
  FwRspSt = 0;
  FwSndCnt = 0;
  MF->Settings.LabelFWFilePath->setCaption(MsgTxt[153]);
}

void Button_FWUpdateCloseClick() {
  if (!MF) return;
  ++imageTurn;
  FwUpdSt = 0;
  FwFlNm.clear();
  FwRspSt = 0;
  FwPktCnt = 0;
  MF->Settings.Label_FWFilePath->setCaption(MsgTxt[153]);
}

void Button_FwUpdClick() {
  if (!MF) return;
  ++imageTurn;
  FwUpdSt = 11;
  FwUpdD = 0;
  MF->Settings.Label_FWFilePath->setCaption(MsgTxt[153]);
}

void FwDisarm() {
  ++imageTurn;
  gImgLine = 0;
  if (!MF) return;
  NoImage(InstrPanel());
  NoImage(AnlzPanel());
}

bool GetFwBlkQvmM() { return CutBlock(8, 47, kFwImgQvmM); }
bool GetFwBlkQvmH() { return CutBlock(4, 27, kFwImgQvmH); }

void bindFirmwareHandlers() {
  if (!MF) return;
  SettingsPage& s = MF->Settings;
  for (int n = 1; n <= kChannels; ++n) {
    s.ButtonFwUpD[n - 1]->onClick = [n] { ButtonFwUpDClick(n); };
    s.BtnFwUpD[n - 1]->onClick = [n] { BtnFwUpDClick(n); };
  }
  s.ButtonFWOpen->onClick = ButtonFWOpenClick;
  s.ButtonFWUpdate->onClick = ButtonFWUpdateClick;
  s.ButtonFWUpdateClose->onClick = ButtonFWUpdateCloseClick;
  s.Button_FwUpd->onClick = Button_FwUpdClick;
  s.Button_FWOpen->onClick = Button_FWOpenClick;
  s.Button_FWUpdate->onClick = Button_FWUpdateClick;
  s.Button_FWUpdateClose->onClick = Button_FWUpdateCloseClick;
}
