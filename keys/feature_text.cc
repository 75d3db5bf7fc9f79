/*
 * Wraps the feature-code routines and the option lookups in owned strings, for 8-bit and UTF-16
 * text alike. Texts are brought into one character form first, Substitute then puts values into a
 * template, and WriteFeature or CopyOut delivers the result to the caller's buffer. The lookups go
 * from the configuration to its pool and option forest and give up early without a pool.
 */
#include "keys/feature_text.h"

#include <algorithm>
#include <memory>
#include <new>

#include "keys/feature_code.h"
#include "keys/option_util.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "support/str_convert.h"

namespace keys {

// The code page plays no part here, as the units are copied as they are.
template <>
std::u16string InCodePage<char16_t>(const char16_t* text, int32_t) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

template <>
std::string InCodePage<char>(const char16_t* text, int32_t code_page) {
  if (text == nullptr) return std::string();
  char* narrow = nullptr;
  const uint32_t count = support::Convert(support::StrConvert(code_page), narrow, text, 0,
                                          /*detect_bom=*/true);
  if (count == 0) return std::string();
  // Owned before the string is built, so the buffer is freed even if that allocation throws.
  std::unique_ptr<char[]> owned(narrow);
  return std::string(narrow, count - 1);
}

int32_t ReadDecimalInt(const char16_t* text) {
  if (text == nullptr) return 0;
  const char16_t* p = text;
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  int64_t value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + (*p - u'0');
    // Holds at 2147483648, one above INT32_MAX, so that a minus sign still reaches INT32_MIN and
    // the next step stays far inside 64 bits. "-99999999999" gives -2147483648, "99999999999"
    // gives 2147483647.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

bool KeyHasFlag(model::CfgView* cfg, model::SoupSlotID key, int flags_key_id, int flag_id) {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return false;
  // A negative id is not looked up; a default slot takes its place.
  const model::SoupSlotID flags_key =
      flags_key_id < 0 ? model::SoupSlotID() : pool->GetWellKnownSlot(flags_key_id, 1);
  COptionUtil util(pool, cfg->GetOptionForest());
  return util.HasFlag(flags_key, key, pool->GetWellKnownSlot(flag_id, 1));
}

// The text is handed on without a copy; InCodePage makes an owned one.
const char16_t* WellKnownOptionValue(model::CfgView* cfg, int key_id, int option_id) {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return nullptr;
  COptionUtil util(pool, cfg->GetOptionForest());
  return util.GetOptionValue(pool->GetWellKnownSlot(key_id, 1),
                             pool->GetWellKnownSlot(option_id, 1));
}

template <typename Char>
bool Substitute(const std::basic_string<Char>& keyword, const std::basic_string<Char>& value,
                const std::basic_string<Char>& templ, bool escape,
                std::basic_string<Char>& code, uint32_t limit) {
  // A limit replaces the measuring call, and the fill below then decides whether the code fits.
  const uint32_t needed =
      limit != 0 ? limit
                 : SubstituteValue(keyword.c_str(), value.c_str(), templ.c_str(), nullptr, 0,
                                   escape);
  if (needed == 0) return false;
  std::unique_ptr<Char[]> buffer(new (std::nothrow) Char[needed]);
  if (!buffer) return false;
  if (SubstituteValue(keyword.c_str(), value.c_str(), templ.c_str(), buffer.get(), needed,
                      escape) == 0) {
    return false;
  }
  // The end is found by the NUL because the size counts one unit too many for each escaped value,
  // and a limit may leave room over. Assigning last lets a caller pass one string as both templ
  // and code.
  code.assign(buffer.get(), std::find(buffer.get(), buffer.get() + needed, Char(0)));
  return true;
}

template <typename Char>
uint32_t WriteFeature(const std::basic_string<Char>& keyword,
                      const std::basic_string<Char>& value, const std::basic_string<Char>& code,
                      Char* out, uint32_t size) {
  return FormatFeature(keyword.c_str(), value.c_str(), code.c_str(), out, size);
}

template <typename Char>
uint32_t CopyOut(const std::basic_string<Char>& text, Char* out, uint32_t size) {
  // Refuses UINT32_MAX itself too, so that adding the NUL cannot wrap to 0.
  if (text.size() >= UINT32_MAX) return 0;
  const uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
  if (out == nullptr) return needed;
  // Unlike WriteFeature, which reports the size needed, a short buffer gives 0 here: "abc" needs
  // 4, and a size of 3 fails.
  if (size < needed) return 0;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = Char(0);
  return needed;
}

// The header only declares these templates, so each Char in use must be instantiated here, and a
// changed signature must be changed here as well.
template bool Substitute<char>(const std::string&, const std::string&, const std::string&,
                               bool, std::string&, uint32_t);
template bool Substitute<char16_t>(const std::u16string&, const std::u16string&,
                                   const std::u16string&, bool, std::u16string&, uint32_t);
template uint32_t WriteFeature<char>(const std::string&, const std::string&,
                                     const std::string&, char*, uint32_t);
template uint32_t WriteFeature<char16_t>(const std::u16string&, const std::u16string&,
                                         const std::u16string&, char16_t*, uint32_t);
template uint32_t CopyOut<char>(const std::string&, char*, uint32_t);
template uint32_t CopyOut<char16_t>(const std::u16string&, char16_t*, uint32_t);

}  // namespace keys
