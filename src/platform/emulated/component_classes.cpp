/*
 * Holds the fixed table of components this machine can register and writes their registration
 * keys. classesProvidedBy matches a DLL path's file name against the table, and
 * registerComponentClass then writes the keys for one match under HKLM\SOFTWARE\Classes through
 * the given Registry, stopping at the first write that fails.
 */
#include "platform/emulated/component_classes.h"

#include "util/text.h"

namespace zv {

namespace {

const char kClasses[] = "SOFTWARE\\Classes\\";

// Creates the key under HKEY_LOCAL_MACHINE and sets its unnamed default value; the first
// non-success status from either call is returned as it is.
long setDefault(Registry& registry, const std::string& key, const std::string& value) {
  RegKey k;
  const long r = registry.createKey(Hive::LocalMachine, key, 0, k);
  if (r != reg::kSuccess) return r;
  return registry.setValue(k, "", RegValue::text(value));
}

// Keeps the part after the last backslash or slash, so "C:\\sys\\scrrun.dll" and "lib/scrrun.dll"
// both give "scrrun.dll"; a path with neither comes back whole.
std::string fileNameOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

const std::vector<ComponentClass>& componentClasses() {
  static const std::vector<ComponentClass> classes = {
      {progid::kFileSystem, "{0D43FE01-F093-11CF-8940-00A0C9054228}", "scrrun.dll", true},
      {progid::kUpdateSession, "{4CB43D7F-7EEE-4906-8698-60DA1C38F2FE}", "wuapi.dll", true},
      {progid::kWebPost, "{5B1E6A2C-3F47-4D2B-9C61-0A7E2B94D310}", "qWbPost.dll", false},
      {progid::kJobDownload, "{7C2F0B5D-8E14-4A6B-B3D2-51F9E0C4A726}", "qDwnJob.dll", false},
      {progid::kZip, "{9E4D3A17-2B6C-4F58-8A0D-C36B71E5F942}", "Chilkatzip2.dll", false},
      {"", kEnvelopeCipherClsid, "QEncDec.dll", false},
  };
  return classes;
}

std::vector<ComponentClass> classesProvidedBy(const std::string& dllPath) {
  std::vector<ComponentClass> out;
  const std::string name = fileNameOf(dllPath);
  for (const ComponentClass& c : componentClasses()) {
    if (equalsNoCase(c.dll, name)) out.push_back(c);
  }
  return out;
}

long registerComponentClass(Registry& registry, const ComponentClass& c,
                            const std::string& dllPath) {
  // InprocServer32 is written first. The ProgID key and the ProgID's own CLSID key follow only
  // when that write succeeded and the class has a ProgID, so an entry with an empty progId writes
  // just the one key.
  const std::string cls = std::string(kClasses) + "CLSID\\" + c.clsid;
  long r = setDefault(registry, cls + "\\InprocServer32", dllPath);
  if (r == reg::kSuccess && !c.progId.empty()) {
    r = setDefault(registry, cls + "\\ProgID", c.progId);
    if (r == reg::kSuccess) r = setDefault(registry, kClasses + c.progId + "\\CLSID", c.clsid);
  }
  return r;
}

}  // namespace zv
