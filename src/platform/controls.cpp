#include "platform/controls.h"

#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QValidator>

#include "platform/guard.h"
#include "platform/text_file.h"

namespace plat {

namespace {

// Limits typing to a number of characters; text set by code is never validated
// (QLineEdit::setText bypasses validators), so it is never cut.
class LengthValidator : public QValidator {
 public:
  LengthValidator(QObject* parent, int maxLen) : QValidator(parent), maxLen_(maxLen) {}
  State validate(QString& input, int&) const override {
    return (maxLen_ > 0 && input.size() > maxLen_) ? Invalid : Acceptable;
  }

 private:
  int maxLen_;
};

void setPaletteColour(QWidget* w, QPalette::ColorRole role, Colour c) {
  QPalette p = w->palette();
  p.setColor(role, toQColor(c));
  w->setPalette(p);
}

}  // namespace

// ---- Label ----
Label::Label(QWidget* parent, const QString& caption) : Control<QLabel>(parent) {
  setText(caption);
  adjustSize();
}

void Label::setCaption(const QString& c) {
  if (c == text()) return;
  setText(c);
  if (autoSize_) {
    const int right = x() + width();
    adjustSize();
    if (keepRight_) move(right - width(), y());
  }
}

void Label::setAutoSize(bool on) {
  autoSize_ = on;
  if (on) adjustSize();
}

void Label::setFontColour(Colour c) {
  if (c == fontColour_) return;
  fontColour_ = c;
  setPaletteColour(this, QPalette::WindowText, c);
}

void Label::setColour(Colour c) {
  if (c == colour_) return;
  colour_ = c;
  setAutoFillBackground(true);
  setPaletteColour(this, QPalette::Window, c);
}

void Label::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  runGuarded("label click", onClick);
}

// ---- Edit ----
Edit::Edit(QWidget* parent, const QString& text) : Control<QLineEdit>(parent) {
  setText(text);
  connect(this, &QLineEdit::textChanged, this, [this] { runGuarded("edit change", onChange); });
}

void Edit::setMaxLen(int n) {
  if (n == maxLen_) return;
  maxLen_ = n;
  setValidator(n > 0 ? new LengthValidator(this, n) : nullptr);
}

void Edit::setColour(Colour c) {
  if (c == colour_) return;
  colour_ = c;
  setPaletteColour(this, QPalette::Base, c);
}

void Edit::keyPressEvent(QKeyEvent* e) {
  if (onKeyPress && !e->text().isEmpty()) {
    QChar key = e->text().at(0);
    // Backspace arrives as character 8, as the key filters expect.
    if (e->key() == Qt::Key_Backspace) key = QChar(8);
    const QChar before = key;
    try {
      onKeyPress(key);
    } catch (...) {
      key = QChar(0);
    }
    if (key.isNull()) {
      e->accept();
      return;  // swallowed
    }
    if (key != before && key != QChar(8)) {
      insert(QString(key));
      e->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}

// ---- ComboBox ----
ComboBox::ComboBox(QWidget* parent) : Control<QComboBox>(parent) {
  setEditable(false);
  connect(this, &QComboBox::activated, this, [this](int) { runGuarded("combo change", onChange); });
}

void ComboBox::setItemIndex(int i) {
  if (i < -1 || i >= count()) i = -1;
  if (i != currentIndex()) setCurrentIndex(i);
}

QStringList ComboBox::items() const {
  QStringList out;
  out.reserve(count());
  for (int i = 0; i < count(); ++i) out.push_back(itemText(i));
  return out;
}

void ComboBox::setItems(const QStringList& list) {
  clear();
  addItems(list);
}

void ComboBox::updateItems(const QStringList& list) {
  const int index = currentIndex();
  const int n = static_cast<int>(list.size());
  while (count() > n) removeItem(count() - 1);
  for (int i = 0; i < n; ++i) {
    if (i < count()) {
      if (itemText(i) != list[i]) setItemText(i, list[i]);
    } else {
      addItem(list[i]);
    }
  }
  int keep = index;
  if (keep >= n) keep = n - 1;
  if (keep != currentIndex()) setCurrentIndex(keep);
}

void ComboBox::setItemText(int i, const QString& t) {
  if (i >= 0 && i < count() && itemText(i) != t) QComboBox::setItemText(i, t);
}

void ComboBox::setColour(Colour c) {
  if (c == colour_) return;
  colour_ = c;
  setPaletteColour(this, QPalette::Base, c);
  setPaletteColour(this, QPalette::Button, c);
}

// ---- CheckBox ----
CheckBox::CheckBox(QWidget* parent, const QString& caption) : Control<QCheckBox>(parent) {
  setText(caption);
  connect(this, &QCheckBox::toggled, this, [this](bool) { runGuarded("check box click", onClick); });
}

// ---- RadioButton ----
RadioButton::RadioButton(QWidget* parent, const QString& caption) : Control<QRadioButton>(parent) {
  setText(caption);
  connect(this, &QRadioButton::toggled, this, [this](bool on) {
    if (on) runGuarded("radio button click", onClick);
  });
}

void RadioButton::setCheckedState(bool on) {
  if (on == isChecked()) return;
  if (on) {
    setChecked(true);  // unchecks the siblings
  } else {
    // An auto-exclusive button refuses to be unchecked; code may do it.
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
  }
}

// ---- Panel ----
Panel::Panel(QWidget* parent, const QString& caption) : Control<QLabel>(parent) {
  setText(caption);
  setAlignment(Qt::AlignCenter);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setAutoFillBackground(true);
  applyPalette();
}

void Panel::setColour(Colour c) {
  if (c == colour_) return;
  colour_ = c;
  applyPalette();
}

void Panel::setFontColour(Colour c) {
  if (c == fontColour_) return;
  fontColour_ = c;
  applyPalette();
}

void Panel::applyPalette() {
  QPalette p = palette();
  p.setColor(QPalette::Window, toQColor(colour_));
  p.setColor(QPalette::WindowText, toQColor(fontColour_));
  setPalette(p);
}

void Panel::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  runGuarded("panel click", onClick);
}

// ---- GroupBox ----
GroupBox::GroupBox(QWidget* parent, const QString& caption) : Control<QGroupBox>(parent) { setTitle(caption); }

// ---- Button ----
Button::Button(QWidget* parent, const QString& caption) : Control<QPushButton>(parent) {
  setText(caption);
  connect(this, &QPushButton::clicked, this, [this] { runGuarded("button click", onClick); });
}

// ---- ProgressBar ----
ProgressBar::ProgressBar(QWidget* parent) : Control<QProgressBar>(parent) { setRange(0, 100); }

void ProgressBar::setPosition(int v) {
  if (v < minimum()) v = minimum();
  if (v > maximum()) v = maximum();
  if (v != value()) setValue(v);
}

// ---- ScrollBox ----
ScrollBox::ScrollBox(QWidget* parent) : Control<QScrollArea>(parent), content_(new QWidget) {
  setWidget(content_);
  setWidgetResizable(false);
  setFrameShape(QFrame::NoFrame);
}

void ScrollBox::fitContent() {
  QRect box;
  for (QObject* o : content_->children()) {
    if (auto* w = qobject_cast<QWidget*>(o)) box = box.united(w->geometry());
  }
  content_->resize(box.right() + 1, box.bottom() + 1);
}

// ---- Memo ----
Memo::Memo(QWidget* parent) : Control<QPlainTextEdit>(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  f.setPointSize(8);
  setFont(f);
}

void Memo::addLine(const QString& line) {
  lines_.push_back(line);
  if (isVisible() && !viewStale_) {
    appendPlainText(line);
  } else {
    viewStale_ = true;
  }
}

void Memo::setLines(const QStringList& lines) {
  lines_ = lines;
  viewStale_ = true;
  if (isVisible()) syncView();
}

void Memo::clearLines() {
  lines_.clear();
  viewStale_ = true;
  if (isVisible()) syncView();
}

bool Memo::loadFromFile(const QString& path) {
  QStringList loaded;
  if (!loadLines(path, loaded)) return false;
  setLines(loaded);
  return true;
}

bool Memo::saveToFile(const QString& path) const { return saveLinesAtomic(path, lines_); }

void Memo::showEvent(QShowEvent* e) {
  QPlainTextEdit::showEvent(e);
  if (viewStale_) syncView();
}

void Memo::syncView() {
  setPlainText(lines_.join(QLatin1Char('\n')));
  viewStale_ = false;
}

}  // namespace plat
