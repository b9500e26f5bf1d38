// What is here: the fixed interface texts of both languages, by control name:
// the captions of every page and of the channel panels, the titles and
// filters of the fourteen file dialogs, the worded items of the 25 fixed
// lists, the application title, the program rows' sub-range label, and the
// messages:
//  - of a second program started in a run folder, where the program runs and
//    where it is still ending (what it does at its end, or the work of it that
//    waits on storage that does not answer, EndingWorkName);
//  - of the block journal: one that cannot be written, with its cause and what
//    to do; one whose working folder's disk has no room for it,
//    JournalNoRoomMessage; one made anew after it changed from outside, naming
//    the result files shorter than written or gone; one a start finds missing,
//    unreadable or another test's, naming the channels and the files that may
//    lack records; one whose room is held by lines the result files cannot
//    take, each file with its channel and cause; its disk short of room for
//    the lines kept beside it, JournalDiskLowMessage, or out of it, naming the
//    channels that wait, JournalDiskFullMessage; lines lost from a damaged or
//    cut overflow file beside it and overflow files no channel takes,
//    OverflowTroubleMessage;
//  - of result files that cannot take their lines (ResultFilesWaitMessage: a
//    full drive while a test runs, or a start's repair that cannot be written:
//    each text of what failed once, why once (each cause once) and what to do
//    about each kind of cause once, the lines waiting in the journal, then the
//    files as a compact list, fileList: each folder once, a channel and its
//    file names on a line, so a trouble of twelve channels' files fits the
//    screen; ResultFileSyncFailedHead is what failed of a file whose sync
//    failed, which no text of the message table says), of a Start whose file
//    cannot be made (StartFileFailedMessage: its file on a line with its
//    cause), of the journal held by such files (JournalHeldByFilesMessage)
//    and of a start that could not read the files of channels that ran
//    (ResultFilesUnreadMessage: a drive taken away), each with what to do
//    about the causes its files have;
//  - the line a channel's panel shows while its lines wait and its hint
//    (LinesWaitCaption, LinesWaitHint), and the notice once they are all
//    written, naming the channels and their files as that list
//    (LinesWrittenMessage);
//  - of result files mended after they changed from outside (naming the
//    records gone from them for good, if any), in words of their own for
//    those whose storage lost lines (it failed: nobody is told not to replace
//    what nobody replaced), of storage that does not answer and what waits
//    for it;
//  - the line a file dialog shows when it opens elsewhere than the folder
//    asked because that folder's storage does not answer, a file dialog's own
//    words while it waits for the storage, for a folder too big to list and
//    for a helper that cannot be had (FileDialogLookWords);
//  - the title's take-up caption, and what a page shows while a file is being
//    read (HistoryReadingCaption: a history row, Postprocessing, a table, a
//    program file, a firmware image) or saved (FileSavingCaption), the notice
//    of a table step waiting for its table's file (TableAwaitedNotice), the
//    message of a Start that waited for its tables and did not start
//    (TableStartRefusedMessage) and that of a program file read for a channel
//    started meanwhile (ProgramLoadRefusedMessage).
//
// Plain data; families of twelve or sixteen like controls are written once
// and expanded with their numbers.
#include "lang/captions.h"

#include <QStringList>
#include <algorithm>

#include "lang/msg_table.h"
#include "lang/storage_words.h"
#include "platform/dialogs.h"

namespace {

// A row of the source table. A family row (count > 0) stands for `count`
// controls: in the name "##" becomes the control's number in two digits and
// "#" the number as it is (first, first + 1, ...); in the texts the same marks
// become the position in the family (1, 2, ...).
struct Row {
  const char* name;
  const char* en;
  const char* ru;
  int count = 0;
  int first = 1;
};

QString fillNumber(const char* pattern, int n) {
  QString s = QString::fromUtf8(pattern);
  const int two = s.indexOf(QLatin1String("##"));
  if (two >= 0) return s.replace(two, 2, QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
  const int one = s.indexOf(QLatin1Char('#'));
  if (one >= 0) s.replace(one, 1, QString::number(n));
  return s;
}

void expand(std::vector<CaptionText>& out, std::initializer_list<Row> rows) {
  for (const Row& r : rows) {
    if (r.count == 0) {
      out.push_back({QString::fromUtf8(r.name), QString::fromUtf8(r.en), QString::fromUtf8(r.ru)});
      continue;
    }
    for (int i = 0; i < r.count; ++i)
      out.push_back({fillNumber(r.name, r.first + i), fillNumber(r.en, i + 1), fillNumber(r.ru, i + 1)});
  }
}

// The twelve rows of one table box; k is the box letter U, I, P or R.
void tableBox(std::vector<CaptionText>& out, const char* k, const char* boxRu, const char* quantity, const char* quantityRu,
              const char* quantityTbl, const char* quantityTblRu, const char* offsetEn, const char* offsetRu, const char* offsetName) {
  const QString K = QString::fromLatin1(k);
  auto add = [&](const QString& name, const QString& en, const QString& ru) { out.push_back({name, en, ru}); };
  const QString q = QString::fromUtf8(quantity), qr = QString::fromUtf8(quantityRu);
  const QString qt = QString::fromUtf8(quantityTbl), qtr = QString::fromUtf8(quantityTblRu);
  add(QStringLiteral("GroupBTbl") + K, QStringLiteral(" Table ") + K + QLatin1Char(' '), QString::fromUtf8(boxRu));
  add(QStringLiteral("LabelDrtTblTbl") + K, QStringLiteral("Duration according to the table:"), QStringLiteral("Длительность по таблице:"));
  add(QStringLiteral("LabelDrtTbl") + K, QStringLiteral("Duration for execution:"), QStringLiteral("Длительность выполнения:"));
  add(QStringLiteral("LabelMxTbl") + K, QStringLiteral("Maximum ") + q + QStringLiteral(" for execution:"), QStringLiteral("Макс. ") + qr + QStringLiteral(" для выполнения:"));
  add(QStringLiteral("LabelMnTbl") + K, QStringLiteral("Minimum ") + q + QStringLiteral(" for execution:"), QStringLiteral("Мин. ") + qr + QStringLiteral(" для выполнения:"));
  add(QStringLiteral("LabelMxTblTbl") + K, QStringLiteral("Max. ") + q + QStringLiteral(" according to the ") + qt + QLatin1Char(':'),
      QStringLiteral("Макс. ") + qr + QStringLiteral(" по ") + qtr + QLatin1Char(':'));
  add(QStringLiteral("LabelMnTblTbl") + K, QStringLiteral("Min. ") + q + QStringLiteral(" according to the ") + qt + QLatin1Char(':'),
      QStringLiteral("Мин. ") + qr + QStringLiteral(" по ") + qtr + QLatin1Char(':'));
  add(QString::fromLatin1(offsetName), QString::fromUtf8(offsetEn), QString::fromUtf8(offsetRu));
  add(QStringLiteral("LabelMultVlTbl") + K, q.left(1).toUpper() + q.mid(1) + QStringLiteral(" multiplier:"), QStringLiteral("Множитель ") + K + QLatin1Char(':'));
  add(QStringLiteral("LabelMultTTbl") + K, QStringLiteral("Time multiplier:"), QStringLiteral("Множитель времени:"));
  add(QStringLiteral("ButtonFOpnTbl") + K, QStringLiteral("Open..."), QStringLiteral("Открыть..."));
  add(QStringLiteral("ButtonFClsTbl") + K, QStringLiteral("Close"), QStringLiteral("Закрыть"));
}

std::vector<CaptionText> buildCaptions() {
  std::vector<CaptionText> out;
  out.reserve(800);
  // ---- Page names ----
  expand(out, {
      {"TabSheetPrg", "Tasks", "Задачи"},
      {"TabSheetTbl", "Tables", "Таблицы"},
      {"TabSheetRw", "Charts", "Графики"},
      {"TabSheetRslt", "Results", "Результаты"},
      {"TabSheetCk", "Analysis", "Анализ"},
      {"TabSheetSettings", "Settings", "Настройки"},
      {"TabSheetState", "Condition", "Состояние"},
      {"TabSheetPst", "Postprocessing", "Постобработка"},
  });
  // ---- "Tasks" ----
  expand(out, {
      {"GroupBPrp", " Preparation ", " Подготовка "},
      {"GroupBPrg", " Program ", " Программа "},
      {"LabelClkSt", "cycles", "циклов"},
      {"LabelPrg", "Program:", "Программа:"},
      {"B_PrgLoad", "Load...", "Загрузить..."},
      {"B_PrgSave", "Save...", "Сохранить..."},
      {"B_PrgLkPrvs", "As previous CH...", "Как предыдущий..."},
      {"GroupBEnd", " Completion ", " Завершение "},
      {"GroupBoxLimits", " Limits. Empty = switched off ", " Ограничения. Пусто = отключено "},
      {"GroupBoxSv", " Settings for saving results ", " Настройки сохранения результатов "},
      {"LabelOjNm", "Object name:", "Имя Объекта:"},
      {"LabelFRw", "RAW files:", "RAW-файлы:"},
      {"LabelRwFl", "RAW file:", "RAW-файл:"},
      {"LabelCkFl", "CLK file:", "CLK-файл:"},
      {"LabelTmFrmt", "Time format", "Формат времени"},
      {"LabelSvEch", "Save each", "Сохр. каждый"},
      {"LabelClk", "cycle", "цикл"},
      {"CheckB_ResF", "CLK file", "CLK-файл"},
      {"B_ChRstsFile", "File...", "Файл..."},
      {"CheckB_RSvLg", "Logarithmically", "Логарифмически"},
      {"BStart", "Start", "Пуск"},
      {"CheckB_ISCP", "ISCP Disable", "Откл. ISCP"},
      {"CheckB_PoslNm", "-- No.", "-- №"},
      {"CheckB_RwFldr", "Rw Fldr", "Папка Rw"},
      {"RadioBChMaster", "Master", "Ведущ."},
      {"RadioBChSlave", "|| to previous", "|| с предыдущ."},
  });
  // ---- Channel panels ----
  expand(out, {
      {"LabelMd#", "Md:", "Рж:", 12},
      {"LabelCcl#", "Ccl:", "Цк:", 12},
      {"LabelStp#", "Stp:", "Шг:", 12},
      {"B_Ch#Stop", "Stop", "Стоп", 12},
  });
  // ---- "Tables" ----
  expand(out, {{"LabelTbl",
                "The tables are common for all analyzer channels. In the case of parallel operation of channels, the current and power "
                "values are multiplied by the number of channels in the group, the resistance values are divided by the number of "
                "channels in the group.",
                "Таблицы общие для всех каналов анализатора. При параллельной работе каналов значения тока и мощности умножаются на "
                "число каналов в группе, значения сопротивления делятся на число каналов в группе."}});
  tableBox(out, "U", " Таблица U ", "voltage", "напряжение", "table", "таблице", "Voltage offset, V:", "Смещение U, V:", "LabelOfstVlTblU");
  tableBox(out, "I", " Таблица I ", "current", "ток", "table", "таблице", "Current offset, A:", "Смещение I, A:", "LabelOfstVlTbII");
  tableBox(out, "P", " Таблица P ", "power", "мощность", "table", "таблице", "Power offset, W:", "Смещение P, W:", "LabelOfstVlTblP");
  tableBox(out, "R", " Таблица R ", "resistance", "сопротивление", "tbl", "таблице", "Resistance offset, Ohm:", "Смещение R, Ohm:",
           "LabelOfstVlTblR");
  // ---- "Charts" (but the cycle label), the data rows of "Analysis", the cycle label ----
  expand(out, {
      {"GroupBChrtRw", " Charge-discharge curves / Scanning curves ", " Кривые заряда-разряда / Кривые сканирования "},
      {"GroupBChrtRwSt", " Data selection ", " Выбор данных "},
      {"LabelRwGr##", "Gr. ##:", "Гр. ##:", 16},
      {"GroupBHstRwF", " Selection of RAW saved files ", " Выбор сохранённых RAW-файлов "},
      {"GroupBChrtRwMn", " Display on charts ", " Отображение на графиках "},
      {"GroupBChrtRwVrt", " Graph area axis settings (Min/Max) ", " Настройка осей графика (Мин/Макс) "},
      {"GroupBChrtRwAdd", " Graph area colors ", " Цвета области графика "},
      {"Label_ClrGnd", "Back:", "Фон:"},
      {"Label_ClrGrid", "Grid:", "Сетка:"},
      {"LabelMrGrd", "MinorGrid:", "Доп.сетка:"},
      {"LabelCkGr##", "Gr.##:", "Гр.##:", 16},
      {"LabelCkl", "Cycle:", "Цикл:"},
  });
  // ---- "Results" ----
  expand(out, {{"RadioBRsltGrp##", "F#", "Ф#", 8, 13}});
  // ---- "Analysis" ----
  expand(out, {
      {"GroupBChrtCk", " Analysis of measurement results ", " Анализ результатов измерений "},
      {"RadioBCkClk", "Cycles", "Циклы"},
      {"RadioBCkTmp", "Temperature, °C", "Температура, °C"},
      {"GroupBChrtAnSt", " Data selection ", " Выбор данных "},
      {"GroupBChrtCkVrt", " Graph area axis settings (Min/Max) ", " Настройка осей графика (Мин/Макс) "},
      {"GrpBCkSt", " Display setting ", " Настройка отображения "},
      {"CheckB_Clk0Hd", "Hide Clk0", "Скрыть Ц0"},
      {"CheckB_Clk1Hd", "Hide Clk1", "Скрыть Ц1"},
      {"GroupBHstCkF", " Selection of CLK saved files ", " Выбор сохранённых CLK-файлов "},
      {"GroupBoxDpyCk", " Display on charts ", " Отображение на графиках "},
      {"GroupBChrtCkAdd", " Graph area colors ", " Цвета области графика "},
      {"LabelCkBck", "Back:", "Фон:"},
      {"LabelCkGrd", "Grid:", "Сетка:"},
      {"LabelCkMnrGrd", "MinorGrid:", "Доп.сетка:"},
  });
  // ---- "Settings" ----
  expand(out, {
      {"CheckBoxSvMFPstn", "Remember the position on the screen", "Запомнить положение на экране"},
      {"GroupBoxDvAdd", " Additionally ", " Дополнительно "},
      {"LabelDClock", "Analyzer clock:", "Часы анализатора:"},
      {"LabelDtMs", "Data arrival period, ms:", "Период поступления данных, мс:"},
      {"LabelDOT", "Analyzer operating time, h:", "Наработка анализатора, ч:"},
      {"LabelMCDcc", "MCD connection quality:", "Качество связи с MCD:"},
      {"Button_FwUpd", "Update...", "Обновить..."},
      {"GroupBoxDvMem", " Analyzer memory ", " Память анализатора "},
      {"LabelFill", "Filling:", "Заполнение:"},
      {"LabelFiilMo50", "Filling >50%:", "Заполнение >50%:"},
      {"LabelPnts", "Points", "Точек"},
      {"LabelMmOvf", "Memory overflow:", "Переполнение памяти:"},
      {"LabelKpLoad", "Loading data:", "Загрузка данных:"},
      {"LabelBffOvf", "Buffer overflow:", "Переполнение буфера:"},
      {"LabelMemStt", "Memory status:", "Состояние памяти:"},
      {"LabelVlm", "Volume:", "Объём:"},
      {"GroupBoxDvCl", " Analyzer(s) verification / calibration ", " Поверка / Калибровка Прибора(ов) "},
      {"LabelPW", "Password:", "Пароль:"},
      {"ButtonClStart", "Start", "Пуск"},
      {"ButtonClAbort", "Abort", "Прервать"},
      {"GroupBoxDTp", " Instrument(s) Type ", " Тип Прибора(ов) "},
      {"Label_W1", "WARNING! Don't change type", "ВНИМАНИЕ! Не меняйте тип Прибора"},
      {"Label_W2", "of instrument while test is runing!", "во время выполнения теста!"},
      {"Label_W3", "This will cause in loss of test results!", "Это приведет к потере данных!"},
      {"GroupBox_FwUpd", " Instrument firmware update ", " Обновление прошивки Прибора "},
      {"Label_FWStt", "Status:", "Состояние:"},
      {"Button_FWOpen", "FW file open...", "Открыть файл ПО..."},
      {"Button_FWUpdate", "Update", "Обновить"},
      {"Button_FWUpdateClose", "Close", "Закрыть"},
      {"GroupBoxQVMMCnnct", " Instrument(s) connection ", " Подключение к Приборам "},
      {"LabelCOM", "COM port", "COM-порт"},
      {"LabelID", "Instrument ID", "Серийный № Прибора"},
      {"LabelClock", "Inst. clock", "Часы Прибора"},
      {"LabelFW2", "version", "МП"},
      {"LabelFW1", "Firmvare", "Версия"},
      {"LabelOT1", "Operation", "Время"},
      {"LabelOT2", "time", "наработки"},
      {"ButtonFwUpD#", "Update...", "Обновить...", 12},
      {"LabelFWStt", "Status:", "Состояние:"},
      {"ButtonFWOpen", "FW file open...", "Открыть файл ПО..."},
      {"ButtonFWUpdate", "Update", "Обновить"},
      {"ButtonFWUpdateClose", "Close", "Закрыть"},
      {"Label_Server_IP", "Analyzer IP:", "IP анализатора:"},
      {"BQVMConnect", "Connect", "Подключить"},
      {"BQVMDisconnect", "Disconnect", "Отключить"},
      {"CheckBoxQVMAutoConnect", "Connect automatically", "Подключаться автоматически"},
      {"BKMTRConnect", "Connect", "Подключить"},
      {"BKMTRDisconnect", "Disconnect", "Отключить"},
      {"CheckBoxKMTRAutoConnect", "Cnnct automatically", "Подключаться автоматически"},
      {"GroupBoxQVMHCnnct", " Instrument(s) connection ", " Подключение к Приборам "},
      {"LabelIPs", "Instrument(s) IP", "IP Прибора(ов)"},
      {"LblID", "Instrument ID", "Серийный № Прибора"},
      {"LblClock", "Inst. clock", "Часы Прибора"},
      {"LblFW2", "version", "МП"},
      {"LblFW1", "Firmvare", "Версия"},
      {"LblOT1", "Operation", "Время"},
      {"LblOT2", "time", "наработки"},
      {"BtnFwUpD#", "Update...", "Обновить...", 12},
      {"BtnCnnctD#", "Connect", "Подкл.", 12},
      {"BtnDsCnnctD#", "Disconnect", "Отключить", 12},
      {"ChckBxAutoD#", "Auto", "Авто", 12},
  });
  // ---- "Condition": the channel boxes row kind by row kind, then the controller box ----
  expand(out, {
      {"LabelCond#", "CONDITION", "СОСТОЯНИЕ", 12},
      {"LabelObj#", "Object", "Объкт", 12},
      {"LabelUc#", "UObj:", "Uхит:", 12},
      {"LabelTLd#", "Tmp of ld:", "t° нагр.:", 12},
      {"LabelLdOvT#", "Ld overheating:", "Перегрв нагр.:", 12},
      {"LabelBrP#", "В+ rvrse polrty:", "Обр.полрн.В+:", 12},
      {"LabelSrP#", "S+ rvrse polrty:", "Обр.полрн.S+:", 12},
      {"LabelET#", "EMRGCY TRGS", "АВ.ТРИГГЕРЫ", 12},
      {"LabelPSFl#", "PS failure:", "Отказ ИП:", 12},
      {"LabelIvFl#", "Invertor failure:", "Отказ инверт.:", 12},
      {"LabelBOvU#", "B+ overvoltage:", "Перенапр. B+:", 12},
      {"LabelSOvU#", "S+ overvoltage:", "Перенапр. S+:", 12},
      {"LabelPSOvU#", "PS overvoltage:", "Перенапр. ИП:", 12},
      {"LabelIvOL#", "Invertor overld:", "Перегруз.инв.:", 12},
      {"LabelIPOvL#", "I/P overload:", "Перегруз.I/P:", 12},
      {"LabelOvT#", "MCD ovheating:", "Перегрв МЗР:", 12},
      {"LabelLS#", "Loss of stablztn:", "Срыв стаблз.:", 12},
      {"LabelWF#", "Objct wiring fail:", "Обрыв ZEV:", 12},
      {"LabelFrCh#", "FnRt:", "Охл.:", 12},
      {"LabelMemCh#", "MEMORY", "ПАМЯТЬ", 12},
      {"LabelMmAlCh#", "Memory failure:", "Отказ памяти:", 12},
      {"LabelMm50PcntCh#", "Filling >50%:", "Заполн. >50%:", 12},
      {"LabelMmOvfCh#", "Mem overflow:", "Переполн.пм.:", 12},
      {"LabelBfOvfCh#", "Buff overflow:", "Переполн.бф.:", 12},
      {"LabelMmPntsCh#", "Points:", "Точек:", 12},
      {"LabelMmFillCh#", "Filling:", "Заплн.:", 12},
      {"LabelDtLdCh#", "Data loading:", "Загрузка данных:", 12},
      {"GroupBoxCtrl", " Device controller ", " Контроллер Прибора "},
      {"LabelCtrlTmp", "Temperature:", "Температура:"},
      {"LabelCtrl12V", "12V bus bar voltage:", "Шина питания 12В:"},
      {"LabelDFnVlt", "Fans voltage:", "U на вентиляторе(ах):"},
      {"LabelDCR", "Cooling rate:", "Мощность охлаждения:"},
      {"LabelDCRmn", "min", "мин."},
      {"LabelDCRmx", "max", "макс."},
  });
  // ---- "Postprocessing" ----
  expand(out, {
      {"GroupBoxFDTS", " Files device type selection ", " Выбор типа Прибора "},
      {"GroupBoxFTS", " Files type selection ", " Выбор типа файлов "},
      {"GroupBoxFl1slct", " File 1 Select (in case of CLK file, file type must be \"For each cycle only\") ",
       " Выбор Файла №1 (в случае CLK-файла, тип файла должен быть \"За цикл\") "},
      {"GroupBoxF1EsrCrr", " File 1 ESR correction (ESR and ESRa only) ", " Коррекция ESR Файла 1 (только ESR и ESRa) "},
      {"GroupBoxF2slct", " File 2 Select (in case of CLK file, file type must be \"For each cycle only\") ",
       " Выбор Файла №2 (в случае CLK-файла, тип файла должен быть \"За цикл\") "},
      {"GroupBoxF2EsrCrr", " File 2 ESR correction (ESR and ESRa only) ", " Коррекция ESR Файла 2 (только ESR и ESRa) "},
      {"GroupBoxClkAdd", " Adding cycles from File 2 to File 1 ", " Добавление циклов из Файла 2 в Файл 1 "},
      {"GroupBoxF1", " File 1 ", " Файл 1 "},
      {"GroupBoxF2", " File 2 ", " Файл 2 "},
      {"ButtonPPOpenF1", "Open...", "Открыть..."},
      {"ButtonPPSaveF1", "Save...", "Сохранить..."},
      {"ButtonPPClearF1", "Clear", "Очистить"},
      {"ButtonPPESRcorrF1", "Correct...", "Скорректировать..."},
      {"ButtonPPOpenF2", "Open...", "Открыть..."},
      {"ButtonPPESRcorrF2", "Correct", "Скорректировать"},
      {"ButtonPPAddF2toF1", "Add...", "Добавить..."},
      {"LabelEsr1Oft", "ESR Offset:", "Смещение ESR:"},
      {"LabelEsr1Mlt", "ESR multiplier:", "Множитель ESR:"},
      {"LabelEsr2Oft", "ESR Offset:", "Смещение ESR:"},
      {"LabelEsr2Mlt", "ESR multiplier:", "Множитель ESR:"},
      {"LabelDNu", "Do not use", "Не использовать"},
      {"LabelFClk", "first cycles", "первых циклов"},
      {"LabelAddM", "Add missing", "Добавить недостающие"},
      {"LabelClks", "cycles", "циклов"},
  });
  // ---- Axis letters of "Analysis" (after the application title) ----
  expand(out, {{"LabelCkAxs", "L1 L2 R1 R2", "Л1 Л2 П1 П2"}});
  return out;
}

std::vector<DialogText> buildDialogs() {
  struct D {
    const char* name;
    const char* title;
    const char* titleRu;
    const char* filter;
    const char* filterRu;
  };
  static const char* const kTables = "Tables (*.csv)|*.csv|Text (*.txt)|*.txt";
  static const char* const kTablesRu = "Таблицы (*.csv)|*.csv|Text (*.txt)|*.txt";
  static const char* const kResults = "Results (*.txt)|*.txt";
  static const char* const kResultsRu = "Результаты (*.txt)|*.txt";
  const D rows[] = {
      {"DataSaveDialog", "Selecting file to save the results", "Выбор файла для сохранения результатов", kResults, kResultsRu},
      {"SaveDialogPrg", "Selecting file to save the test program of the Object", "Выбор файла для сохранения программы тестирования Объекта",
       "Programmes (*.prg)|*.prg", "Программы (*.prg)|*.prg"},
      {"SaveDialogClRprt", "Selecting file to save the report", "Выбор файла для сохранения отчёта", kResults, "Отчеты (*.txt)|*.txt"},
      {"OpenDialogPrg", "Selecting file for loading the testing program of the Object",
       "Выбор файла для загрузки программы тестирования Объекта", "Programmes (*.prg)|*.prg", "Программы (*.prg)|*.prg"},
      {"OpenDialogHstCkRz", "Selecting CLK-file to download the test results of the Object",
       "Выбор файла для загрузки CLK-результатов тестирования Объекта", kResults, kResultsRu},
      {"OpenDialogHstRwRz", "Selecting RAW-file to download the test results of the Object",
       "Выбор файла для загрузки RAW-результатов тестирования Объекта", kResults, kResultsRu},
      {"OpenDialogPPFile1", "File 1 selection", "Выбор файла №1", kResults, kResultsRu},
      {"OpenDialogPPFile2", "File 2 selection", "Выбор файла №2", kResults, kResultsRu},
      {"SaveDialogPPFile1", "Select file for save results of postprocessing", "Выбор файла для сохранения результата постобработки", kResults,
       kResultsRu},
      {"OpenDialogTblR", "Selecting a resistance table (resistance profile)", "Выбор файла с таблицей сопротивления (профиля сопротивления)",
       kTables, kTablesRu},
      {"OpenDialogTblP", "Selecting a power table (power profile)", "Выбор файла с таблицей мощности (профиля мощности)", kTables, kTablesRu},
      {"OpenDialogTblI", "Selecting a current table (current profile)", "Выбор файла с таблицей тока (профиля тока)", kTables, kTablesRu},
      {"OpenDialogTblU", "Selecting a voltage table (voltage profile)", "Выбор файла с таблицей напряжения (профиля напряжения)", kTables,
       kTablesRu},
      {"OpenDialogFirmWareUpdate", "Selecting a firmware file for updating the instrument", "Выбор файла прошивки для обновления прибора",
       "Firmware (*.bin)|*.bin|Firmware (*.fmw)|*.fmw", "Прошивки (*.bin)|*.bin|Прошивки (*.fmw)|*.fmw"},
  };
  std::vector<DialogText> out;
  for (const D& d : rows)
    out.push_back({QString::fromUtf8(d.name),
                   {QString::fromUtf8(d.title), QString::fromUtf8(d.titleRu)},
                   {QString::fromUtf8(d.filter), QString::fromUtf8(d.filterRu)}});
  return out;
}

std::vector<ListItemText> buildListItems() {
  struct L {
    const char* list;
    int item;
    const char* en;
    const char* ru;
  };
  const L rows[] = {
      {"ComboBCLK", 0, "For each step", "По каждому шагу"},
      {"ComboBCLK", 1, "For each cycle only", "За цикл"},
      {"ComboBChrtRwL1PrmSlct", 0, "No", "Нет"},
      {"ComboBChrtRwL2PrmSlct", 0, "No", "Нет"},
      {"ComboBChrtRwR1PrmSlct", 0, "No", "Нет"},
      {"ComboBChrtRwR2PrmSlct", 0, "No", "Нет"},
      {"ComboBChrtRwBPrmSlct", 0, "Time", "Время"},
      {"ComboBRwClkCnt", 0, "Current cycle", "Текущий цикл"},
      {"ComboBRwClkCnt", 1, "Curr.+ prev. left", "Текущ.+ предыд.Л"},
      {"ComboBRwClkCnt", 2, "Curr.+ prev. bottom", "Текущ.+ предыд.Н"},
      {"ComboBRwDt", 0, "All points", "Все тчки"},
      {"ComboBRwDt", 1, "5000 pts", "5000 тчк"},
      {"ComboBRwDt", 2, "2000 pts", "2000 тчк"},
      {"ComboBRwDt", 3, "1000 pts", "1000 тчк"},
      {"ComboBRwDt", 4, "500 pts", "500 тчк"},
      {"ComboBRwDt", 5, "200 pts", "200 тчк"},
      {"ComboBChrtCkPrmL1", 0, "No", "Нет"},
      {"ComboBChrtCkPrmL2", 0, "No", "Нет"},
      {"ComboBChrtCkPrmR1", 0, "No", "Нет"},
      {"ComboBChrtCkPrmR2", 0, "No", "Нет"},
      {"ComboBCkDt", 0, "All cycles", "Все циклы"},
      {"ComboBCkDt", 1, "5000 cycles", "5000 циклов"},
      {"ComboBCkDt", 2, "2000 cycles", "2000 циклов"},
      {"ComboBCkDt", 3, "1000 cycles", "1000 циклов"},
      {"ComboBCkDt", 4, "500 cycles", "500 циклов"},
      {"ComboBCkDt", 5, "200 cycles", "200 циклов"},
  };
  std::vector<ListItemText> out;
  for (const L& l : rows) out.push_back({QString::fromUtf8(l.list), l.item, QString::fromUtf8(l.en), QString::fromUtf8(l.ru)});
  for (int n = 1; n <= 12; ++n)
    out.push_back({QStringLiteral("ComboBoxComNCh") + QString::number(n), 0, QStringLiteral("No"), QStringLiteral("Нет")});
  return out;
}

}  // namespace

const CaptionText kChannelModeCaption{QStringLiteral("GroupBox_ChSch"), QStringLiteral(" Channel mode "),
                                      QStringLiteral(" Режим работы канала ")};
const CaptionText kInstrumentModeCaption{QStringLiteral("GroupBox_ChSch"), QStringLiteral(" Instrument mode "),
                                         QStringLiteral(" Режим работы прибора ")};

const std::vector<CaptionText>& CaptionTexts() {
  static const std::vector<CaptionText> rows = buildCaptions();
  return rows;
}

const std::vector<DialogText>& DialogTexts() {
  static const std::vector<DialogText> rows = buildDialogs();
  return rows;
}

const std::vector<ListItemText>& ListItemTexts() {
  static const std::vector<ListItemText> rows = buildListItems();
  return rows;
}

QString ApplicationTitle(int language) {
  return language == 1 ? QStringLiteral("Анализатор DLV") : QStringLiteral("DLV analyzer");
}

QString ModelListCaption(int language) { return language == 1 ? QStringLiteral("Анализатор:") : QStringLiteral("Analyzer:"); }

namespace {

// How every refused start in a run folder ends its message.
QString startRefused(int language) {
  return language == 1 ? QStringLiteral(" Этот запуск завершится, когда это сообщение будет закрыто; в папке ничего не "
                                        "изменено.")
                       : QStringLiteral(" This start ends once this message is closed; nothing there has been changed.");
}

}  // namespace

QString SecondProgramMessage(int language, const QString& folder) {
  if (language == 1)
    return QStringLiteral("  Программа уже работает в папке\n%1\nВторая программа не должна менять её настройки и файлы "
                          "результатов.")
               .arg(folder) +
           startRefused(language);
  return QStringLiteral("  The program is already running in the folder\n%1\nIts settings and result files must not be "
                        "changed by a second one.")
             .arg(folder) +
         startRefused(language);
}

QString EndingProgramMessage(int language, const QString& folder, const QStringList& waiting) {
  if (!waiting.isEmpty()) {
    if (language == 1)
      return QStringLiteral("  Программа в папке\n%1\nещё завершается: её держит хранилище, которое не отвечает (ждут %2); "
                            "система не отпустит её, пока оно не ответит. Запустите программу снова, когда та завершится.")
                 .arg(folder, waiting.join(QStringLiteral(", "))) +
             startRefused(language);
    return QStringLiteral("  The program in the folder\n%1\nis still ending: storage that does not answer holds it (%2 "
                          "waiting), and the system keeps it until that storage answers. Start the program again once "
                          "that one has gone.")
               .arg(folder, waiting.join(QStringLiteral(", "))) +
           startRefused(language);
  }
  if (language == 1)
    return QStringLiteral("  Программа в папке\n%1\nещё завершается: она приводит приборы в исходное состояние, закрывает "
                          "связи и записывает файлы и настройки на диск (сетевая папка, которая не отвечает, задерживает "
                          "её, пока не ответит). Запустите программу снова, когда та завершится.")
               .arg(folder) +
           startRefused(language);
  return QStringLiteral("  The program in the folder\n%1\nis still ending: it is bringing the devices to rest, closing its "
                        "links and putting its files and settings on the disk (a network share that does not answer holds "
                        "it up until it answers). Start the program again once that one has gone.")
             .arg(folder) +
         startRefused(language);
}

QString EndingWorkName(int language, EndingWork work) {
  const bool ru = language == 1;
  switch (work) {
    case EndingWork::Journal: return ru ? QStringLiteral("журнал блоков записей") : QStringLiteral("the block journal");
    case EndingWork::ResultFiles: return ru ? QStringLiteral("файлы результатов") : QStringLiteral("the result files");
    case EndingWork::Settings: return ru ? QStringLiteral("настройки") : QStringLiteral("the settings");
    case EndingWork::PageFile:
      return ru ? QStringLiteral("файл, открытый или сохраняемый со страницы") : QStringLiteral("a file opened or saved on a page");
    case EndingWork::DialogLook:
      return ru ? QStringLiteral("просмотр папки в диалоге выбора файла") : QStringLiteral("a file dialog's look at a folder");
  }
  return {};
}

QString JournalFailedMessage(int language, const QString& path, int error) {
  if (language == 1)
    return QStringLiteral("  Журнал блоков записей\n%1\nне удаётся записать (%2). Пока он не записан, блоки записей не "
                          "подтверждаются: прибор хранит их и пришлёт снова.\nЧто делать: %3.")
        .arg(path, StorageCauseText(language, error), StorageRemedy(language, {error}));
  return QStringLiteral("  The block journal\n%1\ncannot be written (%2). Until it is, no record block is "
                        "acknowledged: the device keeps its blocks and sends them again.\nWhat to do: %3.")
      .arg(path, StorageCauseText(language, error), StorageRemedy(language, {error}));
}

QString JournalNoRoomMessage(int language, const QString& path, int64_t neededMiB, int64_t freeMiB) {
  const QString more = QString::number(std::max<int64_t>(1, neededMiB - freeMiB));
  if (language == 1)
    return QStringLiteral("  На диске рабочей папки нет места для журнала блоков записей\n%1\nЕму нужно %2 МиБ, а "
                          "свободно %3 МиБ. Пока места нет, испытания не запускаются (после нажатия «Пуск» задание "
                          "канала ждёт; кнопка «Стоп» на панели канала отменяет этот запуск и удаляет созданные им "
                          "файлы), а блоки записей не подтверждаются: приборы хранят их и пришлют снова.\nЧто делать: освободите на этом диске ещё не меньше %4 МиБ или "
                          "запустите программу из папки на другом диске. Работа продолжится сама, когда место появится.")
        .arg(path, QString::number(neededMiB), QString::number(freeMiB), more);
  return QStringLiteral("  The disk of the working folder has no room for the block journal\n%1\nIt needs %2 MiB, and "
                        "%3 MiB are free. Until it has, no test starts (after \"Start\" the channel's task waits; the "
                        "\"Stop\" button on the channel's panel drops that start and removes the files it made) and no "
                        "record block is acknowledged: the devices keep their blocks and send them again.\nWhat to do: make at least %4 MiB more room on that disk, or start the "
                        "program in a folder on another disk. The work goes on by itself once there is room.")
      .arg(path, QString::number(neededMiB), QString::number(freeMiB), more);
}

QString JournalRenewedMessage(int language, const QString& path, QStringList shorter, QStringList gone) {
  const bool ru = language == 1;
  shorter.sort();
  gone.sort();
  const QString head =
      ru ? QStringLiteral("  Журнал блоков записей\n%1\nбыл удалён, заменён или изменён извне, пока программа работала. "
                          "Программа создала его заново со всем, чего ещё может не быть в файлах результатов, "
                          "прежде чем подтвердить следующий блок")
               .arg(path)
         : QStringLiteral("  The block journal\n%1\nwas deleted, replaced or changed from outside while the program ran. "
                          "The program made it anew, with everything the result files may still lack, before it "
                          "acknowledged the next block")
               .arg(path);
  if (shorter.isEmpty() && gone.isEmpty())
    return head + (ru ? QStringLiteral(": подтверждённые записи не потеряны. Не удаляйте, не заменяйте и не восстанавливайте "
                                       "этот файл, пока идёт тест.")
                      : QStringLiteral(": no acknowledged record is lost. Do not delete, replace or restore this file while a "
                                       "test runs."));
  QString text = head + (ru ? QStringLiteral(". Но ") : QStringLiteral(". But "));
  if (!shorter.isEmpty())
    text += (ru ? QStringLiteral("эти файлы результатов короче, чем их записала программа (их заменили более старой копией "
                                 "или обрезали):\n")
                : QStringLiteral("these result files are shorter than what the program wrote to them (an older copy was "
                                 "put in their place, or they were cut):\n")) +
            shorter.join(u'\n');
  if (!gone.isEmpty())
    text += (shorter.isEmpty() ? QString() : (ru ? QStringLiteral("\nи ") : QStringLiteral("\nand "))) +
            (ru ? QStringLiteral("этих файлов результатов больше нет:\n") : QStringLiteral("these result files are gone:\n")) +
            gone.join(u'\n');
  return text + (ru ? QStringLiteral("\nПрограмма записывает в них обратно все строки, которые у неё ещё есть; записи, которых "
                                     "у неё уже нет, если такие есть, назовёт отдельное сообщение: их в этих файлах больше не "
                                     "будет.\nНе удаляйте, не заменяйте и не восстанавливайте этот файл и файлы результатов, "
                                     "пока идёт тест.")
                    : QStringLiteral("\nThe program writes back into them every line it still holds; a message of its own "
                                     "names the records it no longer holds, if any: those are gone from the files for good.\n"
                                     "Do not delete, replace or restore this file or the result files while a test runs."));
}

namespace {

// Which records are gone from a mended file for good, by the lines around
// them.
QString lostRecords(int language, const MendedResultFile& f) {
  const bool ru = language == 1;
  if (!f.after.isEmpty() && !f.before.isEmpty())
    return (ru ? QStringLiteral("записи после строки\n%1\nи до строки\n%2")
               : QStringLiteral("the records after the line\n%1\nand before the line\n%2"))
        .arg(f.after, f.before);
  if (!f.after.isEmpty())
    return (ru ? QStringLiteral("записи после строки\n%1") : QStringLiteral("the records after the line\n%1")).arg(f.after);
  if (!f.before.isEmpty())
    return (ru ? QStringLiteral("записи до строки\n%1") : QStringLiteral("the records before the line\n%1")).arg(f.before);
  return ru ? QStringLiteral("все его записи") : QStringLiteral("all of its records");
}

}  // namespace

QString OverflowTroubleMessage(int language, const std::vector<OverflowLoss>& losses, const std::vector<KeptOverflow>& kept) {
  const bool ru = language == 1;
  QStringList parts;
  for (const OverflowLoss& l : losses) {
    const QString lost = lostRecords(language, MendedResultFile{l.path, true, l.after, l.before});
    parts << (ru ? QStringLiteral("  Строки файла результатов канала № %1\n%2\nхранились рядом с журналом блоков записей в "
                                  "файле\n%3\nно их не удалось прочитать целиком (этот файл повреждён или обрезан): %4\n"
                                  "Программа не записала ни одной из них и продолжила файл после них. Отметьте их в записях "
                                  "о тесте.")
                 : QStringLiteral("  Lines of the result file of channel no. %1\n%2\nwere kept beside the block journal in\n%3\n"
                                  "but could not be read back whole (that file is damaged or cut): %4\nThe program wrote "
                                  "none of them and went on in the file after them. Note them with the test."))
                 .arg(QString::number(l.channel), l.path, l.overflow, lost);
  }
  if (!kept.empty()) {
    QStringList files;
    for (const KeptOverflow& k : kept) {
      QString what;
      if (!k.readable)
        what = ru ? QStringLiteral("его не удаётся прочитать") : QStringLiteral("it cannot be read");
      else if (k.first.isEmpty() && k.last.isEmpty())
        what = (ru ? QStringLiteral("строки файла результатов канала № %1\n%2\nкоторые не удаётся прочитать")
                   : QStringLiteral("lines of the result file of channel no. %1\n%2\nthat cannot be read"))
                   .arg(QString::number(k.channel), k.path);
      else
        what = (ru ? QStringLiteral("строки файла результатов канала № %1\n%2\nот строки\n%3\nдо строки\n%4")
                   : QStringLiteral("lines of the result file of channel no. %1\n%2\nfrom the line\n%3\nto the line\n%4"))
                   .arg(QString::number(k.channel), k.path, k.first, k.last) +
               (!k.cut ? QString()
                       : ru ? QStringLiteral("\nи дальше байты, которые не удаётся прочитать")
                            : QStringLiteral("\nand past them bytes that cannot be read"));
      files << k.file + QStringLiteral(": ") + what;
    }
    parts << (ru ? QStringLiteral("  Эти файлы рядом с журналом блоков записей хранят строки, которых нет в файлах результатов "
                                  "и которые не принимает ни одно испытание канала, или не читаются. Программа не записала их "
                                  "строки ни в один файл результатов и сохранила файлы под этими именами:\n%1\nЧто делать: "
                                  "если в файлах результатов не хватает строк, сохраните эти файлы вместе с файлами испытания; "
                                  "когда они не нужны, удалите их.")
                 : QStringLiteral("  These files beside the block journal hold lines that are not in the result files and "
                                  "that no channel's run takes, or cannot be read. The program wrote none of their lines into "
                                  "a result file and kept them under these names:\n%1\nWhat to do: if lines are missing from "
                                  "result files, keep these files with the test's files; remove them once they are not "
                                  "needed."))
                 .arg(files.join(QStringLiteral("\n\n")));
  }
  return parts.join(QStringLiteral("\n\n"));
}

namespace {

// One group of mended files: `one` (with %1, the file) or `many` (with %1,
// the files, each on a line), then what is gone for good, if anything.
QString mendedGroup(int language, const std::vector<MendedResultFile>& files, const QString& one, const QString& many) {
  const bool ru = language == 1;
  QStringList paths;
  int lost = 0;
  for (const MendedResultFile& f : files) {
    paths << f.path;
    lost += f.lost ? 1 : 0;
  }
  const bool single = files.size() == 1;
  QString text = (single ? one : many).arg(paths.join(u'\n'));
  if (lost == 0) {
    text += ru ? QStringLiteral(": ничего не потеряно.") : QStringLiteral(": nothing is lost.");
  } else if (single) {
    text += (ru ? QStringLiteral(", но записей, которых у неё уже не было, в нём больше нет: ")
                : QStringLiteral(", but the records it no longer held are gone from it for good: ")) +
            lostRecords(language, files.front()) +
            (ru ? QStringLiteral("\nОтметьте их в записях о тесте.") : QStringLiteral("\nNote them with the test."));
  } else {
    text += ru ? QStringLiteral(", но записей, которых у неё уже не было, в них больше нет:")
               : QStringLiteral(", but the records it no longer held are gone from them for good:");
    for (const MendedResultFile& f : files)
      if (f.lost) text += u'\n' + f.path + QStringLiteral(": ") + lostRecords(language, f);
    text += ru ? QStringLiteral("\nОтметьте их в записях о тесте.") : QStringLiteral("\nNote them with the test.");
  }
  return text;
}

}  // namespace

QString ResultFilesMendedMessage(int language, const std::vector<MendedResultFile>& files) {
  const bool ru = language == 1;
  std::vector<MendedResultFile> outside, storage;
  for (const MendedResultFile& f : files) (f.byStorage ? storage : outside).push_back(f);
  QStringList parts;
  if (!outside.empty())
    parts << mendedGroup(language, outside,
                         ru ? QStringLiteral("  Файл результатов\n%1\nперестал заканчиваться так, как его записала "
                                             "программа (его заменили более старой копией, обрезали или удалили), пока "
                                             "шёл тест. Программа записала в него обратно строки, которые у неё ещё были")
                            : QStringLiteral("  The result file\n%1\nno longer ended as the program wrote it (an older "
                                             "copy was put in its place, it was cut short or deleted) while the test ran. "
                                             "The program wrote back into it the lines it still held"),
                         ru ? QStringLiteral("  Эти файлы результатов перестали заканчиваться так, как их записала "
                                             "программа (их заменили более старыми копиями, обрезали или удалили), пока "
                                             "шёл тест:\n%1\nПрограмма записала в них обратно строки, которые у неё ещё "
                                             "были")
                            : QStringLiteral("  These result files no longer ended as the program wrote them (older copies "
                                             "were put in their place, they were cut short or deleted) while the test "
                                             "ran:\n%1\nThe program wrote back into them the lines it still held")) +
                 (ru ? QStringLiteral("\nНе удаляйте, не заменяйте и не восстанавливайте файлы результатов, пока идёт тест.")
                     : QStringLiteral("\nDo not delete, replace or restore the result files while a test runs."));
  if (!storage.empty())
    parts << mendedGroup(language, storage,
                         ru ? QStringLiteral("  Носитель файла результатов\n%1\nпотерял часть принятых строк, когда дал "
                                             "сбой (сетевой ресурс, процесс или соединение которого прервались, или "
                                             "отложенная запись, которая не удалась), пока шёл тест. Программа записала в "
                                             "него обратно строки, которые у неё ещё были")
                            : QStringLiteral("  The storage of the result file\n%1\nlost lines it had taken when it "
                                             "failed (a share whose process or connection broke off, or a write-back "
                                             "that failed) while the test ran. The program wrote back into it the lines "
                                             "it still held"),
                         ru ? QStringLiteral("  Носитель этих файлов результатов потерял часть принятых строк, когда дал "
                                             "сбой (сетевой ресурс, процесс или соединение которого прервались, или "
                                             "отложенная запись, которая не удалась), пока шёл тест:\n%1\nПрограмма "
                                             "записала в них обратно строки, которые у неё ещё были")
                            : QStringLiteral("  The storage of these result files lost lines it had taken when it failed "
                                             "(a share whose process or connection broke off, or a write-back that "
                                             "failed) while the test ran:\n%1\nThe program wrote back into them the "
                                             "lines it still held"));
  return parts.join(QStringLiteral("\n\n"));
}

QString EarlierResultFilesKeptMessage(int language, std::vector<KeptResultFile> files) {
  const bool ru = language == 1;
  if (files.empty()) return {};
  // By channel, whatever order the files were kept in.
  std::sort(files.begin(), files.end(), [](const KeptResultFile& a, const KeptResultFile& b) {
    return a.channel != b.channel ? a.channel < b.channel : a.path < b.path;
  });
  // The earlier file lies beside the new one: its name alone says where.
  const auto nameOf = [](const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); };
  if (files.size() == 1) {
    const KeptResultFile& f = files.front();
    return (ru ? QStringLiteral("  Файл результатов канала № %1\n%2\nуже содержал строки, когда цикл с этим номером "
                                "начался снова (прибор начал испытание заново или вернулся к прежнему циклу). Эти "
                                "строки сохранены без изменений рядом с ним в файле\n%3\nа строки нового цикла "
                                "записываются в %4. Ничего не потеряно.")
               : QStringLiteral("  The result file of channel no. %1\n%2\nalready held lines when a cycle of that "
                                "number began again (the device began its test anew, or went back to an earlier "
                                "cycle). Those lines are kept, unchanged, beside it in the file\n%3\nand the new "
                                "cycle's lines go to %4. Nothing is lost."))
        .arg(QString::number(f.channel), f.path, nameOf(f.kept), nameOf(f.path));
  }
  QString lines;
  for (const KeptResultFile& f : files)
    lines += (ru ? QStringLiteral("\nКанал № %1: %2 -> %3") : QStringLiteral("\nChannel no. %1: %2 -> %3"))
                 .arg(QString::number(f.channel), f.path, nameOf(f.kept));
  return (ru ? QStringLiteral("  Эти файлы результатов уже содержали строки, когда циклы с их номерами начались снова "
                              "(прибор начал испытание заново или вернулся к прежнему циклу). Эти строки сохранены без "
                              "изменений рядом с каждым файлом, в файле, названном после стрелки, а строки новых циклов "
                              "записываются в файлы с прежними именами. Ничего не потеряно.")
             : QStringLiteral("  These result files already held lines when cycles of their numbers began again (the "
                              "device began its test anew, or went back to an earlier cycle). Those lines are kept, "
                              "unchanged, beside each file in the file named after the arrow, and the new cycles' lines "
                              "go to the files of the old names. Nothing is lost.")) +
         lines;
}

namespace {

// "1", "1, 3, 12": channel numbers as the messages list them.
QString channelList(const QList<int>& channels) {
  QStringList numbers;
  for (int ch : channels) numbers << QString::number(ch);
  return numbers.join(QStringLiteral(", "));
}

// The word before such a list: "channel(s) no. 1, 3", "канала (каналов) № 1, 3".
QString channelWord(int language, const QList<int>& channels) {
  const bool many = channels.size() > 1;
  if (language == 1) return many ? QStringLiteral("каналов") : QStringLiteral("канала");
  return many ? QStringLiteral("channels") : QStringLiteral("channel");
}

}  // namespace

QString JournalLostMessage(int language, const QString& path, const QList<int>& channels, const QStringList& files) {
  const QString list = channelList(channels);
  const QString named = files.join(u'\n');
  if (language == 1)
    return QStringLiteral("  Журнал блоков записей\n%1\nотсутствует, не читается или относится к другому испытанию. В "
                          "файлах результатов %2 № %3 может не быть записей, подтверждённых после последней записи "
                          "этих файлов на диск (их теряет отключение питания). Испытание продолжается по файлам.\n"
                          "Эти файлы:\n%4\n"
                          "Что делать: просмотрите конец каждого из этих файлов перед этим запуском. Пропуск во времени "
                          "шага там означает потерянные записи: прибор их больше не хранит, отметьте это в протоколе "
                          "испытания. Чтобы это не повторилось, пока идёт испытание, не удаляйте, не перемещайте и не "
                          "заменяйте файл Blocks.jrn в этой папке и не восстанавливайте папку из копии.")
        .arg(path, channelWord(language, channels), list, named);
  return QStringLiteral("  The block journal\n%1\nis missing, cannot be read or belongs to another test. The result "
                        "files of %2 no. %3 may lack records acknowledged since they were last written to the disk (a "
                        "power cut loses those). The test goes on from the files.\n"
                        "These files:\n%4\n"
                        "What to do: look at the end of each of these files before this start. A gap in the step time "
                        "there marks records that are lost: the device no longer keeps them, so note it with the test. "
                        "To keep this from happening, do not delete, move or replace Blocks.jrn in this folder while a "
                        "test runs, and do not restore the folder from a copy.")
      .arg(path, channelWord(language, channels), list, named);
}

namespace {

// The files of a message, one a line: "Channel no. 4: PATH (CAUSE)", each
// after the text of its own failure where it carries one.
QString fileLines(int language, const QList<ResultFileWait>& files) {
  QString lines;
  for (const ResultFileWait& f : files) {
    if (!f.head.isEmpty()) lines += f.head + u'\n';
    lines += (language == 1 ? QStringLiteral("Канал № %1: %2 (%3)\n") : QStringLiteral("Channel no. %1: %2 (%3)\n"))
                 .arg(QString::number(f.channel), f.path, StorageCauseText(language, f.error));
  }
  return lines;
}

// What to do about the causes of the files.
QString remedyFor(int language, const QList<ResultFileWait>& files) {
  QList<int> errors;
  for (const ResultFileWait& f : files) errors << f.error;
  return StorageRemedy(language, errors);
}

// Why the storage refused the files: each cause once, in the order they
// come, joined by "; ".
QString causesOf(int language, const QList<ResultFileWait>& files) {
  QStringList causes;
  for (const ResultFileWait& f : files) {
    const QString cause = StorageCauseText(language, f.error);
    if (!causes.contains(cause)) causes << cause;
  }
  return causes.join(QStringLiteral("; "));
}

// The channels of the files, each once, in the order they come.
QList<int> channelsOf(const QList<ResultFileWait>& files) {
  QList<int> channels;
  for (const ResultFileWait& f : files)
    if (!channels.contains(f.channel)) channels << f.channel;
  return channels;
}

// The files of a message as a compact list, so a box of twelve channels'
// files fits the screen: each folder once ("In the folder F:"), then its
// channels, a channel and the names of its files in that folder on a line
// ("Channel no. 4: a.txt, b.txt"); folders, channels and names in the order
// they come. No line end after the last line.
QString fileList(int language, const QList<ResultFileWait>& files) {
  struct Folder {
    QString path;
    QList<int> channels;
    QList<QStringList> names;  // by channel, as `channels`
  };
  std::vector<Folder> folders;
  for (const ResultFileWait& f : files) {
    const qsizetype slash = f.path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : f.path.left(std::max<qsizetype>(slash, 1));
    const QString name = slash < 0 ? f.path : f.path.mid(slash + 1);
    auto at = std::find_if(folders.begin(), folders.end(), [&folder](const Folder& d) { return d.path == folder; });
    if (at == folders.end()) at = folders.insert(folders.end(), Folder{folder, {}, {}});
    const qsizetype ch = at->channels.indexOf(f.channel);
    if (ch < 0) {
      at->channels << f.channel;
      at->names << QStringList{name};
    } else if (!at->names[ch].contains(name)) {
      at->names[ch] << name;
    }
  }
  const bool ru = language == 1;
  QStringList lines;
  for (const Folder& d : folders) {
    if (!d.path.isEmpty()) lines << (ru ? QStringLiteral("В папке %1:") : QStringLiteral("In the folder %1:")).arg(d.path);
    for (qsizetype k = 0; k < d.channels.size(); ++k)
      lines << (ru ? QStringLiteral("Канал № %1: %2") : QStringLiteral("Channel no. %1: %2"))
                       .arg(QString::number(d.channels[k]), d.names[k].join(QStringLiteral(", ")));
  }
  return lines.join(u'\n');
}

}  // namespace

QString ResultFilesWaitMessage(int language, const QString& head, const QList<ResultFileWait>& files, bool othersGoOn) {
  const QList<int> channels = channelsOf(files);
  const bool many = files.size() > 1;
  const bool ru = language == 1;
  // What failed, each text once: the message's own head, then the files'.
  QStringList heads;
  if (!head.isEmpty()) heads << head;
  for (const ResultFileWait& f : files)
    if (!f.head.isEmpty() && !heads.contains(f.head)) heads << f.head;
  if (heads.isEmpty())
    heads << (ru ? QStringLiteral("  Файлы результатов %1 № %2 не удаётся дописать по журналу блоков записей.")
                 : QStringLiteral("  The result files of %1 no. %2 cannot be brought up to date from the block journal."))
                 .arg(channelWord(language, channels), channelList(channels));
  QString text = heads.join(u'\n') + u'\n';
  if (ru)
    text += (many ? QStringLiteral("В эти файлы сейчас нельзя записать (%1): их строки ждут в журнале блоков записей и "
                                   "будут дописаны в них сами, как только это удастся.")
                  : QStringLiteral("В этот файл сейчас нельзя записать (%1): его строки ждут в журнале блоков записей и "
                                   "будут дописаны в него сами, как только это удастся.")) +
            (othersGoOn ? QStringLiteral("\nЧто делать: %2. Остальные каналы продолжают работу.\n")
                        : QStringLiteral("\nЧто делать: %2.\n"));
  else
    text += (many ? QStringLiteral("These files cannot take their lines (%1): their lines wait in the block journal until "
                                   "the files take them, and are then written to them by themselves.")
                  : QStringLiteral("This file cannot take its lines (%1): its lines wait in the block journal until the "
                                   "file takes them, and are then written to it by themselves.")) +
            (othersGoOn ? QStringLiteral("\nWhat to do: %2. The other channels go on meanwhile.\n")
                        : QStringLiteral("\nWhat to do: %2.\n"));
  return text.arg(causesOf(language, files), remedyFor(language, files)) + fileList(language, files);
}

QString StartFileFailedMessage(int language, const QString& head, const QList<ResultFileWait>& files) {
  if (language == 1)
    return head + u'\n' + fileLines(language, files) +
           QStringLiteral("Испытание не запущено.\nЧто делать: %1 или выберите файл в другом месте (кнопка «Файл...»), "
                          "затем нажмите «Пуск» снова.")
               .arg(remedyFor(language, files));
  return head + u'\n' + fileLines(language, files) +
         QStringLiteral("The test was not started.\nWhat to do: %1, or choose a file elsewhere (button \"File...\"); "
                        "then press \"Start\" again.")
             .arg(remedyFor(language, files));
}

QString JournalHeldByFilesMessage(int language, const QString& path, const QList<ResultFileWait>& files) {
  const QList<int> channels = channelsOf(files);
  const QString list = channelList(channels);
  if (language == 1)
    return QStringLiteral("  Журнал блоков записей\n%1\nзаполнен: в нём хранятся строки, которых нет в файлах "
                          "результатов %2 № %3, а эти файлы по-прежнему не удаётся записать (%4). Пока это не удастся, "
                          "блоки записей не подтверждаются ни на одном канале: приборы хранят их и пришлют снова.\n"
                          "Что делать: %5. Тогда строки будут дописаны, и все каналы продолжат работу сами.\n")
               .arg(path, channelWord(language, channels), list, causesOf(language, files), remedyFor(language, files)) +
           fileList(language, files);
  return QStringLiteral("  The block journal\n%1\nis full: it keeps the lines that the result files of %2 no. %3 lack, "
                        "and those files still cannot be written (%4). Until they can, no record block of any channel "
                        "is acknowledged: the devices keep their blocks and send them again.\nWhat to do: %5. Their "
                        "lines are then written, and every channel goes on by itself.\n")
             .arg(path, channelWord(language, channels), list, causesOf(language, files), remedyFor(language, files)) +
         fileList(language, files);
}

QString ResultFilesUnreadMessage(int language, const QList<ResultFileWait>& files) {
  const QList<int> channels = channelsOf(files);
  if (language == 1)
    return QStringLiteral("  Файлы результатов %1 № %2 не удалось прочитать при запуске программы (%3). Их строк нет в "
                          "буферах результатов и на графиках программы.\nЧто делать: %4. Программа прочитает эти файлы "
                          "при следующем запуске, если они будут на месте.\n")
               .arg(channelWord(language, channels), channelList(channels), causesOf(language, files),
                    remedyFor(language, files)) +
           fileList(language, files);
  return QStringLiteral("  The result files of %1 no. %2 could not be read at the start of the program (%3). Their lines "
                        "are not in the program's result buffers and charts.\nWhat to do: %4. The program reads these "
                        "files at its next start once they are there.\n")
             .arg(channelWord(language, channels), channelList(channels), causesOf(language, files),
                  remedyFor(language, files)) +
         fileList(language, files);
}

QString LinesWaitCaption(int language) { return language == 1 ? QStringLiteral("Строки ждут") : QStringLiteral("Lines wait"); }

QString LinesWaitHint(int language) {
  if (language == 1)
    return QStringLiteral("Строки этого канала ждут записи в его файлы результатов (их назвало сообщение). Не "
                          "отключайте носитель: когда все они будут записаны, появится сообщение.");
  return QStringLiteral("Lines of this channel wait to be written to its result files (a message named them). Do not "
                        "take the drive away: a message says when they are all written.");
}

QString LinesWrittenMessage(int language, const QList<ResultFileWait>& files) {
  const QList<int> channels = channelsOf(files);
  const bool many = channels.size() > 1;
  QString text;
  if (language == 1)
    text = many ? QStringLiteral("  Все строки каналов № %1 теперь записаны в их файлы результатов и сохранены на носителе. ")
                : QStringLiteral("  Все строки канала № %1 теперь записаны в его файлы результатов и сохранены на носителе. ");
  else
    text = many ? QStringLiteral("  All lines of channels no. %1 are written to their result files and kept on the drive now. ")
                : QStringLiteral("  All lines of channel no. %1 are written to its result files and kept on the drive now. ");
  text += language == 1 ? QStringLiteral("Ни одна из них больше не ждёт записи.\n") : QStringLiteral("None of them waits any more.\n");
  return text.arg(channelList(channels)) + fileList(language, files);
}

QString ResultFileSyncFailedHead(int language, bool clk, const QString& channels) {
  if (language == 1)
    return (clk ? QStringLiteral("  Данные файла CLK-результатов для канала №%1 не удалось сохранить на носителе!")
                : QStringLiteral("  Данные файла RAW-результатов для канала №%1 не удалось сохранить на носителе!"))
        .arg(channels);
  return (clk ? QStringLiteral("  The data of the CLK measurement file for channel no.%1 could not be kept on the drive!")
              : QStringLiteral("  The data of the RAW measurement file for channel no.%1 could not be kept on the drive!"))
      .arg(channels);
}

QString StorageWaitMessage(int language, const QString& path, StorageWait waiting) {
  const bool ru = language == 1;
  QString what;
  switch (waiting) {
    case StorageWait::Running:
      what = ru ? QStringLiteral("Пока он не ответит, блоки записей не подтверждаются: прибор хранит их и пришлёт снова. "
                                 "Когда носитель ответит, запись продолжится.")
                : QStringLiteral("Until it does, no record block is acknowledged: the device keeps its blocks and sends "
                                 "them again. The run goes on once the storage answers.");
      break;
    case StorageWait::Starting:
      what = ru ? QStringLiteral("Когда носитель ответит, запуск продолжится.")
                : QStringLiteral("The start goes on once the storage answers.");
      break;
    case StorageWait::Ending:
      what = ru ? QStringLiteral("Окно закроется; программа завершится, когда носитель ответит и настройки будут сохранены.")
                : QStringLiteral("The window closes; the program ends once the storage answers and its settings are saved.");
      break;
    case StorageWait::Writing:
      what = ru ? QStringLiteral("Когда носитель ответит, чтение или запись файла продолжится.")
                : QStringLiteral("The file's reading or writing goes on once the storage answers.");
      break;
  }
  return (ru ? QStringLiteral("  Носитель с файлом\n%1\nне отвечает. ") : QStringLiteral("  The storage of\n%1\ndoes not answer. "))
             .arg(path) +
         what;
}

QString FolderNotAnsweringNote(int language, const QString& folder, const QString& opened) {
  if (language == 1)
    return QStringLiteral("Носитель папки %1 не отвечает: диалог открыт в папке %2.").arg(folder, opened);
  return QStringLiteral("The storage of the folder %1 does not answer: the dialog opens in %2.").arg(folder, opened);
}

plat::FileDialogWords FileDialogLookWords(int language) {
  plat::FileDialogWords words;
  if (language == 1) {
    words.looking = QStringLiteral("Обращение к %1...");
    words.notAnswering = QStringLiteral("Носитель %1 не отвечает.");
    words.entryNotAnswering = QStringLiteral("Не отвечает");
    words.tooMany = QStringLiteral("В папке %1 больше элементов, чем показывает диалог: показаны только первые %2. "
                                   "Введённое имя будет найдено и так.");
    words.noHelper = QStringLiteral("Программа, обращающаяся к носителям для диалогов выбора файлов (%1), недоступна: %2. "
                                    "Диалоги обращаются к носителям из этой программы, поэтому не отвечающий сетевой "
                                    "ресурс может помешать ей завершиться.");
  }
  return words;
}

QString TakeUpCaption(int language) {
  return language == 1 ? QStringLiteral(" - Чтение файлов результатов...")
                       : QStringLiteral(" - Reading the result files...");
}

QString HistoryReadingCaption(int language, int waiting) {
  const QString reading = language == 1 ? QStringLiteral("Чтение файла...") : QStringLiteral("Reading the file...");
  if (waiting <= 0) return reading;
  return reading + (language == 1 ? QStringLiteral(" (шагов в очереди: %1)") : QStringLiteral(" (steps waiting: %1)"))
                       .arg(waiting);
}

QString FileSavingCaption(int language) {
  return language == 1 ? QStringLiteral("Сохранение файла...") : QStringLiteral("Saving the file...");
}

QString TableAwaitedNotice(int language, const QString& path) {
  if (language == 1)
    return QStringLiteral("  Файл таблицы\n%1\nещё читается: шаг программы с этой таблицей ждёт, пока файл не будет прочитан.")
        .arg(path);
  return QStringLiteral("  The table file\n%1\nis still being read: the program's step with this table waits until it is read.")
      .arg(path);
}

QString TableStartRefusedMessage(int language, int channel) {
  if (language == 1)
    return QStringLiteral("  Тест канала %1 не запущен: таблица его программы не прочитана или не подходит прибору "
                          "(см. страницу \"Таблицы\").")
        .arg(channel);
  return QStringLiteral("  The test of channel %1 was not started: a table its program plays could not be read or does not "
                        "fit the device (see the \"Tables\" page).")
      .arg(channel);
}

QString ProgramLoadRefusedMessage(int language, int channel, const QString& path) {
  if (language == 1)
    return QStringLiteral("  Файл программы\n%1\nне загружен в канал %2: пока файл читался, на канале был запущен тест, "
                          "его задание не изменено.")
        .arg(path, QString::number(channel));
  return QStringLiteral("  The program file\n%1\nwas not loaded into channel %2: a test was started on the channel while the "
                        "file was being read, and its task stays as it was.")
      .arg(path, QString::number(channel));
}

int messageLanguage() { return MsgTxt[153] == RussianMsgTexts()[153] ? 1 : 0; }

QString SubrangeCaption(int language) {
  return language == 1 ? QStringLiteral("Поддиапазон I:") : QStringLiteral("Subrange I:");
}

QString JournalDiskLowMessage(int language, const QString& path, int64_t freeMiB, const QList<int>& channels,
                              int64_t keptMiB) {
  const QString list = channelList(channels);
  if (language == 1)
    return QStringLiteral("  На диске журнала блоков записей\n%1\nосталось %2 МиБ. На нём ждут строки, которые "
                          "файлы результатов %3 № %4 пока не принимают (%5 МиБ). Когда этот диск заполнится, "
                          "блоки записей тех каналов перестанут подтверждаться: приборы будут хранить их сами. "
                          "Освободите место на этом диске или для файлов результатов.")
        .arg(path, QString::number(freeMiB), channelWord(language, channels), list, QString::number(keptMiB));
  return QStringLiteral("  The disk of the block journal\n%1\nhas %2 MiB left. The lines that the result files of "
                        "%3 no. %4 cannot take yet wait there (%5 MiB). Once that disk is full, the record blocks of "
                        "those channels are no longer acknowledged: the devices keep them. Make room on that disk or "
                        "for the result files.")
      .arg(path, QString::number(freeMiB), channelWord(language, channels), list, QString::number(keptMiB));
}

QString JournalDiskFullMessage(int language, const QString& path, const QList<int>& channels, const QStringList& files,
                               int error, bool othersGoOn) {
  const QString list = channelList(channels);
  const QString why = StorageCauseText(language, error);
  const QString named = files.join(u'\n');
  if (language == 1)
    return (QStringLiteral("  На диске журнала блоков записей\n%1\nнет места для строк, которые не принимают файлы "
                           "результатов %2 № %3 (%4):\n%5\nПока его нет, блоки записей этих каналов не "
                           "подтверждаются: приборы хранят их и пришлют снова") +
            (othersGoOn ? QStringLiteral("; остальные каналы продолжают работу") : QString()) +
            QStringLiteral(". Освободите место на этом диске или для этих файлов: запись продолжится сама."))
        .arg(path, channelWord(language, channels), list, why, named);
  return (QStringLiteral("  The disk of the block journal\n%1\nhas no room for the lines that the result files of %2 "
                         "no. %3 cannot take (%4):\n%5\nUntil it has, the record blocks of those channels are not "
                         "acknowledged: the devices keep them and send them again") +
          (othersGoOn ? QStringLiteral("; the other channels go on") : QString()) +
          QStringLiteral(". Make room on that disk or for those files: the run goes on by itself."))
      .arg(path, channelWord(language, channels), list, why, named);
}
