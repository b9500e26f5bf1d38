// The fixed caption, dialog and list texts of both languages, as data.
#include <QSet>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "lang/captions.h"
#include "lang/storage_words.h"
#include "platform/cp1251.h"

namespace {

bool isBoxName(const QString& name) { return name.startsWith(QLatin1String("GroupB")) || name.startsWith(QLatin1String("GrpB")); }

}  // namespace

TEST(Captions, RowsAreUniqueAndCountedPerPage) {
  const auto& rows = CaptionTexts();
  QSet<QString> names;
  for (const CaptionText& r : rows) {
    EXPECT_FALSE(names.contains(r.name)) << qPrintable(r.name);
    names.insert(r.name);
  }
  // 8 page names, 26 "Tasks" rows besides the model-dependent box, 48 of the
  // channel panels, 114 of four data pages,
  // 113 "Settings" and the calibrator switch's link controls (3), 331
  // "Condition", 24 "Postprocessing".
  EXPECT_EQ(rows.size(), size_t(82 + 114 + 113 + 3 + 331 + 24));
}

TEST(Captions, BoxCaptionsKeepOneBlankAtEachEndAndNoOtherCaptionHasOne) {
  std::vector<CaptionText> rows = CaptionTexts();
  rows.push_back(kChannelModeCaption);
  rows.push_back(kInstrumentModeCaption);
  for (const CaptionText& r : rows) {
    for (const QString& t : {r.english, r.russian}) {
      if (isBoxName(r.name)) {
        EXPECT_TRUE(t.startsWith(QLatin1Char(' ')) && t.endsWith(QLatin1Char(' '))) << qPrintable(r.name);
        EXPECT_FALSE(t.startsWith(QLatin1String("  ")) || t.endsWith(QLatin1String("  "))) << qPrintable(r.name);
      } else {
        EXPECT_FALSE(t.startsWith(QLatin1Char(' ')) || t.endsWith(QLatin1Char(' '))) << qPrintable(r.name);
      }
      EXPECT_FALSE(t.contains(QLatin1Char('\n'))) << qPrintable(r.name);
    }
  }
}

TEST(Captions, EveryRowDiffersBetweenTheLanguagesAndFitsCp1251) {
  for (const CaptionText& r : CaptionTexts()) {
    EXPECT_NE(r.english, r.russian) << qPrintable(r.name);
    EXPECT_FALSE(r.russian.isEmpty()) << qPrintable(r.name);
    EXPECT_TRUE(plat::isCp1251Encodable(r.russian)) << qPrintable(r.name);
  }
}

TEST(Captions, FamiliesExpandWithTheirNumbers) {
  QHash<QString, const CaptionText*> byName;
  for (const CaptionText& r : CaptionTexts()) byName.insert(r.name, &r);
  struct Case {
    const char* name;
    const char* english;
    const char* russian;
  };
  const Case cases[] = {
      {"LabelRwGr01", "Gr. 01:", "Гр. 01:"}, {"LabelRwGr16", "Gr. 16:", "Гр. 16:"}, {"LabelCkGr07", "Gr.07:", "Гр.07:"},
      {"RadioBRsltGrp13", "F1", "Ф1"},       {"RadioBRsltGrp20", "F8", "Ф8"},       {"B_Ch12Stop", "Stop", "Стоп"},
      {"LabelMd1", "Md:", "Рж:"},            {"BtnCnnctD12", "Connect", "Подкл."},  {"LabelDtLdCh12", "Data loading:", "Загрузка данных:"},
      {"LabelOfstVlTbII", "Current offset, A:", "Смещение I, A:"},
      {"LabelMxTblTblR", "Max. resistance according to the tbl:", "Макс. сопротивление по таблице:"},
      {"LabelMultVlTblU", "Voltage multiplier:", "Множитель U:"},
      {"GroupBTblP", " Table P ", " Таблица P "},
  };
  for (const Case& c : cases) {
    const CaptionText* r = byName.value(QString::fromLatin1(c.name));
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->english, QString::fromUtf8(c.english)) << c.name;
    EXPECT_EQ(r->russian, QString::fromUtf8(c.russian)) << c.name;
  }
  EXPECT_FALSE(byName.contains(QStringLiteral("RadioBRsltGrp12")));
  EXPECT_FALSE(byName.contains(QStringLiteral("RadioBRsltGrp21")));
}

TEST(Captions, DialogFiltersPairDescriptionsWithTheSamePatternsInBothLanguages) {
  const auto& dialogs = DialogTexts();
  ASSERT_EQ(dialogs.size(), 14u);
  for (const DialogText& d : dialogs) {
    const QStringList en = d.filter[0].split(QLatin1Char('|'));
    const QStringList ru = d.filter[1].split(QLatin1Char('|'));
    ASSERT_EQ(en.size() % 2, 0) << qPrintable(d.name);
    ASSERT_EQ(en.size(), ru.size()) << qPrintable(d.name);
    for (int i = 1; i < en.size(); i += 2) {
      EXPECT_EQ(en[i], ru[i]) << qPrintable(d.name);
      EXPECT_TRUE(en[i].startsWith(QLatin1String("*."))) << qPrintable(d.name);
      EXPECT_TRUE(en[i - 1].endsWith(QLatin1Char('(') + en[i] + QLatin1Char(')'))) << qPrintable(d.name);
    }
    EXPECT_NE(d.title[0], d.title[1]) << qPrintable(d.name);
  }
  EXPECT_EQ(dialogs.back().filter[0], QStringLiteral("Firmware (*.bin)|*.bin|Firmware (*.fmw)|*.fmw"));
  EXPECT_EQ(dialogs[8].title[0], QStringLiteral("Select file for save results of postprocessing"));
}

TEST(Captions, FixedListsName38ItemsOf25Lists) {
  const auto& items = ListItemTexts();
  EXPECT_EQ(items.size(), 38u);
  QSet<QString> lists;
  for (const ListItemText& i : items) lists.insert(i.list);
  EXPECT_EQ(lists.size(), 25);
  for (size_t k = 1; k < items.size(); ++k)
    if (items[k].list == items[k - 1].list) {
      EXPECT_EQ(items[k].item, items[k - 1].item + 1) << qPrintable(items[k].list);
    }
}

// The messages of result files that cannot take their lines, in both
// languages: each begins with the head it is given (the system's own text
// of that failure; a start's own head when none), names every file with its
// channel and cause, and says that the lines wait in the block journal, or
// (a Start refused) names the button by its caption in that language; every
// text fits cp1251.
TEST(Captions, FullDriveMessagesNameEachFileItsChannelAndWhy) {
  const QList<ResultFileWait> files{{4, QStringLiteral("/run/last/cell4-00000002.txt"), ENOSPC},
                                    {4, QStringLiteral("/run/last/cell4-CLK.txt"), ENOSPC},
                                    {12, QStringLiteral("/run/x/cell12-00000003.txt"), EDQUOT}};
  const QString head = QStringLiteral("  Head of the failure!");
  for (int language : {0, 1}) {
    SCOPED_TRACE(language == 1 ? "Russian" : "English");
    QString button;
    for (const CaptionText& c : CaptionTexts())
      if (c.name == QLatin1String("BStart")) button = c.text(language);
    ASSERT_FALSE(button.isEmpty());
    const QString journal = language == 1 ? QStringLiteral("журнале блоков записей") : QStringLiteral("block journal");
    const QString channel = language == 1 ? QStringLiteral("Канал № ") : QStringLiteral("Channel no. ");
    const QString folder = language == 1 ? QStringLiteral("В папке ") : QStringLiteral("In the folder ");
    const auto cause = [language](int error) { return StorageCauseText(language, error); };
    // A refused Start names its one file with its cause on a line.
    const QString start = StartFileFailedMessage(language, head, files[2]);
    EXPECT_TRUE(start.startsWith(head + u'\n')) << start.toStdString();
    EXPECT_TRUE(start.contains(QStringLiteral(" 12: %1 (%2)\n").arg(files[2].path, cause(EDQUOT)))) << start.toStdString();
    EXPECT_FALSE(start.contains(journal)) << start.toStdString();
    EXPECT_TRUE(start.contains(button)) << start.toStdString();
    // A Start refused for all its files names each with its cause.
    const QString all = StartFileFailedMessage(language, head, files);
    EXPECT_TRUE(all.startsWith(head + u'\n')) << all.toStdString();
    for (const ResultFileWait& f : files)
      EXPECT_TRUE(all.contains(QStringLiteral(" %1: %2 (%3)\n").arg(QString::number(f.channel), f.path, cause(f.error))))
          << all.toStdString();
    EXPECT_FALSE(all.contains(journal)) << all.toStdString();
    // A wait says why once, each cause once, and lists the files: each
    // folder once, a channel and its file names on a line.
    const struct {
      const char* what;
      QString text;
      QString list;
      QString causes;
      bool headed;
    } cases[] = {
        {"one file while a test runs", ResultFilesWaitMessage(language, head, {files[0]}, true),
         folder + QStringLiteral("/run/last:\n") + channel + QStringLiteral("4: cell4-00000002.txt"), cause(ENOSPC), true},
        {"every file a start found waiting", ResultFilesWaitMessage(language, QString(), files, true),
         folder + QStringLiteral("/run/last:\n") + channel + QStringLiteral("4: cell4-00000002.txt, cell4-CLK.txt\n") + folder +
             QStringLiteral("/run/x:\n") + channel + QStringLiteral("12: cell12-00000003.txt"),
         cause(ENOSPC) + QStringLiteral("; ") + cause(EDQUOT), false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string shown = c.text.toStdString();
      EXPECT_TRUE(plat::isCp1251Encodable(c.text)) << shown;
      EXPECT_EQ(c.text.startsWith(head + u'\n'), c.headed) << shown;
      EXPECT_TRUE(c.text.endsWith(u'\n' + c.list)) << shown;
      EXPECT_EQ(c.text.count(u'(' + c.causes + u')'), 1) << shown;
      EXPECT_TRUE(c.text.contains(journal)) << shown;
    }
  }
}

// Every message that names why storage refused a result file or the
// journal, in both languages: the cause in the window's language (the
// program's own words for the numbers that matter, the system's text for
// others), and the remedy of its kind of cause alone: "make room" only where
// there is no room.
TEST(Captions, EveryStorageMessageGivesTheCauseAndItsOwnRemedyInItsLanguage) {
  enum Kind { Room, Io, Gone, DriveGone, Write, Other, Kinds };
  const char* const remedy[Kinds][2] = {
      {"make room on the drive", "освободите место на носителе"},
      {"check the drive and how it is connected", "проверьте носитель и его подключение"},
      {"put the drive back in", "подключите носитель снова"},
      {"put the drive back where it was mounted", "верните носитель туда, где он был подключён"},
      {"let the folder be written", "разрешите запись в папку"},
      {"check that the drive and the folder can be written", "проверьте, что на носитель и в папку можно записывать"},
  };
  const struct {
    int error;
    Kind kind;
    const char* cause[2];  // English, Russian; null: the system's text
  } causes[] = {
      {ENOSPC, Room, {"No space left on device", "на носителе нет места"}},
      {EDQUOT, Room, {"Disk quota exceeded", "превышена дисковая квота"}},
      {EIO, Io, {"Input/output error", "ошибка ввода-вывода"}},
      {ENOENT, Gone, {"No such file or directory", "нет такого файла или папки"}},
      {ENOTDIR, Gone, {"Not a directory", "часть пути не является папкой"}},
      {ENOMEDIUM, DriveGone, {"No medium found", "носитель не вставлен"}},
      {EACCES, Write, {"Permission denied", "доступ запрещён"}},
      {EPERM, Write, {"Operation not permitted", "операция не разрешена"}},
      {EROFS, Write, {"Read-only file system", "файловая система только для чтения"}},
      {EXDEV, Other, {"Invalid cross-device link", nullptr}},
  };
  const QString path = QStringLiteral("/media/stick/run/cell4-00000002.txt");
  for (int language : {0, 1}) {
    SCOPED_TRACE(language == 1 ? "Russian" : "English");
    for (const auto& c : causes) {
      SCOPED_TRACE(c.cause[0]);
      const ResultFileWait file{4, path, c.error};
      const QString cause = c.cause[language] ? QString::fromUtf8(c.cause[language])
                                              : QString::fromLocal8Bit(std::strerror(c.error));
      const struct {
        const char* what;
        QString text;
      } messages[] = {
          {"a Start refused", StartFileFailedMessage(language, QStringLiteral("  Head!"), file)},
          {"a wait while a test runs", ResultFilesWaitMessage(language, QStringLiteral("  Head!"), {file}, true)},
          {"a wait a start found", ResultFilesWaitMessage(language, QString(), {file}, false)},
          {"the journal full of waiting lines", JournalHeldByFilesMessage(language, QStringLiteral("/w/Blocks.jrn"), {file})},
          {"files a start could not read", ResultFilesUnreadMessage(language, {file})},
          {"the journal", JournalFailedMessage(language, QStringLiteral("/w/Blocks.jrn"), c.error)},
      };
      for (const auto& m : messages) {
        SCOPED_TRACE(m.what);
        const std::string shown = m.text.toStdString();
        EXPECT_TRUE(plat::isCp1251Encodable(m.text)) << shown;
        EXPECT_TRUE(m.text.contains(u'(' + cause + u')')) << shown;
        if (language == 1 && c.cause[1]) {
          EXPECT_FALSE(m.text.contains(QString::fromUtf8(c.cause[0]))) << shown;
        }
        for (int k = 0; k < Kinds; ++k)
          EXPECT_EQ(m.text.contains(QString::fromUtf8(remedy[k][language])), k == c.kind) << "remedy " << k << ": " << shown;
      }
    }
  }
}

// The boxes of lines that wait say the other channels go on meanwhile only
// where the caller knows one is left: the same text without that sentence
// where none is, in both languages.
TEST(Captions, TheOtherChannelsAreSaidToGoOnOnlyWhereOneIsLeft) {
  const QList<ResultFileWait> files{{4, QStringLiteral("/m/c4-00000001.txt"), ENOMEDIUM}};
  for (int language : {0, 1}) {
    SCOPED_TRACE(language == 1 ? "Russian" : "English");
    const bool ru = language == 1;
    const struct {
      const char* what;
      QString withOthers, without, sentence;
    } cases[] = {
        {"result files that wait", ResultFilesWaitMessage(language, QString(), files, true),
         ResultFilesWaitMessage(language, QString(), files, false),
         ru ? QStringLiteral(" Остальные каналы продолжают работу.") : QStringLiteral(" The other channels go on meanwhile.")},
        {"the journal's disk full",
         JournalDiskFullMessage(language, QStringLiteral("/w/Blocks.jrn"), {4}, {files[0].path}, ENOSPC, true),
         JournalDiskFullMessage(language, QStringLiteral("/w/Blocks.jrn"), {4}, {files[0].path}, ENOSPC, false),
         ru ? QStringLiteral("; остальные каналы продолжают работу") : QStringLiteral("; the other channels go on")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.withOthers.count(c.sentence), 1) << c.withOthers.toStdString();
      EXPECT_EQ(QString(c.withOthers).remove(c.sentence), c.without) << c.without.toStdString();
      EXPECT_FALSE(c.without.contains(ru ? QStringLiteral("остальные каналы") : QStringLiteral("other channels"), Qt::CaseInsensitive))
          << c.without.toStdString();
    }
  }
}

// Files of several kinds of cause in one message: each kind's remedy once.
TEST(Captions, AMessageOfFilesWithSeveralCausesGivesEachRemedyOnce) {
  const QList<ResultFileWait> files{{1, QStringLiteral("/a/c1-CLK.txt"), ENOSPC},
                                    {2, QStringLiteral("/b/c2-CLK.txt"), ENOENT},
                                    {3, QStringLiteral("/a/c3-CLK.txt"), ENOSPC}};
  const QString text = ResultFilesWaitMessage(0, QString(), files, true);
  EXPECT_EQ(text.count(QStringLiteral("make room on the drive")), 1) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("put the drive back in")), 1) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("result files of channels no. 1, 2, 3"))) << text.toStdString();
}

// One trouble's message in both languages: each text of what failed once,
// at its head, in the order its files come; why and what to do once; then
// the files by channel (a trouble of twelve channels' files reads as a few
// lines, not a head and a line per file). A file alone reads as a message
// with that text as its head. The notice of the lines written names every
// channel and file the same way.
TEST(Captions, ATroublesMessageSaysEachFailureOnceThenItsFilesByChannel) {
  for (int language : {0, 1}) {
    SCOPED_TRACE(language == 1 ? "Russian" : "English");
    const QString raw = QStringLiteral("  RAW of channels 1, 12 could not be opened!"), clk = QStringLiteral("  CLK of 1!");
    const QList<ResultFileWait> files{{1, QStringLiteral("/m/c1-00000001.txt"), ENOMEDIUM, raw},
                                      {1, QStringLiteral("/m/c1-CLK.txt"), ENOMEDIUM, clk},
                                      {12, QStringLiteral("/m/c12-00000001.txt"), ENOMEDIUM, raw}};
    const QString text = ResultFilesWaitMessage(language, QString(), files, false);
    const std::string shown = text.toStdString();
    EXPECT_TRUE(text.startsWith(raw + u'\n' + clk + u'\n')) << shown;
    EXPECT_EQ(text.count(raw), 1) << shown;
    EXPECT_EQ(text.count(StorageRemedy(language, {ENOMEDIUM})), 1) << shown;
    EXPECT_EQ(text.count(StorageCauseText(language, ENOMEDIUM)), 1) << shown;
    const QString channel = language == 1 ? QStringLiteral("Канал № ") : QStringLiteral("Channel no. ");
    const QString list = (language == 1 ? QStringLiteral("В папке /m:\n") : QStringLiteral("In the folder /m:\n")) + channel +
                         QStringLiteral("1: c1-00000001.txt, c1-CLK.txt\n") + channel + QStringLiteral("12: c12-00000001.txt");
    EXPECT_TRUE(text.endsWith(u'\n' + list)) << shown;
    EXPECT_FALSE(text.contains(language == 1 ? QStringLiteral("не удаётся дописать") : QStringLiteral("brought up to date")))
        << shown;
    EXPECT_EQ(ResultFilesWaitMessage(language, QString(), {files[0]}, false),
              ResultFilesWaitMessage(language, raw, {{1, files[0].path, ENOMEDIUM}}, false));

    const QString notice = LinesWrittenMessage(language, {{1, files[0].path}, {1, files[1].path}, {12, files[2].path}});
    EXPECT_TRUE(notice.contains(language == 1 ? QStringLiteral("каналов № 1, 12") : QStringLiteral("channels no. 1, 12")))
        << notice.toStdString();
    EXPECT_TRUE(notice.endsWith(u'\n' + list)) << notice.toStdString();
  }
}

// The messages of result files changed from outside, in both languages:
// each file named on a line of its own, the lines around records gone for
// good given, and "nothing is lost" said only where nothing is.
TEST(Captions, MessagesOfResultFilesChangedFromOutsideNameWhatIsSo) {
  const QString raw = QStringLiteral("/d/cell1-00000001.txt"), clk = QStringLiteral("/d/cell1-CLK.txt");
  const QString after = QStringLiteral("      1  4CCC 00:00:07 line kept"), before = QStringLiteral("      1  4CCC 00:00:12 line back");
  struct Case {
    std::vector<MendedResultFile> mended;
    QStringList shorter, gone;  // of the journal's renewal
  };
  const std::vector<Case> cases = {
      {{{raw, false, {}, {}}}, {raw}, {}},
      {{{raw, true, after, before}, {clk, false, {}, {}}}, {clk}, {raw}},
      {{{clk, true, {}, before}}, {}, {clk}},
  };
  for (int language : {0, 1}) {
    for (const Case& c : cases) {
      const QString mended = ResultFilesMendedMessage(language, c.mended);
      bool anyLost = false;
      for (const MendedResultFile& f : c.mended) {
        EXPECT_TRUE(mended.contains(u'\n' + f.path + (c.mended.size() == 1 ? QStringLiteral("\n") : QString()))) << qPrintable(mended);
        anyLost |= f.lost;
        for (const QString& line : {f.after, f.before}) {
          if (f.lost && !line.isEmpty()) {
            EXPECT_TRUE(mended.contains(u'\n' + line)) << qPrintable(mended);
          }
        }
      }
      EXPECT_EQ(mended.contains(language == 1 ? QStringLiteral("ничего не потеряно") : QStringLiteral("nothing is lost")), !anyLost)
          << qPrintable(mended);
      const QString renewed = JournalRenewedMessage(language, QStringLiteral("/d/Blocks.jrn"), c.shorter, c.gone);
      for (const QString& path : c.shorter + c.gone) EXPECT_TRUE(renewed.contains(u'\n' + path + u'\n')) << qPrintable(renewed);
      EXPECT_EQ(renewed.contains(language == 1 ? QStringLiteral("файлов результатов больше нет") : QStringLiteral("result files are gone")), !c.gone.isEmpty());
      EXPECT_FALSE(renewed.contains(language == 1 ? QStringLiteral("не потеряны") : QStringLiteral("is lost")));
    }
    EXPECT_TRUE(JournalRenewedMessage(language, QStringLiteral("/d/Blocks.jrn"))
                    .contains(language == 1 ? QStringLiteral("не потеряны") : QStringLiteral("no acknowledged record is lost")));
  }
}

// Files whose own storage lost lines (it failed: a share whose process
// died, a write-back that failed) are mended with words that say so: no
// older copy was put in their place, and nobody is told not to replace
// them. Beside files changed from outside, each group has its own words.
TEST(Captions, FilesWhoseStorageLostLinesAreNotSaidToBeReplaced) {
  const QString raw = QStringLiteral("/d/cell1-00000001.txt"), clk = QStringLiteral("/d/cell1-CLK.txt");
  for (int language : {0, 1}) {
    SCOPED_TRACE(language == 1 ? "Russian" : "English");
    const QString copy = language == 1 ? QStringLiteral("более стар") : QStringLiteral("older cop");
    const QString doNot = language == 1 ? QStringLiteral("Не удаляйте, не заменяйте") : QStringLiteral("Do not delete, replace");
    const QString storage = language == 1 ? QStringLiteral("Носитель") : QStringLiteral("The storage of");
    for (const std::vector<MendedResultFile>& lost : {std::vector<MendedResultFile>{{raw, false, {}, {}, true}},
                                                      std::vector<MendedResultFile>{{raw, false, {}, {}, true}, {clk, true, {}, {}, true}}}) {
      const QString text = ResultFilesMendedMessage(language, lost);
      EXPECT_TRUE(plat::isCp1251Encodable(text)) << text.toStdString();
      EXPECT_TRUE(text.contains(storage)) << text.toStdString();
      EXPECT_FALSE(text.contains(copy)) << text.toStdString();
      EXPECT_FALSE(text.contains(doNot)) << text.toStdString();
      for (const MendedResultFile& f : lost) EXPECT_TRUE(text.contains(u'\n' + f.path)) << text.toStdString();
    }
    const QString both = ResultFilesMendedMessage(language, {{raw, false, {}, {}, false}, {clk, false, {}, {}, true}});
    const qsizetype split = both.indexOf(QStringLiteral("\n\n"));
    ASSERT_GT(split, 0) << both.toStdString();
    EXPECT_TRUE(both.left(split).contains(raw) && both.left(split).contains(copy) && both.left(split).contains(doNot))
        << both.toStdString();
    EXPECT_TRUE(both.mid(split).contains(clk) && !both.mid(split).contains(copy) && !both.mid(split).contains(doNot))
        << both.toStdString();
  }
}
