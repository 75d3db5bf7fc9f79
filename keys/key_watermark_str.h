// CKeyWatermarkStr: the setting of "*QD_WatermarkStr", a note whose text describes a
// watermark (watermark_resource.h). BuildResource turns the description, once, into a
// PostScript resource that defines the procedure KVRWaterMark; the resource is the key's
// feature code, and its page invocation calls the procedure on every page or only on the
// first. The setting owns the resource until it is destroyed; a later SetText does not
// drop it, so a changed description takes effect only in a fresh setting.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "keys/key_note_setting.h"
#include "keys/watermark_resource.h"

namespace keys {

class CKeyWatermarkStr : public CKeyNoteSetting {
 public:
  // The per-page call of the watermark procedure.
  static constexpr char16_t kPageInvocation[] = u"userdict /KVRWaterMark get exec\r\n";

  // Made from the content of a plain note setting of the key; no resource yet.
  explicit CKeyWatermarkStr(const CKeyNoteSetting& plain) : CKeyNoteSetting(plain) {}
  ~CKeyWatermarkStr() override = default;

  // The setting of a note record (type 3); null for any other record.
  static std::unique_ptr<CKeyWatermarkStr> FromRecord(model::CBaseSoup* pool,
                                                      const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  std::unique_ptr<model::CKeySetting> Clone() const override;
  // The resource (the 8-bit form in the process's ANSI code page, UTF-8 when it holds
  // U+FEFF); nothing before BuildResource succeeded. needed = length + 1; too small a
  // buffer gives 0.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;
  // 34 and, when count is above 33, kPageInvocation; 0 before BuildResource succeeded and
  // for every page but the first when only the first page is marked.
  uint32_t GetPageInvocation(model::CfgView* cfg, char16_t* out, uint32_t count,
                             int32_t page) const override;

  // Builds the resource from the text, once: true when it exists afterwards (a second
  // call changes nothing). rotate turns the offsets by 90 degrees; language_id (its
  // primary language), language_code and the font pairs choose the template
  // (ChooseWatermarkTemplate). False, with nothing stored, for a description of fewer
  // than 14 fields or when formatting fails.
  virtual bool BuildResource(int32_t rotate, uint16_t language_id, const char16_t* language_code,
                             int32_t first_page_only, const WatermarkFontPair* font_pairs,
                             uint32_t pair_count);

  bool HasResource() const { return resource_.has_value(); }
  bool firstPageOnly() const { return firstPageOnly_; }

 private:
  CKeyWatermarkStr(const CKeyWatermarkStr&) = default;

  std::optional<std::u16string> resource_;
  bool firstPageOnly_ = false;
};

}  // namespace keys
