// What the blacklist step leaves in the program folder, with the machine's own download and zip
// components against datacenter-sim: Main's step run in-process, since a finished run deletes
// the cached blacklist files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "blacklist/blacklist_archive.h"
#include "blacklist/blacklist_download.h"
#include "e2e/datacenter.h"
#include "e2e/e2e_support.h"
#include "platform/platform.h"
#include "support/temp_machine.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(ZOVODAV_SOURCE_DIR) + "/tests/fixtures/blacklist/";
// These are the five files the demo archive holds.
const char* const kArchiveFiles[] = {"PatchBlackList.txt", "PatchblacklistDr.txt",
                                     "ConBlacklist.xml", "WUAVersion.txt", "PatchHexcode.txt"};

// A source file of the demo archive as the archive holds it: CR LF line ends.
std::string archived(const std::string& name) {
  // Each '\n' of the fixture gets a '\r' before it, which gives the CR LF ends the archive holds.
  std::string text;
  std::string path = kFixtures;
  path += "wblist/";
  path += name;
  for (char c : e2e::readFile(path)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

// Unlike the process-level test, nothing is counted as there in advance.
std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class BlacklistFiles : public ::testing::Test {
 protected:
  // m is declared before dc, so m.root() is ready. The "/" gateway counts as none, so the default
  // step goes to the data center at BlacklistBaseUrl.
  BlacklistFiles() : dc(m.root() + "/site") {
    m.run().settings.BlacklistBaseUrl = dc.url("/dc/wblist");
    setGateway("/");
    dc.putFile("dc/wblist/wblist.zip", e2e::readFile(kFixtures + "wblist.zip"));
  }

  void setGateway(const std::string& base) {
    // The gateway is written through the machine's profile API into its VORNMobile.INI.
    m.os().profiles().writeString(std::string("Download"), std::string("WBListDownload"), base,
                                  m.installationPath() + "VORNMobile.INI");
  }
  std::string file(const std::string& name) { return m.programFolder() + "\\" + name; }
  std::string folderHost() { return m.hostPath(m.programFolder()); }

  // Main's blacklist step: false where the run would end.
  bool blacklistStep() {
    // The order is the gateway first; only when it does not deliver does the step download the
    // archive and unpack it into the program folder.
    if (Download_BlackList(m.run(), "PatchBlacklist.txt")) return true;
    return DCDownload(m.run()) && ExtractBlacklistArchive(m.run(), "wblist.zip", m.programFolder());
  }

  std::string makeHostileArchives() {
    std::string made = m.root() + "/archives";
    // EXPECT rather than ASSERT, since this helper returns a value.
    EXPECT_EQ(e2e::runProcess({kFixtures + "make-archives.sh", made, "hostile"}).exitCode, 0);
    return made;
  }

  test::TempMachine m;
  e2e::DataCenter dc;
};

TEST_F(BlacklistFiles, TheArchiveUnpacksIntoTheFilesItWasMadeFrom) {
  ASSERT_TRUE(blacklistStep());
  for (const char* name : kArchiveFiles) EXPECT_EQ(m.readFile(file(name)), archived(name)) << name;
}

// The archive lacks WUAVersion.txt, so the copy left from before must go when the archive is
// unpacked.
TEST_F(BlacklistFiles, ALeftOverFileGoesWithTheOtherFourNames) {
  const std::string made = makeHostileArchives();
  dc.putFile("dc/wblist/wblist.zip", e2e::readFile(made + "/hostile/no-wuaversion.zip"));
  m.writeFile(file("WUAVersion.txt"), "7.6.7600.256\r\n");

  ASSERT_TRUE(blacklistStep());

  EXPECT_FALSE(m.exists(file("WUAVersion.txt")));
  for (const char* name :
       {"PatchBlackList.txt", "PatchblacklistDr.txt", "ConBlacklist.xml", "PatchHexcode.txt"}) {
    EXPECT_EQ(m.readFile(file(name)), archived(name)) << name;
  }
}

TEST_F(BlacklistFiles, FailedDownloadsKeepThePreviousCopies) {
  struct Row {
    const char* name;
    const char* faults;  // for every file of the gateway and the data center alike
    bool refused;        // the gateway's port takes no connections
    bool delivered;
  };
  const Row rows[] = {
      {"slow but complete", "delay=1500", false, true},
      {"stalls mid-file, then completes", "stall=1500", false, true},
      {"refuses connections", "status=404", true, false},
      {"not found", "status=404", false, false},
      {"server error", "status=500", false, false},
      {"drops the connection", "drop", false, false},
      {"cuts the file short", "cut=40", false, false},
  };
  dc.putFile("gw/PatchBlacklist.txt", archived("PatchBlackList.txt"));
  dc.putFile("gw/ConBlacklist.xml", archived("ConBlacklist.xml"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setGateway(row.refused ? "http://127.0.0.1:1/gw/" : dc.url("/gw/"));
    // The previous copies are written again for each row, so every row starts from the same
    // folder.
    m.writeFile(file("PatchBlacklist.txt"), "previous list\r\n");
    m.writeFile(file("ConBlacklist.xml"), "<previous/>");
    m.writeFile(file("wblist.zip"), "previous archive");
    const std::set<std::string> before = entries(folderHost());
    dc.setFaults(std::string("* ") + row.faults + "\n");

    EXPECT_EQ(blacklistStep(), row.delivered);

    // The names must be the same as before: nothing new and nothing lost.
    EXPECT_EQ(entries(folderHost()), before) << "no partial or temporary file";
    if (row.delivered) {
      EXPECT_EQ(m.readFile(file("PatchBlacklist.txt")), archived("PatchBlackList.txt"));
      EXPECT_EQ(m.readFile(file("ConBlacklist.xml")), archived("ConBlacklist.xml"));
    } else {
      EXPECT_EQ(m.readFile(file("PatchBlacklist.txt")), "previous list\r\n");
      EXPECT_EQ(m.readFile(file("ConBlacklist.xml")), "<previous/>");
      EXPECT_EQ(m.readFile(file("wblist.zip")), "previous archive");
    }
  }
}

TEST_F(BlacklistFiles, HostileArchivesWriteNothing) {
  const std::string made = makeHostileArchives();
  const std::string parent = fs::path(folderHost()).parent_path().string();
  for (const e2e::HostileArchive& row : e2e::hostileArchives(made, parent)) {
    SCOPED_TRACE(row.archive);
    m.writeFile(file("PatchBlackList.txt"), "previous list\r\n");
    std::set<std::string> expected = entries(folderHost());
    expected.erase("PatchBlackList.txt");  // an older archive's files go before unpacking
    // The downloaded archive stays after it is refused.
    expected.insert("wblist.zip");
    dc.putFile("dc/wblist/wblist.zip", e2e::readFile(made + "/hostile/" + row.archive));

    EXPECT_FALSE(blacklistStep());

    EXPECT_EQ(entries(folderHost()), expected);
    if (!row.escapee.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(row.escapee)));
    }
  }
}

}  // namespace
}  // namespace zv
