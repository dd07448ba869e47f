// The emulated Service Control Manager: Windows' answers for each state, the scripted faults and
// their counts, and machine.ini written back with nothing but the change.
#include "platform/emulated/machine_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/errors.h"
namespace zv {
namespace {

using namespace std::string_literals;

constexpr uint32_t kAllAccess = 0xF01FF;
// Sentinel returned by listedState; rows use it to demand that the enumeration leaves a service
// out.
constexpr uint32_t kNoSuchState = 0;

// Gives each test a fresh temporary folder whose machine.ini the MachineServices reads and
// rewrites. The start-type lookup and the error sink are wired to members that the tests set and
// read.
class MachineServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the buffer must be a writable string; the folder is
    // removed in TearDown.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-services-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ini_ = dir_ + "/machine.ini";
    // The second argument answers start types from startTypes_, giving nullopt for names never
    // set. The third stores each reported error in lastError_, which tests reset before a call and
    // compare after it.
    services_ = std::make_unique<MachineServices>(
        ini_,
        [this](const std::string& name) -> std::optional<uint32_t> {
          const auto it = startTypes_.find(name);
          if (it == startTypes_.end()) return std::nullopt;
          return it->second;
        },
        [this](int code) { lastError_ = code; });
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Truncates and writes exactly these bytes, so each row starts from a known file however long
  // the previous one was.
  void put(const std::string& bytes) {
    std::ofstream(ini_, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Reads the file back byte for byte, so comparisons see line endings, comments and spacing
  // exactly.
  std::string contents() {
    std::ifstream in(ini_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Opens a new manager with connect and enumerate rights on every call and keeps it in manager_,
  // so a test can hand it where a service handle is expected.
  ServiceHandle open(const std::string& name, uint32_t access = kAllAccess) {
    manager_ = services_->openManager(svc::kManagerConnect | svc::kManagerEnumerateService);
    return services_->openService(manager_, name, access);
  }

  // The state the manager lists for `name`; kNoSuchState when it lists no such service.
  uint32_t listedState(const std::string& name) {
    // Only enumerate rights are requested, which is all enumServicesStatus needs; 65536 bytes is
    // far more than the few records these files produce.
    const ServiceHandle m = services_->openManager(svc::kManagerEnumerateService);
    std::vector<EnumServiceStatus> list;
    uint32_t needed = 0;
    EXPECT_TRUE(services_->enumServicesStatus(m, svc::kWin32, svc::kStateAll, 65536, list, needed));
    for (const EnumServiceStatus& s : list) {
      if (s.serviceName == name) return s.status.currentState;
    }
    return kNoSuchState;
  }

  std::string dir_;
  std::string ini_;
  int lastError_ = 0;
  // RefusesWhatTheHandleDoesNotAllow sets BITS to 4 here, and its last row expects that start type
  // to be refused as disabled.
  std::map<std::string, uint32_t> startTypes_;
  std::unique_ptr<MachineServices> services_;
  // Set by the latest open() so a test can misuse the manager handle as a service handle.
  ServiceHandle manager_;
};

// Each row writes one service in a given state word, applies either StartService or one control,
// and checks the flag, the last error and the word left behind. Pending pause or continue complete
// to paused or running. Stopping a start-pending service, or pausing any pending one, fails and
// leaves the word unchanged. Codes 5 and 6 exercise an undefined control and one the service does
// not accept.
TEST_F(MachineServicesTest, StartAndControlsAnswerAsWindowsDoes) {
  struct Row {
    const char* name;
    const char* state;
    uint32_t control;  // 0: StartService
    bool ok;
    int error;
    const char* after;  // the word machine.ini holds afterwards
  };
  const Row rows[] = {
      {"start a stopped service", "stopped", 0, true, 0, "running"},
      {"start a running one", "running", 0, false, win32::kServiceAlreadyRunning, "running"},
      {"start a paused one", "paused", 0, false, win32::kServiceAlreadyRunning, "paused"},
      {"start one still stopping", "stoppend", 0, false, win32::kServiceAlreadyRunning, "stoppend"},
      {"stop a running service", "running", svc::kControlStop, true, 0, "stopped"},
      {"stop a paused one", "paused", svc::kControlStop, true, 0, "stopped"},
      {"stop a stopped one", "stopped", svc::kControlStop, false, win32::kServiceNotActive,
       "stopped"},
      {"stop one still starting", "startpend", svc::kControlStop, false,
       win32::kInvalidServiceControl, "startpend"},
      {"pause one still starting", "startpend", svc::kControlPause, false,
       win32::kServiceCannotAcceptControl, "startpend"},
      {"pause one stopping", "stoppend", svc::kControlPause, false,
       win32::kServiceCannotAcceptControl, "stoppend"},
      {"pause a running one", "running", svc::kControlPause, true, 0, "paused"},
      {"pause one pausing", "pausepend", svc::kControlPause, true, 0, "paused"},
      {"continue a paused one", "paused", svc::kControlContinue, true, 0, "running"},
      {"continue one continuing", "contpend", svc::kControlContinue, true, 0, "running"},
      {"continue a stopped one", "stopped", svc::kControlContinue, false, win32::kServiceNotActive,
       "stopped"},
      {"interrogate changes nothing", "paused", svc::kControlInterrogate, true, 0, "paused"},
      {"an undefined control", "running", 5, false, win32::kInvalidParameter, "running"},
      {"a control the service does not take", "running", 6, false, win32::kInvalidServiceControl,
       "running"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rewriting per row means no state carries over from the previous row.
    put(std::string("[Services]\r\nwuauserv=") + row.state + "\r\n");
    lastError_ = 0;
    const ServiceHandle service = open("wuauserv");
    ASSERT_TRUE(service.isOpen());
    ServiceStatus status;
    // A zero control selects StartService; status is filled by controlService but is not checked
    // here.
    const bool ok = row.control == 0 ? services_->startService(service)
                                     : services_->controlService(service, row.control, status);
    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(lastError_, row.error);
    // The whole file is compared, so a failed call must also leave it unchanged byte for byte.
    EXPECT_EQ(contents(), std::string("[Services]\r\nwuauserv=") + row.after + "\r\n");
  }
}

// Each row makes one call that must fail and names the error it reports. The causes are missing
// rights on the handle, a wrong or never-opened handle, a bad or unknown name, an enumeration
// asking for no state, and a disabled start type.
TEST_F(MachineServicesTest, RefusesWhatTheHandleDoesNotAllow) {
  put("[Services]\r\nwuauserv=stopped\r\nBITS=running\r\n");
  startTypes_["BITS"] = 4;
  struct Row {
    const char* name;
    std::function<bool()> call;
    int error;
  };
  // Shared by the control rows; its contents are not checked, since every call here fails.
  ServiceStatus status;
  const Row rows[] = {
      {"start without SERVICE_START",
       [&] { return services_->startService(open("wuauserv", svc::kServiceStop)); },
       win32::kAccessDenied},
      {"stop without SERVICE_STOP",
       [&] {
         // The handle carries only pause/continue rights, so stopping must fail on access even
         // though BITS is running.
         return services_->controlService(open("BITS", svc::kServicePauseContinue),
                                          svc::kControlStop, status);
       },
       win32::kAccessDenied},
      {"pause without SERVICE_PAUSE_CONTINUE",
       [&] {
         return services_->controlService(open("BITS", svc::kServiceStop), svc::kControlPause,
                                          status);
       },
       win32::kAccessDenied},
      {"a handle that was never opened", [&] { return services_->startService(ServiceHandle()); },
       win32::kInvalidHandle},
      {"the manager's handle for a service's",
       [&] {
         // Opens wuauserv only to refresh manager_, then passes the manager's handle to
         // startService.
         open("wuauserv");
         return services_->startService(manager_);
       },
       win32::kInvalidHandle},
      {"enumerating without SC_MANAGER_ENUMERATE_SERVICE",
       [&] {
         std::vector<EnumServiceStatus> list;
         uint32_t needed = 0;
         // A zero-byte buffer could not hold the list either, yet the expected error is access
         // denied, so the rights check is reported before any lack of room.
         return services_->enumServicesStatus(services_->openManager(svc::kManagerConnect),
                                              svc::kWin32, svc::kStateAll, 0, list, needed);
       },
       win32::kAccessDenied},
      {"enumerating no state",
       [&] {
         std::vector<EnumServiceStatus> list;
         uint32_t needed = 0;
         // A state mask of 0 selects nothing and is rejected as a parameter error.
         return services_->enumServicesStatus(services_->openManager(svc::kManagerEnumerateService),
                                              svc::kWin32, 0, 0, list, needed);
       },
       win32::kInvalidParameter},
      {"opening from a service's handle",
       [&] { return services_->openService(open("wuauserv"), "BITS", kAllAccess).isOpen(); },
       win32::kInvalidHandle},
      {"an unknown service", [&] { return open("wuausrv").isOpen(); }, win32::kServiceDoesNotExist},
      {"a name with a backslash", [&] { return open("wuau\\serv").isOpen(); }, win32::kInvalidName},
      {"no name", [&] { return open("").isOpen(); }, win32::kInvalidName},
      {"starting a disabled service",
       [&] {
         // BITS is now plainly stopped, so only its start type from startTypes_ can make the start
         // fail.
         put("[Services]\r\nBITS=stopped\r\n");
         return services_->startService(open("BITS"));
       },
       win32::kServiceDisabled},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lastError_ = 0;
    // lastError_ was reset just before, so a code left by an earlier row cannot satisfy this
    // check.
    EXPECT_FALSE(row.call());
    EXPECT_EQ(lastError_, row.error);
  }
}

// An upper-case name still finds the mixed-case entry, and the rewrite keeps the entry's own
// spelling, not the caller's.
TEST_F(MachineServicesTest, NamesMatchWithoutRegardToCase) {
  put("[Services]\r\nWuAuServ=stopped\r\n");
  const ServiceHandle service = open("WUAUSERV");
  ASSERT_TRUE(service.isOpen());
  EXPECT_TRUE(services_->startService(service));
  EXPECT_EQ(contents(), "[Services]\r\nWuAuServ=running\r\n");
}

// The file mixes comments, a line ending in a bare LF, a line without an equals sign, and
// identical keys in other sections. Two state changes may alter only the matching value under
// [Services].
TEST_F(MachineServicesTest, AStateChangeKeepsEveryOtherByte) {
  const std::string before =
      "; the test machine\r\n"
      "[System]\r\n"
      "Architecture=x86            ; x64 | x86\n"
      "\r\n"
      "[Services]\r\n"
      "BITS=running\r\n"
      "wuauserv=stopped            ; stopped | running | paused\r\n"
      "a note without an equals sign\r\n"
      "EventLog=running\r\n"
      "[ServiceFaults]\r\n"
      "BITS=pause:1053\r\n"
      "[Other]\r\n"
      "wuauserv=stopped\r\n";
  put(before);
  ::chmod(ini_.c_str(), 0640);
  // The mode was set to 0640 just before; the checks below require the rewrite to keep it rather
  // than give the new file a default mode.
  ASSERT_TRUE(services_->startService(open("wuauserv")));
  std::string expected = before;
  // 16 is the length of "wuauserv=stopped"; find hits the [Services] line because it precedes the
  // identical line under [Other].
  expected.replace(expected.find("wuauserv=stopped"), 16, "wuauserv=running");
  EXPECT_EQ(contents(), expected);
  struct stat st {};
  ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
  // 07777 masks off the file-type bits, leaving permission and special bits only.
  EXPECT_EQ(st.st_mode & 07777, 0640U);
  // The enumeration must agree with what was just written.
  EXPECT_EQ(listedState("wuauserv"), svc::kRunning);

  ServiceStatus status;
  ASSERT_TRUE(services_->controlService(open("EventLog"), svc::kControlStop, status));
  // On success controlService reports the new state through status.
  EXPECT_EQ(status.currentState, svc::kStopped);
  expected.replace(expected.find("EventLog=running"), 16, "EventLog=stopped");
  EXPECT_EQ(contents(), expected);
  // Nothing else is left in the machine folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// Each row scripts a fault list for wuauserv, then calls StartService several times, checking the
// state and the fault line written back after each call. A counted entry such as start:1053*2
// fails that many starts and is rewritten one lower. At *1 the failing start removes the entry
// together with its separator, keeping any trailing comment. An entry without a count fails every
// attempt, and *0 fails none and stays.
TEST_F(MachineServicesTest, CountedFaultsFailTheirAttemptsAndAreWrittenBack) {
  struct Step {
    bool ok;
    int error;
    const char* faultsAfter;
  };
  struct Row {
    const char* name;
    const char* faults;
    std::vector<Step> steps;  // one StartService each
  };
  const Row rows[] = {
      {"two failures, then the start",
       "start:1053*2",
       {{false, win32::kServiceRequestTimeout, "start:1053*1"},
        {false, win32::kServiceRequestTimeout, ""},
        {true, 0, ""}}},
      {"a counted fault before another",
       "start:1053*1, stop:5",
       {{false, win32::kServiceRequestTimeout, "stop:5"}, {true, 0, "stop:5"}}},
      {"a counted fault after another, comment kept",
       "stop:5,start:1053*1   ; scripted",
       {{false, win32::kServiceRequestTimeout, "stop:5   ; scripted"},
        {true, 0, "stop:5   ; scripted"}}},
      {"one fault after the other",
       "start:1053*1,start:5",
       {{false, win32::kServiceRequestTimeout, "start:5"},
        {false, win32::kAccessDenied, "start:5"},
        {false, win32::kAccessDenied, "start:5"}}},
      {"every attempt",
       "START:1053",
       {{false, win32::kServiceRequestTimeout, "START:1053"},
        {false, win32::kServiceRequestTimeout, "START:1053"}}},
      {"a used-up count", "start:1053*0", {{true, 0, "start:1053*0"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The [After] section checks that the rewrite keeps what follows the faults line.
    put(std::string("[Services]\r\nwuauserv=stopped\r\n[ServiceFaults]\r\nwuauserv=") + row.faults +
        "\r\n[After]\r\nx=1\r\n");
    const ServiceHandle service = open("wuauserv");
    ASSERT_TRUE(service.isOpen());
    for (const Step& step : row.steps) {
      lastError_ = 0;
      EXPECT_EQ(services_->startService(service), step.ok);
      EXPECT_EQ(lastError_, step.error);
      // A failed start leaves the service stopped, so the expected word follows step.ok.
      const std::string state = step.ok ? "running" : "stopped";
      EXPECT_EQ(contents(), "[Services]\r\nwuauserv=" + state + "\r\n[ServiceFaults]\r\nwuauserv=" +
                                step.faultsAfter + "\r\n[After]\r\nx=1\r\n");
    }
  }
}

// Scripts one fault each for open, stop, pause and continue, with spaces around entries ignored.
// The key bits still applies to BITS. open:5*1 fails only the first open, so the next one
// succeeds.
TEST_F(MachineServicesTest, ScriptedFaultsOfEachOperation) {
  put("[Services]\r\nwuauserv=running\r\nBITS=paused\r\n"
      "[ServiceFaults]\r\nwuauserv=open:5*1, stop:1051 , pause:1053\r\nbits=continue:1061\r\n");
  EXPECT_FALSE(open("wuauserv").isOpen());
  EXPECT_EQ(lastError_, win32::kAccessDenied);
  const ServiceHandle wu = open("wuauserv");
  ASSERT_TRUE(wu.isOpen());
  ServiceStatus status;
  EXPECT_FALSE(services_->controlService(wu, svc::kControlStop, status));
  EXPECT_EQ(lastError_, 1051);
  EXPECT_FALSE(services_->controlService(wu, svc::kControlPause, status));
  EXPECT_EQ(lastError_, win32::kServiceRequestTimeout);
  // Continuing a paused service would otherwise succeed, so this error comes from the script
  // alone.
  EXPECT_FALSE(services_->controlService(open("BITS"), svc::kControlContinue, status));
  EXPECT_EQ(lastError_, win32::kServiceCannotAcceptControl);
  // Failed controls leave both states as machine.ini had them.
  EXPECT_EQ(listedState("wuauserv"), svc::kRunning);
  EXPECT_EQ(listedState("BITS"), svc::kPaused);
}

// A state word that cannot be read makes opening wuauserv fail as corrupt and drops it from the
// list. A broken fault script also fails the open but still lets the state be listed. A doubled
// name counts only its first entry. A broken script for BITS does not touch wuauserv. Files with
// no [Services] section, empty or binary files included, behave as a machine with no services.
TEST_F(MachineServicesTest, ReadsOnlyWhatItCanAndNeverCrashes) {
  const std::string services = "[Services]\r\nwuauserv=stopped\r\nBITS=running\r\n";
  struct Row {
    const char* name;
    std::string ini;
    int openError;      // opening wuauserv
    uint32_t listedWu;  // wuauserv as the enumeration lists it; BITS is always there, running
  };
  const Row rows[] = {
      {"a misspelt state word", "[Services]\r\nwuauserv=runing\r\nBITS=running\r\n",
       win32::kFileCorrupt, kNoSuchState},
      {"no state word", "[Services]\r\nwuauserv=\r\nBITS=running\r\n", win32::kFileCorrupt,
       kNoSuchState},
      {"only the first of a doubled name counts",
       "[Services]\r\nwuauserv=bogus\r\nWUAUSERV=running\r\nBITS=running\r\n", win32::kFileCorrupt,
       kNoSuchState},
      // A broken script fails every call on its service, but the state can still be listed.
      {"a fault without a code", services + "[ServiceFaults]\r\nwuauserv=start\r\n",
       win32::kFileCorrupt, svc::kStopped},
      {"an unknown operation", services + "[ServiceFaults]\r\nwuauserv=begin:5\r\n",
       win32::kFileCorrupt, svc::kStopped},
      {"a code that is no number", services + "[ServiceFaults]\r\nwuauserv=start:x\r\n",
       win32::kFileCorrupt, svc::kStopped},
      {"a code of 0", services + "[ServiceFaults]\r\nwuauserv=start:0\r\n", win32::kFileCorrupt,
       svc::kStopped},
      {"a code too large", services + "[ServiceFaults]\r\nwuauserv=start:99999999999\r\n",
       win32::kFileCorrupt, svc::kStopped},
      {"a count that is no number", services + "[ServiceFaults]\r\nwuauserv=start:1053*-1\r\n",
       win32::kFileCorrupt, svc::kStopped},
      {"faults of another service are its own", services + "[ServiceFaults]\r\nBITS=::\r\n", 0,
       svc::kStopped},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put(row.ini);
    lastError_ = 0;
    EXPECT_EQ(open("wuauserv").isOpen(), row.openError == 0);
    EXPECT_EQ(lastError_, row.openError);
    EXPECT_EQ(listedState("wuauserv"), row.listedWu);
    EXPECT_EQ(listedState("BITS"), svc::kRunning);
    // The check holds for successful opens too: opening never changes machine.ini.
    EXPECT_EQ(contents(), row.ini) << "a failed open changes nothing";
  }

  const std::string noServices[] = {"[System]\r\nArchitecture=x64\r\n",
                                    "\0\xFF[\x01=\n=\r[Services\n=running\n"s, "", "\xFF\xFE["s};
  for (const std::string& ini : noServices) {
    put(ini);
    EXPECT_FALSE(open("wuauserv").isOpen());
    EXPECT_EQ(lastError_, win32::kServiceDoesNotExist);
    EXPECT_EQ(listedState("BITS"), kNoSuchState);
  }
}

// Covers four cases: the file missing, a directory in its place, a named pipe in its place, and an
// entry removed after its handle was opened.
TEST_F(MachineServicesTest, AMachineIniThatCannotBeRead) {
  // No machine.ini: a machine without services.
  lastError_ = 0;
  EXPECT_FALSE(open("wuauserv").isOpen());
  EXPECT_EQ(lastError_, win32::kServiceDoesNotExist);
  EXPECT_EQ(listedState("wuauserv"), kNoSuchState);

  // A folder where the file should be: the manager cannot be had.
  ASSERT_EQ(::mkdir(ini_.c_str(), 0755), 0);
  // Unlike a missing file, one that cannot be read fails at the manager itself, with access
  // denied.
  EXPECT_FALSE(services_->openManager(svc::kManagerConnect).isOpen());
  EXPECT_EQ(lastError_, win32::kAccessDenied);
  ::rmdir(ini_.c_str());

  // A pipe: refused without waiting for a writer.
  ASSERT_EQ(::mkfifo(ini_.c_str(), 0644), 0);
  EXPECT_FALSE(services_->openManager(svc::kManagerConnect).isOpen());
  EXPECT_EQ(lastError_, win32::kAccessDenied);
  ::unlink(ini_.c_str());

  // Gone between the open and the start: as a service deleted meanwhile.
  put("[Services]\r\nwuauserv=stopped\r\n");
  const ServiceHandle service = open("wuauserv");
  ASSERT_TRUE(service.isOpen());
  // The handle stays open while the entry disappears; the start then finds the service gone and
  // reports it as marked for delete.
  put("[Services]\r\n");
  EXPECT_FALSE(services_->startService(service));
  EXPECT_EQ(lastError_, win32::kServiceMarkedForDelete);
}

// The file lists wuauserv, BITS, CryptSvc, but the expected list comes back ordered by name. The
// buffer sizes show how a short buffer is answered.
TEST_F(MachineServicesTest, EnumerationSizesAndOrder) {
  put("[Services]\r\nwuauserv=running\r\nBITS=stopped\r\nCryptSvc=paused\r\n");
  const ServiceHandle m = services_->openManager(svc::kManagerEnumerateService);
  std::vector<EnumServiceStatus> list;
  uint32_t needed = 0;
  // Each record: 36 bytes and both names with their NULs.
  const uint32_t bits = 36 + 5 * 2;
  const uint32_t crypt = 36 + 9 * 2;
  const uint32_t wu = 36 + 9 * 2;

  lastError_ = 0;
  // With no room the call fails with more data, reports all 154 bytes needed and returns no
  // records.
  EXPECT_FALSE(services_->enumServicesStatus(m, svc::kWin32, svc::kStateAll, 0, list, needed));
  EXPECT_EQ(lastError_, win32::kMoreData);
  EXPECT_EQ(needed, bits + crypt + wu);
  EXPECT_TRUE(list.empty());

  // A 100-byte buffer holds the first two records; the call still fails, and needed drops to the
  // 54 bytes of the record left out.
  EXPECT_FALSE(
      services_->enumServicesStatus(m, svc::kWin32, svc::kStateAll, bits + crypt, list, needed));
  EXPECT_EQ(list.size(), 2U);
  EXPECT_EQ(needed, wu);

  lastError_ = 0;
  ASSERT_TRUE(services_->enumServicesStatus(m, svc::kWin32, svc::kStateAll, bits + crypt + wu, list,
                                            needed));
  EXPECT_EQ(lastError_, 0) << "success leaves the last error alone";
  // After a complete listing, needed is reset to 0.
  EXPECT_EQ(needed, 0U);
  std::vector<std::pair<std::string, uint32_t>> seen;
  seen.reserve(list.size());
  for (const EnumServiceStatus& s : list) seen.emplace_back(s.serviceName, s.status.currentState);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"BITS", svc::kStopped}, {"CryptSvc", svc::kPaused}, {"wuauserv", svc::kRunning}};
  EXPECT_EQ(seen, expected);

  // kActive takes the running and the paused service, while kInactive takes only the stopped BITS.
  ASSERT_TRUE(services_->enumServicesStatus(m, svc::kWin32, svc::kActive, 4096, list, needed));
  EXPECT_EQ(list.size(), 2U);
  ASSERT_TRUE(services_->enumServicesStatus(m, svc::kWin32, svc::kInactive, 4096, list, needed));
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].serviceName, "BITS");
  ASSERT_TRUE(services_->enumServicesStatus(m, 0x0B, svc::kStateAll, 4096, list, needed));
  EXPECT_TRUE(list.empty()) << "the machine lists no drivers";
}

}  // namespace
}  // namespace zv
