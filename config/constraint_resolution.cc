/*
 * Turns the constraint lines of a printer description into a forest that gives, for a key/option
 * pair, the pairs it excludes, and writes such a forest as a byte block or reads one back.
 * ConstraintResolution copies the option ids of the configuration into tables indexed by slot, so
 * it answers for the keys as they stood when it was made. ResolveConstraints then passes a flat
 * rule list back and forth between two buffers through Compact, Transpose and Validate. Compact
 * and Validate need rules of one entry side by side: the sorts in ReadConstraintBlock and
 * Transpose see to that, and Compact and Validate keep the order.
 */
#include "config/constraint_resolution.h"

#include <algorithm>
#include <new>

#include "config/block_interner.h"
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
// The head is followed by one 32-bit offset word, 42 + 4 = 46, and the record starts right after
// it.
constexpr uint32_t kPageBlockRecordAt = 46;

using Rule = ConstraintResolution::Rule;
using Rules = ConstraintResolution::Rules;

// Compares the entry alone, so that a stable sort leaves the excluded pairs of one entry in their
// earlier order.
bool ByEntry(const Rule& a, const Rule& b) { return a.entry < b.entry; }

// Calls fn(entry, its rules) for every entry of rules, in order.
template <typename Fn>
void ForEachEntry(const Rules& rules, Fn fn) {
  // Only neighbouring rules are grouped: an entry that turns up again further on would be handed
  // to fn a second time with the rest of its rules. The span points into rules, so fn must not
  // change that list.
  for (size_t i = 0; i < rules.size();) {
    size_t end = i + 1;
    while (end < rules.size() && rules[end].entry == rules[i].entry) ++end;
    fn(rules[i].entry, std::span<const Rule>(rules).subspan(i, end - i));
    i = end;
  }
}

// The description's constraint block, its texts interned into pool; *written receives its
// size. Null when it cannot be written.
std::unique_ptr<uint8_t[]> WriteConstraintBlock(Pool& pool, const PPDParser::CPPDSettings& settings,
                                                uint32_t* written) {
  BlockInterner interner(pool);
  // The first pass has no buffer and only yields the size to allocate; the second pass, after the
  // rewind, writes the bytes.
  const uint32_t size = settings.WriteConstraintBlock(&BlockInterner::Identify, &interner, nullptr, 0);
  if (size == 0) return nullptr;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
  if (!block) return nullptr;
  interner.Rewind();
  *written = settings.WriteConstraintBlock(&BlockInterner::Identify, &interner, block.get(), size);
  if (*written == 0 || *written > size) return nullptr;
  return block;
}

}  // namespace

ConstraintResolution::ConstraintResolution(CfgSettings& cfg)
    : offFalse_(cfg.pool().GetWellKnownSlot(model::kWkFalse, 1)),
      offNone_(cfg.pool().GetWellKnownSlot(model::kWkNone, 1)),
      offOff_(cfg.pool().GetWellKnownSlot(model::kWkOff, 1)) {
  // The ids of all keys lie end to end in ids_, and each key keeps its range: keys with 3 and then
  // 2 options get [0, 3) and [3, 5). A key whose option list is present but empty is still
  // recorded, with an empty range.
  for (const auto& [key, entry] : cfg.keyForest()) {
    if (!entry.options) continue;
    KeyOptions options{key, static_cast<uint32_t>(ids_.size()), 0};
    for (const model::COptData& option : *entry.options) ids_.push_back(option.id());
    options.end = static_cast<uint32_t>(ids_.size());
    keys_.push_back(options);
  }
  // Both are in ascending key order: the last key of each is its largest.
  const model::KVCache& defaults = cfg.defaults();
  // The table needs one slot more than the largest key value: 7 gives 8 slots, and with neither
  // options nor defaults -1 gives none.
  int32_t largest = keys_.empty() ? -1 : keys_.back().key.value();
  if (!defaults.empty()) largest = std::max(largest, (defaults.end() - 1)->first.value());
  slots_.resize(static_cast<size_t>(largest + 1));
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].key.valid()) slots_[keys_[i].key.value()].options = static_cast<int32_t>(i);
  }
  for (const auto& [key, proxy] : defaults) {
    // Only the pointer is kept, so the defaults must stay unchanged for as long as this object is
    // used.
    if (key.valid()) slots_[key.value()].setting = proxy.setting();
  }
}

// Null for an invalid key or one beyond the table. A result that is not null does not prove the
// key is known, since the table also has slots for the values between keys; callers test its
// options or setting.
const ConstraintResolution::SlotFacts* ConstraintResolution::Facts(SoupSlotID key) const {
  if (!key.valid() || static_cast<size_t>(key.value()) >= slots_.size()) return nullptr;
  return &slots_[static_cast<size_t>(key.value())];
}

const ConstraintResolution::KeyOptions* ConstraintResolution::FindKey(SoupSlotID key) const {
  const SlotFacts* facts = Facts(key);
  return facts != nullptr && facts->options >= 0 ? &keys_[static_cast<size_t>(facts->options)] : nullptr;
}

std::span<const SoupSlotID> ConstraintResolution::Ids(const KeyOptions& options) const {
  return std::span<const SoupSlotID>(ids_).subspan(options.begin, options.end - options.begin);
}

// A key counts as one when it has a default setting, whether or not it has options; FindKey asks
// the opposite question.
bool ConstraintResolution::IsKey(SoupSlotID key) const {
  const SlotFacts* facts = Facts(key);
  return facts != nullptr && facts->setting != nullptr;
}

bool ConstraintResolution::IsRealOption(ConstraintKey pair) const {
  const KeyOptions* options = FindKey(pair.first);
  if (options == nullptr) return false;
  const std::span<const SoupSlotID> ids = Ids(*options);
  return std::find(ids.begin(), ids.end(), pair.second) != ids.end();
}

// Appends to rules without clearing it. On false the rules read before the damage are kept and
// sorted like the others.
bool ConstraintResolution::ReadConstraintBlock(const void* block, uint32_t size,
                                               Rules& rules) const {
  const bool whole = AddBlockRules(block, size, rules);
  // Stable: the rules of one entry stay in the order of the block.
  std::stable_sort(rules.begin(), rules.end(), ByEntry);
  return whole;
}

bool ConstraintResolution::AddBlockRules(const void* block, uint32_t size, Rules& rules) const {
  PPDParser::ConstraintBlockView view;
  if (!view.Open(block, size)) return false;
  for (uint32_t s = 0; s < view.sectionCount(); ++s) {
    // An offset of 0 marks a section that is not there, which is skipped; a section that is there
    // but cannot be opened ends the reading.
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
      // With the option missing, the words K1, K2, O2 give (K1, none) and (K2, O2). Otherwise K1,
      // O1, K2 and a negative fourth word give (K1, O1) and (K2, none). AddConstraint later widens
      // a pair without an option to the whole key.
      const ConstraintKey first = firstOptionMissing ? ConstraintKey(g, SoupSlotID()) : ConstraintKey(g, l);
      const ConstraintKey second = firstOptionMissing ? ConstraintKey(l, o) : ConstraintKey(o, u);
      if (!IsKey(second.first)) continue;
      AddConstraint(first, second, rules);
    }
  }
  return true;
}

// For a key with options A, B and C, option B gives just B, while no option, or one the key does
// not list, gives all three. A key without options gives an empty span, and so no rules.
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

void ConstraintResolution::AddConstraint(ConstraintKey first, ConstraintKey second,
                                         Rules& rules) const {
  if (!first.first.valid() || !second.first.valid()) return;
  const std::span<const SoupSlotID> firstOptions = OptionsOf(first.first, first.second);
  const std::span<const SoupSlotID> secondOptions = OptionsOf(second.first, second.second);
  // Every pairing becomes a rule of its own: one first option against a second key with three
  // options and none named makes three rules. They run one way only, from first to second.
  for (SoupSlotID a : firstOptions) {
    for (SoupSlotID b : secondOptions) {
      rules.push_back({ConstraintKey(first.first, a), ConstraintKey(second.first, b)});
    }
  }
}

// Replaces the pairs of an entry that cover all options of a key by one pair without an option. If
// K2 has three options, two excluded ones stay as two pairs, but three become (K2, none). Pairs of
// a key without an option list are dropped. The target is cleared first, so it must not be the
// source.
void ConstraintResolution::Compact(const Rules& source, Rules& target) const {
  target.clear();
  std::vector<ConstraintKey> excluded;  // one entry's pairs, sorted and without repeats
  ForEachEntry(source, [&](ConstraintKey entry, std::span<const Rule> rules) {
    excluded.clear();
    for (const Rule& rule : rules) excluded.push_back(rule.excluded);
    // Sorting brings the pairs of one key together, and removing repeats makes the group's length
    // a count of distinct options, which the comparison with the key's option count relies on.
    std::sort(excluded.begin(), excluded.end());
    excluded.erase(std::unique(excluded.begin(), excluded.end()), excluded.end());
    for (auto group = excluded.begin(); group != excluded.end();) {
      const SoupSlotID key2 = group->first;
      const auto groupEnd = std::find_if(group, excluded.end(),
                                         [key2](const ConstraintKey& p) { return p.first != key2; });
      const size_t slots = static_cast<size_t>(groupEnd - group);
      if (const KeyOptions* options = FindKey(key2)) {
        const size_t count = options->end - options->begin;
        if (count != 0 && slots < count) {
          for (auto it = group; it != groupEnd; ++it) target.push_back({entry, *it});
        } else {
          target.push_back({entry, ConstraintKey(key2, SoupSlotID())});
        }
      }
      group = groupEnd;
    }
  });
}

// Turns "entry excludes pair" into "pair excludes entry" and groups the result by its new entry,
// so the source may come in any order. Source and target must be different lists.
void ConstraintResolution::Transpose(const Rules& source, Rules& target) {
  target.clear();
  target.reserve(source.size());
  for (const Rule& rule : source) target.push_back({rule.excluded, rule.entry});
  // Stable: each new entry keeps its pairs in the order of the source.
  std::stable_sort(target.begin(), target.end(), ByEntry);
}

// Calls emit for each entry whose option its key lists, even when none of its pairs is kept. The
// list passed is reused for the next entry, so emit must copy what it wants to keep.
template <typename Emit>
void ConstraintResolution::ValidateEntries(const Rules& source, Emit emit) const {
  std::vector<COptConstraints> kept;
  ForEachEntry(source, [&](ConstraintKey entry, std::span<const Rule> rules) {
    if (!IsRealOption(entry)) return;
    kept.clear();
    for (const Rule& rule : rules) {
      // A pair left without an option by Compact is spelled out again here, less one option that
      // AppendWholeKey spares.
      if (!rule.excluded.second.valid()) {
        AppendWholeKey(rule.excluded.first, kept);
      } else if (IsRealOption(rule.excluded)) {
        kept.emplace_back(rule.excluded.first, rule.excluded.second);
      }
    }
    emit(entry, kept);
  });
}

void ConstraintResolution::Validate(const Rules& source, Rules& target) const {
  target.clear();
  ValidateEntries(source, [&target](ConstraintKey entry, const std::vector<COptConstraints>& kept) {
    for (const COptConstraints& pair : kept) target.push_back({entry, ConstraintKey(pair.first, pair.second)});
  });
}

void ConstraintResolution::Validate(const Rules& source, ConstraintForest& target) const {
  target.Clear();
  ValidateEntries(source, [&target](ConstraintKey entry, const std::vector<COptConstraints>& kept) {
    target.SetKey(entry, entry.first);
    target.AddOptions(entry, kept);
  });
}

// Appends the options of key2 except the first, in list order, that is one of the three off values
// or the default. With options None, A, Off and default A, None is spared while A and Off are
// appended. If no option qualifies, all are appended.
void ConstraintResolution::AppendWholeKey(SoupSlotID key2, std::vector<COptConstraints>& out) const {
  const KeyOptions* options = FindKey(key2);
  if (options == nullptr) return;
  const model::CKeySetting* fallback = Facts(key2)->setting;
  const SoupSlotID fallbackSlot = fallback != nullptr ? fallback->GetOptionSlot() : SoupSlotID();
  SoupSlotID excluded;
  for (const SoupSlotID x : Ids(*options)) {
    if (!excluded.valid() && (x == offFalse_ || x == offNone_ || x == offOff_ ||
                              (fallback != nullptr && fallbackSlot == x))) {
      excluded = x;
      continue;
    }
    // A repeat of the spared option is left out as well; other off values are not.
    if (x == excluded) continue;
    out.emplace_back(key2, x);
  }
}

// Copies source with the keys found in map renamed on both sides of each rule; option ids stay as
// they are. The target is cleared first, so it must not be the source.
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
    // Pairs are checked under their old key, before renaming, because that is the key whose option
    // list they were made from.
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

// Returns 0 with an empty forest when no constraint block can be written. As an example, let K1
// have options None, A and B, each excluding X of K2, which also has Y. Turned round, X excludes
// all of K1, which Compact folds into (K1, none) and Validate expands to A and B. Turned back, A
// and B exclude X, and None stays free to go with it.
int ResolveConstraints(CfgSettings& cfg, const PPDParser::CPPDSettings& settings,
                       ConstraintForest& forest) {
  forest.Clear();
  uint32_t written = 0;
  const std::unique_ptr<uint8_t[]> block = WriteConstraintBlock(cfg.pool(), settings, &written);
  if (!block) return 0;

  const ConstraintResolution resolution(cfg);
  // A damaged block only yields fewer rules.
  Rules rules;
  Rules scratch;
  resolution.ReadConstraintBlock(block.get(), written, rules);
  resolution.Compact(rules, scratch);
  ConstraintResolution::Transpose(scratch, rules);
  resolution.Compact(rules, scratch);
  resolution.Validate(scratch, rules);
  ConstraintResolution::Transpose(rules, scratch);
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

  // The old block goes first, so that each early return below leaves the block absent rather than
  // stale. The result is 1 in those cases too.
  cfg.SetBlock(index, nullptr, 0);
  const uint32_t recordSize = model::SerializeConstraints(renamed, nullptr, 0);
  // The second test keeps the sum of head and record within 32 bits.
  if (recordSize == 0 || recordSize > UINT32_MAX - kPageBlockRecordAt) return 1;
  const uint32_t total = kPageBlockRecordAt + recordSize;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[total]);
  if (!block) return 1;
  support::ByteWriter out(block.get(), total);
  out.PutU16(0);
  out.PutU32(kPageBlockHeadSize);
  out.PutU32(total);
  out.PutU32(1);
  // The four fields so far take 2 + 4 + 4 + 4 = 14 bytes; 28 zeros fill the head up to 42, where
  // the offset word belongs.
  out.PutZeros(kPageBlockHeadSize - out.position());
  out.PutU32(kPageBlockRecordAt);
  const uint32_t written = model::SerializeConstraints(renamed, block.get() + kPageBlockRecordAt,
                                                       recordSize);
  // ReadPageSizeBlock compares the total stored in the head with the block's size, so the block
  // reads back only if this pass wrote exactly recordSize bytes.
  cfg.SetBlock(index, std::move(block), kPageBlockRecordAt + written);
  return 1;
}

// Clears rules first; on false it holds the entries read before the one that failed.
bool ReadPageSizeBlock(const uint8_t* data, uint32_t size, std::vector<PageSizeRule>* rules) {
  rules->clear();
  const support::ByteReader block(data, size);
  // The length test comes first, so the head's words are read only once all 46 bytes are known to
  // be there.
  if (!block.Contains(0, kPageBlockRecordAt) || block.U32(2) != kPageBlockHeadSize ||
      block.U32(6) != size || block.U32(10) != 1 || block.U32(kPageBlockHeadSize) != kPageBlockRecordAt) {
    return false;
  }
  const support::ByteReader record = block.Sub(kPageBlockRecordAt, size - kPageBlockRecordAt);
  // A 16-bit pair count, then the key and the option of the entry: 2 + 4 + 4 bytes. An entry with
  // two pairs takes 10 + 16 = 26 bytes, so if the first starts at 6, the next starts at 32.
  constexpr uint32_t kEntryHead = 10;
  constexpr uint32_t kPairSize = 8;
  if (!record.Contains(0, 6) || record.U16(0) != 11) return false;
  // Kept in 64 bits so that adding entry sizes cannot wrap round. A count larger than the record
  // holds ends at the first entry that does not fit.
  uint64_t at = 6;
  for (uint32_t i = 0, count = record.U32(2); i < count; ++i) {
    if (!record.Contains(at, kEntryHead)) return false;
    const int16_t pairs = record.I16(at);
    // The sign is tested before the multiplication, where a negative count would turn into a huge
    // unsigned one. An entry without pairs is refused.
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
