/*
 * Holds a number in points and converts it at the edges: records and text arrive in the key's unit
 * and are multiplied by the unit's size, while text and feature code divide by it again. The
 * keyword decides the unit once, in FromRecord, and later conversions use the stored index.
 * GetText and the feature code share one formatter, ValueText, so both show the same digits. The
 * binary form bypasses unit and limits, so a value outside the limits can stay until the next
 * SetText.
 */
#include "keys/key_range_setting.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <locale.h>

#include "keys/feature_text.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "model/well_known_keys.h"
#include "ppd/key_list_view.h"
#include "support/byte_reader.h"
#include "support/byte_writer.h"
#include "support/format.h"

namespace keys {
namespace {

// Indexed by the kUnit constants, so the rows must keep their order: row 2 is millimetres, 72 /
// 25.4 or about 2.8346 points each.
constexpr KeyUnit kKeyUnits[kKeyUnitCount] = {
    {model::kWkNoUnits, 1.0, 0},
    {model::kWkInches, 72.0, 3},
    {model::kWkMM, 72.0 / 25.4, 1},
    {model::kWkPoints, 1.0, 2},
    {model::kWkDeciPoints, 0.1, 0},
    {model::kWkCentiPoints, 0.01, 0},
};

// The units of the keys that are not in points, in the order in which they are matched.
constexpr struct {
  int wellKnownId;
  int unit;
} kKeysWithUnits[] = {
    {model::kWkNumCopies, kUnitNone},
    {model::kWkBookMargin, kUnitMillimetres},
    {model::kWkBookSpine, kUnitMillimetres},
    {model::kWkScale, kUnitNone},
};

// Whether text begins with word, ignoring the case of ASCII letters (word is lower case).
bool StartsWithWord(const char16_t* text, std::string_view word) {
  for (char c : word) {
    // A text shorter than word stops the loop at its NUL, which differs from every letter, so
    // nothing past the terminator is read.
    const char16_t unit = *text++;
    const char16_t lower = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    if (lower != static_cast<char16_t>(c)) return false;
  }
  return true;
}

// The leading decimal number of text as the "English" and "C" locales read it: blanks,
// an optional sign, digits with at most one ".", and an exponent only when digits follow
// it; or "inf" / "infinity" in any letter case, as the C library reads an infinity. No
// number (a NaN included) reads as 0; overflow reads as an infinity of the right sign.
double ReadNumber(const char16_t* text) {
  std::string number;
  const char16_t* p = text;
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  if (*p == u'+' || *p == u'-') number.push_back(static_cast<char>(*p++));
  // Three letters are enough, because whatever follows them would not change the result:
  // "-Infinity" and "-inf" both give minus infinity.
  if (StartsWithWord(p, "inf")) {
    return number == "-" ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
  }
  bool digits = false;
  for (; *p >= u'0' && *p <= u'9'; ++p, digits = true) number.push_back(static_cast<char>(*p));
  if (*p == u'.') {
    number.push_back('.');
    for (++p; *p >= u'0' && *p <= u'9'; ++p, digits = true) number.push_back(static_cast<char>(*p));
  }
  // A lone sign or point, or an exponent without digits before it such as "e5", ends here as 0.
  if (!digits) return 0.0;
  if (*p == u'e' || *p == u'E') {
    // The exponent is gathered aside and joined only once a digit is seen: "2e+3" reads as 2000,
    // "2e+" as 2.
    const char16_t* q = p + 1;
    std::string exponent = "e";
    if (*q == u'+' || *q == u'-') exponent.push_back(static_cast<char>(*q++));
    if (*q >= u'0' && *q <= u'9') {
      for (; *q >= u'0' && *q <= u'9'; ++q) exponent.push_back(static_cast<char>(*q));
      number += exponent;
    }
  }
  // The fixed "C" locale keeps "." as the decimal point whatever locale the process has set. It is
  // made on the first call that gets here and kept from then on.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(number.c_str(), nullptr, c_locale);
}

}  // namespace

const KeyUnit& GetKeyUnit(int unit) {
  if (unit < 0 || unit >= kKeyUnitCount) return kKeyUnits[kUnitPoints];
  return kKeyUnits[unit];
}

int UnitOfKey(model::CBaseSoup* pool, model::SoupSlotID key_slot) {
  if (pool == nullptr) return kUnitPoints;
  for (const auto& key : kKeysWithUnits) {
    // Keywords are compared as slots, not as text, so key_slot must come from this same pool.
    if (pool->GetWellKnownSlot(key.wellKnownId, 1) == key_slot) return key.unit;
  }
  return kUnitPoints;
}

// An index outside the table is stored as points, matching the fallback of GetKeyUnit. The value
// is taken as given, even when it lies outside the limits.
CKeyRangeSetting::CKeyRangeSetting(model::SoupSlotID key_slot,
                                   model::SoupSlotID template_slot, int unit, double value,
                                   double minimum, double maximum)
    : CKeyBaseSetting(key_slot, model::SoupSlotID()),
      templateSlot_(template_slot),
      unit_(unit >= 0 && unit < kKeyUnitCount ? unit : kUnitPoints),
      value_(value),
      minimum_(minimum),
      maximum_(maximum) {}

std::unique_ptr<CKeyRangeSetting> CKeyRangeSetting::FromRecord(
    model::CBaseSoup* pool, const PPDParser::KeyRecord& record) {
  std::optional<PPDParser::RangeFields> fields = record.AsRange();
  if (!fields) return nullptr;
  const model::SoupSlotID key_slot(record.nameId());
  const int unit = UnitOfKey(pool, key_slot);
  const double points = GetKeyUnit(unit).pointsPerUnit;
  // The numbers go by position: 0 is the minimum, 1 the maximum, 3 the default. For a key in
  // millimetres a default of 10 becomes 10 * 72 / 25.4, about 28.35 points. The result is also
  // null when memory runs out.
  return std::unique_ptr<CKeyRangeSetting>(new (std::nothrow) CKeyRangeSetting(
      key_slot, model::SoupSlotID(fields->codeId), unit, fields->numbers[3] * points,
      fields->numbers[0] * points, fields->numbers[1] * points));
}

std::unique_ptr<model::CKeySetting> CKeyRangeSetting::Clone() const {
  return std::unique_ptr<model::CKeySetting>(new (std::nothrow) CKeyRangeSetting(*this));
}

bool CKeyRangeSetting::IsEqual(const model::CKeySetting* other) const {
  const auto* range = dynamic_cast<const CKeyRangeSetting*>(other);
  if (range == nullptr || !CKeyBaseSetting::IsEqual(other)) return false;
  // A number that is not a number still equals itself, so a setting equals its copy.
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  // Rounds to the nearest thousandth, so the small drift of a trip through text does not make two
  // settings differ: 28.34646 and 28.34649 both become 28.346. The limits are compared exactly, as
  // SetText never changes them.
  auto rounded = [](double v) { return std::floor(v * 1000 + 0.5) / 1000; };
  return same(rounded(value_), rounded(range->value_)) && same(minimum_, range->minimum_) &&
         same(maximum_, range->maximum_) && unbounded_ == range->unbounded_ &&
         unit_ == range->unit_;
}

// The result is the size needed, not the bytes written: a null or short buffer is left untouched
// and still gets 8.
uint32_t CKeyRangeSetting::GetBinary(model::CBaseSoup*, void* out, uint32_t size) const {
  if (out != nullptr && size >= 8) {
    support::ByteWriter(static_cast<uint8_t*>(out), size).PutF64(value_);
  }
  return 8;
}

uint32_t CKeyRangeSetting::SetBinary(model::CBaseSoup*, const void* in, uint32_t size) {
  if (in == nullptr || size < 8) return 0;
  value_ = support::ByteReader(static_cast<const uint8_t*>(in), size).F64(0);
  return 8;
}

// In inches, 72 points give "1" and 36 give "0.500000". The test for a whole number has no
// tolerance, so a quotient a hair below 10 prints as "10.000000".
std::u16string CKeyRangeSetting::ValueText() const {
  const double units = value_ / PointsPerUnit();
  // A NaN has no integral value: it takes the "%f" branch, as any fraction does.
  const bool whole = std::floor(units) == units;
  std::unique_ptr<char16_t[]> text(whole ? support::FormatAlloc(u"%.*f", 0, units)
                                         : support::FormatAlloc(u"%f", units));
  return text ? std::u16string(text.get()) : std::u16string();
}

uint32_t CKeyRangeSetting::GetText(model::CBaseSoup* pool, char16_t* out,
                                   uint32_t count) const {
  if (pool == nullptr) return 0;
  return UnlessOutOfMemory(0u, [&] {
    // A formatted number is never empty: an empty text means that memory ran out.
    const std::u16string value = ValueText();
    return value.empty() ? 0u : WriteTextPair(pool->GetString(keySlot_), value.c_str(), out, count);
  });
}

bool CKeyRangeSetting::SetText(model::CBaseSoup* pool, model::OptionForest*, const char16_t*,
                               const char16_t* text) {
  if (pool == nullptr || text == nullptr) return false;
  double number = 0;
  // ReadNumber builds strings and may run out of memory; value_ is not assigned until it has
  // succeeded, so a failure keeps the old value.
  if (!UnlessOutOfMemory(false, [&] {
        number = ReadNumber(text);
        return true;
      })) {
    return false;
  }
  // Converted before clamping because the limits are in points too. With a maximum of 20 mm (about
  // 56.69 points), "25" becomes about 70.87 and is stored as 56.69. An infinity from an
  // overflowing text ends at a limit in the same way.
  double value = number * PointsPerUnit();
  if (!unbounded_) {
    if (value < minimum_) {
      value = minimum_;
    } else if (value > maximum_) {
      value = maximum_;
    }
  }
  value_ = value;
  return true;
}

const char16_t* CKeyRangeSetting::GetInvocation(model::CfgView* cfg) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr || !templateSlot_.valid()) return nullptr;
  return pool->GetString(templateSlot_);
}

// One body serves both widths: Char follows from the type of the out buffer, and InCodePage brings
// every text to that type before the block is put together.
template <typename Char>
uint32_t CKeyRangeSetting::Feature(model::CfgView* cfg, Char* out, uint32_t size) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return 0;
  const char16_t* keyword = pool->GetString(keySlot_);
  if (keyword == nullptr) return 0;

  // An unbounded key ignores its stored minimum. The smallest positive normal double takes its
  // place, so a value of zero or less counts as being at the minimum.
  const double lowest = unbounded_ ? DBL_MIN : minimum_ / PointsPerUnit();
  const double units = value_ / PointsPerUnit();
  // Both conditions must hold: without the NoMin flag a key writes its code even at its minimum.
  if (lowest >= units && KeyHasFlag(cfg, keySlot_, model::kWkPPXFlags, model::kWkNoMin)) return 0;

  // Asks only for the length; 0 means the text pair cannot be made, and then no block is written
  // either.
  if (GetText(pool, nullptr, 0) == 0) return 0;
  const std::u16string value = ValueText();
  const int32_t code_page = cfg->GetOutputCodePage();
  const std::basic_string<Char> keyword_text = InCodePage<Char>(keyword, code_page);
  const std::basic_string<Char> value_text = InCodePage<Char>(value.c_str(), code_page);
  const char16_t* templ = GetInvocation(cfg);
  const std::basic_string<Char> template_text = InCodePage<Char>(templ, code_page);

  std::basic_string<Char> code;
  // When the substitution fails, the template goes out unchanged, whereas the scale key writes
  // nothing in that case.
  if (templ == nullptr ||
      !Substitute(keyword_text, value_text, template_text, /*escape=*/false, code)) {
    code = template_text;
  }
  return WriteFeature(keyword_text, value_text, code, out, size);
}

uint32_t CKeyRangeSetting::GetFeatureW(model::CfgView* cfg, char16_t* out,
                                       uint32_t count) const {
  return Feature(cfg, out, count);
}

uint32_t CKeyRangeSetting::GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const {
  return Feature(cfg, out, size);
}

// A numeric key has no options to list, so a record of any type succeeds with nothing appended.
bool CKeyRangeSetting::LoadOptions(const PPDParser::KeyRecord* record,
                                   std::vector<model::COptData>*, int32_t) const {
  return record != nullptr;
}

}  // namespace keys
