#pragma once
// Message boxes and file and colour dialogs, all shown through one host.
// Tests install a recording host with scripted answers, so no test blocks on a
// modal window.
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/colour.h"

namespace plat {

enum class MsgButtons { Ok, YesNo, OkCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgResult { Ok, Cancel, Yes, No };

struct FileDialogRequest {
  bool save = false;
  QString title;
  QString filter;      // "Firmware (*.bin)|*.bin|Firmware (*.fmw)|*.fmw"
  QString initialDir;
  QString fileName;    // suggested name
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual MsgResult message(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon) = 0;
  // The chosen path, or nothing when cancelled.
  virtual std::optional<QString> fileDialog(const FileDialogRequest& request) = 0;
  virtual std::optional<Colour> colourDialog(Colour initial) = 0;
};

// The host in use: Qt's dialogs unless a test installed another.
DialogHost& dialogs();
// Installs a host (not owned); nullptr restores the Qt host.
void setDialogHost(DialogHost* host);

// The application title shown as the caption of plain messages.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// A plain message box with OK, titled with the application title.
void showMessage(const QString& text);
// A question or message with the given caption, buttons and icon.
MsgResult messageBox(const QString& text, const QString& caption, MsgButtons buttons, MsgIcon icon);

}  // namespace plat
