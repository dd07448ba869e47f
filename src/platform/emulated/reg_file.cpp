/*
 * Reads regedit export text into a RegTree of two hives and writes such a tree back as a REGEDIT4
 * file. parseRegFile checks the encoding (ANSI, or UTF-16LE after a byte-order mark) and the
 * header line, then Lines splits the text and Parser takes one line at a time. Key lines set the
 * key that later values go into. Hex data may span several lines, so it waits in Parser until it
 * is complete. Lines that cannot be used are recorded by number, and anything that will not
 * survive a rewrite sets the inexact flag. RegTreeKey keeps subkeys in a list with a
 * case-insensitive index into it, and keeps values in insertion order.
 */
#include "platform/emulated/reg_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string_view>
#include <utility>
#include <vector>

#include "util/codepage.h"
#include "util/text.h"

namespace zv {

namespace {

const char kHeaderV5[] = "Windows Registry Editor Version 5.00";
const char kHeaderV4[] = "REGEDIT4";
const char kMachineRoot[] = "HKEY_LOCAL_MACHINE";
const char kUserRoot[] = "HKEY_CURRENT_USER";
const char kClassesRoot[] = "HKEY_CLASSES_ROOT";
// HKEY_CLASSES_ROOT has no hive of its own: a [HKEY_CLASSES_ROOT\x] key is stored at
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes\x.
const char kClassesPath[] = "SOFTWARE\\Classes";
// regedit wraps hex data once a line has reached this many characters.
constexpr size_t kHexWrapColumn = 77;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The -1 for a non-hex character is the stop test in every digit loop below.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t skipBlanks(const std::string& s, size_t pos) {
  while (pos < s.size() && isBlank(s[pos])) ++pos;
  return pos;
}

// What may follow a complete value: nothing, or a ";" comment (which the tree does not keep).
bool restIsEmptyOrComment(const std::string& s, size_t pos, bool& inexact) {
  pos = skipBlanks(s, pos);
  if (pos == s.size()) return true;
  if (s[pos] != ';') return false;
  // A trailing comment is accepted, but the tree cannot keep it, so a rewrite would lose it.
  inexact = true;
  return true;
}

// Where the next `"` or `\` is, or the end.
size_t quoteOrBackslash(std::string_view s, size_t pos) {
  while (pos < s.size() && s[pos] != '"' && s[pos] != '\\') ++pos;
  return pos;
}

// A quoted name or text starting after its opening quote; `\\` and `\"` are the escapes, any
// other backslash stays as written. False when the closing quote is missing.
bool readQuoted(const std::string& s, size_t& pos, std::string& out) {
  out.clear();
  while (pos < s.size()) {
    const size_t special = quoteOrBackslash(s, pos);
    if (special == s.size()) break;
    out.append(s, pos, special - pos);
    pos = special;
    if (s[pos] == '"') {
      ++pos;
      return true;
    }
    if (pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) {
      out += s[pos + 1];
      pos += 2;
    } else {
      out += '\\';
      ++pos;
    }
  }
  // When the closing quote is missing, pos is left at the end so that no caller goes on reading in
  // the middle of the string.
  pos = s.size();
  return false;
}

// Comma-separated bytes of one line of hex data. `continues` is set when the line ends in "\".
bool readHexBytes(const std::string& s, size_t pos, std::string& out, bool& continues,
                  bool& inexact) {
  continues = false;
  for (;;) {
    pos = skipBlanks(s, pos);
    if (pos == s.size()) return true;
    if (s[pos] == '\\') {
      // A continuation backslash must be the last thing on the line; anything after it fails the
      // whole line.
      if (skipBlanks(s, pos + 1) != s.size()) return false;
      continues = true;
      return true;
    }
    if (s[pos] == ';') {
      inexact = true;
      return true;
    }
    const int hi = hexDigit(s[pos]);
    if (hi < 0) return false;
    int byte = hi;
    ++pos;
    // Each byte is one or two hex digits, so "a" reads as 0x0a. A third digit in a row, as in
    // "abc", fails the line.
    if (pos < s.size() && hexDigit(s[pos]) >= 0) {
      byte = byte * 16 + hexDigit(s[pos]);
      ++pos;
      if (pos < s.size() && hexDigit(s[pos]) >= 0) return false;
    }
    out += static_cast<char>(byte);
    pos = skipBlanks(s, pos);
    if (pos == s.size()) return true;
    if (s[pos] == ',') {
      ++pos;
      continue;
    }
    // After a byte only a comma, the end of the line or a comment may follow.
    return restIsEmptyOrComment(s, pos, inexact);
  }
}

// "HKEY_...\path" to a hive and a path below it; other roots are not kept by this store.
// `rest` is what follows the root name.
bool resolveRoot(const std::string& full, Hive& hive, std::string& path, std::string& rest) {
  // Without a backslash the whole string is the root and rest is empty, so "[HKEY_CURRENT_USER]"
  // names the hive itself.
  const size_t sep = full.find('\\');
  const std::string root = full.substr(0, sep);
  rest = sep == std::string::npos ? std::string() : full.substr(sep + 1);
  if (equalsNoCase(root, kMachineRoot)) {
    hive = Hive::LocalMachine;
    path = rest;
  } else if (equalsNoCase(root, kUserRoot)) {
    hive = Hive::CurrentUser;
    path = rest;
  } else if (equalsNoCase(root, kClassesRoot)) {
    // rest stays the part after the root name. The deletion check in keyLine uses it so that this
    // root cannot be deleted through the prefixed path.
    hive = Hive::LocalMachine;
    path = std::string(kClassesPath) + "\\" + rest;
  } else {
    return false;
  }
  return true;
}

// The lines of a text, ended by CR LF, LF or CR, one at a time.
class Lines {
 public:
  explicit Lines(const std::string& text) : text_(text) {}

  bool next(std::string& line) {
    if (pos_ >= text_.size()) return false;
    // With "a\r\nb" the first line is "a" and pos_ moves past both CR and LF. With "a\rb" a lone
    // CR ends "a", and the next call starts at "b".
    const std::string_view rest = std::string_view(text_).substr(pos_);
    const std::string_view untilLf = rest.substr(0, rest.find('\n'));
    const size_t cr = untilLf.find('\r');
    const std::string_view content = untilLf.substr(0, cr);
    line.assign(content);
    pos_ += content.size() + 1;
    if (cr != std::string_view::npos && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return true;
  }

 private:
  // Only a reference is held, so the text must outlive this object.
  const std::string& text_;
  size_t pos_ = 0;
};

// Tracks the key that values go into (current_) and one hex value waiting for continuation lines.
// finish must follow the last line, or a value still waiting is lost.
class Parser {
 public:
  Parser(RegFileContent& content, bool v5) : content_(content), v5_(v5) {}

  void line(const std::string& raw, int number) {
    const size_t start = skipBlanks(raw, 0);
    // A waiting hex value gets the first claim on a line; the line is read on its own only when
    // continueHex declines it.
    if (pending_) {
      if (continueHex(raw, start, number)) return;
    }
    if (start == raw.size()) return;
    // The copy is made only for an indented line; an unindented one is read in place.
    const std::string indented = start == 0 ? std::string() : raw.substr(start);
    const std::string& s = start == 0 ? raw : indented;
    if (s[0] == '[') {
      keyLine(s, number);
    } else if (s[0] == '"' || s[0] == '@') {
      valueLine(s, number);
    } else {
      ignore(number);  // comments (";") and anything else regedit does not know
    }
  }

  void finish() {
    // regedit sets what it has of hex data that the file ends in the middle of.
    if (pending_) commitHex();
  }

 private:
  struct PendingHex {
    std::string name;
    uint32_t type = 0;
    std::string bytes;
    std::vector<int> lines;
  };

  void ignore(int number) { content_.ignoredLines.push_back(number); }

  void keyLine(const std::string& s, int number) {
    // Values after an invalid key line are dropped rather than put into the key before it.
    current_ = nullptr;
    // rfind takes the last ']', so "[HKEY_CURRENT_USER\a]b]" names the key "a]b".
    const size_t close = s.rfind(']');
    if (close == std::string::npos) return ignore(number);
    // Text after the closing bracket is tolerated but would not survive a rewrite.
    if (skipBlanks(s, close + 1) != s.size()) content_.inexact = true;
    std::string body = s.substr(1, close - 1);
    const bool deletion = !body.empty() && body[0] == '-';
    if (deletion) body.erase(0, 1);
    Hive hive = Hive::LocalMachine;
    std::string path;
    std::string rest;
    if (!resolveRoot(body, hive, path, rest)) return ignore(number);
    // Beyond Windows' limits a key cannot exist: neither kept nor deleted.
    const std::vector<std::string> parts = keyPathParts(path);
    if (!isKeyPathWithinLimits(parts)) return ignore(number);
    if (deletion) {
      if (keyPathParts(rest).empty()) return ignore(number);  // a root cannot be deleted
      content_.tree.remove(hive, path);
      return;
    }
    // create makes any missing parents, so values land in this key even when its parents were
    // never listed.
    current_ = &content_.tree.create(hive, parts);
  }

  void valueLine(const std::string& s, int number) {
    std::string name;
    size_t pos = 1;
    // "@" names the default value, which has an empty name, and pos already stands past the "@".
    if (s[0] == '"' && !readQuoted(s, pos, name)) return ignore(number);
    pos = skipBlanks(s, pos);
    if (pos == s.size() || s[pos] != '=') return ignore(number);
    pos = skipBlanks(s, pos + 1);
    if (pos == s.size()) return ignore(number);
    const std::string data = s.substr(pos);

    bool inexact = false;
    if (data[0] == '"') {
      size_t p = 1;
      std::string text;
      if (!readQuoted(data, p, text) || !restIsEmptyOrComment(data, p, inexact)) {
        return ignore(number);
      }
      // REG_SZ data keeps its terminating NUL; isPlainText expects it when the value is written
      // back.
      text += '\0';
      return store(name, RegValue{reg::kSz, text}, {number}, inexact);
    }
    if (data[0] == '-') {
      if (!restIsEmptyOrComment(data, 1, inexact)) return ignore(number);
      // A deletion with no valid key in force is ignored rather than applied to an earlier key.
      if (current_ == nullptr) return ignore(number);
      current_->removeValue(name);
      if (inexact) content_.inexact = true;
      return;
    }
    if (startsWith(data, "dword:")) {
      size_t p = skipBlanks(data, 6);
      uint32_t v = 0;
      int digits = 0;
      // At most eight digits are accepted. "dword:0000001f" yields 31, and a ninth digit rejects
      // the line even though v has already wrapped.
      for (; p < data.size() && hexDigit(data[p]) >= 0; ++p, ++digits) {
        v = v * 16 + static_cast<uint32_t>(hexDigit(data[p]));
      }
      if (digits < 1 || digits > 8 || !restIsEmptyOrComment(data, p, inexact)) {
        return ignore(number);
      }
      return store(name, RegValue::dword(v), {number}, inexact);
    }
    uint32_t type = reg::kBinary;
    size_t p = 0;
    if (startsWith(data, "hex:")) {
      p = 4;
    } else if (startsWith(data, "hex(")) {
      uint64_t t = 0;
      p = 4;
      // Accumulation stops once the type passes 32 bits, so t cannot overflow. "hex(2):" gives
      // type 2, and "hex(100000000):" is ignored.
      for (; p < data.size() && hexDigit(data[p]) >= 0 && t <= 0xFFFFFFFFu; ++p) {
        t = t * 16 + static_cast<uint64_t>(hexDigit(data[p]));
      }
      if (p == 4 || t > 0xFFFFFFFFu || data.compare(p, 2, "):") != 0) return ignore(number);
      type = static_cast<uint32_t>(t);
      p += 2;
    } else {
      return ignore(number);
    }
    // The line numbers are collected so that every line of the value can be listed as ignored if
    // the value is dropped later.
    PendingHex hex{name, type, std::string(), {number}};
    bool continues = false;
    if (!readHexBytes(data, p, hex.bytes, continues, inexact)) return ignore(number);
    if (inexact) content_.inexact = true;
    pending_ = true;
    pendingHex_ = std::move(hex);
    // Data with no trailing backslash is complete on this line and is stored at once.
    if (!continues) commitHex();
  }

  // A line while hex data waits for its continuation. False when the line is not part of it
  // and is to be read on its own (the waiting value is dropped then).
  bool continueHex(const std::string& raw, size_t start, int number) {
    // A blank line ends waiting data in REGEDIT4. The data is dropped, and the blank line itself
    // is then skipped by line().
    if (start == raw.size()) {
      if (v5_) return true;  // v5 allows blank lines inside continued data
      dropHex();
      return false;
    }
    // Comment lines inside continued data are recorded as ignored without ending the value.
    if (raw[start] == ';') {
      ignore(number);
      return true;
    }
    // A line that does not start with a hex digit ends the data unfinished: the value is dropped,
    // and the line is read as a key or value line.
    if (hexDigit(raw[start]) < 0) {
      dropHex();
      return false;
    }
    pendingHex_.lines.push_back(number);
    bool continues = false;
    if (!readHexBytes(raw, start, pendingHex_.bytes, continues, content_.inexact)) {
      dropHex();
      // True even on failure: the malformed continuation line is not read a second time as a line
      // of its own.
      return true;
    }
    if (!continues) commitHex();
    return true;
  }

  void dropHex() {
    // Every line the dropped value spanned is recorded as ignored.
    for (int n : pendingHex_.lines) ignore(n);
    pending_ = false;
  }

  void commitHex() {
    pending_ = false;
    // exchange leaves pendingHex_ empty for the next value.
    PendingHex hex = std::exchange(pendingHex_, PendingHex{});
    RegValue value{hex.type, std::move(hex.bytes)};
    const bool text =
        value.type == reg::kSz || value.type == reg::kExpandSz || value.type == reg::kMultiSz;
    bool inexact = false;
    if (v5_ && text) {
      // v5 stores these as UTF-16LE; the ANSI API sees them converted.
      std::string ansi = utf16leToAnsi(value.data);
      // If converting back to UTF-16LE does not restore the bytes, some character had no ANSI
      // form.
      inexact = ansiToUtf16le(ansi) != value.data;
      value.data = std::move(ansi);
    }
    store(hex.name, std::move(value), hex.lines, inexact);
  }

  void store(const std::string& name, RegValue value, const std::vector<int>& lines, bool inexact) {
    // Values that follow an invalid or deleted key have nowhere to go, so their lines are recorded
    // as ignored.
    if (current_ == nullptr) {
      for (int n : lines) ignore(n);
      return;
    }
    current_->setValue(name, std::move(value));
    if (inexact) content_.inexact = true;
  }

  RegFileContent& content_;
  bool v5_;
  RegTreeKey* current_ = nullptr;
  bool pending_ = false;
  PendingHex pendingHex_;
};

// The inverse of readQuoted: every quote and backslash gets a backslash, so a"b\c becomes a\"b\\c.
void appendEscaped(std::string& out, std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    const size_t special = quoteOrBackslash(s, pos);
    out.append(s, pos, special - pos);
    if (special == s.size()) break;
    out += '\\';
    out += s[special];
    pos = special + 1;
  }
}

// A REG_SZ that a quoted string carries exactly: one NUL at the end and no line break.
bool isPlainText(const std::string& data) {
  if (data.empty() || data.back() != '\0') return false;
  // The first NUL, CR or LF must be the final NUL. "ab\0" passes, while "a\0b\0" and "a\nb\0" are
  // written as hex.
  return data.find_first_of(std::string("\0\r\n", 3)) == data.size() - 1;
}

void writeValue(std::string& out, const std::string& name, const RegValue& value) {
  const size_t lineStart = out.size();
  if (name.empty()) {
    out += "@=";
  } else {
    out += '"';
    appendEscaped(out, name);
    out += "\"=";
  }
  if (value.type == reg::kSz && isPlainText(value.data)) {
    out += '"';
    // The stored terminating NUL is left out; readQuoted's caller adds it back on reading.
    appendEscaped(out, std::string_view(value.data.data(), value.data.size() - 1));
    out += "\"\r\n";
    return;
  }
  char buf[32];
  // The bytes are read little-endian, so 1f 00 00 00 is written as dword:0000001f. A DWORD of any
  // other size falls through to hex(4).
  if (value.type == reg::kDword && value.data.size() == 4) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(value.data[i]);
    std::snprintf(buf, sizeof buf, "dword:%08x\r\n", v);
    out += buf;
    return;
  }
  if (value.type == reg::kBinary) {
    out += "hex:";
  } else {
    std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
    out += buf;
  }
  static const char kDigits[] = "0123456789abcdef";
  // column counts from the start of the line, name included. For "@=hex:" it starts at 6 and gains
  // 3 per byte, so the line wraps after the 24th byte, at column 78.
  size_t column = out.size() - lineStart;
  for (size_t i = 0; i < value.data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value.data[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
    // No comma follows the last byte, and a value with no bytes is written as just its prefix.
    if (i + 1 == value.data.size()) break;
    out += ',';
    column += 3;
    if (column >= kHexWrapColumn) {
      out += "\\\r\n  ";
      column = 2;
    }
  }
  out += "\r\n";
}

void writeKey(std::string& out, const std::string& path, const RegTreeKey& key) {
  // Each key is preceded by a blank line, as regedit writes them.
  out += "\r\n[";
  out += path;
  out += "]\r\n";
  for (const auto& [name, value] : key.values) writeValue(out, name, value);
}

// Each key after its parent, depth first. The walk keeps its own stack: however deep a tree
// nests, writing it costs no call stack.
void writeHive(std::string& out, const char* root, const RegTreeKey& hive) {
  // A hive is always there; its line is written only to carry values of its own.
  std::string path = root;
  if (!hive.values.empty()) writeKey(out, path, hive);
  // pathLength lets the one shared path string be cut back to the parent before a sibling's name
  // is appended.
  struct Level {
    const RegTreeKey* key;
    std::list<RegTreeKey>::const_iterator next;
    size_t pathLength;
  };
  std::vector<Level> levels{{&hive, hive.subkeys().begin(), path.size()}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.key->subkeys().end()) {
      levels.pop_back();
      continue;
    }
    // The post-increment advances the parent's iterator before the child is pushed, so the walk
    // resumes at the next sibling when it returns to this level.
    const RegTreeKey& sub = *level.next++;
    path.resize(level.pathLength);
    path += '\\';
    path += sub.name();
    writeKey(out, path, sub);
    levels.push_back({&sub, sub.subkeys().begin(), path.size()});
  }
}

// One template serves both the const and the non-const find. An empty path returns the hive
// itself.
template <typename Key>
Key* walk(Key& hive, const std::string& path) {
  Key* key = &hive;
  for (const std::string& part : keyPathParts(path)) {
    key = key->findSubkey(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}

}  // namespace

std::vector<std::string> keyPathParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= reads the final segment after the last backslash; the loop ends once start passes the
  // end.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool isKeyPathWithinLimits(const std::vector<std::string>& parts) {
  return parts.size() <= kMaxKeyDepth &&
         std::all_of(parts.begin(), parts.end(),
                     [](const std::string& part) { return part.size() <= kMaxKeyNameLength; });
}

// Hashing the lowered characters matches NoCaseEqual, so names that differ only in ASCII case fall
// into the same bucket.
size_t RegTreeKey::NoCaseHash::operator()(std::string_view s) const {
  uint64_t h = 14695981039346656037u;  // FNV-1a
  for (char c : s) {
    h ^= static_cast<unsigned char>(asciiLower(c));
    h *= 1099511628211u;
  }
  return static_cast<size_t>(h);
}

bool RegTreeKey::NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

RegTreeKey::~RegTreeKey() {
  // Subtrees are taken apart one key at a time: destroying them recursively would overflow the
  // stack on deep keys.
  std::list<RegTreeKey> doomed;
  doomed.splice(doomed.end(), subkeys_);
  while (!doomed.empty()) {
    // The front key's children are moved to the back before it is popped, so its own destructor
    // finds no subkeys left.
    doomed.splice(doomed.end(), doomed.front().subkeys_);
    doomed.pop_front();
  }
}

const RegTreeKey* RegTreeKey::findSubkey(std::string_view subkeyName) const {
  const auto found = index_.find(subkeyName);
  return found == index_.end() ? nullptr : &*found->second;
}

RegTreeKey* RegTreeKey::findSubkey(std::string_view subkeyName) {
  return const_cast<RegTreeKey*>(std::as_const(*this).findSubkey(subkeyName));
}

// Finds the subkey, or appends one, so an existing spelling of the name wins over the one asked
// for.
RegTreeKey& RegTreeKey::subkey(const std::string& subkeyName) {
  if (RegTreeKey* k = findSubkey(subkeyName)) return *k;
  const auto added = subkeys_.emplace(subkeys_.end(), subkeyName);
  // The index key is a view of the name stored in the list element; list elements never move, so
  // the view stays valid until the element is erased.
  index_.emplace(added->name_, added);
  return *added;
}

bool RegTreeKey::removeSubkey(std::string_view subkeyName) {
  const auto found = index_.find(subkeyName);
  if (found == index_.end()) return false;
  const auto key = found->second;
  index_.erase(found);  // before the name it views goes
  subkeys_.erase(key);
  return true;
}

// A linear search with the same ASCII case folding as the subkey index.
const RegValue* RegTreeKey::findValue(const std::string& valueName) const {
  for (const auto& [n, v] : values) {
    if (equalsNoCase(n, valueName)) return &v;
  }
  return nullptr;
}

void RegTreeKey::setValue(const std::string& valueName, RegValue value) {
  for (auto& [n, v] : values) {
    // Replacing keeps the value's position and its first spelling: setting "Foo" over "foo" keeps
    // "foo".
    if (equalsNoCase(n, valueName)) {
      v = std::move(value);
      return;
    }
  }
  values.emplace_back(valueName, std::move(value));
}

bool RegTreeKey::removeValue(const std::string& valueName) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (equalsNoCase(it->first, valueName)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

RegTree::RegTree() : machine_(kMachineRoot), user_(kUserRoot) {}

const RegTreeKey* RegTree::find(Hive h, const std::string& path) const {
  return walk(hive(h), path);
}

RegTreeKey* RegTree::find(Hive h, const std::string& path) { return walk(hive(h), path); }

RegTreeKey& RegTree::create(Hive h, const std::string& path) {
  return create(h, keyPathParts(path));
}

// No limit checks are made here; keyLine checks isKeyPathWithinLimits before it calls create.
RegTreeKey& RegTree::create(Hive h, const std::vector<std::string>& parts) {
  RegTreeKey* key = &hive(h);
  for (const std::string& part : parts) key = &key->subkey(part);
  return *key;
}

bool RegTree::remove(Hive h, const std::string& path) {
  std::vector<std::string> parts = keyPathParts(path);
  // An empty path would name the hive itself, which cannot be removed.
  if (parts.empty()) return false;
  // Copied, because pop_back destroys the element.
  const std::string last = parts.back();
  parts.pop_back();
  RegTreeKey* parent = &hive(h);
  for (const std::string& part : parts) {
    parent = parent->findSubkey(part);
    if (parent == nullptr) return false;
  }
  return parent->removeSubkey(last);
}

RegFileContent parseRegFile(const std::string& bytes) {
  RegFileContent content;
  // An empty file counts as readable, with an empty tree.
  if (bytes.empty()) {
    content.readable = true;
    return content;
  }
  std::string converted;
  const std::string* text = &bytes;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    const std::string body = bytes.substr(2);
    if (body.size() % 2 != 0) return content;  // cut in the middle of a character
    for (size_t i = 0; i < body.size(); i += 2) {
      // A NUL character makes a UTF-16 file unreadable, just as a NUL byte does an ANSI file
      // below.
      if (body[i] == '\0' && body[i + 1] == '\0') return content;
    }
    converted = utf16leToAnsi(body);
    content.inexact = ansiToUtf16le(converted) != body;
    text = &converted;
  } else if (bytes.find('\0') != std::string::npos) {
    return content;
  }
  Lines lines(*text);
  std::string line;
  if (!lines.next(line)) return content;
  // The header is compared exactly, with no trimming or case folding.
  const bool v5 = line == kHeaderV5;
  // REGEDIT4 inside a UTF-16 file: Wine reads it, Windows unconfirmed; we read it.
  if (!v5 && line != kHeaderV4) {
    // An unreadable file carries no inexact flag left over from the conversion.
    content.inexact = false;
    return content;
  }
  content.readable = true;
  Parser parser(content, v5);
  for (int number = 2; lines.next(line); ++number) parser.line(line, number);
  parser.finish();
  return content;
}

std::string writeRegFile(const RegTree& tree) {
  // The output is always REGEDIT4, machine hive first. Classes keys come out under
  // HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
  std::string out = std::string(kHeaderV4) + "\r\n";
  writeHive(out, kMachineRoot, tree.hive(Hive::LocalMachine));
  writeHive(out, kUserRoot, tree.hive(Hive::CurrentUser));
  out += "\r\n";
  return out;
}

bool isWritableRegName(const std::string& name) {
  // Lines splits text at CR and LF, and a NUL makes a file unreadable, so a name holding any of
  // them could not be read back.
  return name.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

}  // namespace zv
