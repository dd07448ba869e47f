/*
 * Implements reg query, add, delete and export, modelled on reg.exe, over the machine's registry.
 * regCommand parses the switches each verb accepts into Arguments, splits KEY into hive and path,
 * opens the machine and builds a RegTool bound to its registry and a WOW64 view flag, then
 * dispatches to the verb. RegTool wraps key opening, value and subkey enumeration, and a
 * depth-first walk used by query /s and export. Output lines end in CR LF; every failure prints
 * "ERROR: ..." and exits 1.
 */
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "machine_access.h"
#include "platform/emulated/reg_file.h"
#include "reg_data.h"
#include "reg_export.h"
#include "util/codepage.h"
#include "util/errors.h"
#include "util/text.h"

namespace zvm {

namespace {

const char kHelp[] =
    "usage: zovodav-machine reg <machine> query KEY [/v NAME | /ve] [/s] [/reg:32 | /reg:64]\n"
    "       zovodav-machine reg <machine> add KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA]\n"
    "                                         [/f] [/reg:32 | /reg:64]\n"
    "       zovodav-machine reg <machine> delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | "
    "/reg:64]\n"
    "       zovodav-machine reg <machine> export KEY FILE [/y] [/reg:32 | /reg:64]\n"
    "\n"
    "reg.exe on the machine in folder <machine>: the same registry and the same views the\n"
    "program reads. KEY is ROOT\\Subkey with ROOT one of HKLM, HKEY_LOCAL_MACHINE, HKCU,\n"
    "HKEY_CURRENT_USER (the hives the machine keeps). Without /reg:32 or /reg:64 the view is\n"
    "the 64-bit one on an x64 machine, as for reg.exe there. FILE is a Windows path on the\n"
    "machine (C:\\...); the export is UTF-16LE with \"Windows Registry Editor Version 5.00\".\n"
    "\n"
    "TYPE: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ (items separated by \\0 or by /s SEP),\n"
    "REG_DWORD, REG_QWORD (decimal or 0x hex), REG_BINARY (hex digits), REG_NONE,\n"
    "REG_DWORD_BIG_ENDIAN, REG_DWORD_LITTLE_ENDIAN. Without /f, overwriting a value or\n"
    "deleting asks on stdin; without /y, export asks before replacing FILE.\n"
    "\n"
    "Output and messages are reg.exe's, with CR LF. Exit status: 0 done, 1 failed (one line on\n"
    "stderr), a syntax error included.\n";

const char kNotFound[] = "The system was unable to find the specified registry key or value.";
// These two carry their own CR LF because they go straight to stdout, while kNotFound goes through
// fail, which adds "\n".
const char kDone[] = "The operation completed successfully.\r\n";
const char kCancelled[] = "The operation was cancelled.\r\n";

// Every failure exits 1, syntax errors included.
int fail(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  return 1;
}

int syntaxError(const std::string& why) {
  return fail("Invalid syntax: " + why + ". See zovodav-machine reg --help.");
}

// The command line's switches: flags, switches that take the next argument, and operands.
struct Arguments {
  std::map<std::string, std::string> switches;  // lower-case name -> argument ("" for a flag)
  std::vector<std::string> operands;

  bool has(const std::string& name) const { return switches.count(name) != 0; }
  std::optional<std::string> get(const std::string& name) const {
    const auto it = switches.find(name);
    if (it == switches.end()) return std::nullopt;
    return it->second;
  }
};

// Scans args from index from. Anything empty or not starting with '/' or '-' is an operand. A
// switch name is rebuilt as "/" plus its lower-cased rest, so "-V", "/V" and "/v" all become "/v".
// A repeat is therefore an error even in another form, for example "/f -F".
bool parseArguments(const std::vector<std::string>& args, size_t from,
                    const std::vector<std::string>& flags,
                    const std::vector<std::string>& withArgument, Arguments& out,
                    std::string& error) {
  const auto known = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty() || (a[0] != '/' && a[0] != '-')) {
      out.operands.push_back(a);
      continue;
    }
    std::string name = "/";
    for (size_t k = 1; k < a.size(); ++k) name += zv::asciiLower(a[k]);
    if (out.has(name)) {
      error = a + " given twice";
      return false;
    }
    if (known(flags, name)) {
      out.switches[name] = "";
    } else if (known(withArgument, name)) {
      if (i + 1 >= args.size()) {
        error = a + " without its argument";
        return false;
      }
      // The switch's argument is taken verbatim even if it looks like a switch: "/d /f" stores
      // "/f" as the data.
      out.switches[name] = args[++i];
    } else {
      error = "unknown switch " + a;
      return false;
    }
  }
  // Only the view pair is checked here; /v with /ve is refused later in regCommand.
  if (out.has("/reg:32") && out.has("/reg:64")) {
    error = "/reg:32 with /reg:64";
    return false;
  }
  return true;
}

struct KeyName {
  zv::Hive hive = zv::Hive::LocalMachine;
  std::string rootName;  // "HKEY_LOCAL_MACHINE"
  std::string path;      // below the hive, as typed
  std::string fullName;
};

// Joins with one backslash unless path is empty, so below("", "Run") is "Run" and a root key's
// children get no leading backslash.
std::string below(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "\\" + name;
}

// ROOT or ROOT\Path, one trailing "\" allowed after a subkey.
std::optional<KeyName> parseKeyName(const std::string& text, std::string& error) {
  // With no backslash, find returns npos and substr(0, npos) makes the whole text the root name.
  const size_t slash = text.find('\\');
  const std::string root = text.substr(0, slash);
  KeyName key;
  std::string& rootName = key.rootName;
  if (zv::equalsNoCase(root, "HKLM") || zv::equalsNoCase(root, "HKEY_LOCAL_MACHINE")) {
    key.hive = zv::Hive::LocalMachine;
    rootName = "HKEY_LOCAL_MACHINE";
  } else if (zv::equalsNoCase(root, "HKCU") || zv::equalsNoCase(root, "HKEY_CURRENT_USER")) {
    key.hive = zv::Hive::CurrentUser;
    rootName = "HKEY_CURRENT_USER";
  } else {
    for (const char* other :
         {"HKCR", "HKEY_CLASSES_ROOT", "HKU", "HKEY_USERS", "HKCC", "HKEY_CURRENT_CONFIG"}) {
      if (zv::equalsNoCase(root, other)) {
        error =
            "The machine keeps HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER only, not " + root + ".";
        return std::nullopt;
      }
    }
    error = "Invalid key name '" + text + "'.";
    return std::nullopt;
  }
  if (slash != std::string::npos) {
    key.path = text.substr(slash + 1);
    // One trailing backslash is dropped, so "HKLM\Software\" gives "Software". "HKLM\" leaves an
    // empty path and is refused, as are a leading backslash, a second trailing one, or "\\"
    // anywhere.
    if (!key.path.empty() && key.path.back() == '\\') key.path.pop_back();
    if (key.path.empty() || key.path.front() == '\\' || key.path.back() == '\\' ||
        key.path.find("\\\\") != std::string::npos) {
      error = "Invalid key name '" + text + "'.";
      return std::nullopt;
    }
  }
  key.fullName = below(rootName, key.path);
  return key;
}

// Not-found and deleted-key statuses share reg.exe's not-found sentence; other unknown statuses
// show their number.
std::string statusMessage(long status) {
  switch (status) {
    case zv::reg::kFileNotFound:
    case zv::reg::kKeyDeleted:
      return kNotFound;
    case zv::reg::kAccessDenied:
      return "Access is denied.";
    case zv::reg::kInvalidParameter:
      return "The key or value name cannot be stored (87).";
    case zv::reg::kRegistryCorrupt:
      return "The machine's registry file cannot be read; nothing was changed (1015).";
    default:
      return "The registry call failed with error " + std::to_string(status) + ".";
  }
}

class RegTool {
 public:
  // sam_ holds the view flag that every open and create through this tool passes on.
  RegTool(zv::Registry& registry, uint32_t sam) : reg_(registry), sam_(sam) {}

  long open(const KeyName& key, const std::string& path, zv::RegKey& out) {
    return reg_.openKey(key.hive, path, sam_, out);
  }

  std::vector<std::pair<std::string, zv::RegValue>> values(const zv::RegKey& key) {
    std::vector<std::pair<std::string, zv::RegValue>> list;
    std::string name;
    zv::RegValue value;
    // Counts indexes up from 0 and stops at the first status other than success, which ends the
    // list.
    for (uint32_t i = 0; reg_.enumValue(key, i, name, value) == zv::reg::kSuccess; ++i)
      list.emplace_back(name, value);
    return list;
  }

  std::vector<std::string> subkeys(const zv::RegKey& key) {
    std::vector<std::string> list;
    std::string name;
    // Subkey names are asked for with a 1024-character limit.
    for (uint32_t i = 0; reg_.enumKey(key, i, 1024, name) == zv::reg::kSuccess; ++i)
      list.push_back(name);
    return list;
  }

  // Depth first, subkeys in the order Windows lists them; `visit` gets each key's path.
  void walk(const KeyName& key, const std::string& path, const zv::RegKey& open,
            const std::function<void(const std::string&, const zv::RegKey&)>& visit) {
    visit(path, open);
    for (const std::string& name : subkeys(open)) {
      zv::RegKey sub;
      // Each child is opened anew with the same view. A child that fails to open is skipped along
      // with its whole branch.
      if (this->open(key, below(path, name), sub) == zv::reg::kSuccess)
        walk(key, below(path, name), sub, visit);
    }
  }

  // Left public so the verb functions can call queryValue, createKey, setValue and the delete
  // calls directly with the same view.
  zv::Registry& reg_;
  uint32_t sam_;
};

// One value line: four spaces, the name or (Default) when empty, four spaces, the type name, four
// spaces, the data, then CR LF.
std::string valueLine(const std::string& name, const zv::RegValue& value) {
  return "    " + (name.empty() ? std::string("(Default)") : name) + "    " +
         regTypeName(value.type) + "    " + regDataText(value) + "\r\n";
}

std::string fullNameOf(const KeyName& key, const std::string& path) {
  return below(key.rootName, path);
}

// Four shapes of output: one value (/v or /ve without /s), a value name searched across the
// subtree (/v or /ve with /s), a plain listing of values then subkeys, and a recursive listing.
int query(RegTool& tool, const KeyName& key, const Arguments& a) {
  zv::RegKey open;
  const long status = tool.open(key, key.path, open);
  if (status != zv::reg::kSuccess) return fail(statusMessage(status));
  const bool recurse = a.has("/s");
  std::optional<std::string> only = a.get("/v");
  // /ve becomes the empty name, which the registry treats as the default value.
  if (a.has("/ve")) only = "";

  std::string out = "\r\n";
  if (only && !recurse) {
    zv::RegValue value;
    const long found = tool.reg_.queryValue(open, *only, value);
    // Every key has a default value to Windows, set or not.
    const bool unsetDefault = found == zv::reg::kFileNotFound && only->empty();
    if (found != zv::reg::kSuccess && !unsetDefault) return fail(statusMessage(found));
    const std::string line =
        unsetDefault ? "    (Default)    REG_SZ    (value not set)\r\n" : valueLine(*only, value);
    std::fputs((out + key.fullName + "\r\n" + line + "\r\n").c_str(), stdout);
    return 0;
  }
  if (only) {
    int matches = 0;
    // The walk includes the key itself. With no match the "End of search" line is still printed
    // and the exit status is 1.
    tool.walk(key, key.path, open, [&](const std::string& path, const zv::RegKey& k) {
      zv::RegValue value;
      if (tool.reg_.queryValue(k, *only, value) != zv::reg::kSuccess) return;
      ++matches;
      out += fullNameOf(key, path) + "\r\n" + valueLine(*only, value) + "\r\n";
    });
    out += "End of search: " + std::to_string(matches) + " match(es) found.\r\n";
    std::fputs(out.c_str(), stdout);
    return matches > 0 ? 0 : 1;
  }
  if (!recurse) {
    const auto values = tool.values(open);
    if (!values.empty()) {
      out += key.fullName + "\r\n";
      for (const auto& [name, value] : values) out += valueLine(name, value);
      out += "\r\n";
    }
    // Subkeys follow the values, each printed as its full name, even when the key has no values.
    for (const std::string& name : tool.subkeys(open)) out += key.fullName + "\\" + name + "\r\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  tool.walk(key, key.path, open, [&](const std::string& path, const zv::RegKey& k) {
    const auto values = tool.values(k);
    // The key asked for shows only with values; each subkey shows in any case.
    if (path == key.path && values.empty()) return;
    out += fullNameOf(key, path) + "\r\n";
    for (const auto& [name, value] : values) out += valueLine(name, value);
    out += "\r\n";
  });
  std::fputs(out.c_str(), stdout);
  return 0;
}

int add(RegTool& tool, const KeyName& key, const Arguments& a) {
  // Without /t the type is REG_SZ; regTypeOf yields nothing for a name it does not know.
  const std::string typeName = a.get("/t").value_or("REG_SZ");
  const std::optional<uint32_t> type = regTypeOf(typeName);
  if (!type) return fail("Invalid value type '" + typeName + "'.");
  const std::optional<std::string> separator = a.get("/s");
  // For add, /s carries a separator, which must be one character and is allowed only with
  // REG_MULTI_SZ.
  if (separator && *type != zv::reg::kMultiSz) return syntaxError("/s is for REG_MULTI_SZ");
  if (separator && separator->size() != 1)
    return fail("The separator of /s is one character, not '" + *separator + "'.");
  // The data is converted before the registry is touched, so invalid or missing data changes
  // nothing.
  const std::optional<zv::RegValue> value = regValueFromData(*type, a.get("/d"), separator);
  if (!value) {
    return fail(a.has("/d") ? "Invalid " + regTypeName(*type) + " data '" + *a.get("/d") + "'."
                            : regTypeName(*type) + " needs its data (/d).");
  }
  const std::string name = a.get("/v").value_or("");
  if (!zv::isWritableRegName(name)) return fail("The value name cannot hold CR, LF or NUL.");

  zv::RegKey open;
  // The prompt appears only when the key already opens and the value exists; a missing key goes
  // straight to creation. A "no" prints the cancelled text and still exits 0.
  if (!a.has("/f") && tool.open(key, key.path, open) == zv::reg::kSuccess) {
    zv::RegValue existing;
    if (tool.reg_.queryValue(open, name, existing) == zv::reg::kSuccess &&
        !confirm("Value " + (name.empty() ? std::string("(Default)") : name) +
                 " exists, overwrite(Yes/No)? ")) {
      std::fputs(kCancelled, stdout);
      return 0;
    }
  }
  // createKey opens the key or creates it, and the handle it fills replaces any handle the check
  // above left in open.
  long status = tool.reg_.createKey(key.hive, key.path, tool.sam_, open);
  if (status == zv::reg::kSuccess) status = tool.reg_.setValue(open, name, *value);
  if (status != zv::reg::kSuccess) return fail(statusMessage(status));
  std::fputs(kDone, stdout);
  return 0;
}

int remove(RegTool& tool, const KeyName& key, const Arguments& a) {
  // Counts the selectors so that more than one is refused; none means the whole key.
  const int chosen = (a.has("/v") ? 1 : 0) + (a.has("/ve") ? 1 : 0) + (a.has("/va") ? 1 : 0);
  if (chosen > 1) return syntaxError("one of /v, /ve and /va");
  zv::RegKey open;
  long status = tool.open(key, key.path, open);
  if (status != zv::reg::kSuccess) return fail(statusMessage(status));
  const bool force = a.has("/f");

  if (chosen == 0) {
    // An empty path means KEY named only a hive, which cannot be deleted.
    if (key.path.empty()) return fail("A root key cannot be deleted.");
    if (!force && !confirm("Permanently delete the registry key " + key.fullName + " (Yes/No)? ")) {
      std::fputs(kCancelled, stdout);
      return 0;
    }
    // This command's own handle to the key is closed before the key is deleted by name.
    open.close();
    status = tool.reg_.deleteKey(key.hive, key.path, tool.sam_);
  } else if (a.has("/va")) {
    if (!force &&
        !confirm("Delete all values under the registry key " + key.fullName + " (Yes/No)? ")) {
      std::fputs(kCancelled, stdout);
      return 0;
    }
    // The values are listed once, then deleted one by one. The first failure stops the loop and
    // its status is reported, and values deleted before it stay deleted.
    for (const auto& [name, value] : tool.values(open)) {
      status = tool.reg_.deleteValue(open, name);
      if (status != zv::reg::kSuccess) break;
    }
  } else {
    const std::string name = a.get("/v").value_or("");
    zv::RegValue existing;
    // The value must exist before any prompt, so a missing name fails without asking.
    status = tool.reg_.queryValue(open, name, existing);
    if (status != zv::reg::kSuccess) return fail(statusMessage(status));
    if (!force && !confirm("Delete the registry value " +
                           (name.empty() ? std::string("(Default)") : name) + " (Yes/No)? ")) {
      std::fputs(kCancelled, stdout);
      return 0;
    }
    status = tool.reg_.deleteValue(open, name);
  }
  if (status != zv::reg::kSuccess) return fail(statusMessage(status));
  std::fputs(kDone, stdout);
  return 0;
}

int exportKey(zv::Platform& machine, RegTool& tool, const KeyName& key, const std::string& file,
              const Arguments& a) {
  zv::RegKey open;
  const long status = tool.open(key, key.path, open);
  if (status != zv::reg::kSuccess) return fail(statusMessage(status));
  std::vector<ExportedKey> keys;
  // Collects every key of the subtree, the starting key first, in the walk's depth-first order.
  tool.walk(key, key.path, open, [&](const std::string& path, const zv::RegKey& k) {
    keys.push_back(ExportedKey{fullNameOf(key, path), tool.values(k)});
  });
  // The bytes FF FE are the UTF-16LE byte order mark, placed in front of the text converted from
  // the ANSI code page.
  const std::string bytes = "\xFF\xFE" + zv::ansiToUtf16le(regExportText(keys));
  // The prompt appears only when FILE exists and /y is absent.
  if (!a.has("/y") && machine.files().fileExists(file) &&
      !confirm("File " + file + " already exists. Overwrite (Yes/No)? ")) {
    std::fputs(kCancelled, stdout);
    return 0;
  }
  machine.files().writeText(file, bytes);
  std::fputs(kDone, stdout);
  return 0;
}

}  // namespace

int regCommand(const std::vector<std::string>& args) {
  if (wantsHelp(args)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // args[0] is the machine folder and args[1] the verb; verbs are matched without case.
  if (args.size() < 2) return syntaxError("expected <machine> and a verb");
  const std::string& verb = args[1];
  Arguments a;
  std::string error;
  bool parsed = false;
  // query, add and delete take KEY only; export takes KEY and FILE.
  size_t operandsWanted = 1;
  if (zv::equalsNoCase(verb, "query")) {
    parsed = parseArguments(args, 2, {"/ve", "/s", "/reg:32", "/reg:64"}, {"/v"}, a, error);
  } else if (zv::equalsNoCase(verb, "add")) {
    // /s takes an argument for add (the separator) but is a flag for query (recurse): each verb
    // gets its own switch lists.
    parsed = parseArguments(args, 2, {"/ve", "/f", "/reg:32", "/reg:64"}, {"/v", "/t", "/s", "/d"},
                            a, error);
  } else if (zv::equalsNoCase(verb, "delete")) {
    parsed = parseArguments(args, 2, {"/ve", "/va", "/f", "/reg:32", "/reg:64"}, {"/v"}, a, error);
  } else if (zv::equalsNoCase(verb, "export")) {
    parsed = parseArguments(args, 2, {"/y", "/reg:32", "/reg:64"}, {}, a, error);
    operandsWanted = 2;
  } else {
    return syntaxError("unknown verb '" + verb + "' (query, add, delete, export)");
  }
  if (!parsed) return syntaxError(error);
  if (a.has("/v") && a.has("/ve")) return syntaxError("/v with /ve");
  if (a.operands.size() != operandsWanted) {
    return syntaxError(operandsWanted == 1 ? "expected one KEY" : "expected KEY and FILE");
  }
  // KEY is checked before the machine is opened, so a bad name fails without touching the folder.
  const std::optional<KeyName> key = parseKeyName(a.operands[0], error);
  if (!key) return fail(error);
  // The machine has no current folder to resolve a relative name against.
  if (operandsWanted == 2 && !isFullWindowsPath(a.operands[1]))
    return fail("FILE is a Windows path on the machine such as C:\\export.reg, not '" +
                a.operands[1] + "'.");

  std::unique_ptr<zv::Platform> machine = openMachine("reg", args[0]);
  if (!machine) return 1;
  // reg.exe there is a 64-bit program: its own view is the 64-bit one.
  RegTool tool(machine->registry(),
               a.has("/reg:32") ? zv::reg::kWow64_32Key : zv::reg::kWow64_64Key);
  try {
    if (zv::equalsNoCase(verb, "query")) return query(tool, *key, a);
    if (zv::equalsNoCase(verb, "add")) return add(tool, *key, a);
    if (zv::equalsNoCase(verb, "delete")) return remove(tool, *key, a);
    // export is the only verb left, since unknown verbs returned before the machine was opened.
    return exportKey(*machine, tool, *key, a.operands[1], a);
  } catch (const zv::RuntimeError& e) {
    return fail(e.description() + " (" + std::to_string(e.number()) + ").");
  }
}

}  // namespace zvm
