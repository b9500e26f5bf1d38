#include "platform/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QSet>

#include "platform/file_filter.h"

namespace plat {

namespace {

class QtDialogHost : public DialogHost {
 public:
  MsgResult message(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon) override {
    // A failure that repeats on every tick does not stack a new box on an
    // open one with the same text.
    const QString key = caption + QLatin1Char('\x01') + text;
    if (open_.contains(key)) return buttons == MsgButtons::Ok ? MsgResult::Ok : (buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel);
    open_.insert(key);
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
      case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
      case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
      case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
      case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
      case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    const int r = box.exec();
    open_.remove(key);
    switch (r) {
      case QMessageBox::Yes: return MsgResult::Yes;
      case QMessageBox::No: return MsgResult::No;
      case QMessageBox::Cancel: return MsgResult::Cancel;
      default: return buttons == MsgButtons::YesNo ? MsgResult::No : (buttons == MsgButtons::OkCancel && r != QMessageBox::Ok ? MsgResult::Cancel : MsgResult::Ok);
    }
  }

  std::optional<QString> fileDialog(const FileDialogRequest& rq) override {
    const QString start = rq.fileName.isEmpty() ? rq.initialDir : (rq.initialDir.isEmpty() ? rq.fileName : rq.initialDir + QLatin1Char('/') + rq.fileName);
    const QString path = rq.save ? QFileDialog::getSaveFileName(QApplication::activeWindow(), rq.title, start, toQtFilter(rq.filter))
                                 : QFileDialog::getOpenFileName(QApplication::activeWindow(), rq.title, start, toQtFilter(rq.filter));
    if (path.isEmpty()) return std::nullopt;
    return path;
  }

  std::optional<Colour> colourDialog(Colour initial) override {
    const QColor c = QColorDialog::getColor(toQColor(initial), QApplication::activeWindow());
    if (!c.isValid()) return std::nullopt;
    return fromQColor(c);
  }

 private:
  QSet<QString> open_;
};

QtDialogHost& qtHost() {
  static QtDialogHost host;
  return host;
}

DialogHost* g_host = nullptr;
QString g_title;

}  // namespace

DialogHost& dialogs() { return g_host ? *g_host : qtHost(); }
void setDialogHost(DialogHost* host) { g_host = host; }

void setApplicationTitle(const QString& title) { g_title = title; }
QString applicationTitle() { return g_title; }

void showMessage(const QString& text) { dialogs().message(text, g_title, MsgButtons::Ok, MsgIcon::None); }

MsgResult messageBox(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon) {
  return dialogs().message(text, caption, buttons, icon);
}

}  // namespace plat
