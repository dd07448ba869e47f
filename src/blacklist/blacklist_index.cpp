/*
 * Answers the two blacklist lookups from indexes that are built once and reused until their source
 * changes. ContainmentIndex narrows the candidates by three-character pieces and then confirms
 * each with a plain search. PrefixedKeyIndex sorts every text that follows the prefix, so a key is
 * found by binary search. BlacklistIndex owns one of each and rebuilds the cob index when given
 * another document node. It rebuilds the entry index when the list's storage, size or prefix
 * differs.
 */
#include "blacklist/blacklist_index.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "util/text.h"

namespace zv {

namespace {

// Packs three lowered bytes into 24 bits, so "abc" gives 0x616263. Position at + 2 must lie inside
// the text.
uint32_t pieceAt(const std::string& lowered, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(lowered[at])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(lowered[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(lowered[at + 2]));
}

// The view points into lowered, so it is valid only while that string is neither changed nor
// moved.
std::string_view tailOf(const std::vector<std::string>& lowered,
                        const std::pair<uint32_t, uint32_t>& tail) {
  return std::string_view(lowered[tail.first]).substr(tail.second);
}

}  // namespace

bool inStrNoCase(const std::string& text, const std::string& part) {
  // The empty-text test makes an empty part match every text except an empty one.
  return !text.empty() && containsNoCase(text, part);
}

ContainmentIndex::ContainmentIndex(const std::vector<std::string>& texts) {
  lowered_.reserve(texts.size());
  for (const std::string& text : texts) lowered_.push_back(toLower(text));
  for (uint32_t i = 0; i < lowered_.size(); ++i) {
    const std::string& text = lowered_[i];
    for (size_t at = 0; at + 3 <= text.size(); ++at) {
      std::vector<uint32_t>& holders = pieces_[pieceAt(text, at)];
      // Positions grow with i, so comparing against the last holder keeps each list ascending and
      // free of repeats.
      if (holders.empty() || holders.back() != i) holders.push_back(i);
    }
  }
}

std::vector<uint32_t> ContainmentIndex::textsContaining(const std::string& part) const {
  const std::string wanted = toLower(part);
  std::vector<uint32_t> found;
  if (wanted.size() < 3) {
    // Too short to have a piece: every text is a candidate.
    for (uint32_t i = 0; i < lowered_.size(); ++i) {
      // Empty texts are skipped, which keeps inStrNoCase's rule even for an empty part.
      if (!lowered_[i].empty() && lowered_[i].find(wanted) != std::string::npos) found.push_back(i);
    }
    return found;
  }
  const std::vector<uint32_t>* fewest = nullptr;
  for (size_t at = 0; at + 3 <= wanted.size(); ++at) {
    const auto holders = pieces_.find(pieceAt(wanted, at));
    // If no text holds one of the pieces, no text can contain the part.
    if (holders == pieces_.end()) return found;
    if (fewest == nullptr || holders->second.size() < fewest->size()) fewest = &holders->second;
  }
  // Every text containing the part is in the shortest holder list, and that list is ascending, so
  // the result is too. The find drops texts that hold the pieces in another arrangement, such as
  // "abcxbcd" for "abcd".
  for (const uint32_t i : *fewest) {
    if (lowered_[i].find(wanted) != std::string::npos) found.push_back(i);
  }
  return found;
}

PrefixedKeyIndex::PrefixedKeyIndex(const std::vector<std::string>& entries,
                                   const std::string& prefix) {
  const std::string lowPrefix = toLower(prefix);
  for (const std::string& entry : entries) {
    std::string lowered = toLower(entry);
    // Every place, overlapping ones too: ",," occurs twice in ",,,".
    size_t at = lowered.find(lowPrefix);
    if (at == std::string::npos) continue;
    // The index is taken before the push, so it names this entry's place in lowered_.
    const auto index = static_cast<uint32_t>(lowered_.size());
    for (; at != std::string::npos; at = lowered.find(lowPrefix, at + 1)) {
      tails_.emplace_back(index, static_cast<uint32_t>(at + lowPrefix.size()));
    }
    lowered_.push_back(std::move(lowered));
  }
  std::sort(tails_.begin(), tails_.end(), [this](const auto& a, const auto& b) {
    return tailOf(lowered_, a) < tailOf(lowered_, b);
  });
}

bool PrefixedKeyIndex::anyContains(const std::string& key) const {
  const std::string wanted = toLower(key);
  const auto first = std::lower_bound(
      tails_.begin(), tails_.end(), std::string_view(wanted),
      [this](const auto& tail, std::string_view k) { return tailOf(lowered_, tail) < k; });
  // In sorted order, the first tail not below the key starts with it whenever any tail does. For
  // example, tails "kb123" and "kb200" with key "kb12" give "kb123", so the result is true.
  return first != tails_.end() && tailOf(lowered_, *first).substr(0, wanted.size()) == wanted;
}

std::vector<XmlNode> BlacklistIndex::cobsFor(const XmlDocument& document, const std::string& kb) {
  if (!cobsBuilt_ || cobDocument_ != document.node()) {
    cobDocument_ = document.node();
    cobs_.clear();
    cobsWithoutAttribute_.clear();
    std::vector<std::string> kbs;
    for (const XmlNode& cob : document.getElementsByTagName("cob")) {
      const XmlNode first = cob.attribute(0);
      // Such elements get an empty text, which ContainmentIndex never reports, and they are merged
      // back in below instead.
      if (first.isNothing()) cobsWithoutAttribute_.push_back(static_cast<uint32_t>(cobs_.size()));
      kbs.push_back(first.isNothing() ? std::string() : first.text());
      cobs_.push_back(cob);
    }
    cobKbs_ = ContainmentIndex(kbs);
    cobsBuilt_ = true;
  }
  const std::vector<uint32_t> containing = cobKbs_.textsContaining(kb);
  std::vector<uint32_t> positions;
  // Both lists are ascending and share no position, so merging them keeps document order without
  // repeats.
  std::merge(containing.begin(), containing.end(), cobsWithoutAttribute_.begin(),
             cobsWithoutAttribute_.end(), std::back_inserter(positions));
  std::vector<XmlNode> found;
  found.reserve(positions.size());
  for (const uint32_t i : positions) found.push_back(cobs_[i]);
  return found;
}

bool BlacklistIndex::entriesContain(const std::vector<std::string>& entries,
                                    const std::string& prefix, const std::string& kb) {
  // The list is recognised by its storage address and size, and the prefix is compared as text.
  if (!entriesBuilt_ || entriesData_ != entries.data() || entryCount_ != entries.size() ||
      entriesPrefix_ != prefix) {
    entries_ = PrefixedKeyIndex(entries, prefix);
    entriesData_ = entries.data();
    entryCount_ = entries.size();
    entriesPrefix_ = prefix;
    entriesBuilt_ = true;
  }
  return entries_.anyContains(kb);
}

}  // namespace zv
