/*
 * Adapts HttpSession transfers to three calling conventions: CurlWebPost and CurlJobDownload fill
 * caller-supplied error strings, while curlUrlDownloadToFile turns the outcome into a urlmon
 * HRESULT. Each component object keeps its own HttpSession built from the proxy and limits it was
 * given, and the free function builds a fresh one per call. CurlJobDownload translates the
 * destination through HostPathOf before transferring, and a RuntimeError from that step becomes
 * error text rather than an exception.
 */
#include "platform/components/network_components.h"

#include <curl/curl.h>

#include <utility>

#include "platform/errors.h"

namespace zv {

CurlWebPost::CurlWebPost(ProxySettings proxy, NetworkLimits limits)
    : session_(std::move(proxy), limits) {}

void CurlWebPost::PostXMLString(std::string& document, bool /*flag*/, const std::string& address,
                                const std::string& /*arg4*/, const std::string& /*arg5*/,
                                std::string& answer, std::string& errorNumber,
                                std::string& errorDescription, std::string& errorSource) {
  // The session receives `answer` as its output; only the result's ok() decides between clearing
  // and filling the error strings.
  const TransferResult r = session_.post(address, document, answer);
  if (r.ok()) {
    errorNumber.clear();
    errorDescription.clear();
    errorSource.clear();
    return;
  }
  errorNumber = r.number();
  errorDescription = r.description();
  // The source is a fixed name, so an error record shows which component failed.
  errorSource = "qWbPost.WebPost";
}

CurlJobDownload::CurlJobDownload(ProxySettings proxy, NetworkLimits limits, HostPathOf hostPathOf)
    : session_(std::move(proxy), limits), hostPathOf_(std::move(hostPathOf)) {}

bool CurlJobDownload::JobDownload(std::string& address, std::string& /*arg2*/,
                                  std::string& /*arg3*/, std::string& destination, std::string& e1,
                                  std::string& e2, std::string& e3) {
  TransferResult r;
  try {
    // Both the path translation and the download sit inside the try, so a RuntimeError from either
    // ends up in e1 to e3, with its number written as decimal text.
    r = session_.download(address, hostPathOf_(destination));
  } catch (const RuntimeError& e) {
    e1 = std::to_string(e.number());
    e2 = e.description();
    e3 = "qDwnJob.JobDownload";
    return false;
  }
  if (r.ok()) {
    e1.clear();
    e2.clear();
    e3.clear();
    return true;
  }
  e1 = r.number();
  e2 = r.description();
  e3 = "qDwnJob.JobDownload";
  return false;
}

long curlUrlDownloadToFile(const ProxySettings& proxy, const NetworkLimits& limits,
                           const std::string& address, const std::string& hostDestination) {
  // A session exists only for this one call; nothing is kept between downloads.
  HttpSession session(proxy, limits);
  const TransferResult r = session.download(address, hostDestination);
  if (r.ok()) return 0;
  // A result that is not ok while libcurl reported CURLE_OK falls in with the cut-short transfers
  // as kDownloadFailure; for example, CURLE_OPERATION_TIMEDOUT gives kConnectionTimeout, and any
  // code not listed gives kDownloadFailure.
  switch (r.curlCode) {
    case CURLE_OK:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return urlmon::kDownloadFailure;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return urlmon::kResourceNotFound;
    case CURLE_OPERATION_TIMEDOUT:
      return urlmon::kConnectionTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      return urlmon::kSecurityProblem;
    case CURLE_WRITE_ERROR:
      return urlmon::kCannotWrite;
    default:
      return urlmon::kDownloadFailure;
  }
}

}  // namespace zv
