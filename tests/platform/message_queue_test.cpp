// Plain messages raised inside socket and timer handlers wait until the
// handler has returned, so a box never stops a link or a tick; questions are
// asked where they are raised.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "fakes/dialog_recorder.h"
#include "fakes/loopback_server.h"
#include "fakes/open_boxes.h"
#include "platform/client_socket.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/timer.h"
#include "platform/window_close.h"

// The socket case listens on 127.0.0.110, port 5003.

namespace {

using fakes::waitUntil;

bool boxOnScreen() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
  return false;
}

// The notices on screen (boxes of no modality).
QList<QMessageBox*> noticesOnScreen() {
  QList<QMessageBox*> open;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowModality() == Qt::NonModal) open << box;
  return open;
}

// Once the next modal box is on screen, runs `whileOpen` and presses the
// box's OK; for as long as the timer returned lives.
std::unique_ptr<QTimer> pressOkOnceOpen(std::function<void()> whileOpen) {
  auto poll = std::make_unique<QTimer>();
  QObject::connect(poll.get(), &QTimer::timeout, [timer = poll.get(), whileOpen = std::move(whileOpen)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    timer->stop();
    whileOpen();
    box->button(QMessageBox::Ok)->click();
  });
  poll->start(5);
  return poll;
}

TEST(MessageQueue, PlainMessagesOfAnEventHandlerWaitForItsEndQuestionsDoNot) {
  DialogRecorder rec;
  rec.answers.push_back(plat::MsgResult::Yes);
  plat::runEventHandler("tick", [&] {
    plat::showMessage(QStringLiteral("A"));
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(
        plat::messageBox(QStringLiteral("Q?"), QStringLiteral("c"), plat::MsgButtons::YesNo, plat::MsgIcon::Question),
        plat::MsgResult::Yes);
    EXPECT_EQ(rec.texts(), std::vector<QString>{QStringLiteral("Q?")});
    plat::showMessage(QStringLiteral("B"));
    plat::showMessage(QStringLiteral("A"));  // still waiting: not queued twice
    plat::runEventHandler("nested", [] { plat::showMessage(QStringLiteral("C")); });
    EXPECT_EQ(plat::queuedMessageCount(), 3);
  });
  // Shown from the event loop, not from the end of the handler.
  EXPECT_EQ(rec.texts(), std::vector<QString>{QStringLiteral("Q?")});
  ASSERT_TRUE(waitUntil([&] { return rec.messages.size() >= 4; }));
  waitUntil([&] { return rec.messages.size() > 4; }, 50);
  EXPECT_EQ(rec.texts(), (std::vector<QString>{"Q?", "A", "B", "C"}));
  EXPECT_EQ(plat::queuedMessageCount(), 0);

  // A control's handler (a person's click) shows its message at once.
  rec.messages.clear();
  plat::runGuarded("click", [] { plat::showMessage(QStringLiteral("D")); });
  EXPECT_EQ(rec.texts(), std::vector<QString>{QStringLiteral("D")});
}

// A handler that raises another text every time cannot grow the queue
// without bound: the first hundred wait, the rest are dropped.
TEST(MessageQueue, AtMostAHundredMessagesWait) {
  DialogRecorder rec;
  for (int tick = 0; tick < 3; ++tick)
    plat::runEventHandler("tick", [tick] {
      for (int k = 0; k < 50; ++k) plat::showMessage(QStringLiteral("failure %1").arg(tick * 50 + k));
    });
  EXPECT_EQ(plat::queuedMessageCount(), 100);
  ASSERT_TRUE(waitUntil([&] { return rec.messages.size() >= 100; }));
  waitUntil([&] { return rec.messages.size() > 100; }, 50);
  ASSERT_EQ(rec.messages.size(), 100u);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(rec.messages[static_cast<size_t>(k)].text, QStringLiteral("failure %1").arg(k));
  EXPECT_EQ(plat::queuedMessageCount(), 0);
  // Once shown, the queue takes messages again.
  plat::runEventHandler("tick", [] { plat::showMessage(QStringLiteral("later")); });
  ASSERT_TRUE(waitUntil([&] { return rec.messages.size() > 100; }));
  EXPECT_EQ(rec.messages.back().text, QStringLiteral("later"));
}

TEST(MessageQueue, ATimerKeepsTickingWhileItsBoxIsOpen) {
  fakes::OpenBoxes boxes;
  int ticks = 0;
  bool boxInsideHandler = false;
  plat::Timer timer(nullptr, 10, true, "tick");
  timer.onTimer = [&] {
    ++ticks;
    // A failure that repeats on every tick, and another message once.
    if (ticks >= 3 && ticks <= 40) plat::showMessage(QStringLiteral("first"));
    if (ticks == 3) {
      plat::showMessage(QStringLiteral("second"));
      boxInsideHandler = boxOnScreen();  // the handler goes on to its end first
    }
  };
  int queuedWhileOpen = -1;
  boxes.whileOpen = [&](QMessageBox&, int index) {
    if (index != 0) return;
    EXPECT_TRUE(waitUntil([&] { return ticks >= 45; })) << ticks << " ticks";
    queuedWhileOpen = plat::queuedMessageCount();
  };
  ASSERT_TRUE(waitUntil([&] { return boxes.texts.size() >= 2; }));
  waitUntil([&] { return boxes.texts.size() > 2; }, 100);
  EXPECT_EQ(boxes.texts, (QStringList{"first", "second"}));
  EXPECT_EQ(queuedWhileOpen, 1);  // the repeats of the open box were not queued
  EXPECT_FALSE(boxInsideHandler);
}

TEST(MessageQueue, ASocketKeepsAnsweringWhileTheBoxOfItsReadHandlerIsOpen) {
  fakes::OpenBoxes boxes;
  fakes::LoopbackServer server(QStringLiteral("127.0.0.110"));
  ASSERT_TRUE(server.isListening());
  plat::ClientSocket socket;
  socket.setAddress(QStringLiteral("127.0.0.110"));
  socket.setPort(5003);
  int reads = 0;
  socket.onRead = [&](plat::ClientSocket& s) {
    QByteArray buf(4096, '\0');
    buf.truncate(s.receiveBuf(buf.data(), buf.size()));
    if (++reads == 1) plat::showMessage(QStringLiteral("write failed"));
    const QByteArray answer = "ack " + buf;
    s.sendBuf(answer.constData(), static_cast<int>(answer.size()));
  };
  socket.open();
  ASSERT_TRUE(waitUntil([&] { return server.hasClient() && socket.isConnected(); }));

  qint64 slowest = 0;
  int answered = 0;
  boxes.whileOpen = [&](QMessageBox&, int) {
    for (int k = 0; k < 10; ++k) {
      server.clearReceived();
      const QByteArray ping = "ping" + QByteArray::number(k);
      QElapsedTimer clock;
      clock.start();
      server.send(ping);
      if (!waitUntil([&] { return server.received() == "ack " + ping; }, fakes::kStalledMs)) break;
      slowest = std::max(slowest, clock.elapsed());
      ++answered;
    }
  };
  ASSERT_TRUE(server.send("first"));
  ASSERT_TRUE(waitUntil([&] { return boxes.texts.size() >= 1; }));
  EXPECT_EQ(boxes.texts, QStringList{"write failed"});
  EXPECT_EQ(answered, 10) << "slowest answer " << slowest << " ms";
}

// A message of one matter grows while its box waits or is on screen: one
// box, showing what the matter holds by then; once it is closed, the
// matter is not shown again by a replacement alone. Queued from a handler
// and shown at once from a click, through Qt's host (the open box's own
// text changes) and through the recorder.
TEST(MessageQueue, AMattersBoxGrowsInPlaceInsteadOfStackingAnother) {
  const QString key = QStringLiteral("drive gone");
  {
    DialogRecorder rec;
    plat::runEventHandler("tick", [&] {
      plat::showMessageOf(key, QStringLiteral("channel 1"));
      plat::showMessage(QStringLiteral("other"));
      plat::showMessageOf(key, QStringLiteral("channels 1, 2"));
      EXPECT_TRUE(plat::replaceMessageOf(key, QStringLiteral("channels 1, 2, 3")));
      EXPECT_FALSE(plat::replaceMessageOf(QStringLiteral("no such matter"), QStringLiteral("x")));
      EXPECT_EQ(plat::queuedMessageCount(), 2);
    });
    // Grown while on screen too.
    rec.whileShown = [&] {
      if (rec.messages.size() == 1) {
        EXPECT_TRUE(plat::replaceMessageOf(key, QStringLiteral("channels 1, 2, 3, 12")));
      }
    };
    ASSERT_TRUE(waitUntil([&] { return rec.messages.size() >= 2; }));
    waitUntil([&] { return rec.messages.size() > 2; }, 50);
    EXPECT_EQ(rec.texts(), (std::vector<QString>{"channels 1, 2, 3, 12", "other"}));
    EXPECT_FALSE(plat::replaceMessageOf(key, QStringLiteral("later")));
    EXPECT_EQ(rec.messages.size(), 2u);
  }
  fakes::OpenBoxes boxes;
  QString seen;
  boxes.whileOpen = [&](QMessageBox& box, int) {
    EXPECT_TRUE(plat::replaceMessageOf(key, QStringLiteral("grown")));
    seen = box.text();
  };
  plat::runGuarded("click", [&] { plat::showMessageOf(key, QStringLiteral("first")); });
  EXPECT_EQ(seen, QStringLiteral("grown"));
  EXPECT_EQ(boxes.texts, QStringList{"first"});
  EXPECT_FALSE(plat::replaceMessageOf(key, QStringLiteral("closed")));
}

// A notice stops nothing: shown at once, also from inside a timer's
// handler (nothing waits for it), with no modality, so the window under it
// takes its close; shown again it changes its text in place; withdrawn it
// goes. Through Qt's host and through the recorder alike.
TEST(MessageQueue, ANoticeStopsNothingAndGoesWhenWithdrawn) {
  QMainWindow window;
  window.resize(320, 200);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
  auto notices = [] {
    QList<QMessageBox*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) open << box;
    return open;
  };
  plat::runEventHandler("tick", [] { plat::showNotice(QStringLiteral("k"), QStringLiteral("storage gone")); });
  ASSERT_EQ(notices().size(), 1) << "not shown at once";
  EXPECT_EQ(notices()[0]->text(), QStringLiteral("storage gone"));
  EXPECT_EQ(plat::queuedMessageCount(), 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the notice blocks the window";
  plat::closeAskedByWindowSystem(&window);
  EXPECT_FALSE(plat::closeWaiting(&window));
  plat::showNotice(QStringLiteral("k"), QStringLiteral("storage gone"));
  plat::showNotice(QStringLiteral("k"), QStringLiteral("storage still gone"));
  ASSERT_EQ(notices().size(), 1) << "a notice stacked on its own";
  EXPECT_EQ(notices()[0]->text(), QStringLiteral("storage still gone"));
  // Another notice follows once this one goes.
  plat::showNotice(QStringLiteral("other"), QStringLiteral("another"));
  EXPECT_EQ(notices().size(), 1);
  plat::withdrawNotice(QStringLiteral("k"));
  ASSERT_TRUE(waitUntil([&] { return notices().size() == 1 && notices()[0]->text() == QStringLiteral("another"); }));
  plat::withdrawNotices();
  EXPECT_TRUE(waitUntil([&] { return notices().isEmpty(); }));
  EXPECT_TRUE(window.isVisible());

  // The recorder sees the same: shown, its texts, withdrawn.
  DialogRecorder rec;
  plat::showNotice(QStringLiteral("k"), QStringLiteral("a"));
  plat::showNotice(QStringLiteral("k"), QStringLiteral("b"));
  plat::withdrawNotice(QStringLiteral("k"));
  plat::withdrawNotice(QStringLiteral("k"));
  plat::showNotice(QStringLiteral("k"), QStringLiteral("c"));
  ASSERT_EQ(rec.notices.size(), 2u);
  EXPECT_EQ(rec.notices[0].texts, (std::vector<QString>{"a", "b"}));
  EXPECT_TRUE(rec.notices[0].withdrawn);
  EXPECT_EQ(rec.notices[1].texts, std::vector<QString>{"c"});
  EXPECT_FALSE(rec.notices[1].withdrawn);
  EXPECT_TRUE(rec.messages.empty());
  plat::withdrawNotices();
  EXPECT_TRUE(rec.notices[1].withdrawn);
}

// A notice that tells what came after the boxes before it (every line
// written, after the box that says files were mended) waits for them: not
// shown while a box is queued or on screen, shown once the last of them is
// closed. Through Qt's host and through the recorder alike.
TEST(MessageQueue, ANoticeInTheOrderOfThingsComesAfterTheBoxesBeforeIt) {
  QMainWindow window;
  window.resize(320, 200);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
  const auto visibleNotices = [] { return noticesOnScreen().size(); };
  // A box shown at once (a person's click, no handler's queue): of a matter,
  // or a plain one.
  const struct {
    const char* what;
    std::function<void()> show;
  } shownAtOnce[] = {
      {"a box of a matter", [] { plat::showMessageOf(QStringLiteral("mended"), QStringLiteral("files mended")); }},
      {"a plain box", [] { plat::showMessage(QStringLiteral("files mended")); }},
  };
  for (const auto& c : shownAtOnce) {
    SCOPED_TRACE(c.what);
    qsizetype shownWhileOpen = -1;
    const auto poll = pressOkOnceOpen([&] {
      plat::showNoticeAfterMessages(QStringLiteral("written"), QStringLiteral("all written"));
      shownWhileOpen = visibleNotices();
    });
    plat::runGuarded("click", c.show);
    EXPECT_EQ(shownWhileOpen, 0) << "the notice came while the box before it was open";
    EXPECT_EQ(visibleNotices(), 1) << "the notice never came";
    plat::withdrawNotices();
    EXPECT_TRUE(waitUntil([&] { return visibleNotices() == 0; }));
  }
  // With no box, at once.
  plat::showNoticeAfterMessages(QStringLiteral("other"), QStringLiteral("another"));
  EXPECT_EQ(visibleNotices(), 1);
  plat::withdrawNotices();
  EXPECT_TRUE(waitUntil([&] { return visibleNotices() == 0; }));

  // Queued boxes of a handler: the notice raised with them comes after the
  // last; one withdrawn meanwhile never comes.
  DialogRecorder rec;
  std::vector<size_t> noticesAtBoxes;
  rec.whileShown = [&] { noticesAtBoxes.push_back(rec.notices.size()); };
  plat::runEventHandler("tick", [] {
    plat::showMessage(QStringLiteral("box 1"));
    plat::showNoticeAfterMessages(QStringLiteral("written"), QStringLiteral("all written"));
    plat::showNoticeAfterMessages(QStringLiteral("gone"), QStringLiteral("withdrawn before it came"));
    plat::showMessage(QStringLiteral("box 2"));
    plat::withdrawNotice(QStringLiteral("gone"));
  });
  EXPECT_TRUE(rec.notices.empty());
  ASSERT_TRUE(waitUntil([&] { return !rec.notices.empty(); }));
  EXPECT_EQ(rec.texts(), (std::vector<QString>{"box 1", "box 2"}));
  EXPECT_EQ(noticesAtBoxes, (std::vector<size_t>{0, 0}));
  ASSERT_EQ(rec.notices.size(), 1u);
  EXPECT_EQ(rec.notices[0].texts, std::vector<QString>{"all written"});
  plat::withdrawNotices();
}

// Notices that come together (the lines of several troubles written, told
// once the box before them is closed) are read in the order they came: one
// on screen at a time, the first first; each goes at its own OK and the
// next comes a step away from where it was, so a person sees another box
// came. One withdrawn while it waits never comes; one whose text changed
// while it waited shows its latest.
TEST(MessageQueue, NoticesThatComeTogetherAreReadOneAtATimeInTheOrderTheyCame) {
  QMainWindow window;
  window.resize(320, 200);
  window.show();
  ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
  const auto shown = noticesOnScreen;
  const auto poll = pressOkOnceOpen([] {
    plat::showNoticeAfterMessages(QStringLiteral("written 1"), QStringLiteral("channel 1 written"));
    plat::showNoticeAfterMessages(QStringLiteral("written 2"), QStringLiteral("channel 2 half written"));
    plat::showNoticeAfterMessages(QStringLiteral("gone"), QStringLiteral("withdrawn before its turn"));
    plat::showNoticeAfterMessages(QStringLiteral("written 3"), QStringLiteral("channel 3 written"));
    plat::showNoticeAfterMessages(QStringLiteral("written 2"), QStringLiteral("channel 2 written"));
    plat::withdrawNotice(QStringLiteral("gone"));
  });
  plat::runGuarded("click", [] { plat::showMessageOf(QStringLiteral("mended"), QStringLiteral("files mended")); });

  QStringList read;
  QPoint before;
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(waitUntil([&] { return !shown().isEmpty(); })) << "notice " << k + 1 << " never came";
    (void)waitUntil([&] { return shown().size() > 1; }, 100);
    ASSERT_EQ(shown().size(), 1) << "notices stacked on each other";
    const QPointer<QMessageBox> box = shown().front();
    read << box->text();
    if (k > 0) {
      EXPECT_NE(box->pos(), before) << "notice " << k + 1 << " came where the one before it was";
    }
    before = box->pos();
    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(box && box->isVisible()) << "its OK left notice " << k + 1 << " on screen";
  }
  EXPECT_EQ(read, (QStringList{"channel 1 written", "channel 2 written", "channel 3 written"}));
  (void)waitUntil([&] { return !shown().isEmpty(); }, 100);
  EXPECT_TRUE(shown().isEmpty());
  plat::withdrawNotices();
}

}  // namespace
