#pragma once
// The date part of a stored date-time text ("03/02/2026 10:00:00"), as the once-a-day rules
// compare it: the text before the first blank, trimmed; "" for a text without a blank.
#include <string>

#include "util/text.h"

namespace zv {

inline std::string StampDatePart(const std::string& dateTime) {
  const size_t blank = dateTime.find(' ');
  return blank == std::string::npos ? "" : trimBlanks(dateTime.substr(0, blank));
}

}  // namespace zv
