#pragma once
// Posts to the data center: the page of a post name from the web-post configuration, the
// encrypted envelope, and the schedule request that fetches the policy document.
#include <memory>
#include <string>

#include "platform/components.h"
#include "run/run_state.h"

namespace zv {

// Resolves a post name to PostPrimarySite, PostSecondarySite, PostEncrypt, PostPage and
// PostRootName; all five are "" when the name is not configured.
void subReadXMLWebpost(Run& run, const std::string& name);
// The CDATA envelope of the cipher text of `xml`, under the current PostRootName; "" on error.
std::string fncXMLEncrypt(Run& run, const std::string& xml);
// Posts the registration to `url`; true when the answer was stored as MSUpd.xml and read.
bool fncWebPost(Run& run, const std::string& url);
// The schedule request, primary site then secondary; ends the run when neither answers.
void WebPostMain(Run& run);

// "?mmid=..&sid=..&rid=..&rty=..": the agent's identity, as read, without URL encoding.
std::string RegistrationQuery(const Run& run);
// "<R><regid>RegID</regid></R>" with R the current PostRootName.
std::string RegistrationDocument(const Run& run);
// A web-post component that goes through the agent's proxy when one is set.
std::unique_ptr<WebPostComponent> CreateWebPost(Run& run);

}  // namespace zv
