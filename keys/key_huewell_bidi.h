// CKeyHuewellBiDi: the setting of the four colour keys "*~QDSimulation",
// "*~QDRGBOverride", "*~QDColorRendDict" and "*~QDOutProfile". Their texts may be UTF-8
// that reached the service as single-byte characters, so a leading UTF-8 byte-order mark
// is kept as the six letters "EFBBBF" and turned back into a real mark (U+FEFF) when the
// feature code is written; the 8-bit output then carries the text as UTF-8.
#pragma once

#include <memory>

#include "keys/key_note_setting.h"

namespace keys {

class CKeyHuewellBiDi : public CKeyNoteSetting {
 public:
  // Made from the content of a plain note setting of the key.
  explicit CKeyHuewellBiDi(const CKeyNoteSetting& plain) : CKeyNoteSetting(plain) {}
  ~CKeyHuewellBiDi() override = default;

  // The setting of a note record (type 3); null for any other record.
  static std::unique_ptr<CKeyHuewellBiDi> FromRecord(model::CBaseSoup* pool,
                                                     const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  std::unique_ptr<model::CKeySetting> Clone() const override;
  // As for every note, after a leading U+00EF U+00BB U+00BF has become "EFBBBF".
  bool SetText(model::CBaseSoup* pool, model::OptionForest* forest, const char16_t* name,
               const char16_t* text) override;
  // The low byte of every unit, without code page conversion; null for null text.
  char* ToNarrow(const char16_t* text) const override;
  // The note feature code with the keyword less its second character (the "~") and a
  // leading "EFBBBF" as U+FEFF, all in the output code page (UTF-8 for a text that holds
  // the mark). Nothing without a feature template or for an empty text.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;

 private:
  template <typename Char>
  uint32_t Feature(model::CfgView* cfg, Char* out, uint32_t size) const;
};

}  // namespace keys
