#pragma once
// The machine's registry as a tree, read from and written to regedit's text format. Values are
// kept as the ANSI API sees them: REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ as ANSI bytes with
// whatever terminator is stored, everything else as the stored bytes.
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace zv {

// A key path below a hive split at "\"; empty components ("a\\b", a trailing "\") are skipped.
std::vector<std::string> keyPathParts(const std::string& path);

// Windows keeps keys at most this many levels below a hive, with names of at most this many
// characters; the file and the calls keep to the same, so whatever the tree holds is written
// and read back alike.
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyNameLength = 255;
bool isKeyPathWithinLimits(const std::vector<std::string>& parts);

// One key: its name as created, values in creation order ("" is the default value), subkeys
// in creation order. Names compare ASCII-case-insensitively and keep the case they came with.
// Subkeys are found through an index, so a key with many of them costs no more per lookup;
// nothing here recurses on depth, destruction included.
class RegTreeKey {
 public:
  explicit RegTreeKey(std::string name) : name_(std::move(name)) {}
  ~RegTreeKey();
  RegTreeKey(RegTreeKey&&) = default;
  RegTreeKey& operator=(RegTreeKey&&) = default;
  RegTreeKey(const RegTreeKey&) = delete;
  RegTreeKey& operator=(const RegTreeKey&) = delete;

  const std::string& name() const { return name_; }
  const std::list<RegTreeKey>& subkeys() const { return subkeys_; }

  const RegTreeKey* findSubkey(std::string_view subkeyName) const;
  RegTreeKey* findSubkey(std::string_view subkeyName);
  // The subkey of that name, created at the end when missing.
  RegTreeKey& subkey(const std::string& subkeyName);
  bool removeSubkey(std::string_view subkeyName);

  const RegValue* findValue(const std::string& valueName) const;
  // Replaces the value in place (keeping the name's stored case) or appends it.
  void setValue(const std::string& valueName, RegValue value);
  bool removeValue(const std::string& valueName);

  std::vector<std::pair<std::string, RegValue>> values;

 private:
  struct NoCaseHash {
    size_t operator()(std::string_view s) const;
  };
  struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };

  std::string name_;
  // List nodes never move, so the index can hold views of their names.
  std::list<RegTreeKey> subkeys_;
  std::unordered_map<std::string_view, std::list<RegTreeKey>::iterator, NoCaseHash, NoCaseEqual>
      index_;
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
  RegTreeKey& create(Hive h, const std::vector<std::string>& parts);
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
  // Lines (1-based) the tree does not carry: comments, invalid lines, keys beyond Windows'
  // limits, values of ignored keys.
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
