// CKeyPasswordStr: the setting of "*QDUserAuthPwd" and "*QDUserAuthName". It is a note
// whose stored text is the RC4 ciphertext of the value as upper-case hexadecimal digits
// (support/crypto.h, with the build's password passphrase), so that copies, caches and
// binary forms never hold the value in clear. Only the text pair (GetText) hands the value
// out in clear, to the driver that asked for the key settings. It writes no comment line
// and no feature code.
//
// Every value of n units is stored as 4 * (n + 1) digits (terminator included), so the
// maximum length is four times the key record's; one more digit is kept, so a value of
// up to the record's maximum length comes back unchanged and a longer one cut to it.
#pragma once

#include <memory>

#include "keys/key_note_setting.h"

namespace keys {

// The passphrase of the password keys, fixed when the service is built. Every component
// that writes or reads these values must be built with the same one.
const char16_t* PasswordPassphrase();

class CKeyPasswordStr : public CKeyNoteSetting {
 public:
  // Made from the content of a plain note setting of the key: four times its maximum
  // length, and its default text encrypted (empty when encryption fails).
  explicit CKeyPasswordStr(const CKeyNoteSetting& plain);
  ~CKeyPasswordStr() override = default;

  // The setting of a note record (type 3); null for any other record.
  static std::unique_ptr<CKeyPasswordStr> FromRecord(model::CBaseSoup* pool,
                                                     const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  // A copy whose maximum length is rounded down to a multiple of 4.
  std::unique_ptr<model::CKeySetting> Clone() const override;
  // The text pair with the decrypted value (empty when nothing is stored or decryption
  // fails).
  uint32_t GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const override;
  // Encrypts text and keeps the first maximum length + 1 digits. An empty or null text
  // (or one that cannot be encrypted) empties the stored text. Without a pool: false and
  // nothing changes.
  bool SetText(model::CBaseSoup* pool, model::OptionForest* forest, const char16_t* name,
               const char16_t* text) override;
  uint32_t GetCommentW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetCommentA(model::CfgView* cfg, char* out, uint32_t size) const override;
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;

 private:
  CKeyPasswordStr(const CKeyPasswordStr&) = default;
};

}  // namespace keys
