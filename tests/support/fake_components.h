#pragma once
// Components for unit tests: web posts answered from a script and recorded, and an envelope
// cipher whose cipher text shows the document it came from.
#include <deque>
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

  static std::string cipherTextOf(const std::string& document) { return "ENC:" + document; }

  void setProxy(const ProxySettings& p) override { proxy = p; }
  void createAndRelease(const std::string&) override { unregistered(); }
  std::unique_ptr<WebPostComponent> createWebPost() override {
    if (webPostCreationError != 0) throw RuntimeError(webPostCreationError);
    ++webPostCreations;
    return std::make_unique<Post>(*this);
  }
  std::unique_ptr<JobDownloadComponent> createJobDownload() override { unregistered(); }
  std::unique_ptr<ZipComponent> createZip() override { unregistered(); }
  std::unique_ptr<EnvelopeCipherComponent> createEnvelopeCipher() override {
    if (cipherCreationError != 0) throw RuntimeError(cipherCreationError);
    return std::make_unique<Cipher>();
  }
  void AsyncDownloadFile(const std::string&, const std::string&, const ProxySettings&,
                         AsyncDownloadStatus&) override {
    unregistered();
  }
  void GetDownloadFinalStatus(double, AsyncDownloadStatus&) override { unregistered(); }
  long URLDownloadToFileA(const std::string&, const std::string&) override { unregistered(); }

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
};

}  // namespace zv::test
