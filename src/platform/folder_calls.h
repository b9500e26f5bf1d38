#pragma once
// What the file dialogs' looks ask of the storage, in plain system calls,
// and the messages that carry them to the process that makes them
// (look_helper.h) and bring back what they found. Nothing here uses Qt: the
// helper program `dlv-look` is this file and its own small entry.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// What the storage told of a path (its `stat`, links followed).
struct PathFacts {
  enum Kind : int { Missing, Folder, File, Other };
  Kind kind = Missing;
  int error = 0;            // why it is missing (errno)
  int64_t size = 0;         // bytes
  int64_t modifiedMs = 0;   // since the epoch
};

// An entry of a folder, as the folder's listing names it.
struct ListedName {
  enum Kind : uint8_t { Unknown, Folder, File };
  std::string name;
  Kind kind = Unknown;  // what the listing says it is (a link, or a file system that does not say: Unknown)
};

enum class LookKind : uint8_t {
  Folder,     // whether a folder answers: its kind, then its first entry
  Facts,      // a path's stat
  Names,      // a folder's entries
  Answering,  // whether the helper answers at all: answered at once by the thread
              // that reads the calls, whatever its other calls wait for
};

// A look asked of the storage. A folder's names come in parts; at most
// `most` of them, after passing over the first `skip` (a listing asked
// again from where it was when its helper stopped answering).
struct LookCall {
  LookKind kind = LookKind::Facts;
  std::string path;
  uint32_t most = UINT32_MAX;
  uint32_t skip = 0;
};

// What a look found.
struct LookFound {
  bool folder = false;            // Folder: it answered as a folder
  PathFacts facts;                // Facts
  int error = 0;                  // Names: why the folder could not be read (errno), 0 when it was
  std::vector<ListedName> names;  // Names: the names of this part
  bool more = false;              // Names: more parts follow
  bool cut = false;               // Names: the folder holds more names than were asked for (on the last part)
};

// A part of a folder's names holds at most this many, and goes once it
// has gathered names this long (a folder read slowly shows its first
// names at once): so the parts, and what the helper holds, stay small
// however big the folder.
constexpr size_t kNamesPerPart = 1024;
constexpr int kPartMs = 100;

// Makes the look on the calling thread, waiting as long as its storage
// does, and hands what it found to `found`: once, or a folder's names part
// by part, every part but the last with `more` set.
void lookNow(const LookCall& call, const std::function<void(LookFound)>& found);
// The same, whole: a folder's names of every part together.
LookFound lookNow(LookKind kind, const std::string& path);
// What a look that could not be made tells (its process gone): no folder,
// nothing there.
LookFound lookFailed(LookKind kind);

// The messages both ways: the length of the rest (4 bytes), the look's
// number (8 bytes), then a call (its kind, bounds and path), or what a
// look found (its kind is the call's; a folder's names one message per
// part).
std::string callMessage(uint64_t id, const LookCall& call);
std::string foundMessage(uint64_t id, LookKind kind, const LookFound& found);
// The size of the whole message at the front of `bytes`, 0 while it is not
// all there, SIZE_MAX when what is there is no message.
size_t wholeMessage(std::string_view bytes);
// A whole message's look number.
uint64_t messageId(std::string_view message);
// A whole message's call or findings; false for one that does not read.
bool readCall(std::string_view message, LookCall& call);
bool readFound(std::string_view message, LookKind kind, LookFound& found);

// The helper's work, for its entry: takes the calls that come on descriptor
// `fd`, makes them in order on a thread of their own, with one more thread
// for the calls behind whenever every thread has been held by its call a
// while (a share that does not answer holds its own call only), and writes
// what each found back (a folder's names part by part, each as it is read,
// so the helper never holds a whole big folder); answers an `Answering`
// call at once; ends the process once the other end has closed, whatever
// its threads still wait for.
[[noreturn]] void serveLooks(int fd);

}  // namespace plat
