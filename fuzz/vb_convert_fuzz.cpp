// VB conversions over any text, as they meet SchPatch.ini values and policy fields: IsDate and
// IsNumeric agree with the conversions they guard, Val never raises, and the conversions raise
// nothing but VB's own errors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "util/date_time.h"
#include "util/errors.h"
#include "util/vb_convert.h"

namespace {

// A date without a year takes the current one; any fixed year will do.
constexpr int kCurrentYear = 2026;

bool isOverflowOrMismatch(const zv::RuntimeError& e) {
  return e.number() == zv::err::kOverflow || e.number() == zv::err::kTypeMismatch;
}

void checkDate(const std::string& text, int currentYear) {
  const bool isDate = currentYear == 0 ? zv::IsDate(text) : zv::IsDate(text, currentYear);
  zv::DateTime t;
  try {
    t = currentYear == 0 ? zv::CDate(text) : zv::CDate(text, currentYear);
  } catch (const zv::RuntimeError& e) {
    ZV_FUZZ_CHECK(e.number() == zv::err::kTypeMismatch);
    ZV_FUZZ_CHECK(!isDate);
    return;
  }
  ZV_FUZZ_CHECK(isDate);
  ZV_FUZZ_CHECK(zv::isValidDate(t.year, t.month, t.day));
  ZV_FUZZ_CHECK(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
                t.second < 60);
  // A date the program writes with CStr reads back as the same date.
  ZV_FUZZ_CHECK(zv::CDate(zv::CStrDate(t)) == t);
}

void checkNumber(const std::string& text) {
  const bool numeric = zv::IsNumeric(text);
  try {
    const double d = zv::CDbl(text);
    ZV_FUZZ_CHECK(numeric);
    ZV_FUZZ_CHECK(std::isfinite(d));
  } catch (const zv::RuntimeError& e) {
    ZV_FUZZ_CHECK(isOverflowOrMismatch(e));
    // IsNumeric accepts a number too large for a Double; only a mismatch makes it False.
    ZV_FUZZ_CHECK(numeric == (e.number() == zv::err::kOverflow));
  }
  try {
    zv::CInt(text);
  } catch (const zv::RuntimeError& e) {
    ZV_FUZZ_CHECK(isOverflowOrMismatch(e));
  }
  try {
    zv::CLng(text);
  } catch (const zv::RuntimeError& e) {
    ZV_FUZZ_CHECK(isOverflowOrMismatch(e));
  }
  try {
    zv::CBool(text);
  } catch (const zv::RuntimeError& e) {
    ZV_FUZZ_CHECK(e.number() == zv::err::kTypeMismatch);
  }
}

// Callers read counters as CLng(Val(text)): Val never raises, and what it gives is a number.
void checkVal(const std::string& text) {
  const double v = zv::Val(text);
  ZV_FUZZ_CHECK(!std::isnan(v));
  for (auto convert : {+[](double x) { return static_cast<double>(zv::CInt(x)); },
                       +[](double x) { return static_cast<double>(zv::CLng(x)); }}) {
    try {
      convert(v);
    } catch (const zv::RuntimeError& e) {
      ZV_FUZZ_CHECK(e.number() == zv::err::kOverflow);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkDate(text, 0);
  checkDate(text, kCurrentYear);
  checkNumber(text);
  checkVal(text);
  return 0;
}
