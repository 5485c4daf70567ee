// The POSIX back end of the output set: an unnamed O_TMPFILE in the target's
// folder, linked into place at commit; where the file system has none, a
// private mkstemp name, removed on every error and on SIGINT, SIGTERM and
// SIGHUP. Replacements are swapped in with renameat2(RENAME_EXCHANGE), so a
// failed commit can swap every one back.
//
// A commit holds an exclusive lock on each of its targets' folders, so that
// two runs writing the same outputs take turns and each set ends whole from
// one of them. SIGINT, SIGTERM and SIGHUP that arrive in any thread while a
// commit runs are held back until it is done, then end the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "files/output_set.h"
#include "platform/unique.h"

namespace files {

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

FileError WriteError(const std::string& path, int error) {
  return FileError("cannot write " + path + ": " + ErrnoText(error));
}

// Named temporaries that a signal must not leave behind. The handler may only
// make async-signal-safe calls, so the names live in fixed slots.
struct TemporarySlot {
  std::atomic<int> dir_fd{-1};
  char name[NAME_MAX + 1] = {};
};
// Enough for every output of many workers at once.
TemporarySlot g_slots[1024];

// What the handler shares with every thread, in one word so that it changes
// at once: how many threads are inside a section that a signal must not cut
// (a commit, or a named temporary being created or removed with its slot),
// the first signal held back meanwhile, and whether the process has begun to
// end. A signal goes to any thread that does not block it, so blocking it in
// the committing thread alone would let another thread end the process in
// the middle of a commit.
std::atomic<std::uint64_t> g_guard{0};
constexpr std::uint64_t kSectionsMask = 0xffffffffu;
constexpr int kHeldShift = 32;
constexpr std::uint64_t kHeldMask = std::uint64_t{0xff} << kHeldShift;
constexpr std::uint64_t kEnding = std::uint64_t{1} << 63;
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Removes the named temporaries and ends the process by the signal's default
// action. Only called once kEnding is set, when no section is open and none
// can open, so no slot changes meanwhile.
//
// Called from the handler, the signal is blocked until the handler returns;
// meanwhile another thread about to open a section may put the handler back
// in place of the default (it returns at once once the process is ending), and
// the raised signal would then be lost with every thread left waiting for an
// end that never comes. So the signal is unblocked here and the default set
// again until the signal takes: a thread puts the handler back at most once
// before it waits, so this ends.
void RemoveTemporaries() {
  for (TemporarySlot& slot : g_slots) {
    const int dir_fd = slot.dir_fd.load();
    if (dir_fd >= 0) ::unlinkat(dir_fd, slot.name, 0);
  }
}

[[noreturn]] void RemoveTemporariesAndDie(int signal_number) {
  RemoveTemporaries();
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal_number);
  for (;;) {
    ::signal(signal_number, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
  }
}

extern "C" void OnCleanupSignal(int signal_number) {
  std::uint64_t state = g_guard.load();
  for (;;) {
    // The process is already ending.
    if ((state & kEnding) != 0) return;
    if ((state & kSectionsMask) != 0) {
      // Held back: the last section to close ends the process.
      const std::uint64_t held =
          (state & kHeldMask) != 0
              ? state
              : state | (static_cast<std::uint64_t>(signal_number) << kHeldShift);
      if (g_guard.compare_exchange_weak(state, held)) return;
    } else if (g_guard.compare_exchange_weak(state, state | kEnding)) {
      break;
    }
  }
  RemoveTemporariesAndDie(signal_number);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Looked at again before each section: a program that handles a signal
// itself keeps its handler, and one that gave the default back gets ours.
void InstallCleanupHandlers() {
  // An ending process keeps the default actions it has set to end by.
  if ((g_guard.load() & kEnding) != 0) return;
  for (const int signal_number : kCleanupSignals) {
    struct sigaction previous {};
    ::sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = OnCleanupSignal;
    // A held signal returns to the interrupted thread, whose calls go on.
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

// A stretch that SIGINT, SIGTERM and SIGHUP do not cut: one arriving meanwhile
// in any thread ends the process when the last open section closes. A thread
// that would open one after the process has begun to end waits for the end.
class Section {
 public:
  Section() {
    InstallCleanupHandlers();
    std::uint64_t state = g_guard.load();
    for (;;) {
      if ((state & kEnding) != 0) {
        for (;;) ::pause();
      }
      if (g_guard.compare_exchange_weak(state, state + 1)) return;
    }
  }
  ~Section() {
    std::uint64_t state = g_guard.load();
    for (;;) {
      std::uint64_t next = state - 1;
      const int held = static_cast<int>((state & kHeldMask) >> kHeldShift);
      const bool last = (next & kSectionsMask) == 0 && held != 0;
      if (last) next = kEnding;
      if (g_guard.compare_exchange_weak(state, next)) {
        if (last) RemoveTemporariesAndDie(held);
        return;
      }
    }
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
};

// Returns the slot, or nullptr when all are taken (then only a signal can
// leave the file behind). Called inside a Section.
TemporarySlot* Remember(int dir_fd, const std::string& name) {
  if (name.size() > NAME_MAX) return nullptr;
  for (TemporarySlot& slot : g_slots) {
    // Claimed with -2 while the name is copied; the handler skips it until
    // the folder is stored.
    int expected = -1;
    if (!slot.dir_fd.compare_exchange_strong(expected, -2)) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.dir_fd.store(dir_fd);
    return &slot;
  }
  return nullptr;
}

void Forget(TemporarySlot*& slot) {
  if (slot != nullptr) slot->dir_fd.store(-1);
  slot = nullptr;
}

// Also holds the signals back in the committing thread, for a program that
// handles them itself.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    ::sigemptyset(&held);
    for (const int signal_number : kCleanupSignals) ::sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The names a replacement uses beside its target while a commit runs: the new
// content before the exchange and the previous content after it, and the
// previous content's second name where the file system cannot exchange.
// Fixed, not random: only the commit holding the folder's lock uses them, so
// the next commit there removes what a killed one left.
std::string SwapName(const std::string& name) { return "." + name + ".swap~"; }
std::string BackupName(const std::string& name) { return "." + name + ".prev~"; }

void CloseDescriptor(int fd) { ::close(fd); }
using Descriptor = platform::Unique<int, CloseDescriptor, -1>;

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string LastName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What an output path finally names once its symbolic links are followed.
struct Resolved {
  std::string path;
  int descriptor = -1;  // >= 0: a link to this process's descriptor N
};

// The descriptor N when `link` is an entry of this process's /proc/PID/fd.
int OwnDescriptor(const std::string& link) {
  char* folder = ::realpath(Folder(link).empty() ? "." : Folder(link).c_str(), nullptr);
  if (folder == nullptr) return -1;
  const bool own = std::string(folder) == "/proc/" + std::to_string(::getpid()) + "/fd";
  std::free(folder);
  if (!own) return -1;
  const std::string number = LastName(link);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      number.size() > 9) {
    return -1;
  }
  return std::stoi(number);
}

Resolved FollowLinks(const std::string& given) {
  std::string path = given;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return {path};
      throw WriteError(given, errno);
    }
    if (!S_ISLNK(st.st_mode)) return {path};
    // /dev/stdout and /dev/fd/N: the descriptor itself, with the offset and
    // append mode the shell gave it.
    const int descriptor = OwnDescriptor(path);
    if (descriptor >= 0) return {path, descriptor};
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0) throw WriteError(given, errno);
    text.resize(static_cast<std::size_t>(length));
    path = text.rfind('/', 0) == 0 ? text : Folder(path) + text;
  }
  throw WriteError(given, ELOOP);
}

// Links an unnamed file into `dir_fd` as `name`; fails with EEXIST when the
// name is taken.
int LinkUnnamed(int fd, int dir_fd, const std::string& name) {
  if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
  // AT_EMPTY_PATH needs a capability; the /proc name of the descriptor does not.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Moves `from` to `to` in one folder, failing with EEXIST when `to` exists.
int MoveNoReplace(int dir_fd, const std::string& from, const std::string& to) {
  if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // Without the no-replace rename, a hard link is just as exclusive.
  if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return -1;
  ::unlinkat(dir_fd, from.c_str(), 0);
  return 0;
}

// A private name beside the target, for a file system without unnamed files:
// `.NAME.` and random letters, created exclusively (never a file or link that
// is already there) with the permissions a new file gets. The letters come
// from the kernel, so threads share no generator.
int CreateNamedTemporary(int dir_fd, const std::string& name, std::string& temporary) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    std::string candidate = "." + name + ".";
    for (const unsigned char r : random) candidate += kLetters[r % (sizeof kLetters - 1)];
    const int fd = ::openat(dir_fd, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temporary = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct Output::State {
  int fd = -1;
  bool stream = false;
  int dir_fd = -1;   // the target's folder
  std::string name;  // the target's name in it
  Replace replace = Replace::kNo;
  std::string temporary;  // the private name of a named temporary, else ""
  TemporarySlot* temporary_slot = nullptr;
  // Commit: how the target was put in place, and the name that holds its
  // previous content until the commit ends (a swapped or backed-up target).
  enum class Placed { kNo, kLinked, kSwapped, kRenamedOverBackup } placed = Placed::kNo;
  std::string previous;

  ~State() {
    CloseQuietly(fd);
    if (!temporary.empty()) {
      const Section section;  // the name and its slot go together
      ::unlinkat(dir_fd, temporary.c_str(), 0);
      Forget(temporary_slot);
    }
    CloseQuietly(dir_fd);
  }
};

Output::Output(std::string path, std::unique_ptr<State> state)
    : path_(std::move(path)), state_(std::move(state)) {}

Output::~Output() = default;

namespace {

// Writes every byte to fd: from `at` on, or at the descriptor's own position
// when `at` is negative (a stream). Throws the FileError naming `path`.
void WriteAll(int fd, const void* data, std::size_t size, off_t at, const std::string& path) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = at < 0 ? ::write(fd, bytes, size) : ::pwrite(fd, bytes, size, at);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw WriteError(path, errno);
    if (written == 0) throw WriteError(path, EIO);
    bytes += written;
    size -= static_cast<std::size_t>(written);
    if (at >= 0) at += written;
  }
}

}  // namespace

void Output::Write(const void* data, std::size_t size) {
  if (!state_->stream) {
    WriteAt(size_, data, size);
    return;
  }
  WriteAll(state_->fd, data, size, -1, path_);
  size_ += size;
}

bool Output::rewritable() const { return !state_->stream; }

void Output::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (state_->stream) throw std::logic_error("WriteAt on the stream " + path_);
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - size) {
    throw WriteError(path_, EFBIG);
  }
  WriteAll(state_->fd, data, size, static_cast<off_t>(offset), path_);
  Reach(offset + size);
}

OutputSet::OutputSet() = default;
OutputSet::~OutputSet() = default;

Output& OutputSet::Add(const std::string& path, Replace replace) {
  if (committed_) throw FileError("cannot add " + path + " to outputs already committed");
  auto state = std::make_unique<Output::State>();
  const Resolved resolved = FollowLinks(path);
  if (resolved.descriptor >= 0) {
    state->fd = ::fcntl(resolved.descriptor, F_DUPFD_CLOEXEC, 0);
    if (state->fd < 0) throw WriteError(path, errno);
    state->stream = true;
    outputs_.push_back(std::unique_ptr<Output>(new Output(path, std::move(state))));
    return *outputs_.back();
  }
  struct stat st {};
  if (::stat(resolved.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw FileError(path + " is a folder");
    if (S_ISSOCK(st.st_mode)) throw FileError(path + " is a socket; it cannot be written");
    if (!S_ISREG(st.st_mode)) {
      // A device or FIFO is written into as it is, never replaced.
      state->fd = ::open(resolved.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (state->fd < 0) throw WriteError(path, errno);
      state->stream = true;
      outputs_.push_back(std::unique_ptr<Output>(new Output(path, std::move(state))));
      return *outputs_.back();
    }
    if (replace == Replace::kNo)
      throw FileError(path + " already exists", FileError::Kind::kExists);
  } else if (errno != ENOENT) {
    throw WriteError(path, errno);
  }

  state->name = LastName(resolved.path);
  if (state->name.empty() || state->name == "." || state->name == "..") {
    throw FileError(path + " is a folder");
  }
  state->replace = replace;
  const std::string folder = Folder(resolved.path);
  state->dir_fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (state->dir_fd < 0) throw WriteError(path, errno);
  // Created as a new file is, its permissions from the umask; a replacement
  // takes those of the file it replaces when it is put in place.
  state->fd = ::openat(state->dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (state->fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw WriteError(path, errno);
    // No unnamed files here: a private name that only this process uses.
    const Section section;  // the file and its slot appear together
    state->fd = CreateNamedTemporary(state->dir_fd, state->name, state->temporary);
    if (state->fd < 0) throw WriteError(path, errno);
    state->temporary_slot = Remember(state->dir_fd, state->temporary);
  }
  outputs_.push_back(std::unique_ptr<Output>(new Output(path, std::move(state))));
  return *outputs_.back();
}

namespace {

using Placed = Output::State::Placed;

// What the target's name holds now: another run may have made, replaced or
// removed it since the output was added. Returns false when it is free.
bool TargetNow(const Output::State& s, const std::string& path, struct stat& st) {
  if (::fstatat(s.dir_fd, s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOENT) throw WriteError(path, errno);
  return false;
}

// Gives the new content a free name beside the target: the new target's own,
// or the swap name.
int LinkNewContent(Output::State& s, const std::string& name) {
  if (s.temporary.empty()) return LinkUnnamed(s.fd, s.dir_fd, name);
  if (MoveNoReplace(s.dir_fd, s.temporary, name) != 0) return -1;
  s.temporary.clear();
  Forget(s.temporary_slot);
  return 0;
}

// Replaces the regular file at the target; throws FileError leaving it as it
// was. Returns false when the target went meanwhile.
bool ReplaceTarget(Output::State& s, const std::string& path, const struct stat& st) {
  // A replacement keeps the permissions of the file it replaces.
  if (::fchmod(s.fd, st.st_mode & 07777) != 0) throw WriteError(path, errno);
  const std::string swap = SwapName(s.name);
  if (LinkNewContent(s, swap) != 0) throw WriteError(path, errno);
  if (::renameat2(s.dir_fd, swap.c_str(), s.dir_fd, s.name.c_str(), RENAME_EXCHANGE) == 0) {
    s.placed = Placed::kSwapped;  // the swap name now holds the previous content
    s.previous = swap;
    return true;
  }
  const int error = errno;
  if (error == ENOENT) {
    // The target went: the new content, under the swap name, is linked as a
    // new file by the caller's next attempt.
    s.temporary = swap;
    s.temporary_slot = Remember(s.dir_fd, swap);
    return false;
  }
  if (error != EINVAL && error != ENOSYS) {
    ::unlinkat(s.dir_fd, swap.c_str(), 0);
    throw WriteError(path, error);
  }
  // No exchange on this file system: keep the previous content under a
  // second name, then rename the new one over the target.
  const std::string backup = BackupName(s.name);
  if (::linkat(s.dir_fd, s.name.c_str(), s.dir_fd, backup.c_str(), 0) != 0 ||
      ::renameat(s.dir_fd, swap.c_str(), s.dir_fd, s.name.c_str()) != 0) {
    const int failure = errno;
    ::unlinkat(s.dir_fd, swap.c_str(), 0);
    ::unlinkat(s.dir_fd, backup.c_str(), 0);
    throw WriteError(path, failure);
  }
  s.placed = Placed::kRenamedOverBackup;
  s.previous = backup;
  return true;
}

// Puts one output in place; throws FileError leaving its target as it was.
// Runs with the folder locked, so the swap and backup names are free once
// what a killed commit left under them is removed.
void Place(Output::State& s, const std::string& path) {
  ::unlinkat(s.dir_fd, SwapName(s.name).c_str(), 0);
  ::unlinkat(s.dir_fd, BackupName(s.name).c_str(), 0);
  // A program outside the lock may make or remove the target in between;
  // a second look settles it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    if (TargetNow(s, path, st)) {
      if (s.replace == Replace::kNo)
        throw FileError(path + " already exists", FileError::Kind::kExists);
      if (S_ISDIR(st.st_mode)) throw FileError(path + " is a folder");
      if (!S_ISREG(st.st_mode)) throw FileError(path + " is no longer a regular file");
      if (ReplaceTarget(s, path, st)) return;
      continue;
    }
    if (LinkNewContent(s, s.name) == 0) {
      s.placed = Placed::kLinked;
      return;
    }
    if (errno != EEXIST) throw WriteError(path, errno);
  }
  throw FileError(path + " is being changed by another program");
}

// Puts the previous content (or nothing) back at the target.
void Restore(Output::State& s) {
  switch (s.placed) {
    case Placed::kNo:
      break;
    case Placed::kLinked:
      ::unlinkat(s.dir_fd, s.name.c_str(), 0);
      break;
    case Placed::kSwapped:
      // The previous content stays under the swap name rather than go when
      // it cannot be swapped back.
      if (::renameat2(s.dir_fd, s.previous.c_str(), s.dir_fd, s.name.c_str(), RENAME_EXCHANGE) ==
          0) {
        ::unlinkat(s.dir_fd, s.previous.c_str(), 0);
      }
      break;
    case Placed::kRenamedOverBackup:
      // Done or not, the previous content must not be removed.
      ::renameat(s.dir_fd, s.previous.c_str(), s.dir_fd, s.name.c_str());
      break;
  }
  s.previous.clear();
  s.placed = Placed::kNo;
}

// Exclusive locks on the folders of a set's file outputs, held while it is
// put in place. Taken in one order (device, inode), so that two sets sharing
// folders never wait on each other; a folder that cannot be locked (not
// readable, or a file system without locks) is committed to unlocked.
std::vector<Descriptor> LockFolders(const std::vector<const Output::State*>& outputs) {
  struct Folder {
    dev_t device;
    ino_t inode;
    Descriptor fd;
  };
  std::vector<Folder> folders;
  for (const Output::State* output : outputs) {
    const Output::State& s = *output;
    if (s.stream) continue;
    Descriptor fd(::openat(s.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0) continue;
    const bool known = std::any_of(folders.begin(), folders.end(), [&](const Folder& f) {
      return f.device == st.st_dev && f.inode == st.st_ino;
    });
    if (!known) folders.push_back({st.st_dev, st.st_ino, std::move(fd)});
  }
  std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });
  std::vector<Descriptor> locks;
  for (Folder& folder : folders) {
    while (::flock(folder.fd.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    locks.push_back(std::move(folder.fd));
  }
  return locks;
}

}  // namespace

void OutputSet::Commit() {
  if (committed_) throw FileError("outputs committed twice");
  // Each output is complete in its unnamed file before any name points at
  // it, so whatever kills the process leaves every output whole or absent.
  // Like cp, mv and cfitsio's own utilities, the set is not forced to the
  // disk first: a sync costs more than the whole run on large frames, and
  // surviving a crash of the machine is left to the file system.
  // Waiting for another run's commit can still be interrupted.
  std::vector<const Output::State*> states;
  for (const auto& output : outputs_) states.push_back(output->state_.get());
  const std::vector<Descriptor> locks = LockFolders(states);
  const SignalsHeld held;
  // The previous contents, opened so that their names go at once and the
  // space they free is given back after the commit.
  std::vector<Descriptor> previous_contents;
  const Section section;
  std::size_t placed = 0;
  try {
    for (; placed < outputs_.size(); ++placed) {
      Output& output = *outputs_[placed];
      if (!output.state_->stream) Place(*output.state_, output.path());
    }
  } catch (...) {
    for (std::size_t i = placed; i-- > 0;) Restore(*outputs_[i]->state_);
    throw;
  }
  committed_ = true;
  for (const auto& output : outputs_) {
    Output::State& s = *output->state_;
    if (s.previous.empty()) continue;
    previous_contents.emplace_back(
        ::openat(s.dir_fd, s.previous.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    ::unlinkat(s.dir_fd, s.previous.c_str(), 0);
    s.previous.clear();
  }
}

void AbandonOutputsAndExit(int status) noexcept {
  // Sections are short; one that does not close within the wait belongs to
  // the very thread that faulted, and waiting longer would never end.
  std::uint64_t state = g_guard.load();
  for (int waits = 0;;) {
    if ((state & kEnding) != 0) {
      for (;;) ::pause();  // a signal is already ending the process
    }
    if ((state & kSectionsMask) != 0 && waits < 1000) {
      const struct timespec millisecond { 0, 1000000 };
      ::nanosleep(&millisecond, nullptr);
      ++waits;
      state = g_guard.load();
      continue;
    }
    if (g_guard.compare_exchange_weak(state, state | kEnding)) break;
  }
  RemoveTemporaries();
  ::_exit(status);
}

}  // namespace files
