#pragma once
// Everything one run's operations set for one another. Booleans start false, numbers 0,
// texts empty; each value belongs to the operation that sets it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xml_dom.h"
#include "util/date_time.h"

namespace zv {

class Platform;
class BlacklistIndex;

struct AgentSettings {
  std::string InstallationPath;  // always ends with "\" once read
  std::string RegID;
  std::string SiteID;
  std::string MemberID;
  std::string Type;
  std::string ProxyIP;
  std::string ProxyPort;
  std::string ProxyUserName;
  std::string ProxyPassword;
  std::string BlacklistBaseUrl;
};

struct RunState {
  // Start-up
  std::string RunCommand;
  std::string RunStartStamp;   // MM/DD/YYYY H:N:S
  std::string RunStartDigits;  // yyyymmddhhmmss
  DateTime RunStartTime;
  std::string LogFilePath;
  std::string SchPatchIniPath;

  // Working folders and configuration
  std::string AgentPatchLogPath;
  int32_t AgentPatchLogMark = 0;
  std::string WpConfigXml;

  // OS detection
  std::string OSName;
  std::string ServicePack;
  std::string AssessmentOSName;
  std::string AssessmentServicePack;

  // Policy and schedule
  std::string ScheduleVerdict;
  std::string LastScheduledWindow;
  std::string PolicyId;
  std::string PolicyMismatch;
  std::string ForceGateway;
  std::string SkipAssessmentEnabled;
  std::string SkipAssessmentThreshold;
  std::string DeployTillCurrent;
  bool ActionCenterFlag = false;
  int32_t DailyDeployLimit = 0;
  int16_t PreKBFailAttemptLimit = 0;
  int16_t PreKBRetryDays = 0;
  std::string ScheduleType;
  std::string MonthDateValue;
  std::string MonthWeekValue;
  std::string WeekdaySelection;
  std::string WindowStart;
  std::string WindowEnd;

  // Window
  std::string WindowStartStamp;
  std::string WindowEndStamp;
  DateTime WindowEndTime;
  int32_t WindowRemainingMs = 0;

  // Run gate
  bool CleanupOnClose = false;
  bool PolicyReadToday = false;
  bool ProceedTillCurrent = false;
  std::string GatePatchStatus;
  std::string GateLastDeployDate;
  std::string GateLastCurrentDate;
  int16_t GateDeployCount = 0;  // "DepCounter" as the gate found it

  // Assessment and closing loop
  int16_t ReassessLimit = 0;
  int32_t AssessmentTimeLimitMinutes = 0;
  bool PreKBChecked = false;  // the prerequisite KB fixes run before the first assessment only
  int16_t ReassessAttempts = 0;
  bool PatchDoctorRan = false;
  std::string CurrentActivity;
  // Fix tools: the entries of one pass, posted by the patch status report
  std::string HexcodeData;
  std::string GenericFailureEntry;
  std::string HexcodeStatus;
  std::string HexcodeDesc;
  bool AssessmentActive = false;
  bool DeploymentStarted = false;
  bool DeploymentInterrupted = false;
  std::string InterruptStamp;
  bool AssessmentTimedOut = false;
  std::string HexCode;
  std::string PartnerKbList;

  // Post target of the last resolved post name, and the results of the last post
  std::string PostPrimarySite;
  std::string PostSecondarySite;
  std::string PostEncrypt;
  std::string PostPage;
  std::string PostRootName;
  std::string PostReturnValue;
  std::string PostErrorNumber;
  std::string PostErrorDescription;
  std::string PostErrorSource;

  // The policy node and assessment line being examined, for the blacklist checks
  std::string CurrentClassification;
  std::string ListMode;
  std::string PatchArticleId;
  int32_t PatchReleaseNumber = 0;  // YYYYMMDD
  XmlDocument ConditionalBlacklist;
  bool RebootRequiredFlag = false;

  // Blacklists
  std::vector<std::string> BlacklistEntries;
  int32_t BlacklistReleaseNumber = 0;  // YYYYMMDD
  // Lookups over the two blacklists, built on first use in a run.
  std::shared_ptr<BlacklistIndex> BlacklistLookup;

  // Automatic Updates keys
  std::string AutoUpdateKey;
  std::string SecurityCenterKey;
  std::string WuServiceKey;
  // The Windows Update service's "Start" value as text, trimmed.
  std::string WuServiceStartType;
};

struct Run {
  RunState state;
  AgentSettings settings;
  Platform& os;

  explicit Run(Platform& platform) : os(platform) {}
};

}  // namespace zv
