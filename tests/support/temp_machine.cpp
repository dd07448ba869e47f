/*
 * Each TempMachine is a copy of one machine laid out once per test program, placed in a fresh
 * temporary folder. The copy is opened through makePlatform with a FakeClock and wrapped in a
 * TestPlatform, so a test can swap the components that are created by name. A Run is then built on
 * that wrapper and primed with the command, the start time, an open activity log and fixed agent
 * settings. Tests reach files through Windows paths on drive C, which the platform maps into the
 * folder. Teardown drops the Run before the platform it was built on, then deletes the folder.
 */
#include "support/temp_machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/emulated/machine_setup.h"
#include "run/activity_log.h"
#include "support/host_path.h"
#include "support/temp_folder.h"
#include "util/text.h"

namespace zv::test {

namespace {

// The machine as the factory makes it, with components a test may replace.
class TestPlatform : public Platform {
 public:
  // Every member forwards to the owned machine, except components(), which switches to the test's
  // object once one is given.
  explicit TestPlatform(std::unique_ptr<Platform> machine) : machine_(std::move(machine)) {}

  Files& files() override { return machine_->files(); }
  Registry& registry() override { return machine_->registry(); }
  Profiles& profiles() override { return machine_->profiles(); }
  Clock& clock() override { return machine_->clock(); }
  SystemInfo& system() override { return machine_->system(); }
  Processes& processes() override { return machine_->processes(); }
  Services& services() override { return machine_->services(); }
  ConfigCipher& configCipher() override { return machine_->configCipher(); }
  // replaced_ stays null until useComponents is called, and until then the machine's own
  // components answer. After that call every lookup returns the test's object, which must outlive
  // the machine.
  Components& components() override {
    return replaced_ != nullptr ? *replaced_ : machine_->components();
  }
  std::string programFolder() override { return machine_->programFolder(); }
  std::string imageName() override { return machine_->imageName(); }
  std::string commandLine() override { return machine_->commandLine(); }
  ProgramVersion version() override { return machine_->version(); }
  std::string shortPath(const std::string& path) override { return machine_->shortPath(path); }
  int lastError() override { return machine_->lastError(); }
  void setLastError(int code) override { machine_->setLastError(code); }

  // Only the address is kept; the caller keeps ownership and must keep the object alive.
  void replaceComponents(Components& c) { replaced_ = &c; }

 private:
  std::unique_ptr<Platform> machine_;
  Components* replaced_ = nullptr;
};

}  // namespace

// clock points into the FakeClock whose ownership moves into the platform options, so clock() can
// still reach it. platform is declared before run, so by default run would be destroyed first.
struct TempMachine::Impl {
  std::string root;
  FakeClock* clock = nullptr;
  std::unique_ptr<TestPlatform> platform;
  std::unique_ptr<Run> run;
};

// Only the six date and time fields are set; any other DateTime field keeps its default.
DateTime TempMachine::makeTime(int y, int mo, int d, int h, int mi, int s) {
  DateTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

namespace {

// Laying out a machine takes a while; each test gets a copy of one made per test program.
class TemplateMachine {
 public:
  // The machine is laid out with default MachineOptions. A failure throws with createMachine's
  // message, so the first TempMachine in the program fails to construct.
  TemplateMachine() : root_(makeTempFolder("zv-machine")) {
    std::string error;
    if (!createMachine(root_, MachineOptions{}, error)) throw std::runtime_error(error);
  }
  ~TemplateMachine() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace

TempMachine::TempMachine(DateTime now, const std::string& command) : impl_(new Impl) {
  // This is a function-local static, so the template is laid out on the first construction only.
  // It is removed at program exit by its destructor.
  static const TemplateMachine kTemplate;
  // Each machine gets its own new empty folder, and the whole template tree is copied into it
  // recursively.
  impl_->root = makeTempFolder("zv-machine");
  std::filesystem::copy(
      kTemplate.root(), impl_->root,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);

  // The raw pointer is taken before the unique_ptr is moved into the options.
  auto clock = std::make_unique<FakeClock>(now);
  impl_->clock = clock.get();
  PlatformOptions options;
  options.machine = impl_->root;
  options.programPath = std::string(kDefaultProgramFolder) + "\\ZOVOdav.exe";
  options.commandLine = command;
  options.clock = std::move(clock);
  std::string problem;
  // makePlatform returns null and describes the reason in problem.
  std::unique_ptr<Platform> machine = makePlatform(std::move(options), problem);
  if (!machine) throw std::runtime_error(problem);
  impl_->platform = std::make_unique<TestPlatform>(std::move(machine));
  // The Run is built on the wrapper rather than on the machine, so a later useComponents also
  // reaches the code under test.
  impl_->run = std::make_unique<Run>(*impl_->platform);

  Run& r = *impl_->run;
  r.state.RunCommand = command;
  r.state.RunStartTime = now;
  // The stamp and the 14-digit form are both formatted from the same now, so they always agree
  // with RunStartTime.
  r.state.RunStartStamp = formatRunStamp(now);
  r.state.RunStartDigits = formatDigits14(now);
  // The log is opened only after the command and start fields of the state are set.
  OpenActivityLog(r);
  // Fixed IDs and the default installation path, so expected log values and INI paths are the same
  // for every test.
  r.settings.InstallationPath = kDefaultInstallationPath;
  r.settings.RegID = "2001";
  r.settings.SiteID = "301";
  r.settings.MemberID = "401";
  r.settings.Type = "1";
}

// The run goes before the platform it refers to, then the folder is removed. Removal errors are
// ignored.
TempMachine::~TempMachine() {
  impl_->run.reset();
  impl_->platform.reset();
  std::error_code ec;
  std::filesystem::remove_all(impl_->root, ec);
}

Run& TempMachine::run() { return *impl_->run; }
Platform& TempMachine::os() { return *impl_->platform; }
FakeClock& TempMachine::clock() { return *impl_->clock; }
const std::string& TempMachine::root() const { return impl_->root; }

std::string TempMachine::hostPath(const std::string& windowsPath) const {
  return hostPathOnDriveC(root(), windowsPath);
}

std::string TempMachine::programFolder() { return kDefaultProgramFolder; }
std::string TempMachine::installationPath() { return kDefaultInstallationPath; }

// Returns an empty text when no log path has been set or the file is absent, so logRecords then
// yields no records.
std::string TempMachine::logText() {
  const std::string& path = impl_->run->state.LogFilePath;
  if (path.empty() || !os().files().fileExists(path)) return "";
  return os().files().readAll(path);
}

// Empty lines and lines starting with '#' (the header) are skipped. The first TAB field is
// dropped, so a line "T\tModMain\tX\tINFO" becomes {"ModMain","X","INFO"}.
std::vector<std::vector<std::string>> TempMachine::logRecords() {
  std::vector<std::vector<std::string>> records;
  for (std::string line : split(logText(), "\r\n")) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = split(line, "\t");
    if (!fields.empty()) fields.erase(fields.begin());  // the date-time
    records.push_back(fields);
  }
  return records;
}

void TempMachine::useComponents(Components& components) {
  impl_->platform->replaceComponents(components);
}

void TempMachine::writeFile(const std::string& windowsPath, const std::string& bytes) {
  // Parent folders are created only when the last backslash lies past index 2. "C:\a.txt" has its
  // backslash at 2, so it is written straight into the drive root.
  const size_t slash = windowsPath.find_last_of('\\');
  if (slash != std::string::npos && slash > 2) {
    os().files().createFolderTree(windowsPath.substr(0, slash));
  }
  os().files().writeText(windowsPath, bytes);
}

// Reads go through the emulated platform, so paths are Windows paths, not host paths.
std::string TempMachine::readFile(const std::string& windowsPath) {
  return os().files().readAll(windowsPath);
}

bool TempMachine::exists(const std::string& windowsPath) {
  return os().files().fileExists(windowsPath);
}

}  // namespace zv::test
