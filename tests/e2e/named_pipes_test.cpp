// Files of the machine that are not regular files: the run never waits on them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"

namespace zv::e2e {
namespace {

constexpr char kAt[] = "2026-03-02 10:00:00";

// A named pipe nobody writes to: opening it for reading the ordinary way waits for ever. The
// run is ended after 120 s by runProcess, which fails the row instead of hanging the suite.
TEST(NamedPipes, StandingInForMachineFilesNeverHoldTheRunUp) {
  struct Row {
    const char* name;
    const char* file;  // relative to the machine root
    bool agentFound;   // the run gets as far as its activity log
  };
  const Row rows[] = {
      {"activity log", "LOG", true},
      {"registry", "registry.reg", false},
      {"configuration key", "secrets/config.key", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Machine m;
    const std::string path =
        std::string(row.file) == "LOG" ? m.logHost(kDeployLog) : m.root() + "/" + row.file;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    const RunResult r = m.run({"AUTODEPLOY"}, kAt);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
    if (std::string(row.file) != "LOG") {
      EXPECT_EQ(fileExists(m.logHost(kDeployLog)), row.agentFound);
    }
  }
}

TEST(UnreadableRegistry, IsNamedInOneLineOnStderr) {
  Machine m;
  const std::string junk("\x00\xff\xfe\x01[\x00garbage\r\n\x80\x81", 18);
  writeFile(m.root() + "/registry.reg", junk);
  const RunResult r = m.run({"AUTODEPLOY"}, kAt);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("registry.reg"), std::string::npos) << r.err;
  EXPECT_FALSE(fileExists(m.logHost(kDeployLog))) << "the agent is not found";
}

}  // namespace
}  // namespace zv::e2e
