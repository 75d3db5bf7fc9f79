// A configuration's model in plain texts, as the tool prints it: language, keys with their
// translations, classes, default values and options, and the page-size constraints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace config {
class CfgSettings;
}

namespace client {

struct OptionText {
  std::string keyword;
  std::string translation;
  std::string value;
};

struct KeyText {
  std::string keyword;
  std::string translation;
  std::string className;             // the default setting's class
  std::optional<std::string> value;  // of the default setting's text pair, when it has one
  std::vector<OptionText> options;   // in forest order
};

struct RuleText {
  std::string key;
  std::optional<std::string> option;
  std::vector<std::pair<std::string, std::optional<std::string>>> excludes;
};

struct ModelText {
  std::string language;
  int codePage = 0;
  int langId = 0;
  std::vector<KeyText> keys;  // in key-slot order
  std::vector<RuleText> pageSize;   // block 11
  std::vector<RuleText> printSize;  // block 12
  size_t optionCount = 0;
};

// Reads the model of a configuration whose defaults have been loaded; the page-size
// blocks are loaded from the cache file when they are not in memory.
ModelText ReadModel(config::CfgSettings& cfg);

// What `bidi ppd check` prints of a model: its keys, their options and the exclusions of
// the page-size constraints (block 11, loaded when it is not in memory). Counted without
// making any of the texts ReadModel makes.
struct ModelCounts {
  size_t keys = 0;
  size_t options = 0;
  size_t pageSizeExcludes = 0;
};
ModelCounts CountModel(config::CfgSettings& cfg);

// Takes the page-size block (and the print-size block when printSize) from the cache file
// before the pool and the key lists are loaded. Loading those reads the file only up to
// the end of the pool, so a rule block asked for afterwards would read the file a second
// time. Takes nothing when there is no usable cache file: the build makes
// every block.
void TakeRuleBlocksFirst(config::CfgSettings& cfg, bool printSize);

// The JSON object of `bidi ppd show --json` for file.
nlohmann::json ModelJson(const std::string& file, const ModelText& model);

// The class name of a key setting.
const char* KeyClassName(const void* setting);

}  // namespace client
