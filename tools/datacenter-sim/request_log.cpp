/*
 * Builds the request log's JSON lines and opens posted envelopes. jsonString and jsonObject
 * compose one record from field values the caller has already turned into JSON. openEnvelope cuts
 * the CDATA text out of a body and decrypts it in place. RequestLog::append writes each finished
 * line under the mutex.
 */
#include "request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/components/aes_config_cipher.h"
#include "platform/errors.h"

namespace dcsim {

std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u > 0x7e) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", u);
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out = "{";
  for (const auto& [name, value] : fields) {
    // A comma goes before every field but the first, since out holds only "{" until then.
    if (out.size() > 1) out += ",";
    out += jsonString(name) + ":" + value;
  }
  return out + "}";
}

bool openEnvelope(const std::string& body, const std::string& machine, std::string& document,
                  std::string& error) {
  const size_t open = body.find("<![CDATA[");
  // The search for "]]>" starts after the 9-character opener; a missing opener passes npos on, so
  // both cases fail through one test.
  const size_t close = open == std::string::npos ? open : body.find("]]>", open + 9);
  if (close == std::string::npos) {
    error = "no CDATA in the body";
    return false;
  }
  document = body.substr(open + 9, close - open - 9);
  try {
    zv::AesConfigCipher cipher(zv::configKeyPath(machine));
    cipher.DecryptData(document, static_cast<int32_t>(document.size() + 512));
  } catch (const zv::RuntimeError& e) {
    error = std::to_string(e.number()) + " " + e.description();
    document.clear();
    return false;
  }
  return true;
}

bool RequestLog::append(const std::string& line) {
  const std::string text = line + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  // The file is opened and closed for each line, and O_APPEND puts each write at the file's
  // current end.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n = -1;
  do {
    // The write is retried only when a signal interrupted it; a short write is not resumed and
    // makes the result false.
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(text.size());
}

}  // namespace dcsim
