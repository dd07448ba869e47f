/*
 * Reads a registry value as text. GetString opens a key and hands it to RegQueryStringValue, which
 * converts the value by its type. Failures are logged under ModRegistry and answered with an empty
 * string, never raised.
 */
#include "run/registry_readers.h"

#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/errors.h"

namespace zv {

std::string GetString(Run& run, Hive root, const std::string& keyPath,
                      const std::string& valueName) {
  try {
    RegKey key;
    run.os.registry().openKey(root, keyPath, 0, key);
    return RegQueryStringValue(run, key, valueName);
  } catch (const RuntimeError& e) {
    LogError(run, "ModRegistry", "GetString", keyPath + "-" + valueName, e.number(),
             e.description());
    return "";
  }
}

std::string RegQueryStringValue(Run& run, const RegKey& key, const std::string& valueName) {
  try {
    RegValue value;
    if (run.os.registry().queryValue(key, valueName, value) != reg::kSuccess) return "";
    switch (value.type) {
      case reg::kSz: {
        const size_t nul = value.data.find('\0');
        // Left$(buffer, InStr(buffer, Chr$(0)) - 1) on a string stored without its NUL.
        if (nul == std::string::npos) throw RuntimeError(err::kInvalidCall);
        return value.data.substr(0, nul);
      }
      case reg::kDword:
      case reg::kBinary: {
        // A DWORD of any size other than four bytes raises kApplication, which is logged below and
        // answered with empty text.
        if (value.type == reg::kDword && value.data.size() != 4) {
          throw RuntimeError(err::kApplication, "Application-defined or object-defined error",
                             "RegQueryStringValue");
        }
        // Only the low 16 bits are kept and read as signed, so bytes FF FF 00 00 give -1. A binary
        // value shorter than four bytes is padded with zeros.
        std::string bytes = value.data.substr(0, 4);
        bytes.resize(4, '\0');
        const auto low = static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                               static_cast<unsigned char>(bytes[1]) << 8);
        return std::to_string(static_cast<int16_t>(low));
      }
      // Any other value type gives empty text without logging.
      default:
        return "";
    }
  } catch (const RuntimeError& e) {
    LogError(run, "ModRegistry", "RegQueryStringValue", valueName, e.number(), e.description());
    return "";
  }
}

}  // namespace zv
