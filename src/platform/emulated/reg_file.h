#pragma once
// The machine's registry as a tree, read from and written to regedit's text format. Values are
// kept as the ANSI API sees them: REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ as ANSI bytes with
// whatever terminator is stored, everything else as the stored bytes.
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace zv {

// A key path below a hive split at "\"; empty components ("a\\b", a trailing "\") are skipped.
std::vector<std::string> keyPathParts(const std::string& path);

// One key: its name as created, values in creation order ("" is the default value), subkeys
// in creation order. Names compare ASCII-case-insensitively and keep the case they came with.
struct RegTreeKey {
  std::string name;
  std::vector<std::pair<std::string, RegValue>> values;
  std::vector<RegTreeKey> subkeys;

  const RegTreeKey* findSubkey(const std::string& subkeyName) const;
  RegTreeKey* findSubkey(const std::string& subkeyName);
  // The subkey of that name, created at the end when missing.
  RegTreeKey& subkey(const std::string& subkeyName);
  bool removeSubkey(const std::string& subkeyName);

  const RegValue* findValue(const std::string& valueName) const;
  // Replaces the value in place (keeping the name's stored case) or appends it.
  void setValue(const std::string& valueName, RegValue value);
  bool removeValue(const std::string& valueName);
};

// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; paths are relative to the hive, "" is the hive.
class RegTree {
 public:
  RegTree();

  const RegTreeKey& hive(Hive h) const { return h == Hive::LocalMachine ? machine_ : user_; }
  RegTreeKey& hive(Hive h) { return h == Hive::LocalMachine ? machine_ : user_; }

  const RegTreeKey* find(Hive h, const std::string& path) const;
  RegTreeKey* find(Hive h, const std::string& path);
  // The key with every missing key of the chain created.
  RegTreeKey& create(Hive h, const std::string& path);
  // Deletes the key with its subkeys; a hive itself cannot be deleted.
  bool remove(Hive h, const std::string& path);

 private:
  RegTreeKey machine_;
  RegTreeKey user_;
};

struct RegFileContent {
  // False for an unknown header, binary junk (NUL bytes) or truncated UTF-16: nothing is read.
  bool readable = false;
  RegTree tree;
  // Lines (1-based) the tree does not carry: comments, invalid lines, values of ignored keys.
  std::vector<int> ignoredLines;
  // Something was read only in part: a trailing comment, text outside the ANSI code page.
  bool inexact = false;

  // Rewriting the file from the tree would lose something the file holds.
  bool lossy() const { return !ignoredLines.empty() || inexact; }
};

// Reads a .reg file's bytes: "Windows Registry Editor Version 5.00" (8-bit, or UTF-16LE with
// the FF FE BOM) or "REGEDIT4". An empty file (0 bytes) is a readable, empty registry.
RegFileContent parseRegFile(const std::string& bytes);

// The tree as 8-bit REGEDIT4 text with CR LF, so the ANSI string bytes of hex(N) values read
// back exactly as stored.
std::string writeRegFile(const RegTree& tree);

// Names the file can carry: regedit's format has no escape for CR, LF or NUL.
bool isWritableRegName(const std::string& name);

}  // namespace zv
