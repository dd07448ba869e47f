/*
 * Carries out the schedule request and the helpers all posts share. subReadXMLWebpost finds an
 * entry by name in the configuration XML kept in RunState::WpConfigXml and fills the RunState post
 * fields (sites, page, root name, encryption flag); RegistrationQuery, RegistrationDocument and
 * fncXMLEncrypt build what is sent, and CreateWebPost applies the agent's proxy before handing out
 * the component. WebPostMain posts to the primary and then the secondary schedule site through
 * fncWebPost, which saves a real answer as MSUpd.xml and calls ReadXMLforInstallSchedule.
 * subReadXMLWebpost has to run before the builders, which read the root name it sets.
 */
#include "posting/web_post.h"

#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/xml_dom.h"
#include "posting/endpoints.h"
#include "run/activity_log.h"
#include "run/close_all.h"
#include "run/working_folders.h"
#include "schedule/run_gate.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModWebPost";
constexpr char kDataPostGroup[] = "NDATAPOST";
constexpr char kEntryGroup[] = "PR4";

std::string baseName(const XmlNode& node) {
  const std::string name = node.nodeName();
  const size_t colon = name.find(':');
  // Drops a namespace prefix; e.g. "ns:PR4" gives "PR4".
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Comments and attribute-less elements are not entries: reading their first attribute would
// stop the whole lookup, and a stray comment in the configuration must not cost the post.
bool hasAttributes(const XmlNode& node) {
  return node.kind() == XmlNodeKind::Element && node.attributeCount() > 0;
}

// The first entry named `name` in document order over every data-post group.
XmlNode findPostEntry(const XmlDocument& config, const std::string& name) {
  // Compared after trimming and in upper case; e.g. " wppatchstatus " matches "WPPATCHSTATUS".
  const std::string wanted = toUpper(trimBlanks(name));
  for (const XmlNode& fod : config.getElementsByTagName("fod")) {
    // A group is known by its first attribute's value in upper case, whatever that attribute is
    // named; unlike entry keys, this value is not trimmed.
    if (!hasAttributes(fod) || toUpper(fod.attribute(0).text()) != kDataPostGroup) continue;
    for (const XmlNode& group : fod.childNodes()) {
      // Child elements whose local name is PR4 in any case hold the entries.
      if (group.kind() != XmlNodeKind::Element || toUpper(baseName(group)) != kEntryGroup) continue;
      for (const XmlNode& entry : group.childNodes()) {
        // An entry's key is its first attribute, trimmed, in upper case.
        if (hasAttributes(entry) && toUpper(trimBlanks(entry.attribute(0).text())) == wanted) {
          return entry;
        }
      }
    }
  }
  return XmlNode();
}

// Keeps the document it replaces as MSUpd_OLD.xml; the new one lands whole or not at all.
void storePolicyDocument(Run& run, const std::string& answer) {
  Files& files = run.os.files();
  const std::string folder = GetShortPath(run, run.os.programFolder());
  const std::string policy = folder + "\\MSUpd.xml";
  // Without an existing file there is nothing to copy, and no backup is made.
  if (files.fileExists(policy)) files.copyFile(policy, folder + "\\MSUpd_OLD.xml");
  // The answer is stored untrimmed, with CRLF appended.
  files.writeText(policy, answer + "\r\n");
}

}  // namespace

std::string RegistrationQuery(const Run& run) {
  const AgentSettings& a = run.settings;
  // e.g. MemberID 1, SiteID 2, RegID 3 and Type 4 give "?mmid=1&sid=2&rid=3&rty=4".
  return std::string(endpoints::kQueryMemberId) + a.MemberID + endpoints::kQuerySiteId + a.SiteID +
         endpoints::kQueryRegId + a.RegID + endpoints::kQueryType + a.Type;
}

std::string RegistrationDocument(const Run& run) {
  const std::string& root = run.state.PostRootName;
  // e.g. root "wppatchstatus" and RegID "R" give <wppatchstatus><regid>R</regid></wppatchstatus>.
  return "<" + root + "><regid>" + run.settings.RegID + "</regid></" + root + ">";
}

std::unique_ptr<WebPostComponent> CreateWebPost(Run& run) {
  const AgentSettings& a = run.settings;
  Components& components = run.os.components();
  // setProxy runs on each call, before the component is created.
  components.setProxy(ProxySettings{a.ProxyIP, a.ProxyPort, a.ProxyUserName, a.ProxyPassword});
  return components.createWebPost();
}

void subReadXMLWebpost(Run& run, const std::string& name) {
  RunState& s = run.state;
  try {
    // Cleared first, so a missing configuration or entry leaves every field empty, which callers
    // take as no site.
    s.PostPrimarySite.clear();
    s.PostSecondarySite.clear();
    s.PostEncrypt.clear();
    s.PostPage.clear();
    s.PostRootName.clear();

    XmlDocument config;
    config.loadXml(s.WpConfigXml);
    // A configuration that fails to parse gives an empty document.
    if (config.childCount() == 0) return;
    const XmlNode entry = findPostEntry(config, name);
    if (entry.isNothing()) return;

    // Attributes are read by position: 0 page name, 1 extension, 2 root name, 4 scheme flag, 5/6
    // and 8/9 two host pairs, 7 pair selector, 10 encryption flag. A position past the end is
    // Nothing, and reading it raises; the handler logs it, and fields set earlier keep their
    // values.
    s.PostEncrypt = entry.attribute(10).text();
    s.PostRootName = entry.attribute(2).text();
    s.PostPage =
        endpoints::kPagePrefix + entry.attribute(0).text() + "." + entry.attribute(1).text();

    // Only "0" means http; any other value, empty included, gives https.
    const std::string scheme = entry.attribute(4).text() == "0" ? "http://" : "https://";
    // "0" picks hosts 5 and 6, any other value hosts 8 and 9.
    const bool firstSet = entry.attribute(7).text() == "0";
    const std::string primary = entry.attribute(firstSet ? 5 : 8).text();
    const std::string secondary = entry.attribute(firstSet ? 6 : 9).text();
    // A blank host leaves its site empty; the address is scheme, host, "/" and page.
    if (!trimBlanks(primary).empty()) s.PostPrimarySite = scheme + primary + "/" + s.PostPage;
    if (trimBlanks(secondary).empty()) return;
    s.PostSecondarySite = scheme + secondary + "/" + s.PostPage;
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModXML", "subReadXMLWebpost", e.number(), e.description());
  }
}

std::string fncXMLEncrypt(Run& run, const std::string& xml) {
  try {
    const std::string cipherText = run.os.components().createEnvelopeCipher()->encrypt(xml);
    const std::string& root = run.state.PostRootName;
    // The cipher text goes in a CDATA section under the post's root element; on failure the error
    // is logged and "" returned.
    return "<" + root + "><![CDATA[" + cipherText + "]]></" + root + ">";
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, "fncXMLEncrypt", e.number(), e.description());
    return "";
  }
}

bool fncWebPost(Run& run, const std::string& url) {
  constexpr char kProc[] = "fncWebPost";
  RunState& s = run.state;
  try {
    // A blank URL returns false, so WebPostMain goes on to the secondary site.
    if (trimBlanks(url).empty()) {
      WriteLog(run, kModule, kProc, "ERROR", "EMPTY URL");
      return false;
    }
    std::unique_ptr<WebPostComponent> post = CreateWebPost(run);
    WriteLog(run, kModule, kProc, "INFO", "Webposting for AutoPatchDeploy,Regid",
             run.settings.RegID,
             " Current date= ", FormatDate(run.os.clock().now(), "m/d/yyyy h:n:s"));
    std::string document = RegistrationDocument(run);
    WriteLog(run, kModule, kProc, "INFO", "XML String ", document);

    std::string address = url;
    // The address already carries the registration query, so the flag starts with "&".
    if (s.PostEncrypt == "1") {
      document = fncXMLEncrypt(run, document);
      address += endpoints::kQueryEncrypted;
    }
    // This post's error texts are its own; only the status reports keep theirs.
    std::string errorNumber;
    std::string errorDescription;
    std::string errorSource;
    s.PostReturnValue.clear();
    post->PostXMLString(document, false, address, "", "", s.PostReturnValue, errorNumber,
                        errorDescription, errorSource);
    // The component is released before the answer is stored and read.
    post.reset();

    WriteLog(run, kModule, kProc, "INFO", "Webpost URL", url);
    // Logs the document as sent, encrypted or not.
    WriteLog(run, kModule, kProc, "INFO", "Encrypted XML String", document);
    WriteLog(run, kModule, kProc, "INFO", "Return Value", s.PostReturnValue);
    const std::string answer = trimBlanks(s.PostReturnValue);
    // A blank answer or "0" means no policy, and the caller tries the next site.
    if (answer.empty() || answer == endpoints::kNoPolicyAnswer) return false;

    storePolicyDocument(run, s.PostReturnValue);
    ReadXMLforInstallSchedule(run);
    return true;
  } catch (const RuntimeError& e) {
    LogError(run, kModule, kProc, "Webposting RegID", e.number(), e.description());
    CloseAll(run);
  }
}

void WebPostMain(Run& run) {
  constexpr char kProc[] = "WebPostMain";
  RunState& s = run.state;
  try {
    subReadXMLWebpost(run, endpoints::kSchedulePost);
    const std::string query = RegistrationQuery(run);
    // The query is added only to a site that is set, so a missing site stays blank and fncWebPost
    // turns it down.
    const std::string primary = s.PostPrimarySite.empty() ? "" : s.PostPrimarySite + query;
    const std::string secondary = s.PostSecondarySite.empty() ? "" : s.PostSecondarySite + query;
    if (trimBlanks(primary).empty() && trimBlanks(secondary).empty()) {
      WriteLog(run, kModule, kProc, "INFO", "Primary and Secondary sites not found in XML");
      CloseAll(run);
    }
    // The secondary is posted to only when the primary gives no policy.
    if (fncWebPost(run, primary)) return;
    WriteLog(run, kModule, kProc, "INFO", "Webposting to Primary Site", primary);
    WriteLog(run, kModule, kProc, "INFO", "Now webposting to secondary site", secondary);
    if (fncWebPost(run, secondary)) return;
    WriteLog(run, kModule, kProc, "INFO", "Webposting RegID. Return Value", s.PostReturnValue);
    WriteLog(run, kModule, kProc, "INFO",
             "Configured for Never auto-deploy patches or none of the patches are selected for "
             "Auto Deployment");
    CloseAll(run);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, kProc, e.number(), e.description());
  }
}

}  // namespace zv
