/*
 * Converts registry data between the text reg.exe takes on its command line and the stored bytes,
 * and back to the text reg query shows. A name table maps /t names to type codes in both
 * directions. regValueFromData parses /d text per type into little-endian numbers, raw bytes or
 * NUL-terminated strings. regDataText reverses this for the string and number types and shows any
 * other type, or a number of the wrong size, as upper-case hex.
 */
#include "reg_data.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "util/codepage.h"
#include "util/text.h"

namespace zvm {

namespace {

// One entry of the name table; a code may sit under several names, and regTypeName returns the
// first one listed, so kDword shows as "REG_DWORD".
struct TypeName {
  const char* name;
  uint32_t type;
};

// In the order reg.exe names them when it shows a value.
const TypeName kTypes[] = {
    {"REG_NONE", zv::reg::kNone},
    {"REG_SZ", zv::reg::kSz},
    {"REG_EXPAND_SZ", zv::reg::kExpandSz},
    {"REG_BINARY", zv::reg::kBinary},
    {"REG_DWORD", zv::reg::kDword},
    {"REG_DWORD_BIG_ENDIAN", kRegDwordBigEndian},
    {"REG_MULTI_SZ", zv::reg::kMultiSz},
    {"REG_QWORD", zv::reg::kQword},
    {"REG_DWORD_LITTLE_ENDIAN", zv::reg::kDword},
};

// Returns -1 for a non-hex character; callers also refuse digits at or above their base.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal, or hexadecimal after "0x" in either case; nothing else, and nothing above `max`.
std::optional<uint64_t> parseNumber(const std::string& text, uint64_t max) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t first = hex ? 2 : 0;
  const uint64_t base = hex ? 16 : 10;
  // Only empty text gets here; "0x" alone is not taken as hex and then fails on its 'x'.
  if (text.size() == first) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const int d = hexDigit(text[i]);
    if (d < 0 || static_cast<uint64_t>(d) >= base) return std::nullopt;
    // Refuses before multiplying: v*base+d fits under max exactly when v <= (max-d)/base. With max
    // 0xFFFFFFFF, "4294967296" fails at its last digit, since 429496729 > 429496728.
    if (v > (max - static_cast<uint64_t>(d)) / base) return std::nullopt;
    v = v * base + static_cast<uint64_t>(d);
  }
  return v;
}

std::string littleEndian(uint64_t v, int bytes) {
  std::string data(static_cast<size_t>(bytes), '\0');
  // Byte i takes bits 8i to 8i+7; the char cast drops the higher bits.
  for (int i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return data;
}

uint64_t fromLittleEndian(const std::string& data) {
  uint64_t v = 0;
  // Reads from the last byte down, so data[0] ends lowest: bytes 78 56 34 12 give 0x12345678.
  for (size_t i = data.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(data[i]);
  return v;
}

std::optional<std::string> binaryFromHex(const std::string& text) {
  // An odd count of digits reads as if led by a 0.
  const std::string digits = text.size() % 2 != 0 ? "0" + text : text;
  std::string data;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hexDigit(digits[i]);
    const int lo = hexDigit(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    data += static_cast<char>(hi << 4 | lo);
  }
  return data;
}

// Items split at the separator; a separator at the very end closes the last item. Empty items
// are refused, except a lone one.
std::optional<std::string> multiStringFromData(std::string text, const std::string& separator) {
  // No data stores a lone terminator.
  if (text.empty()) return std::string(1, '\0');
  if (text.size() >= separator.size() &&
      text.compare(text.size() - separator.size(), separator.size(), separator) == 0) {
    // Dropping one trailing separator makes "a\0b\0" and "a\0b" store the same bytes.
    text.resize(text.size() - separator.size());
  }
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    items.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + separator.size();
  }
  std::string data;
  for (const std::string& item : items) {
    // A lone empty item, as when the text is just the separator, stores two NULs.
    if (item.empty() && items.size() > 1) return std::nullopt;
    data += item + '\0';
  }
  return data + '\0';
}

std::string upperHex(const std::string& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : data) {
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

std::string hexNumber(uint64_t v) {
  char text[24];
  // 24 bytes hold "0x", sixteen digits and the terminator.
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

std::optional<uint32_t> regTypeOf(const std::string& name) {
  for (const TypeName& t : kTypes) {
    if (zv::equalsNoCase(name, t.name)) return t.type;
  }
  return std::nullopt;
}

std::string regTypeName(uint32_t type) {
  for (const TypeName& t : kTypes) {
    if (t.type == type) return t.name;
  }
  return hexNumber(type);
}

std::optional<zv::RegValue> regValueFromData(uint32_t type, const std::optional<std::string>& data,
                                             const std::optional<std::string>& separator) {
  // A missing /d reads as empty for the types that allow it.
  const std::string text = data.value_or("");
  switch (type) {
    case zv::reg::kSz:
    case zv::reg::kExpandSz:
      return zv::RegValue{type, text + '\0'};
    case zv::reg::kNone:
      // reg.exe stores it as its own (wide) text.
      return zv::RegValue{type, zv::ansiToUtf16le(text) + std::string(2, '\0')};
    case zv::reg::kBinary: {
      std::optional<std::string> bytes = binaryFromHex(text);
      if (!bytes) return std::nullopt;
      return zv::RegValue{type, *bytes};
    }
    case zv::reg::kDword:
    case kRegDwordBigEndian: {
      // Unlike REG_QWORD, a DWORD requires /d.
      if (!data) return std::nullopt;
      const std::optional<uint64_t> v = parseNumber(text, std::numeric_limits<uint32_t>::max());
      if (!v) return std::nullopt;
      // Stored little-endian whatever the name says, as Windows does.
      return zv::RegValue{type, littleEndian(*v, 4)};
    }
    case zv::reg::kQword: {
      const uint64_t max = std::numeric_limits<uint64_t>::max();
      // Without /d a QWORD is 0; with /d it stays nullopt until parsed.
      std::optional<uint64_t> v = data ? std::nullopt : std::optional<uint64_t>(0);
      // "-" alone and "-0…" go to parseNumber, which refuses the '-'. Otherwise the magnitude
      // wraps modulo 2^64, so "-1" stores 0xFFFFFFFFFFFFFFFF.
      if (data && text.size() > 1 && text[0] == '-' && text[1] != '0') {
        if (const std::optional<uint64_t> magnitude = parseNumber(text.substr(1), max)) {
          v = 0 - *magnitude;
        }
      } else if (data) {
        v = parseNumber(text, max);
      }
      if (!v) return std::nullopt;
      return zv::RegValue{type, littleEndian(*v, 8)};
    }
    case zv::reg::kMultiSz: {
      std::optional<std::string> bytes = multiStringFromData(text, separator.value_or("\\0"));
      if (!bytes) return std::nullopt;
      return zv::RegValue{type, *bytes};
    }
    default:
      return std::nullopt;
  }
}

std::string regDataText(const zv::RegValue& value) {
  switch (value.type) {
    case zv::reg::kSz:
    case zv::reg::kExpandSz:
      // Text stops at the first NUL, or takes all the data when there is none.
      return value.data.substr(0, value.data.find('\0'));
    case zv::reg::kDword:
    case kRegDwordBigEndian:
      // Data of the wrong size is shown as hex instead.
      if (value.data.size() != 4) break;
      return hexNumber(fromLittleEndian(value.data));
    case zv::reg::kQword:
      if (value.data.size() != 8) break;
      return hexNumber(fromLittleEndian(value.data));
    case zv::reg::kMultiSz: {
      std::string text;
      size_t from = 0;
      while (from < value.data.size()) {
        const size_t end = value.data.find('\0', from);
        const std::string item =
            value.data.substr(from, end == std::string::npos ? end : end - from);
        // An empty item is the closing NUL of the list, so the list ends there.
        if (item.empty()) break;
        // Items are joined by a literal backslash and zero, the default separator reg add accepts.
        text += (from == 0 ? "" : "\\0") + item;
        if (end == std::string::npos) break;
        from = end + 1;
      }
      return text;
    }
    default:
      break;
  }
  return upperHex(value.data);
}

}  // namespace zvm
