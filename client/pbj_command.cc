// `bidi pbj show`: a cache file's header, block table and blocks, decoded with the
// configuration's own codecs. The file is untrusted: every block is checked against the
// file before it is decoded, and what does not check out is reported, not decoded.
#include <fstream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "client/ppd_model.h"
#include "client/tool.h"
#include "config/block_form.h"
#include "config/cache_file.h"
#include "config/cfg_settings.h"
#include "config/constraint_resolution.h"
#include "keys/key_factory.h"
#include "ppd/key_list_view.h"

namespace client {
namespace {

using nlohmann::json;

// Source key-list block of each default-settings block.
int DefaultsSource(int index) { return index == 7 ? 3 : index == 8 ? 4 : 5; }

// A negative slot stands for no string and gives an empty text, so callers can pass optional ids
// without testing them first.
std::string Text(const config::Pool& pool, int32_t slot) {
  if (slot < 0) return std::string();
  return ToUtf8(pool.GetString(model::SoupSlotID(slot)));
}

json PoolJson(const config::Pool& pool) {
  json strings = json::array();
  for (uint32_t i = 0; i < pool.GetCount(); ++i) strings.push_back(Text(pool, static_cast<int32_t>(i)));
  return strings;
}

// Gives null when the block does not open as a key list. Strings are stored as pool slots, so the
// texts are only as complete as the pool loaded before this call.
json KeyListJson(const uint8_t* data, uint32_t size, const config::Pool& pool) {
  PPDParser::KeyListView view;
  if (!view.Open(data, size)) return nullptr;
  json records = json::array();
  for (uint32_t i = 0; i < view.recordCount(); ++i) {
    const std::optional<PPDParser::KeyRecord> record = view.Record(i);
    if (!record) {
      // An unreadable record leaves a null in its place, so positions in the array still match
      // record indexes.
      records.push_back(nullptr);
      continue;
    }
    json object = {{"type", record->keyType()},
                   {"key", Text(pool, record->nameId())},
                   {"translation", Text(pool, record->translationId())}};
    if (const auto options = record->AsOption()) {
      object["default"] = Text(pool, options->defaultId());
      json slots = json::array();
      for (uint32_t s = 0; s < options->slotCount(); ++s) slots.push_back(Text(pool, options->Slot(s).keyword));
      object["options"] = slots;
    }
    records.push_back(object);
  }
  return {{"list", view.listIndex()}, {"records", records}};
}

// The default settings of a block, read back with the settings of its source block's
// records; settings of string sets keep their strings in a pool of their own.
json DefaultsJson(const uint8_t* data, uint32_t size, const uint8_t* source, uint32_t sourceSize,
                  config::Pool& pool) {
  PPDParser::KeyListView view;
  if (source == nullptr || !view.Open(source, sourceSize)) return nullptr;
  config::Pool privatePool;
  // One record of type 4 in the source list is enough to send the values of the whole block to the
  // private pool; key names still come from the shared one.
  model::CBaseSoup* valuePool = view.typeCount(4) > 0 ? &privatePool : &pool;
  json settings = json::array();
  uint32_t at = 0;
  // Settings lie back to back without an index, in the order of the source's records, so each
  // start is known only from the sizes before it: after settings of 12 and 8 bytes the third
  // begins at 20. Records that yield no setting take no bytes.
  for (uint32_t i = 0; i < view.recordCount() && at < size; ++i) {
    const std::optional<PPDParser::KeyRecord> record = view.Record(i);
    if (!record) continue;
    std::unique_ptr<keys::CKeyBaseSetting> setting = keys::CreateKeySetting(&pool, &*record);
    if (!setting) continue;
    const uint32_t used = setting->SetBinary(valuePool, data + at, size - at);
    // With no size for this setting, the start of the next one is unknown. Reading stops, and the
    // settings found so far are kept.
    if (used == 0) break;
    at += used;
    // The first GetText call only asks for the length; the second fills the buffer made from it.
    std::u16string pair(setting->GetText(&pool, nullptr, 0), u'\0');
    setting->GetText(&pool, pair.data(), static_cast<uint32_t>(pair.size()));
    // The first NUL parts keyword from value. For "Duplex", NUL, "None", NUL, NUL the split is 6
    // and the value starts at 7; c_str() then ends it at its own NUL, leaving out the closing
    // ones.
    const size_t split = pair.find(u'\0');
    settings.push_back({{"key", ToUtf8(pair.substr(0, split).c_str())},
                        {"class", KeyClassName(setting.get())},
                        {"value", split == std::u16string::npos ? std::string()
                                                                : ToUtf8(pair.c_str() + split + 1)}});
  }
  return settings;
}

// Null means the block could not be read as rules, while an empty array means it was read and
// holds none.
json RulesJson(const uint8_t* data, uint32_t size, const config::Pool& pool) {
  std::vector<config::PageSizeRule> rules;
  if (!config::ReadPageSizeBlock(data, size, &rules)) return nullptr;
  json array = json::array();
  for (const config::PageSizeRule& rule : rules) {
    json excludes = json::array();
    for (const auto& [key, option] : rule.excludes) {
      excludes.push_back({{"key", Text(pool, key.value())}, {"option", Text(pool, option.value())}});
    }
    array.push_back({{"key", Text(pool, rule.entry.first.value())},
                     {"option", Text(pool, rule.entry.second.value())},
                     {"excludes", excludes}});
  }
  return array;
}

// Works from the finished report alone, so the text and JSON forms rest on the same checks and
// decoded contents.
void PrintText(const json& report, std::ostream& out) {
  const json& header = report["header"];
  out << report["file"].get<std::string>() << ": " << report["size"] << " bytes, header "
      << (report["valid"].get<bool>() ? "valid" : "INVALID") << "\n"
      << "  total size " << header["totalSize"] << ", time " << header["time"] << ", code page "
      << header["codePage"] << ", language id " << header["langId"] << ", language slot "
      << header["languageSlot"] << "\n";
  for (const json& block : report["blocks"]) {
    out << "  block " << block["index"] << ": offset " << block["offset"] << ", size "
        << block["size"];
    if (block["size"].get<uint32_t>() == 0) {
      out << ", absent\n";
      continue;
    }
    // A failed check here also covers a block that reaches past the end of the file. In a file
    // without checks, "check ok" says only that the block lies inside it.
    out << ", " << (block["checked"].get<bool>() ? "check ok" : "CHECK FAILED") << "\n";
    if (block.contains("contents") && !block["contents"].is_null()) {
      out << "    " << block["contents"].dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    }
  }
}

}  // namespace

int PbjShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> options;
  std::vector<std::string> files;
  if (!SplitArguments(args, {"--json"}, &options, &files, err)) return kExitUsage;
  if (files.size() != 1) {
    err << "bidi: pbj show needs exactly one cache file\n";
    return kExitUsage;
  }
  const std::string& file = files[0];
  if (!CheckReadable(file, err)) return kExitFailed;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The header functions below get a pointer without a length, so a shorter file has to be turned
  // away here or they would read past its bytes.
  if (bytes.size() < config::kCacheHeaderSize) {
    err << "bidi: " << file << ": too short for a cache file (" << bytes.size() << " bytes)\n";
    return kExitFailed;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  config::CacheHeader header;
  const bool valid = config::DecodeCacheHeader(data, &header);
  // A refused header is still parsed field by field, so the report can show what it holds. The
  // result stays marked invalid, and the exit code at the end follows that mark.
  if (!valid) config::ParseCacheHeader(data, &header);

  // A block is decoded only when it lies inside the file and its check matches (in a file
  // with checks).
  auto blockAt = [&](int index) -> const uint8_t* {
    const config::CacheEntry& entry = header.entries[index];
    // The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 with size 0x20
    // would come to 0x10 and seem to fit, but here it is 0x100000010 and is refused.
    if (entry.size == 0 || uint64_t{entry.offset} + entry.size > bytes.size()) return nullptr;
    if (header.hasChecks &&
        config::BlockCheck(data + entry.offset, entry.size) != header.blockChecks[index]) {
      return nullptr;
    }
    return data + entry.offset;
  };
  config::Pool pool;
  // The pool is read ahead of the loop because the key lists, defaults and rules name their
  // strings by pool slot, and its own block comes after the first ten.
  const uint8_t* poolBlock = blockAt(config::kPoolBlock);
  const uint32_t poolSize = header.entries[config::kPoolBlock].size;
  if (poolBlock != nullptr && config::IsWellFormedBlock(config::kPoolBlock, poolBlock, poolSize)) {
    pool.Deserialize(poolBlock, poolSize);
  }

  json blocks = json::array();
  for (int i = 0; i < config::kBlockCount; ++i) {
    const config::CacheEntry& entry = header.entries[i];
    const uint8_t* block = blockAt(i);
    json object = {{"index", i}, {"offset", entry.offset}, {"size", entry.size},
                   {"checked", block != nullptr}};
    // A block can pass its check and still not be well formed; it is then listed as checked but
    // has no contents entry.
    if (block != nullptr && config::IsWellFormedBlock(i, block, entry.size)) {
      if (i <= 6) {
        object["contents"] = KeyListJson(block, entry.size, pool);
      } else if (i <= 9) {
        // Defaults can't be decoded without the key list that describes them: block 8, for
        // example, is read with block 4. If that source fails its check, blockAt gives null and so
        // do the contents.
        const int source = DefaultsSource(i);
        object["contents"] = DefaultsJson(block, entry.size, blockAt(source),
                                          header.entries[source].size, pool);
      } else if (i == config::kPoolBlock) {
        object["contents"] = PoolJson(pool);
      } else {
        object["contents"] = RulesJson(block, entry.size, pool);
      }
    }
    blocks.push_back(object);
  }
  const json report = {
      {"file", file},
      {"size", bytes.size()},
      {"valid", valid},
      {"header",
       {{"totalSize", header.totalSize}, {"time", header.time}, {"codePage", header.codePage},
        {"langId", header.langId}, {"languageSlot", header.languageSlot},
        {"hasChecks", header.hasChecks}}},
      {"blocks", blocks}};
  if (HasOption(options, "--json")) {
    // The replace handler puts a substitute character where a string is not valid UTF-8; the
    // default handler would throw and lose the whole report.
    out << report.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    PrintText(report, out);
  }
  return valid ? kExitOk : kExitFailed;
}

}  // namespace client
