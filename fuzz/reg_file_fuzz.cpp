// .reg files: any bytes parse without harm, and a readable file's tree survives being written
// and read back, since the registry store rewrites registry.reg from its tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "platform/emulated/reg_file.h"

namespace {

using zv::RegTreeKey;

// Names, case, order, types and bytes alike. Walked without recursion: keys nest as deep as a
// key line is long.
bool sameKey(const RegTreeKey& a, const RegTreeKey& b) {
  std::vector<std::pair<const RegTreeKey*, const RegTreeKey*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->name() != y->name() || x->values.size() != y->values.size() ||
        x->subkeys().size() != y->subkeys().size()) {
      return false;
    }
    for (size_t i = 0; i < x->values.size(); ++i) {
      const auto& [nameX, valueX] = x->values[i];
      const auto& [nameY, valueY] = y->values[i];
      if (nameX != nameY || valueX.type != valueY.type || valueX.data != valueY.data) return false;
    }
    auto sx = x->subkeys().begin();
    for (const RegTreeKey& sub : y->subkeys()) pending.emplace_back(&*sx++, &sub);
  }
  return true;
}

// Whatever a file holds, the tree's names are ones the format can write again.
bool namesWritable(const RegTreeKey& root) {
  std::vector<const RegTreeKey*> pending{&root};
  while (!pending.empty()) {
    const RegTreeKey* key = pending.back();
    pending.pop_back();
    if (!zv::isWritableRegName(key->name())) return false;
    for (const auto& value : key->values) {
      if (!zv::isWritableRegName(value.first)) return false;
    }
    for (const RegTreeKey& sub : key->subkeys()) pending.push_back(&sub);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const zv::RegFileContent content = zv::parseRegFile(bytes);
  if (!content.readable) return 0;

  for (zv::Hive hive : {zv::Hive::LocalMachine, zv::Hive::CurrentUser}) {
    ZV_FUZZ_CHECK(namesWritable(content.tree.hive(hive)));
  }
  const std::string written = zv::writeRegFile(content.tree);
  const zv::RegFileContent again = zv::parseRegFile(written);
  ZV_FUZZ_CHECK(again.readable);
  // What was written from a tree is read whole: nothing ignored, nothing only in part.
  ZV_FUZZ_CHECK(!again.lossy());
  for (zv::Hive hive : {zv::Hive::LocalMachine, zv::Hive::CurrentUser}) {
    ZV_FUZZ_CHECK(sameKey(content.tree.hive(hive), again.tree.hive(hive)));
  }
  ZV_FUZZ_CHECK(zv::writeRegFile(again.tree) == written);
  return 0;
}
