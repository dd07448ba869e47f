/*
 * Lets the end-to-end tests run the real binaries against a disposable machine folder. runProcess
 * forks and execs a program with the inherited environment merged with extra entries, collects its
 * stdout and stderr through two polled pipes, and kills it after 120 seconds. Machine makes a
 * temporary folder, has `zovodav-machine init` build a machine inside it, and copies the built
 * ZOVOdav binary into the program folder as ZOVOdav.exe. It then maps Windows paths to host paths
 * under that root, runs the exe under faketime, parses its log records and writes values into the
 * emulated registry file. Its destructor removes the whole temporary folder.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/emulated/registry_store.h"
#include "support/host_path.h"
#include "util/text.h"

extern char** environ;

namespace zv::e2e {

namespace fs = std::filesystem;

RunResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int outPipe[2];
  int errPipe[2];
  // With O_CLOEXEC the original pipe ends close at exec. The child keeps only the copies dup2
  // makes as fds 1 and 2, so the parent sees EOF once the child and anything it started have
  // closed them.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool overridden = false;
    for (const std::string& extra : env) {
      // An inherited entry is dropped when it shares the "NAME=" prefix of an extra entry. For
      // example, extra "FAKETIME_DONT_RESET=1" replaces an inherited "FAKETIME_DONT_RESET=0". For
      // an extra without '=', npos + 1 is 0, so the empty prefixes compare equal and every
      // inherited entry is dropped.
      if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) {
        overridden = true;
      }
    }
    // The child finds its machine from its own location unless a test says otherwise.
    if (!overridden && entry.rfind("ZOVODAV_MACHINE=", 0) != 0) envStore.push_back(entry);
  }
  for (const std::string& extra : env) envStore.push_back(extra);
  std::vector<char*> envp;
  // envp and argp point into envStore and args. Both vectors stay alive in the child up to
  // execvpe.
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The strings are copied because execvpe needs non-const char pointers.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // stdin comes from /dev/null, so a child that reads its input gets EOF instead of the test's
    // terminal.
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::execvpe(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // `open` counts the pipes not yet at EOF. The loop ends when both are closed, at the deadline,
  // or when poll fails.
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // At the deadline the child is killed and any output still unread is dropped. waitpid below
    // then sees a signal, so exitCode becomes -1.
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // The poll timeout is the time left in ms. An interrupted poll (EINTR) goes round again, and
    // any other poll error ends the loop.
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is accepted as well, so a pipe closed with no data left still reaches read, which
      // returns 0 and closes that pipe.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  // Pipes are still open here only after a timeout or a poll error.
  for (pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal, such as the SIGKILL above, reports -1 instead of an exit status.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A missing file gives an empty string because nothing is streamed from an unopened file. simState
// relies on this to mean that the engine has not started yet.
std::string readFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& hostPath, const std::string& bytes) {
  // The parent folders are created first, so tests can write into folders the machine does not
  // have.
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool fileExists(const std::string& hostPath) { return fs::exists(hostPath); }

Machine::Machine(const std::vector<std::string>& initArgs) {
  // mkdtemp fills in the XXXXXX in place. The machine lives in a "machine" subfolder, so tests can
  // use m.root() + "/.." for files outside the machine, and the destructor removes those too.
  std::string tmpl = (fs::temp_directory_path() / "zv-e2e-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl + "/machine";
  std::vector<std::string> argv = {std::string(ZOVODAV_BINARY_DIR) + "/zovodav-machine", "init"};
  argv.insert(argv.end(), initArgs.begin(), initArgs.end());
  argv.push_back(root_);
  const RunResult r = runProcess(argv);
  if (r.exitCode != 0) throw std::runtime_error("init failed: " + r.err);
  // copy_file creates no folders, so this relies on init having made the program folder.
  fs::copy_file(std::string(ZOVODAV_BINARY_DIR) + "/ZOVOdav", programFolderHost() + "/ZOVOdav.exe");
}

Machine::~Machine() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(fs::path(root_).parent_path(), ec);
}

std::string Machine::host(const std::string& windowsPath) const {
  return test::hostPathOnDriveC(root_, windowsPath);
}

std::string Machine::installationHost() const { return host("C:\\Program Files\\VAZIDA\\Agent"); }

std::string Machine::programFolderHost() const {
  return installationHost() + "/BaseComponents/PatchManagement";
}

std::string Machine::logHost(const std::string& file) const {
  return programFolderHost() + "/ApplicationLog/" + file;
}

RunResult Machine::run(const std::vector<std::string>& args, const std::string& fakeTime,
                       const std::vector<std::string>& env) {
  // "@" + fakeTime starts the faked clock at that moment. A suffix such as " x1000" in the time
  // text also speeds the clock up.
  std::vector<std::string> argv = {"faketime", "-f", "@" + fakeTime,
                                   programFolderHost() + "/ZOVOdav.exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> fullEnv = {
      // libfaketime comes before the sanitizer runtime in the library list.
      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
      // Programs the run starts (the engine, fix tools) go on from the run's faked time
      // instead of starting over at the given one.
      "FAKETIME_DONT_RESET=1"};
  fullEnv.insert(fullEnv.end(), env.begin(), env.end());
  return runProcess(argv, fullEnv);
}

std::vector<std::vector<std::string>> Machine::records(const std::string& logFile) const {
  std::vector<std::vector<std::string>> out;
  // Log lines end in CRLF. Empty lines and '#' header lines are skipped, and the first TAB field
  // (the date-time) is removed, so a record "t<TAB>a<TAB>b" becomes {a, b}.
  for (const std::string& line : split(readFile(logHost(logFile)), "\r\n")) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = split(line, "\t");
    fields.erase(fields.begin());
    out.push_back(fields);
  }
  return out;
}

void Machine::setRegistryString(const std::string& key, const std::string& name,
                                const std::string& value, unsigned sam) {
  // Each call opens registry.reg under the machine root and creates the key under LocalMachine
  // with the given sam before setting the value.
  RegistryStore reg(root_ + "/registry.reg", true);
  RegKey k;
  reg.createKey(Hive::LocalMachine, key, sam, k);
  reg.setValue(k, name, RegValue::text(value));
}

void Machine::setRegistryDword(const std::string& key, const std::string& name, unsigned value,
                               unsigned sam) {
  RegistryStore reg(root_ + "/registry.reg", true);
  RegKey k;
  reg.createKey(Hive::LocalMachine, key, sam, k);
  reg.setValue(k, name, RegValue::dword(value));
}

// Each archive is paired with the host path a careless extraction would create. truncated.zip and
// bomb.zip have no such path, so their escapee is empty.
std::vector<HostileArchive> hostileArchives(const std::string& made, const std::string& parent) {
  return {
      {"traversal.zip", parent + "/escaped-traversal.txt"},
      {"absolute.zip", made + "/outside/absolute.txt"},
      {"symlink.zip", parent + "/escaped-symlink.txt"},
      {"truncated.zip", ""},
      {"bomb.zip", ""},
  };
}

}  // namespace zv::e2e
