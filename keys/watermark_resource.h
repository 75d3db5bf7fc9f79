// The watermark description and the PostScript resource built from it.
//
// A watermark is described by one comma-separated line (position, colour, angle, font
// size, font and text); the resource is a PostScript fragment that stores the procedure
// KVRWaterMark in userdict, drawing the text centred on the page. The watermark key
// (key_watermark_str.h) builds the resource once and hands it out as its feature code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keys {

// A {font name, second font name} pair supplied by the caller: a font whose pair names
// it twice is drawn with a plain template, whatever the language.
struct WatermarkFontPair {
  const char16_t* name;
  const char16_t* second;
};

// The parsed description. Fields 6 to 8, 10 and 11 of the line are reserved.
struct WatermarkSpec {
  int32_t xOffset = 0;   // field 1
  int32_t yOffset = 0;   // field 2
  uint8_t red = 0;       // fields 3 to 5: the low byte of each number
  uint8_t green = 0;
  uint8_t blue = 0;
  int32_t angle = 0;     // field 9, tenths of a degree, normalised to whole degrees
  int32_t fontSize = 0;  // field 12
  std::u16string fontName;  // field 13
  std::u16string text;      // field 14: to the first CR or the end; may hold commas

  // Fields are tokens: consecutive commas count as one separator, so an empty field is
  // not seen at all. Fields 1 to 13 end at a comma, field 14 at a CR. Numbers read as a
  // C-library decimal conversion (leading blanks and a sign accepted, stops at the first
  // non-digit, no digits give 0, saturated to 32 bits). Nothing when fewer than 14
  // fields are found or text is null.
  static std::optional<WatermarkSpec> Parse(const char16_t* text);
};

// Angle in whole degrees from tenths: truncated toward zero, then d mod 360 for d >= 0
// and 360 - ((-d) mod 360) below: -900 gives 270, 3600 gives 0 and -3600 gives 360.
int32_t NormaliseWatermarkAngle(int32_t tenths);

// The four resource templates (printf formats in UTF-16, lines ending in CR LF).
enum class WatermarkTemplate { kA, kB, kC, kD };
const char16_t* WatermarkTemplateFormat(WatermarkTemplate which);

// The template for a font and a language: plain (B for a vertical font, one whose name
// ends in "-V"; otherwise A) when the first font pair naming the font names it again, or
// the primary language of language_id (its low 10 bits) is Japanese (0x11) or Chinese
// (0x04), or language_code is "ja"; else D for language_code "en" and C for all others.
WatermarkTemplate ChooseWatermarkTemplate(const std::u16string& font_name,
                                          uint16_t language_id, const char16_t* language_code,
                                          const WatermarkFontPair* font_pairs,
                                          uint32_t pair_count);

// Formats the resource of desc with the chosen template; with rotate the offsets turn by
// 90 degrees (X = -vertical, Y = horizontal). The watermark text goes in as a PostScript
// hexadecimal string of its bytes in the process's ANSI code page (UTF-8 when it holds
// U+FEFF). Every comma of the result becomes a full stop, so that a number written with
// a decimal comma stays valid PostScript. Null when conversion or formatting fails.
std::unique_ptr<char16_t[]> FormatWatermarkResource(const WatermarkSpec& desc,
                                                    WatermarkTemplate which, bool rotate);

}  // namespace keys
