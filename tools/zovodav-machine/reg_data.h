#pragma once
// Registry values as reg.exe reads them from its command line and shows them.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace zvm {

constexpr uint32_t kRegDwordBigEndian = 5;

// The type a /t name gives (any case); nullopt for a name reg.exe does not know.
std::optional<uint32_t> regTypeOf(const std::string& name);
// "REG_SZ"; a type without a name shows as its number ("0x100").
std::string regTypeName(uint32_t type);

// The value reg add stores for /d `data` (nullopt: no /d) and the REG_MULTI_SZ item
// separator (nullopt: "\0"); nullopt when the data does not fit the type.
std::optional<zv::RegValue> regValueFromData(uint32_t type, const std::optional<std::string>& data,
                                             const std::optional<std::string>& separator);

// The data column of reg query.
std::string regDataText(const zv::RegValue& value);

}  // namespace zvm
