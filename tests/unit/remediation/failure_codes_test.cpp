/*
 * Tests failureLineCode, which takes an upper-cased engine log line and the previous code and
 * returns a code, and rejectFailureCode, which refuses a code against a comma-led list of codes
 * already handled. The table feeds each line through both, as the pass does, with no previous code
 * and an empty list. The other tests show that the previous code is kept when a line has none, and
 * that the list is matched by substring without regard to case.
 */
#include "remediation/failure_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace zv {
namespace {

// One table row: the raw line and the code expected after rejection.
struct LineCase {
  const char* name;
  const char* line;      // as the engine wrote it; the pass upper-cases it
  const char* expected;  // "" when the line yields no usable code
};

// What one failure line gives, after the rejection rules, on a fresh file.
const LineCase kLines[] = {
    {"hr marker with text after it", "2026-03-02 FATAL: install failed hr=0x80072EE2 retry later",
     "80072EE2"},
    {"warning ending in = 0x", "10:04:07 WARNING: download failed = 0x8024402F", "8024402F"},
    {"fatal with = 0x but no hr marker", "10:04:07 FATAL: download failed = 0x8024402F", ""},
    {"warning at the first character", "WARNING: download failed = 0x8024402F", ""},
    {"all zeros", "x FATAL: done hr=00000000", ""},
    {"AND beyond the eighth character", "x FATAL: hr=0x80070008 AND more", "80070008"},
    {"AND within the code", "x FATAL: hr=ANDROID1", ""},
    {"a blank inside the code", "x FATAL: hr=0x8007 (bad)", ""},
    {"upper-case 0X removed", "x WARNING: hr=0X8024402F", "8024402F"},
    {"empty after the marker", "x FATAL: hr=", ""},
    {"hr marker in a warning at the first character", "WARNING: retry hr=0x80244019", "80244019"},
    {"the first of two hr markers", "x FATAL: hr=0x80070005 then hr=0x80072EE2", "80070005"},
    {"the last of several = 0x", "x WARNING: first = 0x80070005 then = 0x8024402F", "8024402F"},
    {"= 0x with a fatal marker too", "x WARNING: FATAL: failed = 0x8024402F", ""},
    {"= 0x at the first character", "= 0x8024402F x WARNING: failed", ""},
    {"a short code", "x FATAL: hr=0x8007", "8007"},
};

// Worked rules from the table: "HR=" wins and the first one is taken. The "= 0X" form is taken
// only from the last match, in a WARNING line that starts with neither WARNING nor "= 0X" and has
// no FATAL marker. All-zero codes, codes holding AND or a blank, and empty codes are rejected.
TEST(FailureLineCode, RowsGiveTheirCodes) {
  for (const LineCase& c : kLines) {
    const std::string code = failureLineCode(toUpper(c.line), "");
    const std::string accepted = rejectFailureCode(code, "") ? "" : code;
    EXPECT_EQ(accepted, c.expected) << c.name;
  }
}

// The second argument comes back unchanged when the line has no code. A list that already holds it
// then rejects it, so one code is not handled twice.
TEST(FailureLineCode, ALineWithoutACodeKeepsThePreviousOne) {
  EXPECT_EQ(failureLineCode("X FATAL: NOTHING HERE", "80072EE2"), "80072EE2");
  // Handled already: the seen list rejects it again.
  EXPECT_TRUE(rejectFailureCode("80072EE2", ",80072EE2"));
}

// "8007" is rejected because ",80070008" contains it, and lower-case "80072ee2" matches
// ",80072EE2".
TEST(FailureLineCode, SeenIsASubstringTest) {
  EXPECT_TRUE(rejectFailureCode("8007", ",80070008"));
  EXPECT_TRUE(rejectFailureCode("80072ee2", ",80072EE2"));
  EXPECT_FALSE(rejectFailureCode("80072EE3", ",80072EE2"));
}

}  // namespace
}  // namespace zv
