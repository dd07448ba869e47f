/*
 * Tests ProfileFiles, which reads and writes Windows-style INI files on host files. getString
 * returns a value, a key list or a section list into a bounded buffer, falling back to a default.
 * writeString sets or deletes keys and sections by editing only the lines it changes. Rows reset
 * lastError_, which the error callback fills, and compare results through visible() so NULs and
 * control bytes show. The fixture's instance passes paths through unchanged. Other instances add a
 * throwing path mapper or a zero lock wait. Later tests cover UTF-16 files, damaged content,
 * unusable paths, concurrent writers, killed writers' temporary files, and a lock that is held.
 */
#include "platform/emulated/profile_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/emulated/atomic_file.h"
#include "support/temp_folder.h"
#include "util/codepage.h"
#include "util/errors.h"

namespace zv {
namespace {

using namespace std::string_literals;
using Opt = std::optional<std::string>;

// Codes the error callback is expected to report, named as the tests use them. kMoreData marks a
// result cut to fit its buffer.
constexpr int kSuccess = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kInvalidName = 123;
constexpr int kMoreData = 234;

// Marker at the start of a UTF-16 little-endian file. The reader detects it and the writer keeps
// it.
const std::string kBom = "\xFF\xFE";

// Builds UTF-16LE bytes from code-page text for the wide-file tests.
std::string wide(const std::string& ansi) { return ansiToUtf16le(ansi); }

// Shows NULs and control bytes so a failing row reads plainly.
std::string visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\0') {
      out += "\\0";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

class ProfileFilesTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, and TearDown removes it along with everything written
  // into it.
  void SetUp() override { dir_ = test::makeTempFolder("zv-profile"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void put(const std::string& file, const std::string& bytes) {
    // The file is written in binary mode and truncated, so CR LF pairs, NULs and an existing
    // longer file cannot alter the bytes on disk.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::optional<std::string> contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Returns nullopt when the file cannot be opened, so tests can tell a missing file from an
    // empty one.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Starts at -1, which matches none of the checked codes, so a call that reports nothing is
  // caught.
  int lastError_ = -1;
  // Maps each path to itself, so tests pass host paths straight through. It is declared after
  // lastError_, which its callback writes.
  ProfileFiles profiles_{[](const std::string& p) { return p; },
                         [this](int code) { lastError_ = code; }};
  std::string dir_;
};

// One read row. size is the buffer size including the final NUL, and expected holds embedded NULs
// for list results.
struct ReadCase {
  const char* name;
  Opt section;
  Opt key;
  std::string def;
  size_t size;
  std::string expected;  // the buffer up to the returned count
  int error;
};

TEST_F(ProfileFilesTest, WorkedExampleReadsAsWindowsDoes) {
  const std::string file = path("example.ini");
  // The file tests several rules at once: a key before any section, a header with blanks and
  // trailing text, a comment, repeated and quoted keys, a line without '=', a value with a second
  // '=', and a second section whose name differs only in case.
  put(file,
      "junk=before-any-section\r\n"
      "  [ Sect ] trailing text\r\n"
      "; comment=1\r\n"
      " Key1 =  value one\r\n"
      "key1=second\r\n"
      "KEY2=\"  quoted  \"\r\n"
      "k3='single'\r\n"
      "k4=\"mismatch'\r\n"
      "lonely line\r\n"
      "k5=a=b\r\n"
      "[sect]\r\n"
      "key6=in duplicate section\r\n");
  // key6 sits in the second [sect], and only the first is searched, so the default "dflt  " comes
  // back trimmed to "dflt". A size of 5 leaves 4 characters plus the NUL, so "value one" is cut to
  // "valu" with kMoreData.
  const ReadCase cases[] = {
      {"first of duplicate keys", "sect", "key1", "d", 260, "value one", kSuccess},
      {"quotes go, inner blanks stay", "SECT", "KEY2", "d", 260, "  quoted  ", kSuccess},
      {"single quotes", "sect", "k3", "d", 260, "single", kSuccess},
      {"mismatched quotes stay", "sect", "k4", "d", 260, "\"mismatch'", kSuccess},
      {"later '=' belong to the value", "sect", "k5", "d", 260, "a=b", kSuccess},
      {"only the first section searched", "sect", "key6", "dflt  ", 260, "dflt", kFileNotFound},
      {"lines before any section", "sect", "junk", "d", 260, "d", kFileNotFound},
      {"key list", "sect", std::nullopt, "d", 260, "Key1\0key1\0KEY2\0k3\0k4\0k5\0"s, kSuccess},
      {"section list", std::nullopt, std::nullopt, "d", 260, "Sect\0sect\0"s, kSuccess},
      {"truncated value", "sect", "key1", "d", 5, "valu", kMoreData},
  };
  // SCOPED_TRACE adds the row name to every failure message inside the loop.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    lastError_ = -1;
    EXPECT_EQ(visible(profiles_.getString(c.section, c.key, c.def, c.size, file)),
              visible(c.expected));
    EXPECT_EQ(lastError_, c.error);
  }
}

struct RuleCase {
  const char* name;
  Opt content;  // no file at all when absent
  Opt section;
  Opt key;
  std::string def;
  size_t size;
  std::string expected;
  int error;
};

TEST_F(ProfileFilesTest, ReaderRules) {
  // name3 has no '=', so the key-list rows expect it to be skipped.
  const std::string keys = "[section1]\r\nname1=val1\r\nname2=\"val2\"\r\nname3\r\nname4=a\r\n";
  // For "section list cut", size 16 holds "section1\0" (9 bytes) and "secti" (5 bytes), plus a NUL
  // for the cut name and a final NUL. That returns 14 with kMoreData, and "key list cut" adds up
  // the same way. The BOM row fails because the UTF-8 marker bytes come before the first '['.
  const RuleCase cases[] = {
      {"caller names lose spaces", "[s]\r\nk=v\r\n", "  s ", " K  ", "d", 260, "v", kSuccess},
      {"caller tab is part of the name", "[s]\r\nk=v\r\n", "\ts", "k", "d", 260, "d",
       kFileNotFound},
      {"'#' is no comment", "[s]\r\n#k=v\r\n", "s", "#k", "d", 260, "v", kSuccess},
      {"';' line is a comment", "[s]\r\n;k=v\r\n", "s", ";k", "d", 260, "d", kFileNotFound},
      {"';' inside a value is literal", "[s]\r\nk=a;b\r\n", "s", "k", "d", 260, "a;b", kSuccess},
      {"lines before any section even for \"\"", "k=v\r\n[s]\r\n", "", "k", "d", 260, "d",
       kFileNotFound},
      {"[] is a section named \"\"", "[]\r\nk=v\r\n", "", "k", "d", 260, "v", kSuccess},
      {"first ']' ends the name", "[a]b]\r\nk=v\r\n", "a", "k", "d", 260, "v", kSuccess},
      {"missing ']' runs to line end", "[ab \r\nk=v\r\n", "ab", "k", "d", 260, "v", kSuccess},
      {"value trimmed of tab and VT", "[s]\r\nk=\t\v v \t\r\n", "s", "k", "d", 260, "v", kSuccess},
      {"only the outer quotes go", "[s]\r\nk=\"a\"b\"\r\n", "s", "k", "d", 260, "a\"b", kSuccess},
      {"one quote alone stays", "[s]\r\nk= \" \r\n", "s", "k", "d", 260, "\"", kSuccess},
      {"LF line ends", "[s]\nk=v\nj=w\n", "s", "j", "d", 260, "w", kSuccess},
      {"CR line ends", "[s]\rk=v\rj=w\r", "s", "j", "d", 260, "w", kSuccess},
      {"line without '=' is no key", "[s]\r\nk\r\n", "s", "k", "d", 260, "d", kFileNotFound},
      {"empty key name gives the default", "[s]\r\n=v\r\n", "s", "", "d", 260, "d", kFileNotFound},
      {"default loses trailing spaces only", "[s]\r\n", "s", "k", "  d \t  ", 260, "  d \t",
       kFileNotFound},
      {"UTF-8 BOM hides the first header", "\xEF\xBB\xBF[s]\r\nk=v\r\n", "s", "k", "d", 260, "d",
       kFileNotFound},
      {"value fits exactly", "[s]\r\nk=val1\r\n", "s", "k", "d", 5, "val1", kSuccess},
      {"size 1 leaves room for the NUL only", "[s]\r\nk=val1\r\n", "s", "k", "d", 1, "", kMoreData},
      {"size 0", "[s]\r\nk=val1\r\n", "s", "k", "d", 0, "", kMoreData},
      {"default cut like a value", std::nullopt, "s", "k", "default", 4, "def", kMoreData},
      {"missing file", std::nullopt, "s", "k", "d", 260, "d", kFileNotFound},
      {"section list of a missing file", std::nullopt, std::nullopt, "k", "d", 260, "",
       kFileNotFound},
      {"section list cut", "[section1]\r\n[section2]\r\n", std::nullopt, std::nullopt, "d", 16,
       "section1\0secti"s, kMoreData},
      {"key list skips lines without '='", keys, "section1", std::nullopt, "d", 260,
       "name1\0name2\0name4\0"s, kSuccess},
      {"key list cut", keys, "section1", std::nullopt, "d", 16, "name1\0name2\0na"s, kMoreData},
      {"duplicate sections listed", "[a]\r\nk=1\r\nk=2\r\n[A]\r\n", std::nullopt, std::nullopt, "d",
       260, "a\0A\0"s, kSuccess},
      {"duplicate keys listed", "[a]\r\nk=1\r\nk=2\r\n[A]\r\nj=3\r\n", "a", std::nullopt, "d", 260,
       "k\0k\0"s, kSuccess},
      {"key list of a missing section", "[a]\r\nk=1\r\n", "b", std::nullopt, "d", 260, "",
       kFileNotFound},
  };
  // The file is removed before each row so that nothing carries over. A row with no content has no
  // file at all.
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("rules.ini");
    std::filesystem::remove(file);
    if (c.content) put(file, *c.content);
    lastError_ = -1;
    EXPECT_EQ(visible(profiles_.getString(c.section, c.key, c.def, c.size, file)),
              visible(c.expected));
    EXPECT_EQ(lastError_, c.error);
  }
}

// One writeString call. A missing value deletes the key, and a missing key deletes the whole
// section and ignores any value.
struct Write {
  Opt section;
  Opt key;
  Opt value;
};

struct WriteCase {
  const char* name;
  Opt initial;  // no file at all when absent
  std::vector<Write> writes;
  std::string expected;
};

TEST_F(ProfileFilesTest, WriterEditsTheTextInPlace) {
  // Holds NULs and high bytes, a key-like line with binary bytes, and a last line without a break.
  // Edits must keep every byte outside the lines they change.
  const std::string binary = "\0\x01\xFF junk\r\n[s]\r\nk=1\r\n\x80\0bin=\xFE\r\n[t]\r\nx"s;
  // In "comment keys end up reversed", each new key goes right after the last key that is not a
  // comment. So ;y lands after z, then a is inserted after z ahead of ;y, then ;b and ;c each go
  // straight after a, giving z, a, ;c, ;b, ;y.
  const WriteCase cases[] = {
      {"new file", std::nullopt, {{"App", "key", "string"}}, "[App]\r\nkey=string\r\n"},
      {"empty value", std::nullopt, {{"App", "key", ""}}, "[App]\r\nkey=\r\n"},
      {"sections appended without blank lines",
       std::nullopt,
       {{"App1", "key1", "string1"},
        {"App1", "key2", "string2"},
        {"App1", "key3", "string3"},
        {"App2", "key4", "string4"},
        {"App3", "key5", "string5"}},
       "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n"
       "[App3]\r\nkey5=string5\r\n"},
      {"line break added before an appended section",
       "[a]\r\nx=1",
       {{"b", "y", "2"}},
       "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
      {"new keys after the last key, comment keys included",
       ";comment0\r\n[s]\r\n;comment1\r\nb=value\r\n;comment2\r\na=value\r\n",
       {{"s", "z", ""}, {"s", ";x", ""}, {"s", "y", ""}, {"s", "a", ""}, {"s", "b", ""}},
       ";comment0\r\n[s]\r\n;comment1\r\nb=\r\n;comment2\r\na=\r\nz=\r\ny=\r\n;x=\r\n"},
      {"comment keys end up reversed",
       "[s]\r\n",
       {{"s", "z", ""}, {"s", ";y", ""}, {"s", "a", ""}, {"s", ";b", ""}, {"s", ";c", ""}},
       "[s]\r\nz=\r\na=\r\n;c=\r\n;b=\r\n;y=\r\n"},
      {"first key of that name keeps its spelling",
       "[Sect]\r\nMyKey=old\r\nmykey=dup\r\n",
       {{"sect", "MYKEY", "new"}},
       "[Sect]\r\nMyKey=new\r\nmykey=dup\r\n"},
      {"text up to '=' kept", "[s]\r\n  k = old \r\n", {{"s", "k", "v"}}, "[s]\r\n  k =v\r\n"},
      {"value written verbatim",
       std::nullopt,
       {{"s", "k", "  a \"q\" \r\nb  "}},
       "[s]\r\nk=  a \"q\" \r\nb  \r\n"},
      {"names lose spaces", std::nullopt, {{" App ", " k ", "v"}}, "[App]\r\nk=v\r\n"},
      {"key after a last line without break",
       "[s]\r\na=1",
       {{"s", "b", "2"}},
       "[s]\r\na=1\r\nb=2\r\n"},
      {"new key before trailing blank and comment lines",
       "[s]\r\na=1\r\n\r\n;c\r\n[t]\r\n",
       {{"s", "b", "2"}},
       "[s]\r\na=1\r\nb=2\r\n\r\n;c\r\n[t]\r\n"},
      {"new key right after the header of a keyless section",
       "[s]\r\n;c\r\n[t]\r\nx=1\r\n",
       {{"s", "b", "2"}},
       "[s]\r\nb=2\r\n;c\r\n[t]\r\nx=1\r\n"},
      {"only the first of duplicate sections",
       "[s]\r\n[s]\r\nk=1\r\n",
       {{"s", "k", "2"}},
       "[s]\r\nk=2\r\n[s]\r\nk=1\r\n"},
      {"delete a key, the header stays", "[App3]\r\nk=v\r\n", {{"App3", "k", {}}}, "[App3]\r\n"},
      {"delete absent keys changes nothing",
       "[a]\r\nk=v",
       {{"a", "x", {}}, {"b", "k", {}}},
       "[a]\r\nk=v"},
      {"delete on a missing file leaves an empty file", std::nullopt, {{"a", "k", {}}}, ""},
      {"delete sections, comments stay",
       ";comment0\r\n[s]\r\n;comment1\r\n[s2]\r\n;comment2\r\n",
       {{"s", {}, {}}, {"s2", {}, "ignored"}},
       ";comment0\r\n;comment1\r\n;comment2\r\n"},
      {"delete a section, blank and bare lines stay",
       "[a]\r\nk=1\r\n\r\nbare\r\n;c\r\nj=2\r\n[b]\r\nx=1\r\n",
       {{"A", {}, {}}},
       "\r\nbare\r\n;c\r\n[b]\r\nx=1\r\n"},
      {"delete a section of a missing file leaves an empty file",
       std::nullopt,
       {{"a", {}, {}}},
       ""},
      {"binary bytes around an edit",
       binary,
       {{"s", "k", "22"}, {"s", "n", "3"}},
       "\0\x01\xFF junk\r\n[s]\r\nk=22\r\n\x80\0bin=\xFE\r\nn=3\r\n[t]\r\nx"s},
  };
  // Each row starts from its own initial file, and every write in it must succeed and report
  // kSuccess.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("write.ini");
    std::filesystem::remove(file);
    if (c.initial) put(file, *c.initial);
    for (const Write& w : c.writes) {
      lastError_ = -1;
      EXPECT_TRUE(profiles_.writeString(w.section, w.key, w.value, file));
      EXPECT_EQ(lastError_, kSuccess);
    }
    // "<no file>" separates a missing file from an empty one, since some delete rows expect an
    // empty file to be created.
    EXPECT_EQ(visible(contents(file).value_or("<no file>")), visible(c.expected));
  }
}

// Without a section there is nothing to edit. The call fails with kFileNotFound whether or not the
// file exists, and it neither creates nor changes the file.
TEST_F(ProfileFilesTest, WriteWithoutSectionFailsAndTouchesNothing) {
  const std::string file = path("a.ini");
  EXPECT_FALSE(profiles_.writeString(std::nullopt, "k", "v", file));
  EXPECT_EQ(lastError_, kFileNotFound);
  EXPECT_FALSE(contents(file));

  put(file, "[a]\r\nk=v\r\n");
  EXPECT_FALSE(profiles_.writeString(std::nullopt, "k", std::nullopt, file));
  EXPECT_EQ(lastError_, kFileNotFound);
  EXPECT_EQ(contents(file), "[a]\r\nk=v\r\n");
}

TEST_F(ProfileFilesTest, WriteKeepsModeAndTheLinkItWentThrough) {
  const std::string target = path("target.ini");
  const std::string link = path("link.ini");
  put(target, "[a]\r\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  // The write goes through a symlink. The link must stay a link and the target must keep mode 0640
  // while gaining the new key.
  EXPECT_TRUE(profiles_.writeString("a", "k", "v", link));

  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(contents(target), "[a]\r\nk=v\r\n");
}

TEST_F(ProfileFilesTest, Utf16FileIsReadAndStaysUtf16) {
  const std::string file = path("wide.ini");
  // U+0101 has no Windows-1252 form: it must come back byte for byte.
  const std::string comment = wide(";") + "\x01\x01" + wide("\r\n");
  // The file holds the BOM, the comment line, and then section S with a value containing byte 0xE9
  // in code-page form, widened by wide().
  put(file, kBom + comment + wide("[S]\r\nk=\xE9t\xE9\r\n"));

  // The value comes back in the code page, and section and key names match regardless of case.
  EXPECT_EQ(profiles_.getString("s", "k", "d", 260, file), "\xE9t\xE9");
  EXPECT_EQ(lastError_, kSuccess);
  // The section list holds only S, ending in its NUL. The comment's unconvertible character does
  // not disturb it.
  EXPECT_EQ(profiles_.getString(std::nullopt, std::nullopt, "", 260, file), "S\0"s);

  EXPECT_TRUE(profiles_.writeString("s", "k", "n\xE9", file));
  EXPECT_TRUE(profiles_.writeString("s", "j", "w", file));
  EXPECT_TRUE(profiles_.writeString("t", "x", "1", file));
  // The edits keep the BOM, the untouched comment bytes and UTF-16 for the new lines. Header S
  // keeps its spelling even though the writes asked for s.
  EXPECT_EQ(visible(contents(file).value_or("")),
            visible(kBom + comment + wide("[S]\r\nk=n\xE9\r\nj=w\r\n[t]\r\nx=1\r\n")));
  EXPECT_EQ(profiles_.getString("S", "K", "d", 260, file), "n\xE9");
}

struct BadCase {
  const char* name;
  std::string content;
  Write write;
  std::string readKey;  // in section "s"
  std::string expectedRead;
  std::string expectedAfterWrite;
};

TEST_F(ProfileFilesTest, BadContentNeverBreaksReadsOrOtherBytes) {
  std::string junk;
  // 512 bytes of i*7 mod 256. Since 7 and 256 share no factor, each byte value appears twice. The
  // read gives the default, and the write appends a line break before the new section.
  for (int i = 0; i < 512; ++i) junk += static_cast<char>(i * 7 % 256);
  // The trailing 'A' is half a UTF-16 unit. The read ignores it, and the write must keep it as the
  // file's last byte.
  const std::string truncated = kBom + wide("[s]\r\nk=v\r\n") + "A";
  // One mebibyte of 'x' with no line break, so the value runs to the end of the file.
  const std::string huge = std::string(1 << 20, 'x');
  const BadCase cases[] = {
      {"binary junk", junk, {"s", "k", "v"}, "k", "d", junk + "\r\n[s]\r\nk=v\r\n"},
      {"UTF-16 with an odd byte count",
       truncated,
       {"s", "j", "w"},
       "k",
       "v",
       kBom + wide("[s]\r\nk=v\r\nj=w\r\n") + "A"},
      {"huge line without break",
       "[s]\r\nk=" + huge,
       {"s", "j", "1"},
       "j",
       "d",
       "[s]\r\nk=" + huge + "\r\nj=1\r\n"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("bad.ini");
    put(file, c.content);
    EXPECT_EQ(profiles_.getString("s", c.readKey, "d", 260, file), c.expectedRead);
    EXPECT_TRUE(profiles_.writeString(c.write.section, c.write.key, c.write.value, file));
    EXPECT_EQ(visible(contents(file).value_or("")), visible(c.expectedAfterWrite));
  }
  // A value longer than the buffer is cut, whatever its size.
  put(path("bad.ini"), "[s]\r\nk=" + huge);
  // In a 260 buffer the huge value is cut to 259 characters plus the NUL.
  EXPECT_EQ(profiles_.getString("s", "k", "d", 260, path("bad.ini")), std::string(259, 'x'));
  EXPECT_EQ(lastError_, kMoreData);
}

struct PathCase {
  const char* name;
  std::string file;
  int readError;
  int writeError;
};

TEST_F(ProfileFilesTest, UnusablePathsGiveTheDefaultOrFail) {
  ASSERT_EQ(::mkdir(path("folder.ini").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("pipe.ini").c_str(), 0644), 0);
  ProfileFiles profiles(
      [](const std::string& p) -> std::string {
        // Any path beginning with C: makes the mapper throw. The last row expects both calls to
        // turn that into kInvalidName.
        if (p.rfind("C:", 0) == 0) throw RuntimeError(err::kPathNotFound);
        return p;
      },
      [this](int code) { lastError_ = code; });
  // The rows check that the codes can differ between read and write: a missing folder reads as
  // kFileNotFound but fails the write with kPathNotFound. A pipe must be refused rather than
  // opened and blocked on.
  const PathCase cases[] = {
      {"a folder", path("folder.ini"), kAccessDenied, kAccessDenied},
      {"a pipe, which must not block", path("pipe.ini"), kAccessDenied, kAccessDenied},
      {"missing folder", path("none/a.ini"), kFileNotFound, kPathNotFound},
      {"no file name", "", kAccessDenied, kAccessDenied},
      {"wildcard", path("*.ini"), kInvalidName, kInvalidName},
      {"embedded NUL", path("a.ini") + "\0.x"s, kInvalidName, kInvalidName},
      {"unmappable", "C:relative.ini", kInvalidName, kInvalidName},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profiles.getString("s", "k", "d", 260, c.file), "d");
    EXPECT_EQ(lastError_, c.readError);
    EXPECT_FALSE(profiles.writeString("s", "k", "v", c.file));
    EXPECT_EQ(lastError_, c.writeError);
  }
  // No failed write created a.ini. This includes the embedded-NUL row, whose name begins with
  // a.ini.
  EXPECT_FALSE(contents(path("a.ini")));
  EXPECT_TRUE(std::filesystem::is_directory(path("folder.ini")));
}

// Two threads, each with its own ProfileFiles on the same file, write 200 distinct keys apiece.
// Every key must read back afterwards, so no rewrite may drop the other writer's latest result.
TEST_F(ProfileFilesTest, ConcurrentWritersLoseNothing) {
  const std::string file = path("shared.ini");
  constexpr int kKeys = 200;
  auto writer = [&](const std::string& prefix, bool& allOk) {
    ProfileFiles own([](const std::string& p) { return p; }, [](int) {});
    allOk = true;
    for (int i = 0; i < kKeys; ++i) {
      const std::string n = std::to_string(i);
      // allOk is placed last in the && so that every write still runs after a failure.
      allOk = own.writeString("s", prefix + n, n, file) && allOk;
    }
  };
  bool ok1 = false;
  bool ok2 = false;
  std::thread t1(writer, "a", std::ref(ok1));
  std::thread t2(writer, "b", std::ref(ok2));
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);

  int missing = 0;
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kKeys; ++i) {
      const std::string n = std::to_string(i);
      if (profiles_.getString("s", prefix + n, "lost", 260, file) != n) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// Writers killed half-way through a rewrite leave their temporary files; the next writer clears
// those of processes that are gone, and keeps to its own.
TEST_F(ProfileFilesTest, TemporaryFilesOfKilledWritersAreClearedByTheNextWriter) {
  const std::string file = path("SchPatch.ini");
  put(file, "[s]\r\nk=1\r\n");
  for (int i = 0; i < 3; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child rewrites the file through replaceFileAtomically with a writer that puts down a
      // partial file and then kills its own process, leaving the temporary file behind. EIO is
      // returned only if the short write fails.
      replaceFileAtomically(file, [](int fd) {
        if (::write(fd, "[s]\r\nk=", 7) == 7) ::raise(SIGKILL);
        return EIO;
      });
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died by the signal, not through _exit, so it never reached any cleanup.
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // Each killed writer cleared what the one before it left.
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);

  ASSERT_TRUE(profiles_.writeString("s", "k", "2", file));
  EXPECT_EQ(contents(file), "[s]\r\nk=2\r\n");
  // The successful write removes the last killed writer's temporary file, leaving only the INI
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// A process that takes the lock and never lets go costs the write its bounded wait and error 32
// (the wait is none here); reads go on, and so do writes once it lets go.
TEST_F(ProfileFilesTest, ALockNeverReleasedFailsTheWriteWithSharingViolation) {
  const std::string file = path("SchPatch.ini");
  put(file, "[s]\r\nk=1\r\n");
  // A zero lock wait makes a held lock fail the write at once instead of after a bounded delay.
  ProfileFiles impatient([](const std::string& p) { return p; },
                         [this](int code) { lastError_ = code; }, std::chrono::milliseconds{0});
  const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // Locks from flock belong to an open file, so this exclusive lock, taken through a descriptor of
  // this process, still conflicts with the writer's own open of the file.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  EXPECT_FALSE(impatient.writeString("s", "k", "2", file));
  EXPECT_EQ(lastError_, 32);
  // The held lock does not block reads, which succeed and report kSuccess.
  EXPECT_EQ(impatient.getString("s", "k", "", 260, file), "1");
  EXPECT_EQ(lastError_, kSuccess);
  EXPECT_EQ(contents(file), "[s]\r\nk=1\r\n");

  ::close(holder);
  // Closing the holder released its lock, so the same instance can now write.
  EXPECT_TRUE(impatient.writeString("s", "k", "2", file));
  EXPECT_EQ(contents(file), "[s]\r\nk=2\r\n");
}

}  // namespace
}  // namespace zv
