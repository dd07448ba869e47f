/*
 * Converts between bytes and padded base64 text in the standard alphabet. Encoding packs three
 * bytes into 24 bits and emits four characters, padding a final one or two bytes with "=".
 * Decoding first drops blanks and line breaks, then requires a multiple of four characters and
 * rebuilds three bytes per group, rejecting any group whose leftover bits are not zero.
 */
#include "platform/components/base64.h"

#include <cstdint>

namespace zv {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string base64Encode(const std::string& bytes) {
  std::string out;
  // Four characters per started group of three bytes, e.g. 38 bytes reserve 52.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "=="; two give three characters and "=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool base64Decode(const std::string& text, std::string& bytes) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (!isSkipped(c)) clean += c;
  }
  // Counted after skipping, so text wrapped across lines still decodes.
  if (clean.size() % 4 != 0) return false;

  size_t padding = 0;
  // At most two "=" are counted; a third, or "=" inside a group, fails in sextet below.
  if (!clean.empty() && clean.back() == '=') ++padding;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++padding;

  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    const bool last = i + 4 == clean.size();
    // Padding applies to the last group only.
    const size_t digits = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int s = 0;
      if (k < digits) {
        s = sextet(clean[i + k]);
        if (s < 0) return false;  // also a "=" before the end
      }
      v = v << 6 | static_cast<uint32_t>(s);
    }
    out += static_cast<char>(v >> 16);
    // Two digits carry one byte, so the rest of the second digit must be zero, e.g. "QQ==" decodes
    // to "A" while "QR==" fails.
    if (digits == 2) {
      if ((v & 0xFFFF) != 0) return false;
      continue;
    }
    out += static_cast<char>((v >> 8) & 0xFF);
    if (digits == 3) {
      if ((v & 0xFF) != 0) return false;
      continue;
    }
    out += static_cast<char>(v & 0xFF);
  }
  // bytes changes only on success.
  bytes.swap(out);
  return true;
}

}  // namespace zv
