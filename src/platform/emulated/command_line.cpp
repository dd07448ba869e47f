#include "platform/emulated/command_line.h"

namespace zv {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitArguments(const std::string& text) {
  std::vector<std::string> args;
  const size_t n = text.size();
  size_t i = 0;
  while (true) {
    while (i < n && isSeparator(text[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool inQuotes = false;
    size_t backslashes = 0;  // the run just copied into arg
    while (i < n && (inQuotes || !isSeparator(text[i]))) {
      const char c = text[i];
      if (c == '\\') {
        arg += c;
        ++backslashes;
        ++i;
        continue;
      }
      if (c != '"') {
        arg += c;
        backslashes = 0;
        ++i;
        continue;
      }
      // Backslashes before a quote are halved; an odd one out makes the quote literal, and any
      // quotes after it form a run of their own.
      arg.erase(arg.size() - (backslashes + 1) / 2);
      const bool escaped = backslashes % 2 == 1;
      backslashes = 0;
      size_t run = escaped ? 0 : 1;
      if (escaped) arg += '"';
      ++i;
      while (i < n && text[i] == '"') {
        ++run;
        ++i;
      }
      if (run == 0) continue;
      if (!inQuotes) {
        // 3k quotes give k; one more opens a quoted section; two more give nothing extra.
        arg.append(run / 3, '"');
        inQuotes = run % 3 == 1;
      } else {
        // Counting the opening quote too: 1+3k stay open with k quotes; 1+3k+1 close with k;
        // 1+3k+2 close with k+1.
        arg.append(run / 3 + (run % 3 == 2 ? 1 : 0), '"');
        inQuotes = run % 3 == 0;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::vector<std::string> commandLineToArgv(const std::string& line) {
  if (line.empty()) return {};
  std::vector<std::string> argv;
  size_t rest = 0;
  if (line[0] == '"') {
    const size_t close = line.find('"', 1);
    argv.push_back(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    rest = close == std::string::npos ? line.size() : close + 1;
  } else {
    size_t end = 0;
    while (end < line.size() && !isSeparator(line[end])) ++end;
    argv.push_back(line.substr(0, end));
    rest = end;
  }
  for (std::string& arg : splitArguments(line.substr(rest))) argv.push_back(std::move(arg));
  return argv;
}

}  // namespace zv
