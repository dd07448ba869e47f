/*
 * Reads the Windows Update log found beside the system directory. Each line whose stamp falls in a
 * given period becomes a "#@@#"-separated record, which goes to the caller's sink and to the
 * activity log. Lines are split on tabs into exactly six fields, cleaned of line breaks, NULs and
 * single quotes, and cut to fixed widths. Each message is also searched for a result code, and the
 * last code found is kept in RunState's HexCode. fncGetSysDir supplies the folder and
 * ExtractLogHexCode supplies the codes. Dates are tried with a fixed-format reader before the
 * general one.
 */
#include "engine/wu_log_scan.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "platform/errors.h"
#include "platform/platform.h"
#include "run/activity_log.h"
#include "util/text.h"
#include "util/vb_convert.h"

namespace zv {

namespace {

constexpr char kModule[] = "ModComman";
constexpr char kLogName[] = "WindowsUpdate.log";
constexpr char kRecordSeparator[] = "#@@#";
constexpr int kLineFields = 6;  // date, time, process id, thread id, component, text

// A line's bytes as the record sees them: line breaks and NULs are blanks, and a single quote
// would end the text where the data center stores it.
std::string cleaned(std::string_view field) {
  std::string out(field);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') {
      c = ' ';
    } else if (c == '\'') {
      c = '`';
    }
  }
  // Trimming comes after replacement, so blanks that were line breaks or NULs at either end are
  // removed too.
  return trimBlanks(out);
}

std::string_view trimmedView(std::string_view v) {
  // CR, LF and NUL count as blanks: they are blanks by the time the field is trimmed.
  const auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

// Reads `count` digits starting at `pos`. For example, "2026-03-02" at pos 5, count 2 gives 3. It
// fails past the end or on a non-digit, and on failure `out` may hold a partial value.
bool digitsAt(std::string_view v, size_t pos, size_t count, int& out) {
  if (pos + count > v.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (v[i] < '0' || v[i] > '9') return false;
    out = out * 10 + (v[i] - '0');
  }
  return true;
}

// The common "2026-03-02" and "10:00:01" without the general date reader; anything else, or a
// value out of range, is left to it.
bool quickDateTime(std::string_view date, std::string_view time, DateTime& out) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  if (!digitsAt(date, 0, 4, out.year) || !digitsAt(date, 5, 2, out.month) ||
      !digitsAt(date, 8, 2, out.day)) {
    return false;
  }
  // "9:05:07" has 7 characters, so the hour has one digit. "10:00:01" has 8, so it has two. Any
  // other length fails the next test.
  const size_t hourDigits = time.size() == 8 ? 2 : 1;
  if (time.size() != hourDigits + 6 || time[hourDigits] != ':' || time[hourDigits + 3] != ':') {
    return false;
  }
  if (!digitsAt(time, 0, hourDigits, out.hour) || !digitsAt(time, hourDigits + 1, 2, out.minute) ||
      !digitsAt(time, hourDigits + 4, 2, out.second)) {
    return false;
  }
  // Years below 100 and out-of-range parts fall back to the general reader in lineTime.
  return out.year >= 100 && isValidDate(out.year, out.month, out.day) && out.hour < 24 &&
         out.minute < 60 && out.second < 60;
}

bool lineTime(std::string_view date, std::string_view time, DateTime& out) {
  date = trimmedView(date);
  time = trimmedView(time);
  if (quickDateTime(date, time, out)) return true;
  // The fallback joins the cleaned date and time with a single space.
  const std::string text = cleaned(date) + " " + cleaned(time);
  // A line whose stamp is not a date cannot lie in the period.
  if (!IsDate(text)) return false;
  out = CDate(text);
  return true;
}

std::string left(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// For example, "C:\Windows\system32\" becomes "C:\Windows". A path without any backslash becomes
// "".
std::string parentFolder(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

std::string fncGetSysDir(Run& run) {
  try {
    std::string folder = run.os.system().systemDirectory();
    // GetSystemDirectory into a buffer of 255 characters.
    if (folder.size() > 255) folder.resize(255);
    folder += "\\";
    WriteLog(run, kModule, "fncGetSysDir", "INFO", "System folder located", folder);
    return folder;
  } catch (const RuntimeError& e) {
    LogError(run, kModule, "fncGetSysDir", "Retriving Windows Directory", e.number(),
             e.description());
    // On failure the folder is "", and ScanWindowsLog then returns early only if folderExists
    // rejects it.
    return "";
  }
}

std::string ExtractLogHexCode(Run& run, const std::string& text) {
  try {
    const std::string upper = toUpper(text);
    // The text is upper-cased, so the markers, "hr=" and "0x" are matched regardless of case.
    if (upper.find("FATAL:") == std::string::npos && upper.find("WARNING:") == std::string::npos) {
      return "";
    }
    std::string code;
    const size_t hr = upper.find("HR=");
    if (hr != std::string::npos) {
      // Everything after "HR=" is taken. For example, "warning: x hr=0x1234abcd" gives
      // "0X1234ABCD", and after "0X" is removed and the text is cut to 8 characters this becomes
      // "1234ABCD".
      code = upper.substr(hr + 3);
    } else {
      // Without "hr=" only a warning that does not open the text and ends in "= 0x..." names
      // its code.
      const size_t equals = upper.find("= 0X");
      const size_t warning = upper.find("WARNING:");
      const bool warned = warning != std::string::npos && warning > 0;
      if (equals == std::string::npos || equals == 0 || !warned ||
          upper.find("FATAL:") != std::string::npos) {
        return "";
      }
      // The code is taken after the last "= 0X", and any further "= 0X" in it is removed.
      code = replaceAll(upper.substr(upper.rfind("= 0X") + 4), "= 0X", "");
    }
    // Every "0X" is removed before the cut, not just the leading one.
    code = left(replaceAll(code, "0X", ""), 8);
    // For example, "hr=0x0000 and more" gives "0000 AND" after the cut, which the "AND" test
    // rejects (its space would also fail the alphanumeric test). A code of eight zeros is rejected
    // as naming nothing.
    if (code.empty() || code == "00000000" || !isAsciiAlnumOnly(code) ||
        code.find("AND") != std::string::npos) {
      return "";
    }
    return code;
  } catch (const RuntimeError& e) {
    LogErrorNumber(run, "ModDownload", "GetHexode", e.number(), e.description());
  } catch (const std::exception& e) {
    LogErrorNumber(run, "ModDownload", "GetHexode", err::kInvalidCall, e.what());
  }
  return "";
}

bool ScanWindowsLog(Run& run, const std::string& text, const DateTime& periodStart,
                    const DateTime& periodEnd, const RecordSink& writeRecord) {
  WriteLog(run, kModule, "ScanWindowsLog", "INFO", "Reading Windows Update Log");
  const std::string systemFolder = fncGetSysDir(run);
  WriteLog(run, kModule, "ScanWindowsLog", "INFO", "Successfully found Windows System Directory");

  Files& files = run.os.files();
  // Both early exits return false, the same as a completed scan.
  if (!files.folderExists(systemFolder)) return false;
  const std::string logPath = parentFolder(systemFolder) + "\\" + kLogName;
  if (!files.fileExists(logPath)) return false;

  // Fields of every record that do not come from the line.
  const std::string head = std::string("0") + kRecordSeparator + run.settings.RegID +
                           kRecordSeparator + text + kRecordSeparator + run.state.RunStartStamp +
                           kRecordSeparator + "getdate()" + kRecordSeparator +
                           (toUpper(run.state.RunCommand) == "DIRUZI" ? "0" : "1") +
                           kRecordSeparator + "0" + kRecordSeparator;

  bool firstLine = true;
  bool started = false;
  files.forEachLine(logPath, [&](const std::string& line) {
    // The first line of the log is never turned into a record; it only marks the start of reading.
    if (firstLine) {
      firstLine = false;
      WriteLog(run, kModule, "ScanWindowsLog", "INFO", "Started Reading", logPath);
      started = true;
      return true;
    }
    if (line.empty()) return true;

    std::string_view fields[kLineFields];
    size_t begin = 0;
    int count = 0;
    while (true) {
      // The line is split on tabs in place, without copying fields.
      const void* tab = std::memchr(line.data() + begin, '\t', line.size() - begin);
      const size_t end = tab == nullptr ? line.size() : static_cast<const char*>(tab) - line.data();
      // A line with more than six fields is skipped as soon as the seventh is found.
      if (count == kLineFields) return true;  // a seventh field
      fields[count++] = std::string_view(line).substr(begin, end - begin);
      if (tab == nullptr) break;
      begin = end + 1;
    }
    // A line with fewer than six fields is also skipped.
    if (count != kLineFields) return true;

    std::string_view time = fields[1];
    size_t colons = 0;
    for (char c : time) colons += c == ':' ? 1 : 0;
    // Only a time with more than two colons is cut at its last colon. For example, "10:00:01:123"
    // becomes "10:00:01".
    if (colons > 2) time = time.substr(0, time.rfind(':'));  // milliseconds

    DateTime at;
    // Both ends of the period are inclusive. Lines with unreadable stamps are skipped.
    if (!lineTime(fields[0], time, at) || at < periodStart || at > periodEnd) return true;

    const std::string message = cleaned(fields[5]);
    // Record layout after the shared head: the general date, then component (249 characters),
    // thread id (49), process id (49), message (999), and a closing "2".
    const std::string record = head + formatGeneralDate(at) + kRecordSeparator +
                               left(cleaned(fields[4]), 249) + kRecordSeparator +
                               left(cleaned(fields[3]), 49) + kRecordSeparator +
                               left(cleaned(fields[2]), 49) + kRecordSeparator +
                               left(message, 999) + kRecordSeparator + "2";
    const std::string code = ExtractLogHexCode(run, message);
    // Each later line's code overwrites HexCode, so the last code found in the period is the one
    // kept.
    if (!code.empty() && isAsciiAlnumOnly(code)) run.state.HexCode = code;
    WriteLog(run, kModule, "ScanWindowsLog", "INFO", record);
    writeRecord(record);
    return true;
  });
  // An empty log has no first line to drop.
  if (!started) WriteLog(run, kModule, "ScanWindowsLog", "INFO", "Started Reading", logPath);
  WriteLog(run, kModule, "ScanWindowsLog", "INFO", "Ended Reading", logPath);
  return false;
}

}  // namespace zv
