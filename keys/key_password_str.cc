/*
 * Keeps a note's text as hexadecimal ciphertext and turns it back into clear text only for the
 * text pair. The constructor and SetText encrypt, GetText decrypts, and each makes its own cipher
 * from the same passphrase, so digits written by one can be read by another. A null cipher result
 * is judged together with HasKey: with a key it counts as lack of memory and fails the call,
 * without one the value is treated as empty.
 */
#include "keys/key_password_str.h"

#include <new>

#include "model/base_soup.h"
#include "support/crypto.h"
#include "support/hex.h"

#ifndef BIDI_PASSWORD_PASSPHRASE
#error "BIDI_PASSWORD_PASSPHRASE must name the passphrase of the password keys"
#endif

namespace keys {
namespace {

// Part of the stored form, like the passphrase: digits written with another key length no longer
// decrypt to their value.
constexpr uint32_t kKeyBits = 40;
constexpr int32_t kDigitsPerUnit = 4;

// A cipher made afresh for each operation: objects are never shared between threads.
support::Crypto MakeCrypto() {
  return support::Crypto(PasswordPassphrase(), support::kCalgRc4, kKeyBits);
}

// Saturates at the largest multiple of 4 an int32_t holds: 10 gives 40, while 600000000 gives
// 2147483644 instead of overflowing.
int32_t ScaledLength(int32_t max_length) {
  if (max_length <= 0) return 0;
  return max_length > INT32_MAX / kDigitsPerUnit ? INT32_MAX / kDigitsPerUnit * kDigitsPerUnit
                                                 : max_length * kDigitsPerUnit;
}

}  // namespace

// The prefixed literal in front makes the macro's string a char16_t one by concatenation, so the
// macro must expand to a string literal.
const char16_t* PasswordPassphrase() { return u"" BIDI_PASSWORD_PASSPHRASE; }

// The base receives an empty text, so the clear default never enters this object. A failed
// encryption leaves text_ empty, which FromRecord then looks for.
CKeyPasswordStr::CKeyPasswordStr(const CKeyNoteSetting& plain)
    : CKeyNoteSetting(plain.GetKeySlot(), u"", plain.featureSlot(), plain.commentSlot(),
                      ScaledLength(plain.maxLength())) {
  if (plain.text().empty()) return;
  std::unique_ptr<char16_t[]> cipher = MakeCrypto().Encrypt(plain.text().c_str());
  if (cipher) text_ = cipher.get();
}

std::unique_ptr<CKeyPasswordStr> CKeyPasswordStr::FromRecord(model::CBaseSoup* pool,
                                                             const PPDParser::KeyRecord& record) {
  return UnlessOutOfMemory<std::unique_ptr<CKeyPasswordStr>>(nullptr, [&] {
    std::unique_ptr<CKeyNoteSetting> plain = CKeyNoteSetting::FromRecord(pool, record);
    if (!plain) return std::unique_ptr<CKeyPasswordStr>();
    auto password = std::unique_ptr<CKeyPasswordStr>(new (std::nothrow) CKeyPasswordStr(*plain));
    // With a key, an empty cipher text for a default means that memory ran out.
    if (password && !plain->text().empty() && password->text().empty() && MakeCrypto().HasKey()) {
      return std::unique_ptr<CKeyPasswordStr>();
    }
    return password;
  });
}

std::unique_ptr<model::CKeySetting> CKeyPasswordStr::Clone() const {
  return UnlessOutOfMemory<std::unique_ptr<model::CKeySetting>>(nullptr, [&] {
    std::unique_ptr<CKeyPasswordStr> copy(new (std::nothrow) CKeyPasswordStr(*this));
    // A maximum of 42 becomes 40 in the copy; the multiples of 4 made by ScaledLength stay as they
    // are.
    if (copy) copy->SetMaxLength(maxLength() / kDigitsPerUnit * kDigitsPerUnit);
    return std::unique_ptr<model::CKeySetting>(std::move(copy));
  });
}

uint32_t CKeyPasswordStr::GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const {
  if (pool == nullptr) return 0;
  std::unique_ptr<char16_t[]> value;
  if (!text_.empty()) {
    const support::Crypto crypto = MakeCrypto();
    value = crypto.Decrypt(text_.c_str());
    // Digits that do not decrypt mean that memory ran out: no pair, not an empty password.
    if (!value && crypto.HasKey() && support::HexToBytes(text_.c_str(), nullptr, 0) != 0) return 0;
  }
  return WriteTextPair(pool->GetString(GetKeySlot()), value ? value.get() : u"", out, count);
}

bool CKeyPasswordStr::SetText(model::CBaseSoup* pool, model::OptionForest*, const char16_t*,
                              const char16_t* text) {
  // Encryption comes before any change to the setting, so a failure here leaves the old digits in
  // place.
  std::unique_ptr<char16_t[]> cipher;
  if (text != nullptr && *text != u'\0') {
    const support::Crypto crypto = MakeCrypto();
    cipher = crypto.Encrypt(text);
    if (!cipher && crypto.HasKey()) return false;  // memory ran out: the value stays
  }
  if (pool == nullptr) return false;
  return UnlessOutOfMemory(false, [&] {
    // With a record maximum of 10 units, 41 digits are kept: a 12-unit value makes 52 digits and
    // loses the last 11, leaving 10 whole units and one odd digit.
    StoreText(cipher ? cipher.get() : u"");
    return true;
  });
}

uint32_t CKeyPasswordStr::GetCommentW(model::CfgView*, char16_t*, uint32_t) const { return 0; }
uint32_t CKeyPasswordStr::GetCommentA(model::CfgView*, char*, uint32_t) const { return 0; }
uint32_t CKeyPasswordStr::GetFeatureW(model::CfgView*, char16_t*, uint32_t) const { return 0; }
uint32_t CKeyPasswordStr::GetFeatureA(model::CfgView*, char*, uint32_t) const { return 0; }

}  // namespace keys
