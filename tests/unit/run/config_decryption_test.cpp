/*
 * Exercises EncDecXML, which reads a configuration file, decrypts it (or encrypts it when the flag
 * is true) and returns the result without changing the file. The first test decrypts the temporary
 * machine's own wpConfig.xml to the default web configuration, and the second round-trips a long
 * text through encryption. The table test covers files it cannot read. Each case ends the run with
 * RunEnded after one ERROR record carrying a number and description, then a closing Application
 * stopped record, and the file on disk stays as it was.
 */
#include "run/config_decryption.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/components/aes_config_cipher.h"
#include "platform/emulated/default_web_config.h"
#include "platform/platform.h"
#include "support/temp_machine.h"
#include "util/errors.h"

namespace zv {
namespace {

using test::TempMachine;
using Record = std::vector<std::string>;

std::string configPath(TempMachine& m) {
  return m.installationPath() + "Configuration\\wpConfig.xml";
}

// Log records have seven fields: module, procedure, level, message and three more, all empty here.
Record info(const std::string& message) {
  return {"ModComman", "EncDecXML", "INFO", message, "", "", ""};
}

TEST(EncDecXML, DecryptsTheMachinesConfigurationAndLeavesTheFile) {
  TempMachine m;
  const std::string path = configPath(m);
  const std::string onDisk = m.readFile(path);

  // False selects decryption; the path is read but never rewritten.
  EXPECT_EQ(EncDecXML(m.run(), false, path), kDefaultWebConfig);
  EXPECT_EQ(m.readFile(path), onDisk);
  ASSERT_FALSE(m.logRecords().empty());
  EXPECT_EQ(m.logRecords().back(), info("File decrypted successfully."));
}

TEST(EncDecXML, EncryptsWhatItDecryptsWhole) {
  TempMachine m;
  // Longer than its own capacity once encrypted: nothing may be cut.
  std::string plain;
  while (plain.size() < 8000) plain += "<post name=\"wppthmsbbllist\" site1=\"h\xF6st\"/>\r\n";
  const std::string plainPath = m.installationPath() + "Configuration\\plain.xml";
  const std::string sealedPath = m.installationPath() + "Configuration\\sealed.xml";
  m.writeFile(plainPath, plain);

  const std::string sealed = EncDecXML(m.run(), true, plainPath);
  EXPECT_EQ(m.logRecords().back(), info("File encrypted successfully."));
  // The sealed text must not contain the marker word in clear.
  EXPECT_EQ(sealed.find("wppthmsbbllist"), std::string::npos);
  EXPECT_EQ(m.readFile(plainPath), plain);

  m.writeFile(sealedPath, sealed);
  EXPECT_EQ(EncDecXML(m.run(), false, sealedPath), plain);
  EXPECT_EQ(m.logRecords().back(), info("File decrypted successfully."));
}

TEST(EncDecXML, EndsTheRunOnAConfigurationItCannotRead) {
  const std::string badData = std::to_string(cipher_err::kBadData);
  struct Row {
    const char* name;
    std::function<void(TempMachine&)> prepare;
    std::string number;
    std::string description;
    const char* lastError;  // nullptr: whatever the OS left
  };
  // Only the missing-file row pins the last-error field, to 2; the other rows check just the
  // number and description.
  const Row rows[] = {
      {"missing", [](TempMachine& m) { m.os().files().deleteFile(configPath(m)); }, "53",
       "File not found", "2"},
      {"empty", [](TempMachine& m) { m.writeFile(configPath(m), ""); }, "62",
       "Input past end of file", nullptr},
      {"not encrypted", [](TempMachine& m) { m.writeFile(configPath(m), kDefaultWebConfig); },
       badData, "Bad Data.", nullptr},
      {"tampered with",
       [](TempMachine& m) {
         std::string sealed = m.readFile(configPath(m));
         // Flips the middle character between A and B, so it changes whatever it was.
         sealed[sealed.size() / 2] = sealed[sealed.size() / 2] == 'A' ? 'B' : 'A';
         m.writeFile(configPath(m), sealed);
       },
       badData, "Bad Data.", nullptr},
      {"encrypted under another machine's key",
       [](TempMachine& m) {
         const std::string otherKey = m.root() + "/other.key";
         ensureConfigKey(otherKey);
         std::string sealed = kDefaultWebConfig;
         // Encrypts in place with room for 512 bytes more than the text, under a key the machine's
         // own cipher doesn't hold.
         AesConfigCipher(otherKey).EncryptData(sealed, static_cast<int32_t>(sealed.size() + 512));
         m.writeFile(configPath(m), sealed);
       },
       badData, "Bad Data.", nullptr},
      {"machine without its key",
       [](TempMachine& m) { std::filesystem::remove(configKeyPath(m.root())); },
       std::to_string(cipher_err::kNoKey), "Keyset does not exist", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempMachine m;
    row.prepare(m);
    const std::string path = configPath(m);
    const bool existed = m.exists(path);
    const std::string onDisk = existed ? m.readFile(path) : "";
    // Records written while preparing are skipped, so the first new record must be the error.
    const size_t recordsBefore = m.logRecords().size();

    EXPECT_THROW(EncDecXML(m.run(), false, path), RunEnded);

    const std::vector<Record> records = m.logRecords();
    // The error record and the closing record must both follow.
    ASSERT_GT(records.size(), recordsBefore + 1);
    const Record& error = records[recordsBefore];
    ASSERT_EQ(error.size(), 7u);
    EXPECT_EQ(Record(error.begin(), error.begin() + 5),
              (Record{"ModComman", "EncDecXML", "ERROR", row.number, row.description}));
    if (row.lastError != nullptr) {
      EXPECT_EQ(error[5], row.lastError);
    }
    EXPECT_EQ(error[6], "");
    EXPECT_EQ(records.back(),
              (Record{"ModComman", "CloseAll", "INFO", "Application stopped.", "", "", ""}));

    // A missing file stays missing, and an existing one keeps its bytes.
    EXPECT_EQ(m.exists(path), existed);
    if (existed) {
      EXPECT_EQ(m.readFile(path), onDisk);
    }
  }
}

}  // namespace
}  // namespace zv
