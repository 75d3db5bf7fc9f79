// The languages a printer description may declare with *LanguageVersion, and the
// selection that gives the parsed description its code page, language identifier and
// language code.
#pragma once

#include <cstdint>

namespace PPDParser {

class CPPDSettings;

struct LanguageInfo {
  const char16_t* code;  // the short code the configuration keeps ("en", "pt_BR", ...)
  const char16_t* name;  // the *LanguageVersion value that selects it
  uint16_t primary;      // primary language of the identifier
  uint16_t sub;          // sublanguage of the identifier
};

inline constexpr int kLanguageCount = 18;
extern const LanguageInfo LanguageTable[kLanguageCount];

inline constexpr uint16_t kSublangDefault = 1;

// A language identifier: the sublanguage in the upper six bits, the primary below.
constexpr uint16_t MakeLangId(uint16_t primary, uint16_t sub) {
  return static_cast<uint16_t>((sub << 10) | primary);
}

// Looks `name` up in LanguageTable without regard to ASCII case and gives `settings` that
// language's default ANSI code page, identifier and code. Returns non-zero when a
// language was selected; otherwise (null or unknown name, or a locale the platform does
// not know) changes nothing and returns 0.
int SelectLanguage(CPPDSettings& settings, const char16_t* name);

}  // namespace PPDParser
