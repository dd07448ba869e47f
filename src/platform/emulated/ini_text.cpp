#include "platform/emulated/ini_text.h"

#include <utility>

#include "util/codepage.h"
#include "util/text.h"

namespace zv {

namespace {

constexpr std::string_view kUtf16Bom = "\xFF\xFE";
constexpr std::string_view kCrLf = "\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool startsWithUtf16Bom(std::string_view bytes) { return bytes.substr(0, 2) == kUtf16Bom; }

// Content is [begin, end), its line break [end, next).
struct Line {
  size_t begin = 0;
  size_t end = 0;
  size_t next = 0;
};

// Lines end at CR LF, LF or CR; text after the last break is a line too.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  bool next(Line& line) {
    if (pos_ >= text_.size()) return false;
    line.begin = pos_;
    const size_t brk = text_.find_first_of(kCrLf, pos_);
    if (brk == std::string_view::npos) {
      line.end = line.next = text_.size();
    } else {
      line.end = brk;
      line.next = brk + 1;
      if (text_[brk] == '\r' && line.next < text_.size() && text_[line.next] == '\n') ++line.next;
    }
    pos_ = line.next;
    return true;
  }

  std::string_view content(const Line& line) const {
    return text_.substr(line.begin, line.end - line.begin);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

enum class Kind { kBlank, kSection, kComment, kKey, kOther };

struct Parsed {
  Kind kind = Kind::kBlank;
  std::string_view name;
  std::string_view value;  // untrimmed, after the first '='
  size_t equals = 0;       // position of that '=' in the line
};

Parsed parseLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i == line.size()) return {};
  if (line[i] == '[') {
    // The first ']' ends the name; without one the name runs to the end of the line.
    const std::string_view rest = line.substr(i + 1);
    return {Kind::kSection, trim(rest.substr(0, rest.find(']'))), {}, 0};
  }
  if (line[i] == ';') return {Kind::kComment, {}, {}, 0};
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {Kind::kOther, {}, {}, 0};
  return {Kind::kKey, trim(line.substr(0, eq)), line.substr(eq + 1), eq};
}

std::string_view readerValue(std::string_view raw) {
  std::string_view v = trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

// Replaces `length` characters of the text at `at` with `text`.
struct Splice {
  size_t at = 0;
  size_t length = 0;
  std::string text;
};

Splice removeLine(const Line& line) { return {line.begin, line.next - line.begin, {}}; }

// The new line goes on its own line right after `after`, ending with CR LF like every line
// Windows writes; a last line without a break gets one first.
Splice insertAfter(const Line& after, const std::string& newLine) {
  if (after.next > after.end) return {after.next, 0, newLine + "\r\n"};
  return {after.end, 0, "\r\n" + newLine + "\r\n"};
}

std::vector<Splice> planEdit(std::string_view text, std::string_view section,
                             const std::optional<std::string>& key,
                             const std::optional<std::string>& value) {
  Lines lines(text);
  Line line;
  std::optional<Line> header;
  std::vector<Line> keyLines;
  std::optional<Line> match;
  size_t matchEquals = 0;
  while (lines.next(line)) {
    const Parsed p = parseLine(lines.content(line));
    if (p.kind == Kind::kSection) {
      // Only the first section of that name is edited, as only it is read.
      if (header) break;
      if (sameName(p.name, section)) header = line;
      continue;
    }
    if (!header || p.kind != Kind::kKey) continue;
    keyLines.push_back(line);
    if (key && !match && sameName(p.name, *key)) {
      match = line;
      matchEquals = p.equals;
    }
  }

  std::vector<Splice> plan;
  if (!key) {
    // Comments, blank lines and lines without '=' stay: they may be a person's notes, and
    // Windows keeps at least the comments.
    if (!header) return plan;
    plan.push_back(removeLine(*header));
    for (const Line& k : keyLines) plan.push_back(removeLine(k));
    return plan;
  }
  if (!value) {
    if (match) plan.push_back(removeLine(*match));
    return plan;
  }
  if (match) {
    // Everything up to the '=' stays, so the key keeps its spelling in the file.
    const size_t from = match->begin + matchEquals + 1;
    plan.push_back({from, match->end - from, *value});
    return plan;
  }
  const std::string newLine = *key + "=" + *value;
  if (header) {
    plan.push_back(insertAfter(keyLines.empty() ? *header : keyLines.back(), newLine));
    return plan;
  }
  const bool endsWithBreak = text.empty() || text.back() == '\r' || text.back() == '\n';
  plan.push_back({text.size(), 0,
                  std::string(endsWithBreak ? "" : "\r\n") + "[" + std::string(section) + "]\r\n" +
                      newLine + "\r\n"});
  return plan;
}

}  // namespace

std::string profileText(std::string bytes) {
  if (!startsWithUtf16Bom(bytes)) return bytes;
  // A stray last byte of a truncated file is not a character; the conversion drops it.
  return utf16leToAnsi(bytes.substr(kUtf16Bom.size()));
}

std::optional<std::string_view> findProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
  Lines lines(text);
  Line line;
  bool inside = false;
  while (lines.next(line)) {
    const Parsed p = parseLine(lines.content(line));
    if (p.kind == Kind::kSection) {
      if (inside) return std::nullopt;
      inside = sameName(p.name, section);
    } else if (inside && p.kind == Kind::kKey && sameName(p.name, key)) {
      return readerValue(p.value);
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> profileSectionNames(std::string_view text) {
  std::vector<std::string_view> names;
  Lines lines(text);
  Line line;
  while (lines.next(line)) {
    const Parsed p = parseLine(lines.content(line));
    if (p.kind == Kind::kSection) names.push_back(p.name);
  }
  return names;
}

std::optional<std::vector<std::string_view>> profileKeyNames(std::string_view text,
                                                             std::string_view section) {
  std::optional<std::vector<std::string_view>> names;
  Lines lines(text);
  Line line;
  while (lines.next(line)) {
    const Parsed p = parseLine(lines.content(line));
    if (p.kind == Kind::kSection) {
      // Keys of later copies of the section are not listed, as they cannot be read either.
      if (names) break;
      if (sameName(p.name, section)) names.emplace();
    } else if (names && p.kind == Kind::kKey) {
      names->push_back(p.name);
    }
  }
  return names;
}

std::optional<std::string> editProfile(const std::string& bytes, std::string_view section,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& value) {
  // Offsets are planned on the ANSI text; in a UTF-16LE file each character is two bytes after
  // the BOM, so the plan maps back onto the original bytes and nothing else is re-encoded.
  const bool wide = startsWithUtf16Bom(bytes);
  const size_t base = wide ? kUtf16Bom.size() : 0;
  const size_t unit = wide ? 2 : 1;
  std::string decoded;
  if (wide) decoded = profileText(bytes);
  const std::string_view text = wide ? std::string_view(decoded) : std::string_view(bytes);

  const std::vector<Splice> plan = planEdit(text, section, key, value);
  if (plan.empty()) return std::nullopt;

  std::string out;
  out.reserve(bytes.size() + 64);
  size_t from = 0;
  for (const Splice& s : plan) {
    const size_t at = base + s.at * unit;
    out.append(bytes, from, at - from);
    out += wide ? ansiToUtf16le(s.text) : s.text;
    from = at + s.length * unit;
  }
  out.append(bytes, from);
  return out;
}

}  // namespace zv
