/*
 * Writes a copies comment whose count is looked up in the configuration at the moment the text is
 * asked for. A record is first read as a plain range setting and then copied into this class, so
 * the range code alone judges the record. Both feature methods run one template, which finds the
 * pool, answers a size query, looks up the copies setting and formats its value. This object
 * stores nothing of that count.
 */
#include "keys/key_copies_range.h"

#include <cmath>
#include <new>

#include "keys/feature_text.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "model/well_known_keys.h"
#include "support/format.h"

namespace keys {
namespace {

constexpr char16_t kCopiesFormatW[] =
    u"%%%%BeginNonPPDFeature: NumCopies %d\r\n%%%%EndNonPPDFeature\r\n";
constexpr char kCopiesFormatA[] = "%%%%BeginNonPPDFeature: NumCopies %d\r\n%%%%EndNonPPDFeature\r\n";

// value truncated toward zero, held within the int32 range (a NaN counts as 0).
int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double whole = std::trunc(value);
  // The bounds are tested before the cast, because converting a double outside the int32 range is
  // undefined. So 2.9 gives 2, -2.9 gives -2 and 1e10 gives 2147483647.
  if (whole <= INT32_MIN) return INT32_MIN;
  if (whole >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(whole);
}

// The unnamed first parameter only selects the overload by character type. A failed format gives
// an empty string, which Feature turns into 0.
std::u16string CopiesText(char16_t, int32_t copies) {
  std::unique_ptr<char16_t[]> text(support::FormatAlloc(kCopiesFormatW, copies));
  return text ? std::u16string(text.get()) : std::u16string();
}

std::string CopiesText(char, int32_t copies) {
  std::unique_ptr<char[]> text(support::FormatAlloc(kCopiesFormatA, copies));
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

std::unique_ptr<CKeyCopiesRange> CKeyCopiesRange::FromRecord(model::CBaseSoup* pool,
                                                             const PPDParser::KeyRecord& record) {
  std::unique_ptr<CKeyRangeSetting> plain = CKeyRangeSetting::FromRecord(pool, record);
  if (!plain) return nullptr;
  return std::unique_ptr<CKeyCopiesRange>(new (std::nothrow) CKeyCopiesRange(*plain));
}

std::unique_ptr<model::CKeySetting> CKeyCopiesRange::Clone() const {
  return std::unique_ptr<model::CKeySetting>(new (std::nothrow) CKeyCopiesRange(*this));
}

template <typename Char>
uint32_t CKeyCopiesRange::Feature(model::CfgView* cfg, Char* out, uint32_t size) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return 0;
  // Answered before the copies setting is looked up, so a size query can give 81 and the write
  // that follows 0.
  if (out == nullptr) return kFeatureSize;
  if (size < kFeatureSize) return 0;

  // The cast gives null both for a missing setting and for one that is not a range.
  const auto* copies = dynamic_cast<const CKeyRangeSetting*>(
      cfg->GetKeySetting(pool->GetWellKnownSlot(model::kWkNumCopies, 1)));
  if (copies == nullptr) return 0;
  const int32_t n = TruncateToInt32(copies->value() / PointsPerUnit());
  const std::basic_string<Char> text = CopiesText(Char(), n);
  return text.empty() ? 0 : CopyOut(text, out, size);
}

uint32_t CKeyCopiesRange::GetFeatureW(model::CfgView* cfg, char16_t* out,
                                      uint32_t count) const {
  return Feature(cfg, out, count);
}

uint32_t CKeyCopiesRange::GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const {
  return Feature(cfg, out, size);
}

}  // namespace keys
