#pragma once
// A key and its subkeys as regedit's version 5 export text (ANSI here, UTF-16LE on disk).
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace zvm {

struct ExportedKey {
  std::string fullName;  // "HKEY_CURRENT_USER\Software\..."
  std::vector<std::pair<std::string, zv::RegValue>> values;
};

// The file's text without its BOM: the header, then each key in the order given.
std::string regExportText(const std::vector<ExportedKey>& keys);

}  // namespace zvm
