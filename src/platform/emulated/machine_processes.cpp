/*
 * Finds the host processes that belong to one emulated machine by reading /proc. list walks every
 * numeric /proc entry and calls find, which reads the environment, the exe link and the command
 * line. A process belongs when ZOVODAV_MACHINE names the machine root, literally or after
 * realpath, or when its executable or #! script lies under that root. Members get a start time
 * from /proc/<pid>/stat and an image name, and list orders them by start time, then pid. The root
 * and its canonical form are fixed at construction and compared as strings afterwards.
 */
#include "platform/emulated/machine_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <tuple>

#include "platform/emulated/host_fd.h"

namespace zv {

namespace {

constexpr char kMachineVariable[] = "ZOVODAV_MACHINE=";
// A program the emulated Windows provides itself, run under its own image name.
constexpr char kBuiltinEntry[] = "ZOVODAV_BUILTIN=";

std::optional<std::string> readProcFile(const std::string& path) {
  // A process can exit at any moment; a failed open or read yields nullopt, which callers treat as
  // not found.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string data;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(buf, static_cast<size_t>(n));
  }
}

std::string readLink(const std::string& path) {
  char buf[PATH_MAX];
  // One byte of the buffer is left unused; a failed or empty readlink gives an empty string, which
  // callers treat as no path.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string target(buf, static_cast<size_t>(n));
  // An executable replaced or removed while it runs still names its file.
  const std::string deleted = " (deleted)";
  // The suffix is stripped only when something precedes it, so "/m/app (deleted)" becomes
  // "/m/app".
  if (target.size() > deleted.size() &&
      target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
    target.erase(target.size() - deleted.size());
  }
  return target;
}

std::vector<std::string> splitNul(const std::string& data) {
  std::vector<std::string> parts;
  size_t start = 0;
  // A trailing NUL adds no empty part, but NULs in a row do: "a\0\0b\0" gives "a", "" and "b".
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    parts.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  // A path that cannot be resolved gives an empty string.
  if (resolved == nullptr) return "";
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool startsWithDir(const std::string& path, const std::string& dir) {
  // The path must lie strictly below dir: "/m/x" is inside "/m", but "/m" itself and "/mx" are
  // not, and nothing is inside an empty or "/" root.
  return !dir.empty() && dir != "/" && path.size() > dir.size() + 1 &&
         path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

bool isScriptFile(const std::string& path) {
  // Only regular files are opened: an argument may name a device that reacts to being opened.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return false;
  char head[2] = {};
  const ssize_t n = ::read(fd.get(), head, sizeof head);
  return n == 2 && head[0] == '#' && head[1] == '!';
}

// Field 22 of /proc/<pid>/stat; the command name before it may hold blanks and parentheses.
std::optional<uint64_t> startTicksOf(const std::string& procDir) {
  const std::optional<std::string> stat = readProcFile(procDir + "/stat");
  if (!stat) return std::nullopt;
  // The last ')' ends the command name, so a name such as "a) b" cannot shift the fields; from
  // there, 20 spaces are skipped to reach the start of field 22.
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  size_t pos = close + 1;
  for (int field = 2; field < 22; ++field) {
    pos = stat->find(' ', pos);
    if (pos == std::string::npos) return std::nullopt;
    ++pos;
  }
  // strtoull reads only the digits of field 22 and stops at the space that follows.
  return std::strtoull(stat->c_str() + pos, nullptr, 10);
}

// An interpreter running a script (the kernel's #! start or `sh x`): the first argument that is
// not an option, when it names a #! file.
std::string scriptOf(const std::string& procDir, const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // An empty argument ends the search with no script.
    if (arg.empty()) return "";
    if (arg[0] == '-') continue;
    std::string path = arg;
    // A relative argument is joined to the process's working directory from /proc/<pid>/cwd; when
    // that link cannot be read, no script is reported.
    if (path[0] != '/') {
      const std::string cwd = readLink(procDir + "/cwd");
      if (cwd.empty()) return "";
      path.insert(0, cwd + "/");
    }
    // Only the first argument that is not an option is tested; when it is not a #! file, later
    // arguments are not looked at.
    return isScriptFile(path) ? path : "";
  }
  return "";
}

}  // namespace

MachineProcessReader::MachineProcessReader(const std::string& machineRoot)
    : root_(stripTrailingSlashes(machineRoot)), canonicalRoot_(canonical(root_)) {}

bool MachineProcessReader::namesMachine(const std::string& value) const {
  const std::string v = stripTrailingSlashes(value);
  if (v.empty()) return false;
  // A literal match needs no realpath call; otherwise the value is resolved, so other spellings of
  // the root, such as through a symlink, also match.
  if (v == root_ || v == canonicalRoot_) return true;
  return !canonicalRoot_.empty() && canonical(v) == canonicalRoot_;
}

bool MachineProcessReader::insideMachine(const std::string& hostPath) const {
  return startsWithDir(hostPath, root_) || startsWithDir(hostPath, canonicalRoot_);
}

std::optional<MachineProcess> MachineProcessReader::find(int64_t pid) const {
  if (pid <= 0) return std::nullopt;
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::optional<std::string> environ = readProcFile(dir + "/environ");
  if (!environ) return std::nullopt;
  bool member = false;
  std::string builtin;
  for (const std::string& entry : splitNul(*environ)) {
    // When a variable appears more than once, its last entry decides.
    if (entry.compare(0, sizeof kMachineVariable - 1, kMachineVariable) == 0) {
      member = namesMachine(entry.substr(sizeof kMachineVariable - 1));
    } else if (entry.compare(0, sizeof kBuiltinEntry - 1, kBuiltinEntry) == 0) {
      builtin = entry.substr(sizeof kBuiltinEntry - 1);
    }
  }
  const std::string exe = readLink(dir + "/exe");
  const std::optional<std::string> cmdline = readProcFile(dir + "/cmdline");
  const std::vector<std::string> argv = cmdline ? splitNul(*cmdline) : std::vector<std::string>{};
  const std::string script = scriptOf(dir, argv);
  // An empty exe or script path never lies inside the root, so it adds nothing to membership.
  member = member || insideMachine(exe) || insideMachine(script);
  if (!member) return std::nullopt;
  // A process that ended between the reads has no start time left to order it by.
  const std::optional<uint64_t> ticks = startTicksOf(dir);
  if (!ticks) return std::nullopt;

  MachineProcess p;
  p.pid = pid;
  p.startTicks = *ticks;
  // A program of the machine names itself; an interpreter is named for the script it runs.
  const bool namedByExe = !exe.empty() && (insideMachine(exe) || script.empty());
  if (!builtin.empty()) {
    p.imageName = builtin;
  } else if (namedByExe) {
    p.imageName = baseName(exe);
  } else if (!script.empty()) {
    p.imageName = baseName(script);
  } else if (!argv.empty()) {
    p.imageName = baseName(argv[0]);
  }
  // A process with no usable name is left out rather than listed unnamed.
  if (p.imageName.empty()) return std::nullopt;
  return p;
}

std::optional<std::vector<MachineProcess>> MachineProcessReader::list() const {
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return std::nullopt;
  std::vector<MachineProcess> found;
  while (dirent* e = ::readdir(proc.get())) {
    char* end = nullptr;
    const long long pid = std::strtoll(e->d_name, &end, 10);
    // Only entries that are a positive decimal number in full are taken as pids; "self" and other
    // names are skipped.
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    if (std::optional<MachineProcess> p = find(pid)) found.push_back(std::move(*p));
  }
  std::sort(found.begin(), found.end(), [](const MachineProcess& a, const MachineProcess& b) {
    // Equal start ticks are ordered by pid.
    return std::tie(a.startTicks, a.pid) < std::tie(b.startTicks, b.pid);
  });
  return found;
}

}  // namespace zv
