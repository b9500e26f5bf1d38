// What is here: puts the "Settings" page's content into a scroll area and
// places each service box that is shown at the highest, then leftmost, free
// place within the width of the page's own boxes, clear of every other box of
// the page (shown or not, so no model and no firmware update brings one over
// it); laid out on every tick and when the page's visible area changes size.
#include "service/panel_layout.h"

#include <QEvent>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "form/main_form.h"
#include "form/page_settings.h"

namespace {

constexpr int kGap = 10;     // between boxes
constexpr int kMargin = 8;   // from the page's edges

const QString kScrollName = QStringLiteral("ScrollBoxSettings");

QScrollArea* pageScroll() {
  if (!MF || !MF->Settings.TabSheetSettings) return nullptr;
  return MF->Settings.TabSheetSettings->findChild<QScrollArea*>(kScrollName, Qt::FindDirectChildrenOnly);
}

// The service boxes in the order they are placed.
std::vector<QWidget*> serviceBoxes() {
  const SettingsPage& s = MF->Settings;
  std::vector<QWidget*> boxes{s.GroupB_ClMdSlct,  s.GroupB_CalDevsSlct, s.GroupB_ClChsSclt, s.GroupB_ClMdQvmAx,
                              s.GroupB_ClMdQvmBx, s.GrpBx_ClQvmH,       s.GroupB_VrfMdQvmAx, s.GroupB_VrfMdQvmBx,
                              s.GrpBx_VfQvmH,     s.GrpBx_ClVlQvmH,     s.GrpBxQVMHAdc,      s.GroupB_ClRprt,
                              s.GroupB_KMTR,      s.GroupB_DM3068,      s.GroupB_M8812};
  boxes.erase(std::remove(boxes.begin(), boxes.end(), nullptr), boxes.end());
  return boxes;
}

// Moves the page's controls into the scroll area's content, keeping each
// one's place and visibility (controls made after the installation too).
void adoptPageControls(QWidget* page, QScrollArea* scroll) {
  QWidget* content = scroll->widget();
  for (QObject* o : page->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w == scroll) continue;
    const bool shown = !w->isHidden();
    const QPoint at = w->pos();
    w->setParent(content);
    w->move(at);
    w->setVisible(shown);
  }
}

bool fits(const QRect& r, const std::vector<QRect>& taken) {
  for (const QRect& t : taken)
    if (r.intersects(t.adjusted(-kGap + 1, -kGap + 1, kGap - 1, kGap - 1))) return false;
  return true;
}

// The highest, then leftmost, place of a box of `size` that keeps its
// distance from every taken area and stays left of `right`: tried at the
// page's left margin and right of each taken area, on the top margin and
// under each taken area.
QPoint freePlace(const QSize& size, const std::vector<QRect>& taken, int right) {
  std::vector<int> xs{kMargin}, ys{kMargin};
  for (const QRect& t : taken) {
    xs.push_back(t.right() + 1 + kGap);
    ys.push_back(t.bottom() + 1 + kGap);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (int y : ys)
    for (int x : xs) {
      const QRect r(QPoint(x, y), size);
      if (r.right() < right && fits(r, taken)) return r.topLeft();
    }
  // Wider than the page: under everything, at the left margin.
  return QPoint(kMargin, ys.back());
}

class ViewportWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize) layoutServicePanel();
    return QObject::eventFilter(watched, e);
  }
};

bool laying = false;

}  // namespace

void installServicePanelLayout() {
  if (!MF || !MF->Settings.TabSheetSettings || pageScroll()) return;
  QWidget* page = MF->Settings.TabSheetSettings;
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName(kScrollName);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(false);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("SettingsContent"));
  scroll->setWidget(content);
  // The page's own background shows through, as on the other pages.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  auto* fill = new QVBoxLayout(page);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(scroll);
  adoptPageControls(page, scroll);
  scroll->viewport()->installEventFilter(new ViewportWatch(scroll));
  layoutServicePanel();
}

void layoutServicePanel() {
  QScrollArea* scroll = pageScroll();
  if (!scroll || laying) return;
  laying = true;
  QWidget* page = MF->Settings.TabSheetSettings;
  QWidget* content = scroll->widget();
  adoptPageControls(page, scroll);

  const std::vector<QWidget*> boxes = serviceBoxes();
  // Every other box of the page keeps its place, shown or not, so no model
  // and no firmware update brings one over a service box; the hidden debug
  // group is never shown.
  std::vector<QRect> taken;
  int pageRight = 0;
  for (QObject* o : content->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w == MF->Settings.GroupBox1 || std::find(boxes.begin(), boxes.end(), w) != boxes.end()) continue;
    taken.push_back(w->geometry());
    pageRight = std::max(pageRight, w->geometry().right() + 1);
  }
  // The panel keeps within the width of the page's own boxes, so it looks
  // the same in any window; a small window scrolls.
  const int right = pageRight;
  for (QWidget* box : boxes) {
    if (box->isHidden()) continue;
    const QPoint at = freePlace(box->size(), taken, right);
    if (box->pos() != at) box->move(at);
    taken.push_back(box->geometry());
  }

  // The content holds every control shown and fills the visible area.
  QRect used;
  for (QObject* o : content->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isHidden()) used |= w->geometry();
  const QSize size(std::max(used.right() + 1 + kMargin, scroll->viewport()->width()),
                   std::max(used.bottom() + 1 + kMargin, scroll->viewport()->height()));
  if (content->size() != size) content->resize(size);
  laying = false;
}
