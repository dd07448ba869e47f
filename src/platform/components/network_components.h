#pragma once
// The web-post, download-job and URL download components on libcurl. Each call makes one
// request; failures are reported in the call's own way, never raised.
#include <functional>
#include <string>

#include "platform/components.h"
#include "platform/components/http_transfer.h"

namespace zv {

// A Windows path to the host path the file layer gives it; raises RuntimeError when it has none.
using HostPathOf = std::function<std::string(const std::string&)>;

class CurlWebPost : public WebPostComponent {
 public:
  // Loads libcurl: RuntimeError when it cannot be loaded.
  CurlWebPost(ProxySettings proxy, NetworkLimits limits);
  // Arguments 2, 4 and 5 select nothing here. On success the three error texts are emptied.
  void PostXMLString(std::string& document, bool flag, const std::string& address,
                     const std::string& arg4, const std::string& arg5, std::string& answer,
                     std::string& errorNumber, std::string& errorDescription,
                     std::string& errorSource) override;

 private:
  HttpSession session_;
};

class CurlJobDownload : public JobDownloadComponent {
 public:
  CurlJobDownload(ProxySettings proxy, NetworkLimits limits, HostPathOf hostPathOf);
  // E1 the HTTP status or libcurl code, E2 its text, E3 the component's name; all empty on
  // success.
  bool JobDownload(std::string& address, std::string& arg2, std::string& arg3,
                   std::string& destination, std::string& e1, std::string& e2,
                   std::string& e3) override;

 private:
  HttpSession session_;
  HostPathOf hostPathOf_;
};

// urlmon's HRESULTs for a failed URLDownloadToFileA, as VB's signed Long.
namespace urlmon {
constexpr long kResourceNotFound = -2146697211;   // INET_E_RESOURCE_NOT_FOUND: no host, refused
constexpr long kDownloadFailure = -2146697208;    // INET_E_DOWNLOAD_FAILURE: non-2xx, cut short
constexpr long kConnectionTimeout = -2146697205;  // INET_E_CONNECTION_TIMEOUT
constexpr long kSecurityProblem = -2146697202;    // INET_E_SECURITY_PROBLEM: TLS did not verify
constexpr long kCannotWrite = -2147024891;        // E_ACCESSDENIED: the file cannot be written
}  // namespace urlmon

// URLDownloadToFileA: 0 when the file was stored whole, else one of the HRESULTs above.
long curlUrlDownloadToFile(const ProxySettings& proxy, const NetworkLimits& limits,
                           const std::string& address, const std::string& hostDestination);

}  // namespace zv
