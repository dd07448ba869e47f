#pragma once
// What the program sends to the data center, the download site and the gateway.

namespace zv::endpoints {

// Data-center pages: "tfr_" + post name + "." + the configured extension.
inline constexpr char kPagePrefix[] = "tfr_";
inline constexpr char kSchedulePost[] = "wppatchautopatchrule";
inline constexpr char kPartnerKbPost[] = "wppthmsbbllist";
inline constexpr char kPatchStatusPost[] = "wppatchstatus";
inline constexpr char kPatchStatusPage[] = "tfr_wppatchstatus.asp";

// The registration query and the encryption flag.
inline constexpr char kQueryMemberId[] = "?mmid=";
inline constexpr char kQuerySiteId[] = "&sid=";
inline constexpr char kQueryRegId[] = "&rid=";
inline constexpr char kQueryType[] = "&rty=";
inline constexpr char kQueryEncrypted[] = "&ec=256";
inline constexpr char kQueryEncryptedOnly[] = "?ec=256";

// Answers: "0" or nothing means no policy; "1"/"0" acknowledge a status post.
inline constexpr char kNoPolicyAnswer[] = "0";
inline constexpr char kAcknowledged[] = "1";
inline constexpr char kNotAcknowledged[] = "0";

// The DNS INI of the status post.
inline constexpr char kDnsIni[] = "Configuration\\qScriptDNS.ini";

// Download site: BlacklistBaseUrl + "/" + archive, fix tools under "/EXE/".
inline constexpr char kBlacklistArchive[] = "wblist.zip";
inline constexpr char kFixToolFolder[] = "/EXE/";

// Gateway: section "Download" of the agent INI.
inline constexpr char kGatewaySection[] = "Download";
inline constexpr char kGatewayBlacklistKey[] = "WBListDownload";
inline constexpr char kGatewayFixToolKey[] = "PMDownload";
inline constexpr char kBlacklistFile[] = "PatchBlacklist.txt";
inline constexpr char kConditionalBlacklistFile[] = "ConBlacklist.xml";
inline constexpr char kHexCodeFile[] = "PatchHexcode.txt";

}  // namespace zv::endpoints
