/*
 * Builds RegValues in the byte form the ANSI registry API returns.
 */
#include "platform/registry.h"

namespace zv {

RegValue RegValue::text(const std::string& s) { return RegValue{reg::kSz, s + '\0'}; }

RegValue RegValue::dword(uint32_t v) {
  std::string data(4, '\0');
  // Lowest byte first: 0x12345678 gives the bytes 78 56 34 12.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(v >> (8 * i) & 0xFF);
  return RegValue{reg::kDword, data};
}

}  // namespace zv
