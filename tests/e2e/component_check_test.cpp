// The component check of a deployment run through the real binary, and the libraries a run
// maps only when it creates a component that needs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "e2e/e2e_support.h"
#include "platform/emulated/registry_store.h"

namespace zv::e2e {
namespace {

std::string fixture(const std::string& name) {
  return readFile(std::string(ZOVODAV_SOURCE_DIR) + "/tests/fixtures/schedule/" + name);
}

// Monday 2 March 2026 23:30, inside the fixture policy's window: the gate lets the run on.
constexpr char kInsideWindow[] = "2026-03-02 23:30:00";
// Noon is before the window's 22:00 start, so the gate refuses the run.
constexpr char kOutsideWindow[] = "2026-03-02 12:00:00";

void admitRuns(Machine& m) {
  writeFile(m.programFolderHost() + "/MSUpd.xml", fixture("policy-weekly-past-midnight.xml"));
  // Dt is the run's date, and the counters sit below the limit, so a run inside the window is
  // admitted.
  writeFile(m.programFolderHost() + "/SchPatch.ini",
            "[SchTime]\r\nDt=2026-3-2\r\nFTIME=22:00\r\nToTime=02:00\r\nSchDepCounter=3\r\n"
            "DepCounter=0\r\nInstallTillCurrent=0\r\n");
}

void unregister(Machine& m, const std::string& progId) {
  // The test opens the emulated registry's file directly and deletes the default value of the
  // ProgID's CLSID key, so creating that component fails as not registered.
  RegistryStore reg(m.root() + "/registry.reg", true);
  RegKey k;
  ASSERT_EQ(reg.openKey(Hive::LocalMachine, "SOFTWARE\\Classes\\" + progId + "\\CLSID", 0, k), 0);
  ASSERT_EQ(reg.deleteValue(k, ""), 0);
}

// Module, procedure, level and message of the records from the OS detection on.
std::vector<std::string> fromRegistration(const Machine& m) {
  std::vector<std::string> out;
  bool on = false;
  for (const auto& r : m.records(kDeployLog)) {
    // on turns true at the first ModRegister record and stays true.
    on = on || r.at(0) == "ModRegister";
    // Records come as level|message, with |detail added only when field 4 is set.
    if (on) out.push_back(r.at(2) + "|" + r.at(3) + (r.at(4).empty() ? "" : "|" + r.at(4)));
  }
  return out;
}

TEST(ComponentCheck, RegistersWhatItCanAndEndsTheRunOnWhatItCannot) {
  const std::string agent = "C:\\Program Files\\VAZIDA\\Agent\\";
  struct Row {
    const char* name;
    std::function<void(Machine&)> arrange;
    std::vector<std::string> records;  // from the first ModRegister record on
    std::string regsvr32;              // what the built-in regsvr32 was asked to do
  };
  const std::string success = "INFO|DLL check completed Successfully.";
  const std::string stopped = "INFO|Application stopped.";
  // The regsvr32 column is the built-in regsvr32's trace: the silent -s call with the quoted DLL
  // path, a tab, then its outcome. An empty column means it was never called; a directory in place
  // of qDwnJob.dll gives a creation error other than not registered.
  const Row rows[] = {
      {"all five registered", [](Machine&) {}, {success}, ""},
      {"web post unregistered, its DLL present",
       [](Machine& m) { unregister(m, "qWbPost.WebPost"); },
       {success},
       "regsvr32.exe -s \"" + agent + "qWbPost.dll\"\tregistered qWbPost.WebPost\r\n"},
      {"zip DLL missing",
       [](Machine& m) {
         unregister(m, "ChilkatZip2.Chilkatzip2");
         std::filesystem::remove(m.installationHost() + "/Chilkatzip2.dll");
       },
       {"ERROR|Could Not Register.|" + agent + "Chilkatzip2.dll", stopped},
       "regsvr32.exe -s \"" + agent + "Chilkatzip2.dll\"\tmodule not found\r\n"},
      {"a creation error other than not registered is ignored",
       [](Machine& m) {
         std::filesystem::remove(m.installationHost() + "/qDwnJob.dll");
         std::filesystem::create_directory(m.installationHost() + "/qDwnJob.dll");
       },
       {success},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    admitRuns(m);
    row.arrange(m);
    m.run({"AUTODEPLOY"}, kInsideWindow);
    const auto got = fromRegistration(m);
    ASSERT_GE(got.size(), row.records.size());
    // Only the leading records are compared; the last one is checked apart.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + row.records.size()), row.records);
    EXPECT_EQ(got.back(), stopped);
    const std::string trace = m.root() + "/regsvr32.log";
    // A missing trace file counts as empty.
    EXPECT_EQ(fileExists(trace) ? readFile(trace) : "", row.regsvr32);
  }
}

TEST(ComponentCheck, AWindowsFolderThatDoesNotExistEndsTheRun) {
  Machine m;
  admitRuns(m);
  std::string ini = readFile(m.root() + "/machine.ini");
  // 27 is the length of "WindowsDirectory=C:\Windows": 17 characters for the key and 10 for the
  // path.
  ini.replace(ini.find("WindowsDirectory=C:\\Windows"), 27, "WindowsDirectory=C:\\NoSuch");
  writeFile(m.root() + "/machine.ini", ini);
  m.run({"AUTODEPLOY"}, kInsideWindow);
  EXPECT_THAT(fromRegistration(m), ::testing::ElementsAre("ERROR|Could not retrieve Windows path.",
                                                          "INFO|Application stopped."));
}

bool mentions(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

TEST(OptionalLibraries, ARefusedRunLoadsNoneOfTheComponentLibraries) {
  Machine m;
  admitRuns(m);
  // LD_DEBUG=files makes the glibc loader write each library it loads to stderr.
  const RunResult refused = m.run({"AUTODEPLOY"}, kOutsideWindow, {"LD_DEBUG=files"});
  // libpugixml in the output shows the trace works, so the missing names below were really not
  // loaded.
  EXPECT_TRUE(mentions(refused.err, "libpugixml")) << "LD_DEBUG shows no loading at all";
  EXPECT_FALSE(mentions(refused.err, "libcurl"));
  EXPECT_FALSE(mentions(refused.err, "libzip"));
  EXPECT_FALSE(mentions(refused.err, "libcrypto"));

  // A run that creates the components loads them then.
  const RunResult admitted = m.run({"AUTODEPLOY"}, kInsideWindow, {"LD_DEBUG=files"});
  // These libraries are mapped only once the admitted run creates its components.
  EXPECT_TRUE(mentions(admitted.err, "libcurl.so.4"));
  EXPECT_TRUE(mentions(admitted.err, "libzip.so.4"));
  EXPECT_TRUE(mentions(admitted.err, "libcrypto.so.3"));
}

}  // namespace
}  // namespace zv::e2e
