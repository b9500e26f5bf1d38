// The language switch over the whole window: captions, dialogs, fixed lists,
// program rows and history rows in English and Russian.
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "core/device_models.h"
#include "form/file_dialog.h"
#include "lang/captions.h"
#include "lang/msg_table.h"
#include "platform/dialogs.h"
#include "app/window_events.h"
#include "form/page_tables.h"
#include "startup_fixture.h"

namespace {

// Tries each captioned control type in turn. A tab page is a plain widget whose text is held by
// the page control, so it is looked up there last. The marker text comes back for anything else, a
// null pointer included, which lets a caller tell "no such control" from an empty caption.
QString captionOf(QObject* o) {
  if (auto* l = dynamic_cast<plat::Label*>(o)) return l->caption();
  if (auto* b = dynamic_cast<plat::Button*>(o)) return b->caption();
  if (auto* g = dynamic_cast<plat::GroupBox*>(o)) return g->caption();
  if (auto* c = dynamic_cast<plat::CheckBox*>(o)) return c->caption();
  if (auto* r = dynamic_cast<plat::RadioButton*>(o)) return r->caption();
  if (auto* w = qobject_cast<QWidget*>(o)) {
    // indexOf gives -1 for a widget that is not one of the pages.
    const int tab = MF->PageControl->indexOf(w);
    if (tab >= 0) return MF->PageControl->tabText(tab);
  }
  return QStringLiteral("<not a captioned control>");
}

// Searches the window's whole object tree by object name; null when nothing has that name.
QObject* named(const QString& name) { return MF->findChild<QObject*>(name); }

// Every text the switch writes, as one list.
QStringList everythingSwitched() {
  // A flat snapshot to compare before and after a switch. The order is fixed by the tables and the
  // object tree, so two snapshots differ only where a text or a selection does. The names in
  // DialogTexts must resolve to file dialogs, which EveryControlTheTablesNameExists checks.
  QStringList all;
  for (const CaptionText& r : CaptionTexts()) all << r.name + QLatin1Char('=') + captionOf(named(r.name));
  all << MF->Tasks.GroupBox_ChSch->caption();
  for (const DialogText& d : DialogTexts()) {
    auto* dialog = dynamic_cast<FileDialog*>(named(d.name));
    all << dialog->Title << dialog->Filter;
  }
  all << plat::applicationTitle();
  for (const QString& m : MsgTxt) all << m;
  // The selected index goes in with the items, so a list whose texts are right but whose selection
  // moved still makes the snapshots differ.
  for (QComboBox* c : MF->findChildren<QComboBox*>()) {
    all << QString::number(c->currentIndex());
    for (int i = 0; i < c->count(); ++i) all << c->itemText(i);
  }
  for (const StpRowCtrls& row : MF->Tasks.StpRow) all << row.StpRowL1->caption() << row.StpRowL5->caption();
  // The eight history rows exist twice, on the charts page and on the analysis page; both sets are
  // recorded.
  for (int n = 0; n < 8; ++n)
    all << MF->Charts.BtnHstRwOpn[n]->caption() << MF->Analysis.BtnHstCkOpn[n]->caption() << MF->Charts.LblHstRwFl[n]->caption()
        << MF->Analysis.LblHstCkFl[n]->caption();
  return all;
}

// Selects by list index, 0 for English and 1 for Russian, then runs the change handler itself, so
// the switch is carried out even when the index was already the selected one.
void pick(int language) {
  MF->Settings.ComboBLng->setItemIndex(language);
  ComboBLngChange();
}

class LanguageSwitchTest : public StartupTest {};

}  // namespace

// The other tests look controls up by these names and use the result unchecked, so a renamed
// control should show up here by name rather than as a crash there.
TEST_F(LanguageSwitchTest, EveryControlTheTablesNameExists) {
  start();
  for (const CaptionText& r : CaptionTexts()) {
    QObject* o = named(r.name);
    ASSERT_NE(o, nullptr) << qPrintable(r.name);
    EXPECT_NE(captionOf(o), QStringLiteral("<not a captioned control>")) << qPrintable(r.name);
  }
  EXPECT_EQ(named(QString::fromLatin1(kChannelModeBox)), MF->Tasks.GroupBox_ChSch);
  for (const DialogText& d : DialogTexts()) EXPECT_NE(dynamic_cast<FileDialog*>(named(d.name)), nullptr) << qPrintable(d.name);
  for (const ListItemText& i : ListItemTexts()) {
    auto* list = dynamic_cast<plat::ComboBox*>(named(i.list));
    ASSERT_NE(list, nullptr) << qPrintable(i.list);
    // The item is a zero-based index: item 3 needs a list of at least four entries.
    EXPECT_GT(list->count(), i.item) << qPrintable(i.list);
  }
}

TEST_F(LanguageSwitchTest, EnglishStartShowsTheEnglishTextsAndReplacesNoListItem) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(5); });
  // No pick comes first: these are the texts as the start leaves them, compared with the tables'
  // English column.
  for (const CaptionText& r : CaptionTexts()) EXPECT_EQ(captionOf(named(r.name)), r.english) << qPrintable(r.name);
  for (const ListItemText& i : ListItemTexts())
    EXPECT_EQ(dynamic_cast<plat::ComboBox*>(named(i.list))->itemText(i.item), i.english) << qPrintable(i.list);
  EXPECT_EQ(MF->SaveDialogPPFile1->Title, QStringLiteral("Select file for save results of postprocessing"));
  EXPECT_EQ(MF->OpenDialogFirmWareUpdate->Filter, QStringLiteral("Firmware (*.bin)|*.bin|Firmware (*.fmw)|*.fmw"));
  EXPECT_EQ(MF->Tasks.GroupBox_ChSch->caption(), QStringLiteral(" Channel mode "));
  EXPECT_EQ(MF->Tasks.StpRow[4].StpRowL5->caption(), QStringLiteral("Subrange I:"));
  EXPECT_EQ(MF->Tasks.StpRow[4].StpRowL1->caption(), MsgTxt[235]);
  EXPECT_EQ(plat::applicationTitle(), QStringLiteral("DLV analyzer"));
}

// A round trip through both languages. The selections are spread over different lists and indices,
// with one list at -1, because emptying and refilling a Qt list would lose the index or put the
// first item in place of no selection.
TEST_F(LanguageSwitchTest, RussianThenEnglishRestoresEverythingAndKeepsEverySelection) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(7); });
  MF->Charts.ComboBRwDt->setItemIndex(3);
  MF->Charts.ComboBChrtRwL1PrmSlct->setItemIndex(1);
  MF->Analysis.ComboBCkDt->setItemIndex(5);
  MF->Tasks.ComboBCLK->setItemIndex(-1);
  MF->Tasks.StpRow[10].StpRowMd->setItemIndex(13);
  MF->Tasks.StpRow[10].StpRowESRPrd->setItemIndex(2);
  MF->Charts.CmbRwGrpSrc[3]->setItemIndex(12);
  // Taken after the selections are made, so the final comparison covers them as well as the texts.
  const QStringList english = everythingSwitched();

  pick(1);
  for (const CaptionText& r : CaptionTexts()) EXPECT_EQ(captionOf(named(r.name)), r.russian) << qPrintable(r.name);
  for (const DialogText& d : DialogTexts()) {
    auto* dialog = dynamic_cast<FileDialog*>(named(d.name));
    EXPECT_EQ(dialog->Title, d.title[1]);
    EXPECT_EQ(dialog->Filter, d.filter[1]);
  }
  for (const ListItemText& i : ListItemTexts())
    EXPECT_EQ(dynamic_cast<plat::ComboBox*>(named(i.list))->itemText(i.item), i.russian) << qPrintable(i.list);
  // The index alone is not enough: the text on display has to be the Russian one of the same item,
  // here item 3.
  EXPECT_EQ(MF->Charts.ComboBRwDt->textShown(), QStringLiteral("1000 тчк"));
  EXPECT_EQ(MF->Charts.ComboBChrtRwL1PrmSlct->textShown(), QStringLiteral("U"));
  EXPECT_EQ(MF->Analysis.ComboBCkDt->itemIndex(), 5);
  EXPECT_EQ(MF->Tasks.ComboBCLK->itemIndex(), -1);
  EXPECT_EQ(MF->Tasks.StpRow[10].StpRowMd->itemIndex(), 13);
  // On this model mode item n is named by message 128 + n, so item 13 shows message 141.
  EXPECT_EQ(MF->Tasks.StpRow[10].StpRowMd->textShown(), MsgTxt[141]);
  EXPECT_EQ(MF->Tasks.StpRow[10].StpRowESRPrd->itemIndex(), 2);
  EXPECT_EQ(MF->Charts.CmbRwGrpSrc[3]->itemIndex(), 12);
  EXPECT_EQ(MF->Tasks.GroupBox_ChSch->caption(), QStringLiteral(" Режим работы прибора "));
  EXPECT_EQ(MF->Tasks.StpRow[0].StpRowL5->caption(), QStringLiteral("Поддиапазон I:"));
  // Row buttons are numbered from 1: index 7 ends in "8...".
  EXPECT_EQ(MF->Charts.BtnHstRwOpn[7]->caption(), MsgTxt[268] + QStringLiteral("8..."));
  EXPECT_EQ(MsgTxt[128], RussianMsgTexts()[128]);
  EXPECT_EQ(plat::applicationTitle(), QStringLiteral("Анализатор DLV"));
  EXPECT_EQ(MF->Tasks.BStart->caption(), QStringLiteral("Пуск"));

  pick(0);
  EXPECT_EQ(everythingSwitched(), english);
}

// Picks the same language twice and watches the second pick. Equal snapshots would not reveal an
// item rewritten and put back, or a selection that moved and returned, so signals are counted too.
TEST_F(LanguageSwitchTest, ChoosingTheLanguageShownReplacesNoItemAndRunsNoHandler) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(3); });
  for (int language : {0, 1}) {
    pick(language);
    const QStringList before = everythingSwitched();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    int handlerRuns = 0;
    for (plat::ComboBox* c : MF->findChildren<plat::ComboBox*>()) {
      // The model's signal reports a replaced item text, the box's own signal a moved selection.
      spies.push_back(std::make_unique<QSignalSpy>(c->model(), &QAbstractItemModel::dataChanged));
      spies.push_back(std::make_unique<QSignalSpy>(c, &QComboBox::currentIndexChanged));
      // The language box keeps its own handler; in the other boxes a counter takes the handler's
      // place.
      if (c != MF->Settings.ComboBLng) c->onChange = [&handlerRuns] { ++handlerRuns; };
    }
    pick(language);
    for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0) << "language " << language;
    EXPECT_EQ(handlerRuns, 0);
    EXPECT_EQ(everythingSwitched(), before);
  }
}

TEST_F(LanguageSwitchTest, SerialPortListFollowsTheLanguageWithoutTouchingThePort) {
  start();
  int changes = 0;
  // Replaces the port box's handler with a counter, which must still be 0 after the switch
  // although the box's texts change.
  MF->Settings.ComboBoxComNCh[4]->onChange = [&changes] { ++changes; };
  MF->Settings.ComboBoxComNCh[5]->setItemIndex(7);
  pick(1);
  EXPECT_EQ(MF->Settings.ComboBoxComNCh[4]->textShown(), QStringLiteral("Нет"));
  EXPECT_EQ(MF->Settings.ComboBoxComNCh[5]->textShown(), QStringLiteral("COM7"));
  EXPECT_EQ(MF->Settings.ComboBoxComNCh[5]->itemText(0), QStringLiteral("Нет"));
  // Item 0 stands for no port and item 7 for COM7, so 33 entries are "none" and 32 ports; the
  // switch neither adds nor drops one.
  EXPECT_EQ(MF->Settings.ComboBoxComNCh[5]->count(), 33);
  EXPECT_EQ(changes, 0);
}

// The steps run on one window and each starts from the caption the one before left, so their order
// matters. Items 0 and 3 do not write the caption: the Russian text set by the third step survives
// the fourth and also the fifth, which picks English. The sixth step is the first to write it
// again.
TEST_F(LanguageSwitchTest, ChannelModeBoxByModelKeepsItsCaptionOnSingleChannelModels) {
  start();
  struct Step {
    int item;      // model list item
    int language;
    const char* caption;
  };
  const Step steps[] = {
      {6, 0, " Instrument mode "},        {4, 0, " Channel mode "}, {6, 1, " Режим работы прибора "},
      {0, 1, " Режим работы прибора "},  // QVMA1 keeps the last text
      {3, 0, " Режим работы прибора "},  // so does QVMM, whatever the language
      {1, 1, " Режим работы канала "},   {7, 0, " Instrument mode "},
  };
  for (const Step& s : steps) {
    MF->Settings.ComboBoxDTp->setItemIndex(s.item);
    // The chosen model has to be applied before the switch, since the caption depends on both the
    // model and the language.
    ApplyDvcTp(1);
    pick(s.language);
    EXPECT_EQ(MF->Tasks.GroupBox_ChSch->caption(), QString::fromUtf8(s.caption)) << "model item " << s.item;
  }
}

TEST_F(LanguageSwitchTest, NoLanguageSelectedRunsOnlyTheTail) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(0); });
  // Marker texts that neither language contains: if they are still there afterwards, the captions
  // and dialog titles were not written.
  MF->Tasks.BStart->setCaption(QStringLiteral("design"));
  MF->OpenDialogPrg->Title = QStringLiteral("design");
  // A path put straight into the label without choosing a file for the row; the relabelling
  // replaces it with the text for no file.
  MF->Charts.LblHstRwFl[2]->setCaption(QStringLiteral("/data/run-00000003.txt"));
  MF->Settings.ComboBLng->setItemIndex(-1);
  ComboBLngChange();
  EXPECT_EQ(MF->Settings.ComboBLng->itemIndex(), -1);
  EXPECT_EQ(MF->Tasks.BStart->caption(), QStringLiteral("design"));
  EXPECT_EQ(MF->OpenDialogPrg->Title, QStringLiteral("design"));
  EXPECT_EQ(MsgTxt[128], QStringLiteral("Not"));
  // The tail: rows from the table with the low-voltage rule, history rows relabelled.
  EXPECT_EQ(MF->Tasks.StpRow[5].StpRowMd->itemText(13), QStringLiteral("Not"));
  // The low-voltage rule does not blank the whole end of the list: item 13 reads "Not" while item
  // 21 keeps its name.
  EXPECT_EQ(MF->Tasks.StpRow[5].StpRowMd->itemText(21), QStringLiteral("Logger U"));
  EXPECT_EQ(MF->Tasks.StpRow[5].StpRowESRPrd->itemText(0), QStringLiteral("Not meas."));
  EXPECT_EQ(MF->Charts.BtnHstRwOpn[0]->caption(), QStringLiteral("F1..."));
  EXPECT_EQ(MF->Charts.LblHstRwFl[2]->caption(), QStringLiteral("File not selected"));
  // After Russian, no selection keeps the Russian texts.
  pick(1);
  MF->Settings.ComboBLng->setItemIndex(-1);
  ComboBLngChange();
  EXPECT_EQ(MF->Tasks.BStart->caption(), QStringLiteral("Пуск"));
  EXPECT_EQ(MF->Tasks.StpRow[0].StpRowL5->caption(), QStringLiteral("Поддиапазон I:"));
}

TEST_F(LanguageSwitchTest, StepListsFollowTheModelLineAndKeepTheirIndex) {
  start([] { MF->Settings.ComboBoxDTp->setItemIndex(0); });  // low-voltage line
  ASSERT_EQ(DvcLwVlt, 1);
  // These three rows offer 20 modes where row 3 has 24, so their last item is 19. The count is
  // taken again at the end, because naming the modes must not lengthen the shorter lists.
  for (int r : {2, 44, 47}) EXPECT_EQ(MF->Tasks.StpRow[r].StpRowMd->count(), 20) << r;
  EXPECT_EQ(MF->Tasks.StpRow[3].StpRowMd->count(), 24);
  // Both are modes that the low-voltage line shows as "Not" and the other line by name, so one
  // index is followed through both namings.
  MF->Tasks.StpRow[6].StpRowMd->setItemIndex(13);
  MF->Tasks.StpRow[7].StpRowMd->setItemIndex(17);
  pick(1);
  EXPECT_EQ(MF->Tasks.StpRow[6].StpRowMd->itemIndex(), 13);
  EXPECT_EQ(MF->Tasks.StpRow[6].StpRowMd->textShown(), MsgTxt[128]);
  // A model of the other line: the switch of the model change names the modes again.
  MF->Settings.ComboBoxDTp->setItemIndex(4);
  ApplyDvcTp(1);
  // Called directly, with Russian still selected from the pick above.
  SetLngTxts();
  EXPECT_EQ(MF->Tasks.StpRow[6].StpRowMd->itemIndex(), 13);
  EXPECT_EQ(MF->Tasks.StpRow[6].StpRowMd->textShown(), RussianMsgTexts()[141]);
  // Item 17 is named by message 128 + 17 = 145 on this line.
  EXPECT_EQ(MF->Tasks.StpRow[7].StpRowMd->textShown(), RussianMsgTexts()[145]);
  // And back: the table step shows the no-step text and keeps its index.
  MF->Settings.ComboBoxDTp->setItemIndex(2);
  ApplyDvcTp(1);
  pick(0);
  EXPECT_EQ(MF->Tasks.StpRow[7].StpRowMd->itemIndex(), 17);
  EXPECT_EQ(MF->Tasks.StpRow[7].StpRowMd->textShown(), QStringLiteral("Not"));
  for (int r : {2, 44, 47}) EXPECT_EQ(MF->Tasks.StpRow[r].StpRowMd->count(), 20) << r;
}

// Only a stored 1 selects Russian; the other values tried, negative and too large ones among them,
// fall back to English instead of leaving the list without a selection.
TEST_F(LanguageSwitchTest, StoredLanguageIsEnglishOrRussian) {
  start();
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {-1, 0}, {2, 0}, {255, 0}};
  for (auto [stored, index] : cases) {
    SetStoredLanguage(stored);
    EXPECT_EQ(MF->Settings.ComboBLng->itemIndex(), index) << stored;
  }
}

TEST_F(LanguageSwitchTest, FileDialogShowsTheSwitchedTextsAndAddsTheDefaultExtension) {
  start();
  pick(1);
  // Answers are queued for the dialogs to come, one for each Execute. With the queue empty a
  // dialog counts as cancelled, which is how the last check gets its false.
  dialogs.fileAnswers.push_back(QStringLiteral("/tmp/results"));
  ASSERT_TRUE(MF->DataSaveDialog->Execute());
  EXPECT_EQ(MF->DataSaveDialog->FileName, QStringLiteral("/tmp/results.txt"));
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_TRUE(dialogs.fileRequests[0].save);
  EXPECT_EQ(dialogs.fileRequests[0].title, QStringLiteral("Выбор файла для сохранения результатов"));
  EXPECT_EQ(dialogs.fileRequests[0].filter, QStringLiteral("Результаты (*.txt)|*.txt"));
  dialogs.fileAnswers.push_back(QStringLiteral("/tmp/table"));
  ASSERT_TRUE(MF->OpenDialogTblU->Execute());
  EXPECT_EQ(MF->OpenDialogTblU->FileName, QStringLiteral("/tmp/table"));  // open dialogs add nothing
  EXPECT_FALSE(MF->OpenDialogPrg->Execute());                             // cancelled
}

TEST_F(LanguageSwitchTest, EverySaveDialogAddsTheExtensionItsFilterNames) {
  start();
  const struct {
    FileDialog* dialog;
    const char* expected;
  } cases[] = {{MF->DataSaveDialog, "/tmp/name.txt"},
               {MF->SaveDialogPrg, "/tmp/name.prg"},  // what "Load..." lists, not the default ".txt"
               {MF->SaveDialogClRprt, "/tmp/name.txt"},
               {MF->SaveDialogPPFile1, "/tmp/name.txt"}};
  // A switch replaces the filter texts, and the extension comes from the filter, so both languages
  // have to yield the same file name.
  for (int language : {0, 1}) {
    pick(language);
    for (const auto& c : cases) {
      dialogs.fileAnswers.push_back(QStringLiteral("/tmp/name"));
      ASSERT_TRUE(c.dialog->Execute()) << qPrintable(c.dialog->objectName());
      EXPECT_EQ(c.dialog->FileName, QString::fromLatin1(c.expected)) << qPrintable(c.dialog->objectName());
    }
  }
  // The program just saved is one "Load..." offers.
  EXPECT_TRUE(MF->OpenDialogPrg->Filter.endsWith(QStringLiteral("|*.prg")));
}

TEST_F(LanguageSwitchTest, TableRowCaptionsKeepTheirDistanceFromTheBoxBottomOnResize) {
  start();
  // The taller window first, then the smallest: the second pass shows that the captions move back
  // up when the boxes shrink.
  for (int height : {kMinFormHeight + 150, kMinFormHeight}) {
    MF->resize(kMinFormWidth + 40, height);
    // Run by hand after the resize, so the layout is done before the positions are read.
    FormResize();
    for (int k = 0; k < 4; ++k) {
      const int T = MF->Tables.GroupBTbl[k]->height();
      // Offsets are counted from the box's bottom edge: in a box 400 high the captions stand at
      // 256, 298 and 381 and the button at 319.
      EXPECT_EQ(MF->Tables.LabelMnTblTbl[k]->y(), T - 144);
      EXPECT_EQ(MF->Tables.LabelOfstVlTbl[k]->y(), T - 102);
      EXPECT_EQ(MF->Tables.LabelDrtTbl[k]->y(), T - 19);
      EXPECT_EQ(MF->Tables.ButtonFClsTbl[k]->y(), T - 81);
      // The text area has to end at or above the first caption, also at the smallest height, where
      // room is tightest.
      EXPECT_GE(MF->Tables.LabelMnTblTbl[k]->y(), MF->Tables.MemoTbl[k]->y() + MF->Tables.MemoTbl[k]->height());
    }
    EXPECT_EQ(MF->Tables.LabelTbl->y(), MF->Tables.GroupBTbl[0]->height() + 2);
  }
}

// The table buttons open the form's dialogs, in the language chosen; Qt's own
// texts of its boxes and dialogs follow the language too.
TEST_F(LanguageSwitchTest, TableDialogsAndQtsOwnTextsFollowTheLanguage) {
  start();
  struct Texts {
    const char* title;
    const char* filter;
  };
  // Tables U, I, P, R; English, then Russian.
  const Texts expected[2][4] = {
      {{"Selecting a voltage table (voltage profile)", "Tables (*.csv)|*.csv|Text (*.txt)|*.txt"},
       {"Selecting a current table (current profile)", "Tables (*.csv)|*.csv|Text (*.txt)|*.txt"},
       {"Selecting a power table (power profile)", "Tables (*.csv)|*.csv|Text (*.txt)|*.txt"},
       {"Selecting a resistance table (resistance profile)", "Tables (*.csv)|*.csv|Text (*.txt)|*.txt"}},
      {{"Выбор файла с таблицей напряжения (профиля напряжения)", "Таблицы (*.csv)|*.csv|Text (*.txt)|*.txt"},
       {"Выбор файла с таблицей тока (профиля тока)", "Таблицы (*.csv)|*.csv|Text (*.txt)|*.txt"},
       {"Выбор файла с таблицей мощности (профиля мощности)", "Таблицы (*.csv)|*.csv|Text (*.txt)|*.txt"},
       {"Выбор файла с таблицей сопротивления (профиля сопротивления)", "Таблицы (*.csv)|*.csv|Text (*.txt)|*.txt"}},
  };
  // Builds a new message box on each call, since its standard buttons take their texts when they
  // are made. The ampersand marking the shortcut letter is removed before comparing.
  auto yesText = [] {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')) + QLatin1Char('/') +
           box.button(QMessageBox::No)->text().remove(QLatin1Char('&'));
  };
  // Russian comes twice to show that Qt's own texts can be switched on again after they were
  // switched off for English.
  for (int language : {1, 0, 1}) {
    pick(language);
    for (int k = 0; k < 4; ++k) {
      // A click on a disabled button does nothing, and then no request would be recorded.
      MF->Tables.ButtonFOpnTbl[k]->setEnabled(true);
      MF->Tables.ButtonFOpnTbl[k]->click();  // cancelled
      ASSERT_FALSE(dialogs.fileRequests.empty());
      EXPECT_EQ(dialogs.fileRequests.back().title, QString::fromUtf8(expected[language][k].title)) << k;
      EXPECT_EQ(dialogs.fileRequests.back().filter, QString::fromUtf8(expected[language][k].filter)) << k;
    }
    EXPECT_EQ(yesText(), language == 1 ? QStringLiteral("Да/Нет") : QStringLiteral("Yes/No"));
    // Without a translation Qt returns the source text itself, so English expects exactly the
    // string passed in.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), language == 1 ? QStringLiteral("Перейти к:") : QStringLiteral("Look in:"));
  }
  pick(0);
}

TEST_F(LanguageSwitchTest, ModelListCaptionFollowsTheLanguage) {
  start();
  pick(1);
  EXPECT_EQ(MF->Settings.LabelDTp->caption(), QStringLiteral("Анализатор:"));
  // The caption must end left of the model list in Russian too, where the word is longer.
  EXPECT_LT(MF->Settings.LabelDTp->x() + MF->Settings.LabelDTp->width(), MF->Settings.ComboBoxDTp->x());
  pick(0);
  EXPECT_EQ(MF->Settings.LabelDTp->caption(), QStringLiteral("Analyzer:"));
}

// The charts' titles and axis names come from the message table: a switch
// shows them in the new language at once, whatever page is in front.
TEST_F(LanguageSwitchTest, ChartTitlesFollowTheSwitchAtOnce) {
  start();
  MF->Analysis.ComboBChrtCkPrmL1->setItemIndex(3);  // Q: the analysis chart gets a title
  // Puts a page without charts in front, so the titles have to change while both charts are
  // hidden.
  MF->PageControl->setCurrentIndex(TMF::kPgSettings);
  for (int language : {1, 0}) {
    pick(language);
    // This local string hides the fixture's start() inside the loop. Titles are compared by their
    // beginning only, as more text may follow the message.
    const QString start = MsgTxt[157];
    EXPECT_TRUE(MF->Charts.LabelChrtRwNm->caption().startsWith(start)) << qPrintable(MF->Charts.LabelChrtRwNm->caption());
    EXPECT_TRUE(MF->Analysis.LabelChrtCkNm->caption().startsWith(start)) << qPrintable(MF->Analysis.LabelChrtCkNm->caption());
    EXPECT_TRUE(MF->Charts.LabelChrtRwBAxNm->caption().startsWith(MsgTxt[156])) << qPrintable(MF->Charts.LabelChrtRwBAxNm->caption());
  }
  // Guards against an empty success: if both languages had the same message, the checks above
  // would pass without any switch.
  EXPECT_NE(RussianMsgTexts()[157], MsgTxt[157]);
}

// Each axis-limit pair stands right of its caption, minimum left of maximum,
// in both languages; the colour columns of the RAW data rows are headed by
// their quantity letters.
TEST_F(LanguageSwitchTest, LimitFieldsAndColourColumnsHaveTheirCaptions) {
  start();
  // Sixteen fields make eight pairs: caption k belongs to the minimum at 2k and the maximum at 2k
  // + 1, so caption 3 goes with fields 6 and 7.
  struct Page {
    plat::GroupBox* box;
    std::array<plat::Edit*, 16>* edits;
    std::array<const char*, 8> captions;
  };
  const Page pages[] = {
      {MF->Charts.GroupBChrtRwVrt, &MF->Charts.EditChrtRwLmt, {"U,V", "I,A", "P,W", "R,R", "T,°C", "Q,Ah", "E,Wh", "ESR,mR"}},
      {MF->Analysis.GroupBChrtCkVrt, &MF->Analysis.EditChrtCkLmt, {"T,°C", "ESR, mR", "Q, Ah", "E, Wh", "C, F", "Ilk, A", "EFq, %", "EFe, %"}},
  };
  // Looks only at the box's direct children and wants the exact caption; null when there is none,
  // so callers assert before using it.
  auto labelIn = [](QWidget* box, const QString& caption) -> plat::Label* {
    for (auto* l : box->findChildren<plat::Label*>(QString(), Qt::FindDirectChildrenOnly))
      if (l->caption() == caption) return l;
    return nullptr;
  };
  for (int language : {1, 0}) {
    pick(language);
    for (const Page& p : pages) {
      for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(p.captions[k]);
        plat::Label* caption = labelIn(p.box, QString::fromUtf8(p.captions[k]));
        ASSERT_NE(caption, nullptr);
        ASSERT_TRUE(caption->visible());
        plat::Edit* mn = (*p.edits)[2 * k];
        plat::Edit* mx = (*p.edits)[2 * k + 1];
        EXPECT_LE(caption->x() + caption->width(), mn->x());
        EXPECT_LT(mn->x() + mn->width(), mx->x());
        EXPECT_EQ(mn->y(), mx->y());
        // The caption and its field share some height, so they read as one row even if their tops
        // differ by a few pixels.
        EXPECT_TRUE(caption->geometry().top() < mn->geometry().bottom() && mn->geometry().top() < caption->geometry().bottom());
        // Left to right, in rows: no pair starts left of the one before it in its row.
        if (k % 4) {
          // Pairs stand four to a row, so k = 0 and k = 4 begin a row and have no left neighbour.
          // For k = 5 the minimum, field 10, is compared with the previous pair's maximum, field
          // 9.
          EXPECT_GT(mn->x(), (*p.edits)[2 * k - 1]->x());
        }
      }
      // The box must not reach into the one to its right.
      EXPECT_LE(p.box->x() + p.box->width(), (p.box == MF->Charts.GroupBChrtRwVrt ? MF->Charts.GroupBChrtRwAdd : MF->Analysis.GroupBChrtCkAdd)->x());
    }
    const char* letters[8] = {"U", "I", "P", "RG", "T", "Q", "E", "ESR"};
    for (int c = 0; c < 8; ++c) {
      plat::Label* letter = labelIn(MF->Charts.GroupBChrtRwSt, QString::fromLatin1(letters[c]));
      ASSERT_NE(letter, nullptr) << letters[c];
      const QRect column = MF->Charts.PnlRwGrpClr[c][0]->geometry();
      // The letter and the first colour panel of its column must overlap horizontally. QRect's
      // right edge is left + width - 1, hence the same -1 for the letter.
      EXPECT_TRUE(letter->x() <= column.right() && column.left() <= letter->x() + letter->width() - 1) << letters[c];
      EXPECT_LE(letter->y() + letter->height(), column.top()) << letters[c];
    }
  }
}
