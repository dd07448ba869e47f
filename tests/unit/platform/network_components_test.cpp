// The web-post and download components against a local server: what a caller sees for an
// answer, a refusal, a server that stalls or drops, and a certificate that does not verify.
#include "platform/components/network_components.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/components/async_downloader.h"
#include "platform/components/optional_library.h"
#include "support/local_http_server.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::LocalHttpServer;
using test::RefusingPort;

// Short enough that a stalled server ends a test in a second.
NetworkLimits quickLimits() {
  // The stall limit of one second is what ends the /stall rows; connect and whole-post limits stay
  // a few seconds.
  NetworkLimits l;
  l.connectSeconds = 5;
  l.stallSeconds = 1;
  l.postSeconds = 3;
  return l;
}

// Reads raw bytes without newline translation; a file that cannot be opened gives an empty string.
std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Creates a unique folder under the system temp directory and removes it with its contents on
// destruction, ignoring errors. names() lets tests check that no temporary file was left behind.
class TempFolder {
 public:
  TempFolder() {
    std::string t = (fs::temp_directory_path() / "zv-net-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = t;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Only the file names are collected, not full paths, so they compare directly with
    // ElementsAre.
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
    return out;
  }

 private:
  std::string path_;
};

// Routes every test uses: an answer, a 500 with a body, a stall, and an answer cut short.
void addRoutes(LocalHttpServer& s) {
  // Echoes the request's Content-Type and body inside an answer element, so a test sees both what
  // was sent and how it was labelled.
  s.routes().Post("/ok", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(
        "<answer>" + req.get_header_value("Content-Type") + "|" + req.body + "</answer>",
        "text/xml");
  });
  s.routes().Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("new contents", "application/octet-stream");
  });
  // The same 500 handler serves POST and GET, so web posts and downloads both meet an error status
  // that still carries a body.
  auto failing = [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<error page/>", "text/html");
  };
  s.routes().Post("/fail", failing);
  s.routes().Get("/fail", failing);
  // The handler waits in s.hold() before answering, and no test using addRoutes calls release, so
  // the client sees nothing within its stall limit.
  auto stalling = [&s](const httplib::Request&, httplib::Response& res) {
    s.hold();
    res.set_content("too late", "text/plain");
  };
  s.routes().Post("/stall", stalling);
  s.routes().Get("/stall", stalling);
  // Declares 1000 bytes, but the provider writes 7 on its first call and returns false on the
  // next. The response therefore ends short of its stated length.
  auto dropping = [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "text/plain",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               sink.write("partial", 7);
                               return true;
                             });
  };
  s.routes().Post("/drop", dropping);
  s.routes().Get("/drop", dropping);
}

// The 2xx body becomes the answer, and the echo proves the document went out as text/xml. The
// three error outputs were preset to x, so success must clear them.
TEST(WebPost, PostsTheDocumentAsXmlAndAnswersWithThe2xxBody) {
  LocalHttpServer server;
  addRoutes(server);
  server.start();
  CurlWebPost post(ProxySettings{}, quickLimits());
  std::string doc = "<r><regid>2001</regid></r>";
  std::string answer;
  std::string number = "x";
  std::string description = "x";
  std::string source = "x";
  post.PostXMLString(doc, false, server.url("/ok?mmid=1&sid=2"), "", "", answer, number,
                     description, source);
  EXPECT_EQ(answer, "<answer>text/xml|<r><regid>2001</regid></r></answer>");
  EXPECT_EQ(number + description + source, "");
}

// Each row fails a different way: an error status, a refused connection, a stall, a truncated
// answer, or a TLS certificate that does not verify. The answer, preset to stale, must be emptied.
// number holds that row's code, description is non-empty, and source names the component.
TEST(WebPost, FailuresLeaveTheAnswerEmptyAndSayWhatFailed) {
  LocalHttpServer server;
  addRoutes(server);
  server.start();
  // true asks for a TLS server; per the last row, a client does not accept its certificate.
  LocalHttpServer tls(true);
  tls.routes().Post("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("accepted", "text/plain");
  });
  tls.start();
  RefusingPort refusing;
  struct Row {
    const char* name;
    std::string url;
    const char* number;
  };
  const Row rows[] = {
      {"server error with a body", server.url("/fail"), "500"},
      {"connection refused", refusing.url("/ok"), "7"},
      {"no answer within the stall limit", server.url("/stall"), "28"},
      {"answer cut short", server.url("/drop"), "18"},
      {"self-signed certificate", tls.url("/ok"), "60"},
  };
  CurlWebPost post(ProxySettings{}, quickLimits());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string doc = "<r/>";
    std::string answer = "stale";
    std::string number;
    std::string description;
    std::string source;
    post.PostXMLString(doc, false, row.url, "", "", answer, number, description, source);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(number, row.number);
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(source, "qWbPost.WebPost");
  }
}

// Restores an environment variable on scope exit.
class EnvVar {
 public:
  // name_ keeps the pointer, not a copy, so the name must outlive the object; the tests pass
  // string literals.
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    // If there was no value before, the variable is removed rather than set to an empty string.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly after another change.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// http_proxy and ALL_PROXY point at a port that refuses connections, so a post honouring them
// would fail. The direct post must succeed anyway, and the proxied one must reach only the
// configured agent proxy.
TEST(WebPost, UsesTheAgentProxyOnlyAndNeverTheHostOne) {
  LocalHttpServer server;
  addRoutes(server);
  std::string seenTarget;
  std::string seenAuth;
  server.routes().Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    seenTarget = req.target;
    seenAuth = req.get_header_value("Proxy-Authorization");
    res.set_content("via proxy", "text/plain");
  });
  server.start();
  RefusingPort deadProxy;
  const EnvVar http("http_proxy", deadProxy.url(""));
  const EnvVar all("ALL_PROXY", deadProxy.url(""));

  std::string doc = "<r/>";
  std::string answer;
  std::string n;
  std::string d;
  std::string s;
  CurlWebPost direct(ProxySettings{}, quickLimits());
  direct.PostXMLString(doc, false, server.url("/ok"), "", "", answer, n, d, s);
  EXPECT_EQ(answer, "<answer>text/xml|<r/></answer>") << d;

  // The local server's own port is given as the agent proxy, so the post to a host under the
  // reserved .invalid domain can only arrive through it.
  ProxySettings agentProxy{"127.0.0.1", std::to_string(server.port()), "agent", "s3cret"};
  CurlWebPost proxied(agentProxy, quickLimits());
  proxied.PostXMLString(doc, false, "http://datacenter.invalid/tfr_x.asp?rid=1", "", "", answer, n,
                        d, s);
  EXPECT_EQ(answer, "via proxy") << d;
  // Through a proxy, the request target is the full absolute URL, and the credentials arrive as a
  // Basic Proxy-Authorization header.
  EXPECT_EQ(seenTarget, "http://datacenter.invalid/tfr_x.asp?rid=1");
  EXPECT_EQ(seenAuth, "Basic YWdlbnQ6czNjcmV0");
}

// Path translation that returns its input, so the destination passed as a Windows path is the host
// path itself.
std::string identity(const std::string& p) { return p; }

// Each row runs both download paths, JobDownload and curlUrlDownloadToFile, against a file holding
// previous. Only a whole 2xx file replaces it. An error page, a missing route, a truncated body, a
// stall or a refusal leave previous in place. In every case no temporary file may remain in the
// folder.
TEST(Downloads, StoreWholeFilesOnlyAndKeepThePreviousCopyOtherwise) {
  LocalHttpServer server;
  addRoutes(server);
  server.start();
  RefusingPort refusing;
  struct Row {
    const char* name;
    std::string url;
    bool stored;
    long hresult;
  };
  const Row rows[] = {
      {"a whole file", server.url("/file"), true, 0},
      {"a server error's page is not the file", server.url("/fail"), false,
       urlmon::kDownloadFailure},
      {"missing file", server.url("/nothing-here"), false, urlmon::kDownloadFailure},
      {"cut short", server.url("/drop"), false, urlmon::kDownloadFailure},
      {"stalled", server.url("/stall"), false, urlmon::kConnectionTimeout},
      {"refused", refusing.url("/file"), false, urlmon::kResourceNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::string dest = folder.path() + "/PatchBlacklist.txt";

    writeHostFile(dest, "previous");
    CurlJobDownload job(ProxySettings{}, quickLimits(), identity);
    std::string address = row.url;
    std::string empty1;
    std::string empty2;
    std::string winDest = dest;
    // e1 starts non-empty, so a success must clear it and a failure must fill it.
    std::string e1 = "x";
    std::string e2;
    std::string e3;
    EXPECT_EQ(job.JobDownload(address, empty1, empty2, winDest, e1, e2, e3), row.stored);
    EXPECT_EQ(readHostFile(dest), row.stored ? "new contents" : "previous");
    EXPECT_EQ(e3, row.stored ? "" : "qDwnJob.JobDownload");
    EXPECT_EQ(e1.empty(), row.stored);
    EXPECT_THAT(folder.names(), ::testing::ElementsAre("PatchBlacklist.txt"));

    writeHostFile(dest, "previous");
    // This path answers with one result code per kind of failure instead of a flag and error
    // strings.
    EXPECT_EQ(curlUrlDownloadToFile(ProxySettings{}, quickLimits(), row.url, dest), row.hresult);
    EXPECT_EQ(readHostFile(dest), row.stored ? "new contents" : "previous");
    EXPECT_THAT(folder.names(), ::testing::ElementsAre("PatchBlacklist.txt"));
  }
}

// Calls AsyncDownloadFile repeatedly with the same URL and destination, as a polling loop would,
// and GetDownloadFinalStatus leaves b empty while the download runs. Only the first poll starts a
// request. The end is reported once, after which the same pair starts a new download. A 404
// reports its status and leaves no destination file.
TEST(AsyncDownload, APollingLoopMakesOneRequestAndReportsItsEndOnce) {
  LocalHttpServer server;
  std::atomic<int> requests{0};
  server.routes().Get("/tool.exe", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    // Holding here keeps the download under way through the first five polls.
    server.hold();
    res.set_content("tool", "application/octet-stream");
  });
  server.routes().Get("/missing.exe",
                      [&](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server.start();
  TempFolder folder;
  const std::string dest = folder.path() + "/tool.exe";
  AsyncDownloader downloader(identity, quickLimits());

  // Under way: every poll leaves B empty and starts nothing new.
  AsyncDownloadStatus status;
  for (int poll = 0; poll < 5; ++poll) {
    downloader.AsyncDownloadFile(server.url("/tool.exe"), dest, ProxySettings{});
    downloader.GetDownloadFinalStatus(status);
    EXPECT_EQ(status.b, "");
  }
  // Lets the held handler answer; polling continues until b is filled.
  server.release();
  while (status.b.empty()) {
    downloader.AsyncDownloadFile(server.url("/tool.exe"), dest, ProxySettings{});
    downloader.GetDownloadFinalStatus(status);
  }
  EXPECT_EQ(status.a, "0");
  EXPECT_EQ(status.b, "183");
  EXPECT_EQ(readHostFile(dest), "tool");
  EXPECT_EQ(requests.load(), 1);

  // Its end was reported: the next loop for the same pair is a new download.
  status = AsyncDownloadStatus{};
  while (status.b.empty()) {
    downloader.AsyncDownloadFile(server.url("/tool.exe"), dest, ProxySettings{});
    downloader.GetDownloadFinalStatus(status);
  }
  EXPECT_EQ(requests.load(), 2);

  status = AsyncDownloadStatus{};
  while (status.b.empty()) {
    downloader.AsyncDownloadFile(server.url("/missing.exe"), folder.path() + "/missing.exe",
                                 ProxySettings{});
    downloader.GetDownloadFinalStatus(status);
  }
  EXPECT_EQ(status.a, "-1");
  EXPECT_EQ(status.b, "404");
  EXPECT_FALSE(fs::exists(folder.path() + "/missing.exe"));
}

// The /big body never ends and the stall limit is raised to an hour, so only destroying the
// downloader can end the run. Leaving the block must not wait for the download and must leave no
// partial file behind.
TEST(AsyncDownload, ARunEndingMidDownloadDoesNotWaitForIt) {
  LocalHttpServer server;
  server.routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t, httplib::DataSink& sink) {
                                       sink.write("x", 1);
                                       return true;  // never ends on its own
                                     });
  });
  server.start();
  TempFolder folder;
  {
    NetworkLimits limits = quickLimits();
    limits.stallSeconds = 3600;
    AsyncDownloader downloader(identity, limits);
    downloader.AsyncDownloadFile(server.url("/big"), folder.path() + "/big", ProxySettings{});
  }
  EXPECT_THAT(folder.names(), ::testing::IsEmpty());
}

// Loading a library that does not exist returns null and puts its name in the error text. Getting
// the curl and zip APIs must not throw.
TEST(OptionalLibrary, AMissingLibraryIsReportedNotFatal) {
  std::string error;
  EXPECT_EQ(loadLibrary("libzovodav-no-such-library.so.9", error), nullptr);
  EXPECT_THAT(error, ::testing::HasSubstr("libzovodav-no-such-library.so.9"));
  EXPECT_NO_THROW(curlApi());
  EXPECT_NO_THROW(zipApi());
}

}  // namespace
}  // namespace zv
