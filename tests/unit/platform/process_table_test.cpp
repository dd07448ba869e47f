/*
 * Tests the emulated process layer. It checks how commandLineToArgv and splitArguments split a
 * command line into arguments. It also checks how ProcessTable starts host programs and shell
 * scripts from mapped C: paths, waits on them, reaps and terminates them, and lists them for each
 * machine. Each ProcessTable test builds a Machine with its own temporary root, PathMap and table,
 * and the table's error callback stores the last code it reports. Blocking children wait on a
 * named pipe gate beside their script, so the test decides when they end. Machine's destructor
 * ends whatever is still listed before it deletes the folder.
 */
#include "platform/emulated/process_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/emulated/command_line.h"
#include "platform/emulated/paths.h"
#include "support/temp_folder.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// One splitting row: the label printed on failure, the raw input text, and the expected argument
// list.
struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> args;
};

// Wraps each argument in brackets so that empty arguments and edge blanks stay visible, e.g. {"a
// b", ""} shows as [a b][].
std::string show(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += "[" + a + "]";
  return out;
}

// The program name follows its own rules. A quoted name ends at the next quote, a backslash in it
// is plain, and quotes inside an unquoted name are literal. Later arguments use the escaping
// rules, so "c\\" gives c\.
TEST(CommandLineToArgv, SplitsAsWindowsDoes) {
  const std::vector<SplitCase> cases = {
      {"quoted program, two blanks before the job file",
       R"("C:\Program Files\x\DIRUzi.exe"  C:\path\job.ini)",
       {R"(C:\Program Files\x\DIRUzi.exe)", R"(C:\path\job.ini)"}},
      {"one blank is an empty program name", " ", {""}},
      {"program and a one-blank parameter",
       R"("C:\Program Files\x\DIRUzi.exe"  )",
       {R"(C:\Program Files\x\DIRUzi.exe)"}},
      {"quoted argument keeps its blank", R"(x.exe "a b" c)", {"x.exe", "a b", "c"}},
      {"escaped quote and trailing backslash pair",
       R"(x.exe a\\\"b "c\\")",
       {"x.exe", R"(a\"b)", R"(c\)"}},
      {"backslash before a blank is plain", R"(x.exe C:\dir\ "q")", {"x.exe", R"(C:\dir\)", "q"}},
      {"program name ends at the next quote",
       R"("exe"arg" one" argtwo)",
       {"exe", "arg one", "argtwo"}},
      {"backslash in the program name is plain",
       R"("spaced exe\"arg1 arg2)",
       {R"(spaced exe\)", "arg1", "arg2"}},
      {"quote right after the program name opens a section", R"("two"" arg1 )", {"two", " arg1 "}},
      {"quotes in an unquoted program name are literal",
       R"(exe"file"path arg1)",
       {R"(exe"file"path)", "arg1"}},
      {"unclosed quoted argument is kept", R"(exe arg1 "unclosed)", {"exe", "arg1", "unclosed"}},
      {"lone quote at the end is an empty argument", R"(exe arg1 ")", {"exe", "arg1", ""}},
  };
  // Compares the bracketed forms rather than the vectors so that a mismatch prints both lists
  // readably, along with the row label and the raw text.
  for (const SplitCase& c : cases) {
    EXPECT_EQ(show(commandLineToArgv(c.text)), show(c.args)) << c.name << ": " << c.text;
  }
}

// Only the parameter text after a program name is split here, so empty or blank input gives no
// arguments at all, unlike commandLineToArgv, which turns a single blank into one empty program
// name.
TEST(SplitArguments, SplitsAParameterText) {
  const std::vector<SplitCase> cases = {
      {"empty text", "", {}},
      {"blanks only", " \t ", {}},
      {"tab separates, CR and LF do not", "three\tfour\rfour\nfour", {"three", "four\rfour\nfour"}},
      {"quotes inside an argument", R"(arg"one")", {"argone"}},
      {"two quotes outside give none", R"(two""quotes)", {"twoquotes"}},
      {"three quotes outside give one", R"(three"""quotes)", {R"(three"quotes)"}},
      {"four quotes outside give one and open a section", R"(a""""b c)", {R"(a"b c)"}},
      {"two quotes inside give one and close", R"("two""quotes next)", {R"(two"quotes)", "next"}},
      {"three quotes inside give one and stay open", R"("a"""b c")", {R"(a"b c)"}},
      {"backslashes not before a quote are plain", R"(C:\dir\sub\ x)", {R"(C:\dir\sub\)", "x"}},
      {"even backslashes before a quote are halved", R"(a\\"b c")", {R"(a\b c)"}},
      {"odd backslashes escape the quote", R"(a\\\"b)", {R"(a\"b)"}},
      {"escaped quotes inside a section", R"("a \"b\" c")", {R"(a "b" c)"}},
      {"quote after an escaped quote opens a section", R"(\""a b")", {R"("a b)"}},
      {"trailing blanks add nothing", "a b  ", {"a", "b"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(show(splitArguments(c.text)), show(c.args)) << c.name << ": " << c.text;
  }
}

// A machine folder of its own with a table on it.
struct Machine {
  // Each Machine gets a fresh root with drive_c/tools created, so C:\tools\X maps to
  // root/drive_c/tools/X. The table is given *paths, so it is built after paths. Its callback
  // copies each reported code into lastError.
  Machine() {
    root = test::makeTempFolder("zv-proc");
    fs::create_directories(root + "/drive_c/tools");
    paths = std::make_unique<PathMap>(root);
    table = std::make_unique<ProcessTable>(*paths, [this](int code) { lastError = code; });
  }
  ~Machine() {
    // A failed test must not leave its children blocked on a gate for ever.
    for (const ProcessEntry& e : table->snapshot().value_or(std::vector<ProcessEntry>{})) {
      // Pid 0 is the idle entry, which terminate refuses, so it is skipped. Every other listed
      // child is ended so that a blocked gate cannot outlive the test.
      if (e.pid != 0) table->terminate(e.pid, 0);
    }
    table.reset();
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // For example, name Tool.exe gives root/drive_c/tools/Tool.exe here and C:\tools\Tool.exe from
  // windows().
  std::string host(const std::string& name) const { return root + "/drive_c/tools/" + name; }
  static std::string windows(const std::string& name) { return "C:\\tools\\" + name; }

  // The bytes are written in binary mode and the permissions are set exactly, which lets tests
  // drop the execute bit or keep CR LF line ends.
  void writeFile(const std::string& name, const std::string& text, fs::perms perms) const {
    std::ofstream(host(name), std::ios::binary) << text;
    fs::permissions(host(name), perms);
  }
  void writeScript(const std::string& name, const std::string& body,
                   fs::perms perms = fs::perms::owner_all) const {
    writeFile(name, "#!/bin/sh\n" + body, perms);
  }
  // A script that blocks until its gate is opened for writing (or it is ended).
  ProcessHandle startBlocked(const std::string& name) {
    // On mkfifo failure an invalid handle is returned, so the caller's valid() assertion catches
    // it. The script reads from "$0.gate", which is the FIFO beside the script's own host path.
    if (::mkfifo(host(name + ".gate").c_str(), 0600) != 0) return {};
    writeScript(name, "read x < \"$0.gate\"\n");
    return table->start(windows(name), "", false);
  }
  void openGate(const std::string& name) const {
    // Opening the FIFO for writing blocks until the child has opened the read end. Closing it at
    // once gives the child end of file, so its read returns and the script exits.
    const int fd = ::open(host(name + ".gate").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  // A result of 0 means the name is not listed, and 0 is also the idle entry's pid, so callers
  // assert that the result is nonzero.
  int64_t pidOf(const std::string& imageName) const {
    for (const ProcessEntry& e : table->snapshot().value_or(std::vector<ProcessEntry>{})) {
      if (e.imageName == imageName) return e.pid;
    }
    return 0;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string root;
  std::unique_ptr<PathMap> paths;
  std::unique_ptr<ProcessTable> table;
  // Holds the last code passed to the table's error callback. Tests reset it to 0 before each call
  // whose failure code they check.
  int lastError = 0;
};

// Blocks until `pid` has ended without reaping it: the table's own wait must do that.
void awaitEndUnreaped(int64_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so reaping it is left to the table. If the child were
  // reaped here, reaped() would pass whatever the table did.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

bool reaped(int64_t pid) {
  // A child counts as reaped only when waitpid reports ECHILD. A child that is still running gives
  // 0 instead.
  return ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Sets an environment variable for one scope. On exit it restores the earlier value, or unsets the
// variable if there was none.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a std::string because the setenv that follows may invalidate
    // getenv's pointer.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // The name is kept as a raw pointer, so it must outlive the object. The test passes a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ProcessTable, ChildGetsWindowsArgumentsMachineAndEmptyStdin) {
  Machine m;
  // A ZOVODAV_MACHINE inherited from outside must not reach the child. The script's output expects
  // the variable to equal this machine's root.
  ScopedEnv inherited("ZOVODAV_MACHINE", "/some/other/machine");
  // The script writes each argument in brackets, then the machine variable, then "stdin=empty" if
  // its first read finds end of file. The output goes to Record.exe.txt beside the script.
  m.writeScript("Record.exe",
                "out=\"$0.txt\"\n"
                "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out\"\n"
                "printf '\\nmachine=%s\\n' \"$ZOVODAV_MACHINE\" >> \"$out\"\n"
                "read line || echo 'stdin=empty' >> \"$out\"\n");

  const ProcessHandle h =
      m.table->start(Machine::windows("RECORD.EXE"), R"(first "second arg" a\\\"b "c\\" )", true);
  ASSERT_TRUE(h.valid());
  EXPECT_EQ(m.table->wait(h, wait::kInfinite), wait::kObject0);

  // $0 is the found host path, so the output file carries the on-disk spelling.
  EXPECT_EQ(m.read("Record.exe.txt"),
            "[first][second arg][a\\\"b][c\\]\nmachine=" + m.root + "\nstdin=empty\n");
}

TEST(ProcessTable, ScriptWithoutExecuteBitRunsThroughItsInterpreter) {
  Machine m;
  // Written the Windows way: CR LF and no execute bit (the comment keeps the CR out of the name).
  m.writeFile("Tool.exe", "#!/bin/sh\r\nprintf '%s' \"$1\" > \"$0.txt\" #\r\n",
              fs::perms::owner_read | fs::perms::owner_write);
  // This file has no execute bit and cannot be exec'd as it stands. A result of "ran" in
  // Tool.exe.txt shows it ran under its #! shell with "ran" as $1.
  const ProcessHandle h = m.table->start(Machine::windows("Tool.exe"), "ran", false);
  ASSERT_TRUE(h.valid());
  EXPECT_EQ(m.table->wait(h, wait::kInfinite), wait::kObject0);
  EXPECT_EQ(m.read("Tool.exe.txt"), "ran");
}

TEST(ProcessTable, NativeProgramWithoutExecuteBitRuns) {
  Machine m;
  // As a download leaves it: the shell's own binary, readable but not executable.
  fs::copy_file("/bin/sh", m.host("Fix.exe"));
  fs::permissions(m.host("Fix.exe"), fs::perms::owner_read | fs::perms::owner_write);
  // The copied shell gets -c with a command that writes Fix.txt, so the file's content proves the
  // non-executable binary ran.
  const ProcessHandle h = m.table->start(Machine::windows("Fix.exe"),
                                         "-c \"printf ran > '" + m.host("Fix.txt") + "'\"", false);
  ASSERT_TRUE(h.valid());
  EXPECT_EQ(m.table->wait(h, wait::kInfinite), wait::kObject0);
  EXPECT_EQ(m.read("Fix.txt"), "ran");
}

TEST(ProcessTable, StartFailsWithFileNotFound) {
  struct Case {
    const char* name;
    const char* path;
  };
  Machine m;
  m.writeFile("Plain.exe", "not a program\n", fs::perms::owner_all);
  // Each path is refused before a process starts, and each reports code 2. This includes a
  // relative path without a drive, and a file that exists but is neither a binary nor a #! script.
  const std::vector<Case> cases = {
      {"missing file", R"(C:\tools\Missing.exe)"},
      {"a folder", R"(C:\tools)"},
      {"neither a binary nor a script", R"(C:\tools\Plain.exe)"},
      {"not a Windows path", "tools\\Plain.exe"},
  };
  for (const Case& c : cases) {
    // Reset on each row so that a code left by an earlier row cannot make this one pass.
    m.lastError = 0;
    EXPECT_FALSE(m.table->start(c.path, "", false).valid()) << c.name;
    EXPECT_EQ(m.lastError, 2) << c.name;
  }
}

TEST(ProcessTable, WaitTimesOutOnARunningChildAndReapsItOnceEnded) {
  Machine m;
  ProcessHandle h = m.startBlocked("Blocker.exe");
  ASSERT_TRUE(h.valid());
  // Both a 50 ms wait and a zero wait must time out while the child is still blocked on its gate.
  EXPECT_EQ(m.table->wait(h, 50), wait::kTimeout);
  EXPECT_EQ(m.table->wait(h, 0), wait::kTimeout);

  const int64_t pid = m.pidOf("Blocker.exe");
  ASSERT_NE(pid, 0);
  // The child is ended by pid with exit code 0. The infinite wait must then see the end and reap
  // it.
  EXPECT_TRUE(m.table->terminate(pid, 0));
  EXPECT_EQ(m.table->wait(h, wait::kInfinite), wait::kObject0);
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(m.table->wait(h, 0), wait::kObject0) << "an ended process stays signalled";
  EXPECT_EQ(m.table->wait(h, 50), wait::kObject0);
}

TEST(ProcessTable, WaitOnAChildThatEndedAnswersAtOnce) {
  Machine m;
  const ProcessHandle h = m.startBlocked("Quick.exe");
  ASSERT_TRUE(h.valid());
  const int64_t pid = m.pidOf("Quick.exe");
  ASSERT_NE(pid, 0);
  m.openGate("Quick.exe");
  // The child has ended but is still unreaped, so the zero-timeout wait must detect the exit
  // itself and collect it.
  awaitEndUnreaped(pid);

  EXPECT_EQ(m.table->wait(h, 0), wait::kObject0);
  EXPECT_TRUE(reaped(pid));
  // Once reaped, the process no longer appears in the snapshot.
  EXPECT_EQ(m.pidOf("Quick.exe"), 0);
}

TEST(ProcessTable, WaitWithoutAProcessFails) {
  Machine m;
  m.writeScript("Done.exe", "exit 0\n");
  // Done.exe exits at once, but the handle is closed by the test, so the wait below must refuse it
  // whether or not the process is still there.
  ProcessHandle closed = m.table->start(Machine::windows("Done.exe"), "", false);
  ASSERT_TRUE(closed.valid());
  closed.close();
  // A handle another table issued is not one of this table's processes.
  Machine other;
  other.writeScript("Done.exe", "exit 0\n");
  const ProcessHandle foreign = other.table->start(Machine::windows("Done.exe"), "", false);
  ASSERT_TRUE(foreign.valid());
  struct Case {
    const char* name;
    const ProcessHandle& handle;
  };
  const ProcessHandle none;
  // None of the three handles names a live process of this table: a default handle, one from
  // another Machine's table, and one closed after start. Each wait must fail with code 6.
  for (const Case& c :
       {Case{"no process", none}, Case{"another table's", foreign}, Case{"closed", closed}}) {
    m.lastError = 0;
    EXPECT_EQ(m.table->wait(c.handle, 0), wait::kFailed) << c.name;
    EXPECT_EQ(m.lastError, 6) << c.name;
  }
  // The foreign handle still works with its own table, which also reaps that child before other is
  // destroyed.
  EXPECT_EQ(other.table->wait(foreign, wait::kInfinite), wait::kObject0);
}

TEST(ProcessTable, ClosingAHandleLeavesTheProcessRunningAndItIsReapedLater) {
  Machine m;
  ProcessHandle h = m.startBlocked("Detached.exe");
  ASSERT_TRUE(h.valid());
  h.close();
  const int64_t pid = m.pidOf("Detached.exe");
  ASSERT_NE(pid, 0) << "closing a handle does not end the process";

  m.openGate("Detached.exe");
  awaitEndUnreaped(pid);
  // No handle is left to wait on, so this snapshot call must collect the ended child on its own.
  m.table->snapshot();
  EXPECT_TRUE(reaped(pid)) << "no zombie is left behind";
}

// Both machines' children are children of this one test process, so each table must list only
// those it started.
TEST(ProcessTable, SnapshotListsOnlyThisMachineInCreationOrder) {
  Machine a;
  Machine b;
  // A host binary copied into the machine is known by its own file name.
  fs::copy_file("/bin/sh", a.host("Engine.exe"));
  std::vector<ProcessHandle> handles;
  handles.push_back(a.startBlocked("First.exe"));
  handles.push_back(b.startBlocked("Other.exe"));
  handles.push_back(a.startBlocked("Second.exe"));
  // Engine.exe is a real copy of sh, so it blocks through its -c command on a FIFO made here
  // instead of through startBlocked's script.
  ASSERT_EQ(::mkfifo(a.host("Engine.gate").c_str(), 0600), 0);
  handles.push_back(a.table->start(Machine::windows("Engine.exe"),
                                   "-c \"read x < '" + a.host("Engine.gate") + "'\"", false));
  for (const ProcessHandle& h : handles) ASSERT_TRUE(h.valid());

  std::vector<std::string> names;
  const std::optional<std::vector<ProcessEntry>> taken = a.table->snapshot();
  ASSERT_TRUE(taken);
  const std::vector<ProcessEntry>& snapshot = *taken;
  for (const ProcessEntry& e : snapshot) names.push_back(e.imageName);
  // The expected order is creation order with the idle entry first. Other.exe, started between
  // them on machine b, is absent.
  EXPECT_EQ(show(names), show({"[System Process]", "First.exe", "Second.exe", "Engine.exe"}));
  EXPECT_EQ(snapshot.front().pid, 0);
  // The caption list holds the same names without the idle entry.
  EXPECT_EQ(show(a.table->wmiProcessCaptions()), show({"First.exe", "Second.exe", "Engine.exe"}));
  EXPECT_EQ(show(b.table->wmiProcessCaptions()), show({"Other.exe"}));

  const int64_t other = b.pidOf("Other.exe");
  ASSERT_NE(other, 0);
  EXPECT_FALSE(a.table->terminate(other, 0)) << "another machine's process is not ours to end";
  EXPECT_FALSE(a.table->terminate(0, 0)) << "the idle process cannot be ended";
  // Machine b ends its own child so that the wait below returns. Machine a's blocked children are
  // ended by its destructor.
  EXPECT_TRUE(b.table->terminate(other, 0));
  EXPECT_EQ(b.table->wait(handles[1], wait::kInfinite), wait::kObject0);
}

}  // namespace
}  // namespace zv
