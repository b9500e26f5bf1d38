// What is here: what the looks ask of the storage in plain system calls
// (lookNow: a folder's kind and first entry, a path's stat, a folder's names
// in parts, each part what one read of the folder gave, at most 1024 names,
// handed over before the next read, at most as many as asked for after
// passing over as many as asked, the last part saying whether more were
// left), the messages that carry a call to the helper and what it found back
// (a folder's names one message per part), and the helper's own work
// (serveLooks: the calls made in order on one thread, one more thread for
// those behind when every thread has been held 50 ms by its call, whether it
// answers at all answered at once by the thread that reads the calls; it
// holds one part of a folder at a time, however big the folder); no Qt, so
// the helper is this file and look/main.cpp.
#include "platform/folder_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace plat {

namespace {

// A message longer than this is no message of the program's (a part of a
// folder's names holds kNamesPerPart names of at most 255 bytes each).
constexpr uint32_t kLongestMessage = 4u << 20;

template <class T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads the message's fields in turn; a field past its end fails the rest.
class Fields {
 public:
  explicit Fields(std::string_view message) : rest_(message) {}
  template <class T>
  bool get(T& value) {
    if (rest_.size() < sizeof value) return false;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return true;
  }
  bool get(std::string& text, size_t size) {
    if (rest_.size() < size) return false;
    text.assign(rest_.data(), size);
    rest_.remove_prefix(size);
    return true;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// A message's frame around `body`: its length, then the look's number.
std::string framed(uint64_t id, const std::string& body) {
  std::string out;
  put(out, static_cast<uint32_t>(sizeof id + body.size()));
  put(out, id);
  return out + body;
}

// The fields after the frame.
Fields bodyOf(std::string_view message) { return Fields(message.substr(sizeof(uint32_t) + sizeof(uint64_t))); }

PathFacts factsOf(const char* path) {
  PathFacts facts;
  struct stat st {};
  if (::stat(path, &st) != 0) {
    facts.error = errno;
    return facts;
  }
  facts.kind = S_ISDIR(st.st_mode) ? PathFacts::Folder : S_ISREG(st.st_mode) ? PathFacts::File : PathFacts::Other;
  facts.size = st.st_size;
  facts.modifiedMs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return facts;
}

// Its kind, then its first entry: what a file dialog asks of it first.
bool answersAsFolder(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  DIR* dir = ::opendir(path);
  if (!dir) return false;
  (void)::readdir(dir);
  ::closedir(dir);
  return true;
}

ListedName::Kind listedKind(unsigned char type) {
  return type == DT_DIR ? ListedName::Folder : type == DT_REG ? ListedName::File : ListedName::Unknown;
}

// The folder's names, part by part: a part is the names one read of the
// folder gave (at most kNamesPerPart), handed over before the next read,
// which may wait on its storage, so what was read shows meanwhile.
void listNames(const LookCall& call, const std::function<void(LookFound)>& found) {
  LookFound part;
  const int fd = ::open(call.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    part.error = errno;
    found(std::move(part));
    return;
  }
  alignas(8) char buffer[32768];
  uint32_t passed = 0, listed = 0;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) part.error = errno;
      break;
    }
    for (long at = 0; at < n;) {
      // getdents64 gives the entries as the C library's dirent64 lays them out.
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (passed < call.skip) {
        ++passed;
        continue;
      }
      if (listed == call.most) {
        part.cut = true;
        break;
      }
      part.names.push_back({e->d_name, listedKind(e->d_type)});
      ++listed;
      if (part.names.size() == kNamesPerPart) {
        part.more = true;
        found(std::move(part));
        part = LookFound();
      }
    }
    if (part.cut) break;
    if (!part.names.empty()) {
      part.more = true;
      found(std::move(part));
      part = LookFound();
    }
  }
  ::close(fd);
  found(std::move(part));
}

bool sendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int64_t nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// How long a call may keep its thread before the calls behind it get
// another: a share that does not answer holds the one call it has, never
// the others.
constexpr int64_t kHeldCallMs = 50;

// The helper's threads: they take the calls in the order they came; when
// calls wait and every thread has been on its call for kHeldCallMs (on a
// share that may not answer for hours), one more thread is started for
// them. A share that answers keeps one thread busy, not one per call.
class Pool {
 public:
  explicit Pool(int fd) : fd_(fd) {}

  void push(uint64_t id, LookCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back({id, std::move(call)});
    if (threads_.empty())
      startThread();
    else
      more_.notify_one();
  }

  // Writes a message back, whole, between the others.
  void send(const std::string& message) {
    std::lock_guard lock(writing_);
    if (!sendAll(fd_, message)) ::_exit(0);  // the program has gone
  }

  // Calls wait for a thread.
  bool waiting() {
    std::lock_guard lock(mutex_);
    return !calls_.empty();
  }

  // Starts one more thread when calls wait and every thread is held.
  void watch() {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) return;
    const int64_t now = nowMs();
    for (const Thread* t : threads_) {
      const int64_t since = t->busySinceMs.load();
      if (since == 0 || now - since < kHeldCallMs) return;
    }
    startThread();
  }

 private:
  struct Call {
    uint64_t id;
    LookCall call;
  };
  struct Thread {
    std::atomic<int64_t> busySinceMs{0};  // 0: waiting for a call
  };

  // Under the lock.
  void startThread() {
    auto* t = new Thread;  // never freed: its thread may wait for hours
    threads_.push_back(t);
    std::thread([this, t] { work(*t); }).detach();
  }

  [[noreturn]] void work(Thread& self) {
    for (;;) {
      Call call;
      {
        std::unique_lock lock(mutex_);
        self.busySinceMs = 0;
        more_.wait(lock, [this] { return !calls_.empty(); });
        call = std::move(calls_.front());
        calls_.pop_front();
        self.busySinceMs = nowMs();
      }
      // What it found goes back at once, a folder's names part by part:
      // the next call may wait for hours.
      lookNow(call.call, [&](LookFound found) { send(foundMessage(call.id, call.call.kind, found)); });
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<Call> calls_;
  std::vector<Thread*> threads_;
  std::mutex writing_;
};

}  // namespace

void lookNow(const LookCall& call, const std::function<void(LookFound)>& found) {
  LookFound what;
  switch (call.kind) {
    case LookKind::Folder: what.folder = answersAsFolder(call.path.c_str()); break;
    case LookKind::Facts: what.facts = factsOf(call.path.c_str()); break;
    case LookKind::Names: return listNames(call, found);
    case LookKind::Answering: break;
  }
  found(std::move(what));
}

LookFound lookNow(LookKind kind, const std::string& path) {
  LookFound whole;
  lookNow({kind, path}, [&](LookFound part) {
    std::vector<ListedName> names = std::move(whole.names);
    names.insert(names.end(), std::make_move_iterator(part.names.begin()), std::make_move_iterator(part.names.end()));
    whole = std::move(part);
    whole.names = std::move(names);
  });
  whole.more = false;
  return whole;
}

LookFound lookFailed(LookKind kind) {
  LookFound found;
  found.facts.error = EIO;
  if (kind == LookKind::Names) found.error = EIO;
  return found;
}

std::string callMessage(uint64_t id, const LookCall& call) {
  std::string body;
  put(body, call.kind);
  put(body, call.most);
  put(body, call.skip);
  body.append(call.path);
  return framed(id, body);
}

std::string foundMessage(uint64_t id, LookKind kind, const LookFound& found) {
  std::string body;
  switch (kind) {
    case LookKind::Folder: put(body, static_cast<uint8_t>(found.folder)); break;
    case LookKind::Facts:
      put(body, static_cast<int32_t>(found.facts.kind));
      put(body, static_cast<int32_t>(found.facts.error));
      put(body, found.facts.size);
      put(body, found.facts.modifiedMs);
      break;
    case LookKind::Names:
      put(body, static_cast<int32_t>(found.error));
      put(body, static_cast<uint8_t>((found.more ? 1 : 0) | (found.cut ? 2 : 0)));
      for (const ListedName& n : found.names) {
        put(body, n.kind);
        put(body, static_cast<uint16_t>(n.name.size()));
        body.append(n.name);
      }
      break;
    case LookKind::Answering: break;
  }
  return framed(id, body);
}

size_t wholeMessage(std::string_view bytes) {
  uint32_t length = 0;
  if (!Fields(bytes).get(length)) return 0;
  if (length < sizeof(uint64_t) || length > kLongestMessage) return SIZE_MAX;
  const size_t whole = sizeof length + length;
  return bytes.size() >= whole ? whole : 0;
}

uint64_t messageId(std::string_view message) {
  Fields fields(message.substr(sizeof(uint32_t)));
  uint64_t id = 0;
  (void)fields.get(id);
  return id;
}

bool readCall(std::string_view message, LookCall& call) {
  Fields fields = bodyOf(message);
  if (!fields.get(call.kind) || call.kind > LookKind::Answering || !fields.get(call.most) || !fields.get(call.skip)) return false;
  call.path.assign(fields.rest());
  return true;
}

bool readFound(std::string_view message, LookKind kind, LookFound& found) {
  Fields fields = bodyOf(message);
  switch (kind) {
    case LookKind::Folder: {
      uint8_t folder = 0;
      if (!fields.get(folder)) return false;
      found.folder = folder != 0;
      return true;
    }
    case LookKind::Facts: {
      int32_t what = 0, error = 0;
      if (!fields.get(what) || !fields.get(error) || !fields.get(found.facts.size) || !fields.get(found.facts.modifiedMs))
        return false;
      if (what < PathFacts::Missing || what > PathFacts::Other) return false;
      found.facts.kind = static_cast<PathFacts::Kind>(what);
      found.facts.error = error;
      return true;
    }
    case LookKind::Names: {
      int32_t error = 0;
      uint8_t flags = 0;
      if (!fields.get(error) || !fields.get(flags)) return false;
      found.error = error;
      found.more = (flags & 1) != 0;
      found.cut = (flags & 2) != 0;
      while (!fields.rest().empty()) {
        ListedName n;
        uint16_t size = 0;
        if (!fields.get(n.kind) || n.kind > ListedName::File || !fields.get(size) || !fields.get(n.name, size)) return false;
        found.names.push_back(std::move(n));
      }
      return true;
    }
    case LookKind::Answering: return true;
  }
  return false;
}

void serveLooks(int fd) {
  ::signal(SIGPIPE, SIG_IGN);
  // Below the program's window, as the program's own readers for a page:
  // every thread started from here on inherits it.
  (void)::setpriority(PRIO_PROCESS, 0, 5);
  auto* const pool = new Pool(fd);  // never freed: its threads may outlive every call
  std::string in;
  char chunk[65536];
  for (;;) {
    // While calls wait, their threads are watched.
    pollfd link{fd, POLLIN, 0};
    const int ready = ::poll(&link, 1, pool->waiting() ? static_cast<int>(kHeldCallMs / 2) : -1);
    pool->watch();
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(0);  // the program has gone
    in.append(chunk, static_cast<size_t>(n));
    size_t at = 0;
    for (size_t whole; (whole = wholeMessage(std::string_view(in).substr(at))) != 0; at += whole) {
      if (whole == SIZE_MAX) ::_exit(1);  // no message of the program's
      const std::string_view message(in.data() + at, whole);
      LookCall call;
      if (!readCall(message, call)) continue;
      // Answered here, at once: the program asks it to tell a helper that
      // answers (its calls waiting on their storage) from one that does not.
      if (call.kind == LookKind::Answering)
        pool->send(foundMessage(messageId(message), call.kind, LookFound()));
      else
        pool->push(messageId(message), std::move(call));
    }
    in.erase(0, at);
  }
}

}  // namespace plat
