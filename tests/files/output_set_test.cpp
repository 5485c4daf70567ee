// The output set through its portable interface, on each back end (natively
// and, on the Windows build, under wine): what a target holds and what else
// the folder holds after a commit, a discarded set and a commit that fails.
#include "files/output_set.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <thread>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#if !defined(_WIN32)
// Set in a child process: every open with O_TMPFILE then fails as on a file
// system without unnamed files, and the set falls back to named temporaries.
std::atomic<bool> g_no_unnamed_files{false};

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  int mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, int);
    va_end(args);
  }
  if (g_no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // The system call itself, not the C library's next openat: a statically
  // linked test (the 32-bit build) has no dynamic symbols to look up.
  return static_cast<int>(::syscall(SYS_openat, dir_fd, path, flags, mode));
}
#endif

namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("coma-files-test-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // Every entry, hidden ones included, with its content.
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(path_)) {
      std::ostringstream text;
      if (entry.is_directory()) {
        text << "<folder>";
      } else {
        text << std::ifstream(entry.path(), std::ios::binary).rdbuf();
      }
      entries[entry.path().filename().string()] = text.str();
    }
    return entries;
  }

 private:
  fs::path path_;
};

void Write(files::Output& output, const std::string& text) {
  output.Write(text.data(), text.size());
}

struct OneOutputCase {
  const char* name;
  std::optional<std::string> existing;  // content of "out" before, or a folder
  files::Replace replace;
  bool commit;
  const char* error;  // what Add refuses with, or nullptr
  std::map<std::string, std::string> after;
};

void PrintTo(const OneOutputCase& c, std::ostream* os) { *os << c.name; }

class OneOutput : public ::testing::TestWithParam<OneOutputCase> {};

TEST_P(OneOutput, LeavesTheTargetWholeOrAsItWas) {
  const OneOutputCase& c = GetParam();
  Folder folder;
  if (c.existing && *c.existing == "<folder>") {
    fs::create_directory(folder.Path("out"));
  } else if (c.existing) {
    folder.Put("out", *c.existing);
  }
  {
    files::OutputSet set;
    if (c.error != nullptr) {
      try {
        set.Add(folder.Path("out"), c.replace);
        ADD_FAILURE() << "Add accepted the output";
      } catch (const files::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(folder.Path("out")), std::string::npos) << e.what();
      }
    } else {
      files::Output& output = set.Add(folder.Path("out"), c.replace);
      Write(output, "new ");
      Write(output, "content");
      if (c.commit) set.Commit();
    }
  }
  EXPECT_EQ(folder.Entries(), c.after);
}

const OneOutputCase kOneOutputCases[] = {
    {"new_committed", std::nullopt, files::Replace::kNo, true, nullptr, {{"out", "new content"}}},
    {"new_discarded", std::nullopt, files::Replace::kNo, false, nullptr, {}},
    {"existing_replaced", "old", files::Replace::kYes, true, nullptr, {{"out", "new content"}}},
    {"existing_kept_when_discarded", "old", files::Replace::kYes, false, nullptr, {{"out", "old"}}},
    {"existing_refused_without_replace",
     "old",
     files::Replace::kNo,
     true,
     "already exists",
     {{"out", "old"}}},
    {"folder_refused",
     "<folder>",
     files::Replace::kYes,
     true,
     "is a folder",
     {{"out", "<folder>"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OneOutput, ::testing::ValuesIn(kOneOutputCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The second output's name is taken between Add and Commit: the commit fails
// naming it, and the first, already swapped in, gets its old content back.
TEST(OutputSet, AFailedCommitPutsEveryTargetBack) {
  Folder folder;
  folder.Put("a", "old a");
  {
    files::OutputSet set;
    Write(set.Add(folder.Path("a"), files::Replace::kYes), "new a");
    Write(set.Add(folder.Path("b"), files::Replace::kNo), "new b");
    folder.Put("b", "theirs");
    try {
      set.Commit();
      ADD_FAILURE() << "the commit replaced b";
    } catch (const files::FileError& e) {
      EXPECT_TRUE(e.exists()) << e.what();
      EXPECT_NE(std::string(e.what()).find(folder.Path("b")), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(folder.Entries(),
            (std::map<std::string, std::string>{{"a", "old a"}, {"b", "theirs"}}));
}

TEST(OutputSet, WholeFileConvenienceWritesOneOutput) {
  Folder folder;
  const std::string text = "radius,median,members\n";
  files::WriteWholeFile(folder.Path("p.csv"), text.data(), text.size(), files::Replace::kNo);
  EXPECT_EQ(folder.Entries(), (std::map<std::string, std::string>{{"p.csv", text}}));
}

// A header written again once the data after it are known, and parts of the
// data placed in any order, from several threads: the file holds each part
// where it was placed, and a later Write continues after the furthest byte.
TEST(OutputSet, WriteAtPlacesBytesAnywhere) {
  Folder folder;
  files::OutputSet set;
  files::Output& out = set.Add(folder.Path("out.fits"), files::Replace::kNo);
  ASSERT_TRUE(out.rewritable());
  Write(out, "HEAD????");
  constexpr int kParts = 64;
  // Four writers, each placing every fourth part from the last one down.
  const auto writer = [&out](int t) {
    for (int part = kParts - 1 - t; part >= 0; part -= 4) {
      const std::string text(16, static_cast<char>('a' + part % 26));
      out.WriteAt(8 + 16 * static_cast<std::uint64_t>(part), text.data(), text.size());
    }
  };
#if !defined(_WIN32)
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(writer, t);
  for (std::thread& thread : threads) thread.join();
#else
  for (int t = 0; t < 4; ++t) writer(t);
#endif
  EXPECT_EQ(out.size(), 8u + 16u * kParts);
  out.WriteAt(4, "SUM!", 4);
  Write(out, "+tail");
  set.Commit();
  std::string expected = "HEADSUM!";
  for (int part = 0; part < kParts; ++part)
    expected += std::string(16, static_cast<char>('a' + part % 26));
  EXPECT_EQ(folder.Entries(),
            (std::map<std::string, std::string>{{"out.fits", expected + "+tail"}}));
}

#if !defined(_WIN32)
// A stream cannot go back: it says so, and refuses.
TEST(OutputSet, WriteAtRefusesAStream) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  {
    files::OutputSet set;
    files::Output& out = set.Add("/dev/fd/" + std::to_string(pipe_ends[1]), files::Replace::kNo);
    EXPECT_FALSE(out.rewritable());
    Write(out, "HEAD");
    EXPECT_THROW(out.WriteAt(0, "head", 4), std::logic_error);
  }
  ::close(pipe_ends[1]);
  char read[8] = {};
  EXPECT_EQ(::read(pipe_ends[0], read, sizeof read), 4);
  EXPECT_EQ(std::string(read), "HEAD");
  ::close(pipe_ends[0]);
}
#endif

#if !defined(_WIN32)
// The POSIX back end when several runs or a signal meet a commit.

// Commits `text` into out0 .. out{n-1}, replacing what is there.
void CommitSet(const Folder& folder, int n, const std::string& text) {
  files::OutputSet set;
  for (int i = 0; i < n; ++i) {
    Write(set.Add(folder.Path("out" + std::to_string(i)), files::Replace::kYes), text);
  }
  set.Commit();
}

// Two runs (here threads, each with its own set) write the same outputs with
// replacement at the same moment, half the rounds over existing files: each
// commit succeeds, the later one wins whole, and nothing else is left.
TEST(OutputSet, CommitsOfTheSameOutputsTakeTurns) {
  constexpr int kOutputs = 12;
  Folder folder;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < kOutputs; ++i) {
      const std::string name = "out" + std::to_string(i);
      std::error_code ec;
      if (round % 2 == 0)
        fs::remove(folder.Path(name), ec);
      else
        folder.Put(name, "old");
    }
    std::atomic<int> ready{0};
    std::string errors[2];
    auto run = [&](int who) {
      try {
        files::OutputSet set;
        for (int i = 0; i < kOutputs; ++i) {
          Write(set.Add(folder.Path("out" + std::to_string(i)), files::Replace::kYes),
                who == 0 ? "first" : "second");
        }
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        set.Commit();
      } catch (const files::FileError& e) {
        errors[who] = e.what();
      }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    const auto entries = folder.Entries();
    ASSERT_EQ(entries.size(), std::size_t{kOutputs});
    for (const auto& [name, text] : entries) EXPECT_EQ(text, entries.begin()->second) << name;
  }
}

// A process committing sets over and over in a worker thread while its main
// thread waits, as the batch tool's workers do, is ended by a signal at a
// random moment. Each trial checks what the folder holds after the end.
struct InterruptCase {
  const char* name;
  int signal_number;
  bool unnamed_files;  // false: a file system without them (named temporaries)
  // SIGINT, SIGTERM and SIGHUP wait for a commit to end, so every target is
  // from one commit. SIGKILL cannot be waited for; the targets are each whole
  // but may be from two commits, and the next commit removes what it left.
  bool whole_set;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptedCommits : public ::testing::TestWithParam<InterruptCase> {};

// Forks a child that runs `body`, which never returns and writes a byte to
// the descriptor it is given once it is under way; returns the child's pid
// when that byte has come, or -1.
pid_t ForkUnderWay(const std::function<void(int under_way)>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    body(pipe_fds[1]);
    ::_exit(3);
  }
  ::close(pipe_fds[1]);
  char started = 0;
  const bool under_way = child > 0 && ::read(pipe_fds[0], &started, 1) == 1;
  ::close(pipe_fds[0]);
  return under_way ? child : -1;
}

TEST_P(InterruptedCommits, LeaveWholeTargetsAndNothingElse) {
  // qemu's user-mode emulator delivers a process's signals to its threads in
  // its own way and does not survive a kill in the middle of a system call;
  // the 32-bit build runs these cases only natively.
  if (std::getenv("COMA_USER_MODE_EMULATOR") != nullptr) {
    GTEST_SKIP() << "signals and kills are not delivered as by the kernel under qemu-user";
  }
  const InterruptCase& c = GetParam();
  constexpr int kOutputs = 30;
  std::mt19937 random(11);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    Folder folder;
    const pid_t child = ForkUnderWay([&](int under_way) {
      // As in a program started from a terminal, whatever the test runs under
      // (a background job ignores SIGINT).
      if (c.signal_number != SIGKILL) {
        struct sigaction now {};
        ::sigaction(c.signal_number, nullptr, &now);
        if (now.sa_handler == SIG_IGN) ::signal(c.signal_number, SIG_DFL);
      }
      g_no_unnamed_files = !c.unnamed_files;
      std::thread worker([&] {
        for (int generation = 1;; ++generation) {
          CommitSet(folder, kOutputs, "generation " + std::to_string(generation));
          if (generation == 1 && ::write(under_way, "x", 1) != 1) ::_exit(3);
        }
      });
      worker.detach();
      for (;;) ::pause();
    });
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child, c.signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;

    auto entries = folder.Entries();
    std::map<std::string, std::string> targets;
    for (int i = 0; i < kOutputs; ++i) {
      const std::string name = "out" + std::to_string(i);
      ASSERT_EQ(entries[name].rfind("generation ", 0), 0u) << name << ": " << entries[name];
      targets[name] = c.whole_set ? entries["out0"] : entries[name];
    }
    if (!c.whole_set) {
      CommitSet(folder, kOutputs, "after");
      entries = folder.Entries();
      for (auto& [name, text] : targets) text = "after";
    }
    ASSERT_EQ(entries, targets);
  }
}

// A signal ends the process whenever it comes, also while other threads open
// and close sections: a thread about to open one must not take back the
// default action the ending process has set, which would leave every thread
// waiting for an end that never comes.
TEST(OutputSet, ASignalEndsTheProcessWhileThreadsOpenSections) {
  if (std::getenv("COMA_USER_MODE_EMULATOR") != nullptr) {
    GTEST_SKIP() << "signals are not delivered as by the kernel under qemu-user";
  }
  std::mt19937 random(29);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    Folder folder;
    const pid_t child = ForkUnderWay([&](int under_way) {
      ::signal(SIGINT, SIG_DFL);
      for (int t = 0; t < 3; ++t) {
        std::thread([&folder, t] {
          const std::string sub = "w" + std::to_string(t);
          std::error_code ec;
          fs::create_directory(folder.Path(sub), ec);
          for (;;) {
            files::OutputSet set;
            Write(set.Add(folder.Path(sub + "/out"), files::Replace::kYes), "text");
            set.Commit();
          }
        }).detach();
      }
      if (::write(under_way, "x", 1) != 1) ::_exit(3);
      for (;;) ::pause();
    });
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGINT);
    int status = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < 1000 && ended == 0; ++wait) {
      ended = ::waitpid(child, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "SIGINT did not end the process within 10 s";
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  }
}

const InterruptCase kInterruptCases[] = {
    {"term_taken_by_another_thread", SIGTERM, true, true},
    {"interrupt_without_unnamed_files", SIGINT, false, true},
    {"kill_then_next_commit", SIGKILL, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedCommits, ::testing::ValuesIn(kInterruptCases),
                         [](const auto& p) { return std::string(p.param.name); });
#endif

}  // namespace
