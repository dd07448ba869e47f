/*
 * Tests for the registry-file reader and writer. writeRegFile turns a RegTree into REGEDIT4 text,
 * and parseRegFile turns REGEDIT4, version-5 or BOM-marked UTF-16 text back into a RegFileContent.
 * That result holds the tree, a readable flag, the ignored line numbers and a lossy() verdict.
 * Most tests are tables of rows run under SCOPED_TRACE; each row feeds a small file to the parser
 * and checks one value through valueAt and expectValue. Round trips check that writing then
 * reading keeps each value's type and bytes, and generated garbage and a very deep tree check that
 * odd input and depth do not crash.
 */
#include "platform/emulated/reg_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/codepage.h"

namespace zv {
namespace {

using namespace std::string_literals;

// Key under HKEY_LOCAL_MACHINE used by the round-trip rows. Writing it also emits its parent
// SOFTWARE as a section of its own, as the expected text shows.
const char kKey[] = "SOFTWARE\\VAZIDA";
const std::string kV5 = "Windows Registry Editor Version 5.00\r\n";

// Shows NULs and control bytes so a failing row reads plainly.
std::string visible(const std::string& s) {
  // Printable ASCII is kept and every other byte becomes a four-character escape. For example,
  // byte 0x0D has high nibble 0 and low nibble 13, so it gives "\x0D".
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Looks up the key by hive and path, then the value by name. Either lookup missing gives nullopt,
// so an absent key and an absent value look the same to callers.
std::optional<RegValue> valueAt(const RegTree& tree, Hive hive, const std::string& key,
                                const std::string& name) {
  const RegTreeKey* k = tree.find(hive, key);
  if (k == nullptr) return std::nullopt;
  const RegValue* v = k->findValue(name);
  if (v == nullptr) return std::nullopt;
  return *v;
}

// Passing nullopt as expected asserts that the value does not exist, which is how deletions and
// ignored lines are checked.
void expectValue(const RegTree& tree, Hive hive, const std::string& key, const std::string& name,
                 const std::optional<RegValue>& expected) {
  const std::optional<RegValue> got = valueAt(tree, hive, key, name);
  // ASSERT leaves the helper early on a mismatch, so the dereferences below only run when both
  // sides exist.
  ASSERT_EQ(got.has_value(), expected.has_value()) << key << " / " << name;
  if (!got) return;
  EXPECT_EQ(got->type, expected->type) << key << " / " << name;
  // Data is compared through visible() so embedded NULs and high bytes show in the failure
  // message.
  EXPECT_EQ(visible(got->data), visible(expected->data)) << key << " / " << name;
}

// --- Writing, and reading back what was written ---------------------------------------------

struct RoundTripRow {
  // Label shown by SCOPED_TRACE when a row fails.
  const char* name;
  std::string valueName;
  RegValue value;
  std::string line;  // how the value is written
};

// The table shows the writer's rules. Text is written quoted only when it ends in exactly one NUL,
// with no inner NUL and no line break; otherwise it falls back to hex(1). A DWORD of exactly four
// bytes becomes dword:, other lengths become hex(4). Other types become hex(N) with N in
// lower-case hex.
TEST(RegFile, EveryValueTypeIsWrittenAsRegeditDoesAndReadsBackExactly) {
  const std::string b8 = "\x01\x02\x03\x04\x05\x06\x07\x08"s;
  // RegValue::text evidently appends the terminating NUL: text("a\r\nb") is written with a final
  // 00 byte, while a braced RegValue{kSz, "abc"} has none.
  const RoundTripRow rows[] = {
      {"text with escapes", "Path", RegValue::text("C:\\Agent\\ \"q\""),
       "\"Path\"=\"C:\\\\Agent\\\\ \\\"q\\\"\""},
      {"empty text", "Empty", RegValue::text(""), "\"Empty\"=\"\""},
      {"ANSI high bytes", "Caf\xe9", RegValue::text("d\xe9j\xe0"), "\"Caf\xe9\"=\"d\xe9j\xe0\""},
      {"default value", "", RegValue::text("dflt"), "@=\"dflt\""},
      {"name with escapes", "a\"b\\c", RegValue::text("x"), "\"a\\\"b\\\\c\"=\"x\""},
      {"text without its NUL", "Raw", RegValue{reg::kSz, "abc"}, "\"Raw\"=hex(1):61,62,63"},
      {"text with an inner NUL", "Two", RegValue{reg::kSz, "a\0b\0"s},
       "\"Two\"=hex(1):61,00,62,00"},
      {"text with a line break", "Lines", RegValue::text("a\r\nb"),
       "\"Lines\"=hex(1):61,0d,0a,62,00"},
      {"empty text without NUL", "Nothing", RegValue{reg::kSz, ""}, "\"Nothing\"=hex(1):"},
      {"expand", "Tmp", RegValue{reg::kExpandSz, "%TEMP%\0"s},
       "\"Tmp\"=hex(2):25,54,45,4d,50,25,00"},
      {"multi", "List", RegValue{reg::kMultiSz, "a\0b\0\0"s}, "\"List\"=hex(7):61,00,62,00,00"},
      {"binary", "Blob", RegValue{reg::kBinary, "\xde\xad\xbe\xef"}, "\"Blob\"=hex:de,ad,be,ef"},
      {"empty binary", "NoBytes", RegValue{reg::kBinary, ""}, "\"NoBytes\"=hex:"},
      {"dword", "Count", RegValue::dword(0x2a), "\"Count\"=dword:0000002a"},
      {"dword high bit", "Max", RegValue::dword(0xFFFFFFFF), "\"Max\"=dword:ffffffff"},
      {"dword of 3 bytes", "Short", RegValue{reg::kDword, "\x01\x02\x03"},
       "\"Short\"=hex(4):01,02,03"},
      {"qword", "Big", RegValue{reg::kQword, b8}, "\"Big\"=hex(b):01,02,03,04,05,06,07,08"},
      {"big-endian dword", "BE", RegValue{5, "\x00\x00\x00\x01"s}, "\"BE\"=hex(5):00,00,00,01"},
      {"type a", "Res", RegValue{0xa, "\x09"}, "\"Res\"=hex(a):09"},
      {"type 100", "Odd", RegValue{0x100, "\xff"}, "\"Odd\"=hex(100):ff"},
      {"none", "None", RegValue{reg::kNone, ""}, "\"None\"=hex(0):"},
  };
  for (const RoundTripRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh tree per row, so the expected text holds exactly one value.
    RegTree tree;
    tree.create(Hive::LocalMachine, kKey).setValue(row.valueName, row.value);
    const std::string text = writeRegFile(tree);
    // The writer always emits REGEDIT4, puts a blank line before each key section and ends with
    // one more blank line.
    EXPECT_EQ(text,
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VAZIDA]\r\n" +
                  row.line + "\r\n\r\n");
    const RegFileContent back = parseRegFile(text);
    ASSERT_TRUE(back.readable);
    // Nothing the writer produced may count as dropped on reading.
    EXPECT_FALSE(back.lossy());
    expectValue(back.tree, Hive::LocalMachine, kKey, row.valueName, row.value);
  }
}

// Expected wrap for 60 bytes. The prefix is 26 characters, and 17 bytes of three characters each
// bring the line to 77, then the backslash. Continuation lines hold 2 + 25×3 = 77 characters plus
// the backslash. The last 18 bytes end with no comma, so 17 + 25 + 18 = 60.
TEST(RegFile, LongHexDataWrapsAt77ColumnsAsRegeditDoes) {
  std::string bytes;
  // Bytes 0 to 59, so each byte's hex spelling equals its index and the lambda can rebuild it.
  for (int i = 0; i < 60; ++i) bytes += static_cast<char>(i);
  RegTree tree;
  tree.create(Hive::CurrentUser, "Software\\V")
      .setValue("Multiple strings", RegValue{reg::kMultiSz, bytes});
  const std::string text = writeRegFile(tree);

  // 26 characters of name and type, then 17 bytes reach column 77; full continuation lines
  // hold 25 bytes after their two-space indent.
  std::string expected = "\"Multiple strings\"=hex(7):";
  auto hexes = [&](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) {
      const char* digits = "0123456789abcdef";
      s += digits[i >> 4];
      s += digits[i & 15];
      // A comma follows every byte but the last of the whole value, so commas also appear before
      // each line-ending backslash.
      if (i + 1 < 60) s += ',';
    }
    return s;
  };
  expected += hexes(0, 17) + "\\\r\n  " + hexes(17, 42) + "\\\r\n  " + hexes(42, 60) + "\r\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  // Walks the text CRLF by CRLF and bounds each line at 78 characters: 77 columns of data plus the
  // continuation backslash.
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    EXPECT_LE(end - start, 78u) << text.substr(start, end - start);
  }
  const RegFileContent back = parseRegFile(text);
  // The lookup name differs in case from the written one, so this also checks that value names
  // match without case on reading.
  expectValue(back.tree, Hive::CurrentUser, "Software\\V", "multiple STRINGS",
              RegValue{reg::kMultiSz, bytes});
}

// HKEY_LOCAL_MACHINE is written before HKEY_CURRENT_USER even though the user key was created
// first. Parents created only on the way to a child, such as SOFTWARE, still get a section.
TEST(RegFile, KeysAreWrittenDepthFirstInTheirStoredCase) {
  RegTree tree;
  tree.create(Hive::CurrentUser, "Software\\Zeta");
  tree.create(Hive::LocalMachine, "SOFTWARE\\VAZIDA\\Sub").setValue("a", RegValue::dword(1));
  // Reaches the key made on the line above, so the stored case stays "SOFTWARE\\VAZIDA" and only
  // the value is added.
  tree.create(Hive::LocalMachine, "software\\vazida").setValue("RegID", RegValue::text("7"));
  tree.create(Hive::LocalMachine, "SYSTEM");
  EXPECT_EQ(writeRegFile(tree),
            "REGEDIT4\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VAZIDA]\r\n\"RegID\"=\"7\"\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\VAZIDA\\Sub]\r\n\"a\"=dword:00000001\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software]\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\Zeta]\r\n"
            "\r\n");
}

// --- Reading ----------------------------------------------------------------------------------

TEST(RegFile, NamesCompareWithoutCaseAndKeepTheCaseTheyCameWith) {
  // The second and third headers reach the same keys in other cases. "REGID" overwrites the data
  // of "RegID" but keeps the name it first came with.
  const RegFileContent c = parseRegFile(kV5 +
                                        "[HKEY_LOCAL_MACHINE\\Software\\VAZIDA]\r\n"
                                        "\"RegID\"=\"1\"\r\n"
                                        "[hkey_local_machine\\SOFTWARE\\vazida\\Sub]\r\n"
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vazida]\r\n"
                                        "\"REGID\"=\"2\"\r\n");
  ASSERT_TRUE(c.readable);
  // One subkey proves the three spellings merged into one key rather than making siblings.
  ASSERT_EQ(c.tree.hive(Hive::LocalMachine).subkeys().size(), 1u);
  const RegTreeKey& software = c.tree.hive(Hive::LocalMachine).subkeys().front();
  EXPECT_EQ(software.name(), "Software");
  ASSERT_EQ(software.subkeys().size(), 1u);
  const RegTreeKey& vazida = software.subkeys().front();
  EXPECT_EQ(vazida.name(), "VAZIDA");
  // One value: the later name in another case replaced the data in place.
  ASSERT_EQ(vazida.values.size(), 1u);
  EXPECT_EQ(vazida.values[0].first, "RegID");
  expectValue(c.tree, Hive::LocalMachine, "software\\vazida", "regid", RegValue::text("2"));
  EXPECT_NE(c.tree.find(Hive::LocalMachine, "SOFTWARE\\VAZIDA\\SUB"), nullptr);
}

struct ValueLineRow {
  const char* name;
  std::string line;
  std::optional<RegValue> expected;  // the value "a" after the line; nullopt: deleted
  bool ignored;                      // the line counts among the ignored ones
};

TEST(RegFile, ValueLinesAreReadOrIgnoredAsRegeditDoes) {
  // Kept as the expected result of every ignored row: the line must not change the earlier value.
  const RegValue old = RegValue::text("old");
  const ValueLineRow rows[] = {
      {"plain text", "\"a\"=\"x\"", RegValue::text("x"), false},
      {"blanks around =", "\"a\" =\t\"x\"", RegValue::text("x"), false},
      {"escapes", R"("a"="\\\"")", RegValue::text("\\\""), false},
      {"other backslashes stay", R"("a"="C:\temp\n")", RegValue::text("C:\\temp\\n"), false},
      {"trailing comment", "\"a\"=\"x\" ; note", RegValue::text("x"), false},
      {"junk after text", "\"a\"=\"x\" y", old, true},
      {"unescaped quote", "\"a\"=\"x\"y\"", old, true},
      {"unterminated text", "\"a\"=\"x", old, true},
      {"unterminated name", "\"a=\"x\"", old, true},
      {"no data", "\"a\"=", old, true},
      {"no equals", "\"a\" \"x\"", old, true},
      {"unquoted data", "\"a\"=x", old, true},
      {"dword one digit", "\"a\"=dword:1", RegValue::dword(1), false},
      {"dword eight digits", "\"a\"=dword:DeadBeef", RegValue::dword(0xdeadbeef), false},
      {"dword nine digits", "\"a\"=dword:123456789", old, true},
      {"dword 0x", "\"a\"=dword:0x1", old, true},
      {"dword inner blank", "\"a\"=dword:12 34", old, true},
      {"dword empty", "\"a\"=dword:", old, true},
      {"DWORD upper case", "\"a\"=DWORD:1", old, true},
      {"qword syntax", "\"a\"=qword:1", old, true},
      {"hex", "\"a\"=hex:01,ab,FF", RegValue{reg::kBinary, "\x01\xab\xff"}, false},
      {"hex one-digit bytes", "\"a\"=hex:1,2", RegValue{reg::kBinary, "\x01\x02"}, false},
      {"hex trailing comma", "\"a\"=hex:01,", RegValue{reg::kBinary, "\x01"}, false},
      {"hex three digits", "\"a\"=hex:001", old, true},
      {"hex empty byte", "\"a\"=hex:01,,02", old, true},
      {"hex junk", "\"a\"=hex:01,zz", old, true},
      {"hex(N) upper digit", "\"a\"=hex(A):01", RegValue{0xa, "\x01"}, false},
      {"hex(100)", "\"a\"=hex(100):01", RegValue{0x100, "\x01"}, false},
      {"hex(ffffffff)", "\"a\"=hex(ffffffff):", RegValue{0xffffffffu, ""}, false},
      {"hex(100000000)", "\"a\"=hex(100000000):01", old, true},
      {"hex(0x2)", "\"a\"=hex(0x2):01", old, true},
      {"hex() no type", "\"a\"=hex():01", old, true},
      {"hex(2) no colon", "\"a\"=hex(2)01", old, true},
      {"delete", "\"a\"=-", std::nullopt, false},
      {"delete with blanks and comment", "\"a\" = - ;c", std::nullopt, false},
      {"delete then text", "\"a\"=-\"x\"", old, true},
      {"delete then #", "\"a\"=- #c", old, true},
  };
  for (const ValueLineRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RegFileContent c =
        parseRegFile(kV5 + "[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"old\"\r\n" + row.line + "\r\n");
    ASSERT_TRUE(c.readable);
    expectValue(c.tree, Hive::CurrentUser, "K", "a", row.expected);
    EXPECT_EQ(c.ignoredLines, row.ignored ? std::vector<int>{4} : std::vector<int>{});
  }
}

// @ and "" name one value: "two" overwrites "one" and "@ = -" deletes it. Key L's default is
// untouched by the deletion in K.
TEST(RegFile, DefaultValueAndEmptyNameAreTheSameValue) {
  const RegFileContent c =
      parseRegFile(kV5 +
                   "[HKEY_CURRENT_USER\\K]\r\n@=\"one\"\r\n\"\"=\"two\"\r\n@ = -\r\n"
                   "[HKEY_CURRENT_USER\\L]\r\n@=\"three\"\r\n");
  expectValue(c.tree, Hive::CurrentUser, "K", "", std::nullopt);
  expectValue(c.tree, Hive::CurrentUser, "L", "", RegValue::text("three"));
}

struct KeyLineRow {
  const char* name;
  std::string line;
  std::string keyOfValue;  // where the value "v" below the line lands; "-" = nowhere
  std::vector<int> ignored;
};

// "a\\a\\..." with `depth` components.
std::string nested(size_t depth, const std::string& name = "a") {
  // nested(3) gives "a\\a\\a". A depth of 0 or 1 gives just the name, since the loop does not run.
  std::string path = name;
  for (size_t i = 1; i < depth; ++i) path += "\\" + name;
  return path;
}

// Files are header, Old\\Sub key, the row line (3), then "v"=dword:1 (4). A rejected key line
// lists both 3 and 4, because "v" then has no key. An accepted deletion lists only 4, because "v"
// falls under a deleted key. Depth is allowed to 512 components and names to 255 characters.
TEST(RegFile, KeyLinesAreReadOrIgnoredAsRegeditDoes) {
  // A 255-character name is the longest accepted; the row after it adds one character and is
  // rejected.
  const std::string longest(255, 'n');
  const KeyLineRow rows[] = {
      {"plain", "[HKEY_CURRENT_USER\\Software\\New]", "Software\\New", {}},
      {"root in lower case", "[hkey_current_user\\Software\\New]", "Software\\New", {}},
      {"trailing blank is part of the name", "[HKEY_CURRENT_USER\\New ]", "New ", {}},
      {"trailing backslash", "[HKEY_CURRENT_USER\\Software\\New\\]", "Software\\New", {}},
      {"last bracket closes", "[HKEY_CURRENT_USER\\a]b]", "a]b", {}},
      {"hive itself", "[HKEY_CURRENT_USER]", "", {}},
      {"blank after [", "[ HKEY_CURRENT_USER\\New]", "-", {3, 4}},
      {"no closing bracket", "[HKEY_CURRENT_USER\\New", "-", {3, 4}},
      {"abbreviated root", "[HKCU\\New]", "-", {3, 4}},
      {"root not kept here", "[HKEY_USERS\\.DEFAULT]", "-", {3, 4}},
      {"deletion", "[-HKEY_CURRENT_USER\\Software\\Old]", "-", {4}},
      {"deletion with blank", "[- HKEY_CURRENT_USER\\Software\\Old]", "-", {3, 4}},
      {"blank before deletion", "[ -HKEY_CURRENT_USER\\Software\\Old]", "-", {3, 4}},
      {"deleting a hive", "[-HKEY_CURRENT_USER]", "-", {3, 4}},
      {"as deep as Windows allows", "[HKEY_CURRENT_USER\\" + nested(512) + "]", nested(512), {}},
      {"deeper than Windows allows", "[HKEY_CURRENT_USER\\" + nested(513) + "]", "-", {3, 4}},
      {"deleting deeper than Windows allows",
       "[-HKEY_CURRENT_USER\\" + nested(513) + "]",
       "-",
       {3, 4}},
      {"name as long as Windows allows", "[HKEY_CURRENT_USER\\" + longest + "]", longest, {}},
      {"name longer than Windows allows", "[HKEY_CURRENT_USER\\" + longest + "n]", "-", {3, 4}},
      {"classes root deeper than Windows allows",
       "[HKEY_CLASSES_ROOT\\" + nested(511) + "]",
       "-",
       {3, 4}},
  };
  for (const KeyLineRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RegFileContent c = parseRegFile(kV5 + "[HKEY_CURRENT_USER\\Software\\Old\\Sub]\r\n" +
                                          row.line + "\r\n\"v\"=dword:1\r\n");
    ASSERT_TRUE(c.readable);
    EXPECT_EQ(c.ignoredLines, row.ignored);
    // Only the plain "deletion" row starts with this prefix. Rows with a blank or a rejected path
    // also delete nothing.
    const bool deleted = row.line.find("[-HKEY_CURRENT_USER\\Software") == 0;
    EXPECT_EQ(c.tree.find(Hive::CurrentUser, "Software\\Old\\Sub") == nullptr, deleted);
    // Deleting Software\\Old must not remove Software itself.
    EXPECT_EQ(c.tree.find(Hive::CurrentUser, "Software") == nullptr, false);
    // Values after an ignored key line go nowhere, not into the key before it.
    expectValue(c.tree, Hive::CurrentUser, "Software\\Old\\Sub", "v", std::nullopt);
    if (row.keyOfValue != "-") {
      expectValue(c.tree, Hive::CurrentUser, row.keyOfValue, "v", RegValue::dword(1));
    }
  }
}

// Lines: header, key, @ value, Old, delete Old, delete the root. Only the sixth line, deleting
// HKEY_CLASSES_ROOT itself, is ignored; the machine Classes key stays.
TEST(RegFile, ClassesRootIsTheMachineClassesKey) {
  const RegFileContent c = parseRegFile(kV5 +
                                        "[HKEY_CLASSES_ROOT\\qWbPost.WebPost\\CLSID]\r\n"
                                        "@=\"{1}\"\r\n"
                                        "[HKEY_CLASSES_ROOT\\Old]\r\n"
                                        "[-HKEY_CLASSES_ROOT\\Old]\r\n"
                                        "[-HKEY_CLASSES_ROOT]\r\n");
  expectValue(c.tree, Hive::LocalMachine, "SOFTWARE\\Classes\\qWbPost.WebPost\\CLSID", "",
              RegValue::text("{1}"));
  EXPECT_EQ(c.tree.find(Hive::LocalMachine, "SOFTWARE\\Classes\\Old"), nullptr);
  EXPECT_NE(c.tree.find(Hive::LocalMachine, "SOFTWARE\\Classes"), nullptr);
  EXPECT_EQ(c.ignoredLines, std::vector<int>{6});
}

struct ContinuationRow {
  const char* name;
  std::string header;
  std::string lines;  // after "[HKEY_CURRENT_USER\K]" on line 2
  std::optional<std::string> bytes;
  std::vector<int> ignored;
  bool nextKeyRead;  // a "[HKEY_CURRENT_USER\Next]" line after the value still counts
};

TEST(RegFile, HexDataContinuesOverLinesEndingInBackslash) {
  const std::string v4 = "REGEDIT4\r\n";
  const ContinuationRow rows[] = {
      {"two lines", kV5, "\"h\"=hex:01,02,\\\r\n  03\r\n", "\x01\x02\x03", {}, true},
      {"blank after backslash", kV5, "\"h\"=hex:01,\\  \r\n\t03 ; end\r\n", "\x01\x03", {}, true},
      {"empty first line", kV5, "\"h\"=hex:\\\r\n  01\r\n", "\x01", {}, true},
      {"comment between", kV5, "\"h\"=hex:01,\\\r\n; note\r\n  02\r\n", "\x01\x02", {4}, true},
      {"blank line between in v5", kV5, "\"h\"=hex:01,\\\r\n\r\n  02\r\n", "\x01\x02", {}, true},
      {"blank line ends it in REGEDIT4",
       v4,
       "\"h\"=hex:01,\\\r\n\r\n  02\r\n",
       std::nullopt,
       {3, 5},
       true},
      {"key line breaks it", kV5, "\"h\"=hex:01,\\\r\n", std::nullopt, {3}, true},
      {"bad hex drops the line too",
       kV5,
       "\"h\"=hex:01,\\\r\n  02,zz\r\n",
       std::nullopt,
       {3, 4},
       true},
      {"no comma before backslash", kV5, "\"h\"=hex:01\\\r\n  02\r\n", std::nullopt, {3, 4}, true},
  };
  for (const ContinuationRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RegFileContent c = parseRegFile(row.header + "[HKEY_CURRENT_USER\\K]\r\n" + row.lines +
                                          "[HKEY_CURRENT_USER\\Next]\r\n");
    ASSERT_TRUE(c.readable);
    expectValue(
        c.tree, Hive::CurrentUser, "K", "h",
        row.bytes ? std::optional<RegValue>(RegValue{reg::kBinary, *row.bytes}) : std::nullopt);
    EXPECT_EQ(c.ignoredLines, row.ignored);
    EXPECT_EQ(c.tree.find(Hive::CurrentUser, "Next") != nullptr, row.nextKeyRead);
  }
  // A file that ends in the middle keeps what it has.
  const RegFileContent cut = parseRegFile(kV5 + "[HKEY_CURRENT_USER\\K]\n\"h\"=hex:01,\\\n");
  expectValue(cut.tree, Hive::CurrentUser, "K", "h", RegValue{reg::kBinary, "\x01"});
}

TEST(RegFile, LineEndingsCrLfLfAndCrAreAllRead) {
  // Each ending is used throughout one file, including a backslash continuation whose last line
  // has no ending at all.
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(visible(eol));
    const std::string e = eol;
    const RegFileContent c = parseRegFile("REGEDIT4" + e + e + "[HKEY_CURRENT_USER\\K]" + e +
                                          "\"a\"=\"1\"" + e + "\"b\"=hex:01,\\" + e + "  02");
    ASSERT_TRUE(c.readable);
    expectValue(c.tree, Hive::CurrentUser, "K", "a", RegValue::text("1"));
    expectValue(c.tree, Hive::CurrentUser, "K", "b", RegValue{reg::kBinary, "\x01\x02"});
  }
}

struct HeaderRow {
  const char* name;
  std::string bytes;
  bool readable;
};

// The body starts with its own CRLF, so the header is a complete first line and any stray byte in
// it makes the file unreadable. Unreadable files contribute no values to the tree.
TEST(RegFile, OnlyTheTwoExactHeadersAreRead) {
  const std::string body = "\r\n[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"1\"\r\n";
  const HeaderRow rows[] = {
      {"v5", "Windows Registry Editor Version 5.00" + body, true},
      {"REGEDIT4", "REGEDIT4" + body, true},
      {"v5 in UTF-16", "\xFF\xFE" + ansiToUtf16le("Windows Registry Editor Version 5.00" + body),
       true},
      {"REGEDIT4 in UTF-16", "\xFF\xFE" + ansiToUtf16le("REGEDIT4" + body), true},
      {"lower case", "regedit4" + body, false},
      {"blank inside", "REGEDIT 4" + body, false},
      {"short version", "Windows Registry Editor Version 5" + body, false},
      {"trailing blank", "REGEDIT4 " + body, false},
      {"Windows 3.1 format", "REGEDIT" + body, false},
      {"UTF-8 BOM", "\xEF\xBB\xBFREGEDIT4" + body, false},
      {"no header", body.substr(2), false},
      {"UTF-16 without BOM", ansiToUtf16le("REGEDIT4" + body), false},
      {"binary junk after header", "REGEDIT4" + body + "\x00\x00\x13\x37"s, false},
      {"UTF-16 cut in a character", "\xFF\xFE" + ansiToUtf16le("REGEDIT4" + body) + "\x41", false},
      {"UTF-16 NUL character", "\xFF\xFE" + ansiToUtf16le("REGEDIT4" + body + "\0"s), false},
      {"BOM alone", "\xFF\xFE", false},
      {"blank line alone", "\r\n", false},
  };
  for (const HeaderRow& row : rows) {
    SCOPED_TRACE(row.name);
    const RegFileContent c = parseRegFile(row.bytes);
    EXPECT_EQ(c.readable, row.readable);
    expectValue(c.tree, Hive::CurrentUser, "K", "a",
                row.readable ? std::optional<RegValue>(RegValue::text("1")) : std::nullopt);
  }
  // An empty input is readable and not lossy, unlike a lone CRLF, which is rejected above.
  const RegFileContent empty = parseRegFile("");
  EXPECT_TRUE(empty.readable);
  EXPECT_FALSE(empty.lossy());
}

// A UTF-16 file is turned into ANSI text before parsing. String data in hex(1), hex(2) and hex(7)
// is read as UTF-16LE and converted, so Path's 14 bytes become the 7 bytes "%TEMP%\0". hex: and
// hex(b) bytes stay as written, and "Raw" gets no NUL because its source had none.
TEST(RegFile, Utf16ExportIsReadAsTheAnsiApiSeesIt) {
  // As regedit exports: UTF-16LE with BOM; hex(2)/hex(7)/hex(1) bytes are UTF-16LE too.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\xe9]\r\n"
      "\"Name\"=\"r\xe9sum\xe9 \x80\"\r\n"
      "\"Path\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
      "\"List\"=hex(7):61,00,00,00,e9,00,00,00,00,00\r\n"
      "\"Raw\"=hex(1):41,00,42,00\r\n"
      "\"Euro\"=hex(1):ac,20,00,00\r\n"
      "\"Blob\"=hex:61,00\r\n"
      "\"Count\"=dword:0000000a\r\n"
      "\"Big\"=hex(b):23,fe,53,00,00,00,00,00\r\n"
      "\r\n";
  // The BOM marks the file as UTF-16; ansiToUtf16le builds the rest from the ANSI text above.
  const RegFileContent c = parseRegFile("\xFF\xFE" + ansiToUtf16le(text));
  ASSERT_TRUE(c.readable);
  EXPECT_FALSE(c.lossy());
  const std::string key = "SOFTWARE\\CAF\xe9";  // the ANSI byte; only ASCII folds
  expectValue(c.tree, Hive::LocalMachine, "SOFTWARE\\Caf\xe9", "name",
              RegValue::text("r\xe9sum\xe9 \x80"));
  expectValue(c.tree, Hive::LocalMachine, key, "Path", RegValue{reg::kExpandSz, "%TEMP%\0"s});
  expectValue(c.tree, Hive::LocalMachine, key, "List", RegValue{reg::kMultiSz, "a\0\xe9\0\0"s});
  expectValue(c.tree, Hive::LocalMachine, key, "Raw", RegValue{reg::kSz, "AB"});
  expectValue(c.tree, Hive::LocalMachine, key, "Euro", RegValue{reg::kSz, "\x80\0"s});
  expectValue(c.tree, Hive::LocalMachine, key, "Blob", RegValue{reg::kBinary, "a\0"s});
  expectValue(c.tree, Hive::LocalMachine, key, "Count", RegValue::dword(10));
  expectValue(c.tree, Hive::LocalMachine, key, "Big",
              RegValue{reg::kQword, "\x23\xfe\x53\0\0\0\0\0"s});

  // Written back as REGEDIT4 the strings are ANSI bytes, and read back the same.
  const RegFileContent again = parseRegFile(writeRegFile(c.tree));
  // Reading the writer's REGEDIT4 output back must drop nothing.
  EXPECT_FALSE(again.lossy());
  // Each value read back must equal the one from the UTF-16 read, type and bytes.
  for (const char* name : {"Name", "Path", "List", "Raw", "Euro", "Blob", "Count", "Big"}) {
    expectValue(again.tree, Hive::LocalMachine, key, name,
                *valueAt(c.tree, Hive::LocalMachine, key, name));
  }
}

// In a REGEDIT4 file the string bytes are taken as they stand with no UTF-16 step, so three bytes
// in give the three-byte "%T%".
TEST(RegFile, StringBytesOfRegedit4AreAnsiAlready) {
  const RegFileContent c = parseRegFile(
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n\"p\"=hex(2):25,54,25\r\n\"m\"=hex(7):e9,00,00\r\n");
  expectValue(c.tree, Hive::CurrentUser, "K", "p", RegValue{reg::kExpandSz, "%T%"});
  expectValue(c.tree, Hive::CurrentUser, "K", "m", RegValue{reg::kMultiSz, "\xe9\0\0"s});
}

struct LossRow {
  const char* name;
  std::string bytes;
};

// lossy() reports anything a rewrite of the tree could not reproduce: comments, ignored lines,
// unsupported roots, orphan values, characters the code page cannot hold and odd-length UTF-16
// data. The second table shows blank lines and deletions do not count.
TEST(RegFile, WhatARewriteWouldLoseIsReported) {
  const LossRow lossy[] = {
      {"comment line", kV5 + "; mine\r\n[HKEY_CURRENT_USER\\K]\r\n"},
      {"invalid line", kV5 + "[HKEY_CURRENT_USER\\K]\r\n\"a\"=qword:1\r\n"},
      {"trailing comment", kV5 + "[HKEY_CURRENT_USER\\K]\r\n\"a\"=dword:1 ; why\r\n"},
      {"other root", kV5 + "[HKEY_USERS\\S-1-5-18]\r\n"},
      {"value before any key", kV5 + "\"a\"=\"x\"\r\n"},
      {"value under a deleted key", kV5 + "[-HKEY_CURRENT_USER\\K]\r\n\"a\"=\"x\"\r\n"},
      {"character outside the code page",
       "\xFF\xFE" + ansiToUtf16le(kV5 + "[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"") + "\x2d\x4e" +
           ansiToUtf16le("\"\r\n")},
      {"UTF-16 string of odd length", kV5 + "[HKEY_CURRENT_USER\\K]\r\n\"a\"=hex(1):41,00,42\r\n"},
  };
  for (const LossRow& row : lossy) {
    SCOPED_TRACE(row.name);
    const RegFileContent c = parseRegFile(row.bytes);
    EXPECT_TRUE(c.readable);
    EXPECT_TRUE(c.lossy());
  }
  // Blank lines and deletions change nothing a rewrite would need to keep, and the writer's own
  // output reads back without loss.
  const LossRow exact[] = {
      {"blank lines and deletions", kV5 + "\r\n[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"x\"\r\n\"a\"=-"
                                          "\r\n\r\n[-HKEY_CURRENT_USER\\Q]\r\n"},
      {"own output",
       writeRegFile(parseRegFile(kV5 + "[HKEY_CURRENT_USER\\K]\r\n@=\"1\"\r\n").tree)},
  };
  for (const LossRow& row : exact) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(parseRegFile(row.bytes).lossy());
  }
}

// Builds 2000 inputs of 40 pieces each from 23 fragments that touch every syntax rule. Rounds
// alternate the two headers, and every third round, round 0 included, is sent as BOM-marked
// UTF-16.
TEST(RegFile, BadInputNeverBreaksTheReader) {
  // Deterministic garbage in many shapes: each must parse without a fault (ASan/UBSan watch).
  const std::string pieces[] = {
      "[",      "]",      "\"",    "\\", "=", "@",  "-",  "hex(", "):",   "hex:",
      "dword:", "ff",     ",",     ";",  " ", "\r", "\n", "\r\n", "\xff", "HKEY_CURRENT_USER",
      "[-",     "\"a\"=", "\\\r\n"};
  // Fixed seed, so every run sees the same inputs and a failure reproduces.
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text = round % 2 ? "REGEDIT4\r\n" : kV5;
    for (int i = 0; i < 40; ++i) {
      // A linear congruential step; the upper bits are used below because the low bits of such a
      // generator repeat with short periods.
      seed = seed * 1103515245 + 12345;
      text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
    }
    // The first parse is not required to be readable; whatever tree it yields is fed to the
    // writer.
    const RegFileContent c = parseRegFile(round % 3 ? text : "\xFF\xFE" + ansiToUtf16le(text));
    // Whatever was read is written so that it reads back the same.
    const std::string once = writeRegFile(c.tree);
    const RegFileContent back = parseRegFile(once);
    ASSERT_TRUE(back.readable);
    // Writing is checked to be a fixed point: write, parse, write again gives the same text. The
    // generated input is printed through visible() on failure.
    ASSERT_EQ(writeRegFile(back.tree), once) << visible(text);
  }
}

// Only code builds a tree deeper than Windows allows, but taking one apart must not recurse on
// its depth all the same (this one overflowed the stack when it did).
TEST(RegFile, ADeepTreeIsTakenApartWithoutRecursion) {
  auto tree = std::make_unique<RegTree>();
  // One chain of 200000 "k" components under HKEY_CURRENT_USER.
  tree->create(Hive::CurrentUser, std::vector<std::string>(200000, "k"));
  // Shares the first two components with the long chain and branches at the third, so the tree has
  // a fork near its root.
  tree->create(Hive::CurrentUser, "k\\k\\other");
  // Found through an upper-case path, so the branch joined the existing "k" keys instead of adding
  // siblings.
  EXPECT_NE(tree->find(Hive::CurrentUser, "K\\K\\OTHER"), nullptr);
  // The whole tree is destroyed at this point, inside the test body, so a failure in that teardown
  // shows up in this test.
  tree.reset();
}

}  // namespace
}  // namespace zv
