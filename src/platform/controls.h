#pragma once
// Controls with the property and event semantics the system's code relies on:
//  - setting a check box's checked state in code runs its click handler, but
//    only when the state really changes; a radio button's click handler runs
//    when it becomes checked (by the user or by code);
//  - setting an edit's text in code runs its change handler (when it differs);
//  - setting a combo box's item index or writing its items in code runs
//    nothing, a user's choice runs its change handler;
//  - writing a property with the value it already has changes nothing;
//  - visible() is the control's own flag, not whether it is on screen.
// Each control is a Qt widget; the parent widget owns and frees it.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStringList>
#include <functional>

#include "platform/colour.h"

namespace plat {

using Handler = std::function<void()>;

// Properties every control shares: Tag, bounds, visible, enabled.
template <class W>
class Control : public W {
 public:
  explicit Control(QWidget* parent) : W(parent) { W::setVisible(true); }

  int Tag = 0;

  bool visible() const { return !this->isHidden(); }
  void setVisible(bool v) override {
    if (v != visible()) W::setVisible(v);
  }
  bool enabled() const { return this->isEnabled(); }
  void setEnabledIfChanged(bool v) {
    if (v != this->isEnabled()) this->setEnabled(v);
  }
  int left() const { return this->x(); }
  int top() const { return this->y(); }
  void setBounds(int l, int t, int w, int h) {
    if (l != this->x() || t != this->y() || w != this->width() || h != this->height()) this->setGeometry(l, t, w, h);
  }
  void setLeft(int l) { setBounds(l, this->y(), this->width(), this->height()); }
  void setTop(int t) { setBounds(this->x(), t, this->width(), this->height()); }
  void setWidthPx(int w) { setBounds(this->x(), this->y(), w, this->height()); }
  void setHeightPx(int h) { setBounds(this->x(), this->y(), this->width(), h); }
};

// Label: caption, font colour, alignment, AutoSize (the width follows the text).
class Label : public Control<QLabel> {
 public:
  explicit Label(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c);
  bool autoSize() const { return autoSize_; }
  void setAutoSize(bool on);
  // The right edge stays where it is when an auto-sized right-aligned label changes width.
  void setKeepRightEdge(bool on) { keepRight_ = on; }
  Colour fontColour() const { return fontColour_; }
  void setFontColour(Colour c);
  Colour colour() const { return colour_; }
  void setColour(Colour c);
  Handler onClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  bool autoSize_ = true;
  bool keepRight_ = false;
  Colour fontColour_ = clBlack;
  Colour colour_ = clBtnFace;
};

// Single-line edit. MaxLength limits typing only, never text set by code.
class Edit : public Control<QLineEdit> {
 public:
  explicit Edit(QWidget* parent, const QString& text = {});
  QString caption() const { return text(); }
  void setTextIfChanged(const QString& t) {
    if (t != text()) setText(t);  // runs onChange through textChanged
  }
  int maxLength() const { return maxLen_; }
  void setMaxLen(int n);
  Colour colour() const { return colour_; }
  void setColour(Colour c);
  bool readOnly() const { return isReadOnly(); }
  Handler onChange;
  // Key filter: receives the typed character and may replace it by QChar(0)
  // to swallow the key.
  std::function<void(QChar&)> onKeyPress;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  int maxLen_ = 0;
  Colour colour_ = clWindow;
};

// Drop-down list combo box.
class ComboBox : public Control<QComboBox> {
 public:
  explicit ComboBox(QWidget* parent);
  int itemIndex() const { return currentIndex(); }
  void setItemIndex(int i);  // runs nothing
  QStringList items() const;
  void setItems(const QStringList& items);  // keeps no index: like clearing and adding
  // Rewrites the list item by item, replacing only items whose text differs,
  // keeping the index (lowered to the last item when it lies beyond).
  void updateItems(const QStringList& items);
  void setItemText(int i, const QString& t);
  int count() const { return QComboBox::count(); }
  QString textShown() const { return currentText(); }
  Colour colour() const { return colour_; }
  void setColour(Colour c);
  Handler onChange;  // user's choice only

 private:
  Colour colour_ = clWindow;
};

class CheckBox : public Control<QCheckBox> {
 public:
  explicit CheckBox(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c) {
    if (c != text()) setText(c);
  }
  bool checked() const { return isChecked(); }
  void setCheckedState(bool on) {
    if (on != isChecked()) setChecked(on);  // runs onClick through toggled
  }
  Handler onClick;
};

class RadioButton : public Control<QRadioButton> {
 public:
  explicit RadioButton(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c) {
    if (c != text()) setText(c);
  }
  bool checked() const { return isChecked(); }
  // Checking one unchecks its siblings; unchecking in code is allowed too.
  void setCheckedState(bool on);
  Handler onClick;  // runs when the button becomes checked
};

// Panel: a framed area with a centred caption, a background colour and a click.
class Panel : public Control<QLabel> {
 public:
  explicit Panel(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c) {
    if (c != text()) setText(c);
  }
  Colour colour() const { return colour_; }
  void setColour(Colour c);
  Colour fontColour() const { return fontColour_; }
  void setFontColour(Colour c);
  Handler onClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void applyPalette();
  Colour colour_ = clBtnFace;
  Colour fontColour_ = clBlack;
};

class GroupBox : public Control<QGroupBox> {
 public:
  explicit GroupBox(QWidget* parent, const QString& caption = {});
  QString caption() const { return title(); }
  void setCaption(const QString& c) {
    if (c != title()) setTitle(c);
  }
};

class Button : public Control<QPushButton> {
 public:
  explicit Button(QWidget* parent, const QString& caption = {});
  QString caption() const { return text(); }
  void setCaption(const QString& c) {
    if (c != text()) setText(c);
  }
  Handler onClick;
};

class ProgressBar : public Control<QProgressBar> {
 public:
  explicit ProgressBar(QWidget* parent);
  int position() const { return value(); }
  void setPosition(int v);  // clamped into the range
};

// Scroll box: children go into content(); the content grows to hold them.
class ScrollBox : public Control<QScrollArea> {
 public:
  explicit ScrollBox(QWidget* parent);
  QWidget* content() const { return content_; }
  // Sizes the content to the bounding box of its children.
  void fitContent();

 private:
  QWidget* content_;
};

// Line buffer: a list of lines, loaded from and saved to cp1251 files. The
// widget shows the lines only while it is on screen, so a buffer of a million
// lines costs nothing on the refresh ticks.
class Memo : public Control<QPlainTextEdit> {
 public:
  explicit Memo(QWidget* parent);
  const QStringList& lines() const { return lines_; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  void addLine(const QString& line);
  void setLines(const QStringList& lines);
  void clearLines();
  // Replaces the lines by the file's, or keeps them and returns false.
  bool loadFromFile(const QString& path);
  // Writes the lines (CR LF, cp1251) to a temporary file renamed over path.
  bool saveToFile(const QString& path) const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void syncView();
  QStringList lines_;
  bool viewStale_ = false;
};

}  // namespace plat
