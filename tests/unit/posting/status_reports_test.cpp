// The partner KB blacklist request and the patch status post.
#include "posting/status_reports.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/readers.h"
#include "support/fake_components.h"
#include "unit/posting/posting_test_support.h"

namespace zv {
namespace {

using test::endsRun;
using test::Entry;
using test::FakeComponents;
using test::messages;
using test::PostReply;
using test::record;
using test::TempMachine;
using test::webConfig;

// The plain request document, built from the run's registration id 2001.
constexpr char kKbRegistration[] = "<wppthmsbbllist><regid>2001</regid></wppthmsbbllist>";

// Only name and root are set, and every other field keeps test::Entry's defaults, which supply the
// dc1 and dc2 sites seen in the addresses below.
Entry kbEntry() {
  Entry e;
  e.name = "wppthmsbbllist";
  e.root = "wppthmsbbllist";
  return e;
}

// Installs the fake components and builds WpConfigXml from a blank entry followed by `entry`.
// run() records in `ended` whether the call ended the run; when it did, `result` stays false.
struct KbRequest {
  TempMachine m;
  FakeComponents components;
  bool ended = false;
  bool result = false;

  explicit KbRequest(const Entry& entry) {
    m.useComponents(components);
    m.run().state.WpConfigXml = webConfig({Entry{}, entry});
  }
  void run() {
    ended = endsRun([this] { result = fncWebPostKB(m.run()); });
  }
};

// The reply is trimmed and stored as PartnerKbList. "0" also counts as an answer, so the primary's
// single post suffices and no secondary post follows.
TEST(FncWebPostKB, AnyAnswerIsThePartnersList) {
  struct Row {
    const char* name;
    const char* answer;
    const char* list;
  };
  const Row rows[] = {
      {"a list", " KB100,KB200 ", "KB100,KB200"},
      {"\"0\" is an answer too", " 0 ", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KbRequest t(kbEntry());
    t.components.replies.push_back({row.answer, "", "", ""});
    t.run();
    EXPECT_FALSE(t.ended);
    EXPECT_TRUE(t.result);
    EXPECT_EQ(t.m.run().state.PartnerKbList, row.list);
    ASSERT_EQ(t.components.posts.size(), 1u);
    // No registration query on this post.
    EXPECT_EQ(t.components.posts[0].address, "http://dc1.example:8080/tfr_wppthmsbbllist.asp");
    EXPECT_EQ(t.components.posts[0].document, kKbRegistration);
    EXPECT_EQ(record(t.m, "Webposting for KBArticle Regid")[4], "2001");
    EXPECT_EQ(record(t.m, "Webposting to Primary Site for Patches")[4],
              "http://dc1.example:8080/tfr_wppthmsbbllist.asp");
    EXPECT_EQ(record(t.m, "XMLString")[4], kKbRegistration);
    const auto r = record(t.m, "Return Value");
    // Field 0 of a record is the module and field 4 its value.
    EXPECT_EQ(r[0], "modGenericWP");
    EXPECT_EQ(r[4], row.list);
  }
}

// With encrypt "1", the document goes inside CDATA prefixed "ENC:", wrapped twice in the root
// element, and "?ec=256" is added to the address. The primary's blank reply counts as no answer,
// so the identical body goes to the secondary.
TEST(FncWebPostKB, EncryptedRequestGoesToTheSecondaryAsItWentToThePrimary) {
  Entry encrypted = kbEntry();
  encrypted.encrypt = "1";
  KbRequest t(encrypted);
  t.components.replies.push_back({"  ", "500", "Internal Server Error", "qWbPost.WebPost"});
  t.components.replies.push_back({"KB1", "", "", ""});

  t.run();

  EXPECT_TRUE(t.result);
  ASSERT_EQ(t.components.posts.size(), 2u);
  const std::string body =
      "<wppthmsbbllist><wppthmsbbllist><![CDATA[ENC:" + std::string(kKbRegistration) +
      "]]></wppthmsbbllist></wppthmsbbllist>";
  EXPECT_EQ(t.components.posts[0].address, "http://dc1.example:8080/tfr_wppthmsbbllist.asp?ec=256");
  EXPECT_EQ(t.components.posts[1].address, "http://dc2.example/tfr_wppthmsbbllist.asp?ec=256");
  EXPECT_EQ(t.components.posts[0].document, body);
  EXPECT_EQ(t.components.posts[1].document, body);
  // record() matches messages exactly, including the double space and trailing space in this one.
  EXPECT_EQ(record(t.m, "Webposting to Secondary Site  for Patches ")[4],
            "http://dc2.example/tfr_wppthmsbbllist.asp");
  // The secondary's post filled the error texts anew.
  EXPECT_EQ(t.m.run().state.PostErrorNumber, "");
}

// Only one reply is queued. A blank site ("" or " ") counts as not configured and is logged at
// INFO, and the run ends with "Application stopped." as the last message. The logged error is that
// of the last post made.
TEST(FncWebPostKB, NoAnswerEndsTheRunWithTheLastError) {
  struct Row {
    const char* name;
    Entry entry;
    std::vector<const char*> notFound;
    size_t posts;
  };
  Entry noSites = kbEntry();
  noSites.site1 = "";
  noSites.site2 = " ";
  Entry noSecondary = kbEntry();
  noSecondary.site2 = "";
  const Row rows[] = {
      {"both sites fail", kbEntry(), {}, 2},
      {"no secondary site", noSecondary, {"Secondary Webpost URL not found"}, 1},
      {"no sites",
       noSites,
       {"Primary Webpost URL not found", "Secondary Webpost URL not found"},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KbRequest t(row.entry);
    t.components.replies.push_back({"", "500", "Internal Server Error", "qWbPost.WebPost"});
    t.run();
    EXPECT_TRUE(t.ended);
    EXPECT_EQ(t.components.posts.size(), row.posts);
    for (const char* message : row.notFound) EXPECT_EQ(record(t.m, message)[2], "INFO");
    EXPECT_EQ(record(t.m, "Invalid Webpost for Patches at fncWebPostKB")[4], "EMPTY");
    // Two posts give "7", one post gives the queued reply's "500", and no post leaves it empty.
    const char* number = row.posts == 2 ? "7" : row.posts == 1 ? "500" : "";
    EXPECT_EQ(record(t.m, "Error Number")[4], number);
    EXPECT_EQ(record(t.m, "Error Source")[4], row.posts == 0 ? "" : "qWbPost.WebPost");
    EXPECT_EQ(record(t.m, "Error Description")[2], "ERROR");
    EXPECT_EQ(messages(t.m).back(), "Application stopped.");
  }
}

// A creation failure neither ends the run nor posts. It returns false and logs a record whose
// message is the error number, with module and procedure in fields 0 and 1.
TEST(FncWebPostKB, ComponentThatCannotBeCreatedSkipsTheDeployment) {
  KbRequest t(kbEntry());
  t.components.webPostCreationError = 429;
  t.run();
  EXPECT_FALSE(t.ended);
  EXPECT_FALSE(t.result);
  const auto r = record(t.m, "429");
  EXPECT_EQ(r[0], "modGenericWP");
  EXPECT_EQ(r[1], "fncWebPostKB");
}

// The status page base from the DNS INI, followed by the run's id query.
constexpr char kStatusAddress[] =
    "http://dc.example/status/tfr_wppatchstatus.asp?mmid=401&sid=301&rid=2001&rty=1";

// The machine's clock is fixed, so every stamp below is that moment; seconds are written unpadded,
// "0" rather than "00".
struct StatusPost {
  TempMachine m{TempMachine::makeTime(2026, 3, 2, 22, 15, 0)};
  FakeComponents components;

  StatusPost() {
    m.useComponents(components);
    m.writeFile(m.installationPath() + "Configuration\\qScriptDNS.ini",
                "[wppatchstatus]\r\nURL=http://dc.example/status\r\n");
  }
  bool post(bool deployment, bool interruption) {
    return fncPatchStatusWebPost(m.run(), deployment, interruption);
  }
};

// A deployment gives deploymentdate plus type 0. An interruption with no assessment gives only
// interruptdate, taken from state.InterruptStamp. An interruption during an assessment, or nothing
// at all, gives only type 0. Every post adds "&ec=256" and writes LastDeployDate as the current
// time.
TEST(FncPatchStatusWebPost, DocumentShapes) {
  struct Row {
    const char* name;
    bool deployment;
    bool interruption;
    bool assessmentActive;
    const char* document;
  };
  const Row rows[] = {
      {"deployment start", true, false, false,
       "<wppatchstatus><deploymentdate>03/02/2026 22:15:0</deploymentdate><type>0</type>"
       "</wppatchstatus>"},
      {"deployment interrupted", false, true, false,
       "<wppatchstatus><interruptdate>03/02/2026 23:59:0</interruptdate></wppatchstatus>"},
      {"an assessment was interrupted, not a deployment", false, true, true,
       "<wppatchstatus><type>0</type></wppatchstatus>"},
      {"nothing to report", false, false, false, "<wppatchstatus><type>0</type></wppatchstatus>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StatusPost t;
    t.m.run().state.AssessmentActive = row.assessmentActive;
    t.m.run().state.InterruptStamp = "03/02/2026 23:59:0";
    t.components.replies.push_back({"1", "", "", ""});
    EXPECT_TRUE(t.post(row.deployment, row.interruption));
    ASSERT_EQ(t.components.posts.size(), 1u);
    EXPECT_EQ(t.components.posts[0].document, row.document);
    EXPECT_EQ(t.components.posts[0].address, std::string(kStatusAddress) + "&ec=256");
    EXPECT_EQ(ReadSchTime(t.m.run(), "LastDeployDate"), "03/02/2026 22:15:0");
    const auto attempt = record(t.m, std::string(kStatusAddress) + " Attempt");
    EXPECT_EQ(attempt[0], "ModWebPost");
    // The Attempt record's value is the attempt index, 0 for the first.
    EXPECT_EQ(attempt[4], "0");
    EXPECT_EQ(record(t.m, "XML String")[4], row.document);
  }
}

// With neither flag set, posting is skipped when LastDeployDate's part before the space equals
// today's date. A stamp with no space never matches. A skipped call returns false, logs nothing
// and leaves LastDeployDate as it was.
TEST(FncPatchStatusWebPost, ReportsOfNothingGoOutOncePerDay) {
  struct Row {
    const char* name;
    const char* lastDeployDate;  // nullptr: not written
    bool deployment;
    bool interruption;
    bool posted;
  };
  const Row rows[] = {
      {"already today", "03/02/2026 8:0:0", false, false, false},
      {"already today, but a deployment starts", "03/02/2026 8:0:0", true, false, true},
      {"already today, but an interruption", "03/02/2026 8:0:0", false, true, true},
      {"yesterday", "03/01/2026 22:15:0", false, false, true},
      {"never", nullptr, false, false, true},
      {"a stamp without a space", "03/02/2026", false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StatusPost t;
    if (row.lastDeployDate != nullptr)
      WriteSchTime(t.m.run(), "LastDeployDate", row.lastDeployDate);
    t.components.replies.push_back({"0", "", "", ""});
    EXPECT_EQ(t.post(row.deployment, row.interruption), row.posted);
    EXPECT_EQ(t.components.posts.size(), row.posted ? 1u : 0u);
    EXPECT_EQ(ReadSchTime(t.m.run(), "LastDeployDate"),
              row.posted ? "03/02/2026 22:15:0" : row.lastDeployDate);
    if (row.posted) {
      // A reply of "0" is also an acknowledgement; this message ends with a period, unlike the one
      // for "1" below.
      EXPECT_EQ(record(t.m, "Webpost Successful with Return Value.")[4], "0");
    } else {
      EXPECT_TRUE(t.m.logRecords().empty());
    }
  }
}

// "OK" is not an acknowledgement and is retried like a failure, while "1 " passes once trimmed.
// After three unacknowledged attempts the call stops, so the fourth queued reply is never posted.
TEST(FncPatchStatusWebPost, ThreeAttemptsAtMost) {
  const PostReply failure{"", "500", "Internal Server Error", "qWbPost.WebPost"};
  const PostReply unexpected{"OK", "", "", ""};

  StatusPost third;
  third.components.replies = {failure, unexpected, {"1 ", "", "", ""}};
  EXPECT_TRUE(third.post(true, false));
  EXPECT_EQ(third.components.posts.size(), 3u);
  EXPECT_EQ(record(third.m, "Webpost Successful with Return Value")[4], "1");

  StatusPost never;
  never.components.replies = {failure, unexpected, failure, {"1", "", "", ""}};
  EXPECT_FALSE(never.post(true, false));
  EXPECT_EQ(never.components.posts.size(), 3u);
  std::vector<std::vector<std::string>> failures;
  std::vector<std::string> attempts;
  for (const auto& r : never.m.logRecords()) {
    if (r[3] == std::string("Webpost failed to ") + kStatusAddress) failures.push_back(r);
    if (r[3] == std::string(kStatusAddress) + " Attempt") attempts.push_back(r[4]);
  }
  EXPECT_EQ(attempts, (std::vector<std::string>{"0", "1", "2"}));
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0][2], "ERROR");
  // Failure records hold the error number, description and source in fields 4 to 6.
  EXPECT_EQ(failures[0][4], "500");
  EXPECT_EQ(failures[0][5], "Internal Server Error");
  EXPECT_EQ(failures[0][6], "qWbPost.WebPost");
  EXPECT_EQ(failures[1][4], "");  // an answer that is no acknowledgement carries no error
  EXPECT_EQ(messages(never.m).back(), "Webpost URL .");
  EXPECT_EQ(record(never.m, "Webpost URL .")[4], kStatusAddress);
}

// With no section for the page, nothing is posted, yet LastDeployDate is still set to the current
// time.
TEST(FncPatchStatusWebPost, NoDnsEntryPostsNothing) {
  StatusPost t;
  t.m.writeFile(t.m.installationPath() + "Configuration\\qScriptDNS.ini", "[other]\r\nURL=x\r\n");
  EXPECT_FALSE(t.post(true, false));
  EXPECT_TRUE(t.components.posts.empty());
  EXPECT_EQ(messages(t.m),
            (std::vector<std::string>{"wppatchstatus dns url not found on Primary not found.",
                                      "Webpost URL ."}));
  EXPECT_EQ(ReadSchTime(t.m.run(), "LastDeployDate"), "03/02/2026 22:15:0");
}

// The creation failure is logged at ERROR under this message, with the number in field 4.
TEST(FncPatchStatusWebPost, ComponentThatCannotBeCreatedIsReported) {
  StatusPost t;
  t.components.webPostCreationError = 429;
  EXPECT_FALSE(t.post(true, false));
  const auto r = record(t.m, "fncPatchStatusWebPost.");
  EXPECT_EQ(r[0], "ModWebPost");
  EXPECT_EQ(r[2], "ERROR");
  EXPECT_EQ(r[4], "429");
}

}  // namespace
}  // namespace zv
