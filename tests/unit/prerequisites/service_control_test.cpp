// The Windows Update service check and the service operations behind it, against the machine's
// emulated services: what is started, continued or left alone, the waits, and what is logged.
#include "prerequisites/service_control.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/emulated/ini_text.h"
#include "platform/platform.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;
using Record = std::vector<std::string>;

// Registry path of the service key. setStart writes its Start value, and every check test also
// puts it into state.WuServiceKey so that the check reads the same key.
const char kWuService[] = "SYSTEM\\CurrentControlSet\\Services\\wuauserv";

// Reads the whole emulated machine.ini in binary mode, so the \r\n line endings reach the search
// in setServices and findProfileValue unchanged.
std::string machineIni(TempMachine& m) {
  std::ifstream in(m.root() + "/machine.ini", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The machine's [Services] and [ServiceFaults], each given as its lines.
void setServices(TempMachine& m, const std::string& services, const std::string& faults = "") {
  // Keeps everything before the first "[Services]" and replaces the rest with the two sections.
  // Without that header, find gives npos and the whole file is kept, so the sections are appended.
  // Any section that followed [Services] is dropped. Each given line must end in its own \r\n,
  // because the pieces are joined as they are.
  std::string ini = machineIni(m);
  ini = ini.substr(0, ini.find("[Services]")) + "[Services]\r\n" + services +
        "[ServiceFaults]\r\n" + faults;
  std::ofstream(m.root() + "/machine.ini", std::ios::binary | std::ios::trunc) << ini;
}

// Returns nullopt when the section or key is missing, which tests can tell apart from a present
// but empty value. The faultsAfter column relies on this: "" and nullopt mean different things
// there.
std::optional<std::string> iniValue(TempMachine& m, const char* section, const char* key) {
  const std::string ini = machineIni(m);
  const std::optional<std::string_view> v = findProfileValue(ini, section, key);
  if (!v) return std::nullopt;
  return std::string(*v);
}

// ASSERT_EQ inside a void helper returns only from the helper, so the calling test carries on
// after a failed registry write.
void setStart(TempMachine& m, const RegValue& value) {
  RegKey key;
  ASSERT_EQ(m.os().registry().createKey(Hive::LocalMachine, kWuService, 0, key), reg::kSuccess);
  ASSERT_EQ(m.os().registry().setValue(key, "Start", value), reg::kSuccess);
}

// Seven fields: module, procedure, level, message and three values. Only the first value is ever
// filled here.
Record info(const std::string& message, const std::string& v1 = "") {
  return {"ModAutoUpdService", "chkAutomaticUpdateService", "INFO", message, v1, "", ""};
}

// The second error form: number as message, then description and last OS error.
Record failure(const std::string& procedure, int osError) {
  return {"ModAutoUpdService",
          procedure,
          "ERROR",
          "13579",
          procedure + " : " + std::to_string(osError),
          std::to_string(osError),
          ""};
}

// The three INFO records the check writes before it acts on an automatic start type. startType
// lands in front()[4], which the loop also compares with state.WuServiceStartType.
std::vector<Record> startingLog(const std::string& startType = "2") {
  return {info("Automatic Update Service", startType),
          info("Automatic Update Service startup type is Automatic"),
          info("Starting Automatic Update Service")};
}

// Takes the left list by value and extends that copy. This lets a row write startingLog() +
// {outcome records}.
std::vector<Record> operator+(std::vector<Record> a, const std::vector<Record>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each row runs on a fresh TempMachine. Fault entries show how attempts are counted.
// "start:1053*7" after five failed starts leaves "start:1053*2", so each attempt uses one count.
// "start:1053*2" is used up by two failures before the third start succeeds, which leaves an empty
// value.
TEST(chkAutomaticUpdateService, StartsContinuesOrLeavesTheServiceAlone) {
  struct Row {
    const char* name;
    RegValue start;
    const char* services;  // [Services] lines
    const char* faults;    // [ServiceFaults] lines
    std::vector<Record> log;
    // nullopt skips the [Services] check, as for the row where wuauserv is absent.
    std::optional<std::string> stateAfter;
    std::optional<std::string> faultsAfter;
    // Total milliseconds the emulated clock slept during the call.
    int64_t sleptMs;
  };
  // Worked waits: a start that succeeds waits 10000 ms, and each refused or failed start waits
  // 2000 ms. Five refusals give 5 x 2000 = 10000, and two failures then a success give 2 x 2000 +
  // 10000. A paused service is continued with one 2000 ms wait, and its start fault is left
  // unused. An open failure sleeps nothing. The " 2 " text row expects the start type "2", so
  // blanks are trimmed before the comparison.
  const Row rows[] = {
      {"running: left alone", RegValue::dword(2), "wuauserv=running\r\n", "",
       startingLog() + std::vector<Record>{info("Service Already running", "wuauserv")}, "running",
       std::nullopt, 0},
      {"running under another spelling", RegValue::dword(2), "WuAuServ=running\r\n", "",
       startingLog() + std::vector<Record>{info("Service Already running", "wuauserv")}, "running",
       std::nullopt, 0},
      {"paused: continued, never started", RegValue::dword(2), "wuauserv=paused\r\n",
       "wuauserv=start:5\r\n", startingLog(), "running", "start:5", 2000},
      {"stopped: started and given time to settle", RegValue::dword(2), "wuauserv=stopped\r\n", "",
       startingLog(), "running", std::nullopt, 10000},
      {"still starting: refused five times, 5 x 2000 ms", RegValue::dword(2),
       "wuauserv=startpend\r\n", "",
       startingLog() + std::vector<Record>{failure("fncUpdSetServiceStarted", 1056),
                                           failure("fncUpdSetService", 1056)},
       "startpend", std::nullopt, 10000},
      {"absent: opening fails, so no start is tried", RegValue::dword(2), "BITS=running\r\n",
       "wuauserv=start:1053*9\r\n",
       startingLog() + std::vector<Record>{failure("fncUpdSetServiceStarted", 1060),
                                           failure("fncUpdSetService", 1060)},
       std::nullopt, "start:1053*9", 0},
      {"a start that fails every time: five attempts, 5 x 2000 ms", RegValue::dword(2),
       "wuauserv=stopped\r\n", "wuauserv=start:1053*7\r\n",
       startingLog() + std::vector<Record>{failure("fncUpdSetServiceStarted", 1053),
                                           failure("fncUpdSetService", 1053)},
       "stopped", "start:1053*2", 10000},
      {"a start that succeeds on the third attempt: 2 x 2000 + 10000 ms", RegValue::dword(2),
       "wuauserv=stopped\r\n", "wuauserv=start:1053*2\r\n", startingLog(), "running", "",
       2 * 2000 + 10000},
      {"a service that cannot be opened", RegValue::dword(2), "wuauserv=stopped\r\n",
       "wuauserv=open:5\r\n",
       startingLog() + std::vector<Record>{failure("fncUpdSetServiceStarted", 5),
                                           failure("fncUpdSetService", 5)},
       "stopped", "open:5", 0},
      {"manual start",
       RegValue::dword(3),
       "wuauserv=stopped\r\n",
       "",
       {info("Automatic Update Service", "3"),
        {"ModAutoUpdService", "chkAutomaticUpdateService", "ERROR",
         "Automatic Update Service cannot be set to automatic", "", "", ""}},
       "stopped",
       std::nullopt,
       0},
      {"disabled",
       RegValue::dword(4),
       "wuauserv=paused\r\n",
       "",
       {info("Automatic Update Service", "4"),
        {"ModAutoUpdService", "chkAutomaticUpdateService", "ERROR",
         "Automatic Update Service cannot be set to automatic", "", "", ""}},
       "paused",
       std::nullopt,
       0},
      {"automatic written as text with blanks", RegValue::text(" 2 "), "wuauserv=stopped\r\n", "",
       startingLog(), "running", std::nullopt, 10000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    setStart(m, row.start);
    setServices(m, row.services, row.faults);
    // The check reads the service key from run state, so it must be set before the call.
    m.run().state.WuServiceKey = kWuService;

    // The check returns true in every row, even when the start fails or the type is manual or
    // disabled. Outcomes show only in the log, the sleeps and the ini.
    EXPECT_TRUE(chkAutomaticUpdateService(m.run()));
    EXPECT_EQ(m.logRecords(), row.log);
    EXPECT_EQ(m.clock().sleptMs(), row.sleptMs);
    if (row.stateAfter) {
      EXPECT_EQ(iniValue(m, "Services", "wuauserv"), row.stateAfter);
    }
    EXPECT_EQ(iniValue(m, "ServiceFaults", "wuauserv"), row.faultsAfter);
    // The start type kept in state is the value of the first logged record, here "2", "3" or "4".
    EXPECT_EQ(m.run().state.WuServiceStartType, row.log.front()[4]);
  }
}

// Replacing machine.ini with a directory of the same name makes it unreadable. The expected log
// shows the state lookup failing twice with 5, then the start path failing with 5, while the check
// still returns true.
TEST(chkAutomaticUpdateService, AMachineIniThatCannotBeReadIsLoggedNotFatal) {
  TempMachine m;
  setStart(m, RegValue::dword(2));
  m.run().state.WuServiceKey = kWuService;
  std::filesystem::remove(m.root() + "/machine.ini");
  std::filesystem::create_directory(m.root() + "/machine.ini");

  EXPECT_TRUE(chkAutomaticUpdateService(m.run()));
  const std::vector<Record> expected =
      startingLog() +
      std::vector<Record>{failure("EnumUpdSystemServices", 5), failure("EnumUpdSystemServices", 5),
                          failure("fncUpdSetServiceStarted", 5), failure("fncUpdSetService", 5)};
  EXPECT_EQ(m.logRecords(), expected);
}

// The state word must match exactly: a trailing blank or a capital letter fails. The service name
// matches without regard to case ("WUAUSERV" finds "WuAuServ"), but a prefix such as "wuauser"
// does not. A mismatch writes no log record.
TEST(EnumUpdSystemServices, ComparesTheStateWordExactlyAndTheNameWithoutCase) {
  const char* const words[] = {"stopped",  "startpend", "stoppend", "running",
                               "contpend", "pausepend", "paused"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    TempMachine m;
    setServices(m, std::string("BITS=running\r\nWuAuServ=") + word + "\r\n");
    EXPECT_TRUE(EnumUpdSystemServices(m.run(), "wuauserv", word));
    EXPECT_TRUE(EnumUpdSystemServices(m.run(), "WUAUSERV", word));
    EXPECT_FALSE(EnumUpdSystemServices(m.run(), "wuauserv", std::string(word) + " "));
    std::string capital = word;
    capital[0] = static_cast<char>(std::toupper(capital[0]));
    EXPECT_FALSE(EnumUpdSystemServices(m.run(), "wuauserv", capital));
    EXPECT_FALSE(EnumUpdSystemServices(m.run(), "wuauser", word));
    EXPECT_TRUE(m.logRecords().empty());
  }
}

// A machine with no setServices call already lists wuauserv and bits as running and msiserver as
// stopped.
TEST(EnumUpdSystemServices, SeesTheServicesOfANewMachine) {
  TempMachine m;
  EXPECT_TRUE(EnumUpdSystemServices(m.run(), "wuauserv", "running"));
  EXPECT_TRUE(EnumUpdSystemServices(m.run(), "bits", "running"));
  EXPECT_TRUE(EnumUpdSystemServices(m.run(), "msiserver", "stopped"));
  EXPECT_TRUE(m.logRecords().empty());
}

// Action numbers run 1 start, 2 stop, 3 restart, 4 pause and 5 continue. 0 and 6 return false with
// no log and no sleep. Each stop, pause or continue waits 2000 ms and a start waits 10000 ms. A
// restart of a stopped service fails at the stop (1062) and never starts, so it waits only 2000
// ms. Continuing a running service counts as success.
TEST(fncUpdSetService, DispatchesEachActionAndReportsItsFailure) {
  struct Row {
    const char* name;
    const char* state;
    int16_t action;
    bool result;
    const char* stateAfter;
    std::vector<Record> log;
    int64_t sleptMs;
  };
  const Row rows[] = {
      {"start", "stopped", 1, true, "running", {}, 10000},
      {"stop", "running", 2, true, "stopped", {}, 2000},
      {"restart", "running", 3, true, "running", {}, 2000 + 10000},
      {"pause", "running", 4, true, "paused", {}, 2000},
      {"continue", "paused", 5, true, "running", {}, 2000},
      {"stop a stopped service",
       "stopped",
       2,
       false,
       "stopped",
       {failure("fncUpdSetServiceStopped", 1062), failure("fncUpdSetService", 1062)},
       2000},
      {"restart a stopped service: nothing to stop, no start",
       "stopped",
       3,
       false,
       "stopped",
       {failure("fncUpdSetServiceReStarted", 1062), failure("fncUpdSetService", 1062)},
       2000},
      {"continue a running service", "running", 5, true, "running", {}, 2000},
      {"pause a stopped service",
       "stopped",
       4,
       false,
       "stopped",
       {failure("fncUpdSetServicePaused", 1062), failure("fncUpdSetService", 1062)},
       2000},
      {"continue a stopped service",
       "stopped",
       5,
       false,
       "stopped",
       {failure("fncUpdSetServiceContinued", 1062), failure("fncUpdSetService", 1062)},
       2000},
      {"no action 0", "running", 0, false, "running", {}, 0},
      {"no action 6", "running", 6, false, "running", {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    setServices(m, std::string("wuauserv=") + row.state + "\r\n");
    EXPECT_EQ(fncUpdSetService(m.run(), "wuauserv", row.action), row.result);
    EXPECT_EQ(iniValue(m, "Services", "wuauserv"), row.stateAfter);
    EXPECT_EQ(m.logRecords(), row.log);
    EXPECT_EQ(m.clock().sleptMs(), row.sleptMs);
  }
}

// An open fault (5) still costs the 2000 ms wait. Called directly, the function logs only its own
// failure and leaves the state "running".
TEST(fncUpdSetServiceStopped, WaitsAfterOpeningWhateverTheOutcome) {
  TempMachine m;
  setServices(m, "wuauserv=running\r\n", "wuauserv=open:5\r\n");
  EXPECT_FALSE(fncUpdSetServiceStopped(m.run(), "wuauserv"));
  EXPECT_EQ(m.clock().sleptMs(), 2000);
  EXPECT_EQ(m.logRecords(), std::vector<Record>{failure("fncUpdSetServiceStopped", 5)});
  EXPECT_EQ(iniValue(m, "Services", "wuauserv"), "running");
}

}  // namespace
}  // namespace zv
