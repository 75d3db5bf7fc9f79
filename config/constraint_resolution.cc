#include "config/constraint_resolution.h"

#include <algorithm>
#include <new>

#include "config/cfg_settings.h"
#include "model/well_known_keys.h"
#include "support/byte_reader.h"
#include "support/byte_writer.h"
#include "ppd/constraint_block_view.h"
#include "ppd/settings.h"

namespace config {
namespace {

using model::COptConstraints;
using model::ConstraintForest;
using model::ConstraintKey;
using model::SoupSlotID;

constexpr uint32_t kPageBlockHeadSize = 42;
constexpr uint32_t kPageBlockRecordAt = 46;

}  // namespace

ConstraintResolution::ConstraintResolution(CfgSettings& cfg)
    : defaults_(cfg.defaults()),
      offFalse_(cfg.pool().GetWellKnownSlot(model::kWkFalse, 1)),
      offNone_(cfg.pool().GetWellKnownSlot(model::kWkNone, 1)),
      offOff_(cfg.pool().GetWellKnownSlot(model::kWkOff, 1)) {
  for (const auto& [key, entry] : cfg.keyForest()) {
    if (!entry.options) continue;
    KeyOptions options{key, static_cast<uint32_t>(ids_.size()), 0};
    for (const model::COptData& option : *entry.options) ids_.push_back(option.id());
    options.end = static_cast<uint32_t>(ids_.size());
    keys_.push_back(options);
  }
}

const ConstraintResolution::KeyOptions* ConstraintResolution::FindKey(SoupSlotID key) const {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key,
                                   [](const KeyOptions& k, SoupSlotID wanted) { return k.key < wanted; });
  return it != keys_.end() && it->key == key ? &*it : nullptr;
}

std::span<const SoupSlotID> ConstraintResolution::Ids(const KeyOptions& options) const {
  return std::span<const SoupSlotID>(ids_).subspan(options.begin, options.end - options.begin);
}

bool ConstraintResolution::IsKey(SoupSlotID key) const {
  return key.valid() && defaults_.Get(key) != nullptr;
}

bool ConstraintResolution::IsRealOption(ConstraintKey pair) const {
  const KeyOptions* options = FindKey(pair.first);
  if (options == nullptr) return false;
  const std::span<const SoupSlotID> ids = Ids(*options);
  return std::find(ids.begin(), ids.end(), pair.second) != ids.end();
}

bool ConstraintResolution::ReadConstraintBlock(ConstraintForest& forest, const void* block,
                                               uint32_t size) const {
  PPDParser::ConstraintBlockView view;
  if (!view.Open(block, size)) return false;
  for (uint32_t s = 0; s < view.sectionCount(); ++s) {
    if (view.SectionOffset(s) == 0) continue;
    const std::optional<PPDParser::ConstraintSectionView> section = view.Section(s);
    if (!section) return false;
    for (uint32_t i = 0; i < section->lineCount(); ++i) {
      const PPDParser::ConstraintLine words = section->Line(i);
      const SoupSlotID g(words[0] < 0 ? -1 : words[0]);
      const SoupSlotID l(words[1] < 0 ? -1 : words[1]);
      const SoupSlotID o(words[2] < 0 ? -1 : words[2]);
      const SoupSlotID u(words[3] < 0 ? -1 : words[3]);
      if (!g.valid() || !l.valid() || !IsKey(g)) continue;
      // "*K1 *K2 O2": the first option was left out.
      const bool firstOptionMissing = IsKey(l);
      const ConstraintKey first = firstOptionMissing ? ConstraintKey(g, SoupSlotID()) : ConstraintKey(g, l);
      const ConstraintKey second = firstOptionMissing ? ConstraintKey(l, o) : ConstraintKey(o, u);
      if (!IsKey(second.first)) continue;
      AddConstraint(forest, first, second);
    }
  }
  return true;
}

std::span<const SoupSlotID> ConstraintResolution::OptionsOf(SoupSlotID key, SoupSlotID option) const {
  const KeyOptions* options = FindKey(key);
  if (options == nullptr) return {};
  const std::span<const SoupSlotID> ids = Ids(*options);
  if (option.valid()) {
    const auto it = std::find(ids.begin(), ids.end(), option);
    if (it != ids.end()) return ids.subspan(it - ids.begin(), 1);
  }
  return ids;
}

void ConstraintResolution::AddConstraint(ConstraintForest& forest, ConstraintKey first,
                                         ConstraintKey second) const {
  if (!first.first.valid() || !second.first.valid()) return;
  const std::span<const SoupSlotID> firstOptions = OptionsOf(first.first, first.second);
  const std::span<const SoupSlotID> secondOptions = OptionsOf(second.first, second.second);
  if (firstOptions.empty() || secondOptions.empty()) return;
  std::vector<COptConstraints> excluded;
  excluded.reserve(secondOptions.size());
  for (SoupSlotID b : secondOptions) excluded.emplace_back(second.first, b);
  for (SoupSlotID a : firstOptions) {
    const ConstraintKey entry(first.first, a);
    forest.SetKey(entry, first.first);
    forest.AddOptions(entry, excluded);
  }
}

void ConstraintResolution::Compact(const ConstraintForest& source, ConstraintForest& target) const {
  target.Clear();
  std::vector<ConstraintKey> excluded;  // one entry's pairs, sorted and without repeats
  std::vector<COptConstraints> kept;
  for (const auto& [pair, entry] : source) {
    if (!entry.options) continue;
    excluded.assign(entry.options->begin(), entry.options->end());
    std::sort(excluded.begin(), excluded.end());
    excluded.erase(std::unique(excluded.begin(), excluded.end()), excluded.end());
    kept.clear();
    for (auto group = excluded.begin(); group != excluded.end();) {
      const SoupSlotID key2 = group->first;
      const auto groupEnd = std::find_if(group, excluded.end(),
                                         [key2](const ConstraintKey& p) { return p.first != key2; });
      const size_t slots = static_cast<size_t>(groupEnd - group);
      if (const KeyOptions* options = FindKey(key2)) {
        const size_t count = options->end - options->begin;
        if (count != 0 && slots < count) {
          for (auto it = group; it != groupEnd; ++it) kept.emplace_back(key2, it->second);
        } else {
          kept.emplace_back(key2, SoupSlotID());
        }
      }
      group = groupEnd;
    }
    if (kept.empty()) continue;
    target.SetKey(pair, pair.first);
    target.AddOptions(pair, kept);
  }
}

void ConstraintResolution::Transpose(const ConstraintForest& source, ConstraintForest& target) {
  target.Clear();
  // Every rule reversed, then grouped by its new entry; the stable sort keeps each
  // entry's pairs in the order the source gives them.
  struct Reversed {
    ConstraintKey entry;
    COptConstraints excluded;
  };
  std::vector<Reversed> rules;
  for (const auto& [pair, entry] : source) {
    if (!entry.options) continue;
    for (const COptConstraints& excluded : *entry.options) {
      rules.push_back({ConstraintKey(excluded.first, excluded.second), COptConstraints(pair.first, pair.second)});
    }
  }
  std::stable_sort(rules.begin(), rules.end(),
                   [](const Reversed& a, const Reversed& b) { return a.entry < b.entry; });
  std::vector<COptConstraints> excluded;
  for (size_t i = 0; i < rules.size();) {
    const ConstraintKey entry = rules[i].entry;
    excluded.clear();
    for (; i < rules.size() && rules[i].entry == entry; ++i) excluded.push_back(rules[i].excluded);
    target.SetKey(entry, entry.first);
    target.AddOptions(entry, excluded);
  }
}

void ConstraintResolution::Validate(const ConstraintForest& source, ConstraintForest& target) const {
  target.Clear();
  std::vector<COptConstraints> kept;
  for (const auto& [pair, entry] : source) {
    if (!entry.options || !IsRealOption(pair)) continue;
    target.SetKey(pair, pair.first);
    kept.clear();
    for (const COptConstraints& excluded : *entry.options) {
      if (!excluded.second.valid()) {
        AppendWholeKey(excluded.first, kept);
      } else if (IsRealOption(excluded)) {
        kept.emplace_back(excluded.first, excluded.second);
      }
    }
    target.AddOptions(pair, kept);
  }
}

void ConstraintResolution::AppendWholeKey(SoupSlotID key2, std::vector<COptConstraints>& out) const {
  const KeyOptions* options = FindKey(key2);
  if (options == nullptr) return;
  const model::CKeySetting* fallback = defaults_.Get(key2);
  const SoupSlotID fallbackSlot = fallback != nullptr ? fallback->GetOptionSlot() : SoupSlotID();
  SoupSlotID excluded;
  for (const SoupSlotID x : Ids(*options)) {
    if (!excluded.valid() && (x == offFalse_ || x == offNone_ || x == offOff_ ||
                              (fallback != nullptr && fallbackSlot == x))) {
      excluded = x;
      continue;
    }
    if (x == excluded) continue;
    out.emplace_back(key2, x);
  }
}

void ConstraintResolution::Rekey(const ConstraintForest& source,
                                 const std::map<SoupSlotID, SoupSlotID>& map,
                                 ConstraintForest& target) const {
  target.Clear();
  auto rename = [&map](SoupSlotID key) {
    const auto it = map.find(key);
    return it == map.end() ? key : it->second;
  };
  std::vector<COptConstraints> kept;
  for (const auto& [pair, entry] : source) {
    if (!entry.options || !IsRealOption(pair)) continue;
    const ConstraintKey renamed(rename(pair.first), pair.second);
    target.SetKey(renamed, renamed.first);
    kept.clear();
    for (const COptConstraints& excluded : *entry.options) {
      if (IsRealOption(excluded)) kept.emplace_back(rename(excluded.first), excluded.second);
    }
    target.AddOptions(renamed, kept);
  }
}

int ResolveConstraints(CfgSettings& cfg, const PPDParser::CPPDSettings& settings,
                       ConstraintForest& forest) {
  forest.Clear();
  const uint32_t size = settings.WriteConstraintBlock(&InternForBlocks, &cfg.pool(), nullptr, 0);
  if (size == 0) return 0;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
  if (!block) return 0;
  const uint32_t written =
      settings.WriteConstraintBlock(&InternForBlocks, &cfg.pool(), block.get(), size);
  if (written == 0 || written > size) return 0;

  const ConstraintResolution resolution(cfg);
  // A damaged block only yields fewer rules.
  resolution.ReadConstraintBlock(forest, block.get(), written);
  ConstraintForest scratch;
  resolution.Compact(forest, scratch);
  ConstraintResolution::Transpose(scratch, forest);
  resolution.Compact(forest, scratch);
  resolution.Validate(scratch, forest);
  ConstraintResolution::Transpose(forest, scratch);
  resolution.Validate(scratch, forest);
  return 1;
}

int MakePageSizeBlock(CfgSettings& cfg, int index, const ConstraintForest& forest, int fromId,
                      int toId) {
  const ConstraintResolution resolution(cfg);
  const std::map<SoupSlotID, SoupSlotID> map = {
      {cfg.pool().GetWellKnownSlot(fromId, 1), cfg.pool().GetWellKnownSlot(toId, 1)}};
  ConstraintForest renamed;
  resolution.Rekey(forest, map, renamed);

  cfg.SetBlock(index, nullptr, 0);
  const uint32_t recordSize = model::SerializeConstraints(renamed, nullptr, 0);
  if (recordSize == 0 || recordSize > UINT32_MAX - kPageBlockRecordAt) return 1;
  const uint32_t total = kPageBlockRecordAt + recordSize;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[total]);
  if (!block) return 1;
  support::ByteWriter out(block.get(), total);
  out.PutU16(0);
  out.PutU32(kPageBlockHeadSize);
  out.PutU32(total);
  out.PutU32(1);
  out.PutZeros(kPageBlockHeadSize - out.position());
  out.PutU32(kPageBlockRecordAt);
  const uint32_t written = model::SerializeConstraints(renamed, block.get() + kPageBlockRecordAt,
                                                       recordSize);
  cfg.SetBlock(index, std::move(block), kPageBlockRecordAt + written);
  return 1;
}

bool ReadPageSizeBlock(const uint8_t* data, uint32_t size, std::vector<PageSizeRule>* rules) {
  rules->clear();
  const support::ByteReader block(data, size);
  if (!block.Contains(0, kPageBlockRecordAt) || block.U32(2) != kPageBlockHeadSize ||
      block.U32(6) != size || block.U32(10) != 1 || block.U32(kPageBlockHeadSize) != kPageBlockRecordAt) {
    return false;
  }
  const support::ByteReader record = block.Sub(kPageBlockRecordAt, size - kPageBlockRecordAt);
  constexpr uint32_t kEntryHead = 10;
  constexpr uint32_t kPairSize = 8;
  if (!record.Contains(0, 6) || record.U16(0) != 11) return false;
  uint64_t at = 6;
  for (uint32_t i = 0, count = record.U32(2); i < count; ++i) {
    if (!record.Contains(at, kEntryHead)) return false;
    const int16_t pairs = record.I16(at);
    if (pairs <= 0 || !record.Contains(at + kEntryHead, uint64_t{kPairSize} * pairs)) return false;
    PageSizeRule rule;
    rule.entry = {SoupSlotID(record.I32(at + 2)), SoupSlotID(record.I32(at + 6))};
    for (int16_t p = 0; p < pairs; ++p) {
      const uint64_t pairAt = at + kEntryHead + uint64_t{kPairSize} * p;
      rule.excludes.emplace_back(SoupSlotID(record.I32(pairAt)), SoupSlotID(record.I32(pairAt + 4)));
    }
    rules->push_back(std::move(rule));
    at += kEntryHead + uint64_t{kPairSize} * pairs;
  }
  return true;
}

}  // namespace config
