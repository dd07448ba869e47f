#pragma once
// QDowFile.dll's background download. A polling loop calls AsyncDownloadFile and
// GetDownloadFinalStatus again and again; the download they poll is made once: a call for an
// address and destination whose download is under way, or has ended without its end being
// reported yet, starts nothing. Once GetDownloadFinalStatus has reported an end, the next
// AsyncDownloadFile for the pair is a new download.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/components/http_transfer.h"
#include "platform/components/network_components.h"

namespace zv {

class AsyncDownloader {
 public:
  AsyncDownloader(HostPathOf hostPathOf, NetworkLimits limits);
  // Downloads still running are cut short, so the end of a run never waits for them.
  ~AsyncDownloader();
  AsyncDownloader(const AsyncDownloader&) = delete;
  AsyncDownloader& operator=(const AsyncDownloader&) = delete;

  // Raises RuntimeError when libcurl cannot be loaded.
  void AsyncDownloadFile(const std::string& address, const std::string& destination,
                         const ProxySettings& proxy);
  // For the download the last AsyncDownloadFile named: nothing while it runs; at its end a =
  // "0" and b = "183" on success, else a = "-1", b = the HTTP status or libcurl code and c =
  // its text. With no download to report, a failure end (b = "6", invalid handle).
  void GetDownloadFinalStatus(AsyncDownloadStatus& status);

 private:
  struct Job;

  HostPathOf hostPathOf_;
  NetworkLimits limits_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Job>> jobs_;  // not yet reported
  Job* current_ = nullptr;
};

}  // namespace zv
