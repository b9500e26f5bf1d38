// What is here: walkSttngs, every item of the ten sections in file order.
// Check boxes and radio buttons are set through the controls, so their click
// handlers run during the load (an auto-connect box opens its link at the
// address read just before it); list indexes, the shown page and colours are
// set without handlers. The record rings are saved as the writers give them
// (ringToSave): a channel whose result lines are still held saves its ring
// without the records whose lines are not on disk, so after a restart the
// device's resend of them is written, not dropped as a repeat.
#include "settings/settings_sections.h"

#include <QSignalBlocker>
#include <QTabWidget>
#include <optional>

#include "charts/charts_state.h"
#include "core/app_state.h"
#include "editor/editor_state.h"
#include "editor/program_state.h"
#include "editor/step_state.h"
#include "form/main_form.h"
#include "form/page_analysis.h"
#include "form/page_charts.h"
#include "form/page_results.h"
#include "form/page_settings.h"
#include "form/page_tables.h"
#include "form/page_tasks.h"
#include "platform/number_text.h"
#include "run/record_writer.h"
#include "run/result_state.h"
#include "run/table_state.h"
#include "run/writer_state.h"
#include "settings/settings_lines.h"

namespace {

// Section 1: which channel is selected; section 2: each channel's group role,
// typed program and task items.
void channels(SttngsIo& io, TMF& f) {
  for (int c = 0; c < kChannels; ++c) io.flag(f.Tasks.RadioBCh[c]);
  for (int c = 0; c < kChannels; ++c) {
    io.label(QStringLiteral("Ch") + QString::number(c + 1) + QLatin1Char(':'));
    io.flag(ChMstr[c]);
    for (int s = 0; s < kSteps; ++s) {
      io.int32(PrgStpMd[c][s]);
      io.text(PrgStpV1[c][s]);
      io.int32(PrgStpU1[c][s]);
      io.text(PrgStpV2[c][s]);
      io.int32(PrgStpU2[c][s]);
      io.text(PrgStpV3[c][s]);
      io.int32(PrgStpU3[c][s]);
      io.flag(PrgStpdU[c][s]);
      io.int32(PrgStpESRI[c][s]);
      io.int32(PrgStpESRPrd[c][s]);
      io.int32(PrgStpDESR[c][s]);
    }
    io.text(ChClkStTxt[c]);
    io.text(ChUObjMnTxt[c]);
    io.text(ChUObjMxTxt[c]);
    io.text(ChIChMxTxt[c]);
    io.int32(ChIChMxUnt[c]);
    io.text(ChIDChMxTxt[c]);
    io.int32(ChIDChMxUnt[c]);
    io.text(ChTMnTxt[c]);
    io.text(ChTMxTxt[c]);
    io.text(ChdUTxt[c]);
    io.int32(ChdUUnt[c]);
    io.int32(ChRwPrd[c]);
    io.text(ChObjNm[c]);
    io.flag(ChResF[c]);
    io.int32(ChCLK[c]);
    io.int32(ChHdClk[c]);
    io.flag(ChRSvLg[c]);
    io.int32(ChTmFrmt[c]);
    io.flag(ChRwFldr[c]);
    io.flag(ChPoslNm[c]);
  }
}

// Section 3: table paths and scaling fields; section 4: the RAW chart and the
// result group shown.
void tablesAndRawChart(SttngsIo& io, TMF& f) {
  io.label(QStringLiteral("Tables:"));
  for (int k = 0; k < 4; ++k) io.text(TblRec[k].Pth);
  for (int k = 0; k < 4; ++k) {
    io.text(f.Tables.EditOftVlTbl[k]);
    io.text(f.Tables.EditMltVlTbl[k]);
    io.text(f.Tables.EditMltTmTbl[k]);
  }
  ChartsPage& ch = f.Charts;
  io.label(QStringLiteral("Graph:"));
  for (int g = 0; g < 16; ++g) {
    io.index(ch.CmbRwGrpSrc[g]);
    // The group colours are written as their panels show them.
    for (int c = 0; c < 8; ++c) io.colour(ch.PnlRwGrpClr[c][g], ChrtRwClr.series[c][g], true);
  }
  for (auto* l : {ch.ComboBChrtRwL1PrmSlct, ch.ComboBChrtRwL2PrmSlct, ch.ComboBChrtRwR1PrmSlct, ch.ComboBChrtRwR2PrmSlct, ch.ComboBChrtRwBPrmSlct,
                  ch.ComboBRwClkCnt, ch.ComboBRwDt})
    io.index(l);
  io.colour(ch.PanelChrtRwClrGnd, ChrtRwClr.background, false);
  io.colour(ch.PanelChrtRwClrGrd, ChrtRwClr.grid, false);
  io.colour(ch.PanelChrtRwClrMnrGrd, ChrtRwClr.minorGrid, false);
  for (auto* e : ch.EditChrtRwLmt) io.text(e);
  for (auto* p : ch.ComboBChrtRwPntsTp) io.index(p);
  auto& groups = f.Results.RadioBRsltGrp;
  for (int r = 0; r < 20; ++r) io.flag(groups[r]);
  if (io.reading()) {
    bool any = false;
    for (int r = 0; r < 20; ++r) any = any || groups[r]->checked();
    if (!any) groups[0]->setCheckedState(true);
  }
}

// Section 5: the analysis chart; section 6: result paths and the hide boxes;
// section 7: the writers' running results and pending end texts.
void analysisPathsResults(SttngsIo& io, TMF& f) {
  AnalysisPage& an = f.Analysis;
  io.label(QStringLiteral("Analysys:"));
  for (int k = 0; k < 16; ++k) {
    io.index(an.CmbCkGrpSrc[k]);
    for (int a = 0; a < 4; ++a) io.colour(an.PnlCkGrpClr[a][k], ChrtCkClr.series[a][k], false);
  }
  for (auto* l : {an.ComboBChrtCkPrmL1, an.ComboBChrtCkPrmL2, an.ComboBChrtCkPrmR1, an.ComboBChrtCkPrmR2}) io.index(l);
  io.colour(an.PanelChrtCkClrGnd, ChrtCkClr.background, false);
  io.colour(an.PanelChrtCkClrGrd, ChrtCkClr.grid, false);
  io.colour(an.PanelChrtCkClrMnrGrd, ChrtCkClr.minorGrid, false);
  for (auto* e : an.EditChrtCkLmt) io.text(e);
  for (auto* p : an.ComboBChrtCkPntsTp) io.index(p);

  io.label(QStringLiteral("Path:"));
  for (int i = 0; i < 20; ++i) {
    io.text(RwFlPth[i]);
    io.text(RwFlPth[20 + i]);
    io.text(CkFlPth[i]);
  }
  io.flag(an.CheckB_Clk0Hd);
  io.flag(an.CheckB_Clk1Hd);

  io.label(QStringLiteral("Prm:"));
  RsltPrmRec saving = io.reading() ? RsltPrmRec{} : prmToSave();
  RsltPrmRec& p = io.reading() ? RsltPrm : saving;
  for (int c = 0; c < kChannels; ++c) {
    io.byte(p.RsltPESR[c]);
    io.byte(p.RsltDESR[c]);
    io.byte(p.RsltPESRPrv[c]);
    io.byte(p.RsltDESRPrv[c]);
    io.real(p.QAcc[c]);
    io.real(p.EAcc[c]);
    io.real(p.PrvT[c]);
    io.real(p.RsltTa[c]);
    io.real(p.RsltTSm[c]);
    io.int32(p.RsltTCnt[c]);
    io.real(p.RsltERaSm[c]);
    io.int32(p.RsltERaCnt[c]);
    io.real(p.QChg[c]);
    io.real(p.QDch[c]);
    io.real(p.EChg[c]);
    io.real(p.EDch[c]);
    io.real(p.RsltCSm[c]);
    io.int32(p.RsltCCnt[c]);
    io.real(p.RsltERcSm[c]);
    io.int32(p.RsltERcCnt[c]);
    io.real(p.RsltERdSm[c]);
    io.int32(p.RsltERdCnt[c]);
    io.real(p.RsltUEnd[c]);
    io.real(p.RsltIEnd[c]);
    io.byte(p.RsltStpCd[c]);
    io.text(EndTxt[c]);
  }
}

// An integer item with a rule of its own on reading: `apply` gets the value read.
template <class Apply>
void special(SttngsIo& io, int32_t current, Apply apply) {
  if (io.reading()) apply(io.readInt());
  else io.writeInt(current);
}

// Section 8: link addresses and auto-connect boxes, the page shown, the window.
void linksAndWindow(SttngsIo& io, TMF& f) {
  SettingsPage& s = f.Settings;
  io.label(QStringLiteral("IP:"));
  // Each address comes before its box: a box checked now opens its link at once.
  for (auto* e : s.EdtIPD) io.text(e);
  for (auto* b : s.ChckBxAutoD) io.flag(b);
  io.text(s.Edit_QVM_IP);
  io.text(s.Edit_KMTR_IP);
  io.flag(s.CheckBoxQVMAutoConnect);
  special(io, f.PageControl->currentIndex(), [&f](int32_t page) {
    if (page < 0 || page >= f.PageControl->count()) return;
    const QSignalBlocker quiet(f.PageControl);  // showing the page runs no page handler
    f.PageControl->setCurrentIndex(page);
  });
  io.int32(WndTop);
  io.int32(WndLeft);
  special(io, f.height(), [&f](int32_t h) {
    if (h > 0) f.resize(f.width(), h);
  });
  special(io, f.width(), [&f](int32_t w) {
    if (w > 0) f.resize(w, f.height());
  });
}

// Section 9: the writers' record rings, each as a restart may take it up
// (ringToSave: without the records whose lines are still held).
void recordMemory(SttngsIo& io) {
  io.label(QStringLiteral("KpBf:"));
  for (int c = 0; c < kChannels; ++c) {
    KpBfSaved saved = io.reading() ? KpBfSaved{} : ringToSave(c);
    int32_t& lastCycle = io.reading() ? KpBfLstClk[c] : saved.lastCycle;
    std::array<KpBfEntry, kKpBfSize>& ring = io.reading() ? KpBf[c] : saved.entries;
    // A ring position outside the ring starts it again at its first entry.
    special(io, saved.wr, [c](int32_t wr) { KpBfWr[c] = wr >= 0 && wr < kKpBfSize ? wr : 0; });
    io.int32(lastCycle);
    for (KpBfEntry& e : ring) {
      io.int32(e.KpBfClk);
      io.byte(e.KpBfStp);
      io.byte(e.KpBfMd);
      io.real(e.KpBfTm);
      io.real(e.KpBfESR);
      io.real(e.KpBfU);
      io.real(e.KpBfI);
      io.real(e.KpBfT);
    }
  }
}

// Section 10: service choices, recording state, compiled step fields, the
// analysis chart's options, the model, the serial ports and the language.
void auxiliary(SttngsIo& io, TMF& f) {
  SettingsPage& s = f.Settings;
  AnalysisPage& an = f.Analysis;
  io.label(QStringLiteral("Aux:"));
  io.flag(s.CheckB_DM3068);
  io.flag(s.CheckB_M8812);
  io.flag(s.CheckB_KMTR);
  for (auto* b : s.CheckB_ClCh) io.flag(b);
  io.index(s.ComboB_DM3068CmNm);
  io.index(s.ComboB_M8812CmNm);
  for (int c = 0; c < kChannels; ++c) {
    io.flag(RwSvOn[c]);
    io.int32(ChClkSt[c]);
  }
  io.flag(an.CheckBmQmE);
  for (int c = 0; c < kChannels; ++c)
    for (int st = 0; st < kSteps; ++st) {
      io.byte(StpMd[c][st]);
      io.byte(StpPESR[c][st]);
      io.byte(StpDESR[c][st]);
      io.text(StpTtl[c][st]);
    }
  io.index(an.ComboBCkDt);
  io.flag(an.RadioBCkClk);
  io.flag(an.RadioBCkTmp);
  // A model outside the list keeps the model the list shows.
  special(io, s.ComboBoxDTp->itemIndex(), [&s](int32_t model) {
    if (model >= 0 && model < s.ComboBoxDTp->count()) s.ComboBoxDTp->setItemIndex(model);
  });
  for (auto* p : s.ComboBoxComNCh) io.index(p);
  // A stored language other than Russian selects English.
  special(io, s.ComboBLng->itemIndex(), [&s](int32_t lng) { s.ComboBLng->setItemIndex(lng == 1 ? 1 : 0); });
}

// After the ten sections: the identity of each channel's run (made at its
// Start; the block journal's records count for a channel only under it), as
// 16 hexadecimal digits, 0 for none. A file of an older build ends before
// them: every channel reads as having none.
void runIdentities(SttngsIo& io) {
  io.label(QStringLiteral("Run:"));
  for (int c = 0; c < kChannels; ++c) {
    QString text = QStringLiteral("%1").arg(RunId[c], 16, 16, QLatin1Char('0')).toUpper();
    io.text(text);
    if (!io.reading()) continue;
    bool ok = false;
    const uint64_t id = text.size() == 16 ? text.toULongLong(&ok, 16) : 0;
    RunId[c] = ok ? id : 0;
  }
}

// After the run identities: where the drive of each channel's result files
// is mounted, the folder of its RAW files' and of its CLK file's (empty:
// not known), so a start while that drive is gone writes nothing at its
// place. A file of an older build ends before them: none is known.
void resultDriveLines(SttngsIo& io) {
  io.label(QStringLiteral("Drives:"));
  for (int c = 0; c < kChannels; ++c) {
    io.text(resultDrives[c].raw);
    io.text(resultDrives[c].clk);
  }
}

// After the drives: the highest cycle whose RAW file each channel's run has
// begun (0: none known), for the run the identities above name. A file of
// an older build ends before them: none is known.
void rawCycleLines(SttngsIo& io) {
  io.label(QStringLiteral("Cycles:"));
  for (int c = 0; c < kChannels; ++c) {
    RawCyclesBegun& b = rawCyclesBegun[c];
    QString text = QString::number(b.runId == RunId[c] ? b.highest : 0);
    io.text(text);
    if (!io.reading()) continue;
    const std::optional<int32_t> n = plat::parseInt(text);
    b = RawCyclesBegun{RunId[c], n && *n > 0 ? *n : 0};
  }
}

}  // namespace

void walkSttngs(SttngsIo& io) {
  TMF& f = *MF;
  channels(io, f);
  tablesAndRawChart(io, f);
  analysisPathsResults(io, f);
  linksAndWindow(io, f);
  recordMemory(io);
  auxiliary(io, f);
  runIdentities(io);
  resultDriveLines(io);
  rawCycleLines(io);
}
