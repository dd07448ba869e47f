/*
 * Tests AesConfigCipher, which encrypts a string buffer in place into one line of base64 holding a
 * 12-byte nonce, the cipher text and a 16-byte tag. Decryption refuses, with kBadData, anything
 * that does not authenticate or is not strict base64. Every failure raises a RuntimeError and
 * leaves the buffer as it was. ensureConfigKey creates a key file only when none exists. Each test
 * gets a fresh temporary folder with a key made in SetUp, and the folder is removed in TearDown.
 */
#include "platform/components/aes_config_cipher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/components/base64.h"
#include "support/temp_folder.h"
#include "util/errors.h"

namespace zv {
namespace {

// Used to check the output's characters and to flip the low bit of a base64 digit.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Leaves 512 bytes of room beyond the text. The megabyte row shows that the output may still
// exceed this capacity.
int32_t capacityOf(const std::string& text) { return static_cast<int32_t>(text.size() + 512); }

// Gives an empty string when the file cannot be opened.
std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeHostFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

class AesConfigCipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::makeTempFolder("zv-cipher");
    keyFile_ = dir_ + "/config.key";
    // Returns true here because the key is new. For an existing key it returns false.
    ASSERT_TRUE(ensureConfigKey(keyFile_));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string encrypt(std::string text) {
    // Each call builds a new cipher over the key file.
    AesConfigCipher(keyFile_).EncryptData(text, capacityOf(text));
    return text;
  }
  std::string decrypt(std::string text) {
    AesConfigCipher(keyFile_).DecryptData(text, capacityOf(text));
    return text;
  }
  // The error number DecryptData raises with, 0 when it does not raise. The buffer must be left
  // as it was when it raises.
  int decryptError(const std::string& keyFile, const std::string& cipherText) {
    std::string buffer = cipherText;
    try {
      // Only RuntimeError is caught, so any other exception fails the test.
      AesConfigCipher(keyFile).DecryptData(buffer, capacityOf(buffer));
    } catch (const RuntimeError& e) {
      EXPECT_EQ(buffer, cipherText) << "a failed decryption changed the buffer";
      return e.number();
    }
    return 0;
  }

  std::string dir_;
  std::string keyFile_;
};

TEST_F(AesConfigCipherTest, RoundTripsAnyTextAsOneLineOfBase64) {
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  std::string large;
  // Repeats a line holding bytes 0xE9 until the text reaches at least 1 MiB.
  while (large.size() < (1u << 20))
    large += "<post name=\"wppatchautopatchrule\" site=\"\xE9t\xE9\"/>\r\n";
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"empty text", ""},
      {"one byte", "x"},
      {"configuration document", "<?xml version=\"1.0\"?>\r\n<wpconfig/>\r\n"},
      {"every byte value, NUL and ANSI included", everyByte},
      {"a megabyte: cipher text longer than the capacity", large},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string cipherText = encrypt(row.text);
    // Not cut at the capacity, and exactly nonce + text + tag in base64.
    EXPECT_EQ(cipherText.size(), (12 + row.text.size() + 16 + 2) / 3 * 4);
    // The expected length is ceil((12 + n + 16) / 3) * 4. An empty text gives 28 bytes and 40
    // characters, and one byte gives 29 bytes, also 40 characters, ending in one "=".
    EXPECT_EQ(cipherText.find_first_not_of(std::string(kBase64Alphabet) + "="), std::string::npos);
    EXPECT_EQ(decrypt(cipherText), row.text);
  }
}

TEST_F(AesConfigCipherTest, EncryptsTheSameTextDifferentlyEachTime) {
  const std::string first = encrypt("<wpconfig/>");
  const std::string second = encrypt("<wpconfig/>");
  // One key gives different output each call, yet both outputs decrypt to the same text.
  EXPECT_NE(first, second);
  EXPECT_EQ(decrypt(first), decrypt(second));
}

TEST_F(AesConfigCipherTest, ReadsACipherTextThatGainedLineBreaks) {
  std::string cipherText = encrypt("<wpconfig/>");
  cipherText.insert(20, "\r\n");
  // Line breaks, inside the text or at its end, are skipped when decoding.
  EXPECT_EQ(decrypt(cipherText + "\r\n"), "<wpconfig/>");
}

TEST_F(AesConfigCipherTest, RefusesWhatDoesNotAuthenticate) {
  const std::string good = encrypt("<wpconfig><fod name=\"NDATAPOST\"/></wpconfig>");
  std::string raw;
  ASSERT_TRUE(base64Decode(good, raw));
  // raw holds the nonce, the cipher text and the tag. Each row flips the lowest bit of one byte
  // and re-encodes.
  auto flipped = [&raw](size_t at) {
    std::string r = raw;
    r[at] = static_cast<char>(r[at] ^ 0x01);
    return base64Encode(r);
  };
  std::string otherCharacter = good;
  // The middle character is set to 'A' unless it already is 'A', in which case it becomes 'B'.
  otherCharacter[good.size() / 2] = otherCharacter[good.size() / 2] == 'A' ? 'B' : 'A';
  // 12 + 1 + 16 bytes end in one "=" with two unused bits, which a lax decoder ignores: the
  // changed text would still authenticate.
  std::string paddingBitSet = encrypt("x");
  ASSERT_EQ(paddingBitSet.back(), '=');
  ASSERT_NE(paddingBitSet[paddingBitSet.size() - 2], '=');
  char& lastDigit = paddingBitSet[paddingBitSet.size() - 2];
  // XOR 1 on the digit's index sets one of the two unused bits before the "=".
  lastDigit = kBase64Alphabet[std::string(kBase64Alphabet).find(lastDigit) ^ 1];

  struct Row {
    const char* name;
    std::string cipherText;
  };
  const Row rows[] = {
      {"a nonce bit flipped", flipped(0)},
      {"a cipher text bit flipped", flipped(20)},
      {"a tag bit flipped", flipped(raw.size() - 1)},
      {"a base64 character changed", otherCharacter},
      {"last block dropped", good.substr(0, good.size() - 4)},
      {"tag cut off", base64Encode(raw.substr(0, raw.size() - 16))},
      {"shorter than nonce and tag", base64Encode(raw.substr(0, 27))},
      {"empty", ""},
      {"plain XML, not encrypted", "<wpconfig/>"},
      {"character outside base64", good.substr(0, 8) + "*" + good.substr(9)},
      {"length not a multiple of four", good.substr(0, good.size() - 1)},
      {"padding in the middle", "QQ==" + good},
      {"padding bits not zero", paddingBitSet},
      {"two texts run together", good + good},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Malformed input, such as an empty string or plain XML, raises the same number as tampering.
    EXPECT_EQ(decryptError(keyFile_, row.cipherText), cipher_err::kBadData);
  }
}

TEST_F(AesConfigCipherTest, RefusesACipherTextOfAnotherKey) {
  const std::string otherKey = dir_ + "/other.key";
  ASSERT_TRUE(ensureConfigKey(otherKey));
  std::string cipherText = "<wpconfig/>";
  AesConfigCipher(otherKey).EncryptData(cipherText, capacityOf(cipherText));
  // Text from another key raises the same number as tampered text.
  EXPECT_EQ(decryptError(keyFile_, cipherText), cipher_err::kBadData);
}

TEST_F(AesConfigCipherTest, KeyFileIsPrivateHexAndNeverReplaced) {
  struct stat st {};
  ASSERT_EQ(::stat(keyFile_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = readHostFile(keyFile_);
  // The 64 lower-case hex digits and a newline make 65 bytes.
  ASSERT_EQ(text.size(), 65u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), 64u);
  EXPECT_EQ(text.back(), '\n');

  const std::string cipherText = encrypt("kept");
  // The existing key is kept byte for byte, so earlier cipher text still decrypts.
  EXPECT_FALSE(ensureConfigKey(keyFile_));
  EXPECT_EQ(readHostFile(keyFile_), text);
  EXPECT_EQ(decrypt(cipherText), "kept");
  // Only the key is left in the folder, no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(AesConfigCipherTest, AcceptsAKeyWrittenByHand) {
  const std::string handKey = dir_ + "/hand.key";
  // Leading blanks, trailing CRLFs and upper-case hex digits are all accepted.
  writeHostFile(handKey, "  " + std::string(32, 'A') + std::string(32, 'b') + "\r\n\r\n");
  std::string text = "<wpconfig/>";
  AesConfigCipher(handKey).EncryptData(text, capacityOf(text));
  AesConfigCipher(handKey).DecryptData(text, capacityOf(text));
  EXPECT_EQ(text, "<wpconfig/>");
}

TEST_F(AesConfigCipherTest, RaisesWithoutAUsableKeyOrCapacity) {
  const std::string good = encrypt("<wpconfig/>");
  // These two pointers act as markers that the loop compares by address, never by content.
  const char* const kMachineKey = "(the machine's key)";
  const char* const kPipe = "(a named pipe nobody writes to)";
  struct Row {
    const char* name;
    const char* keyText;  // nullptr: no key file
    bool encrypt;
    int32_t capacitySlack;
    int number;
  };
  const Row rows[] = {
      {"decrypt without a key file", nullptr, false, 512, cipher_err::kNoKey},
      {"encrypt without a key file", nullptr, true, 512, cipher_err::kNoKey},
      {"key one digit short", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde",
       false, 512, cipher_err::kBadKey},
      {"key with a non-hex digit",
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg", true, 512,
       cipher_err::kBadKey},
      {"empty key file", "", false, 512, cipher_err::kBadKey},
      {"capacity below the text's length", kMachineKey, false, -1, err::kInvalidCall},
      {"negative capacity", kMachineKey, true, -100000, err::kInvalidCall},
      // Refused at once, not waited on (a hang is ended by the test's time-out).
      {"a named pipe for the key", kPipe, false, 512, err::kPermissionDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string keyFile = keyFile_;
    // Rows with the machine's key use keyFile_. The others use row.key, removed first so that a
    // file or pipe from the previous row is gone.
    if (row.keyText != kMachineKey) {
      keyFile = dir_ + "/row.key";
      std::filesystem::remove(keyFile);
      if (row.keyText == kPipe) {
        ASSERT_EQ(::mkfifo(keyFile.c_str(), 0600), 0);
      } else if (row.keyText != nullptr) {
        writeHostFile(keyFile, row.keyText);
      }
    }
    std::string buffer = row.encrypt ? "<wpconfig/>" : good;
    const std::string before = buffer;
    AesConfigCipher cipher(keyFile);
    // A slack of -1 gives a capacity one byte below the buffer's length.
    const auto capacity = static_cast<int32_t>(buffer.size()) + row.capacitySlack;
    try {
      if (row.encrypt) {
        cipher.EncryptData(buffer, capacity);
      } else {
        cipher.DecryptData(buffer, capacity);
      }
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.number(), row.number);
      EXPECT_FALSE(e.description().empty());
    }
    // After any of these errors the buffer keeps its original contents.
    EXPECT_EQ(buffer, before);
  }
}

}  // namespace
}  // namespace zv
