#pragma once
// A dialog host for tests: records every message (text, caption, buttons,
// icon, in order) and every notice (shown, its text changed, withdrawn), and
// answers questions and file and colour dialogs from
// scripted replies, so no test blocks on a modal window. A question without a
// scripted answer fails the test and is answered No (or Cancel): a test that
// meets a question it did not expect never goes on down the destructive path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/dialogs.h"

struct RecordedMessage {
  QString text;
  QString caption;
  plat::MsgButtons buttons;
  plat::MsgIcon icon;
};

// A notice from its showing to its withdrawal: the texts it had, in order.
struct RecordedNotice {
  QString key;
  QString caption;
  std::vector<QString> texts;
  bool withdrawn = false;
  bool closed = false;  // a person closed it (closeNotice)
};

class DialogRecorder : public plat::DialogHost {
 public:
  DialogRecorder() { plat::setDialogHost(this); }
  // The messages still queued were raised while it recorded: they are
  // never shown to another test's recorder.
  ~DialogRecorder() override {
    plat::dropQueuedMessages();
    plat::setDialogHost(nullptr);
  }

  std::vector<RecordedMessage> messages;
  std::vector<RecordedNotice> notices;  // in the order shown; one shown again after its withdrawal is a new entry
  std::vector<plat::FileDialogRequest> fileRequests;
  std::deque<plat::MsgResult> answers;             // for questions, in order
  std::deque<std::optional<QString>> fileAnswers;  // default: cancelled
  std::deque<int> filterAnswers;                   // the filter chosen with each; default: the first
  std::deque<std::optional<plat::Colour>> colourAnswers;
  // Runs while a question is open, before it is answered: what the event
  // loop of a real box may do meanwhile (a tick, a link).
  std::function<void()> whileAsked;
  // The same while a plain message is on screen.
  std::function<void()> whileShown;
  // Lists the folder a file dialog opens in on the window's thread (off by
  // default): a folder whose storage does not answer holds the dialog, and
  // the window, so a test tells that no dialog is opened on such a folder.
  bool listsFolder = false;

  plat::MsgResult message(const QString& text, const QString& caption, plat::MsgButtons buttons, plat::MsgIcon icon) override {
    messages.push_back({text, caption, buttons, icon});
    if (buttons == plat::MsgButtons::Ok) {
      if (whileShown) whileShown();
      return plat::MsgResult::Ok;
    }
    if (whileAsked) whileAsked();
    if (!answers.empty()) {
      auto a = answers.front();
      answers.pop_front();
      return a;
    }
    ADD_FAILURE() << "unscripted question: \"" << text.toStdString() << "\" (" << caption.toStdString() << ")";
    return buttons == plat::MsgButtons::YesNo ? plat::MsgResult::No : plat::MsgResult::Cancel;
  }
  std::optional<QString> fileDialog(const plat::FileDialogRequest& rq) override {
    fileRequests.push_back(rq);
    if (listsFolder) {
      QString folder = rq.initialDir;
      if (folder.isEmpty()) folder = rq.fileName.isEmpty() ? QDir::currentPath() : QFileInfo(rq.fileName).absolutePath();
      (void)QDir(folder).entryList();
    }
    chosenFilter_ = 0;
    if (!filterAnswers.empty()) {
      chosenFilter_ = filterAnswers.front();
      filterAnswers.pop_front();
    }
    std::optional<QString> answer;
    if (!fileAnswers.empty()) {
      answer.swap(fileAnswers.front());
      fileAnswers.pop_front();
    }
    return answer;
  }
  void notice(const QString& key, const QString& text, const QString& caption) override {
    RecordedNotice* n = shown(key);
    if (!n) n = &notices.emplace_back(RecordedNotice{key, caption, {}, false});
    n->caption = caption;
    if (n->texts.empty() || n->texts.back() != text) n->texts.push_back(text);
  }
  // A box on screen (inside whileShown) given another text: the recorded
  // message reads as the box does now.
  void replaceMessage(const QString& shown, const QString& caption, const QString& text) override {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
      if (it->text == shown && it->caption == caption) {
        it->text = text;
        return;
      }
  }
  void withdrawNotice(const QString& key) override {
    // A notice a person closed is withdrawn too (its box is gone already).
    for (auto& n : notices)
      if (n.key == key) n.withdrawn = true;
  }
  // A person closes the notice of `key` on screen: shown again, it is a new
  // notice (a box on screen anew), as with Qt's.
  void closeNotice(const QString& key) {
    if (RecordedNotice* n = shown(key)) n->closed = true;
  }
  // The notice of `key` on screen now, or nullptr.
  RecordedNotice* shown(const QString& key) {
    for (auto& n : notices)
      if (n.key == key && !n.withdrawn && !n.closed) return &n;
    return nullptr;
  }
  int chosenFilter() const override { return chosenFilter_; }
  std::optional<plat::Colour> colourDialog(plat::Colour) override {
    if (colourAnswers.empty()) return std::nullopt;
    auto a = colourAnswers.front();
    colourAnswers.pop_front();
    return a;
  }
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }

 private:
  int chosenFilter_ = 0;
};
