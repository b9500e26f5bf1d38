// The "Condition" page: the layout by model (the controller box, the four
// rows whose caption differs between instruments and analyzers, the fan and
// memory rows), then the values of the twelve instruments or of the
// analyzer's controller and channels. The channel panels' refresh writes the
// boxes' captions, their visibility and the two temperature rows.
#include "comm/analyzer_state.h"
#include "comm/link_state.h"
#include "core/device_models.h"
#include "core/format.h"
#include "display/one_decimal.h"
#include "display/refresh_sections.h"
#include "form/main_form.h"
#include "form/page_condition.h"
#include "lang/msg_table.h"
#include "platform/number_text.h"

using plat::clBlack;
using plat::clGreen;
using plat::clRed;

namespace {

constexpr plat::Colour kFuchsia = plat::rgbColour(255, 0, 255);

using Col = ConditionPage::Col;

// The sixteen condition rows in their order (rows 0..15 of the analyzer's
// flags, rows 4..19 of an instrument's), with the texts of a set flag.
struct FlagRow {
  Col ConditionPage::*labels;
  int setSlot;
  int clearSlot;
  plat::Colour setColour;
};
constexpr int kY = 181, kN = 182, kFD = 183;
const FlagRow kFlagRows[16] = {
    {&ConditionPage::LabelChObjOn, 178, 179, kFuchsia}, {&ConditionPage::LabelChOOR, 180, 176, clRed},
    {&ConditionPage::LabelChOvTLd, kY, kN, clRed},      {&ConditionPage::LabelChOvTInv, kY, kN, clRed},
    {&ConditionPage::LabelChBRp, kY, kN, clRed},        {&ConditionPage::LabelChSRp, kY, kN, clRed},
    {&ConditionPage::LabelChPSAl, kFD, kN, clRed},      {&ConditionPage::LabelChInvAl, kFD, kN, clRed},
    {&ConditionPage::LabelChBOv, kFD, kN, clRed},       {&ConditionPage::LabelChSOv, kFD, kN, clRed},
    {&ConditionPage::LabelChPSOv, kFD, kN, clRed},      {&ConditionPage::LabelChInvOl, kFD, kN, clRed},
    {&ConditionPage::LabelChIPOl, kFD, kN, clRed},      {&ConditionPage::LabelChOT, kFD, kN, clRed},
    {&ConditionPage::LabelChStbAl, kFD, kN, clRed},     {&ConditionPage::LabelChObjAl, kFD, kN, clRed},
};
// The instruments' four memory rows (rows 0..3 of their flags).
const FlagRow kMemoryRows[4] = {
    {&ConditionPage::LabelMemAlCh, kY, kN, clRed},
    {&ConditionPage::LabelMem50PcntCh, kY, kN, clRed},
    {&ConditionPage::LabelMemOvfCh, kY, kN, clRed},
    {&ConditionPage::LabelBufOvfCh, kY, kN, clRed},
};

void Word(plat::Label* l, const QString& text, plat::Colour colour) {
  l->setCaption(text);
  l->setFontColour(colour);
}

void ShowFlag(ConditionPage& c, const FlagRow& row, int i, bool set) {
  Word((c.*row.labels)[i], MsgTxt[set ? row.setSlot : row.clearSlot], set ? row.setColour : clGreen);
}

void Unknown(plat::Label* l) { Word(l, QStringLiteral("?"), clBlack); }

// The controls of the fan and memory rows of box i, shown for the instruments only.
void ShowInstrumentRows(ConditionPage& c, int i, bool on) {
  for (Col ConditionPage::*col : {&ConditionPage::LabelFrCh, &ConditionPage::LabelMemCh, &ConditionPage::LabelMmAlCh, &ConditionPage::LabelMemAlCh,
                                  &ConditionPage::LabelMm50PcntCh, &ConditionPage::LabelMem50PcntCh, &ConditionPage::LabelMmOvfCh,
                                  &ConditionPage::LabelMemOvfCh, &ConditionPage::LabelBfOvfCh, &ConditionPage::LabelBufOvfCh,
                                  &ConditionPage::LabelMmPntsCh, &ConditionPage::LabelMemPntsCh, &ConditionPage::LabelMmFillCh,
                                  &ConditionPage::LabelMemFillCh, &ConditionPage::LabelDtLdCh})
    (c.*col)[i]->setVisible(on);
  c.ProgressBFrCh[i]->setVisible(on);
  c.ProgressBDtLdCh[i]->setVisible(on);
}

void Layout(ConditionPage& c, bool instruments) {
  c.GroupBoxCtrl->setVisible(!instruments && DvcLwVlt == 0);
  const int first = instruments ? 186 : 190;  // operating time, shunt, supply, shunt overheating
  for (int i = 0; i < kChannels; ++i) {
    c.LabelMCDCh[i]->setCaption(MsgTxt[first]);
    c.LabelIvTCh[i]->setCaption(MsgTxt[first + 1]);
    c.LabelCnctCh[i]->setCaption(MsgTxt[first + 2]);
    c.LabelIvOHCh[i]->setCaption(MsgTxt[first + 3]);
    ShowInstrumentRows(c, i, instruments);
  }
}

void Instrument(ConditionPage& c, int i) {
  if (!InstrCnnctd[i]) {
    Unknown(c.LabelChChFlg[i]);
    for (const FlagRow& row : kFlagRows) Unknown((c.*row.labels)[i]);
    for (const FlagRow& row : kMemoryRows) Unknown((c.*row.labels)[i]);
    for (plat::Label* l : {c.LabelChCanQ[i], c.LabelMemPntsCh[i], c.LabelMemFillCh[i]}) l->setCaption(QStringLiteral("?"));
    c.ProgressBFrCh[i]->setPosition(0);
    c.ProgressBDtLdCh[i]->setPosition(0);
    return;
  }
  // The operating time at the full precision of the number.
  Word(c.LabelChChFlg[i], FltToFixed(InstrOTm[i], 1) + QLatin1Char('h'), clBlack);
  for (int r = 0; r < 16; ++r) ShowFlag(c, kFlagRows[r], i, InstrCndFlg[r + 4][i] != 0);
  c.LabelChCanQ[i]->setCaption(OneDecimal(InstrCanQ[i]) + QLatin1Char('V'));
  c.ProgressBFrCh[i]->setPosition(InstrFrPrgrs[i]);
  for (int r = 0; r < 4; ++r) ShowFlag(c, kMemoryRows[r], i, InstrCndFlg[r][i] != 0);
  const uint32_t held = InstrMemPnts[i];
  c.LabelMemPntsCh[i]->setCaption(plat::intToStr(held));
  const double fill = DvcMemSz != 0 ? static_cast<double>(held) * 100.0 / static_cast<double>(DvcMemSz) : 0.0;
  c.LabelMemFillCh[i]->setCaption(OneDecimal(fill) + QLatin1Char('%'));
  // How much of the largest backlog since the memory was last empty is read out.
  const uint32_t most = InstrMemPntsMx[i];
  c.ProgressBDtLdCh[i]->setPosition(most == 0 ? 0 : static_cast<int>(100.0 - static_cast<double>(held) * 100.0 / static_cast<double>(most)));
}

void Analyzer(ConditionPage& c) {
  if (!AnlzLnk) {
    for (plat::Label* l : {c.LabelTCtrl, c.LabelV12Ctrl, c.LabelVFn}) l->setCaption(QStringLiteral("?"));
    c.ProgressBPFn->setPosition(0);
    for (int i = 0; i < kChannels; ++i) {
      Unknown(c.LabelChChFlg[i]);
      for (const FlagRow& row : kFlagRows) Unknown((c.*row.labels)[i]);
      c.LabelChCanQ[i]->setCaption(QStringLiteral("?"));
    }
    return;
  }
  c.LabelTCtrl->setCaption(plat::intToStr(DvcCnd.TAvg) + QStringLiteral("°C"));
  c.LabelV12Ctrl->setCaption(OneDecimal(DvcCnd.U12Avg) + QLatin1Char('V'));
  c.LabelVFn->setCaption(OneDecimal(DvcCnd.UFanAvg) + QLatin1Char('V'));
  c.ProgressBPFn->setPosition(DvcCnd.PFanAvg);
  for (int i = 0; i < kChannels; ++i) {
    const bool valid = ChVld[i] != 0;
    Word(c.LabelChChFlg[i], MsgTxt[valid ? 184 : 185], valid ? clGreen : clRed);
    for (int r = 0; r < 16; ++r) {
      if (valid) ShowFlag(c, kFlagRows[r], i, ChCndFlg[r][i] != 0);
      else Unknown((c.*kFlagRows[r].labels)[i]);
    }
    c.LabelChCanQ[i]->setCaption(plat::intToStr(ChCanQ[i]) + QLatin1Char('%'));
  }
}

}  // namespace

void RfrshCndPg() {
  if (!MF) return;
  ConditionPage& c = MF->Condition;
  const bool instruments = IsInstrModel(DvcTp);
  Layout(c, instruments);
  if (instruments) {
    for (int i = 0; i < kChannels; ++i) Instrument(c, i);
  } else {
    Analyzer(c);
  }
}
