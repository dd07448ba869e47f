#pragma once
// Web-post configurations, log lookups and the end of a run, for the posting tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/temp_machine.h"

namespace zv::test {

// One post entry; attributes by position, as the lookup reads them.
struct Entry {
  std::string name = "wppatchautopatchrule";
  std::string ext = "asp";
  std::string root = "wppatchautopatchrule";
  std::string scheme = "0";
  std::string site1 = "dc1.example:8080";
  std::string site2 = "dc2.example";
  std::string siteSet = "0";
  std::string alt1 = "alt1.example";
  std::string alt2 = "alt2.example";
  std::string encrypt = "0";

  std::string xml() const {
    return "<post a0=\"" + name + "\" a1=\"" + ext + "\" a2=\"" + root + "\" a3=\"POST\" a4=\"" +
           scheme + "\" a5=\"" + site1 + "\" a6=\"" + site2 + "\" a7=\"" + siteSet + "\" a8=\"" +
           alt1 + "\" a9=\"" + alt2 + "\" a10=\"" + encrypt + "\"/>";
  }
};

inline std::string dataPostGroup(const std::vector<Entry>& entries,
                                 const std::string& marker = "NDATAPOST") {
  std::string xml = "<fod name=\"" + marker + "\"><PR4>";
  for (const Entry& e : entries) xml += e.xml();
  return xml + "</PR4></fod>";
}

inline std::string webConfig(const std::string& groups) {
  return "<?xml version=\"1.0\"?>\r\n<wpconfig>" + groups + "</wpconfig>\r\n";
}

inline std::string webConfig(const std::vector<Entry>& entries) {
  return webConfig(dataPostGroup(entries));
}

// Runs `step` and tells whether it ended the run.
inline bool endsRun(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunEnded&) {
    return true;
  }
  return false;
}

inline std::vector<std::string> messages(TempMachine& m) {
  std::vector<std::string> out;
  for (const auto& r : m.logRecords()) out.push_back(r.at(3));
  return out;
}

// The first record with this message; an empty record when there is none.
inline std::vector<std::string> record(TempMachine& m, const std::string& message) {
  for (const auto& r : m.logRecords()) {
    if (r.at(3) == message) {
      std::vector<std::string> padded = r;
      padded.resize(7);
      return padded;
    }
  }
  ADD_FAILURE() << "no record \"" << message << "\"";
  return std::vector<std::string>(7);
}

}  // namespace zv::test
