#pragma once
// A policy document whose "autopatchdeploy" children stand at the positions the program reads,
// with only the prerequisite and assessment items given; the rest are fillers.
#include <string>

namespace zv::test {

struct PrerequisitePolicy {
  std::string failAttemptLimit = "3";
  std::string retryDays = "7";
  std::string kbList = "KB1,";
  std::string assessmentMinutes = "90";
  const char* reassessLimit = "2";  // nullptr: no "AssAftrFailureThreshold" element
};

inline std::string policyXml(const PrerequisitePolicy& p) {
  std::string xml = "<?xml version=\"1.0\"?>\n<MSUpd>\n  <autopatchdeploy>\n";
  for (int i = 0; i < 23; ++i) {
    xml += "    <Item" + std::to_string(i) + ">0</Item" + std::to_string(i) + ">\n";
  }
  xml += "    <PreKBFailAttempts>" + p.failAttemptLimit + "</PreKBFailAttempts>\n";
  xml += "    <PreKBRetryDays>" + p.retryDays + "</PreKBRetryDays>\n";
  xml += "    <PreKBList>" + p.kbList + "</PreKBList>\n";
  xml += "    <AssessmentTimeLimit>" + p.assessmentMinutes + "</AssessmentTimeLimit>\n";
  if (p.reassessLimit != nullptr) {
    xml += "    <AssAftrFailureThreshold>" + std::string(p.reassessLimit) +
           "</AssAftrFailureThreshold>\n";
  } else {
    xml += "    <Item27>5</Item27>\n";
  }
  xml += "  </autopatchdeploy>\n</MSUpd>\n";
  return xml;
}

}  // namespace zv::test
