/*
 * Checks the cipher wrapper against stored ciphertexts and then its rules for repeated calls,
 * lenient hex input and refusals. Rows of a tab-separated data file are parsed into text,
 * passphrase and expected hex; each row is encrypted, compared, and decrypted by a second object.
 * The remaining tests use literals, so they do not depend on that data file.
 */
#include "support/crypto.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support_lib/test_data.h"

namespace {

using support::Crypto;

// The passphrase with which the reference ciphertexts were made.
constexpr char16_t kReferencePassphrase[] = u"906D2925-FFC1-4120-8B0F-02CC6B2C0A9A";

// Copies char by char without decoding, so the input has to be ASCII.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A "crypt" row of the reference data: the clear text (with <U+XXXX> for non-ASCII
// characters, "empty" for the empty text, and an optional "(passphrase ...)" suffix naming
// another passphrase) and the reference ciphertext that earlier installations wrote.
struct CryptRow {
  std::string label;
  std::u16string text;
  std::u16string passphrase = kReferencePassphrase;
  std::u16string cipher;
};

// Turns the file's notation into UTF-16 units: "a<U+20AC>" gives two units, 0x0061 and 0x20AC. An
// escape needs its closing '>' and a value that fits one unit, because the number is cast to
// char16_t and no surrogate pair is built.
std::u16string DecodeText(const std::string& field) {
  if (field == "empty") return u"";
  std::u16string text;
  for (size_t i = 0; i < field.size();) {
    if (field.compare(i, 3, "<U+") == 0) {
      size_t end = field.find('>', i);
      text.push_back(static_cast<char16_t>(std::stoul(field.substr(i + 3, end - i - 3), nullptr, 16)));
      i = end + 1;
    } else {
      // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended to
      // 0xFFxx.
      text.push_back(static_cast<unsigned char>(field[i++]));
    }
  }
  return text;
}

std::vector<CryptRow> ReadCryptRows() {
  std::vector<CryptRow> rows;
  std::istringstream in(bidi_test::ReadDataFile("platform-samples.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    // getline strips just the '\n', so with CRLF line ends the '\r' would otherwise end up in the
    // ciphertext field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string kind, text, cipher;
    if (!std::getline(fields, kind, '\t') || kind != "crypt") continue;
    std::getline(fields, text, '\t');
    std::getline(fields, cipher, '\t');
    CryptRow row;
    row.label = text;
    static const std::string kSuffix = "(passphrase ";
    size_t at = text.find(kSuffix);
    if (at != std::string::npos) {
      // The final - 1 drops the closing parenthesis, so the suffix must be the last thing in the
      // field.
      row.passphrase = Widen(text.substr(at + kSuffix.size(), text.size() - at - kSuffix.size() - 1));
      // Cuts the suffix off before decoding; characters in front of the parenthesis, a space
      // included, remain part of the clear text.
      text.resize(at);
    }
    row.text = DecodeText(text);
    row.cipher = Widen(cipher);
    rows.push_back(row);
  }
  return rows;
}

TEST(Crypto, ReproducesEveryReferenceCiphertextAndReadsItBack) {
  std::vector<CryptRow> rows = ReadCryptRows();
  // Without a fixed count, a data file with no matching rows would let the loop below pass without
  // testing anything.
  ASSERT_EQ(rows.size(), 6u);
  for (const CryptRow& row : rows) {
    SCOPED_TRACE(row.label);
    Crypto crypto(row.passphrase.c_str(), support::kCalgRc4, 40);
    ASSERT_TRUE(crypto.HasKey());
    std::unique_ptr<char16_t[]> cipher = crypto.Encrypt(row.text.c_str());
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(std::u16string(cipher.get()), row.cipher);
    // The terminating NUL is encrypted too, and each 16-bit unit takes four hex digits: "secret"
    // gives 4 * (6 + 1) = 28.
    EXPECT_EQ(row.cipher.size(), 4 * (row.text.size() + 1));

    // A separate object decrypts, so the result cannot depend on state left behind by the
    // encryption.
    std::unique_ptr<char16_t[]> clear = Crypto(row.passphrase.c_str(), support::kCalgRc4, 40)
                                            .Decrypt(row.cipher.c_str());
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(std::u16string(clear.get()), row.text);
  }
}

TEST(Crypto, EveryCallStartsFromTheKey) {
  // RC4 is a stream cipher: if its state ran on from one call to the next, the second ciphertext
  // would differ from the first and the second decryption would give garbage.
  Crypto crypto(kReferencePassphrase, support::kCalgRc4, 40);
  std::u16string first = crypto.Encrypt(u"secret").get();
  EXPECT_EQ(std::u16string(crypto.Encrypt(u"secret").get()), first);
  EXPECT_EQ(std::u16string(crypto.Decrypt(first.c_str()).get()), u"secret");
  EXPECT_EQ(std::u16string(crypto.Decrypt(first.c_str()).get()), u"secret");
}

TEST(Crypto, DecryptTakesLowerCaseDigitsAndIgnoresAnOddLastDigit) {
  Crypto crypto(kReferencePassphrase, support::kCalgRc4, 40);
  EXPECT_EQ(std::u16string(crypto.Decrypt(u"325ae9dc84b7eb19c4982e591fa0").get()), u"secret");
  // Nine digits make four whole bytes, the encrypted 'a' and its NUL; the ninth digit is dropped.
  EXPECT_EQ(std::u16string(crypto.Decrypt(u"20639A50F").get()), u"a");
  // Three bytes: the last unit has only its low byte; the result is still terminated.
  std::unique_ptr<char16_t[]> odd = crypto.Decrypt(u"20639A");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd[0], u'a');
  EXPECT_EQ(odd[1], u'\0');
}

TEST(Crypto, RefusesWhatItCannotDo) {
  Crypto crypto(kReferencePassphrase, support::kCalgRc4, 40);
  EXPECT_EQ(crypto.Encrypt(nullptr), nullptr);
  EXPECT_EQ(crypto.Decrypt(nullptr), nullptr);
  EXPECT_EQ(crypto.Decrypt(u""), nullptr);
  EXPECT_EQ(crypto.Decrypt(u"4"), nullptr);

  struct NoKey {
    const char16_t* passphrase;
    support::AlgId algorithm;
    uint32_t bits;
  };
  // Each entry spoils one constructor argument and keeps the other two usable, so a failure points
  // at a single check.
  const NoKey cases[] = {
      {nullptr, support::kCalgRc4, 40},
      {u"", support::kCalgRc4, 40},
      {kReferencePassphrase, support::kCalgMd5, 40},
      {kReferencePassphrase, support::kCalgRc4, 128},
  };
  for (const NoKey& c : cases) {
    Crypto without(c.passphrase, c.algorithm, c.bits);
    EXPECT_FALSE(without.HasKey());
    EXPECT_EQ(without.Encrypt(u"secret"), nullptr);
    // The input is well-formed hex, so the null result comes from the missing key and not from the
    // text.
    EXPECT_EQ(without.Decrypt(u"4163"), nullptr);
  }
}

}  // namespace
