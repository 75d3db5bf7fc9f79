#include "platform/locale.h"

#include <string_view>

namespace platform {
namespace {

struct LocaleCodePage {
  uint16_t lang_id;
  std::u16string_view code_page;
};

constexpr LocaleCodePage kLocales[] = {
    {0x0409, u"1252"},  // English (United States)
    {0x040C, u"1252"},  // French (France)
    {0x0410, u"1252"},  // Italian (Italy)
    {0x0407, u"1252"},  // German (Germany)
    {0x040A, u"1252"},  // Spanish (traditional sort)
    {0x0416, u"1252"},  // Portuguese (Brazil)
    {0x0413, u"1252"},  // Dutch (Netherlands)
    {0x0411, u"932"},   // Japanese
    {0x0804, u"936"},   // Chinese (simplified)
    {0x0404, u"950"},   // Chinese (traditional)
    {0x0406, u"1252"},  // Danish
    {0x040B, u"1252"},  // Finnish
    {0x0414, u"1252"},  // Norwegian (Bokmal)
    {0x041D, u"1252"},  // Swedish
    {0x0419, u"1251"},  // Russian
    {0x041F, u"1254"},  // Turkish
    {0x0415, u"1250"},  // Polish
};

}  // namespace

int LocaleDefaultAnsiCodePage(uint16_t lang_id, char16_t* out, int out_cap) {
  for (const LocaleCodePage& locale : kLocales) {
    if (locale.lang_id != lang_id) continue;
    int need = static_cast<int>(locale.code_page.size()) + 1;
    if (out == nullptr || out_cap < need) return 0;
    locale.code_page.copy(out, locale.code_page.size());
    out[need - 1] = u'\0';
    return need;
  }
  return 0;
}

}  // namespace platform
