#include "keys/key_password_str.h"

#include <new>

#include "model/base_soup.h"
#include "support/crypto.h"

#ifndef BIDI_PASSWORD_PASSPHRASE
#error "BIDI_PASSWORD_PASSPHRASE must name the passphrase of the password keys"
#endif

namespace keys {
namespace {

constexpr uint32_t kKeyBits = 40;
constexpr int32_t kDigitsPerUnit = 4;

// A cipher made afresh for each operation: objects are never shared between threads.
support::Crypto MakeCrypto() {
  return support::Crypto(PasswordPassphrase(), support::kCalgRc4, kKeyBits);
}

int32_t ScaledLength(int32_t max_length) {
  if (max_length <= 0) return 0;
  return max_length > INT32_MAX / kDigitsPerUnit ? INT32_MAX / kDigitsPerUnit * kDigitsPerUnit
                                                 : max_length * kDigitsPerUnit;
}

}  // namespace

const char16_t* PasswordPassphrase() { return u"" BIDI_PASSWORD_PASSPHRASE; }

CKeyPasswordStr::CKeyPasswordStr(const CKeyNoteSetting& plain)
    : CKeyNoteSetting(plain.GetKeySlot(), u"", plain.featureSlot(), plain.commentSlot(),
                      ScaledLength(plain.maxLength())) {
  if (plain.text().empty()) return;
  std::unique_ptr<char16_t[]> cipher = MakeCrypto().Encrypt(plain.text().c_str());
  if (cipher) text_ = cipher.get();
}

std::unique_ptr<CKeyPasswordStr> CKeyPasswordStr::FromRecord(model::CBaseSoup* pool,
                                                             const PPDParser::KeyRecord& record) {
  std::unique_ptr<CKeyNoteSetting> plain = CKeyNoteSetting::FromRecord(pool, record);
  if (!plain) return nullptr;
  return std::unique_ptr<CKeyPasswordStr>(new (std::nothrow) CKeyPasswordStr(*plain));
}

std::unique_ptr<model::CKeySetting> CKeyPasswordStr::Clone() const {
  std::unique_ptr<CKeyPasswordStr> copy(new (std::nothrow) CKeyPasswordStr(*this));
  if (copy) copy->SetMaxLength(maxLength() / kDigitsPerUnit * kDigitsPerUnit);
  return copy;
}

uint32_t CKeyPasswordStr::GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const {
  if (pool == nullptr) return 0;
  std::unique_ptr<char16_t[]> value;
  if (!text_.empty()) value = MakeCrypto().Decrypt(text_.c_str());
  return WriteTextPair(pool->GetString(GetKeySlot()), value ? value.get() : u"", out, count);
}

bool CKeyPasswordStr::SetText(model::CBaseSoup* pool, model::OptionForest*, const char16_t*,
                              const char16_t* text) {
  std::unique_ptr<char16_t[]> cipher;
  if (text != nullptr && *text != u'\0') cipher = MakeCrypto().Encrypt(text);
  if (pool == nullptr) return false;
  StoreText(cipher ? cipher.get() : u"");
  return true;
}

uint32_t CKeyPasswordStr::GetCommentW(model::CfgView*, char16_t*, uint32_t) const { return 0; }
uint32_t CKeyPasswordStr::GetCommentA(model::CfgView*, char*, uint32_t) const { return 0; }
uint32_t CKeyPasswordStr::GetFeatureW(model::CfgView*, char16_t*, uint32_t) const { return 0; }
uint32_t CKeyPasswordStr::GetFeatureA(model::CfgView*, char*, uint32_t) const { return 0; }

}  // namespace keys
