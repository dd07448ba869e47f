// The small readers: registry strings of every type, INI keys, credentials and date numbers.
#include "run/readers.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

using test::TempMachine;

// One key that each row creates afresh, because every row gets its own TempMachine.
const char kKey[] = "SOFTWARE\\VAZIDA\\Test";

// Each row stores one registry value of a given type and checks GetString's text and whether it
// logged an error.
TEST(RegQueryStringValue, ReadsEachTypeAsTheAgentAlwaysDid) {
  struct Row {
    const char* name;
    RegValue value;
    const char* expected;
    bool logsError;
  };
  // Worked numbers: 70000 is 0x11170, whose low 16 bits 0x1170 give 4464. 0xFFFF read as signed 16
  // bits is -1. The binary bytes 02 01 00 00 read little-endian give 0x102 = 258.
  const Row rows[] = {
      {"text up to its NUL", RegValue{reg::kSz, std::string("abc\0def\0", 8)}, "abc", false},
      {"empty text", RegValue::text(""), "", false},
      {"text stored without NUL is an error", RegValue{reg::kSz, "FullStrin"}, "", true},
      {"dword: low 16 bits, signed", RegValue::dword(70000), "4464", false},
      {"dword with the sign bit of its low half", RegValue::dword(0xFFFF), "-1", false},
      {"binary: its first four bytes",
       RegValue{reg::kBinary, std::string("\x02\x01\x00\x00\x09", 5)}, "258", false},
      {"short binary", RegValue{reg::kBinary, std::string("\x05", 1)}, "5", false},
      {"dword of the wrong size fails its read", RegValue{reg::kDword, "ab"}, "", true},
      {"expandable text is not read", RegValue{reg::kExpandSz, std::string("%x%\0", 4)}, "", false},
      {"multi text is not read", RegValue{reg::kMultiSz, std::string("a\0\0", 3)}, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh machine per row keeps one row's log records out of the next row's check.
    TempMachine m;
    RegKey key;
    ASSERT_EQ(m.os().registry().createKey(Hive::LocalMachine, kKey, 0, key), reg::kSuccess);
    ASSERT_EQ(m.os().registry().setValue(key, "V", row.value), reg::kSuccess);
    EXPECT_EQ(GetString(m.run(), Hive::LocalMachine, kKey, "V"), row.expected);
    const auto records = m.logRecords();
    // Rows marked logsError must leave at least one record; every other row must leave none.
    EXPECT_EQ(!records.empty(), row.logsError);
    if (row.logsError) {
      EXPECT_EQ(records[0][0], "ModRegistry");
      EXPECT_EQ(records[0][1], "RegQueryStringValue");
      EXPECT_EQ(records[0][2], "ERROR");
      // The message field of the error record holds the value name.
      EXPECT_EQ(records[0][3], "V");
    }
  }
}

// A missing value under a missing key, and a missing value under a key that may or may not exist,
// both read as empty text with no log record.
TEST(RegQueryStringValue, MissingValueOrKeyIsEmptyWithoutRecord) {
  TempMachine m;
  EXPECT_EQ(GetString(m.run(), Hive::LocalMachine, kKey, "nothing"), "");
  EXPECT_EQ(GetString(m.run(), Hive::LocalMachine, "SOFTWARE\\VAZIDA", "nothing"), "");
  EXPECT_TRUE(m.logRecords().empty());
}

TEST(ReadIni, TrimsBlanksAndTreatsBlankValuesAsEmpty) {
  TempMachine m;
  const std::string ini = m.programFolder() + "\\t.ini";
  // CRLF lines; b holds only quoted blanks, c has blanks inside its quotes, and long is 6000
  // characters.
  m.writeFile(ini, "[S]\r\na=  value  \r\nb=\"   \"\r\nc=\"  x \"\r\nlong=" +
                       std::string(6000, 'y') + "\r\n");
  EXPECT_EQ(ReadIni(m.run(), "S", "a", ini), "value");
  // Section and key names match regardless of case; once the quotes are removed, b is only blanks
  // and trims to empty.
  EXPECT_EQ(ReadIni(m.run(), "s", "B", ini), "");
  EXPECT_EQ(ReadIni(m.run(), "S", "c", ini), "x");
  // The read keeps only the first 4999 characters of the 6000-character value.
  EXPECT_EQ(ReadIni(m.run(), "S", "long", ini), std::string(4999, 'y'));
  EXPECT_EQ(ReadIni(m.run(), "S", "missing", ini), "");
  // A missing file reads as empty text, just like a missing key.
  EXPECT_EQ(ReadIni(m.run(), "S", "a", m.programFolder() + "\\none.ini"), "");
  WriteIni(m.run(), "S", "new", "1", ini);
  EXPECT_EQ(ReadIni(m.run(), "S", "new", ini), "1");
}

// Codes are decimal numbers joined by an upper-case H, one per character: "97H98H99" gives 97, 98,
// 99, that is "abc". Any empty piece, non-number or code above 255 makes the result empty and logs
// one error.
TEST(DecryptString, DecodesTheAgentsNumericForm) {
  struct Row {
    const char* name;
    const char* text;
    const char* expected;
    bool logsError;
  };
  const Row rows[] = {
      {"letters", "97H98H99", "abc", false},
      {"empty", "", "", false},
      {"one character", "65", "A", false},
      {"high ANSI code", "233", "\xe9", false},
      {"plain text password", "secret", "", true},
      {"leading H leaves an empty piece", "H97", "", true},
      {"doubled H", "97HH98", "", true},
      {"trailing H", "97H", "", true},
      {"code above 255", "97H256", "", true},
      {"lower-case h is no separator", "97h98", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    EXPECT_EQ(DecryptString(m.run(), row.text), row.expected);
    const auto records = m.logRecords();
    ASSERT_EQ(records.size(), row.logsError ? 1U : 0U);
    if (row.logsError) {
      EXPECT_EQ(records[0][0], "ModComman");
      EXPECT_EQ(records[0][1], "DecryptString");
      EXPECT_EQ(records[0][2], "ERROR");
      EXPECT_EQ(records[0][3], "DecryptString");
    }
  }
}

// The month, day and year of M/D/YYYY combine as year*10000 + month*100 + day: "3/7/2017" gives
// 20170307. A failure gives 0 and logs one record whose message is the error number.
TEST(ConvertDateToNumberFormat, BuildsYearMonthDayNumbers) {
  struct Row {
    const char* name;
    const char* text;
    int32_t expected;
    // The expected error number as text, compared with the record's message field.
    const char* errorNumber;  // nullptr: no record
  };
  const Row rows[] = {
      {"one-digit month and day", "3/7/2017", 20170307, nullptr},
      {"two-digit parts", "12/31/2026", 20261231, nullptr},
      {"too few parts", "3/7", 0, "9"},
      {"not a number", "3/x/2017", 0, "13"},
      {"date with a time", "3/7/2017 10:00:00", 0, "13"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    EXPECT_EQ(ConvertDateToNumberFormat(m.run(), row.text), row.expected);
    const auto records = m.logRecords();
    ASSERT_EQ(records.size(), row.errorNumber ? 1U : 0U);
    if (row.errorNumber) {
      EXPECT_EQ(records[0][1], "ConvertDateToNumberFormat");
      EXPECT_EQ(records[0][3], row.errorNumber);
    }
  }
}

// The window stamp is empty at first, so the window is closed. A stamp equal to now counts as
// open, and one second later it is closed.
TEST(IsWindowStillOpen, ComparesTheWindowEndWithNowToTheSecond) {
  TempMachine m(TempMachine::makeTime(2026, 3, 2, 10, 0, 0));
  EXPECT_FALSE(IsWindowStillOpen(m.run()));
  m.run().state.WindowEndStamp = "20260302100000";
  EXPECT_TRUE(IsWindowStillOpen(m.run()));
  m.clock().set(TempMachine::makeTime(2026, 3, 2, 10, 0, 1));
  EXPECT_FALSE(IsWindowStillOpen(m.run()));
}

}  // namespace
}  // namespace zv
