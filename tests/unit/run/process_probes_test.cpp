/*
 * Tests the process probes (TerminateEXE, fncDwnRunning, blnPthAgtRunning) against real shell
 * programs that stay blocked until they are ended. The ProcessProbes fixture writes each program
 * under the machine's C:\Tools folder and starts it through the machine's Processes service. It
 * keeps every handle, and on teardown ends every listed process and waits on those handles. Each
 * test then checks which programs still run and which log records the probe left. BrokenProcesses
 * replaces the process service with one whose every call fails, to check each probe's error record
 * and the result it returns on failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "run/probes.h"
#include "support/platform_overlay.h"
#include "support/temp_machine.h"
#include "util/errors.h"

namespace zv {
namespace {

using test::TempMachine;
using Record = std::vector<std::string>;

// Windows-side folder of the fake programs; host() maps the same folder under the machine root's
// drive_c.
const char kTools[] = "C:\\Tools\\";

// Fake programs of the machine that run until they are ended.
class ProcessProbes : public ::testing::Test {
 protected:
  // Ends the blocked programs: each program waits on a FIFO that is never written, so without this
  // it would outlive the test.
  ~ProcessProbes() override {
    Processes& p = m.os().processes();
    // An absent snapshot counts as an empty list; pid 0 is skipped and never terminated.
    for (const ProcessEntry& e : p.snapshot().value_or(std::vector<ProcessEntry>{})) {
      if (e.pid != 0) p.terminate(e.pid, 0);
    }
    // Waiting on every tracked handle after terminating makes sure the programs have really exited
    // before the machine goes away.
    for (const ProcessHandle& h : handles_) p.wait(h, wait::kInfinite);
  }

  std::string host(const std::string& name) { return m.root() + "/drive_c/Tools/" + name; }

  // The script reads one line from the FIFO "<its own path>.gate"; no writer ever opens it, so the
  // read blocks and the program runs until it is terminated.
  const ProcessHandle& startBlocked(const std::string& name) {
    m.writeFile(kTools + name, "#!/bin/sh\nread x < \"$0.gate\"\n");
    // If the FIFO cannot be made, an empty handle is tracked and returned; each test catches this
    // through valid().
    if (::mkfifo(host(name + ".gate").c_str(), 0600) != 0) return track({});
    return track(m.os().processes().start(kTools + name, "", true));
  }

  // A Windows path cannot end in a blank, so a launcher becomes the program whose file name
  // carries the blanks.
  const ProcessHandle& startBlockedWithTrailingBlanks(const std::string& name) {
    // The gate is named after the program, so it has to be renamed along with it, or "$0.gate"
    // would point at a missing file.
    startBlocked(name);  // writes the program and its gate
    m.writeFile(std::string(kTools) + "Launcher.exe", "#!/bin/sh\nexec \"$1\"\n");
    std::error_code ec;
    std::filesystem::rename(host(name), host(name + "  "), ec);
    std::filesystem::rename(host(name + ".gate"), host(name + "  .gate"), ec);
    // Restores execute permission on the renamed script so the launcher's exec of it can succeed.
    std::filesystem::permissions(host(name + "  "), std::filesystem::perms::owner_all, ec);
    // The returned handle is the launcher's: exec keeps the process, so ending it ends the
    // blank-named program too.
    const ProcessHandle& h = track(m.os().processes().start(std::string(kTools) + "Launcher.exe",
                                                            "\"" + host(name + "  ") + "\"", true));
    // The launcher is listed at once; the program it hands over to only once exec is done.
    for (int i = 0; i < 100000 && !listed(name + "  "); ++i) std::this_thread::yield();
    // After about 100000 yields the wait gives up without failing; the test's own checks then
    // decide.
    return h;
  }

  // Exact, whole-caption match with no trimming and no case folding, unlike the probes under test.
  bool listed(const std::string& caption) {
    const std::vector<std::string> captions = m.os().processes().wmiProcessCaptions();
    return std::find(captions.begin(), captions.end(), caption) != captions.end();
  }

  // A zero-timeout wait that times out means the process has not exited yet.
  bool running(const ProcessHandle& h) { return m.os().processes().wait(h, 0) == wait::kTimeout; }
  bool ended(const ProcessHandle& h) {
    return m.os().processes().wait(h, wait::kInfinite) == wait::kObject0;
  }

  TempMachine m;

 private:
  // Kept until the fixture ends; a deque, so the references handed out stay valid.
  const ProcessHandle& track(ProcessHandle h) {
    // Moved into the deque so the fixture owns the handle until teardown waits on it.
    handles_.push_back(std::move(h));
    return handles_.back();
  }
  std::deque<ProcessHandle> handles_;
};

// TerminateEXE answers true even when no name matches, and it neither ends nor logs anything.
TEST_F(ProcessProbes, TerminateEXEWithoutAMatchEndsNothing) {
  const ProcessHandle& other = startBlocked("Other.exe");
  ASSERT_TRUE(other.valid());
  EXPECT_TRUE(TerminateEXE(m.run(), "DIRUzi.exe"));
  EXPECT_TRUE(running(other));
  EXPECT_TRUE(m.logRecords().empty());
}

// The impostor starts first and its name contains "DIRUzi.exe", so the first call ends it and
// leaves the real engine running.
TEST_F(ProcessProbes, TerminateEXEEndsTheFirstNameThatContainsIt) {
  const ProcessHandle& impostor = startBlocked("XDIRUzi.exe");
  const ProcessHandle& engine = startBlocked("DIRUzi.exe");
  ASSERT_TRUE(impostor.valid());
  ASSERT_TRUE(engine.valid());

  EXPECT_TRUE(TerminateEXE(m.run(), "DIRUzi.exe"));
  EXPECT_TRUE(ended(impostor));
  EXPECT_TRUE(running(engine));

  // The second call differs only in case and still ends the engine, so the containment check
  // ignores case.
  EXPECT_TRUE(TerminateEXE(m.run(), "diruzi.EXE"));
  EXPECT_TRUE(ended(engine));
}

// The engine's caption ends in two blanks and still matches; "Agent.exe" does not match
// "XAgent.exe", so these probes compare whole captions, not substrings.
TEST_F(ProcessProbes, RunningChecksCompareWholeTrimmedCaptions) {
  const ProcessHandle& engine = startBlockedWithTrailingBlanks("DIRUzi.exe");
  const ProcessHandle& impostor = startBlocked("XAgent.exe");
  ASSERT_TRUE(engine.valid());
  ASSERT_TRUE(impostor.valid());

  EXPECT_TRUE(fncDwnRunning(m.run(), "diruzi.exe"));
  EXPECT_TRUE(blnPthAgtRunning(m.run(), "DIRUZI.EXE"));
  EXPECT_FALSE(fncDwnRunning(m.run(), "Agent.exe"));
  EXPECT_FALSE(blnPthAgtRunning(m.run(), "Agent.exe"));

  // Both probes log a hit under the upper-cased name. Only fncDwnRunning logs a miss;
  // blnPthAgtRunning stays silent when nothing runs.
  const std::vector<Record> expected = {
      {"ModComman", "fncDwnRunning", "INFO", "DIRUZI.EXE found running", "", "", ""},
      {"ModComman", "blnPthAgtRunning", "INFO", "DIRUZI.EXE found running", "", "", ""},
      {"ModComman", "fncDwnRunning", "INFO", "Instance not running.", "", "", ""},
  };
  EXPECT_EQ(m.logRecords(), expected);
}

// A process list that cannot be read.
class BrokenProcesses : public Processes {
 public:
  // Every call fails: an empty handle, a failed wait, a refused terminate, and a thrown exception
  // from either listing.
  ProcessHandle start(const std::string&, const std::string&, bool) override { return {}; }
  long wait(const ProcessHandle&, long) override { return wait::kFailed; }
  // Throws the program's RuntimeError with a number, a description and a source, which the probes
  // copy into their error records.
  std::vector<std::string> wmiProcessCaptions() override {
    throw RuntimeError(-2147217407, "Automation error", "SWbemServicesEx");
  }
  std::optional<std::vector<ProcessEntry>> snapshot() override {
    throw std::runtime_error("no process list");
  }
  bool terminate(int64_t, unsigned) override { return false; }
};

// The overlay swaps in the broken process list. Copying state and settings from the machine's run
// keeps the records in the machine's own log.
TEST(ProcessProbeErrors, AreLoggedAndAnswerTheirNeutralResult) {
  TempMachine m;
  BrokenProcesses broken;
  test::PlatformOverlay platform(m.os(), nullptr, &broken);
  zv::Run run(platform);
  run.state = m.run().state;
  run.settings = m.run().settings;
  // The last error set here shows up as the seventh field of each error record.
  platform.setLastError(1722);

  // On error fncDwnRunning answers true, blnPthAgtRunning false and TerminateEXE true.
  EXPECT_TRUE(fncDwnRunning(run, "DIRUzi.exe")) << "a process that cannot be checked runs";
  EXPECT_FALSE(blnPthAgtRunning(run, "DIRUzi.exe"));
  EXPECT_TRUE(TerminateEXE(run, "DIRUzi.exe"));

  // A plain std::runtime_error from the snapshot is recorded as number 440 with its what() text as
  // description.
  const std::vector<Record> expected = {
      {"ModComman", "fncDwnRunning", "ERROR", "At fncDwnRunning.", "-2147217407",
       "Automation error", "1722"},
      {"ModComman", "blnPthAgtRunning", "ERROR", "While Check Instance", "-2147217407",
       "Automation error", "1722"},
      {"ModComman", "TerminateEXE", "ERROR", "", "440", "no process list", "1722"},
  };
  EXPECT_EQ(m.logRecords(), expected);
}

// The machine's own bookkeeping (reading machine.ini for the WMI switch) is no OS call of the
// program's: the error record keeps the last error the program's own calls left.
TEST(ProcessProbeErrors, AFailedWmiQueryLogsTheProgramsLastError) {
  TempMachine m;
  const std::string ini = m.root() + "/machine.ini";
  std::ifstream in(ini, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Turns off the machine's WMI switch, so the caption query fails with the same Automation error
  // as BrokenProcesses.
  const size_t at = text.find("Available=1");
  ASSERT_NE(at, std::string::npos);
  // 11 is the length of "Available=1", so exactly that text is replaced.
  text.replace(at, 11, "Available=0");
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
  // Set before the probe runs; the record must still carry 1722 after the machine has read its
  // ini.
  m.os().setLastError(1722);

  EXPECT_TRUE(fncDwnRunning(m.run(), "DIRUzi.exe"));

  const std::vector<Record> expected = {
      {"ModComman", "fncDwnRunning", "ERROR", "At fncDwnRunning.", "-2147217407",
       "Automation error", "1722"},
  };
  EXPECT_EQ(m.logRecords(), expected);
}

}  // namespace
}  // namespace zv
