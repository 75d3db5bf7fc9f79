/*
 * Turns the text of a note into a PostScript block that sets the print size. Making a setting
 * reads the record as a plain note and copies that note, so the text lives in the inherited text_.
 * Feature takes the keyword from the configuration's pool, drops out when the text is the pool's
 * false keyword, and otherwise fills the block through the overload for its character type.
 */
#include "keys/key_cust_print_sz.h"

#include <new>

#include "keys/feature_text.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "model/well_known_keys.h"
#include "support/format.h"

namespace keys {
namespace {

// Doubled percent signs come out as one. The three %s take the keyword, the text and the text
// again, so a text of "612 792" ends up in the array as "[ 612 792 0 0 1 ]".
constexpr char16_t kPrintSizeFormat[] =
    u"%%%%BeginFeature: %s %s\r\n"
    u"   userdict /MQXKVRsetpageproperties known\r\n"
    u"    {<< /MQXsetPrintSize [ %s 0 0 1 ] >> MQXKVRsetpageproperties} if\r\n"
    u"%%%%EndFeature\r\n";

std::u16string PrintSizeBlock(const std::u16string& keyword, const std::u16string& text,
                              int32_t) {
  std::unique_ptr<char16_t[]> block(
      support::FormatAlloc(kPrintSizeFormat, keyword.c_str(), text.c_str(), text.c_str()));
  return block ? std::u16string(block.get()) : std::u16string();
}

std::string PrintSizeBlock(const std::string& keyword, const std::string& text,
                           int32_t code_page) {
  // The format is kept once, in UTF-16, and converted here so that it is in the same code page as
  // its arguments.
  const std::string format = InCodePage<char>(kPrintSizeFormat, code_page);
  std::unique_ptr<char[]> block(
      support::FormatAlloc(format.c_str(), keyword.c_str(), text.c_str(), text.c_str()));
  return block ? std::string(block.get()) : std::string();
}

}  // namespace

std::unique_ptr<CKeyCustPrintSz> CKeyCustPrintSz::FromRecord(model::CBaseSoup* pool,
                                                             const PPDParser::KeyRecord& record) {
  return UnlessOutOfMemory<std::unique_ptr<CKeyCustPrintSz>>(nullptr, [&] {
    std::unique_ptr<CKeyNoteSetting> plain = CKeyNoteSetting::FromRecord(pool, record);
    // An empty pointer of the full type, not nullptr, because the returns of the lambda must agree
    // in type.
    if (!plain) return std::unique_ptr<CKeyCustPrintSz>();
    return std::unique_ptr<CKeyCustPrintSz>(new (std::nothrow) CKeyCustPrintSz(*plain));
  });
}

std::unique_ptr<model::CKeySetting> CKeyCustPrintSz::Clone() const {
  // The nothrow new covers only the memory of the object itself; copying its text can still throw,
  // and the wrapper turns that into null.
  return UnlessOutOfMemory<std::unique_ptr<model::CKeySetting>>(nullptr, [&] {
    return std::unique_ptr<model::CKeySetting>(new (std::nothrow) CKeyCustPrintSz(*this));
  });
}

template <typename Char>
uint32_t CKeyCustPrintSz::Feature(model::CfgView* cfg, Char* out, uint32_t size) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return 0;
  const char16_t* keyword = pool->GetString(GetKeySlot());
  if (keyword == nullptr) return 0;
  const model::SoupSlotID slot = pool->Intern(text_.c_str());
  // Slots are compared, not characters, which works because both come from the same pool.
  if (!slot.valid() || slot == pool->GetWellKnownSlot(model::kWkFalse, 1)) return 0;

  const int32_t code_page = cfg->GetOutputCodePage();
  const std::basic_string<Char> block =
      PrintSizeBlock(InCodePage<Char>(keyword, code_page),
                     InCodePage<Char>(text_.c_str(), code_page), code_page);
  if (block.empty()) return 0;
  return CopyOut(block, out, size);
}

uint32_t CKeyCustPrintSz::GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const {
  return Feature(cfg, out, count);
}

uint32_t CKeyCustPrintSz::GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const {
  return Feature(cfg, out, size);
}

}  // namespace keys
