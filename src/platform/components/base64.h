#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) for cipher texts kept in text files.
#include <string>

namespace zv {

// One line, no line breaks.
std::string base64Encode(const std::string& bytes);

// Blanks, tabs and line breaks are skipped, so a file that gained a final line break or was
// wrapped still reads. Anything else outside the alphabet, wrong padding, or padding bits that
// are not zero make it false: one cipher text has exactly one spelling.
bool base64Decode(const std::string& text, std::string& bytes);

}  // namespace zv
