#pragma once
// <root>/requests.jsonl: one JSON object per request, appended as the request arrives (before any
// scripted delay), so a test that reads it after its client gave up still sees the request.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dcsim {

// A JSON string literal. Texts are ANSI bytes: bytes above 0x7F are written as \u00XX, so the
// line stays valid UTF-8 and each byte reads back as itself.
std::string jsonString(const std::string& bytes);

// {"name":value,...} from pairs whose values are already JSON.
std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& fields);

// The document inside a posted envelope: the text between the first "<![CDATA[" and the "]]>"
// after it, decrypted with the configuration cipher of `machine`. False with `error` set when the
// body holds no CDATA or the text does not decrypt.
bool openEnvelope(const std::string& body, const std::string& machine, std::string& document,
                  std::string& error);

class RequestLog {
 public:
  explicit RequestLog(std::string file) : file_(std::move(file)) {}
  // One write per line, so a reader never sees half a record.
  bool append(const std::string& line);

 private:
  std::string file_;
  std::mutex mutex_;
};

}  // namespace dcsim
