#pragma once
// The order of names the file dialogs show, on their text (a collator and
// its keys) and on their bytes: a folder of millions of names has its first
// by name chosen as it is read, and a key made for each name costs a
// microsecond and a hundred bytes more; most names of such a folder differ
// from one another in a number (cell01-00000001.txt ...), and those are
// ordered by the number's value from their bytes, as the collator's own
// keys order them.
#include <QCollator>
#include <string_view>

namespace plat {

// The order of names a dialog shows: numbers in them by their value, case
// aside, as the language's own order has it.
QCollator nameOrder();

// nameOrder() on names given as their bytes (their text as pathText gives
// it), exactly as its keys order them, two names of one key by their text.
// Where two names first differ in a number of ASCII digits (of different
// values) they are ordered by those values, and where the keys are the
// names' own bytes (the C locale) and the names first differ in an ASCII
// character, by the bytes, neither asking the collator; each of these
// holds only where the collator's keys were seen to follow it when the
// order was made. Otherwise the collator compares their text.
class NameBytesOrder {
 public:
  NameBytesOrder();
  // Below 0, 0 or above 0 as `a` comes before, with or after `b`.
  int compare(std::string_view a, std::string_view b) const;

 private:
  enum Rule { ByCollator, ByNumbers, ByBytes };
  int byCollator(std::string_view a, std::string_view b) const;

  QCollator order_;
  Rule rule_ = ByCollator;
};

}  // namespace plat
