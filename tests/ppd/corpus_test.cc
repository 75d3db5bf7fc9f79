// Parses every printer description below the folder named by BIDI_PPD_CORPUS (real files
// from many makers, in several languages) and checks that each one is read without a
// fault and yields entries. Skipped when the variable is not set: scripts/ppd-corpus.sh
// fetches the corpus and runs this program over it.
//
// Some real descriptions hold quoted values with text after the closing quote on the
// same line (*Font lines, translated Lexmark options); the reader recovers or drops such
// a statement, so every description of the corpus must parse. A file that still fails
// is listed and counted as a fault.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "ppd/settings.h"

namespace PPDParser {
namespace {

std::u16string Utf8PathToUtf16(const std::filesystem::path& path) {
  const std::string& utf8 = path.native();
  size_t need = platform::MultiByteToUtf16(platform::kCodePageUtf8, utf8.data(), utf8.size(), nullptr, 0);
  std::u16string out(need, u'\0');
  platform::MultiByteToUtf16(platform::kCodePageUtf8, utf8.data(), utf8.size(), out.data(), need);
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
  EXPECT_EQ(failed, 0u);
}

}  // namespace
}  // namespace PPDParser
