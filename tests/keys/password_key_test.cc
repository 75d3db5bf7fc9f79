/*
 * Exercises a key that accepts and returns clear text but stores its encrypted form. The fixture
 * builds keys from binary records whose default text is a slot in the configuration's string pool.
 * Text goes in through that default or through SetText and comes back readable in the text pair,
 * while text() and the binary forms expose the ciphertext. Encrypted() runs the same cipher
 * outside the key and supplies the expected values.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "keys/key_password_str.h"
#include "support/crypto.h"
#include "tests/keys/key_class_fixtures.h"

namespace {

using keys::CKeyPasswordStr;
using keys_test::Ascii;
using keys_test::Bytes;
using keys_test::KeyedCfg;
using keys_test::NoteRecord;
using keys_test::TextPair;
using keys_test::ValueOf;
using keys_test::View;
using model::SoupSlotID;

std::u16string Encrypted(const char16_t* value) {
  support::Crypto crypto(keys::PasswordPassphrase(), support::kCalgRc4, 40);
  // The result string is copied out of the returned buffer before the temporary that holds it ends
  // with this statement.
  return crypto.Encrypt(value).get();
}

class PasswordKeyTest : public ::testing::Test {
 protected:
  // A password key made from a record with maximum length 8 and the given default text.
  std::unique_ptr<CKeyPasswordStr> Make(const char16_t* default_text = nullptr) {
    // The default is interned as clear text and the record carries just its slot number, with -1
    // for no text.
    const int text = default_text ? cfg.pool.Intern(default_text).value() : -1;
    const Bytes bytes = NoteRecord(password.value(), feature.value(), comment.value(), text, 8);
    return CKeyPasswordStr::FromRecord(&cfg.pool, View(bytes));
  }

  // Must stay ahead of the slots: members are initialised in declaration order, and the slots
  // below are taken from cfg.pool.
  KeyedCfg cfg;
  const SoupSlotID password = cfg.pool.GetWellKnownSlot(5084, 1);  // "*QDUserAuthPwd"
  const SoupSlotID feature = cfg.pool.Intern(u"(<*QDUserAuthPwd>) pwd");
  const SoupSlotID comment = cfg.pool.Intern(u"%%Pwd: <*QDUserAuthPwd>");
};

TEST_F(PasswordKeyTest, PassphraseHasTheFormOfAGuid) {
  const std::u16string passphrase = keys::PasswordPassphrase();
  ASSERT_EQ(passphrase.size(), 36u);
  for (size_t i = 0; i < passphrase.size(); ++i) {
    const char16_t c = passphrase[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(c, u'-');
    } else {
      EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))
          << i;
    }
  }
}

TEST_F(PasswordKeyTest, StoresTheCiphertextOfItsDefault) {
  std::unique_ptr<CKeyPasswordStr> key = Make(u"secret");
  ASSERT_NE(key, nullptr);
  // The limit counts ciphertext digits: 8 characters at four digits per UTF-16 unit give 32.
  EXPECT_EQ(key->maxLength(), 32);
  EXPECT_EQ(key->text(), Encrypted(u"secret"));
  // Six letters and the terminating NUL are 7 units, and 7 * 4 digits make 28.
  EXPECT_EQ(key->text().size(), 28u);
  EXPECT_EQ(ValueOf(TextPair(*key, &cfg.pool)), u"secret");
  EXPECT_EQ(Make()->text(), u"");

  // The kind of record decides, not the keyword: the same password slot in a range record yields
  // no key.
  const Bytes range = keys_test::RangeRecord(password.value(), -1, 0, 1, 0);
  EXPECT_EQ(CKeyPasswordStr::FromRecord(&cfg.pool, View(range)), nullptr);
}

// A value of up to the record's maximum length comes back unchanged, a longer one cut.
TEST_F(PasswordKeyTest, RoundTripsAtTheMaximumLength) {
  struct Case {
    const char16_t* value;
    const char16_t* back;
  };
  const Case cases[] = {
      {u"12345678", u"12345678"},
      {u"123456789", u"12345678"},
      {u"1234567", u"1234567"},
      {u"P\u00E4ss\u20AC", u"P\u00E4ss\u20AC"},
      {u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", u"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.value));
    std::unique_ptr<CKeyPasswordStr> key = Make(u"old");
    ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, c.value));
    // The store holds at most one digit more than maxLength(). "12345678" with its NUL encrypts to
    // 9 * 4 = 36 digits and is cut to 33; the first 32 still decrypt to all eight characters.
    // "123456789" loses its ninth character by the same cut.
    EXPECT_LE(key->text().size(), 33u);
    // An empty value stores nothing rather than the ciphertext of the terminator.
    EXPECT_EQ(key->text(), *c.value ? Encrypted(c.value).substr(0, 33) : u"");
    EXPECT_EQ(ValueOf(TextPair(*key, &cfg.pool)), c.back);
  }
  // An empty value leaves the keyword and three NULs.
  std::unique_ptr<CKeyPasswordStr> key = Make(u"old");
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u""));
  // The text contains NULs, so its length must be given: 14 keyword characters, one NUL, an empty
  // value and two closing NULs make 17.
  EXPECT_EQ(TextPair(*key, &cfg.pool), std::u16string(u"*QDUserAuthPwd\0\0\0", 17));
  // Stores something first, so that the null text has a value to clear. Null succeeds here and
  // acts like an empty text.
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"x"));
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, nullptr));
  EXPECT_EQ(key->text(), u"");
}

TEST_F(PasswordKeyTest, WithoutPoolNothingChanges) {
  std::unique_ptr<CKeyPasswordStr> key = Make(u"old");
  const std::u16string stored = key->text();
  EXPECT_FALSE(key->SetText(nullptr, nullptr, nullptr, u"new"));
  // Even an empty text, which would need no encryption, is refused without a pool.
  EXPECT_FALSE(key->SetText(nullptr, nullptr, nullptr, u""));
  EXPECT_EQ(key->text(), stored);
  EXPECT_EQ(key->GetText(nullptr, nullptr, 0), 0u);

  // A stored text that does not decrypt to anything reads as empty.
  std::unique_ptr<CKeyPasswordStr> broken = Make();
  const uint8_t field[64] = {'4', 0};  // one digit: too short to decrypt
  // The 64 bytes are 32 units with the low byte first, and the zero unit after '4' ends the text.
  ASSERT_EQ(broken->SetBinary(nullptr, field, 64), 64u);
  EXPECT_EQ(broken->text(), u"4");
  EXPECT_EQ(ValueOf(TextPair(*broken, &cfg.pool)), u"");
}

// Equal values give equal ciphertexts; every form but the text pair carries the digits.
TEST_F(PasswordKeyTest, OnlyTheTextPairHoldsTheClearValue) {
  std::unique_ptr<CKeyPasswordStr> a = Make();
  std::unique_ptr<CKeyPasswordStr> b = Make(u"other");
  // The value must come in through SetText: Make would intern "secret" itself, and the last Find
  // below would then succeed.
  ASSERT_TRUE(a->SetText(&cfg.pool, nullptr, nullptr, u"secret"));
  EXPECT_FALSE(*a == *b);
  // The keys started from different defaults, so equality here rests on the current value.
  ASSERT_TRUE(b->SetText(&cfg.pool, nullptr, nullptr, u"secret"));
  EXPECT_TRUE(*a == *b);
  std::unique_ptr<model::CKeySetting> clone = a->Clone();
  EXPECT_TRUE(a->IsEqual(clone.get()));
  EXPECT_EQ(static_cast<CKeyPasswordStr*>(clone.get())->maxLength(), 32);

  uint8_t field[64];
  ASSERT_EQ(a->GetBinary(nullptr, field, sizeof field), 64u);
  std::u16string units;
  // A zero unit ends the text before the 32 units are used up, here after 28 digits.
  for (size_t i = 0; i < 32 && (field[2 * i] | field[2 * i + 1]) != 0; ++i) {
    units.push_back(static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8));
  }
  EXPECT_EQ(units, Encrypted(u"secret"));

  uint8_t slot[4];
  // Given a pool, the binary form shrinks to four bytes, and the digits are then found in the
  // pool.
  ASSERT_EQ(a->GetBinary(&cfg.pool, slot, sizeof slot), 4u);
  EXPECT_TRUE(cfg.pool.Find(Encrypted(u"secret").c_str()).valid());
  EXPECT_FALSE(cfg.pool.Find(u"secret").valid());

  // Flags that would give a note a comment line or feature code do not apply.
  cfg.SetOwnFlags(password, u"Member|SecPrint");
  EXPECT_EQ(a->GetCommentA(&cfg, nullptr, 0), 0u);
  EXPECT_EQ(a->GetCommentW(&cfg, nullptr, 0), 0u);
  EXPECT_EQ(a->GetFeatureA(&cfg, nullptr, 0), 0u);
  EXPECT_EQ(a->GetFeatureW(&cfg, nullptr, 0), 0u);
}

}  // namespace
