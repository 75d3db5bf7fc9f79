// CKeyCustPrintSz: the setting of "*CustomPrintSize", a note whose text is a print size.
// Its feature code is a fixed block that hands the size to the printer's page-properties
// procedure; a size of "False" (or none) writes nothing.
#pragma once

#include <memory>

#include "keys/key_note_setting.h"

namespace keys {

class CKeyCustPrintSz : public CKeyNoteSetting {
 public:
  // Made from the content of a plain note setting of the key.
  explicit CKeyCustPrintSz(const CKeyNoteSetting& plain) : CKeyNoteSetting(plain) {}
  ~CKeyCustPrintSz() override = default;

  // The setting of a note record (type 3); null for any other record.
  static std::unique_ptr<CKeyCustPrintSz> FromRecord(model::CBaseSoup* pool,
                                                     const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  std::unique_ptr<model::CKeySetting> Clone() const override;
  // The print-size block with keyword and text (the text twice), in the configuration's
  // output code page for the 8-bit form. The text is interned in the configuration's pool;
  // nothing when that fails or the text is "False". needed = length + 1; too small a
  // buffer gives 0.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;

 private:
  template <typename Char>
  uint32_t Feature(model::CfgView* cfg, Char* out, uint32_t size) const;
};

}  // namespace keys
