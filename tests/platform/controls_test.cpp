// Event semantics of the controls: what runs a handler and what does not.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "fakes/dialog_recorder.h"
#include "platform/colour.h"
#include "platform/controls.h"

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
  edit.setTextIfChanged(QStringLiteral("1.5"));
  EXPECT_EQ(changes.n, 1);
  edit.setTextIfChanged(QStringLiteral("1.5"));
  EXPECT_EQ(changes.n, 1);
  edit.setText(QStringLiteral("2"));
  EXPECT_EQ(changes.n, 2);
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

TEST(Controls, ProgressBarClampsIntoItsRange) {
  QWidget parent;
  ProgressBar bar(&parent);
  bar.setRange(0, 100);
  const std::pair<int, int> cases[] = {{50, 50}, {150, 100}, {-5, 0}, {100, 100}};
  for (auto [set, shown] : cases) {
    bar.setPosition(set);
    EXPECT_EQ(bar.position(), shown) << set;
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
  // Without scripted answers a question is answered Yes, a file dialog cancelled.
  EXPECT_EQ(messageBox(QStringLiteral("q"), QString(), MsgButtons::YesNo, MsgIcon::None), MsgResult::Yes);
  EXPECT_FALSE(dialogs().fileDialog({}).has_value());
}
