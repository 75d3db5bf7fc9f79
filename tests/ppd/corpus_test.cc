// Parses every printer description below the folder named by BIDI_PPD_CORPUS (real files
// from many makers, in several languages) and checks that each one is read without a
// fault and yields entries. Skipped when the variable is not set: scripts/ppd-corpus.sh
// fetches the corpus and runs this program over it.
//
// Some real descriptions hold a statement that the grammar rejects (a quoted value with
// text after its closing quote, such as a *Font line without its encoding word); Parse
// then reports failure and keeps what was read before it. Those files are listed, not
// counted as faults.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppd/settings.h"

namespace PPDParser {
namespace {

std::u16string Utf8PathToUtf16(const std::filesystem::path& path) {
  std::u8string utf8 = path.u8string();
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t code = c;
    size_t length = 1;
    if (c >= 0xF0) {
      code = c & 0x07;
      length = 4;
    } else if (c >= 0xE0) {
      code = c & 0x0F;
      length = 3;
    } else if (c >= 0xC0) {
      code = c & 0x1F;
      length = 2;
    }
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

TEST(PpdCorpus, EveryDescriptionParsesAndYieldsEntries) {
  const char* root = std::getenv("BIDI_PPD_CORPUS");
  if (root == nullptr || *root == '\0') GTEST_SKIP() << "BIDI_PPD_CORPUS names no corpus folder";

  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  ASSERT_FALSE(files.empty()) << root;

  auto start = std::chrono::steady_clock::now();
  size_t statements = 0;
  size_t entries = 0;
  size_t failed = 0;
  for (const std::filesystem::path& file : files) {
    CPPDSettings settings;
    int parsed = settings.Parse(Utf8PathToUtf16(file).c_str());
    ASSERT_EQ(settings.BuildEntries(), 1) << file;
    size_t fileEntries = 0;
    for (int list = 0; list < kEntryListCount; ++list) fileEntries += settings.list(list).size();
    EXPECT_GT(fileEntries, 0u) << file;
    if (!parsed) {
      ++failed;
      std::printf("rejected after %zu statements: %s\n", settings.statements().size(),
                  file.c_str());
    }
    statements += settings.statements().size();
    entries += fileEntries;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("corpus: %zu files, %zu statements, %zu entries, %zu rejected, %.1f s\n",
              files.size(), statements, entries, failed, seconds);
}

}  // namespace
}  // namespace PPDParser
