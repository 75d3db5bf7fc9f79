#include "platform/resource_module.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support_lib/test_data.h"

namespace {

using platform::ResourceId;
using platform::ResourceModule;

// Modules built by the test build from tests/data/modules/*.rc.
std::string ModulePath(const std::string& file) {
  return std::string(BIDI_TEST_MODULES) + "/" + file;
}

std::optional<std::string> FindText(const ResourceModule& module, const ResourceId& type,
                                    const ResourceId& name, uint16_t language) {
  std::span<const uint8_t> data;
  if (!module.Find(type, name, language, &data)) return std::nullopt;
  return std::string(data.begin(), data.end());
}

const ResourceId kPpd = ResourceId::Name(u"PPD");
const ResourceId kExtensions = ResourceId::Name(u"IDR_PPDEXTENSIONS");
constexpr uint16_t kEnglishUs = 0x0409;
constexpr uint16_t kGerman = 0x0407;
constexpr uint16_t kJapanese = 0x0411;

TEST(ResourceModule, FindsResourcesOfBuiltModules) {
  const std::string english = bidi_test::ReadDataFile("modules/extensions_en.ppd");
  const std::string german = bidi_test::ReadDataFile("modules/extensions_de.ppd");
  ASSERT_FALSE(english.empty());
  ASSERT_NE(english, german);
  struct Case {
    std::string module;
    ResourceId type;
    ResourceId name;
    uint16_t language;
    std::optional<std::string> expected;  // nullopt: not found
  };
  const Case cases[] = {
      {"extensions64.lan", kPpd, kExtensions, kEnglishUs, english},
      {"extensions32.lan", kPpd, kExtensions, kEnglishUs, english},
      // Names are compared without regard to ASCII case.
      {"extensions64.lan", ResourceId::Name(u"ppd"), ResourceId::Name(u"idr_PpdExtensions"),
       kEnglishUs, english},
      // A language that is not there falls back to the one that is.
      {"extensions64.lan", kPpd, kExtensions, kGerman, english},
      {"german_only64.lan", kPpd, kExtensions, kEnglishUs, german},
      {"bilingual64.lan", kPpd, kExtensions, kEnglishUs, english},
      {"bilingual64.lan", kPpd, kExtensions, kGerman, german},
      // Neither: the first language in directory order (sorted by id, so German).
      {"bilingual64.lan", kPpd, kExtensions, kJapanese, german},
      // Numbered type and name, also through their textual form.
      {"extensions64.lan", ResourceId::Number(300), ResourceId::Number(7), kEnglishUs, "numbered"},
      {"extensions32.lan", ResourceId::Number(300), ResourceId::Number(7), 0, "numbered"},
      {"extensions64.lan", ResourceId::FromText(u"#300"), ResourceId::FromText(u"#7"),
       kEnglishUs, "numbered"},
      // A number never matches a name that spells it, nor the other way round.
      {"extensions64.lan", ResourceId::Name(u"300"), ResourceId::Name(u"7"), kEnglishUs,
       std::nullopt},
      {"extensions64.lan", kPpd, ResourceId::Number(7), kEnglishUs, std::nullopt},
      // Whole names only.
      {"extensions64.lan", kPpd, ResourceId::Name(u"IDR_PPDEXTENSION"), kEnglishUs,
       std::nullopt},
      {"extensions64.lan", ResourceId::Name(u"PPDX"), kExtensions, kEnglishUs, std::nullopt},
      // An empty resource is found, with no bytes.
      {"extensions64.lan", kPpd, ResourceId::Name(u"EMPTY"), kEnglishUs, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module + " language " + std::to_string(c.language));
    std::unique_ptr<ResourceModule> module = ResourceModule::Load(ModulePath(c.module));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(FindText(*module, c.type, c.name, c.language), c.expected);
  }
}

// Whoever rewrites or shortens the file while the module is loaded (another process,
// typically) changes nothing for the module: it reads from what it loaded, and never
// touches memory that the file no longer backs.
TEST(ResourceModule, FileShortenedAfterLoadDoesNotConcernTheModule) {
  const std::string english = bidi_test::ReadDataFile("modules/extensions_en.ppd");
  char path[] = "/tmp/resource_module_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::filesystem::copy_file(ModulePath("extensions64.lan"), path,
                             std::filesystem::copy_options::overwrite_existing);

  std::unique_ptr<ResourceModule> module = ResourceModule::Load(path);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(truncate(path, 0), 0);
  EXPECT_EQ(FindText(*module, kPpd, kExtensions, kEnglishUs), english);
  unlink(path);
}

TEST(ResourceModule, LoadFailsOnWhatIsNotAnImage) {
  char empty_file[] = "/tmp/resource_module_test_XXXXXX";
  int fd = mkstemp(empty_file);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(ResourceModule::Load(empty_file), nullptr);
  unlink(empty_file);

  EXPECT_EQ(ResourceModule::Load(ModulePath("missing.lan")), nullptr);
  EXPECT_EQ(ResourceModule::Load(BIDI_TEST_MODULES), nullptr);  // a directory
  EXPECT_EQ(ResourceModule::Load(bidi_test::DataPath("modules/extensions.rc")), nullptr);
  EXPECT_EQ(ResourceModule::Load(ModulePath("extensions64.lan") + std::string(1, '\0')),
            nullptr);
}

// A huge file in a module's place is refused on its size or its first bytes, before it is
// read: a sparse file of 1 GiB with a module's headers, and one without, leave the
// process's peak memory where it was. The same module at its own size loads.
TEST(ResourceModule, HugeOrHeaderlessFilesAreRefusedBeforeTheyAreRead) {
  char folder[] = "/tmp/resource_module_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string headed = dir + "/headed.lan", bare = dir + "/bare.lan",
                    small = dir + "/small.lan", wrong = dir + "/wrong.lan";
  std::filesystem::copy_file(ModulePath("extensions64.lan"), headed);
  std::filesystem::copy_file(ModulePath("extensions64.lan"), small);
  ASSERT_EQ(truncate(headed.c_str(), off_t{1} << 30), 0);
  { std::ofstream(bare, std::ios::binary) << "MZ"; }
  ASSERT_EQ(truncate(bare.c_str(), off_t{1} << 30), 0);
  // A module's size with a DOS header that points at no PE signature.
  std::filesystem::copy_file(ModulePath("extensions64.lan"), wrong);
  {
    std::fstream edit(wrong, std::ios::binary | std::ios::in | std::ios::out);
    edit.seekp(0x3C);
    edit.write("\x10\x00\x00\x00", 4);
  }

  rusage before;
  ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
  struct Case {
    std::string path;
    platform::ModuleRefusal why;
  };
  const Case cases[] = {
      {headed, platform::ModuleRefusal::kTooLarge},
      {bare, platform::ModuleRefusal::kTooLarge},
      {wrong, platform::ModuleRefusal::kNotImage},
      {small, platform::ModuleRefusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::ModuleRefusal why = platform::ModuleRefusal::kUnreadable;
    const std::unique_ptr<ResourceModule> module = ResourceModule::Load(c.path, &why);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(module != nullptr, c.why == platform::ModuleRefusal::kNone);
  }
  rusage after;
  ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
  // ru_maxrss is in KiB: reading either file whole would add about a million.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
  std::filesystem::remove_all(dir);
}

TEST(ResourceId, FromTextReadsNumbersAfterAHash) {
  EXPECT_TRUE(ResourceId::FromText(u"#7").is_number());
  EXPECT_EQ(ResourceId::FromText(u"#7").number(), 7);
  EXPECT_EQ(ResourceId::FromText(u"#65535").number(), 65535);
  for (std::u16string text : {u"#65536", u"#", u"#7a", u"# 7", u"7", u"PPD"}) {
    ResourceId id = ResourceId::FromText(text);
    EXPECT_FALSE(id.is_number());
    EXPECT_EQ(id.name(), text);
  }
}

// A minimal 64-bit image laid out by hand, so that tests can damage any field of it. One
// section at RVA 0x1000 holds the resource tree:
//   "PPD" -> "IDR_PPDEXTENSIONS" -> 0x0407 "de", 0x0409 "en-US".
namespace crafted {

constexpr size_t kPeHeader = 0x40;
constexpr size_t kFileHeader = kPeHeader + 4;
constexpr size_t kOptionalHeader = kFileHeader + 20;
constexpr size_t kOptionalSize = 112 + 16 * 8;  // the 64-bit layout with 16 data directories
constexpr size_t kResourceDataDirectory = kOptionalHeader + 112 + 2 * 8;
constexpr size_t kSectionTable = kOptionalHeader + kOptionalSize;
constexpr size_t kTree = 0x200;  // the section's bytes in the file
constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kTreeSize = 0xC0;

// Offsets inside the tree.
constexpr uint32_t kTypeTable = 0x00;
constexpr uint32_t kNameTable = 0x18;
constexpr uint32_t kLanguageTable = 0x30;
constexpr uint32_t kGermanEntry = 0x50;
constexpr uint32_t kEnglishEntry = 0x60;
constexpr uint32_t kTypeString = 0x80;
constexpr uint32_t kNameString = 0x88;
constexpr uint32_t kGermanData = 0xB0;
constexpr uint32_t kEnglishData = 0xB8;
constexpr uint32_t kHighBit = 0x80000000u;

void Put16(std::vector<uint8_t>& image, size_t offset, uint16_t value) {
  image[offset] = value & 0xFF;
  image[offset + 1] = value >> 8;
}

void Put32(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
  Put16(image, offset, value & 0xFFFF);
  Put16(image, offset + 2, value >> 16);
}

void PutString(std::vector<uint8_t>& image, size_t offset, std::u16string_view text) {
  Put16(image, offset, static_cast<uint16_t>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) Put16(image, offset + 2 + 2 * i, text[i]);
}

// Table header with its entry counts, then (name, target) pairs.
void PutTable(std::vector<uint8_t>& image, uint32_t table, uint16_t named, uint16_t ids,
              std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
  Put16(image, kTree + table + 12, named);
  Put16(image, kTree + table + 14, ids);
  size_t at = kTree + table + 16;
  for (auto [name, target] : entries) {
    Put32(image, at, name);
    Put32(image, at + 4, target);
    at += 8;
  }
}

std::vector<uint8_t> Image() {
  std::vector<uint8_t> image(kTree + 0x200, 0);
  Put16(image, 0, 0x5A4D);
  Put32(image, 0x3C, kPeHeader);
  Put32(image, kPeHeader, 0x00004550);
  Put16(image, kFileHeader, 0x8664);
  Put16(image, kFileHeader + 2, 1);
  Put16(image, kFileHeader + 16, kOptionalSize);
  Put16(image, kOptionalHeader, 0x20B);
  Put32(image, kOptionalHeader + 108, 16);
  Put32(image, kResourceDataDirectory, kSectionRva);
  Put32(image, kResourceDataDirectory + 4, kTreeSize);
  std::copy_n(".rsrc", 5, image.begin() + kSectionTable);
  Put32(image, kSectionTable + 8, kTreeSize);    // virtual size
  Put32(image, kSectionTable + 12, kSectionRva);
  Put32(image, kSectionTable + 16, 0x200);       // raw size
  Put32(image, kSectionTable + 20, kTree);       // raw offset

  PutTable(image, kTypeTable, 1, 0, {{kHighBit | kTypeString, kHighBit | kNameTable}});
  PutTable(image, kNameTable, 1, 0, {{kHighBit | kNameString, kHighBit | kLanguageTable}});
  PutTable(image, kLanguageTable, 0, 2, {{0x0407, kGermanEntry}, {0x0409, kEnglishEntry}});
  Put32(image, kTree + kGermanEntry, kSectionRva + kGermanData);
  Put32(image, kTree + kGermanEntry + 4, 2);
  Put32(image, kTree + kEnglishEntry, kSectionRva + kEnglishData);
  Put32(image, kTree + kEnglishEntry + 4, 5);
  PutString(image, kTree + kTypeString, u"PPD");
  PutString(image, kTree + kNameString, u"IDR_PPDEXTENSIONS");
  std::copy_n("de", 2, image.begin() + kTree + kGermanData);
  std::copy_n("en-US", 5, image.begin() + kTree + kEnglishData);
  return image;
}

}  // namespace crafted

TEST(ResourceModule, ReadsAHandMadeImage) {
  std::unique_ptr<ResourceModule> module = ResourceModule::FromBytes(crafted::Image());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FindText(*module, kPpd, kExtensions, kEnglishUs), "en-US");
  EXPECT_EQ(FindText(*module, kPpd, kExtensions, kGerman), "de");
  EXPECT_EQ(FindText(*module, kPpd, kExtensions, kJapanese), "de");

  // Without a resource directory the image loads and has nothing to find.
  std::vector<uint8_t> bare = crafted::Image();
  crafted::Put32(bare, crafted::kResourceDataDirectory, 0);
  crafted::Put32(bare, crafted::kResourceDataDirectory + 4, 0);
  module = ResourceModule::FromBytes(bare);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FindText(*module, kPpd, kExtensions, kEnglishUs), std::nullopt);
}

struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> apply;
};

// Damage to the headers or to where the resource directory lies: the image does not load.
TEST(ResourceModule, DamagedHeadersFailToLoad) {
  using namespace crafted;
  const Damage damages[] = {
      {"empty", [](auto& image) { image.clear(); }},
      {"cut inside the DOS header", [](auto& image) { image.resize(0x3C); }},
      {"no MZ", [](auto& image) { image[0] = 'X'; }},
      {"PE offset past the end", [](auto& image) { Put32(image, 0x3C, 0xFFFFFFFC); }},
      {"cut inside the file header", [](auto& image) { image.resize(kFileHeader + 10); }},
      {"no PE signature", [](auto& image) { image[kPeHeader + 2] = 1; }},
      {"optional header past the end", [](auto& image) { Put16(image, kFileHeader + 16, 0xFFFF); }},
      {"unknown optional header magic", [](auto& image) { Put16(image, kOptionalHeader, 0x10C); }},
      {"data directories cut off",
       [](auto& image) { Put16(image, kFileHeader + 16, 112); }},
      {"section table past the end", [](auto& image) { Put16(image, kFileHeader + 2, 0xFFFF); }},
      {"resource directory in no section",
       [](auto& image) { Put32(image, kResourceDataDirectory, 0x5000); }},
      {"resource directory larger than its section",
       [](auto& image) { Put32(image, kResourceDataDirectory + 4, 0x1000); }},
      {"resource directory too small for a table",
       [](auto& image) { Put32(image, kResourceDataDirectory + 4, 8); }},
      {"section bytes past the end",
       [](auto& image) { Put32(image, kSectionTable + 20, 0x10000); }},
      {"file cut inside the tree", [](auto& image) { image.resize(kTree + 0x80); }},
  };
  for (const Damage& damage : damages) {
    std::vector<uint8_t> image = Image();
    damage.apply(image);
    EXPECT_EQ(ResourceModule::FromBytes(image), nullptr) << damage.what;
  }
}

// Damage inside the resource tree: the image loads, and the damaged resource is not found.
TEST(ResourceModule, DamagedTreeYieldsNothing) {
  using namespace crafted;
  const Damage damages[] = {
      {"type table entries past the end",
       [](auto& image) { Put16(image, kTree + kTypeTable + 12, 0xFFFF); }},
      {"type entry leads back to the root",
       [](auto& image) { Put32(image, kTree + kTypeTable + 20, kHighBit | kTypeTable); }},
      {"name entry leads to itself",
       [](auto& image) { Put32(image, kTree + kNameTable + 20, kHighBit | kNameTable); }},
      // The root gets a second entry, a language with a data entry (written over the name
      // table's unused first bytes): only the loop check keeps the walk from taking it.
      {"name entry leads back to the root, which holds a language",
       [](auto& image) {
         Put16(image, kTree + kTypeTable + 14, 1);
         Put32(image, kTree + kTypeTable + 24, 0x0409);
         Put32(image, kTree + kTypeTable + 28, kEnglishEntry);
         Put32(image, kTree + kNameTable + 20, kHighBit | kTypeTable);
       }},
      {"type entry leads to a data entry",
       [](auto& image) { Put32(image, kTree + kTypeTable + 20, kEnglishEntry); }},
      {"table past the directory",
       [](auto& image) { Put32(image, kTree + kTypeTable + 20, kHighBit | 0x7FFFFFF0); }},
      {"type name string past the directory",
       [](auto& image) { Put32(image, kTree + kTypeTable + 16, kHighBit | 0xFFFF0); }},
      {"name string running past the directory",
       [](auto& image) {
         Put32(image, kTree + kNameTable + 16, kHighBit | (kTreeSize - 10));
         Put16(image, kTree + kTreeSize - 10, 17);  // the length of the name looked for
       }},
      {"language entry leads to a table",
       [](auto& image) { Put32(image, kTree + kLanguageTable + 28, kHighBit | kNameTable); }},
      {"data entry past the directory",
       [](auto& image) { Put32(image, kTree + kLanguageTable + 28, kTreeSize - 8); }},
      {"data in no section",
       [](auto& image) { Put32(image, kTree + kEnglishEntry, 0x9000); }},
      {"data running past its section",
       [](auto& image) { Put32(image, kTree + kEnglishEntry + 4, 0x1000); }},
      {"data size wrapping the address space",
       [](auto& image) { Put32(image, kTree + kEnglishEntry + 4, 0xFFFFFFF0); }},
  };
  for (const Damage& damage : damages) {
    std::vector<uint8_t> image = Image();
    damage.apply(image);
    std::unique_ptr<ResourceModule> module = ResourceModule::FromBytes(image);
    ASSERT_NE(module, nullptr) << damage.what;
    EXPECT_EQ(FindText(*module, kPpd, kExtensions, kEnglishUs), std::nullopt) << damage.what;
  }
}

}  // namespace
