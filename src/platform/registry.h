#pragma once
// The registry as RegOpenKeyEx / RegQueryValueEx / RegSetValueEx see it. Results are Win32
// status codes (0 success, 2 not found, 87 bad parameter), as the callers log them.
#include <cstdint>
#include <string>

namespace zv {

enum class Hive { LocalMachine, CurrentUser };

namespace reg {
constexpr uint32_t kNone = 0;
constexpr uint32_t kSz = 1;
constexpr uint32_t kExpandSz = 2;
constexpr uint32_t kBinary = 3;
constexpr uint32_t kDword = 4;
constexpr uint32_t kMultiSz = 7;
constexpr uint32_t kQword = 11;

constexpr uint32_t kWow64_64Key = 0x100;
constexpr uint32_t kWow64_32Key = 0x200;

constexpr long kSuccess = 0;
constexpr long kFileNotFound = 2;
constexpr long kInvalidHandle = 6;
constexpr long kInvalidParameter = 87;
constexpr long kMoreData = 234;
}  // namespace reg

// A value as the ANSI API returns it: strings are ANSI bytes with whatever terminator is
// stored, DWORDs four little-endian bytes.
struct RegValue {
  uint32_t type = reg::kNone;
  std::string data;

  static RegValue text(const std::string& s);  // REG_SZ with its NUL
  static RegValue dword(uint32_t v);
};

// An open key: the physical path after WOW64 redirection.
struct RegKey {
  Hive hive = Hive::LocalMachine;
  std::string path;
  bool open = false;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // RegOpenKeyEx: 0 and an open key, 2 when the key does not exist, 87 for both view flags.
  virtual long openKey(Hive hive, const std::string& path, uint32_t samDesired, RegKey& out) = 0;
  // RegCreateKeyEx: creates missing keys of the chain.
  virtual long createKey(Hive hive, const std::string& path, uint32_t samDesired, RegKey& out) = 0;
  // RegQueryValueEx: 0 and the value, 2 when it does not exist, 6 for a key that is not open.
  virtual long queryValue(const RegKey& key, const std::string& name, RegValue& out) = 0;
  // RegSetValueEx; saved to the machine at once.
  virtual long setValue(const RegKey& key, const std::string& name, const RegValue& value) = 0;
  virtual long deleteValue(const RegKey& key, const std::string& name) = 0;
};

}  // namespace zv
