// Compiles every printer description below the folder named by BIDI_PPD_CORPUS into its
// eight key-list blocks and its constraint block, each sized first and then filled the
// way the configuration does it, and checks that the sizing pass never under-estimates:
// every filled block fits the size it was given and opens through the block views with
// every record readable as its kind. Skipped when the variable is not set.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "ppd/constraint_block_view.h"
#include "ppd/key_list_view.h"
#include "ppd/settings.h"

namespace PPDParser {
namespace {

// Interns texts the way the configuration's pool does: a new identifier per new text,
// 0xFFFF for an empty one.
struct Interner {
  static uint16_t Identify(void* context, const char16_t* text, int) {
    auto* self = static_cast<Interner*>(context);
    if (*text == u'\0') return kNoId;
    auto [it, added] = self->ids.emplace(text, static_cast<uint32_t>(self->ids.size()));
    return static_cast<uint16_t>(it->second);
  }
  std::map<std::u16string, uint32_t> ids;
};

// The corpus file names are UTF-8; the parser takes UTF-16 names.
std::u16string Utf16Path(const std::filesystem::path& path) {
  const std::string& utf8 = path.native();
  const size_t need = platform::MultiByteToUtf16(platform::kCodePageUtf8, utf8.data(), utf8.size(), nullptr, 0);
  std::u16string out(need, u'\0');
  platform::MultiByteToUtf16(platform::kCodePageUtf8, utf8.data(), utf8.size(), out.data(), need);
  return out;
}

struct Totals {
  size_t blocks = 0;
  size_t records = 0;
  uint64_t sizedBytes = 0;
  uint64_t filledBytes = 0;
};

// Every record of a filled list block opens and reads as its own kind.
void CheckRecords(const std::vector<uint8_t>& block, const std::filesystem::path& file, int list,
                  Totals& totals) {
  KeyListView view;
  ASSERT_TRUE(view.Open(block.data(), block.size())) << file << " list " << list;
  EXPECT_EQ(view.totalSize(), block.size());
  uint32_t byType = 0;
  for (int type = 0; type < 7; ++type) byType += view.typeCount(type);
  EXPECT_EQ(byType, view.recordCount()) << file << " list " << list;
  for (uint32_t i = 0; i < view.recordCount(); ++i) {
    std::optional<KeyRecord> record = view.Record(i);
    ASSERT_TRUE(record) << file << " list " << list << " record " << i;
    bool readable = false;
    switch (record->keyType()) {
      case KT_OPTION: readable = record->AsOption().has_value(); break;
      case KT_RANGE:
      case KT_FLOAT_RANGE: readable = record->AsRange().has_value(); break;
      case KT_NOTE: readable = record->AsNote().has_value(); break;
      case KT_STRING_SET: readable = record->AsStringSet().has_value(); break;
      case KT_MIXED_MEDIA: readable = record->AsMixedMedia().has_value(); break;
    }
    EXPECT_TRUE(readable) << file << " list " << list << " record " << i;
  }
  totals.records += view.recordCount();
}

TEST(PpdCorpus, SizingPassNeverUnderestimatesABlock) {
  const char* root = std::getenv("BIDI_PPD_CORPUS");
  if (root == nullptr || *root == '\0') GTEST_SKIP() << "BIDI_PPD_CORPUS names no corpus folder";

  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << root;

  const auto start = std::chrono::steady_clock::now();
  Totals totals;
  size_t constraintLines = 0;
  for (const std::filesystem::path& file : files) {
    CPPDSettings settings;
    settings.Parse(Utf16Path(file).c_str());
    ASSERT_EQ(settings.BuildEntries(), 1) << file;
    Interner interner;
    for (int list = 0; list < kEntryListCount; ++list) {
      const uint32_t sized = settings.WriteListBlock(list, Interner::Identify, &interner, nullptr, 0);
      std::vector<uint8_t> block(sized);
      const uint32_t filled = settings.WriteListBlock(list, Interner::Identify, &interner, block.data(), sized);
      ASSERT_LE(filled, sized) << file << " list " << list;
      block.resize(filled);
      CheckRecords(block, file, list, totals);
      ++totals.blocks;
      totals.sizedBytes += sized;
      totals.filledBytes += filled;
    }
    const uint32_t sized = settings.WriteConstraintBlock(Interner::Identify, &interner, nullptr, 0);
    std::vector<uint8_t> block(sized);
    const uint32_t filled = settings.WriteConstraintBlock(Interner::Identify, &interner, block.data(), sized);
    ASSERT_LE(filled, sized) << file << " constraints";
    block.resize(filled);
    ConstraintBlockView view;
    ASSERT_TRUE(view.Open(block.data(), block.size())) << file;
    for (uint32_t section = 0; section < view.sectionCount(); ++section) {
      if (view.SectionOffset(section) == 0) continue;
      std::optional<ConstraintSectionView> lines = view.Section(section);
      ASSERT_TRUE(lines) << file << " section " << section;
      constraintLines += lines->lineCount();
    }
    ++totals.blocks;
    totals.sizedBytes += sized;
    totals.filledBytes += filled;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("block corpus: %zu files, %zu blocks, %zu key records, %zu constraint lines, "
              "%llu bytes sized, %llu bytes filled, %.1f s\n",
              files.size(), totals.blocks, totals.records, constraintLines,
              static_cast<unsigned long long>(totals.sizedBytes),
              static_cast<unsigned long long>(totals.filledBytes), seconds);
}

}  // namespace
}  // namespace PPDParser
