/*
 * Reads machine.ini text into ServiceRecords and writes a service's state or a used-up fault back
 * into the file's bytes. listServices and findService go through readService, which takes the
 * state word from [Services] and then has readFaults split the [ServiceFaults] value on commas and
 * parse each item with readFault. Each fault keeps its offsets within that value, so withFaultUsed
 * can rewrite or remove just that item; the offsets fit only while the value is the one the record
 * was read from. Both edits go through editProfile and keep whatever followed the old value's
 * content.
 */
#include "platform/emulated/service_database.h"

#include <array>
#include <climits>

#include "platform/emulated/ini_text.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr char kServicesSection[] = "Services";
constexpr char kFaultsSection[] = "ServiceFaults";

// Index + 1 is the SERVICE_STATUS state number: "stopped" is 1, "running" 4, "paused" 7;
// stateNumber and serviceStateWord both depend on this order.
constexpr std::array<const char*, 7> kStateWords = {"stopped",  "startpend", "stoppend", "running",
                                                    "contpend", "pausepend", "paused"};

struct OpName {
  const char* word;
  ServiceOp op;
};
constexpr std::array<OpName, 5> kOpNames = {{{"open", ServiceOp::Open},
                                             {"start", ServiceOp::Start},
                                             {"stop", ServiceOp::Stop},
                                             {"pause", ServiceOp::Pause},
                                             {"continue", ServiceOp::Continue}}};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

// [begin, end) of `s` within [from, to) without the blanks around it.
void trimRange(std::string_view s, size_t& begin, size_t& end) {
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
}

// A value is its content, then blanks and a comment that machine.ini may carry after it; the
// comment is the person's, so a change keeps it.
struct Value {
  std::string content;
  std::string rest;
};

// Content ends at the first ';' and loses its surrounding blanks; rest starts right after the
// content. So "running  ; main" gives "running" and "  ; main", and content + rest restores the
// original spacing. Without ';', rest holds only the trailing blanks.
Value splitValue(std::string_view raw) {
  size_t begin = 0;
  size_t end = raw.find(';');
  if (end == std::string_view::npos) end = raw.size();
  trimRange(raw, begin, end);
  return {std::string(raw.substr(begin, end - begin)), std::string(raw.substr(end))};
}

std::optional<Value> readValue(std::string_view text, std::string_view section,
                               std::string_view key) {
  const std::optional<std::string_view> raw = findProfileValue(text, section, key);
  if (!raw) return std::nullopt;
  return splitValue(*raw);
}

// Decimal digits only, within int.
std::optional<int> readNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // Signs are refused. n is checked after each digit, so it is at most INT_MAX before the next
  // multiply and long long cannot overflow; "2147483648" fails at its last digit.
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    if (n > INT_MAX) return std::nullopt;
  }
  return static_cast<int>(n);
}

// Op words match without regard to case, so "Start" and "START" both give ServiceOp::Start.
std::optional<ServiceOp> readOp(std::string_view word) {
  for (const OpName& o : kOpNames) {
    if (equalsNoCase(std::string(word), o.word)) return o.op;
  }
  return std::nullopt;
}

// One "op:code" or "op:code*count" item at [begin, end) of `content`.
std::optional<ServiceFault> readFault(const std::string& content, size_t begin, size_t end) {
  const std::string_view item(content.data() + begin, end - begin);
  const size_t colon = item.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  size_t opBegin = 0;
  size_t opEnd = colon;
  trimRange(item, opBegin, opEnd);
  const std::optional<ServiceOp> op = readOp(item.substr(opBegin, opEnd - opBegin));
  if (!op) return std::nullopt;

  // The star is looked for only after the colon. "start:1053*2" gives code 1053 and remaining 2;
  // "open:5" leaves remaining at -1, failing every attempt.
  const size_t star = item.find('*', colon);
  size_t codeBegin = colon + 1;
  size_t codeEnd = star == std::string_view::npos ? item.size() : star;
  trimRange(item, codeBegin, codeEnd);
  const std::optional<int> code = readNumber(item.substr(codeBegin, codeEnd - codeBegin));
  // A failure that reports no error would read as a success with no reason.
  if (!code || *code == 0) return std::nullopt;

  // begin and end are offsets into the whole trimmed value, not into the item, so withFaultUsed
  // can find the item again.
  ServiceFault fault;
  fault.op = *op;
  fault.code = *code;
  fault.begin = begin;
  fault.end = end;
  if (star != std::string_view::npos) {
    size_t countBegin = star + 1;
    size_t countEnd = item.size();
    trimRange(item, countBegin, countEnd);
    const std::optional<int> count = readNumber(item.substr(countBegin, countEnd - countBegin));
    // A bad count rejects the item. A count of 0 is accepted, but activeFault never returns such a
    // fault.
    if (!count) return std::nullopt;
    fault.remaining = *count;
  }
  return fault;
}

void readFaults(std::string_view text, ServiceRecord& service) {
  const std::optional<Value> value = readValue(text, kFaultsSection, service.name);
  if (!value) return;
  const std::string& content = value->content;
  size_t from = 0;
  // The <= lets the piece after the last comma be read; for it comma becomes size(), and from =
  // size() + 1 ends the loop. Empty pieces, as in "open:5,,stop:2", are skipped.
  while (from <= content.size()) {
    size_t comma = content.find(',', from);
    if (comma == std::string::npos) comma = content.size();
    size_t begin = from;
    size_t end = comma;
    trimRange(content, begin, end);
    if (begin < end) {
      std::optional<ServiceFault> fault = readFault(content, begin, end);
      // One unreadable item discards every fault of the service and marks the list unreadable, so
      // a partial list is never kept.
      if (!fault) {
        service.faultsReadable = false;
        service.faults.clear();
        return;
      }
      service.faults.push_back(*fault);
    }
    from = comma + 1;
  }
}

uint32_t stateNumber(const std::string& word) {
  for (size_t i = 0; i < kStateWords.size(); ++i) {
    if (equalsNoCase(word, kStateWords[i])) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

ServiceRecord readService(std::string_view text, std::string_view name) {
  ServiceRecord service;
  service.name = std::string(name);
  const std::optional<Value> value = readValue(text, kServicesSection, name);
  // A service with no [Services] value, or an unknown word, gets state 0; its faults are read
  // either way.
  service.state = value ? stateNumber(value->content) : 0;
  readFaults(text, service);
  return service;
}

std::string edited(const std::string& bytes, const char* section, const std::string& key,
                   const std::string& value) {
  // When editProfile cannot make the change, the bytes come back untouched, so a failed edit
  // changes nothing.
  std::optional<std::string> changed = editProfile(bytes, section, key, value);
  if (!changed) return bytes;
  return std::move(*changed);
}

}  // namespace

const char* serviceStateWord(uint32_t state) {
  if (state < 1 || state > kStateWords.size()) return nullptr;
  return kStateWords[state - 1];
}

std::vector<ServiceRecord> listServices(std::string_view text) {
  std::vector<ServiceRecord> services;
  const std::optional<std::vector<std::string_view>> names =
      profileKeyNames(text, kServicesSection);
  if (!names) return services;
  for (std::string_view name : *names) {
    if (name.empty()) continue;
    // Names compare without regard to case, so "Spooler" after "spooler" is dropped; each check
    // scans the services kept so far.
    bool seen = false;
    for (const ServiceRecord& s : services) seen = seen || equalsNoCase(s.name, std::string(name));
    // Only the first of a name can be read, so only it exists.
    if (!seen) services.push_back(readService(text, name));
  }
  return services;
}

std::optional<ServiceRecord> findService(std::string_view text, std::string_view name) {
  const std::optional<std::vector<std::string_view>> names =
      profileKeyNames(text, kServicesSection);
  if (!names || name.empty()) return std::nullopt;
  for (std::string_view n : *names) {
    // The record takes the name as the file spells it, not as asked.
    if (equalsNoCase(std::string(n), std::string(name))) return readService(text, n);
  }
  return std::nullopt;
}

const ServiceFault* activeFault(const ServiceRecord& service, ServiceOp op) {
  for (const ServiceFault& f : service.faults) {
    // remaining -1 (every attempt) and any positive count make a fault active; 0 does not. The
    // first match in file order wins.
    if (f.op == op && f.remaining != 0) return &f;
  }
  return nullptr;
}

std::string withServiceState(const std::string& bytes, const ServiceRecord& service,
                             uint32_t state) {
  const std::string text = profileText(bytes);
  const std::optional<Value> value = readValue(text, kServicesSection, service.name);
  const char* word = serviceStateWord(state);
  // An unknown state leaves the file unchanged; otherwise only the state word is replaced and its
  // trailing comment kept.
  if (word == nullptr) return bytes;
  return edited(bytes, kServicesSection, service.name, word + (value ? value->rest : ""));
}

std::string withFaultUsed(const std::string& bytes, const ServiceRecord& service,
                          const ServiceFault& fault) {
  // A fault without a count fails every attempt and is never used up, so the file stays as it is.
  if (fault.remaining < 0) return bytes;
  const std::string text = profileText(bytes);
  const std::optional<Value> value = readValue(text, kFaultsSection, service.name);
  if (!value) return bytes;
  std::string content = value->content;
  // With 2 left, only the count is rewritten: "start:1053*2,open:5" becomes "start:1053*1,open:5".
  if (fault.remaining > 1) {
    const size_t star = content.find('*', fault.begin);
    size_t countBegin = star + 1;
    size_t countEnd = fault.end;
    trimRange(content, countBegin, countEnd);
    content.replace(countBegin, countEnd - countBegin, std::to_string(fault.remaining - 1));
  } else {
    // The item goes with the comma that joined it to its neighbour.
    size_t begin = fault.begin;
    size_t end = fault.end;
    // Followed by a comma, the item is erased through that comma and the blanks after it:
    // "start:1053*1, open:5" leaves "open:5". As the last item it takes the comma before it
    // instead: "open:5,start:1053*1" leaves "open:5". As the only item, the value becomes empty.
    const size_t next = content.find(',', end);
    if (next != std::string::npos) {
      end = next + 1;
      while (end < content.size() && isBlank(content[end])) ++end;
    } else {
      const size_t previous = content.rfind(',', begin);
      if (previous != std::string::npos) begin = previous;
    }
    content.erase(begin, end - begin);
  }
  return edited(bytes, kFaultsSection, service.name, content + value->rest);
}

}  // namespace zv
