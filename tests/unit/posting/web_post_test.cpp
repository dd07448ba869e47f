// The page of a post name, the encrypted envelope, and the schedule request that stores the
// policy document.
#include "posting/web_post.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

// The registration query appended to every post address; the ids come from the default machine's
// settings, and the RegistrationQuery test shows they are inserted as read, without URL escaping.
constexpr char kQuery[] = "?mmid=401&sid=301&rid=2001&rty=1";
// The page is "tfr_" plus the post name plus "." plus the entry's extension; the default Entry has
// the name wppatchautopatchrule and the extension asp, and the wppthmsbbllist entry with aspx
// gives tfr_wppthmsbbllist.aspx the same way.
constexpr char kPage[] = "tfr_wppatchautopatchrule.asp";
// The unencrypted document that is posted: its root element is the post's root name and it carries
// the rid from the query as regid. The encrypted test shows the root becoming wproot when the
// entry's root is wproot.
constexpr char kRegistration[] = "<wppatchautopatchrule><regid>2001</regid></wppatchautopatchrule>";

// The fixture is found relative to this source file through __FILE__, so the source tree must be
// present where the test runs. A file that cannot be opened yields an empty string rather than a
// failure.
std::string policyFixture() {
  const auto path = std::filesystem::path(__FILE__).parent_path() /
                    "../../fixtures/schedule/policy-weekly-past-midnight.xml";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The five run-state fields that subReadXMLWebpost fills, gathered so that one table row can state
// them all.
struct Target {
  std::string primary, secondary, encrypt, page, root;
};

// The reader takes its configuration from the run state, so WpConfigXml must be set before the
// call; the results are read back from the same state afterwards.
Target resolve(TempMachine& m, const std::string& config, const std::string& name) {
  m.run().state.WpConfigXml = config;
  subReadXMLWebpost(m.run(), name);
  const RunState& s = m.run().state;
  return {s.PostPrimarySite, s.PostSecondarySite, s.PostEncrypt, s.PostPage, s.PostRootName};
}

TEST(SubReadXMLWebpost, ResolvesPagesFromTheFirstMatchingEntry) {
  Entry other;
  other.name = "wppthmsbbllist";
  other.ext = "aspx";
  other.root = "kbroot";
  Entry later;
  later.site1 = "later.example";
  Entry ignored;
  ignored.site1 = "ignored.example";
  // siteSet "1" makes the reader use the entry's other site pair, alt1/alt2, instead of dc1/dc2.
  Entry alternate;
  alternate.siteSet = "1";
  Entry https;
  https.scheme = "1";
  // The leading space is deliberate: the scheme test shows the encrypt flag stored exactly as
  // written, " 1", and not trimmed.
  https.encrypt = " 1";
  Entry blankSecondary;
  blankSecondary.site2 = "  ";
  Entry blankPrimary;
  blankPrimary.site1 = " ";
  Entry padded;
  // The name is matched after trimming and without regard to case, but the page is built from the
  // raw text, so the padding appears inside tfr_  WPPatchAutoPatchRule .asp. The root still comes
  // from the entry's own root field.
  padded.name = "  WPPatchAutoPatchRule ";
  padded.site1 = " dc1.example/sub";

  struct Row {
    const char* name;
    std::string config;
    const char* lookup;
    Target want;
  };
  const std::string page = std::string("/") + kPage;
  // In the first row the NSCRIPT group comes first but is not a data-post group, so
  // ignored.example is never used. The first data-post group holds the match, and the later
  // group's later.example loses to it. Rows whose want is {} expect all five fields to be empty.
  const Row rows[] = {
      {"first data-post group wins; other groups and post names are passed over",
       webConfig(test::dataPostGroup({ignored}, "NSCRIPT") + test::dataPostGroup({other, Entry{}}) +
                 test::dataPostGroup({later})),
       "wppatchautopatchrule",
       {"http://dc1.example:8080" + page, "http://dc2.example" + page, "0", kPage,
        "wppatchautopatchrule"}},
      {"the other post of the same group",
       webConfig({Entry{}, other}),
       "WPPTHMSBBLLIST",
       {"http://dc1.example:8080/tfr_wppthmsbbllist.aspx",
        "http://dc2.example/tfr_wppthmsbbllist.aspx", "0", "tfr_wppthmsbbllist.aspx", "kbroot"}},
      {"site-set 1 takes the other pair",
       webConfig({alternate}),
       "wppatchautopatchrule",
       {"http://alt1.example" + page, "http://alt2.example" + page, "0", kPage,
        "wppatchautopatchrule"}},
      {"any scheme but 0 is https; the flag is kept as written",
       webConfig({https}),
       "wppatchautopatchrule",
       {"https://dc1.example:8080" + page, "https://dc2.example" + page, " 1", kPage,
        "wppatchautopatchrule"}},
      {"blank secondary site",
       webConfig({blankSecondary}),
       "wppatchautopatchrule",
       {"http://dc1.example:8080" + page, "", "0", kPage, "wppatchautopatchrule"}},
      {"blank primary site",
       webConfig({blankPrimary}),
       "wppatchautopatchrule",
       {"", "http://dc2.example" + page, "0", kPage, "wppatchautopatchrule"}},
      {"names match trimmed and in any case; sites are used as written",
       webConfig({padded}),
       "wppatchautopatchrule ",
       {"http:// dc1.example/sub/tfr_  WPPatchAutoPatchRule .asp",
        "http://dc2.example/tfr_  WPPatchAutoPatchRule .asp", "0",
        "tfr_  WPPatchAutoPatchRule .asp", "wppatchautopatchrule"}},
      {"group marker and entry group in other cases, the group with a prefix",
       webConfig("<fod n=\"ndataPost\"><x:pr4 xmlns:x=\"urn:x\">" + Entry{}.xml() +
                 "</x:pr4></fod>"),
       "wppatchautopatchrule",
       {"http://dc1.example:8080" + page, "http://dc2.example" + page, "0", kPage,
        "wppatchautopatchrule"}},
      {"comments and bare elements among the entries are passed over",
       webConfig("<fod/><fod name=\"NDATAPOST\"><PR4><!-- sites --><note/>" + Entry{}.xml() +
                 "</PR4></fod>"),
       "wppatchautopatchrule",
       {"http://dc1.example:8080" + page, "http://dc2.example" + page, "0", kPage,
        "wppatchautopatchrule"}},
      {"name not configured", webConfig({other}), "wppatchautopatchrule", {}},
      {"configuration not XML", "<wpconfig><fod", "wppatchautopatchrule", {}},
      {"no configuration", "", "wppatchautopatchrule", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    // The stale value checks that the reader clears the target when nothing matches, so a failed
    // lookup cannot post to an earlier post's site.
    m.run().state.PostPrimarySite = "left over from an earlier post";
    const Target got = resolve(m, row.config, row.lookup);
    EXPECT_EQ(got.primary, row.want.primary);
    EXPECT_EQ(got.secondary, row.want.secondary);
    EXPECT_EQ(got.encrypt, row.want.encrypt);
    EXPECT_EQ(got.page, row.want.page);
    EXPECT_EQ(got.root, row.want.root);
    // Unmatched names, text that is not XML and an empty configuration are all silent; only a
    // short entry, tested next, writes a log record.
    EXPECT_TRUE(m.logRecords().empty());
  }
}

// The entry carries only a0 and a1. The expected outcome is a single ERROR record numbered 91 from
// ModXML/subReadXMLWebpost and an empty target. The group marker sits in an attribute named "a"
// here, and in "n" and "name" in the table above.
TEST(SubReadXMLWebpost, ShortEntryIsReportedAndLeavesTheTargetEmpty) {
  TempMachine m;
  const Target got = resolve(
      m,
      webConfig(
          "<fod a=\"NDATAPOST\"><PR4><post a0=\"wppatchautopatchrule\" a1=\"asp\"/></PR4></fod>"),
      "wppatchautopatchrule");
  EXPECT_EQ(got.primary, "");
  EXPECT_EQ(got.page, "");
  const auto records = m.logRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][0], "ModXML");
  EXPECT_EQ(records[0][1], "subReadXMLWebpost");
  EXPECT_EQ(records[0][2], "ERROR");
  EXPECT_EQ(records[0][3], "91");
}

TEST(FncXMLEncrypt, WrapsTheCipherTextUnderTheRootElement) {
  TempMachine m;
  FakeComponents components;
  m.useComponents(components);
  m.run().state.PostRootName = "wproot";
  // The fake cipher returns the plain text prefixed with "ENC:". fncXMLEncrypt wraps that result
  // in CDATA under PostRootName.
  EXPECT_EQ(fncXMLEncrypt(m.run(), "<a/>"), "<wproot><![CDATA[ENC:<a/>]]></wproot>");

  // Because this error is set after the first call, the expected failure shows that the cipher is
  // created again on each call. A creation failure returns an empty string and logs the error
  // number under ModWebPost/fncXMLEncrypt.
  components.cipherCreationError = 429;
  EXPECT_EQ(fncXMLEncrypt(m.run(), "<a/>"), "");
  const auto r = record(m, "429");
  EXPECT_EQ(r[0], "ModWebPost");
  EXPECT_EQ(r[1], "fncXMLEncrypt");
}

// A machine on Monday 2 March 2026 at 23:30, inside the fixture policy's window.
struct ScheduleRequest {
  TempMachine m{TempMachine::makeTime(2026, 3, 2, 23, 30, 5)};
  FakeComponents components;
  std::string policyPath;
  std::string oldPolicyPath;

  // The policy file is MSUpd.xml in the program folder. MSUpd_OLD.xml is where a policy that is
  // being replaced is kept.
  explicit ScheduleRequest(const std::vector<Entry>& entries) {
    m.useComponents(components);
    m.run().state.WpConfigXml = webConfig(entries);
    policyPath = m.programFolder() + "\\MSUpd.xml";
    oldPolicyPath = m.programFolder() + "\\MSUpd_OLD.xml";
  }
  // endsRun reports whether WebPostMain stopped the run, so true means the request failed hard and
  // false means the run went on.
  bool run() {
    return endsRun([this] { WebPostMain(m.run()); });
  }
};

// A single queued reply is enough because the primary site answers with a policy.
TEST(WebPostMain, PlainRequestStoresTheAnswerAndReadsIt) {
  ScheduleRequest t({Entry{}});
  t.components.replies.push_back({policyFixture(), "", "", ""});

  EXPECT_FALSE(t.run());

  ASSERT_EQ(t.components.posts.size(), 1u);
  const std::string url = std::string("http://dc1.example:8080/") + kPage + kQuery;
  EXPECT_EQ(t.components.posts[0].address, url);
  EXPECT_EQ(t.components.posts[0].document, kRegistration);
  // The answer is stored with "\r\n" appended. No MSUpd_OLD.xml appears, because there was no
  // earlier policy to keep.
  EXPECT_EQ(t.m.readFile(t.policyPath), policyFixture() + "\r\n");
  EXPECT_FALSE(t.m.exists(t.oldPolicyPath));

  const auto start = record(t.m, "Webposting for AutoPatchDeploy,Regid");
  EXPECT_EQ(start[0], "ModWebPost");
  EXPECT_EQ(start[1], "fncWebPost");
  EXPECT_EQ(start[4], "2001");
  EXPECT_EQ(start[5], " Current date= ");
  // The logged time does not pad its fields, so five seconds shows as "5", not "05".
  EXPECT_EQ(start[6], "3/2/2026 23:30:5");
  EXPECT_EQ(record(t.m, "XML String ")[4], kRegistration);
  EXPECT_EQ(record(t.m, "Webpost URL")[4], url);
  EXPECT_EQ(record(t.m, "Encrypted XML String")[4], kRegistration);
  // The stored document was read as the policy.
  EXPECT_EQ(ReadSchTime(t.m.run(), "FTIME"), "22:00");
  // The stored fixture is read back as the schedule: its FTIME is 22:00, and the machine's 23:30
  // falls inside its window, which gives the verdict "Y".
  EXPECT_EQ(t.m.run().state.ScheduleVerdict, "Y");
}

TEST(WebPostMain, EncryptedRequestSendsTheEnvelopeWithTheFlag) {
  Entry encrypted;
  encrypted.encrypt = "1";
  encrypted.root = "wproot";
  ScheduleRequest t({encrypted});
  t.components.replies.push_back({"not a policy", "", "", ""});

  t.run();

  ASSERT_EQ(t.components.posts.size(), 1u);
  const std::string url = std::string("http://dc1.example:8080/") + kPage + kQuery;
  // The flag "&ec=256" goes only on the address that is posted; the logged Webpost URL is the
  // plain one. Both the inner root and the envelope root use the entry's root, wproot.
  EXPECT_EQ(t.components.posts[0].address, url + "&ec=256");
  const std::string envelope =
      "<wproot><![CDATA[ENC:<wproot><regid>2001</regid></wproot>]]></wproot>";
  EXPECT_EQ(t.components.posts[0].document, envelope);
  EXPECT_EQ(record(t.m, "Webpost URL")[4], url);
  EXPECT_EQ(record(t.m, "Encrypted XML String")[4], envelope);
  // An answer that is not XML is stored all the same; reading it is the policy's concern.
  EXPECT_EQ(t.m.readFile(t.policyPath), "not a policy\r\n");
}

TEST(WebPostMain, NoPolicyFromThePrimaryTriesTheSecondary) {
  // An answer of "0", an empty answer, and "0" padded with spaces all count as no policy from the
  // primary.
  const char* const answers[] = {"0", "", " 0 "};
  for (const char* answer : answers) {
    SCOPED_TRACE(std::string("primary answers \"") + answer + "\"");
    ScheduleRequest t({Entry{}});
    // Seeding an earlier policy shows the replace order: once the secondary answers, the old file
    // moves to MSUpd_OLD.xml and the new answer takes its place.
    t.m.writeFile(t.policyPath, "<previous/>\r\n");
    t.components.replies.push_back({answer, "", "", ""});
    t.components.replies.push_back({"<policy/>", "", "", ""});

    t.run();

    ASSERT_EQ(t.components.posts.size(), 2u);
    const std::string secondary = std::string("http://dc2.example/") + kPage + kQuery;
    EXPECT_EQ(t.components.posts[1].address, secondary);
    EXPECT_EQ(record(t.m, "Webposting to Primary Site")[4],
              std::string("http://dc1.example:8080/") + kPage + kQuery);
    EXPECT_EQ(record(t.m, "Now webposting to secondary site")[4], secondary);
    EXPECT_EQ(t.m.readFile(t.policyPath), "<policy/>\r\n");
    EXPECT_EQ(t.m.readFile(t.oldPolicyPath), "<previous/>\r\n");
  }
}

TEST(WebPostMain, NeitherSiteAnsweringEndsTheRunAndKeepsThePolicy) {
  struct Row {
    const char* name;
    Entry entry;
    size_t posts;
  };
  Entry noSecondary;
  noSecondary.site2 = "";
  // Clearing site2 leaves only the primary, so one post is made instead of two.
  const Row rows[] = {{"both sites fail", Entry{}, 2}, {"no secondary site", noSecondary, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScheduleRequest t({row.entry});
    t.m.writeFile(t.policyPath, "<previous/>\r\n");
    t.components.replies.push_back({"0", "", "", ""});

    EXPECT_TRUE(t.run());

    EXPECT_EQ(t.components.posts.size(), row.posts);
    EXPECT_EQ(t.m.readFile(t.policyPath), "<previous/>\r\n");
    EXPECT_FALSE(t.m.exists(t.oldPolicyPath));
    const auto got = messages(t.m);
    // The logged return value is "0" when only the primary was tried and empty when the secondary
    // was tried as well.
    EXPECT_EQ(record(t.m, "Webposting RegID. Return Value")[4], row.posts == 1 ? "0" : "");
    EXPECT_NE(std::find(got.begin(), got.end(),
                        "Configured for Never auto-deploy patches or none of the patches are "
                        "selected for Auto Deployment"),
              got.end());
    // A failed schedule request ends with "Application stopped." as the very last message, after
    // the never-auto-deploy notice.
    EXPECT_EQ(got.back(), "Application stopped.");
    if (row.posts == 1) {
      EXPECT_EQ(record(t.m, "EMPTY URL")[2], "ERROR");
    }
  }
}

TEST(WebPostMain, NoSitesEndTheRunWithoutPosting) {
  Entry unnamed;
  unnamed.name = "otherpost";
  Entry blank;
  blank.site1 = " ";
  blank.site2 = "";
  // An entry under another name matches nothing, and a site1 made only of blanks counts as empty.
  // Either way no URL exists, so nothing is posted and WebPostMain logs the missing sites.
  for (const Entry& entry : {unnamed, blank}) {
    ScheduleRequest t({entry});
    EXPECT_TRUE(t.run());
    EXPECT_TRUE(t.components.posts.empty());
    EXPECT_EQ(record(t.m, "Primary and Secondary sites not found in XML")[1], "WebPostMain");
  }
}

// An empty primary is logged as EMPTY URL by fncWebPost, and the logged primary URL is empty. The
// single reply then comes from the secondary, so the run continues.
TEST(WebPostMain, PrimaryWithoutASiteFallsToTheSecondary) {
  Entry blankPrimary;
  blankPrimary.site1 = "";
  ScheduleRequest t({blankPrimary});
  t.components.replies.push_back({"<policy/>", "", "", ""});
  EXPECT_FALSE(t.run());
  ASSERT_EQ(t.components.posts.size(), 1u);
  EXPECT_EQ(t.components.posts[0].address, std::string("http://dc2.example/") + kPage + kQuery);
  EXPECT_EQ(record(t.m, "EMPTY URL")[1], "fncWebPost");
  EXPECT_EQ(record(t.m, "Webposting to Primary Site")[4], "");
}

TEST(FncWebPost, ComponentThatCannotBeCreatedEndsTheRun) {
  ScheduleRequest t({Entry{}});
  // The web-post component cannot be created. The ERROR record carries the number 429 and the
  // message "ActiveX component can't create object", and the run ends.
  t.components.webPostCreationError = 429;
  EXPECT_TRUE(t.run());
  const auto r = record(t.m, "Webposting RegID");
  EXPECT_EQ(r[1], "fncWebPost");
  EXPECT_EQ(r[2], "ERROR");
  EXPECT_EQ(r[4], "429");
  EXPECT_EQ(r[5], "ActiveX component can't create object");
}

TEST(FncWebPost, PolicyThatCannotBeStoredLeavesThePreviousOneWhole) {
  ScheduleRequest t({Entry{}});
  t.m.writeFile(t.policyPath, "<previous/>\r\n");
  t.components.replies.push_back({"<policy/>", "", "", ""});
  // A folder where the predecessor is kept: it cannot be saved, so nothing is replaced.
  std::filesystem::create_directories(
      t.m.root() +
      "/drive_c/Program Files/VAZIDA/Agent/BaseComponents/PatchManagement/MSUpd_OLD.xml/x");

  EXPECT_TRUE(t.run());

  EXPECT_EQ(t.m.readFile(t.policyPath), "<previous/>\r\n");
  EXPECT_EQ(record(t.m, "Webposting RegID")[2], "ERROR");
}

TEST(RegistrationQuery, CarriesTheIdentityAsRead) {
  TempMachine m;
  // A MemberID with a space and an ampersand is copied into the query unchanged, so the result
  // shows that no escaping is applied.
  m.run().settings.MemberID = "a b&c";
  EXPECT_EQ(RegistrationQuery(m.run()), "?mmid=a b&c&sid=301&rid=2001&rty=1");
}

}  // namespace
}  // namespace zv
