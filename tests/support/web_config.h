/*
 * Builds web-post configuration XML. Each Entry becomes one post element whose attributes a0 to
 * a10 are its fields in declaration order, with a3 fixed to POST. dataPostGroup wraps entries in a
 * named fod element holding a PR4 element, and webConfig puts one or more groups under a wpconfig
 * root with CRLF line ends.
 */
#pragma once
// Web-post configurations for tests: post entries by attribute position, in data-post groups.
#include <string>
#include <vector>

namespace zv::test {

// One post entry; attributes by position, as the lookup reads them.
struct Entry {
  // The defaults make a complete entry, so a test changes only the fields it checks.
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

  // Field values are spliced in unescaped, so each must be valid inside a double-quoted attribute.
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

// groups is raw XML, so a test can join several groups or use other markers before wrapping.
inline std::string webConfig(const std::string& groups) {
  return "<?xml version=\"1.0\"?>\r\n<wpconfig>" + groups + "</wpconfig>\r\n";
}

inline std::string webConfig(const std::vector<Entry>& entries) {
  return webConfig(dataPostGroup(entries));
}

}  // namespace zv::test
