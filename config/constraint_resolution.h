// Constraint resolution: turns the constraint lines of a printer description
// ("*UIConstraints", "*NonUIConstraints") into a constraint forest whose entries are real
// options of real keys, each with the real key/option pairs it excludes, and makes the
// two page-size blocks of a configuration from that forest.
//
// Lines that name a key without an option, or an option the key lacks, are widened to
// all of the key's options; a rule that covers every option of a key covers every option
// but the one that means off (or the key's default); rules that name unknown keys are
// dropped. Damaged input never fails the resolution: the affected rules are dropped.
//
// Runs inside CfgSettings::Build, on the thread that holds the configuration, after the
// pool, the default settings and the key forest have been filled.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "model/key_forest.h"
#include "model/kv_cache.h"
#include "model/opt_constraints.h"
#include "model/soup_slot_id.h"

namespace PPDParser {
class CPPDSettings;
}

namespace config {

class CfgSettings;

// The steps of one resolution, over the configuration's pool, defaults and key forest.
// A key slot "names a key" when the defaults hold a setting for it; a pair is a real
// option when the key forest finds it. The option slots of every key of the key forest
// are copied once, when the resolution is made, into one flat table: the passes ask
// about options once per rule and pair, and the forest's own lists would cost a tree
// walk and a virtual call per option each time. The passes between reading the block
// and the resolved forest work on flat lists of rules (Rules), which cost a few
// allocations per pass where a forest costs several per entry.
class ConstraintResolution {
 public:
  // One rule: the pair `entry` excludes the pair `excluded`.
  struct Rule {
    model::ConstraintKey entry;
    model::ConstraintKey excluded;
  };
  // Rules ordered by entry; the rules of one entry in the order they were made. This is
  // the order in which a ConstraintForest holds them.
  using Rules = std::vector<Rule>;

  // Interns the three off options ("False", "None", "Off") into the pool, copies the
  // option slots of the key forest and notes the keys that the defaults hold; neither may
  // change while the resolution is used.
  explicit ConstraintResolution(CfgSettings& cfg);

  // Adds the rules of a constraint block (as the block writer makes it) to rules, and
  // puts them in entry order. False when the section table or a section does not lie
  // inside the block; the rules read before stay.
  bool ReadConstraintBlock(const void* block, uint32_t size, Rules& rules) const;

  // Each pass empties target first.
  // Groups each entry's excluded pairs by key; a group that covers all of a key's options
  // becomes (key, -1). Groups of keys without options are dropped.
  void Compact(const Rules& source, Rules& target) const;
  // Reverses the direction of every rule.
  static void Transpose(const Rules& source, Rules& target);
  // Keeps only entries that are real options; expands (key, -1) pairs (every option of
  // the key except the first that is an off option or the key's default) and drops
  // excluded pairs that are not real options. Into a forest, every entry kept is set,
  // even one left without excluded pairs.
  void Validate(const Rules& source, Rules& target) const;
  void Validate(const Rules& source, model::ConstraintForest& target) const;
  // Copies the real rules of source with the key slots renamed by map.
  void Rekey(const model::ConstraintForest& source,
             const std::map<model::SoupSlotID, model::SoupSlotID>& map,
             model::ConstraintForest& target) const;

 private:
  // The option slots of one key of the key forest, in the forest's order: ids_[begin, end).
  struct KeyOptions {
    model::SoupSlotID key;
    uint32_t begin = 0;
    uint32_t end = 0;
  };

  // What the resolution knows of one key slot.
  struct SlotFacts {
    int32_t options = -1;                         // its KeyOptions in keys_, or -1
    const model::CKeySetting* setting = nullptr;  // its default setting, or null
  };

  // The facts of a slot; null for a slot that neither the key forest nor the defaults hold.
  const SlotFacts* Facts(model::SoupSlotID key) const;
  // The key's options; null when the key forest holds no option list for it.
  const KeyOptions* FindKey(model::SoupSlotID key) const;
  std::span<const model::SoupSlotID> Ids(const KeyOptions& options) const;
  // The options that (key, option) stands for: that option alone when the key has it,
  // otherwise all of the key's options; empty when the key has none.
  std::span<const model::SoupSlotID> OptionsOf(model::SoupSlotID key,
                                               model::SoupSlotID option) const;
  bool IsKey(model::SoupSlotID key) const;
  bool IsRealOption(model::ConstraintKey pair) const;
  // Adds, for every option of first and every option of second, the rule that the first
  // excludes the second.
  void AddConstraint(model::ConstraintKey first, model::ConstraintKey second,
                     Rules& rules) const;
  // Appends every option of key2 except the first that is an off option or the key's
  // default.
  void AppendWholeKey(model::SoupSlotID key2, std::vector<model::COptConstraints>& out) const;
  // ReadConstraintBlock without the ordering: the rules in the order of the block.
  bool AddBlockRules(const void* block, uint32_t size, Rules& rules) const;
  // Calls emit(entry, kept) for every entry of source that is a real option, with the
  // excluded pairs that Validate keeps for it.
  template <typename Emit>
  void ValidateEntries(const Rules& source, Emit emit) const;

  model::SoupSlotID offFalse_;
  model::SoupSlotID offNone_;
  model::SoupSlotID offOff_;
  std::vector<KeyOptions> keys_;  // in ascending key order
  std::vector<model::SoupSlotID> ids_;
  // By slot number, up to the largest key slot of either: the passes ask about the same
  // few keys thousands of times, and a search of the defaults or of keys_ each time costs
  // more than the passes themselves.
  std::vector<SlotFacts> slots_;
};

// Resolves the constraints of a parsed description into forest (emptied first). 0 only
// when the constraint block cannot be made.
int ResolveConstraints(CfgSettings& cfg, const PPDParser::CPPDSettings& settings,
                       model::ConstraintForest& forest);

// Makes block index (11 or 12) of cfg from the resolved forest, with the key of
// well-known id fromId renamed to that of toId:
//    0 u16 kind 0   2 u32 table offset 42   6 u32 total size   10 u32 sections 1
//   14 28 zero bytes   42 u32 section offset 46   46 the forest's constraint record
// Always 1; without memory the block stays absent.
int MakePageSizeBlock(CfgSettings& cfg, int index, const model::ConstraintForest& forest,
                      int fromId, int toId);

// One entry of a page-size block: a key/option pair and the pairs it excludes.
struct PageSizeRule {
  model::ConstraintKey entry;
  std::vector<model::ConstraintKey> excludes;
};

// Reads the rules of a page-size block, checking every count and offset against size.
// False when the block is malformed.
bool ReadPageSizeBlock(const uint8_t* data, uint32_t size, std::vector<PageSizeRule>* rules);

}  // namespace config
