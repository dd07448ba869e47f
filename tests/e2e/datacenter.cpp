/*
 * Starts datacenter-sim as a child process and learns its port from the first line the child
 * prints on stdout. putFile and setFaults write files into the simulator's root folder. requests
 * reads back the requests.jsonl log, one flat JSON object per line, through parseRequestRecord.
 * The constructor blocks until the port line arrives or throws. stop, which the destructor also
 * calls, ends the child with SIGTERM, escalates to SIGKILL, and makes later calls return -1 at
 * once.
 */
#include "e2e/datacenter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "e2e/e2e_support.h"
#include "util/text.h"

namespace zv::e2e {

namespace fs = std::filesystem;

namespace {

// Maps one hex digit of either case to 0 to 15; any other character throws, which fails the whole
// record.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error("bad \\u escape");
}

}  // namespace

RequestRecord parseRequestRecord(const std::string& line) {
  RequestRecord record;
  size_t i = 0;
  // Skips spaces, then requires c at the cursor and steps past it; a missing or different
  // character throws with the whole line in the message.
  const auto expect = [&](char c) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != c) throw std::runtime_error("bad record: " + line);
    ++i;
  };
  const auto readString = [&] {
    expect('"');
    std::string out;
    while (i < line.size() && line[i] != '"') {
      char c = line[i++];
      if (c == '\\' && i < line.size()) {
        const char e = line[i++];
        if (e == 'n')
          c = '\n';
        else if (e == 'r')
          c = '\r';
        else if (e == 't')
          c = '\t';
        else if (e == 'u' && i + 4 <= line.size()) {
          c = static_cast<char>(hexValue(line[i + 2]) << 4 | hexValue(line[i + 3]));
          i += 4;
        } else
          c = e;
      }
      out += c;
    }
    expect('"');
    return out;
  };
  expect('{');
  while (i < line.size() && line[i] != '}') {
    const std::string name = readString();
    expect(':');
    // A value that does not start with a quote is kept as written up to the next comma or closing
    // brace, so "status":200 is stored as the text "200".
    if (line[i] == '"') {
      record[name] = readString();
    } else {
      const size_t end = line.find_first_of(",}", i);
      record[name] = line.substr(i, end - i);
      i = end;
    }
    if (i < line.size() && line[i] == ',') ++i;
  }
  expect('}');
  return record;
}

DataCenter::DataCenter(std::string root, const std::vector<std::string>& extraArgs)
    : root_(std::move(root)) {
  fs::create_directories(root_);
  for (const std::string& a : extraArgs) {
    // Only the presence of --tls-cert decides the scheme that url returns; its value is passed on
    // to the simulator untouched.
    if (a == "--tls-cert") scheme_ = "https";
  }
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd program, except the copy dup2 places on
  // stdout; this lets the read below see end of file once the child exits.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {std::string(ZOVODAV_BINARY_DIR) + "/datacenter-sim", "--root",
                                   root_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // argv points into the strings held by args, so args must stay alive until execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The first line is the port; a sanitizer build takes a moment to start.
  std::string first;
  pollfd p{out[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (first.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    // Polls in one-second slices so the 60-second deadline is still checked while nothing is
    // printed.
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    first.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // atoi stops at the newline, so "41237\n" gives 41237; empty or non-numeric output gives 0 and
  // takes the error path.
  port_ = std::atoi(first.c_str());
  if (port_ <= 0) {
    stop();
    throw std::runtime_error("datacenter-sim did not start; it printed '" + first + "'");
  }
}

DataCenter::~DataCenter() { stop(); }

std::string DataCenter::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void DataCenter::putFile(const std::string& relativePath, const std::string& bytes) const {
  writeFile(root_ + "/" + relativePath, bytes);
}

void DataCenter::setFaults(const std::string& script) const {
  writeFile(root_ + "/faults.txt", script);
}

std::vector<RequestRecord> DataCenter::requests() const {
  std::vector<RequestRecord> records;
  // Empty pieces, such as one after a trailing newline, are skipped rather than parsed.
  for (const std::string& line : split(readFile(root_ + "/requests.jsonl"), "\n")) {
    if (!line.empty()) records.push_back(parseRequestRecord(line));
  }
  return records;
}

int DataCenter::stop() {
  // No child is running, for example after an earlier stop, so the destructor's call returns here
  // at once.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // A stop ends scripted waits at once; the limit only guards against a wedged simulator.
  for (int i = 0; i < 300; ++i) {
    // Checks every 100 ms for up to 300 rounds, about 30 seconds, before falling back to SIGKILL.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // The child's exit code on a normal exit; -1 when a signal ended it.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

}  // namespace zv::e2e
