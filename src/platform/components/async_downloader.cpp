/*
 * Runs each download on its own thread and lets a polling caller collect its result once.
 * AsyncDownloadFile finds or creates a Job for an address and destination pair and makes it
 * current_. GetDownloadFinalStatus reports on current_ only, joins its thread and drops the Job.
 * Access to jobs_ and current_ holds mutex_, while a Job's result is published through its atomic
 * done flag.
 */
#include "platform/components/async_downloader.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/components/optional_library.h"
#include "platform/errors.h"

namespace zv {

struct AsyncDownloader::Job {
  std::string address;
  std::string destination;
  std::thread thread;
  std::atomic<bool> done{false};
  TransferResult result;  // written by the thread before `done`
};

AsyncDownloader::AsyncDownloader(HostPathOf hostPathOf, NetworkLimits limits)
    : hostPathOf_(std::move(hostPathOf)), limits_(limits) {}

// Setting cancel_ makes each running transfer abort at its next progress callback, so the joins
// end soon.
AsyncDownloader::~AsyncDownloader() {
  cancel_ = true;
  for (auto& job : jobs_) {
    if (job->thread.joinable()) job->thread.join();
  }
}

void AsyncDownloader::AsyncDownloadFile(const std::string& address, const std::string& destination,
                                        const ProxySettings& proxy) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& job : jobs_) {
    // A pair still in jobs_ has not been reported, so asking for it again only makes it current.
    if (job->address == address && job->destination == destination) {
      current_ = job.get();
      return;
    }
  }
  // Called to load libcurl, so a missing library raises before any Job is stored.
  curlApi();
  auto job = std::make_unique<Job>();
  job->address = address;
  job->destination = destination;
  Job* j = job.get();
  std::string host;
  // A destination with no host path ends the Job at once as a write error, and no thread is
  // started.
  try {
    host = hostPathOf_(destination);
  } catch (const RuntimeError& e) {
    j->result.curlCode = CURLE_WRITE_ERROR;
    j->result.detail = e.description();
    j->done = true;
  }
  if (!j->done) {
    // host and proxy are copied into the thread; j stays valid because Jobs are erased only after
    // their thread is joined.
    j->thread = std::thread([this, j, host, proxy] {
      HttpSession session(proxy, limits_, &cancel_);
      j->result = session.download(j->address, host);
      j->done = true;
    });
  }
  jobs_.push_back(std::move(job));
  current_ = j;
}

void AsyncDownloader::GetDownloadFinalStatus(AsyncDownloadStatus& status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_ == nullptr) {
    status.a = "-1";
    status.b = "6";
    status.c = "No download has been started.";
    return;
  }
  // While the download runs, status is left untouched.
  if (!current_->done) return;
  if (current_->thread.joinable()) current_->thread.join();
  const TransferResult& r = current_->result;
  if (r.ok()) {
    status.a = "0";
    status.b = "183";
    status.c = "";
  } else {
    status.a = "-1";
    status.b = r.number();
    status.c = r.description();
  }
  // Dropping the reported Job makes the next call for the same pair start a new download.
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                             [this](const std::unique_ptr<Job>& j) { return j.get() == current_; }),
              jobs_.end());
  current_ = nullptr;
}

}  // namespace zv
