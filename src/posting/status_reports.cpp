/*
 * Sends the two posts besides the schedule request, sharing the RunState post fields (sites,
 * encryption flag, error texts) with the schedule code. fncWebPostKB reads the partner KB entry
 * through subReadXMLWebpost, posts the registration document to the primary and then the secondary
 * site, and keeps the first non-blank answer in PartnerKbList. fncPatchStatusWebPost builds a
 * small status document, checks the LastDeployDate schedule value, and posts to the DNS INI
 * address up to three times until it gets "1" or "0". Both log a RuntimeError and return false.
 */
#include "posting/status_reports.h"

#include <memory>
#include <string>

#include "platform/errors.h"
#include "posting/dns_post_url.h"
#include "posting/endpoints.h"
#include "posting/web_post.h"
#include "run/activity_log.h"
#include "run/close_all.h"
#include "run/readers.h"
#include "util/text.h"

namespace zv {

namespace {

// The date of a stamp: the text before its first space; a stamp without one has none.
std::string dayOf(const std::string& stamp) {
  const size_t space = stamp.find(' ');
  // Two stamps without a space both give "", so they count as the same day.
  return space == std::string::npos ? "" : trimBlanks(stamp.substr(0, space));
}

std::string statusDocument(const RunState& s, bool reportDeployment, bool reportInterruption) {
  std::string xml = "<wppatchstatus>";
  // With both flags set, the document carries the deployment date and then the interruption date.
  if (reportDeployment) xml += "<deploymentdate>" + s.RunStartStamp + "</deploymentdate>";
  // An assessment cut short is not an interrupted deployment.
  if (!reportInterruption || s.AssessmentActive) {
    // e.g. deployment without interruption gives
    // <wppatchstatus><deploymentdate>stamp</deploymentdate><type>0</type></wppatchstatus>.
    xml += "<type>0</type>";
  } else {
    xml += "<interruptdate>" + s.InterruptStamp + "</interruptdate>";
  }
  return xml + "</wppatchstatus>";
}

}  // namespace

bool fncWebPostKB(Run& run) {
  constexpr char kModule[] = "modGenericWP";
  constexpr char kProc[] = "fncWebPostKB";
  RunState& s = run.state;
  try {
    // Created first, so the proxy settings are applied before anything is posted.
    std::unique_ptr<WebPostComponent> post = CreateWebPost(run);
    WriteLog(run, kModule, kProc, "INFO", "Webposting for KBArticle Regid", run.settings.RegID);
    // Must run before RegistrationDocument, which reads the PostRootName it sets, and before the
    // Site table, which reads the sites.
    subReadXMLWebpost(run, endpoints::kPartnerKbPost);
    const std::string plain = RegistrationDocument(run);

    // References into RunState, so each site is the address subReadXMLWebpost just wrote.
    struct Site {
      const std::string& address;
      const char* posting;
      const char* missing;
    };
    const Site sites[] = {
        {s.PostPrimarySite, "Webposting to Primary Site for Patches",
         "Primary Webpost URL not found"},
        {s.PostSecondarySite, "Webposting to Secondary Site  for Patches ",
         "Secondary Webpost URL not found"},
    };
    for (const Site& site : sites) {
      if (trimBlanks(site.address).empty()) {
        WriteLog(run, kModule, kProc, "INFO", site.missing);
        continue;
      }
      WriteLog(run, kModule, kProc, "INFO", site.posting, site.address);
      WriteLog(run, kModule, kProc, "INFO", "XMLString", plain);
      std::string body = plain;
      std::string address = site.address;
      // The site address has no query yet, so the flag starts with "?"; the cipher text is wrapped
      // again in a kPartnerKbPost element.
      if (s.PostEncrypt == "1") {
        body = std::string("<") + endpoints::kPartnerKbPost + ">" + fncXMLEncrypt(run, plain) +
               "</" + endpoints::kPartnerKbPost + ">";
        address += endpoints::kQueryEncryptedOnly;
      }
      std::string answer;
      // Error texts land in RunState, so the log after the loop shows the last site's error.
      post->PostXMLString(body, false, address, "", "", answer, s.PostErrorNumber,
                          s.PostErrorDescription, s.PostErrorSource);
      // Any text is the partner's list, "0" included.
      if (!trimBlanks(answer).empty()) {
        // The first answer ends the loop; the secondary is not tried.
        s.PartnerKbList = trimBlanks(answer);
        WriteLog(run, kModule, kProc, "INFO", "Return Value", s.PartnerKbList);
        return true;
      }
    }
    // Reached when both addresses are blank or no site answered.
    WriteLog(run, kModule, kProc, "ERROR", "Invalid Webpost for Patches at fncWebPostKB", "EMPTY");
    WriteLog(run, kModule, kProc, "ERROR", "Error Number", s.PostErrorNumber);
    WriteLog(run, kModule, kProc, "ERROR", "Error Source", s.PostErrorSource);
    WriteLog(run, kModule, kProc, "ERROR", "Error Description", s.PostErrorDescription);
    CloseAll(run);
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, kModule, kProc, e.number(), e.description());
    return false;
  }
}

bool fncPatchStatusWebPost(Run& run, bool& reportDeployment, bool& reportInterruption) {
  constexpr char kModule[] = "ModWebPost";
  constexpr char kProc[] = "fncPatchStatusWebPost";
  constexpr int kAttempts = 3;
  RunState& s = run.state;
  try {
    std::unique_ptr<WebPostComponent> post = CreateWebPost(run);
    if (!reportDeployment && !reportInterruption &&
        dayOf(ReadSchTime(run, "LastDeployDate")) == dayOf(s.RunStartStamp)) {
      return false;
    }
    // Written before posting, so a later call on the same day is skipped even if this post is not
    // acknowledged.
    WriteSchTime(run, "LastDeployDate", s.RunStartStamp);
    const std::string document = statusDocument(s, reportDeployment, reportInterruption);

    const std::string base = GetDnsPostUrl(run, endpoints::kPatchStatusPost);
    if (base.empty()) {
      WriteLog(run, kModule, kProc, "INFO",
               "wppatchstatus dns url not found on Primary not found.");
      WriteLog(run, kModule, kProc, "INFO", "Webpost URL .", "");
      return false;
    }
    const std::string address =
        trimBlanks(base + endpoints::kPatchStatusPage) + RegistrationQuery(run);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      // Cleared on each attempt so an earlier answer or error cannot count for this one.
      s.PostReturnValue.clear();
      s.PostErrorNumber.clear();
      s.PostErrorDescription.clear();
      s.PostErrorSource.clear();
      WriteLog(run, kModule, kProc, "INFO", address + " Attempt", std::to_string(attempt));
      WriteLog(run, kModule, kProc, "INFO", "XML String", document);
      std::string body = document;
      // The &ec=256 flag follows the registration query on each attempt, and the body is the
      // document as built.
      post->PostXMLString(body, false, address + endpoints::kQueryEncrypted, "", "",
                          s.PostReturnValue, s.PostErrorNumber, s.PostErrorDescription,
                          s.PostErrorSource);
      WriteLog(run, kModule, kProc, "INFO", "Return Value ", s.PostReturnValue);
      const std::string answer = trimBlanks(s.PostReturnValue);
      if (answer == endpoints::kAcknowledged) {
        WriteLog(run, kModule, kProc, "INFO", "Webpost Successful with Return Value", answer);
        return true;
      }
      // "0" is acknowledged as well; any other answer, blank included, is retried, and three
      // misses return false.
      if (answer == endpoints::kNotAcknowledged) {
        WriteLog(run, kModule, kProc, "INFO", "Webpost Successful with Return Value.", answer);
        return true;
      }
      WriteLog(run, kModule, kProc, "ERROR", "Webpost failed to " + address, s.PostErrorNumber,
               s.PostErrorDescription, s.PostErrorSource);
    }
    WriteLog(run, kModule, kProc, "INFO", "Webpost URL .", address);
    return false;
  } catch (const RuntimeError& e) {
    LogError(run, kModule, kProc, "fncPatchStatusWebPost.", e.number(), e.description());
    return false;
  }
}

}  // namespace zv
