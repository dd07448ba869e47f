// `zovodav-machine ini` against the cases the profile API passes on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/machine_views_support.h"

namespace zv::e2e {
namespace {

// The Windows path handed to the tool; `m.host` maps the same path to where the test writes and
// reads it on the host.
constexpr char kFile[] = "C:\\Temp\\profile.ini";

// Prepends the verb `ini` and `@`, so each row lists only the subcommand and its operands; `args`
// is taken by value, so the caller's vector is left as it was.
RunResult ini(const Machine& m, std::vector<std::string> args) {
  args.insert(args.begin(), {"ini", "@"});
  return machineTool(m, args);
}

// One file holds the edge cases: a line before any section, a header with spaces and trailing
// text, a comment, a repeated key, quoted values, a line without `=`, and a second `[sect]` header
// whose keys are never found.
TEST(MachineIni, GetReturnsWhatTheBufferHolds) {
  Machine m;
  std::filesystem::create_directories(m.host("C:\\Temp"));
  writeFile(m.host(kFile),
            "junk=before-any-section\r\n"
            "  [ Sect ] trailing text\r\n"
            "; comment=1\r\n"
            " Key1 =  value one\r\n"
            "key1=second\r\n"
            "KEY2=\"  quoted  \"\r\n"
            "k3='single'\r\n"
            "k4=\"mismatch'\r\n"
            "lonely line\r\n"
            "k5=a=b\r\n"
            "[sect]\r\n"
            "key6=in duplicate section\r\n"
            "[section1]\r\n"
            "name1=val1\r\n"
            "name2=\"val2\"\r\n");
  // One lookup: the section, key and optional `--size` operands, and the text expected on stdout
  // without its newline.
  struct Row {
    std::vector<std::string> args;  // after "get FILE"
    std::string out;
  };
  // Worked cases: the first `key1` wins over `key1=second`; quotes are stripped only when both
  // ends match, so `k4` keeps them; `--size 5` on `value one` gives `valu`, since the size counts
  // a terminating null and leaves at most size-1 characters; sizes 1 and 0 give nothing.
  const Row rows[] = {
      {{"sect", "key1"}, "value one"},
      {{"SECT", "KEY2"}, "  quoted  "},
      {{"sect", "k3"}, "single"},
      {{"sect", "k4"}, "\"mismatch'"},
      {{"sect", "k5"}, "a=b"},
      {{"sect", "key6"}, ""},
      {{"sect", "junk"}, ""},
      {{"sect", ""}, ""},
      {{"sect", "key1", "--size", "5"}, "valu"},
      {{"section1", "name1"}, "val1"},
      {{"section1", "NaMe1"}, "val1"},
      {{" section1 ", " name1 "}, "val1"},
      {{"section1", "name2"}, "val2"},
      {{"section1", "name1", "--size", "4"}, "val"},
      {{"section1", "name1", "--size", "5"}, "val1"},
      {{"section1", "name1", "--size", "1"}, ""},
      {{"section1", "name1", "--size", "0"}, ""},
      {{"section1", "missing"}, ""},
      {{"missing", "name1"}, ""},
  };
  // Every row, even one that finds nothing, must exit 0 and print its value followed by one
  // newline.
  for (const Row& row : rows) {
    std::vector<std::string> args = {"get", kFile};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // Each row has at least a section and a key, so `args[0]` and `args[1]` always exist.
    SCOPED_TRACE(row.args[0] + "/" + row.args[1]);
    const RunResult r = ini(m, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, row.out + "\n");
  }
  // A file that does not exist reads like a missing key: an empty line on stdout.
  EXPECT_EQ(ini(m, {"get", "C:\\Temp\\missing.ini", "s", "k"}).out, "\n");
}

// The steps run in order on one file, and each one checks the file's complete bytes, so every step
// depends on what the steps before it left.
TEST(MachineIni, WritesAsWritePrivateProfileString) {
  Machine m;
  // The host path is for reading the bytes back; the Windows path is for the tool.
  const std::string host = m.host("C:\\Temp") + "/written.ini";
  const std::string file = "C:\\Temp\\written.ini";
  std::filesystem::create_directories(m.host("C:\\Temp"));
  struct Step {
    std::vector<std::string> args;
    int exitCode;
    std::string after;  // the file's bytes afterwards
  };
  // A new section is appended at the end, and a new key goes after the last key of its own section
  // (`key3` lands before `[App2]`). Section names are trimmed, and matching ignores case while
  // keeping the stored spelling (`app1`/`KEY1` rewrites `key1` under `[App1]`).
  const Step steps[] = {
      {{"set", file, "App1", "key1", "string1"}, 0, "[App1]\r\nkey1=string1\r\n"},
      {{"set", file, "App1", "key2", "string2"}, 0, "[App1]\r\nkey1=string1\r\nkey2=string2\r\n"},
      {{"set", file, "App2", "key4", "string4"},
       0,
       "[App1]\r\nkey1=string1\r\nkey2=string2\r\n[App2]\r\nkey4=string4\r\n"},
      {{"set", file, "App1", "key3", "string3"},
       0,
       "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"},
      {{"set", file, " App3 ", "key5", ""},
       0,
       "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
       "[App3]\r\nkey5=\r\n"},
      {{"set", file, "app1", "KEY1", "changed"},
       0,
       "[App1]\r\nkey1=changed\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
       "[App3]\r\nkey5=\r\n"},
      // A deleted key leaves its section; a deleted section goes with its keys.
      {{"delete", file, "App3", "key5"},
       0,
       "[App1]\r\nkey1=changed\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
       "[App3]\r\n"},
      {{"delete", file, "App3", "absent"},
       0,
       "[App1]\r\nkey1=changed\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
       "[App3]\r\n"},
      {{"delete", file, "App2"},
       0,
       "[App1]\r\nkey1=changed\r\nkey2=string2\r\nkey3=string3\r\n[App3]\r\n"},
  };
  for (const Step& s : steps) {
    // A section delete has no key operand, so the key part of the trace is left empty.
    SCOPED_TRACE(s.args[0] + " " + s.args[2] + " " + (s.args.size() > 3 ? s.args[3] : ""));
    const RunResult r = ini(m, s.args);
    EXPECT_EQ(r.exitCode, s.exitCode) << r.err;
    EXPECT_EQ(readFile(host), s.after);
  }

  // Comments in a deleted section stay.
  writeFile(host, ";comment0\r\n[s]\r\n;comment1\r\nk=v\r\n[s2]\r\n;comment2\r\n");
  EXPECT_EQ(ini(m, {"delete", file, "s"}).exitCode, 0);
  EXPECT_EQ(ini(m, {"delete", file, "s2"}).exitCode, 0);
  // Only the section headers and key lines are removed; the comment lines from both sections
  // remain in their order.
  EXPECT_EQ(readFile(host), ";comment0\r\n;comment1\r\n;comment2\r\n");

  // A name without a path is in the Windows directory, as for the API.
  EXPECT_EQ(ini(m, {"set", "win1.tmp", "section1", "name1", "val1"}).exitCode, 0);
  // The same call with a bare name has to land in the host folder that stands for `C:\Windows`.
  EXPECT_EQ(readFile(m.host("C:\\Windows") + "/win1.tmp"), "[section1]\r\nname1=val1\r\n");
  EXPECT_EQ(ini(m, {"get", "win1.tmp", "section1", "name1"}).out, "val1\n");
}

// Failed writes exit 1 with a code in parentheses in the message, and usage errors exit 2. Every
// message is a single line, and no case may create a file anywhere under the machine's root.
TEST(MachineIni, AFalseWriteIsExitOneAndUsageIsTwo) {
  Machine m;
  // A snapshot of every file under the root, compared after all rows to prove nothing was written.
  const auto before = folderFiles(m.root());
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  const Row rows[] = {
      {{"set", "C:\\NoSuchFolder\\a.ini", "s", "k", "v"}, 1, "(3)"},
      {{"set", "", "s", "k", "v"}, 1, "(5)"},
      {{"set", "C:\\Windows", "s", "k", "v"}, 1, "(5)"},
      {{"get", "C:\\a.ini", "s"}, 2, "wrong operands"},
      {{"set", "C:\\a.ini", "s", "k"}, 2, "wrong operands"},
      {{"delete", "C:\\a.ini"}, 2, "wrong operands"},
      {{"put", "C:\\a.ini", "s", "k", "v"}, 2, "unknown verb"},
      {{"get", "C:\\a.ini", "s", "k", "--size", "-1"}, 2, "--size"},
      {{"get", "C:\\a.ini", "s", "k", "--size"}, 2, "--size"},
      {{"set", "C:\\a.ini", "s", "k", "v", "--size", "3"}, 2, "--size"},
  };
  // `args[1]` exists in every row, even if it is an empty path.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const RunResult r = ini(m, row.args);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    // This passes only when the first newline is the last character; the `says` check above
    // already requires `err` to be non-empty.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
  }
  EXPECT_EQ(folderFiles(m.root()), before);
}

}  // namespace
}  // namespace zv::e2e
