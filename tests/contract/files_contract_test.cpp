// What the program relies on from any backend's Files, in Windows terms only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contract/backends.h"
#include "util/errors.h"

namespace zv::test {
namespace {

// Each test gets a fresh Backend and, before its body, the folder C:\Contract\Data holding
// Notes.txt with "kept\r\n".
template <typename Backend>
class FilesContract : public ::testing::Test {
 protected:
  FilesContract() {
    files().createFolderTree("C:\\Contract\\Data");
    files().writeText("C:\\Contract\\Data\\Notes.txt", "kept\r\n");
  }
  Files& files() { return machine_.os().files(); }

 private:
  Backend machine_;
};
// Runs every test once per type listed in Backends.
TYPED_TEST_SUITE(FilesContract, Backends);

TYPED_TEST(FilesContract, WindowsSpellingsOfAPathReachTheSameFile) {
  struct Row {
    const char* name;
    const char* path;
  };
  // Every spelling must reach Notes.txt. The folder Missing does not exist, so ".." has to be
  // resolved in the path text before any lookup.
  const Row rows[] = {
      {"as written", "C:\\Contract\\Data\\Notes.txt"},
      {"any case", "c:\\CONTRACT\\data\\NOTES.TXT"},
      {"dot-dot", "C:\\Contract\\Missing\\..\\Data\\Notes.txt"},
      {"dot", "C:\\Contract\\.\\Data\\Notes.txt"},
      {"dot-dot above the root stays at the root", "C:\\..\\Contract\\Data\\Notes.txt"},
      {"forward slashes", "C:/Contract/Data/Notes.txt"},
      {"doubled separators", "C:\\\\Contract\\Data\\\\Notes.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(this->files().fileExists(row.path));
    EXPECT_EQ(this->files().readAll(row.path), "kept\r\n");
  }
}

TYPED_TEST(FilesContract, DrivesAndFoldersExistAsTheMachineHasThem) {
  struct Row {
    const char* name;
    const char* path;
    bool folder;
  };
  // A relative path is reported as no folder even though C:\Contract\Data exists.
  const Row rows[] = {
      {"system drive", "C:\\", true},
      {"system folder", "C:\\Windows\\system32", true},
      {"Z: is the host's root", "Z:\\", true},
      {"a drive the machine lacks", "Q:\\", false},
      {"a file is no folder", "C:\\Contract\\Data\\Notes.txt", false},
      {"a relative path", "Contract\\Data", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(this->files().folderExists(row.path), row.folder) << row.name;
  }
}

TYPED_TEST(FilesContract, FailuresRaiseVbFileErrors) {
  Files& f = this->files();
  struct Row {
    const char* name;
    int number;
    std::function<void()> call;
  };
  // A relative path counts as a missing path, not a missing file, even for a read.
  const std::vector<Row> rows = {
      {"read, relative path", err::kPathNotFound, [&] { f.readAll("Contract\\Data\\Notes.txt"); }},
      {"read, missing file", err::kFileNotFound, [&] { f.readAll("C:\\Contract\\Data\\No.txt"); }},
      {"list, missing folder", err::kPathNotFound, [&] { f.listFolder("C:\\Contract\\No"); }},
      {"create, existing folder", err::kFileAlreadyExists,
       [&] { f.createFolder("C:\\Contract\\Data"); }},
      {"create, missing parent", err::kPathNotFound, [&] { f.createFolder("C:\\No\\Sub"); }},
      {"delete, missing file", err::kFileNotFound,
       [&] { f.deleteFile("C:\\Contract\\Data\\No.txt"); }},
      {"append, missing folder", err::kPathNotFound,
       [&] { f.appendText("C:\\Contract\\No\\log.txt", "x"); }},
  };
  // raised gives 0 when the call returns, so a call that fails to raise shows as 0 against the
  // expected number.
  for (const Row& row : rows) EXPECT_EQ(raised(row.call), row.number) << row.name;
}

TYPED_TEST(FilesContract, NewNamesKeepTheirCaseAndWritesReplaceWhole) {
  Files& f = this->files();
  // The three writes use three spellings of one name. The listing must keep the first spelling,
  // MiXeD.txt.
  f.writeText("C:\\Contract\\Data\\MiXeD.txt", "a long first text");
  f.writeText("c:\\contract\\data\\mixed.TXT", "short");
  f.appendText("C:\\Contract\\Data\\MIXED.txt", "+more");
  std::vector<std::string> names;
  for (const FileInfo& info : f.listFolder("C:\\Contract\\Data")) names.push_back(info.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MiXeD.txt", "Notes.txt"}));
  // writeText replaced the whole first text instead of overwriting its start, and appendText added
  // to the end.
  EXPECT_EQ(f.readAll("C:\\Contract\\Data\\MiXeD.txt"), "short+more");
  // "short+more" is 5 + 5 = 10 bytes.
  EXPECT_EQ(f.fileInfo("C:\\Contract\\Data\\MiXeD.txt").size, 10u);
}

}  // namespace
}  // namespace zv::test
