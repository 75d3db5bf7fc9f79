/*
 * Parses a one-line watermark description and formats it into a PostScript procedure that draws
 * the text. WatermarkSpec::Parse cuts the line into fields, ChooseWatermarkTemplate picks one of
 * four templates from the font and the language, and FormatWatermarkResource fills it in. The
 * templates are printf formats, so the conversions in each one and the argument lists in
 * FormatWatermarkResource have to change together. No state is kept between calls.
 */
#include "keys/watermark_resource.h"

#include <vector>

#include "keys/feature_text.h"
#include "platform/codepage.h"
#include "support/format.h"
#include "support/hex.h"
#include "support/str_convert.h"

namespace keys {
namespace {

// Thirteen fields that end at a comma, then the text.
constexpr size_t kFieldCount = 14;

// The resource templates. "%%%%" yields "%%"; the conversions take, in order, the values
// that FormatWatermarkResource passes for the template's kind.
constexpr char16_t kTemplateA[] =
    u"%%%%KVR Begin Watermark resource\r\n"
    u" userdict /KVRWaterMark { /%s findfont  dup length dict begin  {1 index /FID ne {def} {pop pop} ifelse} forall end\r\n"
    u" 20 dict begin\r\n"
    u" /Watermark <%s> def  /FontSize %d def  /Font /%s def\r\n"
    u" /WaterMarkColor {%1.2f %1.2f %1.2f setrgbcolor} bind def\r\n"
    u" /landscapeDoc KVR_LandscapeDoc def\r\n"
    u"/invLandscapeDoc false def\r\n"
    u" /Angle %.1f def\r\n"
    u"landscapeDoc { /Angle Angle 90 add def } if\r\n"
    u"invLandscapeDoc { /Angle Angle -90 add def } if\r\n"
    u"/XOffset %d def  /YOffset %d def  gsave\r\n"
    u"userdict /TarnMQdict known\r\n"
    u"{\r\n"
    u"globaldict /AdobeInitMatrix get exec\r\n"
    u"TarnMQdict /GetPgNum get exec TarnMQdict /TarnBeginPage get exec\r\n"
    u"userdict /origSizeW get 2 div XOffset add\r\n"
    u"userdict /origSizeH get 2 div YOffset add translate \r\n"
    u"}\r\n"
    u"{ \r\n"
    u"initmatrix\r\n"
    u"clippath pathbbox /MaxY exch def /MaxX exch def /MinY exch def /MinX exch def\r\n"
    u" MaxX 2 div MinX 2 div add XOffset add  MaxY 2 div MinY 2 div add YOffset add translate } ifelse \r\n"
    u"Angle rotate  Font findfont FontSize scalefont setfont WaterMarkColor\r\n"
    u" Watermark stringwidth pop 2 div neg FontSize 3 div neg moveto Watermark show\r\n"
    u" grestore  end  } bind put\r\n"
    u" %%%%KVR End Watermark resource\r\n"
;

// Differs from template A in where the text starts. stringwidth leaves the advance in x and in y,
// and here both are halved and negated, so a vertical text with the advance (0, -120) starts at
// (0, 60) and is centred along its length. Template A drops the y advance and starts a third of
// the font size below the centre instead.
constexpr char16_t kTemplateB[] =
    u"%%%%KVR Begin Watermark resource\r\n"
    u"userdict /KVRWaterMark\r\n"
    u"{\r\n"
    u"/%s findfont  dup\r\n"
    u"length dict begin  {1 index /FID ne {def} {pop pop} ifelse} forall end\r\n"
    u"20 dict begin\r\n"
    u"/Watermark <%s> def\r\n"
    u"/FontSize %d def\r\n"
    u"/Font /%s def\r\n"
    u"/WaterMarkColor {%1.2f %1.2f %1.2f setrgbcolor} bind def\r\n"
    u" /landscapeDoc KVR_LandscapeDoc def\r\n"
    u"/invLandscapeDoc false def\r\n"
    u" /Angle %.1f def\r\n"
    u"landscapeDoc { /Angle Angle 90 add def } if\r\n"
    u"invLandscapeDoc { /Angle Angle -90 add def } if\r\n"
    u"/XOffset %d def\r\n"
    u"/YOffset %d def\r\n"
    u"gsave\r\n"
    u"userdict /TarnMQdict known\r\n"
    u"{\r\n"
    u"globaldict /AdobeInitMatrix get exec\r\n"
    u"TarnMQdict /GetPgNum get exec TarnMQdict /TarnBeginPage get exec\r\n"
    u"userdict /origSizeW get 2 div XOffset add\r\n"
    u"userdict /origSizeH get 2 div YOffset add translate \r\n"
    u"}\r\n"
    u"{ \r\n"
    u"initmatrix\r\n"
    u"clippath pathbbox /MaxY exch def /MaxX exch def /MinY exch def /MinX exch def\r\n"
    u" MaxX 2 div MinX 2 div add XOffset add  MaxY 2 div MinY 2 div add YOffset add translate } ifelse \r\n"
    u"Angle rotate\r\n"
    u"Font findfont FontSize scalefont setfont\r\n"
    u"WaterMarkColor\r\n"
    u"Watermark stringwidth 2 div neg exch 2 div neg\r\n"
    u"exch moveto\r\n"
    u"Watermark show\r\n"
    u"grestore\r\n"
    u"end\r\n"
    u"}\r\n"
    u"bind put\r\n"
    u"%%%%KVR End Watermark resource\r\n"
;

// Takes the font name five times before the text. A font whose Encoding is StandardEncoding is
// defined again under its name plus "-ISOLatin1", with a copied encoding in which code 128 is
// Euro, so that accented letters and the euro sign can be shown; a font with another encoding is
// used as it is. The copy is made in global memory, and the second setglobal restores the mode
// saved by currentglobal.
constexpr char16_t kTemplateC[] =
    u"%%%%KVR Begin Watermark resource\r\n"
    u" userdict /KVRWaterMark { 20 dict begin\r\n"
    u"/%s findfont /Encoding get StandardEncoding ne\r\n"
    u"{ /Font /%s def }\r\n"
    u"{currentglobal true setglobal ISOLatin1Encoding dup length array copy /ISOLatin1EncodingCopy exch def setglobal ISOLatin1EncodingCopy 128 /Euro put\r\n"
    u"/%s findfont  dup length dict begin  {1 index /FID ne {def} {pop pop} ifelse} forall\r\n"
    u"/Encoding ISOLatin1EncodingCopy def currentdict end /%s-ISOLatin1 exch definefont pop   /Font /%s-ISOLatin1 def} ifelse\r\n"
    u"/Watermark <%s> def  /FontSize %d def \r\n"
    u"/WaterMarkColor {%f %f %f setrgbcolor} bind def\r\n"
    u" /landscapeDoc KVR_LandscapeDoc def\r\n"
    u"/invLandscapeDoc false def\r\n"
    u"/Angle %f def  \r\n"
    u"landscapeDoc { /Angle Angle 90 add def } if\r\n"
    u"invLandscapeDoc { /Angle Angle -90 add def } if\r\n"
    u"/XOffset %d def  \r\n"
    u"/YOffset %d def  \r\n"
    u"gsave\r\n"
    u"userdict /TarnMQdict known\r\n"
    u"{\r\n"
    u"globaldict /AdobeInitMatrix get exec\r\n"
    u"TarnMQdict /GetPgNum get exec TarnMQdict /TarnBeginPage get exec\r\n"
    u"userdict /origSizeW get 2 div XOffset add\r\n"
    u"userdict /origSizeH get 2 div YOffset add translate \r\n"
    u"}\r\n"
    u"{ \r\n"
    u"initmatrix\r\n"
    u"clippath pathbbox /MaxY exch def /MaxX exch def /MinY exch def /MinX exch def\r\n"
    u" MaxX 2 div MinX 2 div add XOffset add  MaxY 2 div MinY 2 div add YOffset add translate } ifelse \r\n"
    u"Angle rotate  Font findfont FontSize scalefont setfont WaterMarkColor\r\n"
    u"Watermark stringwidth pop 2 div neg FontSize 3 div neg moveto Watermark show\r\n"
    u"grestore  end  } bind put\r\n"
    u"%%%%KVR End Watermark resource\r\n"
;

// The same procedure as template C with shorter numbers: a red of 128 is written as 0.50 here and
// as 0.501961 there, an angle of 45 as 45.0 and as 45.000000. Both need the same argument list.
constexpr char16_t kTemplateD[] =
    u"%%%%KVR Begin Watermark resource\r\n"
    u" userdict /KVRWaterMark { 20 dict begin\r\n"
    u"/%s findfont /Encoding get StandardEncoding ne\r\n"
    u"{ /Font /%s def }\r\n"
    u"{currentglobal true setglobal ISOLatin1Encoding dup length array copy /ISOLatin1EncodingCopy exch def setglobal ISOLatin1EncodingCopy 128 /Euro put\r\n"
    u"/%s findfont  dup length dict begin  {1 index /FID ne {def} {pop pop} ifelse} forall\r\n"
    u"/Encoding ISOLatin1EncodingCopy def currentdict end /%s-ISOLatin1 exch definefont pop   /Font /%s-ISOLatin1 def} ifelse\r\n"
    u"/Watermark <%s> def  /FontSize %d def \r\n"
    u"/WaterMarkColor {%1.2f %1.2f %1.2f setrgbcolor} bind def\r\n"
    u" /landscapeDoc KVR_LandscapeDoc def\r\n"
    u"/invLandscapeDoc false def\r\n"
    u"/Angle %.1f def  \r\n"
    u"landscapeDoc { /Angle Angle 90 add def } if\r\n"
    u"invLandscapeDoc { /Angle Angle -90 add def } if\r\n"
    u"/XOffset %d def  \r\n"
    u"/YOffset %d def  \r\n"
    u"gsave\r\n"
    u"userdict /TarnMQdict known\r\n"
    u"{\r\n"
    u"globaldict /AdobeInitMatrix get exec\r\n"
    u"TarnMQdict /GetPgNum get exec TarnMQdict /TarnBeginPage get exec\r\n"
    u"userdict /origSizeW get 2 div XOffset add\r\n"
    u"userdict /origSizeH get 2 div YOffset add translate \r\n"
    u"}\r\n"
    u"{ \r\n"
    u"initmatrix\r\n"
    u"clippath pathbbox /MaxY exch def /MaxX exch def /MinY exch def /MinX exch def\r\n"
    u" MaxX 2 div MinX 2 div add XOffset add  MaxY 2 div MinY 2 div add YOffset add translate } ifelse \r\n"
    u"Angle rotate  Font findfont FontSize scalefont setfont WaterMarkColor\r\n"
    u"Watermark stringwidth pop 2 div neg FontSize 3 div neg moveto Watermark show\r\n"
    u"grestore  end  } bind put\r\n"
    u"%%%%KVR End Watermark resource\r\n"
;

// Splits like successive wcstok calls: each token starts after any run of the
// delimiter and ends at the next one (or the end).
class Tokenizer {
 public:
  // Borrows text, which must not be null and must outlive the tokenizer.
  explicit Tokenizer(const char16_t* text) : text_(text) {}

  // With a comma as delimiter, "a,,b" gives "a", then "b", then false. A token is never empty, and
  // token keeps its old content when the result is false.
  bool Next(char16_t delimiter, std::u16string& token) {
    while (text_[pos_] != u'\0' && text_[pos_] == delimiter) ++pos_;
    if (text_[pos_] == u'\0') return false;
    size_t start = pos_;
    while (text_[pos_] != u'\0' && text_[pos_] != delimiter) ++pos_;
    token.assign(text_ + start, pos_ - start);
    // Just one delimiter is consumed, which matters when the next call asks for another one: after
    // the font in "Arial,,Hi" the call for CR returns ",Hi", since it no longer skips commas.
    if (text_[pos_] != u'\0') ++pos_;  // the delimiter ends this token
    return true;
  }

 private:
  const char16_t* text_;
  size_t pos_ = 0;
};

// A null a equals nothing, not even an empty string, so callers may pass optional names and codes
// unchecked.
bool Equal(const char16_t* a, const std::u16string& b) { return a != nullptr && b == a; }

}  // namespace

std::optional<WatermarkSpec> WatermarkSpec::Parse(const char16_t* text) {
  if (text == nullptr) return std::nullopt;
  Tokenizer tokens(text);
  std::vector<std::u16string> fields(kFieldCount);
  for (size_t i = 0; i < kFieldCount; ++i) {
    // The last field ends at a CR instead of a comma, which lets the watermark text contain
    // commas.
    char16_t delimiter = i + 1 < kFieldCount ? u',' : u'\r';
    // A line that stops after the font, even with a comma behind it, has no token left for the
    // text and is rejected as a whole.
    if (!tokens.Next(delimiter, fields[i])) return std::nullopt;
  }
  WatermarkSpec desc;
  desc.xOffset = ReadDecimalInt(fields[0].c_str());
  desc.yOffset = ReadDecimalInt(fields[1].c_str());
  // The mask wraps and does not clamp: 255 stays 255, 256 becomes 0 and -1 becomes 255.
  desc.red = static_cast<uint8_t>(ReadDecimalInt(fields[2].c_str()) & 0xFF);
  desc.green = static_cast<uint8_t>(ReadDecimalInt(fields[3].c_str()) & 0xFF);
  desc.blue = static_cast<uint8_t>(ReadDecimalInt(fields[4].c_str()) & 0xFF);
  desc.angle = NormaliseWatermarkAngle(ReadDecimalInt(fields[8].c_str()));
  desc.fontSize = ReadDecimalInt(fields[11].c_str());
  desc.fontName = fields[12];
  desc.text = fields[13];
  return desc;
}

int32_t NormaliseWatermarkAngle(int32_t tenths) {
  // Dividing first keeps the negation below from overflowing, even for the smallest 32-bit value.
  // It also turns -9 to 9 tenths into 0, which takes the branch for non-negative angles.
  int32_t degrees = tenths / 10;
  if (degrees >= 0) return degrees % 360;
  // The remainder lies between 0 and 359, so this branch gives 1 to 360: -450 tenths are -45
  // degrees and become 315.
  return 360 - (-degrees) % 360;
}

const char16_t* WatermarkTemplateFormat(WatermarkTemplate which) {
  switch (which) {
    case WatermarkTemplate::kA:
      return kTemplateA;
    case WatermarkTemplate::kB:
      return kTemplateB;
    case WatermarkTemplate::kC:
      return kTemplateC;
    case WatermarkTemplate::kD:
      return kTemplateD;
  }
  // Reached only for a value outside the four enumerators; it falls back to the template that
  // ChooseWatermarkTemplate uses for languages without a special case.
  return kTemplateC;
}

WatermarkTemplate ChooseWatermarkTemplate(const std::u16string& font_name,
                                          uint16_t language_id, const char16_t* language_code,
                                          const WatermarkFontPair* font_pairs,
                                          uint32_t pair_count) {
  bool plain = false;
  for (uint32_t i = 0; font_pairs != nullptr && i < pair_count; ++i) {
    if (!Equal(font_pairs[i].name, font_name)) continue;
    // A pair that names the font but has a different second name leaves plain false. The language
    // can still set it below, but later pairs for the same font are not looked at.
    plain = Equal(font_pairs[i].second, font_name);
    break;  // only the first pair that names the font counts
  }
  if (!plain) {
    // The low ten bits drop the sublanguage: 0x0411 gives 0x11 and 0x0804 gives 0x04, so regional
    // variants are treated alike.
    uint16_t primary = language_id & 0x3FF;
    plain = primary == 0x11 || primary == 0x04 || Equal(language_code, u"ja");
  }
  if (plain) {
    // The suffix matters only on the plain path; with C or D a font name ending in "-V" gets no
    // special placement.
    bool vertical = font_name.size() >= 2 && font_name.ends_with(u"-V");
    return vertical ? WatermarkTemplate::kB : WatermarkTemplate::kA;
  }
  // A null language_code compares unequal and therefore gets C.
  return Equal(language_code, u"en") ? WatermarkTemplate::kD : WatermarkTemplate::kC;
}

std::unique_ptr<char16_t[]> FormatWatermarkResource(const WatermarkSpec& desc,
                                                    WatermarkTemplate which, bool rotate) {
  // The text as a PostScript hexadecimal string of its 8-bit bytes.
  char* narrow = nullptr;
  // The conversion allocates narrow, and the returned count includes the terminator. An empty text
  // is thus still a success with a count of 1, while 0 means failure.
  uint32_t bytes = support::Convert(support::StrConvert(platform::kCodePageAnsi), narrow,
                                    desc.text.c_str(), 0, /*detect_bom=*/true);
  if (bytes == 0) return nullptr;
  std::unique_ptr<char[]> owned_narrow(narrow);
  size_t text_bytes = bytes - 1;  // without the terminator
  // The first call only measures, so that the string has its full size before the second one fills
  // it. The text "AB" ends up as 4142 between the angle brackets, which spares it any PostScript
  // escaping of parentheses or backslashes.
  std::u16string hex(support::BytesToHex(nullptr, text_bytes, nullptr, 0), u'\0');
  if (text_bytes > 0 &&
      support::BytesToHex(reinterpret_cast<const uint8_t*>(narrow), text_bytes, hex.data(),
                          hex.size()) != hex.size()) {
    return nullptr;
  }

  // With rotate, the offsets (10, 20) become (-20, 10), a quarter turn counterclockwise in
  // PostScript's axes.
  int32_t x = rotate ? -desc.yOffset : desc.xOffset;
  int32_t y = rotate ? desc.xOffset : desc.yOffset;
  // Values of single precision, as the resource has always carried them.
  double red = static_cast<float>(desc.red / 255.0);
  double green = static_cast<float>(desc.green / 255.0);
  double blue = static_cast<float>(desc.blue / 255.0);
  double angle = static_cast<float>(desc.angle);
  const char16_t* font = desc.fontName.c_str();

  char16_t* formatted = nullptr;
  // The arguments are variadic, so their order and types must follow the template exactly: A and B
  // want the font, the text, the size and the font again, then the colour, angle and offsets. The
  // single-precision values are held as double, as %f expects.
  if (which == WatermarkTemplate::kA || which == WatermarkTemplate::kB) {
    formatted = support::FormatAlloc(WatermarkTemplateFormat(which), font, hex.c_str(),
                                     desc.fontSize, font, red, green, blue, angle, x, y);
  } else {
    // The five names serve the encoding test, the unchanged font, the source of the copy, and the
    // copy's new name where it is defined and where it is used.
    formatted = support::FormatAlloc(WatermarkTemplateFormat(which), font, font, font, font,
                                     font, hex.c_str(), desc.fontSize, red, green, blue, angle,
                                     x, y);
  }
  std::unique_ptr<char16_t[]> resource(formatted);
  if (!resource) return nullptr;
  // The whole resource is scanned, not just the numbers. The templates and the hexadecimal text
  // contain no commas, and Parse ends a font name at one, so for a parsed description only decimal
  // commas change, as from 0,50 to 0.50.
  for (char16_t* p = resource.get(); *p != u'\0'; ++p) {
    if (*p == u',') *p = u'.';
  }
  return resource;
}

}  // namespace keys
