#pragma once
// Appearance handlers of both charts: series and area colours, point types,
// and the change handlers the chart selectors share.
#include <QImage>
#include <functional>

#include <QChar>

class TMF;

// Calls into the layers above the charts, installed by the application.
struct ChartHooks {
  std::function<void()> scheduleSave;  // the timed settings save
};
extern ChartHooks chartHooks;

using KeyFilter = std::function<void(QChar&)>;

// Binds every handler of the chart, history and postprocessing controls.
// `pointMinus` admits digits, '.', '-' and backspace, `point` digits, '.' and
// backspace.
void bindChartHandlers(TMF& form, const KeyFilter& pointMinus, const KeyFilter& point);

// RAW chart change: rebuild, then schedule a settings save.
void CrtRwSt(int row);
// Analysis group change: rebuild, then schedule a save.
void CrtCkGrpSt(int row);
// Analysis common change: refresh (limits), rebuild, schedule a save.
void CrtCkCmnSt();
// Colour of RAW parameter p (0 U, 1 I, 2 P, 3 R, 4 T, 5 Q, 6 E, 7 ESR) of data row `row`.
void PanelCrtRwClrClick(int p, int row);
// Colour of analysis axis a (0 L1, 1 L2, 2 R1, 3 R2) of data row `row`.
void PanelCrtAnClrClick(int a, int row);
// Area colours: 0 background, 1 grid, 2 minor grid.
void PanelChrtRwAreaClrClick(int area);
void PanelChrtCkAreaClrClick(int area);

// The 16 x 16 picture of point type 0..12 (black on transparent).
QImage PntTpPicture(int type);
