// datacenter-sim itself: what it serves, what it records, the faults it plays.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/datacenter.h"
#include "e2e/e2e_support.h"
#include "platform/components/aes_config_cipher.h"

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;

// The simulator binary, run directly when a test needs its exit status and output rather than a
// running DataCenter.
const std::string kSim = std::string(ZOVODAV_BINARY_DIR) + "/datacenter-sim";

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, which is why the template is kept in a writable
    // string.
    std::string tmpl = (fs::temp_directory_path() / "zv-dcsim-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failing removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

httplib::Client client(const DataCenter& dc) {
  httplib::Client c("127.0.0.1", dc.port());
  // A request the simulator holds longer than 30 seconds fails instead of blocking the test.
  c.set_read_timeout(30, 0);
  return c;
}

TEST(DataCenterSim, ServesFilesInAnyCaseAndRecordsEveryRequest) {
  TempDir tmp;
  DataCenter dc(tmp.path() + "/site");
  // Stored as Patchblacklist but requested below as PatchBlacklist under /GW, so the 200 shows the
  // lookup ignores case.
  dc.putFile("gw/Patchblacklist.txt", "Windows 7,Service Pack 1,KB123\r\n");
  dc.putFile("secret.txt", "outside the gateway");
  httplib::Client c = client(dc);

  httplib::Result r = c.Get("/GW/PatchBlacklist.txt?x=1&y=2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "Windows 7,Service Pack 1,KB123\r\n");
  r = c.Get("/gw/ConBlacklist.xml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // %2e%2e decodes to a dot-dot component; the 404 shows that secret.txt at the root cannot be
  // reached by climbing out of /gw.
  r = c.Get("/gw/%2e%2e/secret.txt");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404) << "a dot-dot component left the folder it names";
  // The page has no tfr_ name, so the recorded post name "a" comes from the body's root element.
  r = c.Post("/dc/page.asp?mmid=1&sid=2", "<a>\xe9</a>", "text/xml");
  ASSERT_TRUE(r);

  // One record per request, in the order sent: index 1 is the ConBlacklist.xml miss and index 2
  // the dot-dot request.
  const std::vector<RequestRecord> log = dc.requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].at("method"), "GET");
  EXPECT_EQ(log[0].at("path"), "/GW/PatchBlacklist.txt");
  EXPECT_EQ(log[0].at("query"), "x=1&y=2");
  EXPECT_EQ(log[0].at("status"), "200");
  EXPECT_EQ(log[1].at("status"), "404");
  EXPECT_EQ(log[3].at("method"), "POST");
  EXPECT_EQ(log[3].at("query"), "mmid=1&sid=2");
  EXPECT_EQ(log[3].at("content_type"), "text/xml");
  EXPECT_EQ(log[3].at("body"), "<a>\xe9</a>") << "ANSI bytes read back as themselves";
  EXPECT_EQ(log[3].at("post"), "a");
  // 0 means the simulator exited normally on SIGTERM.
  EXPECT_EQ(dc.stop(), 0);
}

TEST(DataCenterSim, AnswersPostsByPagePathElseByPostName) {
  TempDir tmp;
  DataCenter dc(tmp.path() + "/site");
  dc.putFile("primary/tfr_wppatchautopatchrule.asp", "0");
  dc.putFile("posts/wppatchautopatchrule", "<policy/>");
  dc.putFile("posts/wppthmsbbllist", " KB1,KB2 ");
  httplib::Client c = client(dc);

  struct Row {
    const char* name;
    const char* path;
    const char* body;
    int status;
    const char* answer;
    const char* post;
  };
  // A page file under the root wins. Otherwise the name after tfr_ in the page, in any case and
  // with .asp or .aspx, picks posts/<name>. A page without that prefix falls back to the body's
  // root element.
  const Row rows[] = {
      {"page file of its own", "/primary/tfr_wppatchautopatchrule.asp", "<r/>", 200, "0",
       "wppatchautopatchrule"},
      {"post name from the page", "/secondary/TFR_wppatchautopatchrule.aspx", "<r/>", 200,
       "<policy/>", "wppatchautopatchrule"},
      {"post name from the root element", "/kb", "<wppthmsbbllist><x/></wppthmsbbllist>", 200,
       " KB1,KB2 ", "wppthmsbbllist"},
      {"unknown post", "/x/tfr_wppatchstatus.asp", "<wppatchstatus/>", 404, nullptr,
       "wppatchstatus"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    httplib::Result r = c.Post(row.path, row.body, "text/xml");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, row.status);
    if (row.answer != nullptr) {
      EXPECT_EQ(r->body, row.answer);
    }
    // back() is the request just sent; its post name is recorded even when the answer is 404.
    EXPECT_EQ(dc.requests().back().at("post"), row.post);
  }
}

TEST(DataCenterSim, RecordsTheDecryptedEnvelopeWithTheMachineCipher) {
  Machine m;
  // --machine lets the simulator decrypt envelopes with this machine's key; the site folder sits
  // beside the machine root.
  DataCenter dc(m.root() + "/../site", {"--machine", m.root()});
  AesConfigCipher cipher(configKeyPath(m.root()));
  std::string sealed = "<regid>2001</regid>";
  cipher.EncryptData(sealed, 4096);
  httplib::Client c = client(dc);

  // The envelope carries sealed, as EncryptData left it, inside a CDATA section under a root
  // element.
  const std::string envelope = "<root><![CDATA[" + sealed + "]]></root>";
  ASSERT_TRUE(c.Post("/tfr_wppatchautopatchrule.asp", envelope, "text/xml"));
  std::string tampered = envelope;
  // Index 20 falls after the 15-character "<root><![CDATA[" prefix, inside the sealed text.
  // Swapping A and B always changes that character.
  tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
  ASSERT_TRUE(c.Post("/tfr_wppatchautopatchrule.asp", tampered, "text/xml"));
  ASSERT_TRUE(c.Post("/tfr_wppatchautopatchrule.asp", "<root><regid/></root>", "text/xml"));

  const std::vector<RequestRecord> log = dc.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].at("envelope"), "<regid>2001</regid>");
  EXPECT_EQ(log[1].count("envelope"), 0u);
  EXPECT_NE(log[1].at("envelope_error"), "");
  EXPECT_EQ(log[2].count("envelope") + log[2].count("envelope_error"), 0u) << "a plain post";
}

TEST(DataCenterSim, PlaysScriptedFaultSequencesPerPath) {
  TempDir tmp;
  DataCenter dc(tmp.path() + "/site");
  dc.putFile("gw/wblist.zip", "0123456789");
  dc.putFile("posts/wppatchstatus", "1");
  // Each line names a path and then its steps in order. 2*status=500 repeats one step twice, and *
  // covers every path without a line of its own.
  dc.setFaults(
      "# attempts\n"
      "/gw/wblist.zip   2*status=500 ok\n"
      "/gw/cut.zip      body=0123456789,cut=4\n"
      "/gw/drop.zip     drop ok\n"
      "/s/tfr_wppatchstatus.asp  body=%200%20 status=404 ok\n"
      "*                status=503\n");
  httplib::Client c = client(dc);

  const auto statusOf = [&](httplib::Result r) { return r ? r->status : 0; };
  // The uppercase request still matches the /gw/wblist.zip line and uses up the first of its two
  // 500 steps.
  EXPECT_EQ(statusOf(c.Get("/GW/WBLIST.ZIP")), 500);
  EXPECT_EQ(statusOf(c.Get("/gw/wblist.zip")), 500);
  httplib::Result r = c.Get("/gw/wblist.zip");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "0123456789");
  EXPECT_EQ(statusOf(c.Get("/gw/wblist.zip")), 200) << "the last step keeps applying";

  // The body=0123456789,cut=4 step ends the transfer early; the client must report failure instead
  // of a complete response.
  EXPECT_FALSE(c.Get("/gw/cut.zip")) << "a body cut short reads as complete";
  EXPECT_FALSE(c.Get("/gw/drop.zip")) << "a dropped connection answered";
  // The ok step after drop answers normally, and no drop.zip was put, hence 404.
  EXPECT_EQ(statusOf(c.Get("/gw/drop.zip")), 404) << "ok on a missing file";

  r = c.Post("/s/tfr_wppatchstatus.asp", "<wppatchstatus/>", "text/xml");
  ASSERT_TRUE(r);
  // body=%200%20 is percent-decoded to " 0 " and replaces what posts/wppatchstatus would have
  // answered.
  EXPECT_EQ(r->body, " 0 ");
  r = c.Post("/s/tfr_wppatchstatus.asp", "<wppatchstatus/>", "text/xml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_NE(r->body, "1") << "an error status carried the file";
  // Once the script reaches ok, the page answers from posts/wppatchstatus with 200.
  EXPECT_EQ(statusOf(c.Post("/s/tfr_wppatchstatus.asp", "<x/>", "text/xml")), 200);
  EXPECT_EQ(statusOf(c.Get("/anything/else")), 503);

  const std::vector<RequestRecord> log = dc.requests();
  ASSERT_GE(log.size(), 7u);
  // Records 0 to 3 are the wblist.zip requests, 4 the cut request and 5 the first drop request,
  // which is logged with status 0 because no response was sent.
  EXPECT_EQ(log[0].at("fault"), "status=500");
  EXPECT_EQ(log[5].at("fault"), "drop");
  EXPECT_EQ(log[5].at("status"), "0");

  // A new script starts its sequences afresh.
  dc.setFaults("/gw/wblist.zip status=500 ok\n");
  // The earlier script had left wblist.zip on its final ok step; the new script starts again at
  // its 500 step.
  EXPECT_EQ(statusOf(c.Get("/gw/wblist.zip")), 500);
  EXPECT_EQ(statusOf(c.Get("/gw/wblist.zip")), 200);
}

TEST(DataCenterSim, StopsOnSigtermWhileHoldingARequest) {
  TempDir tmp;
  DataCenter dc(tmp.path() + "/site");
  dc.putFile("slow.txt", "late");
  // The delay holds the request far longer than the test runs, so only the SIGTERM can end it.
  dc.setFaults("/slow.txt delay=3600000\n");
  std::thread held([&] {
    httplib::Client c("127.0.0.1", dc.port());
    c.set_read_timeout(600, 0);
    // With a 600-second read timeout, the Get fails because the simulator stops, not because the
    // client gives up.
    EXPECT_FALSE(c.Get("/slow.txt"));
  });
  while (dc.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(dc.stop(), 0);
  held.join();
}

TEST(DataCenterSim, ServesHttpsWithTheGivenCertificate) {
  TempDir tmp;
  const std::string cert = tmp.path() + "/cert.pem";
  const std::string key = tmp.path() + "/key.pem";
  const RunResult made =
      runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                  "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  DataCenter dc(tmp.path() + "/site", {"--tls-cert", cert, "--tls-key", key});
  dc.putFile("gw/PatchBlacklist.txt", "list");
  EXPECT_EQ(dc.url("/gw/"), "https://127.0.0.1:" + std::to_string(dc.port()) + "/gw/");

  httplib::SSLClient trusting("127.0.0.1", dc.port());
  trusting.enable_server_certificate_verification(false);
  httplib::Result r = trusting.Get("/gw/PatchBlacklist.txt");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "list");
  httplib::SSLClient verifying("127.0.0.1", dc.port());
  verifying.enable_server_certificate_verification(true);
  // The certificate is self-signed and outside the client's trust store, so verification must
  // fail.
  EXPECT_FALSE(verifying.Get("/gw/PatchBlacklist.txt")) << "a self-signed certificate verified";
}

TEST(DataCenterSim, RefusesBadArgumentsAndFaultFilesWithOneLine) {
  TempDir tmp;
  const std::string& site = tmp.path();
  // The first script line is valid; the second carries an unknown option, which the error must
  // name together with its position.
  writeFile(tmp.path() + "/bad/faults.txt", "/ok ok\n/gw/x.zip status=500,color=red\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Row rows[] = {
      {"no root", {}, "--root DIR is required"},
      {"root not a folder", {"--root", site + "/none"}, "is not a folder"},
      {"port out of range", {"--root", site, "--port", "70000"}, "not a port number"},
      {"port not a number", {"--root", site, "--port", "80a"}, "not a port number"},
      {"unknown argument", {"--root", site, "--verbose"}, "unknown argument '--verbose'"},
      {"value missing", {"--root"}, "--root needs a value"},
      {"key without certificate", {"--root", site, "--tls-key", "k"}, "go together"},
      {"bad fault line", {"--root", tmp.path() + "/bad"}, "line 2: unknown option 'color'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv = {kSim};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const RunResult r = runProcess(argv);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    // The first newline must be the last character, so stderr holds exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    // Nothing goes to stdout, so a DataCenter waiting for a port line would get none.
    EXPECT_EQ(r.out, "");
  }
  const RunResult help = runProcess({kSim, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("faults.txt"), std::string::npos);
}

}  // namespace
}  // namespace zv::e2e
