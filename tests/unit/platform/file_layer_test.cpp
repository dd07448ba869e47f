#include "platform/emulated/file_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "util/errors.h"

namespace zv {
namespace {

// A named pipe where a file is expected must not block the program (nobody writes to it): each
// call fails as for a file it may not open, at once. A hang is ended by the test's time-out.
TEST(FileLayer, NamedPipesAreRefusedWithoutWaiting) {
  test::TempFolder machine("zv-files");
  std::filesystem::create_directories(machine.path() + "/drive_c/Logs");
  ASSERT_EQ(::mkfifo((machine.path() + "/drive_c/Logs/run.log").c_str(), 0600), 0);
  const PathMap paths(machine.path());
  int lastError = 0;
  EmulatedFiles files(paths, [&](int code) { lastError = code; });
  const std::string pipe = "C:\\Logs\\run.log";

  struct Row {
    const char* name;
    std::function<void()> call;
    int number;
    int lastError;
  };
  const std::vector<Row> rows = {
      {"append (the activity log)", [&] { files.appendText(pipe, "record\r\n"); },
       err::kPermissionDenied, win32::kAccessDenied},
      {"read", [&] { files.readAll(pipe); }, err::kFileNotFound, win32::kFileNotFound},
      {"read lines", [&] { files.forEachLine(pipe, [](const std::string&) { return true; }); },
       err::kFileNotFound, win32::kFileNotFound},
      {"copy from", [&] { files.copyFile(pipe, "C:\\Logs\\copy.log"); }, err::kFileNotFound,
       win32::kFileNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lastError = 0;
    try {
      row.call();
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), row.number);
    }
    EXPECT_EQ(lastError, row.lastError);
  }
  EXPECT_FALSE(files.fileExists(pipe));
}

}  // namespace
}  // namespace zv
