/*
 * Tests how the Windows Update log is read. ExtractLogHexCode picks an error code out of one
 * line's text. ScanWindowsLog copies the lines whose time lies in a period into "#@@#"-separated
 * records, passes each record to a callback, logs the record too, and leaves the last code found
 * in the run state. wuLine builds tab-separated lines, and scan collects the records in order.
 * fncGetSysDir is checked for the system folder it returns and logs.
 */
#include "engine/wu_log_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_machine.h"
#include "util/text.h"

namespace zv {
namespace {

using test::TempMachine;

constexpr char kWuLog[] = "C:\\Windows\\WindowsUpdate.log";
// The scan drops the first line whatever it holds, so a log begins with this header, or its first
// real line is lost.
constexpr char kHeader[] = "Date\tTime\tPID\tTID\tComponent\tText\r\n";

// Every time falls on the same day as the date wuLine writes.
DateTime at(int h, int mi, int s) { return TempMachine::makeTime(2026, 3, 2, h, mi, s); }

// The six fields are date, time, PID, TID, component and text. PID and TID carry a leading blank
// that the records show trimmed.
std::string wuLine(const std::string& time, const std::string& component, const std::string& text) {
  return "2026-03-02\t" + time + "\t 1180\t 1a2c\t" + component + "\t" + text + "\r\n";
}

std::vector<std::string> scan(TempMachine& m, DateTime from, DateTime to) {
  std::vector<std::string> records;
  ScanWindowsLog(m.run(), "", from, to, [&records](const std::string& r) { records.push_back(r); });
  return records;
}

TEST(ExtractLogHexCode, CodesOfFatalAndWarningLines) {
  struct Row {
    const char* name;
    const char* text;
    const char* code;
  };
  // The rows show several rules. The code is upper-cased. Every "0x" is stripped, so
  // "0x0x0x12345678" gives "12345678". A FATAL line needs "hr=". The zero code 00000000 gives
  // nothing, and so does a code holding a blank or "AND".
  const Row rows[] = {
      {"fatal with hr=", "FATAL: Search failed, hr=0x8024402c, retrying", "8024402C"},
      {"warning after a word, = 0x at the end", "Agent  WARNING: Exit code = 0x80070005",
       "80070005"},
      {"warning opening the text", "WARNING: Exit code = 0x80070005", ""},
      {"last = 0x of several", "Agent WARNING: a = 0x1, b = 0x80240022", "80240022"},
      {"fatal without hr=", "Agent FATAL: Exit code = 0x80070005", ""},
      {"fatal beside a warning, no hr=", "x WARNING: y FATAL: z = 0x80070005", ""},
      {"success code", "WARNING: Exit hr=00000000", ""},
      {"no marker", "Exit code hr=0x80070005", ""},
      {"markers in lower case", "fatal: x HR=0X80072ee2 y", "80072EE2"},
      {"cut before the AND test", "WARNING: hr=0x80070008 AND more", "80070008"},
      {"AND inside the code", "FATAL: hr=0x8024AND0", ""},
      {"blank inside the code", "FATAL: hr=0x8007 (x)", ""},
      {"nothing after hr=", "FATAL: hr=", ""},
      {"every 0x removed", "FATAL: hr=0x0x0x12345678", "12345678"},
  };
  TempMachine m;
  for (const Row& row : rows) {
    EXPECT_EQ(ExtractLogHexCode(m.run(), row.text), row.code) << row.name;
  }
}

TEST(ScanWindowsLog, CopiesTheLinesOfThePeriodAndKeepsTheLastCode) {
  TempMachine m(at(10, 30, 0), "DIRUZI");
  // Preset so the test can show it is replaced by the last code of the period.
  m.run().state.HexCode = "EARLIER1";
  // Built with an explicit length of 11, because the bytes include NULs that would end a plain
  // literal.
  const std::string junk("\x01\x02\x00\xff\t\x00\t\t\t\t\x7f", 11);
  m.writeFile(kWuLog,
              // A first line in the period is dropped all the same.
              wuLine("10:01:00:000", "Agent", "first line") +
                  wuLine("09:59:59:999", "Agent", "before the period") +
                  wuLine("10:00:00:999", "Agent", "at the start, milliseconds cut") +
                  wuLine("10:02:30:123", "Agent", "FATAL: Search failed hr=0x8024402c") +
                  "2026-03-02\t10:03:00\t1\t2\tonly five fields\r\n" +
                  "2026-03-02\t10:03:00\t1\t2\tAgent\ttext\tseventh\r\n" + junk + "\r\n" + "\r\n" +
                  wuLine("10:03:00", "Agent", "  Agent WARNING: it's stuck = 0x80070005 ") +
                  wuLine("10:04:00:000", "Agent", "no code here") +
                  wuLine("10:05:00:500", "Agent", "at the end") +
                  wuLine("10:05:01:000", "Agent", "after the period") +
                  "not-a-date\t10:04:00\t1\t2\tAgent\tstamp is no date\r\n");

  // Milliseconds are cut before comparing, and both ends count. 10:00:00:999 is inside and
  // 10:05:00:500 is inside, while 09:59:59:999 and 10:05:01:000 are outside. Lines with five or
  // seven fields, the junk line, the blank line and the bad date give no record.
  const std::vector<std::string> records = scan(m, at(10, 0, 0), at(10, 5, 0));

  ASSERT_EQ(records.size(), 5U);
  // The fourth field is the machine's current time with unpadded minutes and seconds. The fifth is
  // 0 for the DIRUZI word.
  EXPECT_EQ(records[0],
            "0#@@#2001#@@##@@#03/02/2026 10:30:0#@@#getdate()#@@#0#@@#0#@@#3/2/2026 10:00:00 "
            "AM#@@#Agent#@@#1a2c#@@#1180#@@#at the start, milliseconds cut#@@#2");
  EXPECT_NE(records[1].find("#@@#FATAL: Search failed hr=0x8024402c#@@#2"), std::string::npos);
  // A single quote never reaches the record; the text is trimmed.
  EXPECT_NE(records[2].find("#@@#Agent WARNING: it`s stuck = 0x80070005#@@#2"), std::string::npos);
  EXPECT_NE(records[4].find("3/2/2026 10:05:00 AM#@@#Agent"), std::string::npos);
  // The FATAL line set 8024402C, then the later WARNING line replaced it, and "no code here" left
  // it alone.
  EXPECT_EQ(m.run().state.HexCode, "80070005");

  std::vector<std::string> messages;
  for (const auto& r : m.logRecords()) {
    if (r.at(0) == "ModComman" && r.at(1) == "ScanWindowsLog") messages.push_back(r.at(3));
  }
  // Each of the five records is also logged, at positions 3 to 7, between "Started Reading" and
  // "Ended Reading".
  ASSERT_EQ(messages.size(), 9U);
  EXPECT_EQ(messages[0], "Reading Windows Update Log");
  EXPECT_EQ(messages[2], "Started Reading");
  EXPECT_EQ(messages[3], records[0]);
  EXPECT_EQ(messages[8], "Ended Reading");
}

TEST(ScanWindowsLog, FieldFiveTellsAnAutomaticRunAndLongFieldsAreCut) {
  TempMachine m(at(10, 30, 0), "AUTODEPLOY");
  m.writeFile(kWuLog, kHeader + wuLine("10:00:00", std::string(300, 'c'), std::string(1200, 't')));
  // A period whose start equals its end still takes a line stamped exactly at it. The component is
  // cut to 249 characters and the text to 999.
  const std::vector<std::string> records = scan(m, at(10, 0, 0), at(10, 0, 0));
  ASSERT_EQ(records.size(), 1U);
  const std::vector<std::string> fields = split(records[0], "#@@#");
  ASSERT_EQ(fields.size(), 13U);
  EXPECT_EQ(fields[5], "1");
  EXPECT_EQ(fields[8], std::string(249, 'c'));
  EXPECT_EQ(fields[11], std::string(999, 't'));
}

TEST(ScanWindowsLog, NoLogNoRecordsAndTheCodeStays) {
  TempMachine m;
  m.run().state.HexCode = "80240022";
  // A missing log gives no records, keeps the code and never reaches "Started Reading".
  EXPECT_TRUE(scan(m, at(0, 0, 0), at(23, 59, 59)).empty());
  EXPECT_EQ(m.run().state.HexCode, "80240022");
  EXPECT_EQ(m.logText().find("Started Reading"), std::string::npos);

  // An empty log has no header to drop and nothing to copy.
  m.writeFile(kWuLog, "");
  EXPECT_TRUE(scan(m, at(0, 0, 0), at(23, 59, 59)).empty());
  EXPECT_NE(m.logText().find("Ended Reading"), std::string::npos);
}

TEST(ScanWindowsLog, TenMegabyteLinesAreReadThrough) {
  TempMachine m(at(10, 30, 0));
  const std::string huge(10u * 1024u * 1024u, 'x');
  // Both a 10 MiB header line and a 10 MiB text field are read whole. The code after the huge text
  // is still found, and the stored text is cut to 999 characters.
  m.writeFile(kWuLog, kHeader + huge + "\r\n" +
                          wuLine("10:00:00", "Agent", "FATAL: " + huge + " hr=0x80240022") +
                          wuLine("10:00:01", "Agent", "after"));
  const std::vector<std::string> records = scan(m, at(10, 0, 0), at(11, 0, 0));
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(split(records[0], "#@@#").at(11).size(), 999U);
  EXPECT_EQ(m.run().state.HexCode, "80240022");
}

TEST(FncGetSysDir, TheSystemFolderWithItsBackslash) {
  TempMachine m;
  EXPECT_EQ(fncGetSysDir(m.run()), "C:\\Windows\\system32\\");
  const auto records = m.logRecords();
  ASSERT_FALSE(records.empty());
  // The log record carries the message in field 3 and the folder in field 4.
  EXPECT_EQ(records.back().at(3), "System folder located");
  EXPECT_EQ(records.back().at(4), "C:\\Windows\\system32\\");
}

}  // namespace
}  // namespace zv
