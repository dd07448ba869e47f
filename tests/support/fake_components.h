#pragma once
// Components for unit tests: web posts answered from a script and recorded, an envelope cipher
// whose cipher text shows the document it came from, downloads and a zip component with scripted
// outcomes.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/errors.h"

namespace zv::test {

struct PostCall {
  std::string document;
  std::string address;
};

struct PostReply {
  std::string answer;
  std::string errorNumber;
  std::string errorDescription;
  std::string errorSource;
};

// What a post gets when the script has run out: the data center cannot be reached.
inline PostReply unreachable() {
  return {"", "7", "Couldn't connect to server", "qWbPost.WebPost"};
}

class FakeComponents : public Components {
 public:
  std::deque<PostReply> replies;  // one per post, in order
  std::vector<PostCall> posts;
  int webPostCreations = 0;
  int webPostCreationError = 0;  // raised by createWebPost when not 0
  int cipherCreationError = 0;
  ProxySettings proxy;

  struct Call {
    std::string address;
    std::string destination;
  };
  // One background download: how many status polls it runs, then the A and B it ends with.
  struct AsyncOutcome {
    int polls = 1;
    std::string a = "0";
    std::string b = "183";
  };

  // Job downloads answer from `jobResults` in order, then `jobDefault`.
  std::deque<bool> jobResults;
  bool jobDefault = false;
  std::string e1 = "404";
  std::string e2 = "Not Found";
  std::string e3 = "qDwnJob";
  int jobCreateError = 0;  // non-zero: creating the component raises it
  std::vector<Call> jobCalls;

  // Background downloads take their outcomes from `asyncOutcomes`, then `asyncDefault`.
  std::deque<AsyncOutcome> asyncOutcomes;
  AsyncOutcome asyncDefault{1, "-1", "404"};
  int asyncError = 0;            // non-zero: both library functions raise it
  std::vector<Call> asyncCalls;  // every AsyncDownloadFile call, restarts or not
  int asyncStarts = 0;
  int statusPolls = 0;
  std::vector<double> statusNumbers;
  ProxySettings asyncProxy;

  // URL downloads answer from `urlResults` in order, then `urlDefault`.
  std::deque<long> urlResults;
  long urlDefault = -2146697211;  // INET_E_RESOURCE_NOT_FOUND
  int urlError = 0;
  std::vector<Call> urlCalls;

  // The zip component: what OpenZip answers, what Unzip does.
  int zipCreateError = 0;
  bool openResult = true;
  std::function<long(const std::string& folder)> unzip = [](const std::string&) { return 5L; };
  std::vector<std::string> zipCalls;  // "OpenZip <path>", "Unzip <folder>", "CloseZip"

  static std::string cipherTextOf(const std::string& document) { return "ENC:" + document; }

  void setProxy(const ProxySettings& p) override { proxy = p; }
  void createAndRelease(const std::string&) override { unregistered(); }
  std::unique_ptr<WebPostComponent> createWebPost() override {
    if (webPostCreationError != 0) throw RuntimeError(webPostCreationError);
    ++webPostCreations;
    return std::make_unique<Post>(*this);
  }
  std::unique_ptr<JobDownloadComponent> createJobDownload() override {
    if (jobCreateError != 0) throw RuntimeError(jobCreateError);
    return std::make_unique<Job>(*this);
  }
  std::unique_ptr<ZipComponent> createZip() override {
    if (zipCreateError != 0) throw RuntimeError(zipCreateError);
    return std::make_unique<Zip>(*this);
  }
  std::unique_ptr<EnvelopeCipherComponent> createEnvelopeCipher() override {
    if (cipherCreationError != 0) throw RuntimeError(cipherCreationError);
    return std::make_unique<Cipher>();
  }

  void AsyncDownloadFile(const std::string& address, const std::string& destination,
                         const ProxySettings& p, AsyncDownloadStatus&) override {
    if (asyncError != 0) throw RuntimeError(asyncError);
    asyncCalls.push_back({address, destination});
    asyncProxy = p;
    if (running_) return;  // a download under way is not restarted
    running_ = true;
    ++asyncStarts;
    current_ = asyncDefault;
    if (!asyncOutcomes.empty()) {
      current_ = asyncOutcomes.front();
      asyncOutcomes.pop_front();
    }
  }

  void GetDownloadFinalStatus(double number, AsyncDownloadStatus& status) override {
    if (asyncError != 0) throw RuntimeError(asyncError);
    ++statusPolls;
    statusNumbers.push_back(number);
    if (!running_ || --current_.polls > 0) return;
    running_ = false;
    status.a = current_.a;
    status.b = current_.b;
  }

  long URLDownloadToFileA(const std::string& address, const std::string& path) override {
    if (urlError != 0) throw RuntimeError(urlError);
    urlCalls.push_back({address, path});
    if (urlResults.empty()) return urlDefault;
    const long r = urlResults.front();
    urlResults.pop_front();
    return r;
  }

 private:
  [[noreturn]] static void unregistered() { throw RuntimeError(err::kCannotCreateObject); }

  class Post : public WebPostComponent {
   public:
    explicit Post(FakeComponents& owner) : owner_(owner) {}
    void PostXMLString(std::string& document, bool, const std::string& address, const std::string&,
                       const std::string&, std::string& answer, std::string& errorNumber,
                       std::string& errorDescription, std::string& errorSource) override {
      owner_.posts.push_back({document, address});
      PostReply reply = unreachable();
      if (!owner_.replies.empty()) {
        reply = owner_.replies.front();
        owner_.replies.pop_front();
      }
      answer = reply.answer;
      errorNumber = reply.errorNumber;
      errorDescription = reply.errorDescription;
      errorSource = reply.errorSource;
    }

   private:
    FakeComponents& owner_;
  };

  class Cipher : public EnvelopeCipherComponent {
   public:
    std::string encrypt(const std::string& document) override { return cipherTextOf(document); }
  };

  class Job : public JobDownloadComponent {
   public:
    explicit Job(FakeComponents& owner) : owner_(owner) {}
    bool JobDownload(std::string& address, std::string&, std::string&, std::string& destination,
                     std::string& e1, std::string& e2, std::string& e3) override {
      owner_.jobCalls.push_back({address, destination});
      bool ok = owner_.jobDefault;
      if (!owner_.jobResults.empty()) {
        ok = owner_.jobResults.front();
        owner_.jobResults.pop_front();
      }
      if (!ok) {
        e1 = owner_.e1;
        e2 = owner_.e2;
        e3 = owner_.e3;
      }
      return ok;
    }

   private:
    FakeComponents& owner_;
  };

  class Zip : public ZipComponent {
   public:
    explicit Zip(FakeComponents& owner) : owner_(owner) {}
    bool OpenZip(const std::string& path) override {
      owner_.zipCalls.push_back("OpenZip " + path);
      return owner_.openResult;
    }
    long Unzip(const std::string& folder) override {
      owner_.zipCalls.push_back("Unzip " + folder);
      return owner_.unzip(folder);
    }
    void CloseZip() override { owner_.zipCalls.push_back("CloseZip"); }

   private:
    FakeComponents& owner_;
  };

  bool running_ = false;
  AsyncOutcome current_;
};

}  // namespace zv::test
