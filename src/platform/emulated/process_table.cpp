#include "platform/emulated/process_table.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/emulated/builtin_programs.h"
#include "platform/emulated/command_line.h"
#include "platform/emulated/host_fd.h"
#include "util/errors.h"

namespace zv {

namespace {

// Without pidfd the wait polls; this bounds how late it notices an end or its time-out.
constexpr std::chrono::milliseconds kPollStep{2};

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The interpreter line of a #! script: the program and at most one argument, as the kernel
// reads it.
std::optional<std::vector<std::string>> interpreterOf(const std::string& hostPath) {
  const UniqueFd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  char buf[256];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  if (n < 2 || buf[0] != '#' || buf[1] != '!') return std::nullopt;
  std::string line(buf + 2, static_cast<size_t>(n) - 2);
  line = line.substr(0, line.find('\n'));
  // Scripts written on the Windows side end their lines with CR LF.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  const size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  const size_t end = line.find_first_of(" \t", begin);
  std::vector<std::string> out{line.substr(begin, end - begin)};
  if (end != std::string::npos) {
    const size_t arg = line.find_first_not_of(" \t", end);
    if (arg != std::string::npos) out.push_back(line.substr(arg));
  }
  return out;
}

// A native program copied or downloaded without its execute bit gets it, as far as it may be
// read: Windows has no such bit. False when it is not a native program or cannot be changed.
bool makeRunnable(const std::string& hostPath) {
  const UniqueFd fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return false;
  char magic[4] = {};
  struct stat st {};
  if (::read(fd.get(), magic, sizeof magic) != 4 ||
      std::memcmp(magic,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      ::fstat(fd.get(), &st) != 0) {
    return false;
  }
  const mode_t readable = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  return ::fchmod(fd.get(), (st.st_mode & 07777) | (readable >> 2)) == 0;
}

std::vector<std::string> childEnvironment(const std::string& machineRoot) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "ZOVODAV_MACHINE=", 16) != 0) env.emplace_back(*e);
  }
  env.push_back("ZOVODAV_MACHINE=" + machineRoot);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn returns once exec has begun, a moment before the new image has its arguments and
// environment; until then the process cannot be told as the machine's. CreateProcess returns a
// process that is already listed, so wait for that moment (or the child's end).
void awaitNewImage(pid_t pid) {
  const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < limit) {
    char c = 0;
    {
      const UniqueFd fd(::open(cmdline.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd.valid() || ::read(fd.get(), &c, 1) != 0) return;
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// posix_spawn's own set-up objects, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

struct ProcessTable::Child {
  Child(pid_t p, int fd) : pid(p), pidfd(fd) {}

  // Reaps the process when it has ended. Under the lock, so a pid already reaped (and perhaps
  // reused by a later child) is never waited on again.
  bool tryReap() {
    std::lock_guard<std::mutex> lock(mutex);
    if (ended) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD: reaped elsewhere (SIGCHLD ignored); either way it is over.
    if (r == pid || (r < 0 && errno == ECHILD)) ended = true;
    return ended;
  }

  const pid_t pid;
  const UniqueFd pidfd;  // -1 when the kernel has no pidfd_open
  std::mutex mutex;
  bool ended = false;
};

// Children whose handle was closed before they ended, reaped later. Handles share it, so a handle
// closed after the table is gone still hands its child over.
struct ProcessTable::Reaper {
  void adopt(std::shared_ptr<Child> child) {
    if (child->tryReap()) return;
    std::lock_guard<std::mutex> lock(mutex);
    closed.push_back(std::move(child));
  }
  void reap() {
    std::lock_guard<std::mutex> lock(mutex);
    closed.erase(std::remove_if(closed.begin(), closed.end(),
                                [](const std::shared_ptr<Child>& c) { return c->tryReap(); }),
                 closed.end());
  }

  std::mutex mutex;
  std::vector<std::shared_ptr<Child>> closed;
};

struct ProcessTable::Handle : ProcessHandle::State {
  Handle(std::shared_ptr<Child> c, std::shared_ptr<Reaper> r)
      : child(std::move(c)), reaper(std::move(r)) {}
  ~Handle() override { reaper->adopt(std::move(child)); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  std::shared_ptr<Child> child;
  const std::shared_ptr<Reaper> reaper;
};

ProcessTable::ProcessTable(const PathMap& paths, std::function<void(int)> setLastError,
                           std::function<bool()> wmiAvailable)
    : paths_(paths),
      setLastError_(std::move(setLastError)),
      wmiAvailable_(std::move(wmiAvailable)),
      reader_(paths.machineRoot()),
      reaper_(std::make_shared<Reaper>()) {}

ProcessTable::~ProcessTable() { reaper_->reap(); }

ProcessHandle ProcessTable::start(const std::string& exePath, const std::string& parameters,
                                  bool /*hidden: there is no window to hide*/) {
  reaper_->reap();
  const std::string builtin = builtinProgramFor(exePath);
  std::string host;
  if (!builtin.empty()) {
    host = currentExecutable();
  } else {
    try {
      host = paths_.toHost(exePath);
    } catch (const RuntimeError&) {
      setLastError_(win32::kFileNotFound);
      return {};
    }
  }
  if (!hostIsFile(host)) {
    setLastError_(win32::kFileNotFound);
    return {};
  }

  std::vector<std::string> argv;
  if (!builtin.empty()) {
    argv.push_back(builtin);
  } else if (::access(host.c_str(), X_OK) == 0 ||
             (makeRunnable(host) && ::access(host.c_str(), X_OK) == 0)) {
    argv.push_back(host);
  } else {
    // Windows starts any program file it can read; a script copied or downloaded without its
    // execute bit still runs through its #! line.
    std::optional<std::vector<std::string>> interpreter = interpreterOf(host);
    if (!interpreter) {
      setLastError_(win32::kFileNotFound);
      return {};
    }
    argv = std::move(*interpreter);
    argv.push_back(host);
  }
  for (std::string& arg : splitArguments(parameters)) argv.push_back(std::move(arg));
  std::vector<std::string> env = childEnvironment(paths_.machineRoot());
  if (!builtin.empty()) env.push_back(std::string(kBuiltinVariable) + "=" + builtin);
  std::vector<char*> argvPtrs = pointers(argv);
  std::vector<char*> envPtrs = pointers(env);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Ignored signals and a blocked mask would be inherited; a child starts as from a shell.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // A built-in runs the program itself under the built-in's name.
  const char* program = builtin.empty() ? argvPtrs[0] : host.c_str();
  if (::posix_spawn(&pid, program, &setup.actions, &setup.attr, argvPtrs.data(), envPtrs.data()) !=
      0) {
    setLastError_(win32::kFileNotFound);
    return {};
  }
  if (builtin.empty()) {
    awaitNewImage(pid);
  } else {
    // A built-in is part of the system: it has done its work when its start returns, however
    // loaded the host is. It stays reapable for the handle.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
  }
  // The pid stays ours until reaped, so opening the pidfd after the start cannot miss.
  return ProcessHandle(
      std::make_unique<Handle>(std::make_shared<Child>(pid, pidfdOpen(pid)), reaper_));
}

long ProcessTable::wait(const ProcessHandle& handle, long timeoutMs) {
  reaper_->reap();
  const auto* open = dynamic_cast<const Handle*>(handle.state());
  if (open == nullptr || open->reaper != reaper_) {
    setLastError_(win32::kInvalidHandle);
    return wait::kFailed;
  }
  using Clock = std::chrono::steady_clock;
  // -1 and 0xFFFFFFFF are INFINITE; other negatives are DWORDs beyond 24 days. All wait for the
  // end, and none overflows the deadline below.
  const bool forever = timeoutMs < 0 || timeoutMs >= 0xFFFFFFFFL;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::shared_ptr<Child>& child = open->child;
  while (!child->tryReap()) {
    long long left = -1;
    if (!forever) {
      const auto remaining = deadline - Clock::now();
      if (remaining <= Clock::duration::zero()) return wait::kTimeout;
      // Rounded up, so the time-out is never answered before its limit.
      left = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    }
    if (child->pidfd.valid()) {
      pollfd p{child->pidfd.get(), POLLIN, 0};
      const int r =
          ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (r >= 0 || errno == EINTR) continue;
    }
    const auto step =
        left < 0 ? kPollStep
                 : std::min<std::chrono::milliseconds>(kPollStep, std::chrono::milliseconds(left));
    std::this_thread::sleep_for(step);
  }
  return wait::kObject0;
}

std::vector<std::string> ProcessTable::wmiProcessCaptions() {
  reaper_->reap();
  if (wmiAvailable_ && !wmiAvailable_()) {
    throw RuntimeError(hr::kWbemFailed, "Automation error", "SWbemLocator");
  }
  const std::optional<std::vector<MachineProcess>> processes = reader_.list();
  if (!processes) throw RuntimeError(hr::kWbemFailed, "Automation error", "SWbemServicesEx");
  std::vector<std::string> captions;
  captions.reserve(processes->size());
  for (const MachineProcess& p : *processes) captions.push_back(p.imageName);
  return captions;
}

std::optional<std::vector<ProcessEntry>> ProcessTable::snapshot() {
  reaper_->reap();
  std::vector<ProcessEntry> entries{{0, "[System Process]"}};
  const std::optional<std::vector<MachineProcess>> processes = reader_.list();
  if (!processes) {
    setLastError_(win32::kAccessDenied);
    return std::nullopt;
  }
  for (const MachineProcess& p : *processes) entries.push_back({p.pid, p.imageName});
  return entries;
}

bool ProcessTable::terminate(int64_t pid, unsigned /*exitCode: a killed host process has none*/) {
  if (pid <= 0 || pid > INT_MAX) {
    setLastError_(win32::kInvalidParameter);
    return false;
  }
  // Holding a pidfd pins the process: a pid recycled after the check below cannot be hit.
  const UniqueFd pidfd(pidfdOpen(static_cast<pid_t>(pid)));
  if (!pidfd.valid() && errno != ENOSYS) {
    setLastError_(win32::kInvalidParameter);
    return false;
  }
  if (!reader_.find(pid)) {
    setLastError_(win32::kInvalidParameter);
    return false;
  }
  const long r = pidfd.valid() ? ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0)
                               : ::kill(static_cast<pid_t>(pid), SIGKILL);
  if (r != 0) {
    setLastError_(win32::kAccessDenied);
    return false;
  }
  return true;
}

}  // namespace zv
