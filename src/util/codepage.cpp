/*
 * Converts between Windows-1252 bytes and UTF-16LE bytes one character at a time, through a single
 * 32-entry table for 0x80..0x9F; every other byte maps to the code unit of equal value.
 * ansiToUtf16le widens with toUnit and utf16leToAnsi narrows with fromUnit.
 */
#include "util/codepage.h"

#include <cstdint>

namespace zv {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes, which map to themselves.
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint16_t toUnit(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] != 0) return kHigh[c - 0x80];
  return c;
}

// Inverse of toUnit: a code unit in 0x80..0x9F comes back as its own byte only when that table
// slot is 0, so an assigned slot's raw value becomes '?'.
char fromUnit(uint16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == u || (kHigh[i] == 0 && u == 0x80 + i)) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string utf16leToAnsi(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  // An odd trailing byte is never read.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint16_t u = static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += fromUnit(u);
  }
  return out;
}

std::string ansiToUtf16le(const std::string& ansi) {
  std::string out;
  out.reserve(ansi.size() * 2);
  for (char c : ansi) {
    const uint16_t u = toUnit(static_cast<unsigned char>(c));
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

}  // namespace zv
