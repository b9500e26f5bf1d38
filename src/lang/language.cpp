/*
 * Copies runs of message-table slots into list items and captions, so the order of the slots fixes
 * the order of the items, in whichever language is loaded at the call.
 */
#include "lang/language.h"

#include <algorithm>

#include "core/device_models.h"
#include "lang/msg_table.h"

QStringList StepKindItems(int row) {
  const bool shortList = (row == 2 || row == 44 || row == 47);  // no impulse kinds there
  QStringList items;
  for (int s = 128; s <= 140; ++s) items << MsgTxt[s];
  if (DvcLwVlt == 1) {
    // The low-voltage line offers neither Impulses U, the tables, Pause nor MPPT.
    const QString no = MsgTxt[128];
    const QString logger = MsgTxt[149];
    // "Not" fills the gaps so positions match the other model lines: Logger U is item 21 in a long
    // list and item 17 in a short one, which goes from slot 140 straight to 145.
    if (!shortList)
      items << no << MsgTxt[142] << MsgTxt[143] << MsgTxt[144] << no << no << no << no << logger << no << no;
    else
      items << no << no << no << no << logger << no << no;
  } else {
    for (int s = shortList ? 145 : 141; s <= 151; ++s) items << MsgTxt[s];
  }
  return items;
}

QStringList EsrPeriodItems() {
  QStringList periods;
  for (int s = 214; s <= 229; ++s) periods << MsgTxt[s];
  return periods;
}

QString HistoryFileButtonCaption(int n) { return MsgTxt[268] + QString::number(n + 1) + QStringLiteral("..."); }

QStringList ChartSourceItems(bool instruments, int count) {
  QStringList items{MsgTxt[267]};
  for (int slot = 259; slot <= 266; ++slot) items << MsgTxt[slot];
  const int first = instruments ? 247 : 47;
  if (instruments) count = 12;
  for (int slot = first; slot < first + std::clamp(count, 0, 12); ++slot) items << MsgTxt[slot];
  return items;
}
