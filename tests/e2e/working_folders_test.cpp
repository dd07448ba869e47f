// Working folders and the end-of-run file work through the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "e2e/e2e_support.h"
#include "platform/emulated/registry_store.h"

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;
// Monday 2 March 2026 at 10:00, the faked time for these runs.
constexpr char kAt[] = "2026-03-02 10:00:00";

// Returns whole records whose message field equals the text exactly, so a test can check their
// other fields.
std::vector<std::vector<std::string>> recordsWith(const Machine& m, const std::string& log,
                                                  const std::string& message) {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : m.records(log)) {
    if (r.at(3) == message) out.push_back(r);
  }
  return out;
}

// Stamps a file with a local time of the faked calendar.
void stamp(const std::string& path, int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  // -1 lets mktime work out daylight saving for that date itself.
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  // Access and modification times are both set to t.
  const utimbuf times{t, t};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// One Machine serves all four runs. A stamp from today at 6:15 is refused, with the level "INFO "
// including its space, and the INI is left untouched. Yesterday, empty and undated stamps are each
// replaced by 03/02/2026 10:0:0. Decryption happens only in the three admitted runs.
TEST(DailyAssessment, OncePerDayByTheStampInSchPatchIni) {
  Machine m;
  const std::string ini = m.programFolderHost() + "/SchPatch.ini";
  writeFile(ini, "[SchTime]\r\nLastAssessDt=03/02/2026 6:15:0\r\n");
  m.run({"DIRUZI"}, kAt);
  const auto refused = recordsWith(m, kAssessLog, "Assessment has been perform for the day");
  ASSERT_EQ(refused.size(), 1U);
  EXPECT_EQ(refused[0][2], "INFO ");
  EXPECT_EQ(refused[0][4], "03/02/2026 6:15:0");
  EXPECT_EQ(readFile(ini), "[SchTime]\r\nLastAssessDt=03/02/2026 6:15:0\r\n");

  for (const char* last : {"03/01/2026 6:15:0", "", "nodatepart"}) {
    SCOPED_TRACE(last);
    writeFile(ini, std::string("[SchTime]\r\nLastAssessDt=") + last + "\r\n");
    m.run({"diruzi"}, "2026-03-02 10:00:00");
    EXPECT_EQ(readFile(ini), "[SchTime]\r\nLastAssessDt=03/02/2026 10:0:0\r\n");
  }
  EXPECT_EQ(recordsWith(m, kAssessLog, "File decrypted successfully.").size(), 3U);
  EXPECT_TRUE(fs::is_directory(m.installationHost() + "/NDatapost"));
  EXPECT_TRUE(fs::is_directory(m.installationHost() + "/BaseComponents/PatchManagement/ScanFld"));
  EXPECT_TRUE(
      fs::is_directory(m.installationHost() + "/BaseComponents/PatchManagement/Components"));
}

TEST(WorkingFolders, UnreadableWebConfigurationEndsTheRunAndStaysAsItWas) {
  struct Row {
    const char* name;
    bool present;
    std::string bytes;
    const char* number;  // "" when any number will do
  };
  // "missing" must report error 53. The other rows accept any number, marked by an empty string.
  const Row rows[] = {
      {"missing", false, "", "53"},
      {"empty", true, "", ""},
      {"not encrypted", true, "<config><site>plain</site></config>", ""},
      {"tampered", true, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    const std::string config = m.installationHost() + "/Configuration/wpConfig.xml";
    std::string bytes = row.bytes;
    if (std::string(row.name) == "tampered") {
      bytes = readFile(config);
      // The middle byte of the shipped config becomes 'B' if it was 'A' and 'A' otherwise, so the
      // content is sure to change.
      bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'A' ? 'B' : 'A';
    }
    if (row.present) {
      writeFile(config, bytes);
    } else {
      fs::remove(config);
    }
    m.run({"DIRUZI"}, kAt);
    const auto records = m.records(kAssessLog);
    ASSERT_GE(records.size(), 2U);
    // The error is the record just before the final "Application stopped."
    const auto& error = records[records.size() - 2];
    EXPECT_EQ(error[0], "ModComman");
    EXPECT_EQ(error[1], "EncDecXML");
    EXPECT_EQ(error[2], "ERROR");
    // Tests for an empty string.
    if (*row.number != '\0') {
      EXPECT_EQ(error[3], row.number);
    }
    EXPECT_EQ(records.back()[3], "Application stopped.");
    EXPECT_EQ(fs::exists(config), row.present);
    if (row.present) {
      EXPECT_EQ(readFile(config), bytes);
    }
  }
}

// The assessment file holding "x" is deleted, while the empty upper-case one stays. The failure
// file of 103 bytes, 99 'f' between spaces, is deleted and not moved. The 100-byte one is moved to
// NDatapost unchanged. The empty file and the file without the engine prefix stay.
TEST(WorkingFolders, LeftoverEngineResultsAreCleanedOrHandedToTheAgent) {
  Machine m;
  const std::string program = m.programFolderHost() + "/";
  const std::string dataPost = m.installationHost() + "/NDatapost/";
  writeFile(program + "2001_patchassessment_1.txt", "x");
  writeFile(program + "2001_PatchAssessment_2.TXT", "");
  writeFile(program + "2001_patchfailure_short.txt", "  " + std::string(99, 'f') + "  ");
  writeFile(program + "2001_patchfailure_long.txt", std::string(100, 'f'));
  writeFile(program + "2001_patchfailure_empty.txt", "");
  writeFile(program + "notes_patchfailure_.log", std::string(200, 'n'));
  m.run({"DIRUZI"}, kAt);
  EXPECT_FALSE(fileExists(program + "2001_patchassessment_1.txt"));
  EXPECT_TRUE(fileExists(program + "2001_PatchAssessment_2.TXT"));
  EXPECT_FALSE(fileExists(program + "2001_patchfailure_short.txt"));
  EXPECT_FALSE(fileExists(dataPost + "2001_patchfailure_short.txt"));
  EXPECT_FALSE(fileExists(program + "2001_patchfailure_long.txt"));
  EXPECT_EQ(readFile(dataPost + "2001_patchfailure_long.txt"), std::string(100, 'f'));
  EXPECT_TRUE(fileExists(program + "2001_patchfailure_empty.txt"));
  EXPECT_TRUE(fileExists(program + "notes_patchfailure_.log"));
}

// The three cached files are deleted when no SchPatch.ini exists. An INI that holds only
// DepCounter leaves them in place.
TEST(EndOfRun, CleanupDeletesTheCachedFilesThatArePresent) {
  struct Row {
    const char* name;
    const char* ini;  // nullptr: no SchPatch.ini, so the gate asks for the clean-up
    bool deleted;
  };
  const Row rows[] = {
      {"first run of a machine cleans up", nullptr, true},
      {"no policy read yet leaves the cache", "[SchTime]\r\nDepCounter=0\r\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    const std::string cache = m.installationHost() + "/BaseComponents/PatchManagement/";
    for (const char* name : {"PatchBlackList.txt", "wblist.zip", "ConBlacklist.xml"}) {
      writeFile(cache + name, "cached");
    }
    if (row.ini != nullptr) writeFile(cache + "SchPatch.ini", row.ini);
    m.run({"AUTODEPLOY"}, kAt);
    for (const char* name : {"PatchBlackList.txt", "wblist.zip", "ConBlacklist.xml"}) {
      EXPECT_EQ(fileExists(cache + name), !row.deleted) << name;
    }
    EXPECT_EQ(m.records(kDeployLog).back()[3], "Application stopped.");
  }
}

// DisableRegistryTools=1 is set under the current user's System policies. The second-last record
// of the SCAN run must be the REGISTRY NOT EDITABLE notice from subRegisterAutoUpdateRegistry.
TEST(EndOfRun, ReportsARegistryTheUserMayNotEdit) {
  Machine m;
  {
    RegistryStore reg(m.root() + "/registry.reg", true);
    RegKey key;
    ASSERT_EQ(
        reg.createKey(Hive::CurrentUser,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0, key),
        0);
    ASSERT_EQ(reg.setValue(key, "DisableRegistryTools", RegValue::dword(1)), 0);
  }
  m.run({"SCAN"}, kAt);
  const auto records = m.records(kAssessLog);
  ASSERT_GE(records.size(), 2U);
  const auto& notice = records[records.size() - 2];
  EXPECT_EQ(notice[0], "ModAutoUpdService");
  EXPECT_EQ(notice[1], "subRegisterAutoUpdateRegistry");
  EXPECT_EQ(notice[3], "REGISTRY NOT EDITABLE");
}

// A shell script named DIRUzi.exe runs in a forked child while DIRUZI runs. The run must log that
// the engine is running and leave both leftover result files in place.
TEST(WorkingFolders, RunningEngineKeepsItsResultsUntouched) {
  Machine m;
  const std::string program = m.programFolderHost() + "/";
  const std::string engine = program + "DIRUzi.exe";
  writeFile(engine, "#!/bin/sh\nsleep 60\n");
  fs::permissions(engine, fs::perms::owner_all);
  // The child becomes the script through execl and exits with 127 only if exec fails.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Its own group, away from the test's output, so that ending it ends its sleep too.
    ::setpgid(0, 0);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::setenv("ZOVODAV_MACHINE", m.root().c_str(), 1);
    ::execl(engine.c_str(), engine.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until the shell runs the script, the child is still this test program.
  for (int i = 0;
       i < 10000 && readFile("/proc/" + std::to_string(pid) + "/cmdline").find("DIRUzi.exe") ==
                        std::string::npos;
       ++i) {
    ::sched_yield();
  }
  // If the name has not appeared after 10000 yields, the test goes on regardless.
  writeFile(program + "2001_patchassessment_1.txt", "x");
  writeFile(program + "2001_patchfailure_long.txt", std::string(100, 'f'));
  m.run({"DIRUZI"}, kAt);
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_NE(readFile(m.logHost(kAssessLog)).find("DIRUZI.EXE found running"), std::string::npos);
  EXPECT_TRUE(fileExists(program + "2001_patchassessment_1.txt"));
  EXPECT_TRUE(fileExists(program + "2001_patchfailure_long.txt"));
}

// The engine log's last line before the run must contain both "error" and "generating assessment
// file", in any case. Then only the .TXT file stamped 10:00, the minute of the run at 10:00:30, is
// expected to go. The 9:59 file and the .xml stamped 10:05 stay in every row.
TEST(WorkingFolders, FailedAssessmentFileWithdrawsThisRunsScanResults) {
  struct Row {
    const char* name;
    std::vector<std::string> engineLog;  // before the run
    bool withdrawn;
  };
  const Row rows[] = {
      {"the last line before the run is examined",
       {"INFO start", "ERROR while Generating Assessment File"},
       true},
      {"letter case does not matter", {"error: generating assessment file"}, true},
      {"older lines are not", {"ERROR Generating Assessment File", "INFO later"}, false},
      {"both words are needed", {"INFO Generating Assessment File"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    std::string log;
    for (const std::string& line : row.engineLog) log += line + "\r\n";
    writeFile(m.logHost("wppatchmanagement_2001_patchlog.log"), log);
    const std::string dataPost = m.installationHost() + "/NDataPost/";
    fs::create_directories(dataPost);
    writeFile(dataPost + "2001_wppatchscandatetime_new.TXT", "scan");
    writeFile(dataPost + "2001_WPPATCHSCANDATETIME_old.txt", "scan");
    writeFile(dataPost + "2001_wppatchscandatetime_new.xml", "scan");
    stamp(dataPost + "2001_wppatchscandatetime_new.TXT", 2026, 3, 2, 10, 0);
    stamp(dataPost + "2001_WPPATCHSCANDATETIME_old.txt", 2026, 3, 2, 9, 59);
    stamp(dataPost + "2001_wppatchscandatetime_new.xml", 2026, 3, 2, 10, 5);
    m.run({"DIRUZI"}, "2026-03-02 10:00:30", {"NO_FAKE_STAT=1"});
    EXPECT_EQ(fileExists(dataPost + "2001_wppatchscandatetime_new.TXT"), !row.withdrawn);
    EXPECT_TRUE(fileExists(dataPost + "2001_WPPATCHSCANDATETIME_old.txt"));
    EXPECT_TRUE(fileExists(dataPost + "2001_wppatchscandatetime_new.xml"));
  }
}

}  // namespace
}  // namespace zv::e2e
