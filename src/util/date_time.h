#pragma once
// Naive local date-times as the program has always used them: no zone, no DST, second precision.
#include <cstdint>
#include <string>

namespace zv {

struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const DateTime& o) const;
  bool operator!=(const DateTime& o) const { return !(*this == o); }
  bool operator<(const DateTime& o) const;
  bool operator<=(const DateTime& o) const { return !(o < *this); }
  bool operator>(const DateTime& o) const { return o < *this; }
  bool operator>=(const DateTime& o) const { return !(*this < o); }
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(int64_t days, int& year, int& month, int& day);

bool isLeapYear(int year);
int daysInMonth(int year, int month);
bool isValidDate(int year, int month, int day);

// Seconds since 1970-01-01 00:00:00 of the naive date-time, and back.
int64_t toSeconds(const DateTime& t);
DateTime fromSeconds(int64_t seconds);

DateTime addDays(const DateTime& t, int64_t days);
DateTime addSeconds(const DateTime& t, int64_t seconds);
DateTime dateOnly(const DateTime& t);
DateTime makeDate(int year, int month, int day);  // midnight

// 1 = Sunday ... 7 = Saturday.
int weekday(const DateTime& t);

// "3/5/2026 9:04:07 AM": the fixed general date form, always with the time.
std::string formatGeneralDate(const DateTime& t);
// "03/05/2026 9:4:7": the run stamp form MM/DD/YYYY H:N:S.
std::string formatRunStamp(const DateTime& t);
// "20260305090407".
std::string formatDigits14(const DateTime& t);
// "20260305".
std::string formatDigits8(const DateTime& t);
// "2026-03-05".
std::string formatIsoDate(const DateTime& t);

const char* monthName(int month);  // "January" ... "December"

}  // namespace zv
