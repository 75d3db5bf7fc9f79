/*
 * Checks how a path is split into directory, name and extension, and how it is rebuilt with
 * another extension. One function returns the bare name as a new string; the other writes the
 * joined path into the caller's buffer and reports success. Much of the code probes the length
 * limits, from both sides where the exact boundary matters.
 */
#include "support/path_helpers.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using support::GetBaseName;
using support::ReplaceExtension;

TEST(GetBaseName, FileNameWithoutDirectoryAndExtension) {
  struct Case {
    const char16_t* path;
    const char16_t* base;
  };
  // Both slash styles separate directories, and the extension starts at the last dot, so "a.b.ppd"
  // keeps "a.b". A leading dot counts as well, which leaves ".hidden" without a base name.
  const Case cases[] = {
      {u"C:\\Drivers\\KX\\printer.ppd", u"printer"},
      {u"/usr/share/ppd/a.b.ppd", u"a.b"},
      {u"noext", u"noext"},
      {u"dir/", u""},
      {u".hidden", u""},
      {u"", u""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<char16_t[]> base(GetBaseName(c.path));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(std::u16string(base.get()), c.base);
  }
  EXPECT_EQ(GetBaseName(nullptr), nullptr);
}

TEST(GetBaseName, RefusesAFileNameLongerThan255) {
  std::u16string name(255, u'n');
  // The limit applies to the name without its extension: 255 characters plus ".ppd" pass, although
  // the whole file name is 259 long.
  std::unique_ptr<char16_t[]> base(GetBaseName((u"/d/" + name + u".ppd").c_str()));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(std::u16string(base.get()), name);
  EXPECT_EQ(GetBaseName((u"/d/" + name + u"n.ppd").c_str()), nullptr);
}

TEST(ReplaceExtension, JoinsDriveDirectoryNameAndNewExtension) {
  struct Case {
    const char16_t* src;
    const char16_t* ext;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"C:\\Drivers\\printer.PPD", u".LAN", u"C:\\Drivers\\printer.LAN"},
      {u"/srv/ppd/a.b.ppd", u".PBJ", u"/srv/ppd/a.b.PBJ"},
      {u"noext", u".LAN", u"noext.LAN"},
      {u"x.ppd", u"LAN", u"x.LAN"},  // the dot is added when the extension lacks it
      {u"x.ppd", nullptr, u"x"},
      {u"x.ppd", u"", u"x"},
  };
  for (const Case& c : cases) {
    char16_t out[260];
    ASSERT_TRUE(ReplaceExtension(out, 260, c.src, c.ext));
    EXPECT_EQ(std::u16string(out), c.expected);
  }
}

TEST(ReplaceExtension, FailsWhenTheResultDoesNotFit260) {
  std::u16string dir = u"/" + std::u16string(200, u'd') + u"/";     // 202 characters
  // 202 + 53 + 4 = 259 characters, which together with the NUL fill the buffer exactly.
  std::u16string fits = dir + std::u16string(53, u'f') + u".ppd";  // result 259 + NUL
  char16_t out[260];
  ASSERT_TRUE(ReplaceExtension(out, 260, fits.c_str(), u".LAN"));
  EXPECT_EQ(std::u16string(out).size(), 259u);

  // The source is 258 characters and would fit; the longer ".LAN" brings the result to 202 + 54 +
  // 4 = 260, leaving no room for the NUL.
  std::u16string too_long = dir + std::u16string(54, u'f') + u".p";  // result 260 + NUL
  // The marker shows that the failing call itself leaves an empty string behind.
  out[0] = u'#';
  EXPECT_FALSE(ReplaceExtension(out, 260, too_long.c_str(), u".LAN"));
  EXPECT_EQ(out[0], u'\0');
}

TEST(ReplaceExtension, RefusesOversizedPartsAndNulls) {
  // Large enough for the joined results, so the first two refusals come from limits on the parts
  // and not from the capacity.
  char16_t out[1024];
  std::u16string long_dir = u"/" + std::u16string(255, u'd') + u"/x.ppd";  // dir of 257
  EXPECT_FALSE(ReplaceExtension(out, 1024, long_dir.c_str(), u".LAN"));
  std::u16string long_name = std::u16string(256, u'n') + u".ppd";
  EXPECT_FALSE(ReplaceExtension(out, 1024, long_name.c_str(), u".LAN"));
  EXPECT_FALSE(ReplaceExtension(out, 1024, nullptr, u".LAN"));
  EXPECT_FALSE(ReplaceExtension(nullptr, 1024, u"x.ppd", u".LAN"));
  EXPECT_FALSE(ReplaceExtension(out, 0, u"x.ppd", u".LAN"));
}

}  // namespace
