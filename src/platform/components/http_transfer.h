#pragma once
// One HTTP request on libcurl, as every network component makes it: its own connect time-out, a
// transfer without progress ends, TLS verified, no retries, the agent's proxy or none (the
// host's proxy variables are the host's, not the machine's), http and https only.
#include <atomic>
#include <string>

#include "platform/components.h"

namespace zv {

struct NetworkLimits {
  long connectSeconds = 30;
  // A transfer that moves less than one byte a second for this long fails.
  long stallSeconds = 60;
  // A post never blocks longer than this, answer or not.
  long postSeconds = 120;
  // An answer larger than this is a failure rather than an exhausted memory.
  size_t maxAnswerBytes = size_t{64} << 20;
};

struct TransferResult {
  int curlCode = 0;     // CURLcode; 0 when the exchange itself went through
  long httpStatus = 0;  // 0 when no answer arrived
  std::string detail;   // libcurl's text and its error buffer, or the file error

  bool ok() const { return curlCode == 0 && httpStatus >= 200 && httpStatus <= 299; }
  // For the component's error number and description.
  std::string number() const;
  std::string description() const;
};

// The transfer raises nothing: every failure is in the result. Creating a session loads
// libcurl (RuntimeError when it cannot be loaded).
class HttpSession {
 public:
  HttpSession(ProxySettings proxy, NetworkLimits limits, const std::atomic<bool>* cancel = nullptr);

  // POST `body` as text/xml; `answer` gets the response body (empty unless ok()).
  TransferResult post(const std::string& url, const std::string& body, std::string& answer);
  // GET into the host file `destination`: the body goes to a temporary file beside it, renamed
  // over the destination only when the whole body of a 2xx answer arrived. A failure leaves the
  // destination as it was.
  TransferResult download(const std::string& url, const std::string& destination);

 private:
  ProxySettings proxy_;
  NetworkLimits limits_;
  const std::atomic<bool>* cancel_;
};

}  // namespace zv
