#pragma once
// Whether a message of result files (a wait's box, the notice that every
// line is written) lists a file, as such messages list them: its folder on
// a line of its own ("In the folder F:"), and its name on its channel's line
// after it ("Channel no. 4: a.txt, b.txt"), in the message table's
// language now.
#include <QString>
#include <QStringList>

#include "lang/captions.h"

// `channel` 0: of any channel.
inline bool listsFile(const QString& text, int channel, const QString& path) {
  const bool ru = messageLanguage() == 1;
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString folder = path.left(std::max<qsizetype>(slash, 1)), name = path.mid(slash + 1);
  const QStringList lines = text.split(u'\n');
  const QString folderLine = (ru ? QStringLiteral("В папке %1:") : QStringLiteral("In the folder %1:")).arg(folder);
  const QString word = ru ? QStringLiteral("Канал № ") : QStringLiteral("Channel no. ");
  const QString channelLine = channel > 0 ? word + QString::number(channel) + QStringLiteral(": ") : word;
  bool inFolder = false;
  for (const QString& line : lines) {
    if (line.startsWith(ru ? QStringLiteral("В папке ") : QStringLiteral("In the folder "))) inFolder = line == folderLine;
    if (!inFolder || !line.startsWith(channelLine)) continue;
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon > 0 && line.mid(colon + 2).split(QStringLiteral(", ")).contains(name)) return true;
  }
  return false;
}
