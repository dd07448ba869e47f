// Components created by name on a machine, the built-in regsvr32, and RegisteDLL's waits.
#include "prerequisites/component_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/emulated/machine_processes.h"
#include "platform/emulated/registry_store.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;

// The default value of this CLSID key links the ProgID to its class. Deleting that value while
// keeping the key is enough to make creation fail with kCannotCreateObject.
constexpr char kWebPostProgId[] = "SOFTWARE\\Classes\\qWbPost.WebPost\\CLSID";

void unregister(TempMachine& m, const std::string& progIdKey) {
  RegKey k;
  ASSERT_EQ(m.os().registry().openKey(Hive::LocalMachine, progIdKey, 0, k), 0);
  ASSERT_EQ(m.os().registry().deleteValue(k, ""), 0);
}

// Returns 0 when the component can be created and released, and otherwise the number of the
// RuntimeError thrown.
int creationError(TempMachine& m, const std::string& progId) {
  try {
    m.os().components().createAndRelease(progId);
    return 0;
  } catch (const RuntimeError& e) {
    return e.number();
  }
}

// The built-in regsvr32 appends one line per run to this host file: its command line, a tab, and
// the outcome, ending with "\r\n".
std::string regsvr32Log(TempMachine& m) {
  std::ifstream in(m.root() + "/regsvr32.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ComponentsByName, RegistrationAndTheDllFileDecideCreation) {
  struct Row {
    const char* name;
    void (*arrange)(TempMachine&);
    int error;
  };
  const Row rows[] = {
      {"registered, DLL present", [](TempMachine&) {}, 0},
      {"ProgID not registered", [](TempMachine& m) { unregister(m, kWebPostProgId); },
       err::kCannotCreateObject},
      {"DLL file missing",
       [](TempMachine& m) {
         m.os().files().deleteFile("C:\\Program Files\\VAZIDA\\Agent\\qWbPost.dll");
       },
       err::kModuleNotFound},
      {"DLL path names a folder",
       [](TempMachine& m) {
         m.os().files().deleteFile("C:\\Program Files\\VAZIDA\\Agent\\qWbPost.dll");
         m.os().files().createFolder("C:\\Program Files\\VAZIDA\\Agent\\qWbPost.dll");
       },
       -2147024891},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    row.arrange(m);
    // Each arrangement is checked twice, by ProgID and through the typed createWebPost, and both
    // must give the same error.
    EXPECT_EQ(creationError(m, "qWbPost.WebPost"), row.error);
    int typed = 0;
    try {
      m.os().components().createWebPost();
    } catch (const RuntimeError& e) {
      typed = e.number();
    }
    EXPECT_EQ(typed, row.error);
  }
  TempMachine m;
  EXPECT_EQ(creationError(m, "No.SuchComponent"), err::kCannotCreateObject);
  EXPECT_EQ(creationError(m, "Scripting.FileSystemObject"), 0);
}

TEST(ComponentsByName, TheEnvelopeCipherIsTheMachinesConfigurationCipher) {
  TempMachine m;
  const std::string sealed = m.os().components().createEnvelopeCipher()->encrypt("<r>1</r>");
  std::string opened = sealed;
  // Decrypting with the configuration cipher recovers the plain text, showing that the envelope
  // cipher uses the same key. The size passed is larger than the sealed text.
  m.os().configCipher().DecryptData(opened, static_cast<int32_t>(opened.size() + 512));
  EXPECT_EQ(opened, "<r>1</r>");
}

TEST(ComponentsByName, TheDownloaderLibraryMustBeInTheProgramFolder) {
  TempMachine m;
  m.os().files().deleteFile(m.programFolder() + "\\QDowFile.dll");
  AsyncDownloadStatus status;
  try {
    // Once QDowFile.dll is gone from the program folder, the call must throw kFileNotFound; FAIL
    // catches the case where it returns normally.
    m.os().components().GetDownloadFinalStatus(1000, status);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);
  }
}

TEST(Regsvr32, RegistersWhatTheDllProvidesInTheProgramsViewWhenItExists) {
  TempMachine m;
  unregister(m, kWebPostProgId);
  const std::string dll = "C:\\Program Files\\VAZIDA\\Agent\\qWbPost.dll";
  const ProcessHandle h = m.os().processes().start("regsvr32.exe", "-s \"" + dll + "\"", true);
  ASSERT_TRUE(h.valid());
  // A wait of -1 means no time limit, and kObject0 shows that the process finished.
  EXPECT_EQ(m.os().processes().wait(h, -1), wait::kObject0);
  EXPECT_EQ(creationError(m, "qWbPost.WebPost"), 0);
  // The 32-bit regsvr32 of a 64-bit machine writes the class under WOW6432Node.
  RegistryStore raw(m.root() + "/registry.reg", true);
  RegKey k;
  EXPECT_EQ(raw.openKey(Hive::LocalMachine,
                        "SOFTWARE\\Classes\\WOW6432Node\\CLSID\\{5B1E6A2C-3F47-4D2B-9C61-"
                        "0A7E2B94D310}\\InprocServer32",
                        reg::kWow64_64Key, k),
            0);

  // A DLL that does not exist still gets a log line, with "module not found", and the log shows
  // both runs in order.
  const ProcessHandle missing = m.os().processes().start(
      "regsvr32.exe", "-s \"C:\\Program Files\\VAZIDA\\Agent\\nothing.dll\"", true);
  m.os().processes().wait(missing, -1);
  EXPECT_EQ(regsvr32Log(m),
            "regsvr32.exe -s \"" + dll +
                "\"\tregistered qWbPost.WebPost\r\n"
                "regsvr32.exe -s \"C:\\Program Files\\VAZIDA\\Agent\\nothing.dll\"\tmodule not "
                "found\r\n");
}

TEST(Regsvr32, IsListedUnderItsOwnNameWhileItRuns) {
  TempMachine m;
  // Any process carrying the machine and the built-in's name is that built-in to the machine.
  const std::string env1 = "ZOVODAV_MACHINE=" + m.root();
  const std::string env2 = "ZOVODAV_BUILTIN=regsvr32.exe";
  // The child keeps only the two variables that mark it as the machine's regsvr32, so the reader
  // should list it under that image name even though it runs sleep.
  const pid_t pid = ::fork();
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    char* envp[] = {const_cast<char*>(env1.c_str()), const_cast<char*>(env2.c_str()), nullptr};
    ::execve("/bin/sleep", argv, envp);
    ::_exit(127);
  }
  MachineProcessReader reader(m.root());
  std::optional<MachineProcess> p;
  // Polls until the reader reports the built-in's name, giving up after 100000 tries. The child is
  // killed and reaped before any ASSERT, so a failed assertion cannot leave a stray process
  // behind.
  for (int i = 0; i < 100000 && !(p && p->imageName == "regsvr32.exe"); ++i) p = reader.find(pid);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->imageName, "regsvr32.exe");
}

TEST(RegisteDLL, WaitsOneSecondPlusOneForEachRegistration) {
  struct Row {
    const char* name;
    bool unregisterWebPost;
    int64_t sleptMs;
  };
  // RegisteDLL sleeps 1000 ms, plus 1000 ms for each registration it performs. With the web post
  // unregistered it registers one and sleeps 2000 ms in total.
  const Row rows[] = {{"all registered", false, 1000}, {"web post registered now", true, 2000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    if (row.unregisterWebPost) unregister(m, kWebPostProgId);
    RegisteDLL(m.run());
    EXPECT_EQ(m.clock().sleptMs(), row.sleptMs);
    const auto records = m.logRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_THAT(records.back(),
                ::testing::ElementsAre("ModRegister", "RegisteDLL", "INFO",
                                       "DLL check completed Successfully.", "", "", ""));
  }
}

TEST(ParentFolderName, AsTheFileSystemObjectGivesIt) {
  // A trailing backslash is ignored, the parent of a top-level folder is the drive root "C:\", and
  // the drive root itself and an empty path have no parent.
  EXPECT_EQ(ParentFolderName("C:\\Windows\\system32"), "C:\\Windows");
  EXPECT_EQ(ParentFolderName("C:\\Windows\\system32\\"), "C:\\Windows");
  EXPECT_EQ(ParentFolderName("C:\\Windows"), "C:\\");
  EXPECT_EQ(ParentFolderName("C:\\"), "");
  EXPECT_EQ(ParentFolderName(""), "");
}

}  // namespace
}  // namespace zv
