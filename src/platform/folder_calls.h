#pragma once
// What the file dialogs' looks ask of the storage, in plain system calls,
// and the messages that carry them to the process that makes them
// (look_helper.h) and bring back what they found. Nothing here uses Qt: the
// helper program `dlv-look` is this file and its own small entry.
#include <cstddef>
#include <cstdint>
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
  Folder,  // whether a folder answers: its kind, then its first entry
  Facts,   // a path's stat
  Names,   // a folder's entries
};

// What a look found.
struct LookFound {
  bool folder = false;            // Folder: it answered as a folder
  PathFacts facts;                // Facts
  int error = 0;                  // Names: why the folder could not be read (errno), 0 when it was
  std::vector<ListedName> names;  // Names
};

// Makes the look on the calling thread, waiting as long as its storage does.
LookFound lookNow(LookKind kind, const std::string& path);
// What a look that could not be made tells (its process gone): no folder,
// nothing there.
LookFound lookFailed(LookKind kind);

// The messages both ways: the length of the rest (4 bytes), the look's
// number (8 bytes), then a call's kind and path, or what a look found (its
// kind is the call's).
std::string callMessage(uint64_t id, LookKind kind, std::string_view path);
std::string foundMessage(uint64_t id, LookKind kind, const LookFound& found);
// The size of the whole message at the front of `bytes`, 0 while it is not
// all there, SIZE_MAX when what is there is no message.
size_t wholeMessage(std::string_view bytes);
// A whole message's look number.
uint64_t messageId(std::string_view message);
// A whole message's call or findings; false for one that does not read.
bool readCall(std::string_view message, LookKind& kind, std::string& path);
bool readFound(std::string_view message, LookKind kind, LookFound& found);

// The helper's work, for its entry: takes the calls that come on descriptor
// `fd`, makes them in order on a thread of their own, with one more thread
// for the calls behind whenever every thread has been held by its call a
// while (a share that does not answer holds its own call only), and writes
// what each found back; ends the process once the other end has closed,
// whatever its threads still wait for.
[[noreturn]] void serveLooks(int fd);

}  // namespace plat
