/*
 * Parses the fault script text into per-path step lists and hands out one step per request.
 * parseFaultScript splits the text into lines and words. Each word after the path goes to
 * parseStep, which peels off an optional repeat count and splits the rest on commas for
 * parseOption; parseNumber and percentDecode check the values. FaultScript::load rereads the file
 * and reparses it only when its text changed, resetting the per-path counters. next calls load
 * first, then picks the line for the path and advances its counter under the same mutex.
 */
#include "fault_script.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

namespace dcsim {

namespace {

// Lowercases byte by byte; the unsigned char cast keeps bytes above 0x7F out of the negative range
// that tolower does not accept.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A whole non-negative decimal number no larger than `max`.
bool parseNumber(const std::string& text, long max, long& value) {
  // Rejects empty text, signs and anything over ten digits before adding up the digits. "007" is
  // accepted as 7, and "600" against a max of 599 fails only at the final comparison.
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= max;
}

// Accepts both letter cases; -1 marks a character that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool percentDecode(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two more characters: for "a%4" the '%' is at 1 and i + 2 is 3, equal to the
    // size, so it fails.
    if (i + 2 >= text.size()) return false;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // "%2C" gives 2 << 4 | 12 = 44, a comma. This is how a body can hold a comma, since steps are
    // split on literal commas before decoding.
    out += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return true;
}

bool parseOption(const std::string& option, FaultStep& step, std::string& what) {
  const size_t eq = option.find('=');
  const std::string name = option.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
  long n = 0;
  // drop is the only option without "="; "drop=1" falls through to the unknown-option branch at
  // the end.
  if (name == "drop" && eq == std::string::npos) {
    step.drop = true;
  } else if (eq == std::string::npos) {
    what = "unknown option '" + option + "'";
  } else if (name == "status") {
    // The field is set even when the check fails; the caller sees the failure through `what` and
    // discards the step.
    if (!parseNumber(value, 599, n) || n < 100) what = "status must be a number from 100 to 599";
    step.status = static_cast<int>(n);
  } else if (name == "delay" || name == "stall") {
    // delay and stall share one range check and write through a conditional reference into the
    // matching field.
    if (!parseNumber(value, 3600000, n)) what = name + " must be milliseconds up to 3600000";
    (name == "delay" ? step.delayMs : step.stallMs) = static_cast<int>(n);
  } else if (name == "cut") {
    if (!parseNumber(value, 2000000000, n)) what = "cut must be a byte count";
    step.cut = n;
  } else if (name == "body") {
    std::string decoded;
    if (!percentDecode(value, decoded)) what = "body has a bad %XX escape";
    // "body=" with nothing after it still engages the optional, so an empty body replaces the
    // file.
    step.body = decoded;
  } else {
    what = "unknown option '" + name + "'";
  }
  return what.empty();
}

// "ok", or options joined by ","; `count` gets the "N*" repeat in front (1 without one).
bool parseStep(const std::string& token, FaultStep& step, long& count, std::string& what) {
  // The repeat count is whatever precedes the first '*'. "3*ok" gives count 3 and rest "ok", while
  // "*ok" fails because the empty prefix is not a number.
  std::string rest = token;
  count = 1;
  const size_t star = token.find('*');
  if (star != std::string::npos) {
    if (!parseNumber(token.substr(0, star), 1000, count) || count < 1) {
      what = "repeat count in '" + token + "' must be from 1 to 1000";
      return false;
    }
    rest = token.substr(star + 1);
  }
  // The logged text is the step without its repeat count.
  step.text = rest;
  if (rest == "ok") return true;
  size_t begin = 0;
  // Looping while begin <= size also visits the segment after a trailing comma, so "status=500,"
  // fails on an empty option, as does an empty step such as "3*".
  while (begin <= rest.size()) {
    size_t end = rest.find(',', begin);
    if (end == std::string::npos) end = rest.size();
    if (!parseOption(rest.substr(begin, end - begin), step, what)) return false;
    begin = end + 1;
  }
  return true;
}

}  // namespace

bool parseFaultScript(const std::string& text, std::vector<FaultLine>& lines, std::string& error) {
  lines.clear();
  std::istringstream in(text);
  std::string raw;
  // Line numbers count every line, blank ones included, so errors match the line an editor shows.
  for (int number = 1; std::getline(in, raw); ++number) {
    std::istringstream words(raw);
    std::string path;
    // Blank lines fail the first extraction, and lines whose first word starts with '#' are
    // skipped; a '#' later in a line is read as a step and rejected.
    if (!(words >> path) || path[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (path != "*" && path[0] != '/') {
      error = where + std::string("path '").append(path).append("' must start with / (or be *)");
      return false;
    }
    // Paths are stored lowercased, so the duplicate check below and the lookups in next ignore
    // case; "*" is unaffected.
    FaultLine line{lower(path), {}};
    for (const FaultLine& earlier : lines) {
      if (earlier.path == line.path) {
        error = where + std::string("path '").append(path).append("' has a line already");
        return false;
      }
    }
    std::string token;
    while (words >> token) {
      FaultStep step;
      long count = 1;
      std::string what;
      if (!parseStep(token, step, count, what)) {
        error = where + what;
        return false;
      }
      // The repeat is expanded here, so "2*status=500" adds two identical steps and next can index
      // steps directly.
      line.steps.insert(line.steps.end(), static_cast<size_t>(count), step);
    }
    if (line.steps.empty()) {
      error = where + std::string("path '").append(path).append("' has no steps");
      return false;
    }
    lines.push_back(std::move(line));
  }
  return true;
}

FaultScript::FaultScript(std::string file) : file_(std::move(file)) {}

bool FaultScript::load(std::string& error) {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  std::lock_guard<std::mutex> lock(mutex_);
  // Unchanged text keeps the parsed lines and the counters, so sequences continue. A missing or
  // empty file reads as "" and, having no lines, is parsed again each time without effect.
  if (text.str() == text_ && !lines_.empty()) return true;
  std::vector<FaultLine> lines;
  // On a parse error the previous lines and counters stay and text_ is not updated, so every later
  // call reports the same error until the file changes.
  if (!parseFaultScript(text.str(), lines, error)) return false;
  text_ = text.str();
  lines_ = std::move(lines);
  // Any accepted change restarts every sequence at its first step.
  taken_.clear();
  return true;
}

FaultStep FaultScript::next(const std::string& path, std::string& error) {
  // load locks the mutex itself, and std::mutex is not recursive, so it must run before the lock
  // below is taken.
  if (!load(error)) return FaultStep{};
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = lower(path);
  const FaultLine* match = nullptr;
  for (const FaultLine& line : lines_) {
    // An exact path wins wherever it sits in the file; "*" is taken only when no exact line has
    // been seen, and a later exact line replaces it.
    if (line.path == key) match = &line;
    if (line.path == "*" && match == nullptr) match = &line;
  }
  if (match == nullptr) return FaultStep{};
  // Counters are keyed by the matched line, so every path that falls back on "*" shares one
  // counter.
  size_t& taken = taken_[match->path];
  // Past the end the last step repeats. With steps {500, 500, ok}, requests 1 and 2 get 500 and
  // request 3 and later get ok. steps is never empty, so size() - 1 does not wrap.
  const size_t index = taken < match->steps.size() ? taken : match->steps.size() - 1;
  ++taken;
  return match->steps[index];
}

}  // namespace dcsim
