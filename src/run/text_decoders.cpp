/*
 * Decodes the agent's stored texts: H-separated character codes into text, M/D/Y dates into
 * YYYYMMDD numbers, and the window's end stamp checked against the clock.
 */
#include "run/text_decoders.h"

#include <string>

#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/errors.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

std::string DecryptString(Run& run, const std::string& text) {
  if (text.empty()) return "";
  try {
    std::string out;
    // Each piece between H separators is one character code, so "65H66" gives "AB". A code outside
    // 0 to 255 raises, and the whole result is then empty.
    for (const std::string& piece : split(text, "H")) {
      const int32_t code = CLng(piece);
      if (code < 0 || code > 255) throw RuntimeError(err::kInvalidCall);
      out += static_cast<char>(code);
    }
    return out;
  } catch (const RuntimeError& e) {
    LogError(run, "ModComman", "DecryptString", "DecryptString", e.number(), e.description());
    return "";
  }
}

int32_t ConvertDateToNumberFormat(Run& run, const std::string& dateText) {
  try {
    const std::vector<std::string> parts = split(dateText, "/");
    if (parts.size() < 3) throw RuntimeError(err::kSubscript);
    auto twoDigits = [](const std::string& part) {
      const std::string n = std::to_string(CLng(part));
      return n.size() < 2 ? "0" + n : n;
    };
    // The year, then the month and the day padded to two digits: "3/2/2026" gives 20260302. Parts
    // past the third are ignored.
    return CLng(std::to_string(CLng(parts[2])) + twoDigits(parts[0]) + twoDigits(parts[1]));
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModComman", "ConvertDateToNumberFormat", e.number(), e.description());
    return 0;
  }
}

bool IsWindowStillOpen(Run& run) {
  try {
    // The end stamp is compared as a number with the clock's 14-digit form of now; an equal value
    // counts as open.
    const double end = Val(run.state.WindowEndStamp);
    const double now = Val(formatDigits14(run.os.clock().now()));
    return end >= now;
  } catch (const RuntimeError&) {
    return false;
  }
}

}  // namespace zv
