// `zovodav-machine reg` against the cases reg.exe passes on Windows, read back the way the
// program reads the registry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/machine_views_support.h"
#include "platform/emulated/reg_file.h"
#include "util/codepage.h"

namespace zv::e2e {
namespace {

// A key path relative to the current-user hive, used with the platform API directly.
constexpr char kBase[] = "Software\\Wine\\reg_test";
// The short hive form passed to the tool; `kFull` is the long form the tool prints.
const std::string kKey = std::string("HKCU\\") + kBase;
const std::string kFull = std::string("HKEY_CURRENT_USER\\") + kBase;

// Builds a string of exactly the literal's bytes without its terminating null, embedded nulls
// included, e.g. `bytes("a\0")` is the two bytes `a` and a null. A `const char*` constructor would
// stop at the first null.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// The low `n` bytes of `v`, least significant first; e.g. `le(0x123, 4)` gives 0x23, 0x01, 0x00,
// 0x00.
std::string le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

// `a` is taken by value and returned with `b` appended, so callers can pass a braced list as the
// prefix.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A failing row passes only its arguments and status; the defaults leave `name` null, `type` 0 and
// `data` empty, which the test never reads for a failed row.
struct AddRow {
  AddRow(std::vector<std::string> a, int status, const char* valueName = nullptr,
         uint32_t valueType = 0, std::string valueData = "")
      : args(std::move(a)),
        data(std::move(valueData)),
        name(valueName),
        exitCode(status),
        type(valueType) {}

  // Everything that follows `reg @ add KEY` on the command line.
  std::vector<std::string> args;  // after "reg @ add KEY"
  // The exact bytes expected in the stored value.
  std::string data;
  const char* name;  // the value to read back after success
  int exitCode;
  // The registry type number expected on read-back.
  uint32_t type;
};

// The rows run in order against one machine. A failed row must print a single-line error and leave
// `registry.reg` byte-for-byte unchanged; a successful row is read back through the platform and
// compared by type and data.
TEST(MachineReg, AddStoresWhatRegExeStores) {
  Machine m;
  // Worked cases: `bin4` has 11 digits, so the first `D` becomes 0x0d and the rest pair up;
  // `dword6` "0123" is decimal 123; 4294967296 is one past the 32-bit range; "-1" is accepted for
  // a QWORD as all ones but refused for a DWORD. With `/s` the separator is one character; empty
  // items fail except a single trailing one, as in `multi11`. In `multi19` the `\0` is literal
  // text, and `Test3` keeps type 5 with little-endian data.
  const AddRow rows[] = {
      // Without a name the default value is set, to an empty string without data.
      {{"/f"}, 0, "", reg::kSz, bytes("\0")},
      {{"/t", "REG_DWORD", "/d", "0x5", "/f"}, 0, "", reg::kDword, le(5, 4)},
      {{"/v", "Test", "/t", "REG_SZ", "/d", "Just me here", "/f"},
       0,
       "Test",
       reg::kSz,
       bytes("Just me here\0")},
      // REG_NONE data is reg.exe's own wide text.
      {{"/t", "REG_NONE", "/d", "Test", "/f"}, 0, "", reg::kNone, bytes("T\0e\0s\0t\0\0\0")},
      {{"/v", "none1", "/t", "REG_NONE", "/f"}, 0, "none1", reg::kNone, bytes("\0\0")},
      {{"/v", "string\\04", "/t", "REG_SZ", "/d", "Value", "/f"},
       0,
       "string\\04",
       reg::kSz,
       bytes("Value\0")},
      {{"/v", "string5", "/d", "foo\\0bar", "/f"}, 0, "string5", reg::kSz, bytes("foo\\0bar\0")},
      {{"/v", "count/up", "/d", "one/two/three", "/f"},
       0,
       "count/up",
       reg::kSz,
       bytes("one/two/three\0")},
      {{"/v", "\\foo\\bar", "/f"}, 0, "\\foo\\bar", reg::kSz, bytes("\0")},
      {{"/v", "expand0", "/t", "REG_EXpand_sz", "/d", "dead%PATH%beef", "/f"},
       0,
       "expand0",
       reg::kExpandSz,
       bytes("dead%PATH%beef\0")},
      {{"/v", "bin0", "/t", "REG_BINARY", "/f"}, 0, "bin0", reg::kBinary, ""},
      {{"/v", "bin1", "/t", "REG_BINARY", "/f", "/d", "0xDeAdBeEf"}, 1},
      {{"/v", "bin2", "/t", "REG_BINARY", "/f", "/d", "x01"}, 1},
      {{"/v", "bin3", "/t", "REG_BINARY", "/f", "/d", "01x"}, 1},
      // An odd count of digits: the first one stands alone.
      {{"/v", "bin4", "/t", "REG_BINARY", "/f", "/d", "DeAdBeEf0DD"},
       0,
       "bin4",
       reg::kBinary,
       "\x0d\xea\xdb\xee\xf0\xdd"},
      {{"/v", "bin6", "/t", "REG_BINARY", "/f", "/d"}, 1},
      {{"/ve", "/t", "REG_DWORD", "/f"}, 1},
      {{"/v", "dword1", "/t", "REG_DWORD", "/f"}, 1},
      {{"/v", "dword2", "/t", "REG_DWORD", "/d", "zzz", "/f"}, 1},
      {{"/v", "dword3", "/t", "REG_DWORD", "/d", "deadbeef", "/f"}, 1},
      {{"/v", "dword4", "/t", "REG_DWORD", "/d", "123xyz", "/f"}, 1},
      {{"/v", "dword5", "/t", "reg_dword", "/d", "12345678", "/f"},
       0,
       "dword5",
       reg::kDword,
       le(12345678, 4)},
      {{"/v", "dword6", "/t", "REG_DWORD", "/D", "0123", "/f"},
       0,
       "dword6",
       reg::kDword,
       le(123, 4)},
      {{"/v", "dword7", "/t", "reg_dword", "/d", "0xabcdefg", "/f"}, 1},
      {{"/v", "dword8", "/t", "REG_dword", "/d", "0xdeadbeef", "/f"},
       0,
       "dword8",
       reg::kDword,
       le(0xdeadbeef, 4)},
      {{"/t", "REG_DWORD", "/v", "dword9", "/f", "/d", "-1"}, 1},
      {{"/t", "REG_DWORD", "/v", "dword10", "/f", "/d", "-0x1"}, 1},
      {{"/v", "dword11", "/t", "REG_dword", "/d", "0x01ffffffff", "/f"}, 1},
      {{"/v", "dword12", "/t", "REG_DWORD", "/d", "0xffffffff", "/f"},
       0,
       "dword12",
       reg::kDword,
       le(0xffffffff, 4)},
      {{"/v", "dword13", "/t", "REG_DWORD", "/d", "00x123", "/f"}, 1},
      {{"/v", "dword14", "/t", "REG_DWORD", "/d", "0X123", "/f"},
       0,
       "dword14",
       reg::kDword,
       le(0x123, 4)},
      {{"/v", "dword15", "/t", "REG_DWORD", "/d", "4294967296", "/f"}, 1},
      {{"/v", "DWORD_LE", "/t", "REG_DWORD_LITTLE_ENDIAN", "/d", "456", "/f"},
       0,
       "DWORD_LE",
       reg::kDword,
       le(456, 4)},
      // Big-endian in name only, on every Windows.
      {{"/v", "Test3", "/t", "REG_DWORD_BIG_ENDIAN", "/d", "456", "/f"}, 0, "Test3", 5, le(456, 4)},
      {{"/v", "Test2", "/t", "REG_DWORD_BIG_ENDIAN", "/f"}, 1},
      {{"/v", "qword1", "/t", "REG_QWORD", "/f"}, 0, "qword1", reg::kQword, le(0, 8)},
      {{"/v", "qword2", "/t", "REG_QWORD", "/d", "zzz", "/f"}, 1},
      {{"/t", "REG_QWORD", "/v", "qword9", "/f", "/d", "-1"},
       0,
       "qword9",
       reg::kQword,
       le(~0ull, 8)},
      {{"/t", "REG_QWORD", "/v", "qword10", "/f", "/d", "-0x1"}, 1},
      {{"/v", "qword11", "/t", "REG_qword", "/d", "0x01ffffffffffffffff", "/f"}, 1},
      {{"/v", "qword12", "/t", "REG_QWORD", "/d", "0xffffffffffffffff", "/f"},
       0,
       "qword12",
       reg::kQword,
       le(~0ull, 8)},
      {{"/v", "qword15", "/t", "REG_QWORD", "/d", "18446744073709551616", "/f"}, 1},
      {{"/v", "multi0", "/t", "REG_MULTI_SZ", "/d", "three\\0little\\0strings", "/f"},
       0,
       "multi0",
       reg::kMultiSz,
       bytes("three\0little\0strings\0\0")},
      {{"/t", "REG_MULTI_SZ", "/v", "multi1", "/s", "#", "/d", "three#little#strings", "/f"},
       0,
       "multi1",
       reg::kMultiSz,
       bytes("three\0little\0strings\0\0")},
      {{"/t", "REG_MULTI_SZ", "/v", "multi2", "/d", "", "/f"},
       0,
       "multi2",
       reg::kMultiSz,
       bytes("\0")},
      {{"/t", "REG_MULTI_SZ", "/v", "multi5", "/s", "#randomgibberish", "/d", "a#b", "/f"}, 1},
      {{"/t", "REG_MULTI_SZ", "/v", "multi6", "/s", "\\0", "/d", "a\\0b", "/f"}, 1},
      {{"/t", "REG_MULTI_SZ", "/v", "multi7", "/s", "", "/d", "a#b", "/f"}, 1},
      {{"/t", "REG_MULTI_SZ", "/v", "multi8", "/s", "#", "/d", "##", "/f"}, 1},
      {{"/t", "REG_MULTI_SZ", "/v", "multi9", "/s", "#", "/d", "two##strings", "/f"}, 1},
      {{"/t", "REG_MULTI_SZ", "/v", "multi10", "/s", "#", "/d", "#a", "/f"}, 1},
      {{"/t", "REG_MULTI_SZ", "/v", "multi11", "/s", "#", "/d", "a#", "/f"},
       0,
       "multi11",
       reg::kMultiSz,
       bytes("a\0\0")},
      {{"/v", "multi13", "/t", "REG_MULTI_SZ", "/f", "/s"}, 1},
      {{"/v", "multi14", "/t", "REG_MULTI_SZ", "/d", "\\0a", "/f"}, 1},
      {{"/v", "multi16", "/t", "REG_MULTI_SZ", "/d", "two\\0\\0strings", "/f"}, 1},
      {{"/v", "multi17", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "#", "/f"},
       0,
       "multi17",
       reg::kMultiSz,
       bytes("\0\0")},
      {{"/v", "multi19", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "two\\0#strings", "/f"},
       0,
       "multi19",
       reg::kMultiSz,
       bytes("two\\0\0strings\0\0")},
      // Syntax: a switch twice, a name-less /v, unknown switches, an empty type, two views.
      {{"/v", "Wine", "/t", "REG_DWORD", "/d", "0x1", "/v", "Test", "/f"}, 1},
      {{"/v", "dup2", "/t", "REG_DWORD", "/d", "123", "/f", "/d", "456"}, 1},
      {{"/f", "/f"}, 1},
      {{"/v", "Wine", "/ve"}, 1},
      {{"/d", "Test", "/f", "/v"}, 1},
      {{"/v", "invalid1", "/a"}, 1},
      {{"/v", "invalid3", "/"}, 1},
      {{"/v", "invalid4", "-"}, 1},
      {{"/v", "emptyType", "/t", "", "/d", "WineTest", "/f"}, 1},
      {{"/v", "abc", "/d", "123", "/f", "/reg:32", "/reg:64"}, 1},
  };
  // One platform handle serves every read-back in the loop.
  const std::unique_ptr<Platform> os = openPlatform(m);
  ASSERT_TRUE(os);
  for (const AddRow& row : rows) {
    std::string shown;
    // Joins the arguments into the trace so a failing row can be identified.
    for (const std::string& a : row.args) shown += a + " ";
    SCOPED_TRACE("reg add KEY " + shown);
    // Taken before the command so that a failed row can be shown to have changed nothing.
    const std::string before = readFile(m.root() + "/registry.reg");
    const RunResult r = machineTool(m, concat({"reg", "@", "add", kKey}, row.args));
    // ASSERT rather than EXPECT, because every later check for the row assumes this outcome.
    ASSERT_EQ(r.exitCode, row.exitCode) << r.err;
    if (row.exitCode != 0) {
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
      EXPECT_EQ(readFile(m.root() + "/registry.reg"), before);
      continue;
    }
    // reg.exe's success line, with its CRLF.
    EXPECT_EQ(r.out, "The operation completed successfully.\r\n");
    // Read from the 64-bit view, where the tool writes by default on this machine (as the view
    // test below shows); a null `name` is never used here because only successful rows reach this
    // point.
    const std::optional<RegValue> v =
        readValue(*os, Hive::CurrentUser, kBase, row.name, reg::kWow64_64Key);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, row.type);
    EXPECT_EQ(v->data, row.data);
  }

  // Without /f an existing value is overwritten only on a yes; no answer keeps it.
  const RunResult r = machineTool(m, {"reg", "@", "add", kKey, "/v", "Test", "/d", "other"});
  // Declining, or not answering, still exits 0.
  EXPECT_EQ(r.exitCode, 0);
  // The prompt must start the output, and nothing answers it.
  EXPECT_EQ(r.out.find("Value Test exists, overwrite(Yes/No)? "), 0u) << r.out;
  // The value still holds the data from the earlier `Test` row.
  EXPECT_EQ(readValue(*os, Hive::CurrentUser, kBase, "Test", 0)->data, bytes("Just me here\0"));
}

// Leading backslashes, a doubled backslash and a double trailing backslash are refused; one
// trailing backslash is accepted. Slashes and `://` are ordinary name characters, the long hive
// name works, and a hive alone, an unknown hive or HKU is refused.
TEST(MachineReg, KeyNamesAsRegExeTakesThem) {
  Machine m;
  struct Row {
    std::string key;
    int exitCode;
    // Null for a row that must fail and leave the registry file unchanged.
    const char* created;  // the key below kBase that then exists
  };
  const Row rows[] = {
      {"\\HKCU\\" + std::string(kBase) + "\\keytest0", 1, nullptr},
      {"\\\\HKCU\\" + std::string(kBase) + "\\keytest1", 1, nullptr},
      {kKey + "\\keytest2\\\\", 1, nullptr},
      {kKey + "\\keytest3\\", 0, "keytest3"},
      {kKey + "\\https://winehq.org", 0, "https://winehq.org"},
      {"HKEY_CURRENT_USER\\" + std::string(kBase) + "\\keytest4", 0, "keytest4"},
      {"hkcu\\" + std::string(kBase) + "\\a\\\\b", 1, nullptr},
      {"HKCU\\", 1, nullptr},
      {"HKEY_CURRENT_USER\\", 1, nullptr},
      {"HKXX\\Software", 1, nullptr},
      {"HKU\\.DEFAULT\\Software", 1, nullptr},
  };
  const std::unique_ptr<Platform> os = openPlatform(m);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const std::string before = readFile(m.root() + "/registry.reg");
    const RunResult r =
        machineTool(m, {"reg", "@", "add", row.key, "/v", "Value1", "/d", "foo", "/f"});
    ASSERT_EQ(r.exitCode, row.exitCode) << r.err;
    if (row.created == nullptr) {
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_EQ(readFile(m.root() + "/registry.reg"), before);
    } else {
      // The value written by the command must be readable under the created subkey.
      EXPECT_TRUE(
          readValue(*os, Hive::CurrentUser, std::string(kBase) + "\\" + row.created, "Value1", 0));
    }
  }
}

// The checks are cumulative on one machine: each stage adds values or keys and then checks
// reg.exe's exact layout, which is a blank line, the full key name, each value indented four
// spaces as name, type and data, and a closing blank line.
TEST(MachineReg, QueryShowsKeysValuesAndSubkeysAsRegExe) {
  Machine m;
  const std::unique_ptr<Platform> os = openPlatform(m);
  const std::string sub = std::string(kBase) + "\\subkey";
  const auto query = [&](const std::vector<std::string>& extra) {
    return machineTool(m, concat({"reg", "@", "query"}, extra));
  };

  // The key does not exist yet, so the query fails.
  EXPECT_EQ(query({kKey}).exitCode, 1);
  RunResult r;
  writeValue(*os, Hive::CurrentUser, kBase, "Test1", RegValue::text("Hello, World"));
  writeValue(*os, Hive::CurrentUser, kBase, "Test2", RegValue::dword(0x123));
  // The key now exists but the value does not, so the query still fails.
  EXPECT_EQ(query({kKey, "/v", "Missing"}).exitCode, 1);
  r = query({kKey, "/ve"});
  EXPECT_EQ(r.exitCode, 0);
  // An unset default value is still listed, as `(value not set)`, with exit 0.
  EXPECT_EQ(r.out, "\r\n" + kFull + "\r\n    (Default)    REG_SZ    (value not set)\r\n\r\n");
  r = query({kKey});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\r\n" + kFull + "\r\n    Test1    REG_SZ    Hello, World\r\n" +
                       "    Test2    REG_DWORD    0x123\r\n\r\n");
  r = query({kKey, "/v", "Test1"});
  EXPECT_EQ(r.out, "\r\n" + kFull + "\r\n    Test1    REG_SZ    Hello, World\r\n\r\n");

  writeValue(*os, Hive::CurrentUser, kBase, "Wine", RegValue::text("First instance"));
  writeValue(*os, Hive::CurrentUser, sub, "Test3", RegValue::text("Some string data"));
  writeValue(*os, Hive::CurrentUser, sub, "Test4", RegValue::dword(0xabc));
  r = query({kKey});
  // Without `/s`, subkeys follow the values as bare full names with no blank line after them.
  EXPECT_EQ(r.out,
            "\r\n" + kFull + "\r\n    Test1    REG_SZ    Hello, World\r\n" +
                "    Test2    REG_DWORD    0x123\r\n    Wine    REG_SZ    First instance\r\n" +
                "\r\n" + kFull + "\\subkey\r\n");
  r = query({kKey + "\\subkey", "/v", "Test4"});
  EXPECT_EQ(r.out, "\r\n" + kFull + "\\subkey\r\n    Test4    REG_DWORD    0xabc\r\n\r\n");

  writeValue(*os, Hive::CurrentUser, sub, "Wine", RegValue::text("Second instance"));
  const std::string recursive =
      "\r\n" + kFull + "\r\n    Test1    REG_SZ    Hello, World\r\n" +
      "    Test2    REG_DWORD    0x123\r\n    Wine    REG_SZ    First instance\r\n\r\n" + kFull +
      "\\subkey\r\n    Test3    REG_SZ    Some string data\r\n" +
      "    Test4    REG_DWORD    0xabc\r\n    Wine    REG_SZ    Second instance\r\n\r\n";
  EXPECT_EQ(query({kKey, "/s"}).out, recursive);
  // A trailing backslash on the key gives the same recursive output.
  EXPECT_EQ(query({kKey + "\\", "/s"}).out, recursive);
  r = query({kKey, "/v", "Wine", "/s"});
  EXPECT_EQ(r.exitCode, 0);
  // `/v` with `/s` lists only the matching values key by key, then a count footer.
  EXPECT_EQ(r.out, "\r\n" + kFull + "\r\n    Wine    REG_SZ    First instance\r\n\r\n" + kFull +
                       "\\subkey\r\n    Wine    REG_SZ    Second instance\r\n\r\n" +
                       "End of search: 2 match(es) found.\r\n");
  writeValue(*os, Hive::CurrentUser, sub, "", RegValue::text("Empty"));
  r = query({kKey + "\\subkey", "/ve"});
  EXPECT_EQ(r.out, "\r\n" + kFull + "\\subkey\r\n    (Default)    REG_SZ    Empty\r\n\r\n");

  // Subkeys only, listed as Windows lists them.
  const std::string only = std::string(kBase) + "\\only";
  // Created out of order and in mixed case; the listing below comes out case-insensitively sorted
  // as Subkey1, subkey2, subkey3.
  for (const char* k : {"subkey3", "Subkey1", "subkey2"}) {
    RegKey key;
    // `createKey` returns 0 on success.
    ASSERT_EQ(os->registry().createKey(Hive::CurrentUser, only + "\\" + k, 0, key), 0);
  }
  EXPECT_EQ(query({kKey + "\\only"}).out, "\r\n" + kFull + "\\only\\Subkey1\r\n" + kFull +
                                              "\\only\\subkey2\r\n" + kFull +
                                              "\\only\\subkey3\r\n");
  // With `/s`, each subkey, even one without values, is followed by a blank line.
  EXPECT_EQ(query({kKey + "\\only", "/s"}).out, "\r\n" + kFull + "\\only\\Subkey1\r\n\r\n" + kFull +
                                                    "\\only\\subkey2\r\n\r\n" + kFull +
                                                    "\\only\\subkey3\r\n\r\n");

  // Data as reg.exe shows it.
  writeValue(*os, Hive::CurrentUser, only, "q", RegValue{reg::kQword, le(0x123456789abcdefull, 8)});
  writeValue(*os, Hive::CurrentUser, only, "b", RegValue{reg::kBinary, "\x01\xab"});
  writeValue(*os, Hive::CurrentUser, only, "m", RegValue{reg::kMultiSz, bytes("a\0b\0\0")});
  writeValue(*os, Hive::CurrentUser, only, "x", RegValue{0x100, "\xff"});
  EXPECT_NE(
      query({kKey + "\\only", "/v", "q"}).out.find("    q    REG_QWORD    0x123456789abcdef\r\n"),
      std::string::npos);
  EXPECT_NE(query({kKey + "\\only", "/v", "b"}).out.find("    b    REG_BINARY    01AB\r\n"),
            std::string::npos);
  EXPECT_NE(query({kKey + "\\only", "/v", "m"}).out.find("    m    REG_MULTI_SZ    a\\0b\r\n"),
            std::string::npos);
  EXPECT_NE(query({kKey + "\\only", "/v", "x"}).out.find("    x    0x100    FF\r\n"),
            std::string::npos);

  // Every syntax error, including a missing key, exits 1 and prints nothing to stdout.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{kKey, "/v"},
                                              {kKey, "/v", "Test1", "/v", "Test2"},
                                              {kKey, "/v", "Test1", "/ve"},
                                              {kKey, "/s", "/s"},
                                              {kKey, "/reg:32", "/reg:32"},
                                              {kKey, "/reg:32", "/reg:64"},
                                              {}}) {
    r = query(bad);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(MachineReg, ViewsAreTheProgramsOnX64AndOneOnX86) {
  Machine m;
  const std::unique_ptr<Platform> os = openPlatform(m);
  const std::string key = "SOFTWARE\\ViewTest";
  // sam 0: the program's own (32-bit) view.
  writeValue(*os, Hive::LocalMachine, key, "seen", RegValue::text("by the program"), 0);
  // The same value name holds different data in the 64-bit view, so the tool's output shows which
  // view it read.
  writeValue(*os, Hive::LocalMachine, key, "seen", RegValue::text("64-bit"), reg::kWow64_64Key);

  // Returns the REG_SZ data, from just past the 10-character marker up to the CR, or `exit N` when
  // no REG_SZ line appears, so a failure shows the exit code in the mismatch.
  const auto shown = [&](const std::vector<std::string>& extra) {
    const RunResult r =
        machineTool(m, concat({"reg", "@", "query", "HKLM\\" + key, "/v", "seen"}, extra));
    const size_t at = r.out.find("REG_SZ    ");
    return at == std::string::npos ? "exit " + std::to_string(r.exitCode)
                                   : r.out.substr(at + 10, r.out.find('\r', at) - at - 10);
  };
  EXPECT_EQ(shown({"/reg:32"}), "by the program");
  EXPECT_EQ(shown({"/reg:64"}), "64-bit");
  // With no switch, the 64-bit view is read.
  EXPECT_EQ(shown({}), "64-bit");

  ASSERT_EQ(
      machineTool(m, {"reg", "@", "add", "HKLM\\" + key, "/v", "new", "/d", "32", "/f", "/reg:32"})
          .exitCode,
      0);
  // `/reg:32` writes only to the program's view, which is view 0.
  EXPECT_EQ(readValue(*os, Hive::LocalMachine, key, "new", 0)->data, bytes("32\0"));
  EXPECT_FALSE(readValue(*os, Hive::LocalMachine, key, "new", reg::kWow64_64Key));
  // Deleting the key through the 32-bit view removes only that view's copy.
  ASSERT_EQ(machineTool(m, {"reg", "@", "delete", "HKLM\\" + key, "/f", "/reg:32"}).exitCode, 0);
  EXPECT_FALSE(readValue(*os, Hive::LocalMachine, key, "seen", 0));
  EXPECT_TRUE(readValue(*os, Hive::LocalMachine, key, "seen", reg::kWow64_64Key));

  // The agent's own key, registered in the program's view by init.
  const RunResult agent =
      machineTool(m, {"reg", "@", "query", "HKLM\\SOFTWARE\\VAZIDA", "/v", "regID", "/reg:32"});
  // Init writes this key in the program's view, so it is found through `/reg:32`.
  EXPECT_NE(agent.out.find("    regID    REG_SZ    2001\r\n"), std::string::npos) << agent.err;

  // On an x86 machine there is a single view, so a `/reg:64` write is visible through `/reg:32`.
  Machine x86({"--arch", "x86"});
  ASSERT_EQ(machineTool(x86, {"reg", "@", "add", "HKLM\\" + key, "/v", "one", "/d", "view", "/f",
                              "/reg:64"})
                .exitCode,
            0);
  const RunResult r = machineTool(x86, {"reg", "@", "query", "HKLM\\" + key, "/reg:32"});
  EXPECT_NE(r.out.find("    one    REG_SZ    view\r\n"), std::string::npos) << r.err;
}

TEST(MachineReg, DeleteRemovesValuesOrTheKeyWithItsSubkeys) {
  Machine m;
  const std::unique_ptr<Platform> os = openPlatform(m);
  const std::string sub = std::string(kBase) + "\\subkey";
  // Only the exit code matters for these calls, so the helper returns just that.
  const auto del = [&](const std::vector<std::string>& extra) {
    return machineTool(m, concat({"reg", "@", "delete", kKey}, extra)).exitCode;
  };
  writeValue(*os, Hive::CurrentUser, kBase, "foo", RegValue::text("x"));
  writeValue(*os, Hive::CurrentUser, kBase, "bar", RegValue::text("y"));
  writeValue(*os, Hive::CurrentUser, kBase, "", RegValue::text("default"));
  writeValue(*os, Hive::CurrentUser, sub, "deep", RegValue::text("z"));

  EXPECT_EQ(del({"/v", "foo", "/f"}), 0);
  EXPECT_FALSE(readValue(*os, Hive::CurrentUser, kBase, "foo", 0));
  // Deleting a value that is already gone fails.
  EXPECT_EQ(del({"/v", "foo", "/f"}), 1);
  EXPECT_EQ(del({"/ve", "/f"}), 0);
  EXPECT_FALSE(readValue(*os, Hive::CurrentUser, kBase, "", 0));
  // `/v` together with `/va` is a syntax error and deletes nothing.
  EXPECT_EQ(del({"/v", "bar", "/va", "/f"}), 1);
  EXPECT_EQ(del({"/va", "/f"}), 0);
  EXPECT_FALSE(readValue(*os, Hive::CurrentUser, kBase, "bar", 0));
  // `/va` clears this key's values but must leave the subkey's values.
  EXPECT_TRUE(readValue(*os, Hive::CurrentUser, sub, "deep", 0)) << "/va reached a subkey";

  // Without /f it asks; no answer keeps the key.
  RunResult r = machineTool(m, {"reg", "@", "delete", kKey});
  // With no `/f` and no answer to the prompt, the key and its subkey survive.
  EXPECT_NE(r.out.find("(Yes/No)?"), std::string::npos);
  EXPECT_TRUE(readValue(*os, Hive::CurrentUser, sub, "deep", 0));

  // Names with slashes are names; a syntax error deletes nothing.
  writeValue(*os, Hive::CurrentUser, kBase, "count/up", RegValue::text("one/two/three"));
  writeValue(*os, Hive::CurrentUser, std::string(kBase) + "\\https://winehq.org", "x",
             RegValue::text(""));
  EXPECT_EQ(del({"/v", "count/up", "/f"}), 0);
  // A key whose name contains `://` is still one key below `kBase`.
  EXPECT_EQ(machineTool(m, {"reg", "@", "delete", kKey + "\\https://winehq.org", "/f"}).exitCode,
            0);
  // Taken after the valid deletes, so the loop below can be compared against it.
  const std::string before = readFile(m.root() + "/registry.reg");
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"/v", "Wine", "/ve"},
                                              {"/v", "Wine", "/va"},
                                              {"/ve", "/ve"},
                                              {"/ve", "/va"},
                                              {"/va", "/va"},
                                              {"/v", "Test", "/ve", "/va"},
                                              {"/v", "Wine", "/v", "Test", "/f"},
                                              {"/v"},
                                              {"/f", "/v"},
                                              {"/f", "/reg:32", "/reg:64"},
                                              {"/f", "/reg:64", "/reg:64"}}) {
    // The first and last switches in the message identify which case failed.
    EXPECT_EQ(del(bad), 1) << bad[0] << " " << bad.back();
  }
  EXPECT_EQ(readFile(m.root() + "/registry.reg"), before);

  // `/f` alone removes the key with all of its subkeys, while the parent stays.
  EXPECT_EQ(del({"/f"}), 0);
  RegKey gone;
  EXPECT_EQ(os->registry().openKey(Hive::CurrentUser, kBase, 0, gone), reg::kFileNotFound);
  EXPECT_EQ(os->registry().openKey(Hive::CurrentUser, "Software\\Wine", 0, gone), reg::kSuccess);
  // The key is already gone, so the second delete fails.
  EXPECT_EQ(del({"/f"}), 1);
  // A hive root cannot be deleted.
  EXPECT_EQ(machineTool(m, {"reg", "@", "delete", "HKCU", "/f"}).exitCode, 1);
}

// Values of several types, names containing quotes, a default value and nested subkeys are
// exported, then checked as exact text and parsed back.
TEST(MachineReg, ExportWritesRegeditsVersion5Text) {
  Machine m;
  const std::unique_ptr<Platform> os = openPlatform(m);
  writeValue(*os, Hive::CurrentUser, kBase, "DWORD", RegValue::dword(0x100));
  writeValue(*os, Hive::CurrentUser, kBase, "String", RegValue::text("Your text here..."));
  writeValue(*os, Hive::CurrentUser, std::string(kBase) + "\\Subkey1", "Binary",
             RegValue{reg::kBinary, "\x11\x22\x33\x44"});
  writeValue(*os, Hive::CurrentUser, std::string(kBase) + "\\Subkey1", "Undefined hex",
             RegValue{0x100, bytes("%PATH%\0")});
  writeValue(*os, Hive::CurrentUser, std::string(kBase) + "\\Subkey2a", "double\"quote",
             RegValue::text("\"Hello, World!\""));
  writeValue(*os, Hive::CurrentUser, std::string(kBase) + "\\Subkey2a", "single'quote",
             RegValue::dword(8));
  writeValue(*os, Hive::CurrentUser, std::string(kBase) + "\\Subkey2a\\Subkey2b", "",
             RegValue::text("Default value name"));
  writeValue(*os, Hive::CurrentUser, std::string(kBase) + "\\Subkey2a\\Subkey2b",
             "Multiple strings", RegValue{reg::kMultiSz, bytes("Line1\0Line2\0Line3\0\0")});
  writeValue(*os, Hive::CurrentUser, std::string(kBase) + "\\Subkey3a", "Backslash",
             RegValue::text("Use \\\\ to escape a backslash"));

  RunResult r = machineTool(m, {"reg", "@", "export", kKey, "C:\\export.reg"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string file = readFile(m.host("C:\\export.reg"));
  // The file starts with the UTF-16LE byte order mark, and the rest is converted to ANSI for
  // comparison.
  ASSERT_EQ(file.substr(0, 2), "\xFF\xFE");
  // Quotes and backslashes are escaped, a default value is written as `@`, an unnamed type as
  // `hex(100)`, and a multi-string as `hex(7)` UTF-16 bytes, wrapped with `,\` and a two-space
  // indent.
  const std::string expected =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[" +
      kFull +
      "]\r\n"
      "\"DWORD\"=dword:00000100\r\n"
      "\"String\"=\"Your text here...\"\r\n\r\n"
      "[" +
      kFull +
      "\\Subkey1]\r\n"
      "\"Binary\"=hex:11,22,33,44\r\n"
      "\"Undefined hex\"=hex(100):25,50,41,54,48,25,00\r\n\r\n"
      "[" +
      kFull +
      "\\Subkey2a]\r\n"
      "\"double\\\"quote\"=\"\\\"Hello, World!\\\"\"\r\n"
      "\"single'quote\"=dword:00000008\r\n\r\n"
      "[" +
      kFull +
      "\\Subkey2a\\Subkey2b]\r\n"
      "@=\"Default value name\"\r\n"
      "\"Multiple strings\"=hex(7):4c,00,69,00,6e,00,65,00,31,00,00,00,4c,00,69,00,6e,\\\r\n"
      "  00,65,00,32,00,00,00,4c,00,69,00,6e,00,65,00,33,00,00,00,00,00\r\n\r\n"
      "[" +
      kFull +
      "\\Subkey3a]\r\n"
      "\"Backslash\"=\"Use \\\\\\\\ to escape a backslash\"\r\n\r\n";
  EXPECT_EQ(utf16leToAnsi(file.substr(2)), expected);

  // What it writes reads back as the same keys and values.
  const RegFileContent back = parseRegFile(file);
  // The exported bytes, BOM included, must parse as a readable registry file.
  ASSERT_TRUE(back.readable);
  const RegTreeKey* key =
      back.tree.find(Hive::CurrentUser, std::string(kBase) + "\\Subkey2a\\Subkey2b");
  ASSERT_NE(key, nullptr);
  // The multi-string survives the UTF-16 round trip with every one of its nulls.
  EXPECT_EQ(key->findValue("Multiple strings")->data, bytes("Line1\0Line2\0Line3\0\0"));

  // An existing file is replaced only with /y (or a yes); a missing key writes nothing.
  writeFile(m.host("C:\\export.reg"), "keep");
  r = machineTool(m, {"reg", "@", "export", kKey, "C:\\export.reg"});
  // Without `/y` the export only prompts, and with no answer the old file stays.
  EXPECT_EQ(readFile(m.host("C:\\export.reg")), "keep");
  r = machineTool(m, {"reg", "@", "export", kKey, "C:\\export.reg", "/y"});
  EXPECT_EQ(r.exitCode, 0);
  // The file is replaced by the same bytes as the first export.
  EXPECT_EQ(readFile(m.host("C:\\export.reg")), file);
  r = machineTool(m, {"reg", "@", "export", kKey + "\\Missing", "C:\\missing.reg"});
  EXPECT_EQ(r.exitCode, 1);
  // A missing key fails before any file is created.
  EXPECT_FALSE(fileExists(m.host("C:\\missing.reg")));
}

// registry.reg as regedit imports it: what reg query then shows.
TEST(MachineReg, QueryReadsWhatRegeditImports) {
  // A label for the trace, the `registry.reg` text to use, and one line the query must print.
  struct Row {
    const char* name;
    std::string file;
    std::string shows;  // a line of the query's output
  };
  const std::string head = "[HKEY_CURRENT_USER\\Software\\Wine\\regedit_test]";
  // The cases cover LF, CRLF and bare CR line endings, both headers, a hex value continued with a
  // backslash, the default value and escaped quotes and backslashes.
  const Row rows[] = {
      {"REGEDIT4, LF", "REGEDIT4\n\n" + head + "\n\"TestValue\"=\"AValue\"\n",
       "    TestValue    REG_SZ    AValue\r\n"},
      {"CR LF", "REGEDIT4\r\n\r\n" + head + "\r\n\"TestValue2\"=\"BValue\"\r\n",
       "    TestValue2    REG_SZ    BValue\r\n"},
      {"version 5",
       "Windows Registry Editor Version 5.00\n\n" + head + "\n\"TestValue3\"=\"Value\"\n",
       "    TestValue3    REG_SZ    Value\r\n"},
      {"CR only", "REGEDIT4\r\r" + head + "\r\"TestValue4\"=\"DValue\"\r",
       "    TestValue4    REG_SZ    DValue\r\n"},
      {"dword", "REGEDIT4\n\n" + head + "\n\"TestDword\"=dword:00000017\n",
       "    TestDword    REG_DWORD    0x17\r\n"},
      {"binary", "REGEDIT4\n\n" + head + "\n\"TestBinary\"=hex:aa,bb,cc,11\n",
       "    TestBinary    REG_BINARY    AABBCC11\r\n"},
      {"continued hex", "REGEDIT4\n\n" + head + "\n\"Wine\"=hex:11,22,\\\n  33,44\n",
       "    Wine    REG_BINARY    11223344\r\n"},
      {"default", "REGEDIT4\n\n" + head + "\n@=\"Test string\"\n",
       "    (Default)    REG_SZ    Test string\r\n"},
      {"escapes", "REGEDIT4\n\n" + head + "\n\"Wine\"=\"Value with \\\"quotes\\\" and \\\\\"\n",
       "    Wine    REG_SZ    Value with \"quotes\" and \\\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh machine for each row, so no row's values can show up in another row's query.
    Machine m;
    // The row's text replaces the machine's registry file before the tool reads it.
    writeFile(m.root() + "/registry.reg", row.file);
    const RunResult r = machineTool(m, {"reg", "@", "query", "HKCU\\Software\\Wine\\regedit_test"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(row.shows), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zv::e2e
