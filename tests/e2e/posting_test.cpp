// Posts to the data center through the real web-post component and datacenter-sim: the schedule
// request and the partner KB list through the binary, the patch status post on a machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/datacenter.h"
#include "e2e/e2e_support.h"
#include "platform/platform.h"
#include "posting/status_reports.h"
#include "run/readers.h"
#include "support/temp_machine.h"
#include "support/web_config.h"

namespace zv::e2e {
namespace {

namespace fs = std::filesystem;
using test::dataPostGroup;
using test::Entry;
using test::webConfig;

// The faked clock each run starts at; 2026-03-02 is a Monday.
constexpr char kMonday2330[] = "2026-03-02 23:30:00";
// Registration query expected on the schedule and status posts; encrypted posts append "&ec=256".
constexpr char kQuery[] = "mmid=401&sid=301&rid=2001&rty=1";
constexpr char kNever[] =
    "Configured for Never auto-deploy patches or none of the patches are selected for Auto "
    "Deployment";

// The policy the simulated data center serves; a stored MSUpd.xml must equal it plus "\r\n".
std::string policyFixture() {
  return readFile(std::string(ZOVODAV_SOURCE_DIR) +
                  "/tests/fixtures/schedule/policy-weekly-past-midnight.xml");
}

// A port nothing listens on.
int closedPort() {
  // Binding with port 0 has the kernel pick a free loopback port; the socket is closed without
  // listening, so connecting to that port is refused. Throws if binding or reading back the
  // address fails.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(s);
  if (!bound) throw std::runtime_error("no free port");
  return ntohs(a.sin_port);
}

Entry kbEntry(const std::string& primary, const std::string& secondary) {
  Entry e;
  e.name = "wppthmsbbllist";
  e.root = "wppthmsbbllist";
  e.site1 = primary;
  e.site2 = secondary;
  return e;
}

// A machine whose web-post configuration points at a datacenter-sim of its own.
class PostingMachine {
 public:
  // The simulator's folder is a sibling of the machine root, and it is told the machine root by
  // the "--machine" pair appended to any caller arguments.
  explicit PostingMachine(const std::vector<std::string>& simArgs = {})
      : dc_(fs::path(m_.root()).parent_path().string() + "/site", withMachine(simArgs)) {
    // The blacklist step before the KB list post takes the archive from the download site.
    writeFile(m_.installationHost() + "/VORNMobile.ini",
              "[VornUpdates]\r\nDownLoadSite=" + dc_.url("/dc") + "\r\n");
    dc_.putFile("dc/wblist/wblist.zip",
                readFile(std::string(ZOVODAV_SOURCE_DIR) + "/tests/fixtures/blacklist/wblist.zip"));
  }

  Machine& machine() { return m_; }
  DataCenter& dc() { return dc_; }
  // Host, port and path with no scheme, the form the web-config entries here take.
  std::string site(const std::string& path) const {
    return "127.0.0.1:" + std::to_string(dc_.port()) + path;
  }
  std::string program(const std::string& name) const { return m_.programFolderHost() + "/" + name; }

  // The plain XML is written outside the machine folder and `zovodav-machine encrypt` turns it
  // into the machine's Configuration/wpConfig.xml.
  void setWebConfig(const std::string& xml) {
    const std::string plain = fs::path(m_.root()).parent_path().string() + "/wpConfig.plain.xml";
    writeFile(plain, xml);
    const RunResult r =
        runProcess({std::string(ZOVODAV_BINARY_DIR) + "/zovodav-machine", "encrypt", m_.root(),
                    plain, m_.installationHost() + "/Configuration/wpConfig.xml"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  RunResult run(const std::string& at = kMonday2330) { return m_.run({"AUTODEPLOY"}, at); }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    // Column 3 of each deploy-log record is its message.
    for (const auto& r : m_.records(kDeployLog)) out.push_back(r.at(3));
    return out;
  }
  bool logged(const std::string& message) const {
    const auto got = messages();
    return std::find(got.begin(), got.end(), message) != got.end();
  }
  std::vector<RequestRecord> posts(const std::string& name) const {
    std::vector<RequestRecord> out;
    // Only requests carrying a "post" field are matched; the count check avoids at() throwing on
    // others.
    for (const RequestRecord& r : dc_.requests()) {
      if (r.count("post") != 0 && r.at("post") == name) out.push_back(r);
    }
    return out;
  }

 private:
  // Takes the arguments by value, so appending leaves the caller's vector alone.
  std::vector<std::string> withMachine(std::vector<std::string> args) const {
    args.push_back("--machine");
    args.push_back(m_.root());
    return args;
  }

  // m_ must stay declared before dc_: members are built in declaration order, and dc_'s
  // initializer calls m_.root().
  Machine m_;
  DataCenter dc_;
};

TEST(SchedulePost, PolicyAndPartnerListFromTheConfiguredSites) {
  PostingMachine t;
  Entry passedOver;
  passedOver.site1 = t.site("/not-a-data-post-group");
  Entry schedule;
  schedule.root = "wproot";
  schedule.siteSet = "1";  // the other pair
  schedule.site1 = t.site("/unused1");
  schedule.site2 = t.site("/unused2");
  schedule.alt1 = t.site("/dc-a");
  schedule.alt2 = t.site("/dc-b");
  schedule.encrypt = "1";
  Entry later;
  later.site1 = t.site("/later-group");
  // Only the middle group is expected to be posted to: neither passedOver's nor later's site is
  // asked below. siteSet "1" sends the schedule to alt1, never to site1 or site2.
  t.setWebConfig(webConfig(dataPostGroup({passedOver}, "NSCRIPT") +
                           dataPostGroup({kbEntry(t.site("/kb1"), t.site("/kb2")), schedule}) +
                           dataPostGroup({later})));
  t.dc().putFile("posts/wppatchautopatchrule", policyFixture());
  t.dc().putFile("posts/wppthmsbbllist", "0");

  const RunResult r = t.run();

  EXPECT_EQ(r.exitCode, 0);
  std::vector<RequestRecord> requests;
  // Only POSTs count; the blacklist download reaches the same simulator.
  for (const RequestRecord& r : t.dc().requests()) {
    if (r.at("method") == "POST") requests.push_back(r);
  }
  // The schedule post comes first even though the KB entry is listed first in its group.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].at("path"), "/dc-a/tfr_wppatchautopatchrule.asp");
  EXPECT_EQ(requests[0].at("query"), std::string(kQuery) + "&ec=256");
  EXPECT_EQ(requests[0].at("content_type"), "text/xml");
  EXPECT_EQ(requests[0].at("body").rfind("<wproot><![CDATA[", 0), 0u);
  // The regid 2001 matches rid=2001 in the query.
  EXPECT_EQ(requests[0].at("envelope"), "<wproot><regid>2001</regid></wproot>");
  // The KB list carries no registration query, and this one is plain.
  EXPECT_EQ(requests[1].at("path"), "/kb1/tfr_wppthmsbbllist.asp");
  EXPECT_EQ(requests[1].at("query"), "");
  EXPECT_EQ(requests[1].at("body"), "<wppthmsbbllist><regid>2001</regid></wppthmsbbllist>");

  // No earlier MSUpd.xml existed, so no MSUpd_OLD.xml is made.
  EXPECT_EQ(readFile(t.program("MSUpd.xml")), policyFixture() + "\r\n");
  EXPECT_FALSE(fileExists(t.program("MSUpd_OLD.xml")));
  EXPECT_TRUE(t.logged("Auto Deployment Schedule"));
  bool kbAnswer = false;
  for (const auto& rec : t.machine().records(kDeployLog)) {
    // The last "Return Value" logged by modGenericWP wins.
    if (rec[0] == "modGenericWP" && rec[3] == "Return Value") kbAnswer = rec.at(4) == "0";
  }
  EXPECT_TRUE(kbAnswer) << "the answer \"0\" is the partner's list";
  EXPECT_FALSE(t.logged("Invalid Webpost for Patches at fncWebPostKB"));
  EXPECT_EQ(t.messages().back(), "Application stopped.");
}

TEST(SchedulePost, PolicyReadTodayIsFetchedAgainOnlyWhenItsFileIsGone) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "MSUpd.xml present" : "MSUpd.xml missing");
    PostingMachine t;
    Entry schedule;
    schedule.site1 = t.site("/p");
    t.setWebConfig(webConfig({schedule, kbEntry(t.site("/kb"), "")}));
    t.dc().putFile("posts/wppatchautopatchrule", policyFixture());
    t.dc().putFile("posts/wppthmsbbllist", "KB1");
    // The gate admitted a run inside today's window before: the policy was read today.
    writeFile(t.program("SchPatch.ini"),
              "[SchTime]\r\nDt=2026-3-2\r\nFTIME=22:00\r\nToTime=02:00\r\nSchDepCounter=3\r\n"
              "DepCounter=0\r\nInstallTillCurrent=0\r\n");
    if (present) writeFile(t.program("MSUpd.xml"), policyFixture());

    t.run();

    // With the file present nothing is fetched; with it gone the policy is posted for once more.
    // The KB list is posted in both cases.
    EXPECT_EQ(t.posts("wppatchautopatchrule").size(), present ? 0u : 1u);
    EXPECT_EQ(t.posts("wppthmsbbllist").size(), 1u);
    EXPECT_TRUE(t.logged("Auto Deployment Schedule"));
  }
}

TEST(SchedulePost, FailedPrimaryFallsToTheSecondaryAndNoFaultHangsTheRun) {
  struct Row {
    const char* name;
    const char* faults;   // faults.txt; /p is the primary, /s the secondary
    bool refusedPrimary;  // the primary site is a port nobody listens on
    bool stored;          // the secondary's policy replaced MSUpd.xml
  };
  // An answer of "0", even padded with spaces, sends the run to the secondary, whose policy is
  // then stored. A blank, 500, dropped, cut-short, refused or too-slow answer stores nothing.
  const Row rows[] = {
      {"primary answers 0", "/p/tfr_wppatchautopatchrule.asp body=0\n", false, true},
      {"primary answers \" 0 \"", "/p/tfr_wppatchautopatchrule.asp body=%200%20\n", false, true},
      {"primary answers blanks, secondary 0",
       "/p/tfr_wppatchautopatchrule.asp body=%20%20\n/s/tfr_wppatchautopatchrule.asp body=0\n",
       false, false},
      {"500 from both", "* status=500\n", false, false},
      {"dropped, then cut short",
       "/p/tfr_wppatchautopatchrule.asp drop\n/s/tfr_wppatchautopatchrule.asp cut=10\n", false,
       false},
      {"refused, then slower than the component waits",
       "/s/tfr_wppatchautopatchrule.asp delay=600000\n", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PostingMachine t;
    Entry schedule;
    schedule.site1 =
        row.refusedPrimary ? "127.0.0.1:" + std::to_string(closedPort()) + "/p" : t.site("/p");
    schedule.site2 = t.site("/s");
    t.setWebConfig(webConfig({schedule, kbEntry(t.site("/kb"), "")}));
    t.dc().putFile("posts/wppatchautopatchrule", policyFixture());
    t.dc().putFile("posts/wppthmsbbllist", "KB1");
    t.dc().setFaults(row.faults);
    // Known prior content shows whether it was moved to MSUpd_OLD.xml or left untouched.
    writeFile(t.program("MSUpd.xml"), "<previous/>\r\n");

    // The component's own time-outs end the slow post; the faked clock runs fast so that
    // they pass quickly.
    const RunResult r = t.run(std::string(kMonday2330) + " x100");

    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(t.messages().back(), "Application stopped.");
    EXPECT_TRUE(t.logged("Now webposting to secondary site"));
    if (row.stored) {
      EXPECT_EQ(readFile(t.program("MSUpd.xml")), policyFixture() + "\r\n");
      EXPECT_EQ(readFile(t.program("MSUpd_OLD.xml")), "<previous/>\r\n");
      // The KB list is posted only after a policy was stored.
      EXPECT_EQ(t.posts("wppthmsbbllist").size(), 1u);
    } else {
      EXPECT_EQ(readFile(t.program("MSUpd.xml")), "<previous/>\r\n");
      EXPECT_FALSE(fileExists(t.program("MSUpd_OLD.xml")));
      EXPECT_TRUE(t.logged(kNever));
      EXPECT_TRUE(t.posts("wppthmsbbllist").empty());
    }
  }
}

TEST(SchedulePost, CertificateThatDoesNotVerifyFailsThePost) {
  const std::string dir =
      fs::temp_directory_path().string() + "/zv-posting-tls-" + std::to_string(::getpid());
  fs::create_directories(dir);
  const RunResult made = runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                     "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem",
                                     "-days", "1", "-subj", "/CN=127.0.0.1"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  {
    PostingMachine t({"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem"});
    Entry schedule;
    schedule.scheme = "1";
    schedule.site1 = t.site("/p");
    schedule.site2 = "";
    t.setWebConfig(webConfig({schedule}));
    t.dc().putFile("posts/wppatchautopatchrule", policyFixture());

    t.run();

    EXPECT_TRUE(t.dc().requests().empty()) << "the post went through an unverified certificate";
    EXPECT_FALSE(fileExists(t.program("MSUpd.xml")));
    EXPECT_TRUE(t.logged(kNever));
  }
  fs::remove_all(dir);
}

TEST(PartnerKbPost, NoAnswerFromEitherSiteEndsTheRunBeforeDeploying) {
  PostingMachine t;
  Entry schedule;
  schedule.site1 = t.site("/p");
  schedule.site2 = "";
  Entry kb = kbEntry(t.site("/kb1"), t.site("/kb2"));
  kb.encrypt = "1";
  t.setWebConfig(webConfig({schedule, kb}));
  t.dc().putFile("posts/wppatchautopatchrule", policyFixture());
  t.dc().putFile("posts/wppthmsbbllist", "KB1");
  // The first KB site answers a single blank and the second 503, so neither gives a usable list.
  t.dc().setFaults(
      "/kb1/tfr_wppthmsbbllist.asp body=%20\n/kb2/tfr_wppthmsbbllist.asp status=503\n");

  t.run();

  const auto kb1 = t.posts("wppthmsbbllist");
  ASSERT_EQ(kb1.size(), 2u);
  // Both attempts are encrypted and carry no registration query.
  EXPECT_EQ(kb1[0].at("query"), "ec=256");
  EXPECT_EQ(kb1[1].at("query"), "ec=256");
  // The same document to both sites (the cipher text itself differs each time).
  EXPECT_EQ(kb1[0].at("envelope"), "<wppthmsbbllist><regid>2001</regid></wppthmsbbllist>");
  EXPECT_EQ(kb1[1].at("envelope"), kb1[0].at("envelope"));
  EXPECT_EQ(kb1[0].at("body").rfind("<wppthmsbbllist><wppthmsbbllist><![CDATA[", 0), 0u);
  std::string number;
  for (const auto& rec : t.machine().records(kDeployLog)) {
    // The last logged error number is the secondary's status.
    if (rec[3] == "Error Number") number = rec.at(4);
  }
  EXPECT_EQ(number, "503");
  EXPECT_TRUE(t.logged("Invalid Webpost for Patches at fncWebPostKB"));
  EXPECT_EQ(t.messages().back(), "Application stopped.");
}

// The status post is made by the deployment; here it is called on a machine of its own.
class StatusPostMachine {
 public:
  // Unlike PostingMachine, the simulator's folder sits inside the machine root. The status post's
  // base URL comes from qScriptDNS.ini, not wpConfig.
  StatusPostMachine() : dc_(m_.root() + "/site") {
    m_.writeFile(m_.installationPath() + "Configuration\\qScriptDNS.ini",
                 "[wppatchstatus]\r\nURL=" + dc_.url("/pm") + "\r\n");
  }
  test::TempMachine& m() { return m_; }
  DataCenter& dc() { return dc_; }
  // Calls the status post directly on the temporary machine's run state, without the binary.
  bool post(bool deployment, bool interruption) {
    return fncPatchStatusWebPost(m_.run(), deployment, interruption);
  }

 private:
  // Declared before dc_ so it exists when dc_'s initializer reads its root; the clock is
  // 2026-03-02 22:15:00.
  test::TempMachine m_{test::TempMachine::makeTime(2026, 3, 2, 22, 15, 0)};
  DataCenter dc_;
};

TEST(StatusPost, ShapesOnceADayAndThreeAttempts) {
  StatusPostMachine t;
  t.m().run().state.InterruptStamp = "03/02/2026 23:59:0";
  t.dc().putFile("posts/wppatchstatus", "1 ");

  // Four calls, three requests: a deployment report, nothing on the second call, an interruption
  // report with InterruptStamp, then a bare type once AssessmentActive is set.
  EXPECT_TRUE(t.post(true, false));
  EXPECT_FALSE(t.post(false, false)) << "a report of nothing on the same day";
  EXPECT_TRUE(t.post(false, true));
  t.m().run().state.AssessmentActive = true;
  EXPECT_TRUE(t.post(false, true));

  auto requests = t.dc().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].at("path"), "/pm/tfr_wppatchstatus.asp");
  EXPECT_EQ(requests[0].at("query"), std::string(kQuery) + "&ec=256");
  EXPECT_EQ(requests[0].at("body"),
            "<wppatchstatus><deploymentdate>03/02/2026 22:15:0</deploymentdate><type>0</type>"
            "</wppatchstatus>");
  EXPECT_EQ(requests[1].at("body"),
            "<wppatchstatus><interruptdate>03/02/2026 23:59:0</interruptdate></wppatchstatus>");
  EXPECT_EQ(requests[2].at("body"), "<wppatchstatus><type>0</type></wppatchstatus>");

  // Three attempts, then the run goes on.
  t.dc().setFaults("/pm/tfr_wppatchstatus.asp status=500 drop body=2\n");
  EXPECT_FALSE(t.post(true, false));
  requests = t.dc().requests();
  EXPECT_EQ(requests.size(), 6u);
  int failures = 0;
  for (const auto& rec : t.m().logRecords()) {
    if (rec[3].rfind("Webpost failed to ", 0) == 0) ++failures;
  }
  EXPECT_EQ(failures, 3);
  // LastDeployDate keeps the deployment stamp sent in the posts above.
  EXPECT_EQ(ReadSchTime(t.m().run(), "LastDeployDate"), "03/02/2026 22:15:0");
}

TEST(StatusPost, DnsBaseWithOrWithoutItsSlash) {
  for (const char* base : {"/pm", "/pm/"}) {
    SCOPED_TRACE(base);
    StatusPostMachine t;
    // Overwrites the file the constructor wrote; both bases must give a single slash before the
    // page name.
    t.m().writeFile(t.m().installationPath() + "Configuration\\qScriptDNS.ini",
                    "[wppatchstatus]\r\nURL=" + t.dc().url(base) + "\r\n");
    t.dc().putFile("posts/wppatchstatus", "0");
    EXPECT_TRUE(t.post(true, false));
    const auto requests = t.dc().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].at("path"), "/pm/tfr_wppatchstatus.asp");
  }
}

}  // namespace
}  // namespace zv::e2e
