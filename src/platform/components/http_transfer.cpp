/*
 * Performs single libcurl requests and sends the response body either to a capped string or to a
 * temporary file that replaces the destination on success. Each HttpSession call builds a Sink and
 * a Request that applies the shared settings, points libcurl's write and progress callbacks at
 * that Sink and runs the transfer. onBody writes to memory or the file, and onProgress aborts when
 * the shared cancel flag is set. Results come back as a TransferResult whose number and
 * description prefer the libcurl code over the HTTP status.
 */
#include "platform/components/http_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/components/optional_library.h"
#include "platform/emulated/host_fd.h"

namespace zv {

namespace {

// Where the body of a response goes, with what stops it.
struct Sink {
  // When set, the body goes to this string, up to memoryCap bytes; otherwise it goes to fd.
  std::string* memory = nullptr;
  size_t memoryCap = 0;
  int fd = -1;
  // Kept so that download can report the file error rather than libcurl's write error.
  int writeErrno = 0;
  const std::atomic<bool>* cancel = nullptr;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->memory != nullptr) {
    // Returning fewer bytes than offered makes libcurl stop with a write error, so an answer can
    // never grow past the cap.
    if (sink->memory->size() + n > sink->memoryCap) return 0;
    sink->memory->append(data, n);
    return n;
  }
  if (!writeAllFd(sink->fd, std::string(data, n))) {
    sink->writeErrno = errno;
    return 0;
  }
  return n;
}

int onProgress(void* user, curl_off_t /*dlTotal*/, curl_off_t /*dlNow*/, curl_off_t /*ulTotal*/,
               curl_off_t /*ulNow*/) {
  const auto* sink = static_cast<Sink*>(user);
  // Nonzero aborts the transfer; with no cancel flag it never aborts.
  return sink->cancel != nullptr && sink->cancel->load() ? 1 : 0;
}

std::string proxyAddress(const ProxySettings& p) {
  std::string address = p.ip;
  if (address.find("://") == std::string::npos) address.insert(0, "http://");
  if (!p.port.empty()) address += ":" + p.port;
  return address;
}

// One easy handle with the settings every request shares, released on every path.
class Request {
 public:
  Request(const ProxySettings& proxy, const NetworkLimits& limits, Sink& sink)
      : api_(curlApi()), curl_(api_.easy_init()) {
    // Without a handle no option is set, and perform then reports CURLE_FAILED_INIT.
    if (curl_ == nullptr) return;
    errorBuffer_[0] = '\0';
    set(CURLOPT_ERRORBUFFER, errorBuffer_);
    set(CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    set(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    if (proxy.ip.empty()) {
      // An empty proxy also switches off http_proxy and friends from the environment.
      set(CURLOPT_PROXY, "");
    } else {
      proxyText_ = proxyAddress(proxy);
      set(CURLOPT_PROXY, proxyText_.c_str());
      if (!proxy.userName.empty()) {
        set(CURLOPT_PROXYUSERNAME, proxy.userName.c_str());
        set(CURLOPT_PROXYPASSWORD, proxy.password.c_str());
      }
    }
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, &sink);
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, &sink);
    set(CURLOPT_NOPROGRESS, 0L);
  }
  ~Request() {
    if (curl_ != nullptr) api_.easy_cleanup(curl_);
    if (headers_ != nullptr) api_.slist_free_all(headers_);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  template <typename T>
  void set(CURLoption option, T value) {
    api_.easy_setopt(curl_, option, value);
  }
  // Headers collect in one list, attached at perform and freed in the destructor after the handle.
  void header(const char* line) { headers_ = api_.slist_append(headers_, line); }

  TransferResult perform(const std::string& url) {
    TransferResult r;
    if (curl_ == nullptr) {
      r.curlCode = CURLE_FAILED_INIT;
      r.detail = api_.easy_strerror(CURLE_FAILED_INIT);
      return r;
    }
    set(CURLOPT_URL, url.c_str());
    if (headers_ != nullptr) set(CURLOPT_HTTPHEADER, headers_);
    const CURLcode code = api_.easy_perform(curl_);
    r.curlCode = code;
    // Read even on failure; it stays 0 when no answer arrived.
    api_.easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.httpStatus);
    if (code != CURLE_OK) {
      r.detail = api_.easy_strerror(code);
      // The error buffer adds libcurl's detailed message when it wrote one.
      if (errorBuffer_[0] != '\0') r.detail += std::string(": ") + errorBuffer_;
    }
    return r;
  }

 private:
  const CurlApi& api_;
  CURL* curl_;
  curl_slist* headers_ = nullptr;
  std::string proxyText_;
  char errorBuffer_[CURL_ERROR_SIZE]{};
};

// A temporary file beside the destination, removed unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(const std::string& destination) {
    // mkostemps replaces the six X's and keeps the five-character ".part" suffix, e.g. "a.zip"
    // becomes "a.zip.Ab12Cd.part".
    std::string pattern = destination + ".XXXXXX.part";
    fd_.reset(::mkostemps(pattern.data(), 5, O_CLOEXEC));
    // path_ is set only on success, so the destructor unlinks only a file this object created.
    if (fd_.valid()) path_ = pattern;
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }
  // Makes the body durable and gives it the final name; errno on false.
  bool commit(const std::string& destination) {
    // Permissions, then fsync, then close, all before the rename, so the renamed file already has
    // its full body on disk; errno is left from the failing step.
    if (::fchmod(fd_.get(), 0644) != 0 || ::fsync(fd_.get()) != 0 || fd_.reset() != 0) {
      return false;
    }
    if (::rename(path_.c_str(), destination.c_str()) != 0) return false;
    // Clearing path_ keeps the destructor from unlinking the renamed destination.
    path_.clear();
    return true;
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

TransferResult fileFailure(const std::string& what, int error) {
  TransferResult r;
  r.curlCode = CURLE_WRITE_ERROR;
  r.detail = what + ": " + std::strerror(error);
  return r;
}

}  // namespace

std::string TransferResult::number() const {
  // A libcurl code wins; otherwise the HTTP status, which may be 0 or a code outside 2xx.
  return curlCode != 0 ? std::to_string(curlCode) : std::to_string(httpStatus);
}

std::string TransferResult::description() const {
  if (curlCode != 0) return detail;
  return "HTTP status " + std::to_string(httpStatus);
}

HttpSession::HttpSession(ProxySettings proxy, NetworkLimits limits, const std::atomic<bool>* cancel)
    : proxy_(std::move(proxy)), limits_(limits), cancel_(cancel) {
  // Loads libcurl now, so a missing library raises when the session is created and not during a
  // transfer.
  curlApi();
}

TransferResult HttpSession::post(const std::string& url, const std::string& body,
                                 std::string& answer) {
  answer.clear();
  Sink sink;
  sink.memory = &answer;
  sink.memoryCap = limits_.maxAnswerBytes;
  sink.cancel = cancel_;
  Request req(proxy_, limits_, sink);
  req.set(CURLOPT_POST, 1L);
  req.set(CURLOPT_POSTFIELDS, body.data());
  req.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  req.set(CURLOPT_TIMEOUT, limits_.postSeconds);
  req.header("Content-Type: text/xml");
  // No "100-continue" round trip: the page answers the whole document at once.
  req.header("Expect:");
  TransferResult r = req.perform(url);
  // A partial body or an error page is not handed out.
  if (!r.ok()) answer.clear();
  return r;
}

TransferResult HttpSession::download(const std::string& url, const std::string& destination) {
  TempFile temp(destination);
  if (!temp.valid()) return fileFailure("cannot create a file beside " + destination, errno);
  Sink sink;
  sink.fd = temp.fd();
  sink.cancel = cancel_;
  Request req(proxy_, limits_, sink);
  req.set(CURLOPT_HTTPGET, 1L);
  req.set(CURLOPT_FOLLOWLOCATION, 1L);
  req.set(CURLOPT_MAXREDIRS, 10L);
  TransferResult r = req.perform(url);
  // A write failure is reported first, since libcurl's code would only show the refused write.
  if (sink.writeErrno != 0)
    return fileFailure("cannot write beside " + destination, sink.writeErrno);
  if (!r.ok()) return r;
  // Only a complete 2xx body reaches the rename; on every other return TempFile removes the
  // partial file.
  if (!temp.commit(destination)) return fileFailure("cannot store " + destination, errno);
  return r;
}

}  // namespace zv
