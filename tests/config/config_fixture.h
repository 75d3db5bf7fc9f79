// Shared helpers of the configuration tests: a scratch folder that holds a printer
// description (so that the cache file beside it can be written), a configuration made
// over it the way the manager makes one, and readable forms of slots and constraints.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/cfg_settings.h"
#include "config/constraint_resolution.h"
#include "platform/file.h"
#include "ppd/file_io_plugin.h"
#include "support/path_helpers.h"
#include "tests/support_lib/test_data.h"

namespace config_test {

inline std::u16string U16(const std::string& text) {
  return std::u16string(text.begin(), text.end());  // the tests use ASCII paths
}

inline std::string U8(const char16_t* text) {
  return text == nullptr ? std::string("<null>") : platform::Utf8Path(text);
}

// A fresh folder below the system's temporary folder, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bidi-config-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  // Writes text into name and returns its path.
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
  }

 private:
  std::filesystem::path path_;
};

// A configuration over one description, with the plug-ins that the manager would give it
// (no extension).
struct TestConfig {
  explicit TestConfig(const std::string& ppdPath) : path(U16(ppdPath)) {
    char16_t cachePath[260];
    if (support::ReplaceExtension(cachePath, 260, path.c_str(), u".PBJ")) cache.Init(cachePath);
    cfg = std::make_unique<config::CfgSettings>(path.c_str(), &files, &cache, nullptr, nullptr);
  }
  std::u16string path;
  PPDParser::CFileIOPlugIn files;
  PPDParser::CFileIOPlugIn cache;
  std::unique_ptr<config::CfgSettings> cfg;
};

inline std::string SlotText(config::CfgSettings& cfg, model::SoupSlotID slot) {
  if (!slot.valid()) return "-1";
  return U8(cfg.pool().GetString(slot));
}

inline std::string PairText(config::CfgSettings& cfg, const model::ConstraintKey& pair) {
  return SlotText(cfg, pair.first) + " " + SlotText(cfg, pair.second);
}

// "K1 O1 -> K2 O2, K3 O3" per entry that has excluded pairs, in forest order.
inline std::vector<std::string> ForestText(config::CfgSettings& cfg,
                                           const model::ConstraintForest& forest) {
  std::vector<std::string> lines;
  for (const auto& [pair, entry] : forest) {
    if (!entry.options || entry.options->empty()) continue;
    std::string line = PairText(cfg, pair) + " ->";
    for (size_t i = 0; i < entry.options->size(); ++i) {
      line += (i ? ", " : " ") + PairText(cfg, (*entry.options)[i]);
    }
    lines.push_back(line);
  }
  return lines;
}

// The same form for the rules of page-size block index.
inline std::vector<std::string> PageBlockText(config::CfgSettings& cfg, int index) {
  std::vector<config::PageSizeRule> rules;
  EXPECT_TRUE(config::ReadPageSizeBlock(cfg.block(index), cfg.blockSize(index), &rules));
  std::vector<std::string> lines;
  for (const config::PageSizeRule& rule : rules) {
    std::string line = PairText(cfg, rule.entry) + " ->";
    for (size_t i = 0; i < rule.excludes.size(); ++i) {
      line += (i ? ", " : " ") + PairText(cfg, rule.excludes[i]);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace config_test
