#pragma once
// Lookups over the two blacklists for the checks of one deployment. A deployment checks every
// selected assessment line against every blacklist entry; scanning all entries for each line
// costs hundreds of times the reading of the files, so the entries are indexed once per run.
// The lookups answer exactly what the scans answer: containment anywhere in the text, letters
// compared without case.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/xml_dom.h"

namespace zv {

// InStr(1, text, part, vbTextCompare) > 0: an empty text contains nothing, an empty part is in
// every other text.
bool inStrNoCase(const std::string& text, const std::string& part);

// Which texts of a list contain a given part.
class ContainmentIndex {
 public:
  ContainmentIndex() = default;
  explicit ContainmentIndex(const std::vector<std::string>& texts);

  // Positions of the texts that contain `part`, ascending.
  std::vector<uint32_t> textsContaining(const std::string& part) const;

 private:
  std::vector<std::string> lowered_;
  // Each three-letter piece of a text, with the texts it occurs in (ascending, once each): a
  // text containing the part holds every piece of it.
  std::unordered_map<uint32_t, std::vector<uint32_t>> pieces_;
};

// Whether any entry contains one fixed prefix followed by a key, for many keys.
class PrefixedKeyIndex {
 public:
  PrefixedKeyIndex() = default;
  PrefixedKeyIndex(const std::vector<std::string>& entries, const std::string& prefix);

  bool anyContains(const std::string& key) const;

 private:
  // Entries holding the prefix, lowered; for every place the prefix occurs, what follows it,
  // sorted, so a key is contained after the prefix exactly when some tail starts with it.
  std::vector<std::string> lowered_;
  std::vector<std::pair<uint32_t, uint32_t>> tails_;  // entry, offset after the prefix
};

class BlacklistIndex {
 public:
  // The "cob" elements of `document` that can apply to `kb`, in document order: those whose
  // first attribute contains it, and those without any attribute (reading theirs raises, as it
  // would in a scan).
  std::vector<XmlNode> cobsFor(const XmlDocument& document, const std::string& kb);

  // Whether some entry contains `prefix` + `kb`.
  bool entriesContain(const std::vector<std::string>& entries, const std::string& prefix,
                      const std::string& kb);

 private:
  // What each lookup was built from; a different document, entry list or prefix rebuilds it.
  XmlNode cobDocument_;
  bool cobsBuilt_ = false;
  std::vector<XmlNode> cobs_;
  std::vector<uint32_t> cobsWithoutAttribute_;
  ContainmentIndex cobKbs_;

  const std::string* entriesData_ = nullptr;
  size_t entryCount_ = 0;
  std::string entriesPrefix_;
  bool entriesBuilt_ = false;
  PrefixedKeyIndex entries_;
};

}  // namespace zv
