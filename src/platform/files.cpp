/*
 * Each line, the last included, gets its own CR LF; an empty list gives an empty string.
 */
#include "platform/files.h"

namespace zv {

std::string joinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace zv
