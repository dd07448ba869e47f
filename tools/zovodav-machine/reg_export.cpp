#include "reg_export.h"

#include <cstdio>

#include "reg_data.h"
#include "util/codepage.h"

namespace zvm {

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// hex:.. or hex(N):.., wrapped as regedit wraps it: once a line has reached 77 characters
// after a byte's comma, it ends with "\" and the next starts with two blanks.
std::string hexData(const std::string& prefix, uint32_t type, const std::string& bytes) {
  std::string line = prefix;
  if (type == zv::reg::kBinary) {
    line += "hex:";
  } else {
    char tag[24];
    std::snprintf(tag, sizeof tag, "hex(%x):", type);
    line += tag;
  }
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(bytes[i]));
    line += byte;
    if (i + 1 == bytes.size()) break;
    line += ',';
    if (line.size() >= 77) {
      out += line + "\\\r\n";
      line = "  ";
    }
  }
  return out + line;
}

// A string whose bytes are exactly its text and one terminator shows as text.
bool plainString(const zv::RegValue& v) {
  return v.type == zv::reg::kSz && !v.data.empty() && v.data.find('\0') == v.data.size() - 1;
}

std::string valueLine(const std::string& name, const zv::RegValue& v) {
  const std::string prefix = (name.empty() ? std::string("@") : quoted(name)) + "=";
  if (plainString(v)) return prefix + quoted(v.data.substr(0, v.data.size() - 1));
  if (v.type == zv::reg::kDword && v.data.size() == 4) {
    const std::string digits = regDataText(v).substr(2);
    return prefix + "dword:" + std::string(8 - digits.size(), '0') + digits;
  }
  // The export is wide: string types carry their UTF-16 bytes.
  const bool text =
      v.type == zv::reg::kSz || v.type == zv::reg::kExpandSz || v.type == zv::reg::kMultiSz;
  return hexData(prefix, v.type, text ? zv::ansiToUtf16le(v.data) : v.data);
}

}  // namespace

std::string regExportText(const std::vector<ExportedKey>& keys) {
  std::string out = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (const ExportedKey& key : keys) {
    out += "[" + key.fullName + "]\r\n";
    for (const auto& [name, value] : key.values) out += valueLine(name, value) + "\r\n";
    out += "\r\n";
  }
  return out;
}

}  // namespace zvm
