#pragma once
// Components created by name on the emulated machine: the registry says whether a component is
// registered and where its DLL is (a marker file); the code behind it is the program's own.
#include <functional>
#include <memory>
#include <string>

#include "platform/components.h"
#include "platform/components/async_downloader.h"
#include "platform/components/http_transfer.h"
#include "platform/components/zip_extractor.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace zv {

// CoCreateInstance's E_ACCESSDENIED: the registered DLL path names something that cannot be
// loaded (a folder).
inline constexpr int kComponentAccessDenied = -2147024891;

struct MachineComponentsSetup {
  Registry& registry;
  Files& files;
  HostPathOf hostPathOf;
  std::function<std::string()> programFolder;
  std::function<std::string()> systemDirectory;
  std::function<std::string()> windowsDirectory;
  std::string configKeyFile;  // host path of the envelope cipher's key
  NetworkLimits network;
  ZipLimits zip;
};

class MachineComponents : public Components {
 public:
  explicit MachineComponents(MachineComponentsSetup setup);

  void setProxy(const ProxySettings& proxy) override;
  void createAndRelease(const std::string& progId) override;
  std::unique_ptr<WebPostComponent> createWebPost() override;
  std::unique_ptr<JobDownloadComponent> createJobDownload() override;
  std::unique_ptr<ZipComponent> createZip() override;
  std::unique_ptr<EnvelopeCipherComponent> createEnvelopeCipher() override;
  void AsyncDownloadFile(const std::string& address, const std::string& destination,
                         const ProxySettings& proxy, AsyncDownloadStatus& status) override;
  void GetDownloadFinalStatus(double number, AsyncDownloadStatus& status) override;
  long URLDownloadToFileA(const std::string& address, const std::string& path) override;

 private:
  // The DLL a registered ProgID or class names; raises 429, -2147024770 or access denied.
  std::string dllOfProgId(const std::string& progId);
  std::string dllOfClass(const std::string& clsid);
  std::string readDefault(const std::string& key);
  void requireDownloaderLibrary();

  MachineComponentsSetup setup_;
  ProxySettings proxy_;
  AsyncDownloader downloader_;
};

}  // namespace zv
