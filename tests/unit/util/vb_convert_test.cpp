/*
 * Unit tests that fix how the VB-style conversions behave: rounding text and doubles to integers,
 * reading text as numbers, Booleans and dates, scanning text leniently, and doing date arithmetic,
 * date serial numbers and formatting. Each test walks a table of named rows under SCOPED_TRACE, so
 * a failing check reports the row that broke. Three helpers support the tables: one prints a
 * DateTime as a fixed-width string, one builds a DateTime from parts, and one turns a raised
 * RuntimeError into its error number. A converter that raises something other than RuntimeError
 * escapes errorOf and fails the test.
 */
#include "util/vb_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "util/errors.h"

namespace zv {
namespace {

// "2026-03-05 09:04:07", so a failing row reads as a date.
std::string show(const DateTime& t) {
  // 64 bytes leaves ample room for six zero-padded fields, so snprintf never truncates for years
  // of up to four digits.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  // The char array is copied into the returned std::string before buf goes out of scope.
  return buf;
}

// The time defaults to midnight, so at(y, mo, d) is a date with no time part; the CStrDate rows
// rely on this.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  DateTime t = makeDate(y, mo, d);
  // The clock fields are set after makeDate, so whatever time makeDate leaves is overwritten.
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

// The VB error number the call raised, 0 when it returned.
int errorOf(const std::function<void()>& call) {
  // Only RuntimeError is caught; any other exception propagates and fails the enclosing test.
  try {
    call();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  // A return of 0 means the call completed without raising.
  return 0;
}

TEST(VbConvertTest, CIntAndCLngRoundHalfToEven) {
  struct Row {
    const char* name;
    double value;
    int expected;
  };
  // The first six rows show round-half-to-even in both directions and for negatives: 2.5 becomes 2
  // but 3.5 becomes 4. The last two show that a half just below the Integer minimum rounds to the
  // even -32768 and so stays in range.
  const Row rows[] = {
      {"0.5 down to even 0", 0.5, 0},
      {"1.5 up to even 2", 1.5, 2},
      {"2.5 down to even 2", 2.5, 2},
      {"3.5 up to even 4", 3.5, 4},
      {"-2.5 to even -2", -2.5, -2},
      {"-3.5 to even -4", -3.5, -4},
      {"below half rounds down", 2.4999, 2},
      {"above half rounds up", 2.5001, 3},
      {"-32768.5 rounds into range", -32768.5, -32768},
      {"32767.4 stays in range", 32767.4, 32767},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CInt(r.value), r.expected);
    EXPECT_EQ(CLng(r.value), r.expected);
  }
  EXPECT_EQ(CLng(2147483647.4), 2147483647);
  // -2147483647 - 1 is written out because the literal 2147483648 does not fit in int. The row
  // checks that -2147483648.5 rounds to the even minimum instead of overflowing.
  EXPECT_EQ(CLng(-2147483648.5), -2147483647 - 1);
  // 70000 is past Integer range but inside Long range, so only CLng is checked here.
  EXPECT_EQ(CLng(70000.0), 70000);
}

TEST(VbConvertTest, RoundingPastTheRangeOverflows) {
  struct Row {
    const char* name;
    std::function<void()> call;
  };
  // The range test applies after rounding: 32767.5 rounds to the even 32768, and 2147483647.5 to
  // 2147483648, so both overflow. NaN and text beyond a double's range raise the same error.
  const Row rows[] = {
      {"CInt 32767.5 rounds to 32768", [] { CInt(32767.5); }},
      {"CInt -32769", [] { CInt(-32769.0); }},
      {"CInt of a Long-sized text", [] { CInt(std::string("70000")); }},
      {"CLng 2147483647.5", [] { CLng(2147483647.5); }},
      {"CLng NaN", [] { CLng(std::nan("")); }},
      {"CDbl beyond a double", [] { CDbl("1e400"); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(errorOf(r.call), err::kOverflow);
  }
}

TEST(VbConvertTest, TextReadAsEnUsNumber) {
  struct Row {
    const char* name;
    const char* text;
    double expected;
  };
  // Thousands separators, signs, a missing integer part, exponents and surrounding whitespace are
  // all accepted. An exponent too small for a double reads as 0 instead of raising an error.
  const Row rows[] = {
      {"blanks around", "  42  ", 42},
      {"thousands separator", "1,234", 1234},
      {"two thousands separators", "1,234,567.5", 1234567.5},
      {"leading minus", "-17", -17},
      {"leading plus", "+17", 17},
      {"decimals", "3.25", 3.25},
      {"no integer digits", ".5", 0.5},
      {"exponent", "1.5e2", 150},
      {"negative exponent", "25E-1", 2.5},
      {"tab and line end around", "\t7\r\n", 7},
      {"underflow is zero", "1e-400", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(IsNumeric(r.text));
    EXPECT_DOUBLE_EQ(CDbl(r.text), r.expected);
  }
  // Text goes through the same number reading before rounding: " -2.5 " parses to -2.5, which
  // rounds to the even -2.
  EXPECT_EQ(CInt(std::string("1,234")), 1234);
  EXPECT_EQ(CInt(std::string(" -2.5 ")), -2);
  EXPECT_EQ(CLng(std::string("2,147,483,647")), 2147483647);
}

TEST(VbConvertTest, TextThatIsNoNumberIsATypeMismatch) {
  struct Row {
    const char* name;
    const char* text;
  };
  // VB reads "True" as a Boolean only through CBool; hex text is left to Val.
  const Row rows[] = {
      {"letters", "abc"},
      {"empty", ""},
      {"blanks only", "   "},
      {"trailing letters", "12abc"},
      {"Boolean word", "True"},
      {"hex text", "&HFF"},
      {"inner blank", "1 2"},
      {"separator first", ",5"},
      {"point alone", "."},
      {"sign alone", "-"},
      {"exponent without digits", "1e"},
      {"two points", "1.2.3"},
      {"comma after the point", "1.2,3"},
  };
  // Each row must fail both ways: IsNumeric returns false, and CDbl raises a type mismatch, so the
  // two functions agree on what counts as a number.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(IsNumeric(r.text));
    EXPECT_EQ(errorOf([&] { CDbl(r.text); }), err::kTypeMismatch);
  }
  EXPECT_EQ(errorOf([] { CInt(std::string("abc")); }), err::kTypeMismatch);
  EXPECT_EQ(errorOf([] { CLng(std::string("")); }), err::kTypeMismatch);
  // errorOf only returns the number, so a direct try block is used here to check the description
  // text as well.
  try {
    CInt(std::string("12abc"));
    FAIL() << "no error raised";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.description(), "Type mismatch");
  }
}

TEST(VbConvertTest, ValReadsWhatItCanAndNeverRaises) {
  struct Row {
    const char* name;
    const char* text;
    double expected;
  };
  // Val skips blanks, tabs and line feeds anywhere among the digits and stops at the first other
  // character. So "    1615 198th" reads 1615198 and stops at 't'. A comma stops it, unlike CDbl,
  // and a carriage return stops it, unlike a line feed.
  const Row rows[] = {
      {"blanks inside the digits", " 2 45 7", 2457},
      {"stops at a word", "24 and 57", 24},
      {"street address", "    1615 198th Street N.E.", 1615198},
      {"tabs and line feeds skipped", "1\t2\n3", 123},
      {"trailing letters", "12abc", 12},
      {"empty", "", 0},
      {"letters", "abc", 0},
      {"comma stops", "1,234", 1},
      {"second point stops", "1.2.3", 1.2},
      {"negative decimal", "-3.5", -3.5},
      {"blank after sign", "- 4", -4},
      {"exponent e", "1.5e2", 150},
      {"exponent d", "1.5D2", 150},
      {"exponent without digits is ignored", "7e+", 7},
      {"hex 16-bit wraps", "&HFFFF", -1},
      {"hex lower case", "&hff", 255},
      {"hex 8000 is the lowest Integer", "&H8000", -32768},
      {"hex past 16 bits is a Long", "&H10000", 65536},
      {"hex 32-bit wraps", "&HFFFFFFFF", -1},
      {"hex stops at a non-hex letter", "&H1G", 1},
      {"octal", "&O17", 15},
      {"octal stops at 8", "&O78", 7},
      {"ampersand alone", "&", 0},
      {"carriage return stops", "1\r2", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_DOUBLE_EQ(Val(r.text), r.expected);
  }
  // Val never raises: a value too large for a double comes back as infinity, where CDbl("1e400")
  // raises overflow.
  EXPECT_TRUE(std::isinf(Val("1e400")));
}

TEST(VbConvertTest, CBool) {
  struct Row {
    const char* name;
    const char* text;
    bool expected;
  };
  // Words are matched without regard to case, with or without surrounding # signs. Numeric text is
  // true whenever it is nonzero, so 0.1 and -1 are both true.
  const Row rows[] = {
      {"True", "True", true},
      {"lower true", "true", true},
      {"upper FALSE", "FALSE", false},
      {"#TRUE#", "#TRUE#", true},
      {"#FALSE#", "#FALSE#", false},
      {"zero", "0", false},
      {"one", "1", true},
      {"minus one", "-1", true},
      {"fraction", "0.1", true},
      {"zero with blanks", " 0 ", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CBool(r.text), r.expected);
  }
  // Only True and False words are recognized; "Yes", "On" and empty text raise a type mismatch.
  for (const char* text : {"abc", "Yes", "On", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(errorOf([&] { CBool(text); }), err::kTypeMismatch);
  }
  EXPECT_EQ(CStrBool(true), "True");
  EXPECT_EQ(CStrBool(false), "False");
}

TEST(VbConvertTest, CDateReadsTheFormsTheProgramMeets) {
  struct Row {
    const char* name;
    const char* text;
    const char* expected;
  };
  // When the first number cannot be a month, as 13 in "13/1/1970", the day and month are swapped;
  // the year-first row "1970/13/1" is resolved the same way. Two-digit years 00 to 29 become 2000
  // to 2029, and 30 to 99 become 1930 to 1999. AM/PM shifts only hours up to 12, so "17:00 AM"
  // stays 17:00.
  const Row rows[] = {
      {"run stamp with one-digit time parts", "03/05/2026 9:4:7", "2026-03-05 09:04:07"},
      {"short date", "3/7/2017", "2017-03-07 00:00:00"},
      {"general date PM", "3/5/2026 5:04:07 PM", "2026-03-05 17:04:07"},
      {"12 AM is midnight", "3/5/2026 12:00:00 AM", "2026-03-05 00:00:00"},
      {"12 PM is noon", "3/5/2026 12:30 PM", "2026-03-05 12:30:00"},
      {"hours and minutes with PM", "03/05/2026 09:04 PM", "2026-03-05 21:04:00"},
      {"AM/PM ignored past noon", "3/5/2026 17:00 AM", "2026-03-05 17:00:00"},
      {"PM glued to the time", "3/5/2026 11:59PM", "2026-03-05 23:59:00"},
      {"hour and PM only", "3/5/2026 9 PM", "2026-03-05 21:00:00"},
      {"ISO", "2026-03-05", "2026-03-05 00:00:00"},
      {"ISO without zeros", "2026-3-7", "2026-03-07 00:00:00"},
      {"ISO with time", "2026-03-05 09:04:07", "2026-03-05 09:04:07"},
      {"year first, day and month swapped", "1970/13/1", "1970-01-13 00:00:00"},
      {"dashes month first", "3-7-2026", "2026-03-07 00:00:00"},
      {"blanks as separators", "3 7 2026", "2026-03-07 00:00:00"},
      {"first number no month: swapped", "13/1/1970", "1970-01-13 00:00:00"},
      {"swapped with dashes", "13-1-1970", "1970-01-13 00:00:00"},
      {"two-digit year 29", "1/2/29", "2029-01-02 00:00:00"},
      {"two-digit year 30", "1/2/30", "1930-01-02 00:00:00"},
      {"two-digit year 00", "1/2/00", "2000-01-02 00:00:00"},
      {"month name first", "March 5, 2026", "2026-03-05 00:00:00"},
      {"month name lower case", "april 28, 2014", "2014-04-28 00:00:00"},
      {"day before abbreviation", "5 Mar 2026", "2026-03-05 00:00:00"},
      {"medium date", "5-Mar-26", "2026-03-05 00:00:00"},
      {"month name with time", "March 5, 2026 9:04 AM", "2026-03-05 09:04:00"},
      {"time before date", "9:04:07 3/5/2026", "2026-03-05 09:04:07"},
      {"leap day", "2/29/2024", "2024-02-29 00:00:00"},
      {"time only", "3:05", "1899-12-30 03:05:00"},
      {"time only with seconds", "3:5:9", "1899-12-30 03:05:09"},
      {"11:59 PM", "11:59 PM", "1899-12-30 23:59:00"},
      {"12:00:00 AM is day 0", "12:00:00 AM", "1899-12-30 00:00:00"},
      {"points make a time", "04.28.14", "1899-12-30 04:28:14"},
      {"blanks around", "  3/7/2017  ", "2017-03-07 00:00:00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(IsDate(r.text));
    EXPECT_EQ(show(CDate(r.text)), r.expected);
  }
}

TEST(VbConvertTest, DateWithoutYearTakesTheCurrentYear) {
  struct Row {
    const char* name;
    const char* text;
    const char* expected;
  };
  // The year argument fills in a missing year. "13/1" follows the same swap as the full dates: 13
  // cannot be a month, so it becomes 13 January.
  const Row rows[] = {
      {"month/day", "3/7", "2026-03-07 00:00:00"},
      {"blank between", "1 2", "2026-01-02 00:00:00"},
      {"day first when no month", "13/1", "2026-01-13 00:00:00"},
      {"month name", "March 5", "2026-03-05 00:00:00"},
      {"with time", "3/7 10:15", "2026-03-07 10:15:00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(IsDate(r.text, 2026));
    EXPECT_EQ(show(CDate(r.text, 2026)), r.expected);
    // Without a year to go by, the text is refused rather than guessed.
    EXPECT_FALSE(IsDate(r.text));
  }
  // The supplied year is used for checking too: 29 February is refused in 2026 because 2026 is not
  // a leap year.
  EXPECT_FALSE(IsDate("2/29", 2026));
  EXPECT_EQ(errorOf([] { CDate("3/7"); }), err::kTypeMismatch);
}

TEST(VbConvertTest, TextThatIsNoDate) {
  struct Row {
    const char* name;
    const char* text;
  };
  // Every row is checked with a year supplied, so each is rejected for its own content, not for a
  // missing year. "04.28.2014" fails because three dot-separated numbers are read as a time, and
  // 2014 is not a valid second.
  const Row rows[] = {
      {"neither order is a date", "13/32/2014"},
      {"points with a four-digit year", "04.28.2014"},
      {"word", "Hello"},
      {"empty", ""},
      {"blanks", "   "},
      {"one number", "2026"},
      {"no 30 February", "2/30/2026"},
      {"no 29 February in 2026", "2/29/2026"},
      {"month 13 and day 13", "13/13/2026"},
      {"hour 24", "24:00"},
      {"TimeValue 24:00:00", "24:00:00"},
      {"minute 60", "0:60"},
      {"second 60", "1:00:60"},
      {"dangling colon", "9:"},
      {"four time parts", "1:2:3:4"},
      {"AM/PM alone", "PM"},
      {"AM/PM before the time", "PM 9:04"},
      {"unknown word", "3/5/2026 noon"},
      {"two month names", "March April 2026"},
      {"four numbers", "3/5/2026/7"},
      {"doubled separator", "3//5/2026"},
      {"trailing separator", "3/5/2026/"},
      {"leading separator", "/3/5/2026"},
      {"year past 9999", "1/1/10000"},
      {"ISO T", "2026-03-05T09:04:07"},
      {"huge number", "1234567890/1/1"},
      {"other character", "3/5/2026 #"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(IsDate(r.text, 2026));
  }
  EXPECT_EQ(errorOf([] { CDate("13/32/2014", 2026); }), err::kTypeMismatch);
}

TEST(VbConvertTest, DateDiffCountsBoundariesCrossed) {
  struct Row {
    const char* name;
    DateTime a;
    DateTime b;
    int64_t seconds;
    int64_t minutes;
    int64_t days;
  };
  // Each unit counts the boundaries crossed, not whole units elapsed. 09:04:59 to 09:05:00 is one
  // second but also one minute. 00:00:01 to 00:02:00 is 119 seconds yet crosses two minute marks.
  // A full day short of midnight gives 0 days.
  const Row rows[] = {
      {"one second before the minute", at(2026, 3, 5, 9, 4, 59), at(2026, 3, 5, 9, 5, 0), 1, 1, 0},
      {"119 seconds over two minute marks", at(1899, 12, 30, 0, 0, 1), at(1899, 12, 30, 0, 2, 0),
       119, 2, 0},
      {"59 seconds inside one minute", at(2026, 3, 5, 9, 4, 0), at(2026, 3, 5, 9, 4, 59), 59, 0, 0},
      {"backwards is negative", at(2026, 3, 5, 9, 5, 0), at(2026, 3, 5, 9, 4, 59), -1, -1, 0},
      {"midnight crossed", at(2026, 3, 5, 23, 59, 59), at(2026, 3, 6, 0, 0, 0), 1, 1, 1},
      {"same day", at(2026, 3, 5, 0, 0, 0), at(2026, 3, 5, 23, 59, 59), 86399, 1439, 0},
      {"year end", at(2026, 12, 31, 12, 0, 0), at(2027, 1, 1, 0, 0, 0), 43200, 720, 1},
      {"before 1970", at(1900, 1, 1, 0, 0, 30), at(1900, 1, 1, 0, 1, 0), 30, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DateDiffSeconds(r.a, r.b), r.seconds);
    EXPECT_EQ(DateDiffMinutes(r.a, r.b), r.minutes);
    EXPECT_EQ(DateDiffDays(r.a, r.b), r.days);
  }
}

TEST(VbConvertTest, DateSerialRollsOver) {
  struct Row {
    const char* name;
    int y, m, d;
    const char* expected;
  };
  // Out-of-range parts roll over. Day 0 is the last day of the month before, so (1980, 6, 0) is 31
  // May 1980. Month -13 of 2026 counts back past December 2025 (month 0) and December 2024 (month
  // -12) to November 2024.
  const Row rows[] = {
      {"day 0 is the month before's last", 2026, 3, 0, "2026-02-28 00:00:00"},
      {"leap February", 2024, 3, 0, "2024-02-29 00:00:00"},
      {"month 13", 2025, 13, 1, "2026-01-01 00:00:00"},
      {"docs example", 1990 - 10, 8 - 2, 1 - 1, "1980-05-31 00:00:00"},
      {"month 0", 2026, 0, 1, "2025-12-01 00:00:00"},
      {"negative month", 2026, -13, 1, "2024-11-01 00:00:00"},
      {"day 32", 2026, 1, 32, "2026-02-01 00:00:00"},
      {"negative day", 2026, 3, -1, "2026-02-27 00:00:00"},
      {"year 29", 29, 1, 1, "2029-01-01 00:00:00"},
      {"year 30", 30, 1, 1, "1930-01-01 00:00:00"},
      {"year 99 into 2000", 99, 13, 1, "2000-01-01 00:00:00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(show(DateSerial(r.y, r.m, r.d)), r.expected);
  }
  // An argument too large raises overflow, while a result past year 9999 raises invalid call; the
  // two cases give different error numbers.
  EXPECT_EQ(errorOf([] { DateSerial(2026, 40000, 1); }), err::kOverflow);
  EXPECT_EQ(errorOf([] { DateSerial(9999, 13, 1); }), err::kInvalidCall);
}

TEST(VbConvertTest, DateAddMonthsClampsToMonthEnd) {
  struct Row {
    const char* name;
    DateTime from;
    int months;
    const char* expected;
  };
  // The day is kept where the target month has it and clamped to the month's last day otherwise.
  // The time of day is carried over unchanged, as the 08:15 row shows.
  const Row rows[] = {
      {"31 January to 28 February", at(1995, 1, 31), 1, "1995-02-28 00:00:00"},
      {"leap year", at(2024, 1, 31), 1, "2024-02-29 00:00:00"},
      {"over the year end", at(2026, 11, 30, 8, 15, 0), 3, "2027-02-28 08:15:00"},
      {"backwards", at(2026, 3, 31), -1, "2026-02-28 00:00:00"},
      {"backwards over the year", at(2026, 1, 15), -13, "2024-12-15 00:00:00"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(show(DateAddMonths(r.from, r.months)), r.expected);
  }
  // Moving past December 9999 raises invalid call, the same error as DateSerial past year 9999.
  EXPECT_EQ(errorOf([] { DateAddMonths(at(9999, 12, 1), 1); }), err::kInvalidCall);
}

TEST(VbConvertTest, OADateNumbers) {
  struct Row {
    const char* name;
    double value;
    const char* expected;
  };
  // The integer part counts days from 1899-12-30 and the fraction is the time of day: 3.34 is 2
  // January 1900 plus 0.34 × 86400 = 29376 seconds, which is 8:09:36. For a negative number the
  // fraction is still added as a forward time, so -1.25 is 29 December at 6:00, not 18:00 on the
  // 28th. 1.999999999 is 86399.9999 seconds into the day, which rounds to the next midnight.
  const Row rows[] = {
      {"day 0", 0.0, "12:00:00 AM"},
      {"3.34", 3.34, "1/2/1900 8:09:36 AM"},
      {"365", 365.0, "12/30/1900"},
      {"1461.5", 1461.5, "12/31/1903 12:00:00 PM"},
      {"negative: the fraction is still the time", -1.25, "12/29/1899 6:00:00 AM"},
      {"just under a day rounds into the next", 1.999999999, "1/1/1900"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CStrDate(FromOADate(r.value)), r.expected);
  }
  // ToOADate uses the same encoding in reverse: 29 December 1899 at 6:00 gives -1.25.
  EXPECT_DOUBLE_EQ(ToOADate(at(1899, 12, 29, 6)), -1.25);
  EXPECT_DOUBLE_EQ(ToOADate(at(1903, 12, 31, 12)), 1461.5);
  EXPECT_NEAR(ToOADate(at(2011, 6, 30, 1, 20, 34)), 40724.0559, 1e-4);
  const DateTime t = at(2026, 3, 5, 9, 4, 7);
  // A whole-second time survives the trip to a double and back unchanged.
  EXPECT_EQ(FromOADate(ToOADate(t)), t);
  EXPECT_LT(ToOADate(at(2026, 3, 5, 23, 59, 59)), ToOADate(at(2026, 3, 6)));
  EXPECT_EQ(errorOf([] { FromOADate(1e10); }), err::kOverflow);
}

TEST(VbConvertTest, FormatDateTokens) {
  const DateTime morning = at(2026, 3, 5, 9, 4, 7);
  struct Row {
    const char* name;
    DateTime t;
    const char* pattern;
    const char* expected;
  };
  // MM or mm right after an hour token means minutes, as does the second mm in "yyyymmddhhmmss".
  // HH gives a 12-hour clock only when an AM/PM, A/P or AMPM token is present, and the case of
  // am/pm and a/p is kept in the output.
  const Row rows[] = {
      {"AM/PM makes HH 12-hour", morning, "MM/DD/YYYY HH:NN:SS AM/PM", "03/05/2026 09:04:07 AM"},
      {"escaped separators", morning, "MM\\/DD\\/YYYY HH\\:NN\\:SS AM/PM",
       "03/05/2026 09:04:07 AM"},
      {"afternoon", at(2026, 3, 5, 17, 4, 7), "MM/DD/YYYY HH:NN:SS AM/PM",
       "03/05/2026 05:04:07 PM"},
      {"half past midnight", at(2026, 3, 5, 0, 30, 0), "MM/DD/YYYY HH:NN:SS AM/PM",
       "03/05/2026 12:30:00 AM"},
      {"noon", at(2026, 3, 5, 12, 0, 0), "MM/DD/YYYY HH:NN:SS AM/PM", "03/05/2026 12:00:00 PM"},
      {"24-hour without AM/PM", at(2026, 3, 5, 17, 4, 7), "MM/DD/YYYY HH:NN:SS",
       "03/05/2026 17:04:07"},
      {"14 digits", morning, "yyyymmddhhnnss", "20260305090407"},
      {"14 digits with mm after hh", morning, "yyyymmddhhmmss", "20260305090407"},
      {"ISO date", morning, "YYYY-MM-DD", "2026-03-05"},
      {"MM after HH is the minute", at(2026, 3, 5, 21, 30, 0), "MM/DD/YYYY HH:MM",
       "03/05/2026 21:30"},
      {"hh:mm AM/PM", at(2026, 3, 5, 17, 4, 0), "hh:mm AM/PM", "05:04 PM"},
      {"lower am/pm", morning, "h:nn am/pm", "9:04 am"},
      {"A/P", at(2026, 3, 5, 17, 24, 0), "hh:nn:ss A/P", "05:24:00 P"},
      {"a/p", morning, "h a/p", "9 a"},
      {"AMPM", at(2026, 3, 5, 17, 4, 23), "hh:mm:ss AMPM", "05:04:23 PM"},
      {"single digits", morning, "m/d/yy h:n:s", "3/5/26 9:4:7"},
      {"names", morning, "ddd dddd mmm mmmm", "Thu Thursday Mar March"},
      {"short and long date", morning, "ddddd|dddddd", "3/5/2026|Thursday, March 5, 2026"},
      {"long time", at(2026, 3, 5, 17, 4, 7), "ttttt", "5:04:07 PM"},
      {"weekday, week, quarter, day of year", morning, "w ww q y", "5 10 1 64"},
      {"quoted and escaped literals", morning, "\"Day\" d \\d", "Day 5 d"},
      {"unterminated quote", morning, "yyyy \"at", "2026 at"},
      {"other characters pass through", morning, "yyyy-mm-dd (T) hh.nn", "2026-03-05 (T) 09.04"},
      {"empty pattern is CStr", morning, "", "3/5/2026 9:04:07 AM"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(FormatDate(r.t, r.pattern), r.expected);
  }
}

TEST(VbConvertTest, CStrDateDropsWhatIsZero) {
  struct Row {
    const char* name;
    DateTime t;
    const char* expected;
  };
  // A time of exactly midnight drops the time part, and a date on day 0 drops the date part. Day 0
  // at midnight keeps the time, so the output is never empty.
  const Row rows[] = {
      {"date and time", at(2026, 3, 5, 9, 4, 7), "3/5/2026 9:04:07 AM"},
      {"afternoon", at(2026, 3, 5, 17, 0, 0), "3/5/2026 5:00:00 PM"},
      {"midnight: date only", at(2026, 3, 5), "3/5/2026"},
      {"day 0: time only", at(1899, 12, 30, 9, 4, 7), "9:04:07 AM"},
      {"day 0 at midnight", at(1899, 12, 30), "12:00:00 AM"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CStrDate(r.t), r.expected);
  }
  // What CStr writes, CDate reads back.
  EXPECT_EQ(CDate(CStrDate(at(2026, 12, 31, 23, 59, 59))), at(2026, 12, 31, 23, 59, 59));
}

}  // namespace
}  // namespace zv
