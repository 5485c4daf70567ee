#include "cli/stored_frame_guard.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "cli/exit_status.h"
#include "files/output_set.h"
#include "imaging/safe_text.h"

namespace {

// What the handler may read: fixed storage, no allocation. The range is
// cleared while the line is changed, so the handler never reads a line
// half written.
std::atomic<const char*> g_first{nullptr};
std::atomic<const char*> g_end{nullptr};
char g_line[1024];
std::atomic<std::size_t> g_line_size{0};

extern "C" void OnStoredFrameFault(int signal_number, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  const char* first = g_first.load();
  if (first == nullptr || at < first || at >= g_end.load()) {
    // Not the frame's pages: the default action, when the faulting access
    // runs again.
    ::signal(signal_number, SIG_DFL);
    return;
  }
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, g_line, g_line_size.load());
  files::AbandonOutputsAndExit(kExitData);
}

}  // namespace

void GuardStoredFrame(const std::string& name, const StoredSamples& stored) {
  g_first.store(nullptr);
  const std::string line =
      "comamodel: " + OneLine(name + " was cut short while it was read") + "\n";
  const std::size_t size = std::min(line.size(), sizeof g_line);
  std::memcpy(g_line, line.data(), size);
  g_line[size - 1] = '\n';  // a name too long is cut, the line still ends
  g_line_size.store(size);
  const char* first = static_cast<const char*>(stored.mapping());
  g_end.store(first + stored.length());
  g_first.store(first);
  struct sigaction action {};
  action.sa_sigaction = OnStoredFrameFault;
  action.sa_flags = SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}
