/*
 * Checks that an atomic replace ignores whatever already sits at the temporary name it would try
 * first, which is the target name plus ".tmp-", the process id and "-1". In each row that name
 * holds either a link to a host file, a dangling link or a plain file. The replace must still
 * leave a regular file holding the new bytes. The link target must be unchanged or still absent,
 * and the planted entry must be left exactly as it was.
 */
#include "platform/emulated/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_folder.h"

namespace zv {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Whatever lies under the name the writer tries first (a link to a host file outside the
// machine, a link to nothing yet, someone's file) is neither written through nor taken over.
TEST(AtomicFile, WhatLiesUnderTheTemporaryNameIsLeftAlone) {
  struct Row {
    const char* name;
    bool link;
    bool targetExists;
  };
  const Row rows[] = {
      {"link to a host file", true, true},
      {"dangling link", true, false},
      {"someone's file", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempFolder machine("zv-atomic");
    test::TempFolder host("zv-host");
    const std::string file = machine.path() + "/registry.reg";
    const std::string target = host.path() + "/passwd";
    // This is the name the writer is expected to try first, so planting something here tests that
    // the writer neither follows it nor replaces it.
    const std::string planted = file + ".tmp-" + std::to_string(::getpid()) + "-1";
    writeFile(file, "old");
    if (row.targetExists) writeFile(target, "host file");
    if (row.link) {
      ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    } else {
      writeFile(planted, "theirs");
    }

    ASSERT_EQ(replaceFileAtomically(file, "new"), 0);
    struct stat st {};
    // lstat is used, not stat, so a symlink left at the file's own name would show as not regular
    // instead of being followed.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(std::filesystem::exists(target), row.targetExists);
    if (row.targetExists) {
      EXPECT_EQ(readFile(target), "host file");
    }
    if (row.link) {
      EXPECT_TRUE(std::filesystem::is_symlink(planted));
    } else {
      EXPECT_EQ(readFile(planted), "theirs");
    }
  }
}

}  // namespace
}  // namespace zv
