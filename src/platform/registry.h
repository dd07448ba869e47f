#pragma once
// The registry as RegOpenKeyEx / RegQueryValueEx / RegSetValueEx see it. Results are Win32
// status codes (0 success, 2 not found, 87 bad parameter), as the callers log them.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "util/errors.h"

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

constexpr long kSuccess = win32::kSuccess;
constexpr long kFileNotFound = win32::kFileNotFound;
constexpr long kAccessDenied = win32::kAccessDenied;
constexpr long kInvalidHandle = win32::kInvalidHandle;
constexpr long kInvalidParameter = win32::kInvalidParameter;
constexpr long kMoreData = win32::kMoreData;
constexpr long kNoMoreItems = win32::kNoMoreItems;
// The file cannot be read as a registry: changes are refused so that nothing in it is lost.
constexpr long kRegistryCorrupt = win32::kRegistryCorrupt;
// Saving failed for a reason other than access.
constexpr long kRegistryIoFailed = win32::kRegistryIoFailed;
// The key of the handle is gone (another process deleted it).
constexpr long kKeyDeleted = win32::kKeyDeleted;
}  // namespace reg

// A value as the ANSI API returns it: strings are ANSI bytes with whatever terminator is
// stored, DWORDs four little-endian bytes.
struct RegValue {
  uint32_t type = reg::kNone;
  std::string data;

  static RegValue text(const std::string& s);  // REG_SZ with its NUL
  static RegValue dword(uint32_t v);
};

// An open key (HKEY), closed when its owner goes; it moves, never copies. What it refers to is
// the backend's.
class RegKey {
 public:
  class State {
   public:
    virtual ~State() = default;
  };

  RegKey() = default;
  explicit RegKey(std::unique_ptr<State> state) : state_(std::move(state)) {}

  bool isOpen() const { return state_ != nullptr; }
  State* state() const { return state_.get(); }
  // RegCloseKey.
  void close() { state_.reset(); }

 private:
  std::unique_ptr<State> state_;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // RegOpenKeyEx: 0 and an open key, 2 when the key does not exist, 87 for both view flags.
  // `out` is closed first, whatever the result.
  virtual long openKey(Hive hive, const std::string& path, uint32_t samDesired, RegKey& out) = 0;
  // RegCreateKeyEx: creates missing keys of the chain.
  virtual long createKey(Hive hive, const std::string& path, uint32_t samDesired, RegKey& out) = 0;
  // RegQueryValueEx: 0 and the value, 2 when it does not exist, 6 for a key that is not open
  // (or not one of this registry's).
  virtual long queryValue(const RegKey& key, const std::string& name, RegValue& out) = 0;
  // RegSetValueEx; saved to the machine at once.
  virtual long setValue(const RegKey& key, const std::string& name, const RegValue& value) = 0;
  virtual long deleteValue(const RegKey& key, const std::string& name) = 0;
  // RegEnumKey: the name of subkey `index` (0-based, in alphabetical order without regard to
  // case, as Windows lists them); 259 past the last one, 234 when the name does not fit a
  // buffer of `bufferSize` characters with its NUL, 6 for a key that is not open.
  virtual long enumKey(const RegKey& key, uint32_t index, uint32_t bufferSize,
                       std::string& name) = 0;
  // RegEnumValue: the name and value at `index` (0-based, in the order the values were made);
  // 259 past the last one, 6 for a key that is not open.
  virtual long enumValue(const RegKey& key, uint32_t index, std::string& name, RegValue& value) = 0;
  // RegDeleteKeyEx of the key with everything below it (RegDeleteTree): 2 when it does not
  // exist, 87 for a hive itself or both view flags.
  virtual long deleteKey(Hive hive, const std::string& path, uint32_t samDesired) = 0;
};

}  // namespace zv
