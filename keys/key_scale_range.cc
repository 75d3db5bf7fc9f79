/*
 * Gives a percentage key its own feature block, while the base class goes on storing, reading and
 * clamping the value. Feature draws two texts from that one value: ValueText names the percentage
 * in the block, and FractionText goes into the template as the code.
 */
#include "keys/key_scale_range.h"

#include <new>

#include "keys/feature_text.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "support/format.h"

namespace keys {

std::unique_ptr<CKeyScaleRange> CKeyScaleRange::FromRecord(model::CBaseSoup* pool,
                                                           const PPDParser::KeyRecord& record) {
  // The plain setting is temporary; its unit, limits and value are copied into the derived object.
  std::unique_ptr<CKeyRangeSetting> plain = CKeyRangeSetting::FromRecord(pool, record);
  if (!plain) return nullptr;
  return std::unique_ptr<CKeyScaleRange>(new (std::nothrow) CKeyScaleRange(*plain));
}

std::unique_ptr<model::CKeySetting> CKeyScaleRange::Clone() const {
  return std::unique_ptr<model::CKeySetting>(new (std::nothrow) CKeyScaleRange(*this));
}

std::u16string CKeyScaleRange::FractionText() const {
  const KeyUnit& unit = GetKeyUnit(this->unit());
  // The two extra places make up for the division by 100: without a unit, 75 prints as "0.75" and
  // 33.4 as "0.33".
  std::unique_ptr<char16_t[]> text(support::FormatAlloc(
      u"%.*f", unit.fractionDecimals + 2, value() / unit.pointsPerUnit / 100));
  return text ? std::u16string(text.get()) : std::u16string();
}

template <typename Char>
uint32_t CKeyScaleRange::Feature(model::CfgView* cfg, Char* out, uint32_t size) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return 0;
  const char16_t* keyword = pool->GetString(GetKeySlot());
  const char16_t* templ = GetInvocation(cfg);
  // An empty keyword or template counts as a missing one here, unlike in the base class.
  if (keyword == nullptr || *keyword == u'\0' || templ == nullptr || *templ == u'\0') return 0;
  const uint32_t pair_length = GetText(pool, nullptr, 0);
  if (pair_length == 0) return 0;

  const int32_t code_page = cfg->GetOutputCodePage();
  const std::basic_string<Char> keyword_text = InCodePage<Char>(keyword, code_page);
  const std::basic_string<Char> template_text = InCodePage<Char>(templ, code_page);
  const std::basic_string<Char> fraction = InCodePage<Char>(FractionText().c_str(), code_page);
  const std::basic_string<Char> value = InCodePage<Char>(ValueText().c_str(), code_page);

  // Summed in 64 bits so that it cannot wrap before the check against the 32-bit limit Substitute
  // takes.
  const uint64_t limit = uint64_t{pair_length} + template_text.size() + 1;
  if (limit > UINT32_MAX) return 0;
  std::basic_string<Char> code;
  // Code that does not fit the limit drops the whole block; the bare template is not used instead.
  if (!Substitute(keyword_text, fraction, template_text, /*escape=*/false, code,
                  static_cast<uint32_t>(limit))) {
    return 0;
  }
  return WriteFeature(keyword_text, value, code, out, size);
}

uint32_t CKeyScaleRange::GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const {
  return Feature(cfg, out, count);
}

uint32_t CKeyScaleRange::GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const {
  return Feature(cfg, out, size);
}

}  // namespace keys
