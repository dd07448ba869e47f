// `zovodav-machine encrypt` and `decrypt` on the files of a machine made by `init`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/emulated/default_web_config.h"

namespace zv::e2e {
namespace {

const std::string kTool = std::string(ZOVODAV_BINARY_DIR) + "/zovodav-machine";
constexpr char kWebConfig[] = "C:\\Program Files\\VAZIDA\\Agent\\Configuration\\wpConfig.xml";

// Runs zovodav-machine with the given arguments after the tool path.
RunResult tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv);
}

// Decrypting the config made by init gives the built-in default text, written with no group or
// other permissions, and leaves the input unchanged. Encrypting and decrypting a file onto itself
// then gives the same text back.
TEST(MachineCipher, InitsConfigurationDecryptsAndRoundTripsInPlace) {
  Machine m;
  const std::string config = m.host(kWebConfig);
  const std::string sealed = readFile(config);
  // The file lies in the temporary parent folder, outside the machine, and is removed with it.
  const std::string plain = m.root() + "/../plain.xml";

  RunResult r = tool({"decrypt", m.root(), config, plain});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(plain), kDefaultWebConfig);
  EXPECT_EQ(readFile(config), sealed);
  struct stat st {};
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "decrypted text readable by others";

  // In place, both ways: the input is read whole before the output replaces it.
  r = tool({"encrypt", m.root(), plain, plain});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(readFile(plain), kDefaultWebConfig);
  // The new ciphertext differs from the file init made, even though the plaintext is the same.
  EXPECT_NE(readFile(plain), sealed);
  r = tool({"decrypt", m.root(), plain, plain});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(plain), kDefaultWebConfig);
}

TEST(MachineCipher, RefusesWithOneLineAndWritesNothing) {
  Machine m;
  const std::string config = m.host(kWebConfig);
  const std::string dir = m.root() + "/..";
  std::string tampered = readFile(config);
  // The middle byte always changes: 'A' becomes 'B' and anything else becomes 'A'.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  writeFile(dir + "/tampered.txt", tampered);
  writeFile(dir + "/plain.xml", kDefaultWebConfig);

  struct Row {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the machine folder
    int exitCode;
    const char* says;
  };
  const Row rows[] = {
      {"no such machine", {"decrypt", dir + "/nowhere", config, "OUT"}, 1, "no machine folder"},
      {"folder that is no machine",
       {"encrypt", dir, dir + "/plain.xml", "OUT"},
       1,
       "not a machine folder"},
      {"no such input", {"decrypt", "@", dir + "/missing.txt", "OUT"}, 1, "cannot read"},
      {"tampered input", {"decrypt", "@", dir + "/tampered.txt", "OUT"}, 1, "does not decrypt"},
      {"plain input", {"decrypt", "@", dir + "/plain.xml", "OUT"}, 1, "does not decrypt"},
      {"output folder missing",
       {"encrypt", "@", dir + "/plain.xml", dir + "/no/out"},
       1,
       "cannot write"},
      {"too few operands", {"decrypt", "@", config}, 2, "expected <machine> <in> <out>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = dir + "/out.txt";
    std::vector<std::string> args;
    for (const std::string& a : row.args)
      args.push_back(a == "@" ? m.root() : a == "OUT" ? out : a);
    const RunResult r = tool(args);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    if (row.exitCode == 1) {
      // For exit code 1 the only newline must be the last character. An empty err would pass this
      // check (npos equals size() - 1 when size is 0), but the find of `says` above already fails
      // it.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    }
    // A refused command must not create the output file.
    EXPECT_FALSE(fileExists(out));
  }
  // The "folder that is no machine" row encrypts with the temporary parent as the machine. This
  // checks that no key was created there.
  EXPECT_FALSE(fileExists(dir + "/secrets/config.key")) << "a key was made outside a machine";
}

TEST(MachineCipher, DecryptNeedsTheMachinesKeyEncryptMakesOne) {
  Machine m;
  const std::string dir = m.root() + "/..";
  const std::string sealed = dir + "/sealed.txt";
  // Without the machine's key, decrypting init's config fails. Encrypting then creates a new key,
  // which the following decrypt uses.
  ASSERT_EQ(::remove((m.root() + "/secrets/config.key").c_str()), 0);

  RunResult r = tool({"decrypt", m.root(), m.host(kWebConfig), dir + "/out.xml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no configuration key"), std::string::npos) << r.err;

  writeFile(dir + "/plain.xml", kDefaultWebConfig);
  r = tool({"encrypt", m.root(), dir + "/plain.xml", sealed});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = tool({"decrypt", m.root(), sealed, dir + "/out.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(dir + "/out.xml"), kDefaultWebConfig);
}

TEST(MachineCipher, PrintsItsHelp) {
  for (const char* command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    const RunResult r = tool({command, "--help"});
    // Both commands print the same usage text on stdout, beginning with the encrypt form, and
    // nothing on stderr.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: zovodav-machine encrypt <machine> <in> <out>"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
  }
}

}  // namespace
}  // namespace zv::e2e
