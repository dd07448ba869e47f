/*
 * Handles component creation requests for the emulated machine by checking the registry and the
 * files before handing out the program's own implementations. A ProgID is resolved through its
 * CLSID key to the InprocServer32 default value. That value is expanded, made absolute against the
 * system directory and checked to exist as a file; only then does a create method build the curl-,
 * libzip- or AES-backed object. Each create method and createAndRelease runs this check first, so
 * a missing registration or file raises its error before any object exists. The proxy stored by
 * setProxy is passed to each web object created afterwards.
 */
#include "platform/emulated/machine_components.h"

#include <utility>

#include "platform/components/envelope_cipher.h"
#include "platform/components/network_components.h"
#include "platform/components/optional_library.h"
#include "platform/emulated/component_classes.h"
#include "platform/errors.h"
#include "util/text.h"

namespace zv {

namespace {

[[noreturn]] void notRegistered() { throw RuntimeError(err::kCannotCreateObject); }

// %SystemRoot% and %windir% as a REG_EXPAND_SZ path carries them.
std::string expandWindowsFolder(std::string path, const std::string& windows) {
  // Each variable is tested against the path as it stands after the previous one, and only a
  // leading match is replaced, case ignored; for example "%SYSTEMROOT%\x.dll" with windows
  // "C:\Windows" gives "C:\Windows\x.dll".
  for (const char* var : {"%SystemRoot%", "%windir%"}) {
    const std::string v = var;
    if (path.size() >= v.size() && equalsNoCase(path.substr(0, v.size()), v)) {
      path = windows + path.substr(v.size());
    }
  }
  return path;
}

}  // namespace

MachineComponents::MachineComponents(MachineComponentsSetup setup)
    : setup_(std::move(setup)), downloader_(setup_.hostPathOf, setup_.network) {}

void MachineComponents::setProxy(const ProxySettings& proxy) { proxy_ = proxy; }

std::string MachineComponents::readDefault(const std::string& key) {
  RegKey k;
  // A missing key, a default value that is neither REG_SZ nor REG_EXPAND_SZ, or one that is blank
  // after trimming all count as not registered.
  if (setup_.registry.openKey(Hive::LocalMachine, key, 0, k) != reg::kSuccess) notRegistered();
  RegValue v;
  if (setup_.registry.queryValue(k, "", v) != reg::kSuccess ||
      (v.type != reg::kSz && v.type != reg::kExpandSz)) {
    notRegistered();
  }
  // String data may carry its terminating NUL, so everything from the first NUL on is dropped.
  std::string text = v.data.substr(0, v.data.find('\0'));
  if (trimBlanks(text).empty()) notRegistered();
  return text;
}

std::string MachineComponents::dllOfProgId(const std::string& progId) {
  if (trimBlanks(progId).empty()) notRegistered();
  // The CLSID read from the ProgID key is trimmed before it becomes part of the next key name, so
  // blanks around it in the registry do not break the lookup.
  return dllOfClass(trimBlanks(readDefault("SOFTWARE\\Classes\\" + progId + "\\CLSID")));
}

std::string MachineComponents::dllOfClass(const std::string& clsid) {
  std::string dll = expandWindowsFolder(
      trimBlanks(readDefault("SOFTWARE\\Classes\\CLSID\\" + clsid + "\\InprocServer32")),
      setup_.windowsDirectory());
  // LoadLibrary finds a bare name in the system directory.
  if (dll.find('\\') == std::string::npos && dll.find('/') == std::string::npos) {
    dll = setup_.systemDirectory() + "\\" + dll;
  }
  // A RuntimeError from either existence check is swallowed and leaves both flags false, so it is
  // reported as module not found.
  bool file = false;
  bool folder = false;
  try {
    file = setup_.files.fileExists(dll);
    folder = !file && setup_.files.folderExists(dll);
  } catch (const RuntimeError&) {
  }
  if (folder) throw RuntimeError(kComponentAccessDenied, "Access is denied.", "ZOVOdav");
  if (!file) {
    throw RuntimeError(err::kModuleNotFound, "The specified module could not be found.", "ZOVOdav");
  }
  return dll;
}

void MachineComponents::createAndRelease(const std::string& progId) {
  // Only the registration and DLL check matter here; the returned path is discarded and no object
  // is built.
  dllOfProgId(progId);
  // The object's own code needs its library, as a DLL needs the DLLs it imports.
  const std::string id = trimBlanks(progId);
  // ProgIDs are compared trimmed and with case ignored; the results of curlApi and zipApi are
  // discarded.
  if (equalsNoCase(id, progid::kWebPost) || equalsNoCase(id, progid::kJobDownload)) curlApi();
  if (equalsNoCase(id, progid::kZip)) zipApi();
}

std::unique_ptr<WebPostComponent> MachineComponents::createWebPost() {
  dllOfProgId(progid::kWebPost);
  return std::make_unique<CurlWebPost>(proxy_, setup_.network);
}

std::unique_ptr<JobDownloadComponent> MachineComponents::createJobDownload() {
  dllOfProgId(progid::kJobDownload);
  return std::make_unique<CurlJobDownload>(proxy_, setup_.network, setup_.hostPathOf);
}

std::unique_ptr<ZipComponent> MachineComponents::createZip() {
  dllOfProgId(progid::kZip);
  return std::make_unique<LibzipArchive>(setup_.hostPathOf, setup_.zip);
}

std::unique_ptr<EnvelopeCipherComponent> MachineComponents::createEnvelopeCipher() {
  // The envelope cipher is looked up by its class ID directly, with no ProgID step.
  dllOfClass(kEnvelopeCipherClsid);
  return std::make_unique<AesEnvelopeCipher>(setup_.configKeyFile);
}

void MachineComponents::requireDownloaderLibrary() {
  const std::string dll = setup_.programFolder() + "\\QDowFile.dll";
  bool present = false;
  try {
    present = setup_.files.fileExists(dll);
  } catch (const RuntimeError&) {
  }
  // The downloader DLL is looked for only in the program folder, not through the registry, and a
  // failed check counts as absent.
  if (!present) throw RuntimeError(err::kFileNotFound, "File not found: QDowFile.dll", "ZOVOdav");
}

void MachineComponents::AsyncDownloadFile(const std::string& address,
                                          const std::string& destination,
                                          const ProxySettings& proxy,
                                          AsyncDownloadStatus& /*status*/) {
  requireDownloaderLibrary();
  // The proxy used is the one passed to this call, not the one stored by setProxy; the status
  // argument is left untouched here.
  downloader_.AsyncDownloadFile(address, destination, proxy);
}

void MachineComponents::GetDownloadFinalStatus(double /*number*/, AsyncDownloadStatus& status) {
  requireDownloaderLibrary();
  downloader_.GetDownloadFinalStatus(status);
}

long MachineComponents::URLDownloadToFileA(const std::string& address, const std::string& path) {
  std::string host;
  try {
    host = setup_.hostPathOf(path);
  } catch (const RuntimeError&) {
    // A path that cannot be mapped to the host is reported through the return value rather than as
    // an exception.
    return urlmon::kCannotWrite;
  }
  return curlUrlDownloadToFile(proxy_, setup_.network, address, host);
}

}  // namespace zv
