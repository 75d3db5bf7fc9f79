/*
 * Tests the separate steps behind a watermark: a comma-separated description is parsed into a
 * specification, one of four templates is chosen from the font and the language, and the
 * specification is formatted as PostScript text. Parsing gives no result at all when a field is
 * missing, so formatting starts from a full set of fields. Resource() joins parsing and formatting
 * but takes the template as an argument, which lets each template be checked apart from the
 * choice.
 */
#include "keys/watermark_resource.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/support_lib/test_data.h"

namespace {

using keys::WatermarkSpec;
using keys::WatermarkTemplate;

constexpr char16_t kExample[] = u"10,20,255,0,0,0,0,0,450,0,0,48,Helvetica,Hello";

std::string Narrow(const std::u16string& text) {
  std::string out;
  // A unit outside ASCII becomes '?' and is not dropped, so the length is kept and an unexpected
  // character shows up as a mismatch.
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string Resource(const char16_t* description, WatermarkTemplate which,
                        bool rotate = false) {
  std::optional<WatermarkSpec> desc = WatermarkSpec::Parse(description);
  // Each step has its own marker text, so a failed comparison tells whether parsing or formatting
  // gave nothing.
  if (!desc) return u"<no desc>";
  std::unique_ptr<char16_t[]> resource = keys::FormatWatermarkResource(*desc, which, rotate);
  return resource ? std::u16string(resource.get()) : u"<no resource>";
}

bool Contains(const std::u16string& text, const char16_t* part) {
  return text.find(part) != std::u16string::npos;
}

TEST(WatermarkSpec, ReadsTheFourteenFields) {
  // Numbers may have a leading blank, a plus sign or trailing letters. The fields given as "r"
  // hold no number but still have to be there, or the count of fourteen would fail.
  std::optional<WatermarkSpec> desc =
      WatermarkSpec::Parse(u" -5x,+7,511,256,-1,r,r,r,-905,r,r,36,Courier,Hi, there\rrest");
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc->xOffset, -5);
  EXPECT_EQ(desc->yOffset, 7);
  EXPECT_EQ(desc->red, 0xFF);    // low byte of 511
  EXPECT_EQ(desc->green, 0x00);  // low byte of 256
  EXPECT_EQ(desc->blue, 0xFF);   // low byte of -1
  // -905 tenths are cut to -90 degrees, and adding 360 gives 270.
  EXPECT_EQ(desc->angle, 270);
  EXPECT_EQ(desc->fontSize, 36);
  EXPECT_EQ(desc->fontName, u"Courier");
  EXPECT_EQ(desc->text, u"Hi, there");  // the last field keeps its commas, ends at CR
}

TEST(WatermarkSpec, EmptyFieldsAreNotFields) {
  struct Case {
    const char16_t* text;
    bool parses;
  };
  // Neighbouring commas act as one separator: "0,,48" leaves 13 fields and fails, while a leading
  // comma adds no field and does no harm.
  const Case cases[] = {
      {kExample, true},
      {u"10,20,255,0,0,0,0,0,450,0,48,Helvetica,Hello", false},      // 13 fields
      {u"10,20,255,0,0,0,0,0,450,0,,48,Helvetica,Hello", false},     // one left empty
      {u",10,20,255,0,0,0,0,0,450,0,0,48,Helvetica,Hello", true},    // leading comma skipped
      {u"10,20,255,0,0,0,0,0,450,0,0,48,Helvetica,", false},         // no text
      {u"10,20,255,0,0,0,0,0,450,0,0,48,Helvetica,\r\r", false},     // text of CRs only
      {u"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? Narrow(c.text) : "null");
    EXPECT_EQ(WatermarkSpec::Parse(c.text).has_value(), c.parses);
  }
  // Overlong numbers saturate instead of wrapping.
  std::optional<WatermarkSpec> big =
      WatermarkSpec::Parse(u"99999999999,-99999999999,0,0,0,0,0,0,0,0,0,0,F,T");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->xOffset, INT32_MAX);
  EXPECT_EQ(big->yOffset, INT32_MIN);
}

TEST(WatermarkSpec, AngleIsNormalisedToWholeDegrees) {
  // The results follow from dividing by ten toward zero, taking the remainder by 360 and adding
  // 360 if the quotient was negative. So -15 gives -1 and then 359, -5 gives 0 and stays 0, and
  // -3600 gives 360 where 3600 gives 0. INT32_MIN leaves the remainder -84, hence 276.
  const std::pair<int32_t, int32_t> cases[] = {
      {450, 45},  {455, 45},  {-900, 270}, {3600, 0},       {-3600, 360},
      {3599, 359}, {-5, 0},   {-15, 359},  {7200, 0},       {INT32_MIN, 276},
  };
  for (const auto& [tenths, degrees] : cases) {
    EXPECT_EQ(keys::NormaliseWatermarkAngle(tenths), degrees) << tenths;
  }
}

TEST(WatermarkTemplateChoice, FontPairsThenLanguageThenEnglish) {
  // A pair matters when both its names are the same. The Helvetica search ends at the Arial pair,
  // so the later matching pair has no effect.
  const keys::WatermarkFontPair pairs[] = {
      {u"Mincho-V", u"Mincho-V"},
      {u"Helvetica", u"Arial"},
      {u"Helvetica", u"Helvetica"},  // not looked at: the first pair naming the font decides
      {u"Gothic", nullptr},
  };
  struct Case {
    const char16_t* font;
    uint16_t language_id;
    const char16_t* code;
    bool with_pairs;
    WatermarkTemplate expected;
  };
  // A same-name pair, a Japanese or Chinese id, or the code "ja" leads to the plain templates,
  // where a font ending in "-V" gets B and another gets A. Otherwise English gets D and German
  // gets C. The ending alone is not enough: "Mincho-V" without pairs gets D for English.
  const Case cases[] = {
      {u"Helvetica", 0x0409, u"en", true, WatermarkTemplate::kD},
      {u"Helvetica", 0x0407, u"de", true, WatermarkTemplate::kC},
      {u"Helvetica", 0x0407, nullptr, false, WatermarkTemplate::kC},
      {u"Helvetica", 0x0411, u"en", true, WatermarkTemplate::kA},   // Japanese id
      {u"Helvetica", 0x0804, u"en", true, WatermarkTemplate::kA},   // Chinese id
      {u"Helvetica", 0xFC11, u"en", true, WatermarkTemplate::kA},   // low 10 bits: 0x011
      {u"Helvetica", 0x0409, u"ja", true, WatermarkTemplate::kA},
      {u"Mincho-V", 0x0409, u"en", true, WatermarkTemplate::kB},    // pair names it twice
      {u"Mincho-V", 0x0409, u"en", false, WatermarkTemplate::kD},
      {u"Gothic-V", 0x0409, u"ja", true, WatermarkTemplate::kB},
      {u"Gothic", 0x0409, u"en", true, WatermarkTemplate::kD},     // pair without second name
      {u"-V", 0x0411, nullptr, false, WatermarkTemplate::kB},
      {u"V", 0x0411, nullptr, false, WatermarkTemplate::kA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.font) + " " + std::to_string(c.language_id));
    // The count stays 4 even when the pairs pointer is null, so a null pointer alone has to switch
    // the search off.
    EXPECT_EQ(keys::ChooseWatermarkTemplate(c.font, c.language_id, c.code,
                                            c.with_pairs ? pairs : nullptr, 4),
              c.expected);
  }
}

TEST(WatermarkResource, ExampleInTemplateD) {
  std::string expected = bidi_test::ReadDataFile("keys/watermark-example-d.ps");
  EXPECT_EQ(Narrow(Resource(kExample, WatermarkTemplate::kD)), expected);
}

TEST(WatermarkResource, AngleRotationAndPlainTemplates) {
  // Colour bytes are divided by 255: 0, 128 and 255 become 0.00, 0.50 and 1.00.
  std::u16string d = Resource(u"10,20,0,128,255,0,0,0,-900,0,0,48,Helvetica,Hello",
                              WatermarkTemplate::kD);
  EXPECT_TRUE(Contains(d, u"\r\n/Angle 270.0 def  \r\n"));
  EXPECT_TRUE(Contains(d, u"{0.00 0.50 1.00 setrgbcolor}"));

  std::u16string zero = Resource(u"10,20,0,0,0,0,0,0,3600,0,0,48,Helvetica,Hello",
                                 WatermarkTemplate::kD);
  EXPECT_TRUE(Contains(zero, u"\r\n/Angle 0.0 def  \r\n"));

  // A quarter turn moves the offsets (10, 20) to (-20, 10).
  std::u16string rotated = Resource(kExample, WatermarkTemplate::kD, /*rotate=*/true);
  EXPECT_TRUE(Contains(rotated, u"\r\n/XOffset -20 def  \r\n/YOffset 10 def  \r\n"));

  // Template C writes the colour and angle with six decimals.
  std::u16string c = Resource(kExample, WatermarkTemplate::kC);
  EXPECT_TRUE(Contains(c, u"{1.000000 0.000000 0.000000 setrgbcolor}"));
  EXPECT_TRUE(Contains(c, u"\r\n/Angle 45.000000 def  \r\n"));

  // The plain templates take the font, the text, the size and the font again.
  std::u16string a = Resource(kExample, WatermarkTemplate::kA);
  EXPECT_TRUE(a.starts_with(u"%%KVR Begin Watermark resource\r\n userdict /KVRWaterMark { "
                            u"/Helvetica findfont "));
  // The text is written as hexadecimal bytes, so "Hello" becomes 48 65 6C 6C 6F and its characters
  // need no escaping in PostScript.
  EXPECT_TRUE(Contains(a, u" /Watermark <48656C6C6F> def  /FontSize 48 def  /Font /Helvetica def\r\n"));
  EXPECT_TRUE(Contains(a, u"\r\n/XOffset 10 def  /YOffset 20 def  gsave\r\n"));
  EXPECT_TRUE(a.ends_with(u"\r\n %%KVR End Watermark resource\r\n"));

  std::u16string b = Resource(u"10,20,255,0,0,0,0,0,450,0,0,48,Mincho-V,Hello",
                              WatermarkTemplate::kB);
  EXPECT_TRUE(Contains(b, u"\r\n/Mincho-V findfont  dup\r\n"));
  EXPECT_TRUE(Contains(b, u"\r\nWatermark stringwidth 2 div neg exch 2 div neg\r\nexch moveto\r\n"));
  // The closing comment has no blank before it here, unlike in template A.
  EXPECT_TRUE(b.ends_with(u"\r\n%%KVR End Watermark resource\r\n"));
}

TEST(WatermarkResource, TextBytesInTheAnsiCodePageOrUtf8) {
  if (platform::AnsiCodePage() != 1252) GTEST_SKIP() << "needs ANSI code page 1252";
  // In code page 1252 e-acute is E9 and the euro sign 80.
  std::u16string latin = Resource(u"0,0,0,0,0,0,0,0,0,0,0,9,F,\u00E9\u20AC", WatermarkTemplate::kD);
  EXPECT_TRUE(Contains(latin, u"/Watermark <E980> def"));
  // A leading U+FEFF switches the whole text to UTF-8 and is written too, as EFBBBF. The e-acute
  // then takes the two bytes C3A9 in place of the single E9 above.
  std::u16string marked = Resource(u"0,0,0,0,0,0,0,0,0,0,0,9,F,\uFEFF\u00E9", WatermarkTemplate::kD);
  EXPECT_TRUE(Contains(marked, u"/Watermark <EFBBBFC3A9> def"));
}

}  // namespace
