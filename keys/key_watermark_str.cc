/*
 * Turns the text of a note into a watermark resource and hands that resource out as the key's
 * feature code. BuildResource has to succeed first: until then resource_ is empty and the getters
 * return 0. The page invocation depends on the same resource_, because the procedure it calls is
 * defined there.
 */
#include "keys/key_watermark_str.h"

#include <new>

#include "keys/feature_text.h"
#include "platform/codepage.h"

namespace keys {

std::unique_ptr<CKeyWatermarkStr> CKeyWatermarkStr::FromRecord(
    model::CBaseSoup* pool, const PPDParser::KeyRecord& record) {
  return UnlessOutOfMemory<std::unique_ptr<CKeyWatermarkStr>>(nullptr, [&] {
    std::unique_ptr<CKeyNoteSetting> plain = CKeyNoteSetting::FromRecord(pool, record);
    if (!plain) return std::unique_ptr<CKeyWatermarkStr>();
    return std::unique_ptr<CKeyWatermarkStr>(new (std::nothrow) CKeyWatermarkStr(*plain));
  });
}

std::unique_ptr<model::CKeySetting> CKeyWatermarkStr::Clone() const {
  return UnlessOutOfMemory<std::unique_ptr<model::CKeySetting>>(nullptr, [&] {
    // The copy takes resource_ and firstPageOnly_ along, so a clone of a built setting needs no
    // BuildResource of its own.
    return std::unique_ptr<model::CKeySetting>(new (std::nothrow) CKeyWatermarkStr(*this));
  });
}

uint32_t CKeyWatermarkStr::GetFeatureW(model::CfgView*, char16_t* out, uint32_t count) const {
  if (!resource_) return 0;
  return CopyOut(*resource_, out, count);
}

uint32_t CKeyWatermarkStr::GetFeatureA(model::CfgView*, char* out, uint32_t size) const {
  if (!resource_) return 0;
  const std::string narrow = InCodePage<char>(resource_->c_str(), platform::kCodePageAnsi);
  // An empty conversion result is reported as no feature code, not as a lone terminator.
  if (narrow.empty()) return 0;
  return CopyOut(narrow, out, size);
}

uint32_t CKeyWatermarkStr::GetPageInvocation(model::CfgView*, char16_t* out, uint32_t count,
                                             int32_t page) const {
  if (!resource_ || (page != 1 && firstPageOnly_)) return 0;
  // The 33 characters and the terminator make 34. A smaller count leaves out untouched but still
  // returns this size.
  constexpr uint32_t kNeeded = std::char_traits<char16_t>::length(kPageInvocation) + 1;
  if (out != nullptr && count >= kNeeded) {
    std::char_traits<char16_t>::copy(out, kPageInvocation, kNeeded);
  }
  return kNeeded;
}

bool CKeyWatermarkStr::BuildResource(int32_t rotate, uint16_t language_id,
                                     const char16_t* language_code, int32_t first_page_only,
                                     const WatermarkFontPair* font_pairs, uint32_t pair_count) {
  // The first success wins: different arguments in a later call, such as another rotate or
  // first_page_only, are ignored.
  if (resource_) return true;
  std::optional<WatermarkSpec> desc = WatermarkSpec::Parse(text_.c_str());
  if (!desc) return false;
  const WatermarkTemplate which =
      ChooseWatermarkTemplate(desc->fontName, language_id, language_code, font_pairs, pair_count);
  std::unique_ptr<char16_t[]> resource = FormatWatermarkResource(*desc, which, rotate != 0);
  if (!resource) return false;
  // This copies the characters, since the formatted buffer is freed on return.
  resource_ = resource.get();
  firstPageOnly_ = first_page_only != 0;
  return true;
}

}  // namespace keys
