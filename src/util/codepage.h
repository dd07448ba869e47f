#pragma once
// Windows-1252, the machine's ANSI code page, to and from UTF-16LE bytes.
#include <string>

namespace zv {

// UTF-16LE bytes (no BOM) to ANSI; characters outside the code page become '?'.
std::string utf16leToAnsi(const std::string& bytes);
// ANSI bytes to UTF-16LE bytes (no BOM).
std::string ansiToUtf16le(const std::string& ansi);

}  // namespace zv
