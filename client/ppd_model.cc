/*
 * Turns a loaded configuration into plain UTF-8 texts, or into bare counts, and the texts into
 * JSON. TakeRuleBlocksFirst comes before the defaults are loaded; after that ReadModel walks the
 * key forest, resolves slots through the string pool and reads both rule blocks. ModelJson then
 * works from the resulting ModelText alone, without the configuration. CountModel walks the same
 * forest but resolves no strings and reads only the page-size block. The shared state is the
 * CfgSettings object, whose rule blocks are loaded on demand, so even reading the model can change
 * it.
 */
#include "client/ppd_model.h"

#include <typeinfo>

#include "client/tool.h"
#include "config/cfg_settings.h"
#include "config/constraint_resolution.h"
#include "keys/key_copies_range.h"
#include "keys/key_cust_print_sz.h"
#include "keys/key_huewell_bidi.h"
#include "keys/key_mmedia_setting.h"
#include "keys/key_note_setting.h"
#include "keys/key_opt_setting.h"
#include "keys/key_password_str.h"
#include "keys/key_range_setting.h"
#include "keys/key_scale_range.h"
#include "keys/key_soup_setting.h"
#include "keys/key_watermark_str.h"

namespace client {
namespace {

std::string SlotText(config::CfgSettings& cfg, model::SoupSlotID slot) {
  return ToUtf8(cfg.pool().GetString(slot));
}

// Keeps "no option" apart from an option with an empty text: an invalid slot becomes nullopt,
// which ends up as null in the JSON and as "*" in the plain listing.
std::optional<std::string> OptionalSlot(config::CfgSettings& cfg, model::SoupSlotID slot) {
  if (!slot.valid()) return std::nullopt;
  return SlotText(cfg, slot);
}

// The value of a setting's text pair (keyword, NUL, value, NUL, NUL); none when empty.
std::optional<std::string> PairValue(config::CfgSettings& cfg, const model::CKeySetting* setting) {
  if (setting == nullptr) return std::nullopt;
  // The first call, with no buffer, only asks for the length in char16_t units, NULs included; the
  // second fills a buffer of exactly that size.
  const uint32_t length = setting->GetText(&cfg.pool(), nullptr, 0);
  if (length == 0) return std::nullopt;
  std::u16string pair(length, u'\0');
  setting->GetText(&cfg.pool(), pair.data(), length);
  const size_t start = pair.find(u'\0');
  if (start == std::u16string::npos || start + 1 >= pair.size()) return std::nullopt;
  // For "Copies", NUL, "1", NUL, NUL the length is 9, start is 6 and the next NUL is at 8, so one
  // character is taken from 7: "1". Without a second NUL the count is huge and substr stops at the
  // end of the buffer.
  const std::u16string value = pair.substr(start + 1, pair.find(u'\0', start + 1) - start - 1);
  if (value.empty()) return std::nullopt;
  return ToUtf8(value.c_str());
}

std::vector<RuleText> ReadRules(config::CfgSettings& cfg, int index) {
  std::vector<RuleText> rules;
  if (cfg.block(index) == nullptr) cfg.LoadBlock(index);
  std::vector<config::PageSizeRule> read;
  // A block that cannot be read gives an empty list, which callers cannot tell from a block
  // without rules.
  if (!config::ReadPageSizeBlock(cfg.block(index), cfg.blockSize(index), &read)) return rules;
  for (const config::PageSizeRule& rule : read) {
    RuleText text{SlotText(cfg, rule.entry.first), OptionalSlot(cfg, rule.entry.second), {}};
    for (const auto& [key, option] : rule.excludes) {
      text.excludes.emplace_back(SlotText(cfg, key), OptionalSlot(cfg, option));
    }
    rules.push_back(std::move(text));
  }
  return rules;
}

nlohmann::json RulesJson(const std::vector<RuleText>& rules) {
  nlohmann::json array = nlohmann::json::array();
  for (const RuleText& rule : rules) {
    nlohmann::json excludes = nlohmann::json::array();
    for (const auto& [key, option] : rule.excludes) {
      excludes.push_back({{"key", key}, {"option", option ? nlohmann::json(*option) : nullptr}});
    }
    array.push_back({{"key", rule.key},
                     {"option", rule.option ? nlohmann::json(*rule.option) : nullptr},
                     {"excludes", excludes}});
  }
  return array;
}

}  // namespace

// The pointer must have been a CKeySetting pointer when it became void, since the cast back
// adjusts nothing. Types are compared exactly, so a class derived from a listed one, or missing
// from the list, is reported as "CKeySetting".
const char* KeyClassName(const void* pointer) {
  if (pointer == nullptr) return "";
  const auto& setting = *static_cast<const model::CKeySetting*>(pointer);
  const std::type_info& type = typeid(setting);
// The class identifier itself becomes the printed text, so renaming a class in keys changes the
// tool's output.
#define BIDI_CLASS(name) \
  if (type == typeid(keys::name)) return #name;
  BIDI_CLASS(CKeyOptSetting)
  BIDI_CLASS(CKeyRangeSetting)
  BIDI_CLASS(CKeyScaleRange)
  BIDI_CLASS(CKeyCopiesRange)
  BIDI_CLASS(CKeyNoteSetting)
  BIDI_CLASS(CKeyCustPrintSz)
  BIDI_CLASS(CKeyHuewellBiDi)
  BIDI_CLASS(CKeyPasswordStr)
  BIDI_CLASS(CKeyWatermarkStr)
  BIDI_CLASS(CKeySoupSetting)
  BIDI_CLASS(CKeyMMediaSetting)
#undef BIDI_CLASS
  return "CKeySetting";
}

ModelText ReadModel(config::CfgSettings& cfg) {
  ModelText model;
  model.language = SlotText(cfg, cfg.languageSlot());
  model.codePage = cfg.codePage();
  model.langId = cfg.langId();
  for (const auto& [key, entry] : cfg.keyForest()) {
    KeyText text;
    text.keyword = SlotText(cfg, key);
    // A key without key data shows its keyword as its translation.
    text.translation = entry.keyData() ? SlotText(cfg, entry.keyData()->translation) : text.keyword;
    const model::CKeySetting* setting = cfg.defaults().Get(key);
    text.className = KeyClassName(setting);
    text.value = PairValue(cfg, setting);
    if (entry.options) {
      for (const model::COptData& option : *entry.options) {
        text.options.push_back({SlotText(cfg, option.id()), SlotText(cfg, option.translation),
                                SlotText(cfg, option.value)});
      }
      model.optionCount += entry.options->size();
    }
    model.keys.push_back(std::move(text));
  }
  model.pageSize = ReadRules(cfg, config::kPageSizeBlock);
  model.printSize = ReadRules(cfg, config::kPrintSizeBlock);
  return model;
}

ModelCounts CountModel(config::CfgSettings& cfg) {
  ModelCounts counts;
  for (const auto& entry : cfg.keyForest()) {
    ++counts.keys;
    if (entry.second.options) counts.options += entry.second.options->size();
  }
  if (cfg.block(config::kPageSizeBlock) == nullptr) cfg.LoadBlock(config::kPageSizeBlock);
  std::vector<config::PageSizeRule> rules;
  if (config::ReadPageSizeBlock(cfg.block(config::kPageSizeBlock),
                                cfg.blockSize(config::kPageSizeBlock), &rules)) {
    // Adds up exclusions, not rules: two rules with 3 and 1 exclusions count as 4.
    for (const config::PageSizeRule& rule : rules) counts.pageSizeExcludes += rule.excludes.size();
  }
  return counts;
}

// A block already in memory is left alone, so repeating the call is harmless.
void TakeRuleBlocksFirst(config::CfgSettings& cfg, bool printSize) {
  if (cfg.block(config::kPageSizeBlock) == nullptr) cfg.LoadBlock(config::kPageSizeBlock);
  if (printSize && cfg.block(config::kPrintSizeBlock) == nullptr) {
    cfg.LoadBlock(config::kPrintSizeBlock);
  }
}

nlohmann::json ModelJson(const std::string& file, const ModelText& model) {
  nlohmann::json keys = nlohmann::json::array();
  for (const KeyText& key : model.keys) {
    nlohmann::json options = nlohmann::json::array();
    for (const OptionText& option : key.options) {
      options.push_back(
          {{"keyword", option.keyword}, {"translation", option.translation}, {"value", option.value}});
    }
    nlohmann::json object = {{"keyword", key.keyword},
                             {"translation", key.translation},
                             {"class", key.className}};
    // A key without a value has no "value" member at all, unlike a rule's missing option, which is
    // written as null.
    if (key.value) object["value"] = *key.value;
    object["options"] = options;
    keys.push_back(object);
  }
  return {{"file", file},
          {"language", model.language},
          {"codePage", model.codePage},
          {"langId", model.langId},
          {"keys", keys},
          {"pageSizeConstraints",
           {{"11", RulesJson(model.pageSize)}, {"12", RulesJson(model.printSize)}}}};
}

}  // namespace client
