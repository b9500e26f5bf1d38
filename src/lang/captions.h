#pragma once
// The fixed interface texts of both languages, by control name: captions of
// the pages' controls, titles and filters of the file dialogs, and the worded
// items of the fixed selection lists. Plain data; the language switch in app
// finds each control by its name (its Qt object name) and writes the text.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace plat {
struct FileDialogWords;
}

// One caption row: the control's name and its text in each language.
struct CaptionText {
  QString name;
  QString english;
  QString russian;
  const QString& text(int language) const { return language == 1 ? russian : english; }
};

// Every caption that both language blocks set, in the order they set them:
// the page names, "Tasks" and the channel panels, "Tables", "Charts",
// "Analysis" data rows, "Results", "Analysis", "Settings", "Condition",
// "Postprocessing" and last the axis letters of "Analysis". Families of
// twelve or sixteen like controls come expanded, one row per control.
const std::vector<CaptionText>& CaptionTexts();

// The two model-dependent captions of the channel-mode box (analyzers with
// more than one channel, and the high-power instruments); the box keeps its
// caption on the other models.
extern const CaptionText kChannelModeCaption;
extern const CaptionText kInstrumentModeCaption;
inline constexpr const char* kChannelModeBox = "GroupBox_ChSch";

// A file dialog's title and filter ("Description (*.ext)|*.ext|...").
struct DialogText {
  QString name;
  QString title[2];
  QString filter[2];
};
// The fourteen file dialogs, in the order the blocks set them.
const std::vector<DialogText>& DialogTexts();

// One worded item of a fixed selection list.
struct ListItemText {
  QString list;
  int item;
  QString english;
  QString russian;
  const QString& text(int language) const { return language == 1 ? russian : english; }
};
// The 38 worded items of the 25 fixed lists, list by list, items ascending.
const std::vector<ListItemText>& ListItemTexts();

// The application title and the caption of the program rows' current
// sub-range label, per language.
QString ApplicationTitle(int language);
QString SubrangeCaption(int language);
// The caption beside the model list on the "Settings" page, in the words the
// message table uses for the analyzer.
QString ModelListCaption(int language);
// The message of a start in a folder where the program runs already (its
// settings and result files belong to that program): `folder` named.
QString SecondProgramMessage(int language, const QString& folder);
// The message of a block journal that cannot be written (`error`: the
// system's error number, said in the language as its cause, with what to
// do): the devices keep their record blocks until it can.
QString JournalFailedMessage(int language, const QString& path, int error);
// The message of a working folder whose disk has no room for the block
// journal at `path` (it needs `neededMiB` more than it holds already,
// `freeMiB` are free): until it has, no Start goes out (its task stays
// locked) and no record block is acknowledged.
QString JournalNoRoomMessage(int language, const QString& path, int64_t neededMiB, int64_t freeMiB);
// The message of a block journal that was deleted, replaced or written over
// from outside while the program ran, and that the program has made anew
// (before it acknowledged anything more): nothing acknowledged is lost
// where the result files are as the program left them; `shorter` names
// those that are shorter than what the program wrote to them (put back from
// an older copy with the journal, cut), `gone` those that are not there any
// more (each list in the order of their names): the program writes back
// into them the lines it still holds, and a message of its own names the
// records it no longer holds, if any.
QString JournalRenewedMessage(int language, const QString& path, QStringList shorter = {}, QStringList gone = {});
// A result file that no longer ended as the program wrote it (put back from
// an older copy, cut short, deleted, written over) while a test ran, which
// the program mended with the lines it still held: `lost` when records it
// no longer held are gone from it for good, between the line `after` and
// the line `before` (either empty where the file holds none).
// `byStorage`: the file's own storage lost what it had taken (it failed
// meanwhile: a share whose process died or whose connection broke, a
// write-back that failed), so nobody put anything in its place.
struct MendedResultFile {
  QString path;
  bool lost = false;
  QString after, before;
  bool byStorage = false;
};
// The message of the result files mended so (each named once): those
// changed from outside, then those whose storage lost lines, each in words
// of its own (no one is told not to replace what nobody replaced), and what
// is gone for good, if anything, to be noted with the test.
QString ResultFilesMendedMessage(int language, const std::vector<MendedResultFile>& files);
// A result file that already held lines when its cycle's file was begun
// again (a cycle number that comes again: the device began its test anew,
// or went back a cycle): the earlier file is kept, unchanged, beside it
// under the name `kept`, and the new cycle's lines go to `path`.
struct KeptResultFile {
  int channel = 0;  // numbered from 1
  QString path, kept;
};
// The message of the files kept so, one a line with its channel (in the
// order of the channels): what happened and where the earlier lines are
// (nothing is lost).
QString EarlierResultFilesKeptMessage(int language, std::vector<KeptResultFile> files);
// Lines of a result file (`path`, of `channel`, numbered from 1) lost from
// its overflow file beside the block journal (`overflow`: an entry damaged,
// the file cut or not whole), between the line `after` and the line
// `before` (either empty where there is none).
struct OverflowLoss {
  int channel = 0;
  QString path, overflow;
  QString after, before;
};
// An overflow file beside the block journal that a start kept aside under
// the name `file` (no channel's run takes it, and its result file does not
// hold all its lines): what it holds, the lines of the result file `path`
// of `channel` (numbered from 1) from the line `first` to the line `last`
// (`readable`; with `cut`, bytes past them that cannot be read), or
// nothing that can be read.
struct KeptOverflow {
  QString file;
  bool readable = false;
  int channel = 0;
  QString path, first, last;
  bool cut = false;
};
// The message of what a start found of the overflow files beside the block
// journal: the lines lost from each of `losses` (the result file goes on
// without them, nothing damaged written in their place), and the overflow
// files no channel's run takes (`kept`: each named once, with what it
// holds; none of their lines that a result file lacks written into it).
// Empty when both are.
QString OverflowTroubleMessage(int language, const std::vector<OverflowLoss>& losses, const std::vector<KeptOverflow>& kept);
// The message of a start whose settings name the runs of channels
// (`channels`, numbered from 1) that were recording and that the block
// journal at `path` holds no record of: it is missing, unreadable or another
// test's, so the channels' result files (`files`, each on a line of its
// own) may lack records acknowledged since they were last synced. It says
// what to do.
QString JournalLostMessage(int language, const QString& path, const QList<int>& channels, const QStringList& files);
// A result file that cannot take its lines (a full disk, a quota, an I/O
// error, a folder gone or not writable, at a write or a sync): its channel
// (numbered from 1), its path and the system's error number. A message
// says why once for all its files (each cause once, in the message's
// language) and what to do about each kind of cause they have
// (lang/storage_words.h), then lists them compactly: each folder once, a
// channel and its file names on a line ("Channel no. 4: a.txt, b.txt"), so
// twelve channels' files fit the screen.
struct ResultFileWait {
  int channel = 0;
  QString path;
  int error = 0;
  // The text of the file's own failure (what failed for which channels, as
  // the message table words it); each such text is said once, at the
  // message's head. Empty: none.
  QString head = {};
};
// The message of result files that cannot take their lines while a test
// runs or at a start that cannot bring them up to date from the block
// journal: `head` and the files' own heads (each once; when there is none,
// a start's: the files cannot be brought up to date), why, that their
// lines wait in the block journal until the files take them and are then
// written by themselves, what to do, that the other channels go on
// meanwhile (with `othersGoOn` only: a channel not named runs), and the
// files.
QString ResultFilesWaitMessage(int language, const QString& head, const QList<ResultFileWait>& files, bool othersGoOn);
// What failed of a result file whose sync failed (its storage took its
// lines and could not keep them: a share or a thin volume without room, a
// drive failing), for the channels `channels` ("1, 2, 5"): no text of the
// message table says it.
QString ResultFileSyncFailedHead(int language, bool clk, const QString& channels);
// The message of a Start refused because its result files cannot be made or
// written (`head`: the text of the failure of each kind of file refused, a
// line each), naming every file refused with its channel and cause, and
// what to do before "Start" is pressed again.
QString StartFileFailedMessage(int language, const QString& head, const QList<ResultFileWait>& files);
inline QString StartFileFailedMessage(int language, const QString& head, const ResultFileWait& file) {
  return StartFileFailedMessage(language, head, QList<ResultFileWait>{file});
}
// The message of a block journal at `path` that carries as many lines as
// it can for result files (`files`, each with its channel and cause) that
// still cannot take them: no record of any channel can be acknowledged
// until those files take their lines; what to do.
QString JournalHeldByFilesMessage(int language, const QString& path, const QList<ResultFileWait>& files);
// The message of a start of the program that could not read result files
// of channels that ran (`files`, each with its channel and cause: a drive
// taken away, a share gone): said once for them all, in place of a box per
// file. Their lines are not in the program's buffers and charts; what to
// do, and that they are read at the next start once they are there.
QString ResultFilesUnreadMessage(int language, const QList<ResultFileWait>& files);
// The line a channel's panel shows while lines of the channel wait for its
// result files (their write or sync failed, or they are being written back
// and not yet made durable), and the panel's hint that says what it means.
QString LinesWaitCaption(int language);
QString LinesWaitHint(int language);
// The notice that every line of the channels of `files` that waited is
// written to those files and made durable there (nothing of those channels
// waits any more), with the files listed as a wait's message lists them.
QString LinesWrittenMessage(int language, const QList<ResultFileWait>& files);
// What waits for storage that does not answer, as its message tells it.
enum class StorageWait {
  Writing,  // no acknowledgement waits: what is read or written (the settings, a person's file) goes on then
  Starting, // a Start makes its files, no test runs yet: the start goes on then
  Running,  // a test runs: no record block is acknowledged meanwhile
  Ending,   // the program ends: its window goes, the process once the storage answers
};
// The message of storage that has not answered for a while (a share gone, a
// stick pulled half way): `path` is a file on it that waits; what it says
// after that is what is true while `waiting` holds (it speaks of record
// blocks only while a test runs).
QString StorageWaitMessage(int language, const QString& path, StorageWait waiting);
// The line a file dialog shows when it opens in `opened` because the
// storage of `folder`, where it would have opened, does not answer.
QString FolderNotAnsweringNote(int language, const QString& folder, const QString& opened);
// What a file dialog says while it waits for the storage: looking at a
// folder or a name taken, its storage not answering, and the type of an
// entry whose storage does not answer.
plat::FileDialogWords FileDialogLookWords(int language);
// What the window's title adds while the start-up takes up the run folder
// (the result files brought to the block journal, their buffers read back).
QString TakeUpCaption(int language);
// What a history row's file label, or a postprocessing file's, shows while
// its file is being read; with `waiting`, the steps clicked meanwhile that
// wait to follow it.
QString HistoryReadingCaption(int language, int waiting = 0);
// What a page shows, in place of a file's name or beside it, while the file
// a person saves there is being written (and the pages of the other files a
// person opens show HistoryReadingCaption while they are read).
QString FileSavingCaption(int language);
// The notice of a table step that waits for its table's file at `path`,
// still being read (a share taking its time): it goes on once it is read.
QString TableAwaitedNotice(int language, const QString& path);
// The message of a Start on `channel` (numbered from 1) that waited for the
// tables its program plays and did not start: one of them could not be
// read, or does not fit the model as scaled.
QString TableStartRefusedMessage(int language, int channel);
// The message of a program file at `path` read for `channel` (numbered from
// 1) that was not put into it: a test was started on the channel while the
// file was being read, and its task stays.
QString ProgramLoadRefusedMessage(int language, int channel, const QString& path);
// The language the message table holds now: 1 Russian, 0 English.
int messageLanguage();
// The message of a start in a folder where the program has begun its end
// and not yet gone (it is bringing the rig to rest, closing its links or
// waiting for the disk): `folder` named; with `waiting`, the work of it
// that waits on storage that does not answer (EndingWorkName), which then
// keeps it, said in place of what an end does.
QString EndingProgramMessage(int language, const QString& folder, const QStringList& waiting = {});
// The work of an ending program that can wait on storage, in words.
enum class EndingWork { Journal, ResultFiles, Settings, PageFile, DialogLook };
QString EndingWorkName(int language, EndingWork work);
// The message of the block journal's disk (the journal at `path`) running
// low while lines that result files cannot take yet wait on it: `freeMiB`
// left, `keptMiB` of lines kept there for the files of `channels`
// (numbered from 1).
QString JournalDiskLowMessage(int language, const QString& path, int64_t freeMiB, const QList<int>& channels,
                              int64_t keptMiB);
// The message of the block journal's disk (the journal at `path`) with no
// room for the lines that result files (`files`, of `channels`, numbered
// from 1) cannot take: those channels' blocks are not acknowledged until
// it has; `error`: the system's error number; `othersGoOn`: channels not
// named run, and go on meanwhile (said only then).
QString JournalDiskFullMessage(int language, const QString& path, const QList<int>& channels, const QStringList& files,
                               int error, bool othersGoOn);
