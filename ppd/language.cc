/*
 * Resolves an English language name to a language identifier and an ANSI code page and stores
 * both, with the language's code, in the settings. SelectLanguage searches the constant table,
 * asks the platform for the code page and converts the digits it gets. The settings change only
 * when every step succeeds.
 */
#include "ppd/language.h"


#include "platform/locale.h"
#include "ppd/keyword_table.h"
#include "ppd/settings.h"

namespace PPDParser {

const LanguageInfo LanguageTable[kLanguageCount] = {
    {u"en", u"English", 0x09, 1},
    {u"fr", u"French", 0x0C, 1},
    {u"it", u"Italian", 0x10, 1},
    {u"de", u"German", 0x07, 1},
    {u"es", u"Spanish", 0x0A, 1},
    {u"pt_BR", u"Portuguese", 0x16, 1},
    {u"nl", u"Dutch", 0x13, 1},
    {u"ja", u"Japanese", 0x11, 1},
    {u"zh_CN", u"Chinese", 0x04, 2},
    {u"zh_hans", u"SimpChinese", 0x04, 2},
    {u"zh_TW", u"TradChinese", 0x04, 1},
    {u"da", u"Danish", 0x06, 1},
    {u"fi", u"Finnish", 0x0B, 1},
    {u"no", u"Norwegian", 0x14, 1},
    {u"sv", u"Swedish", 0x1D, 1},
    {u"ru", u"Russian", 0x19, 1},
    {u"tr", u"Turkish", 0x1F, 1},
    {u"pl", u"Polish", 0x15, 1},
};

namespace {

// The decimal number at the start of `text`, cut to 16 bits; 0 when there is none.
uint16_t DecimalPrefix(const char16_t* text) {
  uint32_t number = 0;
  // Stops at the first non-digit, so "1252" gives 1252 and "x" gives 0.
  for (; *text >= u'0' && *text <= u'9'; ++text) number = number * 10 + (*text - u'0');
  return static_cast<uint16_t>(number);
}

}  // namespace

int SelectLanguage(CPPDSettings& settings, const char16_t* name) {
  if (name == nullptr) return 0;
  const LanguageInfo* language = nullptr;
  for (const LanguageInfo& row : LanguageTable) {
    // Matches the name without regard to ASCII case, not the code: "german" is found, "de" is not.
    if (CompareKeywordsNoCase(row.name, name) == 0) {
      language = &row;
      break;
    }
  }
  if (language == nullptr) return 0;

  char16_t buffer[10];
  uint16_t langId = MakeLangId(language->primary, language->sub);
  if (platform::LocaleDefaultAnsiCodePage(langId, buffer, 10) == 0) {
    // When the platform has no answer for the row's own sublanguage, the default one is tried
    // before giving up, and langId keeps whichever succeeded.
    langId = MakeLangId(language->primary, kSublangDefault);
    if (platform::LocaleDefaultAnsiCodePage(langId, buffer, 10) == 0) return 0;
  }
  settings.SetLanguage(DecimalPrefix(buffer), langId, language->code);
  return 1;
}

}  // namespace PPDParser
