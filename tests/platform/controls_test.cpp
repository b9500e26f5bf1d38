// Event semantics of the controls: what runs a handler and what does not.
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fakes/dialog_recorder.h"
#include "platform/colour.h"
#include "platform/controls.h"
#include "platform/guard.h"

using namespace plat;

namespace {

struct Counter {
  int n = 0;
  Handler fn() {
    return [this] { ++n; };
  }
};

}  // namespace

TEST(Controls, CheckBoxRunsClickOnlyOnARealChange) {
  QWidget parent;
  CheckBox box(&parent);
  Counter clicks;
  box.onClick = clicks.fn();
  struct Step {
    bool set;
    int expectedClicks;
  } steps[] = {{false, 0}, {true, 1}, {true, 1}, {false, 2}, {false, 2}, {true, 3}};
  for (const auto& s : steps) {
    box.setCheckedState(s.set);
    EXPECT_EQ(box.checked(), s.set);
    EXPECT_EQ(clicks.n, s.expectedClicks) << "after setting " << s.set;
  }
  // A user's click toggles and runs the handler too.
  box.click();
  EXPECT_FALSE(box.checked());
  EXPECT_EQ(clicks.n, 4);
}

TEST(Controls, RadioButtonRunsClickWhenItBecomesChecked) {
  QWidget parent;
  RadioButton a(&parent), b(&parent);
  Counter ca, cb;
  a.onClick = ca.fn();
  b.onClick = cb.fn();
  a.setCheckedState(true);
  EXPECT_EQ(ca.n, 1);
  a.setCheckedState(true);  // no change
  EXPECT_EQ(ca.n, 1);
  b.setCheckedState(true);  // unchecks a, runs only b's handler
  EXPECT_TRUE(b.checked());
  EXPECT_FALSE(a.checked());
  EXPECT_EQ(ca.n, 1);
  EXPECT_EQ(cb.n, 1);
  // Code may uncheck the checked button of a group.
  b.setCheckedState(false);
  EXPECT_FALSE(b.checked());
  EXPECT_FALSE(a.checked());
  EXPECT_EQ(cb.n, 1);
  // And checking it again still runs the handler.
  b.setCheckedState(true);
  EXPECT_EQ(cb.n, 2);
}

TEST(Controls, EditTextSetInCodeRunsChangeWhenItDiffers) {
  QWidget parent;
  Edit edit(&parent);
  Counter changes;
  edit.onChange = changes.fn();
  edit.setText(QStringLiteral("1.5"));
  EXPECT_EQ(changes.n, 1);
  edit.setText(QStringLiteral("1.5"));
  EXPECT_EQ(changes.n, 1);
  edit.setText(QStringLiteral("2"));
  EXPECT_EQ(changes.n, 2);
  // An equal text leaves the user's cursor where it is.
  edit.setCursorPosition(0);
  edit.setText(QStringLiteral("2"));
  EXPECT_EQ(edit.cursorPosition(), 0);
}

// Qt setters that break the controls' semantics are no members of them.
template <class T>
concept TakesQtValue = requires(T& t) { t.setValue(1); };
template <class T>
concept TakesQtRange = requires(T& t) { t.setRange(0, 1); };
template <class T>
concept TakesQtMaximum = requires(T& t) { t.setMaximum(1); };
template <class T>
concept TakesQtMinimum = requires(T& t) { t.setMinimum(1); };
template <class T>
concept TakesQtMaxLength = requires(T& t) { t.setMaxLength(1); };
static_assert(!TakesQtValue<ProgressBar> && !TakesQtRange<ProgressBar> && !TakesQtMaximum<ProgressBar> && !TakesQtMinimum<ProgressBar>);
static_assert(!TakesQtMaxLength<Edit>);

TEST(Controls, EnabledIsTheControlsOwnFlag) {
  QWidget parent;
  GroupBox group(&parent);
  Button button(&group);
  group.setEnabled(false);
  EXPECT_TRUE(button.enabled());
  button.setEnabled(false);  // while the group is off: still the button's own flag
  group.setEnabled(true);
  EXPECT_FALSE(button.enabled());
  EXPECT_FALSE(button.isEnabled());
  button.setEnabled(true);
  EXPECT_TRUE(button.isEnabled());
}

TEST(Controls, EditMaxLengthLimitsTypingButNeverCodeText) {
  QWidget parent;
  Edit edit(&parent);
  edit.setMaxLen(5);
  edit.setText(QStringLiteral("1234567"));
  EXPECT_EQ(edit.text(), QStringLiteral("1234567"));
  edit.clear();
  QTest::keyClicks(&edit, QStringLiteral("1234567"));
  EXPECT_EQ(edit.text(), QStringLiteral("12345"));
}

// Text set by code longer than the maximum is kept, and typing stays limited;
// Enter still ends the input.
TEST(Controls, EditMaxLengthStillLimitsAfterCodeSetALongerText) {
  QWidget parent;
  Edit edit(&parent);
  edit.setMaxLen(5);
  edit.setText(QStringLiteral("1234567"));
  QSignalSpy returns(&edit, &QLineEdit::returnPressed);
  QTest::keyClicks(&edit, QStringLiteral("89"));
  EXPECT_EQ(edit.text(), QStringLiteral("1234567"));
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(returns.count(), 1);
  // Deleting is allowed, and typing again once there is room.
  for (int i = 0; i < 3; ++i) QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), QStringLiteral("1234"));
  QTest::keyClicks(&edit, QStringLiteral("89"));
  EXPECT_EQ(edit.text(), QStringLiteral("12348"));
}

TEST(Controls, EditPasteIsCutToWhatFits) {
  struct Case {
    const char* before;
    int selectFrom, selectLength;  // -1: no selection, cursor at the end
    const char* clipboard;
    const char* after;
  };
  const Case cases[] = {
      {"", -1, 0, "abcdefgh", "abcde"},
      {"12", -1, 0, "abcdefgh", "12abc"},
      {"12345", 0, 5, "abcdefgh", "abcde"},  // replaces the selection
      {"12345", 1, 2, "abcdefgh", "1ab45"},
      {"12345", -1, 0, "abc", "12345"},       // full: nothing is pasted
      {"1234567", -1, 0, "abc", "1234567"},   // longer by code: stays so
      {"", -1, 0, "ab", "ab"},
  };
  QWidget parent;
  Edit edit(&parent);
  edit.setMaxLen(5);
  for (const auto& c : cases) {
    edit.setText(QString::fromLatin1(c.before));
    if (c.selectFrom >= 0) edit.setSelection(c.selectFrom, c.selectLength);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.after)) << c.before << " + " << c.clipboard;
  }
}

// Under X11 Delete carries the text U+007F; editing keys must work in a
// field with a key filter as in any other, and never reach the filter.
TEST(Controls, EditingKeysBypassTheKeyFilter) {
  QWidget parent;
  Edit edit(&parent);
  std::vector<QChar> seen;
  edit.onKeyPress = [&seen](QChar& key) {
    seen.push_back(key);
    if (!key.isDigit() && key != QChar(8)) key = QChar(0);
  };
  struct Case {
    Qt::Key key;
    const char* x11Text;
    Qt::KeyboardModifiers modifiers;
    int cursorBefore;
    const char* after;
    int cursorAfter;
  };
  const Case cases[] = {
      {Qt::Key_Delete, "\x7f", Qt::NoModifier, 1, "1345", 1},
      {Qt::Key_Left, "", Qt::NoModifier, 3, "12345", 2},
      {Qt::Key_Right, "", Qt::NoModifier, 3, "12345", 4},
      {Qt::Key_Home, "", Qt::NoModifier, 3, "12345", 0},
      {Qt::Key_End, "", Qt::NoModifier, 1, "12345", 5},
      {Qt::Key_Backspace, "\b", Qt::NoModifier, 2, "1345", 1},  // reaches the filter as 8
  };
  for (const auto& c : cases) {
    edit.setText(QStringLiteral("12345"));
    edit.setCursorPosition(c.cursorBefore);
    seen.clear();
    QTest::sendKeyEvent(QTest::Press, &edit, c.key, QString::fromLatin1(c.x11Text), c.modifiers);
    QTest::sendKeyEvent(QTest::Release, &edit, c.key, QString::fromLatin1(c.x11Text), c.modifiers);
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.after)) << "key " << c.key;
    EXPECT_EQ(edit.cursorPosition(), c.cursorAfter) << "key " << c.key;
    const std::vector<QChar> expected = c.key == Qt::Key_Backspace ? std::vector<QChar>{QChar(8)} : std::vector<QChar>{};
    EXPECT_EQ(seen, expected) << "key " << c.key;
  }
  // Select all with Ctrl+A (text U+0001), then type over it.
  edit.setText(QStringLiteral("12345"));
  QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier);
  QTest::keyClicks(&edit, QStringLiteral("7"));
  EXPECT_EQ(edit.text(), QStringLiteral("7"));
  // Enter reaches the filter as 13; this one swallows it.
  seen.clear();
  QSignalSpy returns(&edit, &QLineEdit::returnPressed);
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(seen, std::vector<QChar>{QChar(13)});
  EXPECT_EQ(returns.count(), 0);
}

TEST(Controls, EditKeyFilterSwallowsReplacedKeys) {
  QWidget parent;
  Edit edit(&parent);
  edit.onKeyPress = [](QChar& key) {
    if (!key.isDigit()) key = QChar(0);
  };
  QTest::keyClicks(&edit, QStringLiteral("1a2,3"));
  EXPECT_EQ(edit.text(), QStringLiteral("123"));
}

TEST(Controls, ComboIndexAndItemsSetInCodeRunNothing) {
  QWidget parent;
  ComboBox combo(&parent);
  Counter changes;
  combo.onChange = changes.fn();
  combo.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  combo.setItemIndex(2);
  combo.updateItems({QStringLiteral("a"), QStringLiteral("x")});
  EXPECT_EQ(changes.n, 0);
  // An index beyond the new list is lowered to its last item.
  EXPECT_EQ(combo.itemIndex(), 1);
  EXPECT_EQ(combo.items(), (QStringList{QStringLiteral("a"), QStringLiteral("x")}));
  // Out-of-range indexes select nothing rather than failing.
  combo.setItemIndex(7);
  EXPECT_EQ(combo.itemIndex(), -1);
  // A user's choice runs the handler.
  emit combo.activated(0);
  EXPECT_EQ(changes.n, 1);
}

TEST(Controls, ComboSetItemsSelectsNothingAndAnEqualListChangesNothing) {
  QWidget parent;
  ComboBox combo(&parent);
  const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
  combo.setItems(abc);
  EXPECT_EQ(combo.itemIndex(), -1);
  combo.setItemIndex(1);
  QSignalSpy removed(combo.model(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(combo.model(), &QAbstractItemModel::rowsInserted);
  combo.setItems(abc);  // equal: nothing is rewritten, the choice stays
  EXPECT_EQ(combo.itemIndex(), 1);
  EXPECT_EQ(removed.count() + inserted.count(), 0);
  combo.setItems({QStringLiteral("a"), QStringLiteral("b")});
  EXPECT_EQ(combo.itemIndex(), -1);
  EXPECT_EQ(combo.items(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// A click is a left-button release inside the control; a press alone, another
// button or a release outside is none.
TEST(Controls, LabelAndPanelClickOnLeftReleaseInside) {
  QWidget parent;
  Label label(&parent, QStringLiteral("label"));
  Panel panel(&parent, QStringLiteral("panel"));
  label.setBounds(0, 0, 60, 20);
  panel.setBounds(0, 30, 60, 20);
  Counter labelClicks, panelClicks;
  label.onClick = labelClicks.fn();
  panel.onClick = panelClicks.fn();
  struct Control {
    QWidget* widget;
    Counter* clicks;
  } controls[] = {{&label, &labelClicks}, {&panel, &panelClicks}};
  const QPoint inside(10, 10), outside(90, 10);
  for (const auto& c : controls) {
    SCOPED_TRACE(c.widget->metaObject()->className());
    QTest::mousePress(c.widget, Qt::LeftButton, {}, inside);
    EXPECT_EQ(c.clicks->n, 0) << "a press is no click";
    QTest::mouseRelease(c.widget, Qt::LeftButton, {}, inside);
    EXPECT_EQ(c.clicks->n, 1);
    QTest::mouseClick(c.widget, Qt::RightButton, {}, inside);
    QTest::mouseClick(c.widget, Qt::MiddleButton, {}, inside);
    EXPECT_EQ(c.clicks->n, 1) << "other buttons";
    QTest::mousePress(c.widget, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(c.widget, Qt::LeftButton, {}, outside);
    EXPECT_EQ(c.clicks->n, 1) << "released outside";
  }
}

// A run-once handler clears itself while it runs; what it captured must live
// until it returns.
namespace {

// Marks its destruction in a flag outside any handler, so a handler can look
// without touching its own (perhaps freed) captures.
struct Sentinel {
  ~Sentinel() { destroyed = true; }
  static inline bool destroyed = false;
};

}  // namespace

TEST(Controls, HandlerMayReplaceItselfWhileRunning) {
  static bool destroyedWhileRunning = true;
  QWidget parent;
  static Button* button;
  Button b(&parent, QStringLiteral("once"));
  button = &b;
  Sentinel::destroyed = false;
  auto sentinel = std::make_shared<Sentinel>();
  b.onClick = [sentinel] {
    button->onClick = nullptr;  // runs once
    destroyedWhileRunning = Sentinel::destroyed;
  };
  sentinel.reset();
  b.click();
  EXPECT_FALSE(destroyedWhileRunning);
  EXPECT_TRUE(Sentinel::destroyed);  // gone once the handler returned
  EXPECT_FALSE(static_cast<bool>(b.onClick));
  b.click();  // nothing left to run

  // The same through runGuarded directly.
  static Handler handler;
  Sentinel::destroyed = false;
  sentinel = std::make_shared<Sentinel>();
  handler = [sentinel] {
    handler = [] {};
    destroyedWhileRunning = Sentinel::destroyed;
  };
  sentinel.reset();
  runGuarded("test", handler);
  EXPECT_FALSE(destroyedWhileRunning);
}

TEST(Controls, VisibleIsTheControlsOwnFlag) {
  QWidget parent;  // never shown
  Label label(&parent, QStringLiteral("x"));
  EXPECT_TRUE(label.visible());
  EXPECT_FALSE(label.isVisible());  // not on screen
  label.setVisible(false);
  EXPECT_FALSE(label.visible());
  label.setVisible(true);
  EXPECT_TRUE(label.visible());
}

// A control moved into another box before the window shows appears with it
// (and so repaints when its caption changes).
TEST(Controls, ControlGivenAnotherParentShowsWithTheWindow) {
  QWidget window;
  auto* page = new QWidget(&window);
  auto* box = new GroupBox(page, QStringLiteral(" Box "));
  auto* label = new Label(page, QStringLiteral("File not selected"));
  label->setParent(box);
  label->setVisible(true);
  window.show();
  EXPECT_TRUE(label->visible());
  EXPECT_TRUE(label->isVisible());
  label->setVisible(false);
  EXPECT_FALSE(label->isVisible());
}

TEST(Controls, EditEnterRunsOnFocusByKeyClickOrCodeOnly) {
  Edit edit(nullptr);
  Counter entered;
  edit.onEnter = entered.fn();
  for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::MouseFocusReason, Qt::OtherFocusReason}) {
    QFocusEvent in(QEvent::FocusIn, reason);
    QApplication::sendEvent(&edit, &in);
  }
  EXPECT_EQ(entered.n, 4);
  // Coming back to the window, or closing a popup menu, does not enter it again.
  for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
    QFocusEvent in(QEvent::FocusIn, reason);
    QApplication::sendEvent(&edit, &in);
  }
  EXPECT_EQ(entered.n, 4);
}

TEST(Controls, ProgressBarClampsIntoItsRange) {
  QWidget parent;
  ProgressBar bar(&parent);
  EXPECT_EQ(bar.position(), 0);  // a new bar stands at its minimum
  bar.setMin(0);
  bar.setMax(100);
  const std::pair<int, int> cases[] = {{50, 50}, {150, 100}, {-5, 0}, {100, 100}};
  for (auto [set, shown] : cases) {
    bar.setPosition(set);
    EXPECT_EQ(bar.position(), shown) << set;
  }
}

// Every range change keeps the position inside the range; Qt would show -1.
TEST(Controls, ProgressBarRangeChangesClampThePosition) {
  QWidget parent;
  ProgressBar bar(&parent);
  struct Step {
    const char* what;
    int min, max, position;  // a range bound of -1000 stays as it is
    int shownMin, shownMax, shown;
  } steps[] = {
      {"position 80", -1000, -1000, 80, 0, 100, 80},
      {"max below position", -1000, 50, -1000, 0, 50, 50},
      {"max back up", -1000, 200, -1000, 0, 200, 50},
      {"min above position", 120, -1000, -1000, 120, 200, 120},
      {"max below min", -1000, 100, -1000, 100, 100, 100},
      {"min down, position below", 10, -1000, 5, 10, 100, 10},
      {"negative range", -50, -20, -1000, -50, -20, -20},
  };
  for (const auto& s : steps) {
    if (s.min != -1000) bar.setMin(s.min);
    if (s.max != -1000) bar.setMax(s.max);
    if (s.position != -1000) bar.setPosition(s.position);
    EXPECT_EQ(bar.min(), s.shownMin) << s.what;
    EXPECT_EQ(bar.max(), s.shownMax) << s.what;
    EXPECT_EQ(bar.position(), s.shown) << s.what;
    EXPECT_EQ(bar.value(), s.shown) << s.what;
  }
}

TEST(Controls, MemoKeepsLinesOffScreen) {
  QWidget parent;
  Memo memo(&parent);
  memo.addLine(QStringLiteral("one"));
  memo.addLine(QStringLiteral("two"));
  EXPECT_EQ(memo.lineCount(), 2);
  EXPECT_EQ(memo.lines().at(1), QStringLiteral("two"));
  memo.clearLines();
  EXPECT_EQ(memo.lineCount(), 0);
}

// A shown memo is a list view over its lines: one row per line, appending
// inserts a row (no rebuild of what is there), the view follows the last line
// while it is in sight, and a row in sight paints its text.
TEST(Controls, MemoShowsItsLinesThroughAListView) {
  Memo memo(nullptr);
  memo.resize(300, 200);
  QStringList lines;
  for (int i = 0; i < 100000; ++i) lines.append(QStringLiteral("line %1").arg(i));
  memo.setLines(lines);
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  const QAbstractItemModel* model = memo.model();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->rowCount(), 100000);
  EXPECT_EQ(model->data(model->index(99999, 0)).toString(), QStringLiteral("line 99999"));
  EXPECT_EQ(memo.topLine(), 0);
  EXPECT_EQ(memo.indexAt(QPoint(5, 2)).row(), 0);

  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  memo.addLine(QStringLiteral("appended"));
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 100000);
  EXPECT_EQ(inserted.at(0).at(2).toInt(), 100000);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(memo.lines().back(), QStringLiteral("appended"));
  EXPECT_EQ(memo.topLine(), 0) << "the last line was not in sight: the view stays";

  // At the bottom, appended lines come into sight.
  memo.scrollTo(model->index(memo.lineCount() - 1, 0));
  const int bottom = memo.topLine();
  EXPECT_GT(bottom, 0);
  memo.addLine(QStringLiteral("next"));
  EXPECT_EQ(memo.topLine(), bottom + 1);
  const QModelIndex last = model->index(memo.lineCount() - 1, 0);
  EXPECT_TRUE(memo.viewport()->rect().contains(memo.visualRect(last)));

  // The rows in sight are painted: the first row of a white memo has dark pixels.
  memo.setLines({QStringLiteral("MMMMMMMM"), QString()});
  const QImage image = memo.viewport()->grab().toImage();
  auto darkPixels = [&](int row) {
    int dark = 0;
    const int h = memo.visualRect(model->index(0, 0)).height();
    for (int y = row * h; y < (row + 1) * h; ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    return dark;
  };
  EXPECT_GT(darkPixels(0), 0);
  EXPECT_EQ(darkPixels(1), 0);

  // The columns scroll as far as the longest line reaches, measured anew
  // when the lines are replaced.
  memo.setLines({QString(200, QLatin1Char('W'))});
  const int wide = memo.horizontalScrollBar()->maximum();
  EXPECT_GT(wide, 0);
  memo.setLines({QStringLiteral("W")});
  EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0);
  memo.addLine(QString(400, QLatin1Char('W')));
  EXPECT_GT(memo.horizontalScrollBar()->maximum(), wide);
}

// Changing the last line (a report line growing by a mark a second) keeps
// the view where it is and rebuilds nothing; the columns follow the longest
// line, whichever it is now.
TEST(Controls, MemoChangesItsLastLineInPlace) {
  Memo memo(nullptr);
  memo.resize(300, 200);
  memo.replaceLastLine(QStringLiteral("first"));  // none yet: added
  EXPECT_EQ(memo.lines(), QStringList{QStringLiteral("first")});
  QStringList lines;
  for (int i = 0; i < 500; ++i) lines.append(QStringLiteral("line %1").arg(i));
  memo.setLines(lines);
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  const QAbstractItemModel* model = memo.model();
  memo.scrollTo(model->index(200, 0), QAbstractItemView::PositionAtTop);
  const int top = memo.topLine();
  ASSERT_GT(top, 0);
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(model, &QAbstractItemModel::modelReset);
  memo.replaceLastLine(memo.lines().back() + QLatin1Char('.'));
  EXPECT_EQ(memo.lines().back(), QStringLiteral("line 499."));
  EXPECT_EQ(memo.lineCount(), 500);
  EXPECT_EQ(memo.topLine(), top);
  EXPECT_EQ(reset.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 499);

  memo.replaceLastLine(QString(300, QLatin1Char('W')));
  const int wide = memo.horizontalScrollBar()->maximum();
  EXPECT_GT(wide, 0);
  memo.replaceLastLine(QStringLiteral("short"));
  EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(memo.topLine(), top);
}

TEST(Colour, SystemOrderIsLowByteRed) {
  struct Case {
    Colour value;
    int r, g, b;
  } cases[] = {{0xAFAFFF, 255, 175, 175}, {0x0000FF, 255, 0, 0}, {0xFF0000, 0, 0, 255}, {0x00FF00, 0, 255, 0}, {0x7F00FF, 255, 0, 127}};
  for (const auto& c : cases) {
    const QColor q = toQColor(c.value);
    EXPECT_EQ(q.red(), c.r);
    EXPECT_EQ(q.green(), c.g);
    EXPECT_EQ(q.blue(), c.b);
    EXPECT_EQ(fromQColor(q), c.value);
    EXPECT_EQ(rgbColour(c.r, c.g, c.b), c.value);
  }
  EXPECT_EQ(clBadInput, rgbColour(255, 175, 175));
}

TEST(Dialogs, RecorderCapturesTextCaptionAndOrder) {
  DialogRecorder rec;
  setApplicationTitle(QStringLiteral("DLV analyzer"));
  rec.answers.push_back(MsgResult::No);
  showMessage(QStringLiteral("  first"));
  const MsgResult answer = messageBox(QStringLiteral("second?"), QStringLiteral("WARNING!"), MsgButtons::YesNo, MsgIcon::Warning);
  EXPECT_EQ(answer, MsgResult::No);
  ASSERT_EQ(rec.messages.size(), 2u);
  EXPECT_EQ(rec.messages[0].text, QStringLiteral("  first"));
  EXPECT_EQ(rec.messages[0].caption, QStringLiteral("DLV analyzer"));
  EXPECT_EQ(rec.messages[0].buttons, MsgButtons::Ok);
  EXPECT_EQ(rec.messages[1].text, QStringLiteral("second?"));
  EXPECT_EQ(rec.messages[1].caption, QStringLiteral("WARNING!"));
  EXPECT_EQ(rec.messages[1].icon, MsgIcon::Warning);
  // Without scripted answers a file dialog is cancelled.
  EXPECT_FALSE(dialogs().fileDialog({}).has_value());
}

// A question nobody scripted fails the test, and the answer is the one that
// changes nothing.
TEST(Dialogs, RecorderFailsAnUnscriptedQuestionAndAnswersNo) {
  DialogRecorder rec;
  static MsgResult answer;
  EXPECT_NONFATAL_FAILURE(answer = messageBox(QStringLiteral("Delete the file?"), QString(), MsgButtons::YesNo, MsgIcon::Question),
                          "Delete the file?");
  EXPECT_EQ(answer, MsgResult::No);
  EXPECT_NONFATAL_FAILURE(answer = messageBox(QStringLiteral("Overwrite?"), QString(), MsgButtons::OkCancel, MsgIcon::Warning), "Overwrite?");
  EXPECT_EQ(answer, MsgResult::Cancel);
  // A plain message needs no answer.
  showMessage(QStringLiteral("done"));
  EXPECT_EQ(rec.messages.size(), 3u);
}

// Lines appended while the memo is hidden (a result buffer of a page not in
// front) are laid out when it is shown: the view still follows the last line
// it was following, and the columns reach the longest line appended.
// Replacing the last line keeps the view where it is (a report whose last
// line grows every second is read while it grows) and follows its width both
// ways; an empty memo gets the line.
TEST(Controls, MemoReplacesItsLastLineInPlace) {
  Memo empty(nullptr);
  empty.replaceLastLine(QStringLiteral("only"));
  EXPECT_EQ(empty.lines(), QStringList{QStringLiteral("only")});

  Memo memo(nullptr);
  memo.resize(300, 200);
  for (int i = 0; i < 200; ++i) memo.addLine(QStringLiteral("line %1").arg(i));
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  memo.verticalScrollBar()->setValue(50);
  memo.replaceLastLine(QString(300, QLatin1Char('W')));
  EXPECT_EQ(memo.lineCount(), 200);
  EXPECT_EQ(memo.lines().at(199), QString(300, QLatin1Char('W')));
  EXPECT_EQ(memo.lines().at(198), QStringLiteral("line 198"));
  EXPECT_EQ(memo.topLine(), 50);
  EXPECT_GT(memo.horizontalScrollBar()->maximum(), 0) << "the long line can be scrolled to";
  memo.replaceLastLine(QStringLiteral("short"));
  EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0) << "nothing wider than the view is left";

  // Hidden, it is laid out when shown again.
  memo.hide();
  memo.replaceLastLine(QString(300, QLatin1Char('W')));
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  EXPECT_GT(memo.horizontalScrollBar()->maximum(), 0);
}

TEST(Controls, MemoLaysOutLinesAppendedWhileHiddenWhenShown) {
  Memo memo(nullptr);
  memo.resize(300, 200);
  memo.setLines({QStringLiteral("first")});
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  memo.hide();
  for (int i = 0; i < 1000; ++i) memo.addLine(QStringLiteral("line %1").arg(i));
  memo.addLine(QString(200, QLatin1Char('W')));
  EXPECT_EQ(memo.lineCount(), 1002);
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  const QModelIndex last = memo.model()->index(memo.lineCount() - 1, 0);
  const QRect row = memo.visualRect(last);
  EXPECT_TRUE(row.top() >= 0 && row.bottom() < memo.viewport()->height()) << "the last row is in sight";
  EXPECT_GT(memo.horizontalScrollBar()->maximum(), 0);

  // Scrolled up, it stays where it was.
  memo.verticalScrollBar()->setValue(0);
  memo.hide();
  for (int i = 0; i < 100; ++i) memo.addLine(QStringLiteral("more %1").arg(i));
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  EXPECT_EQ(memo.topLine(), 0);
  EXPECT_EQ(memo.verticalScrollBar()->maximum(), memo.lineCount() - (memo.verticalScrollBar()->pageStep()));
}

TEST(Controls, EachControlClassIsItsOwnTypeToQtCasts) {
  // A panel and a label are both QLabels; a search for one kind must never
  // hand out the other (its members would run on the wrong object).
  QWidget parent;
  std::vector<QObject*> made = {new Label(&parent),     new Panel(&parent),    new Edit(&parent),
                                new ComboBox(&parent),  new CheckBox(&parent), new RadioButton(&parent),
                                new GroupBox(&parent),  new Button(&parent),   new ProgressBar(&parent),
                                new ScrollBox(&parent), new Memo(&parent)};
  const std::vector<QObject* (*)(QObject*)> casts = {
      [](QObject* o) -> QObject* { return qobject_cast<Label*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<Panel*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<Edit*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<ComboBox*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<CheckBox*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<RadioButton*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<GroupBox*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<Button*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<ProgressBar*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<ScrollBox*>(o); },
      [](QObject* o) -> QObject* { return qobject_cast<Memo*>(o); },
  };
  for (std::size_t c = 0; c < casts.size(); ++c)
    for (std::size_t m = 0; m < made.size(); ++m)
      EXPECT_EQ(casts[c](made[m]) != nullptr, c == m) << "cast " << c << " of control " << m;
  EXPECT_EQ(parent.findChildren<Label*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
  EXPECT_EQ(parent.findChildren<Panel*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}
