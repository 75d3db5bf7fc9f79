/*
 * Keeps a note whose text may start with a UTF-8 byte-order mark, and writes it out with the real
 * mark. SetText stores the mark in spelled form and Feature reverses this on a copy, so the stored
 * text stays spelled. The two must agree on the spelling. Feature also needs a template from
 * GetInvocation and leaves the final assembly to the inherited NoteFeature.
 */
#include "keys/key_huewell_bidi.h"

#include <new>
#include <string_view>

#include "keys/feature_text.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"

namespace keys {
namespace {

// The UTF-8 byte-order mark read as three single-byte characters, and its spelled form.
constexpr std::u16string_view kMarkAsBytes = u"\u00EF\u00BB\u00BF";
constexpr std::u16string_view kMarkSpelled = u"EFBBBF";
constexpr char16_t kMark = u'\uFEFF';

}  // namespace

std::unique_ptr<CKeyHuewellBiDi> CKeyHuewellBiDi::FromRecord(model::CBaseSoup* pool,
                                                             const PPDParser::KeyRecord& record) {
  return UnlessOutOfMemory<std::unique_ptr<CKeyHuewellBiDi>>(nullptr, [&] {
    std::unique_ptr<CKeyNoteSetting> plain = CKeyNoteSetting::FromRecord(pool, record);
    if (!plain) return std::unique_ptr<CKeyHuewellBiDi>();
    return std::unique_ptr<CKeyHuewellBiDi>(new (std::nothrow) CKeyHuewellBiDi(*plain));
  });
}

std::unique_ptr<model::CKeySetting> CKeyHuewellBiDi::Clone() const {
  return UnlessOutOfMemory<std::unique_ptr<model::CKeySetting>>(nullptr, [&] {
    return std::unique_ptr<model::CKeySetting>(new (std::nothrow) CKeyHuewellBiDi(*this));
  });
}

bool CKeyHuewellBiDi::SetText(model::CBaseSoup* pool, model::OptionForest*, const char16_t*,
                              const char16_t* text) {
  if (pool == nullptr || text == nullptr) return false;
  return UnlessOutOfMemory(false, [&] {
    std::u16string value(text);
    // The mark is replaced only at the very start and only when all three characters are there:
    // U+00EF U+00BB U+00BF "abc" is stored as "EFBBBFabc".
    if (value.starts_with(kMarkAsBytes)) value.replace(0, kMarkAsBytes.size(), kMarkSpelled);
    StoreText(value.c_str());
    return true;
  });
}

char* CKeyHuewellBiDi::ToNarrow(const char16_t* text) const {
  if (text == nullptr) return nullptr;
  const size_t length = std::char_traits<char16_t>::length(text);
  // The caller receives an array made with new[], or null when memory runs out.
  char* narrow = new (std::nothrow) char[length + 1];
  if (narrow == nullptr) return nullptr;
  // Characters up to U+00FF keep their value as one byte, so UTF-8 that was read byte by byte
  // comes back unchanged. A higher unit loses its upper byte: U+20AC gives AC.
  for (size_t i = 0; i < length; ++i) narrow[i] = static_cast<char>(text[i] & 0xFF);
  narrow[length] = '\0';
  return narrow;
}

template <typename Char>
uint32_t CKeyHuewellBiDi::Feature(model::CfgView* cfg, Char* out, uint32_t size) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return 0;
  const char16_t* keyword = pool->GetString(GetKeySlot());
  const char16_t* templ = GetInvocation(cfg);
  if (keyword == nullptr || templ == nullptr || text_.empty()) return 0;

  std::u16string short_keyword(keyword);
  // "*~QDSimulation" becomes "*QDSimulation". The length test keeps erase from throwing on an
  // empty keyword.
  if (short_keyword.size() >= 2) short_keyword.erase(1, 1);
  std::u16string text = text_;
  // Six letters shrink to one unit, so "EFBBBFabc" becomes U+FEFF "abc". This must come before the
  // conversion below, which then encodes the mark together with the text.
  if (text.starts_with(kMarkSpelled)) text.replace(0, kMarkSpelled.size(), 1, kMark);

  const int32_t code_page = cfg->GetOutputCodePage();
  const std::basic_string<Char> template_text = InCodePage<Char>(templ, code_page);
  return NoteFeature(cfg, InCodePage<Char>(short_keyword.c_str(), code_page),
                     InCodePage<Char>(text.c_str(), code_page), &template_text, out, size);
}

uint32_t CKeyHuewellBiDi::GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const {
  return Feature(cfg, out, count);
}

uint32_t CKeyHuewellBiDi::GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const {
  return Feature(cfg, out, size);
}

}  // namespace keys
