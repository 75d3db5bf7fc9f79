// The interner the block writers name their texts through: whatever order the second pass
// asks in, each answer is the slot a fresh intern gives.
#include "config/block_interner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace config {
namespace {

using Texts = std::vector<std::u16string>;

// The answers of one pass over texts ("" stands for an empty text).
std::vector<uint16_t> Pass(BlockInterner& interner, const Texts& texts) {
  std::vector<uint16_t> answers;
  for (const std::u16string& text : texts) {
    answers.push_back(BlockInterner::Identify(&interner, text.c_str(), 0));
  }
  return answers;
}

// The slots the pool holds for texts once the interner is gone.
std::vector<uint16_t> Slots(Pool& pool, const Texts& texts) {
  std::vector<uint16_t> slots;
  for (const std::u16string& text : texts) {
    const model::SoupSlotID slot = text.empty() ? model::SoupSlotID() : pool.Find(text.c_str());
    slots.push_back(slot.valid() ? static_cast<uint16_t>(slot.value()) : 0xFFFF);
  }
  return slots;
}

TEST(BlockInternerTest, SecondPassAnswersAsAFreshIntern) {
  const Texts first = {u"*PageSize", u"Letter", u"", u"A4", u"Letter", u"*PageSize"};
  const struct {
    const char* name;
    Texts second;
  } cases[] = {
      {"same order", first},
      {"another order", {u"A4", u"*PageSize", u"", u"Letter"}},
      {"new texts between", {u"*PageSize", u"Legal", u"", u"A4", u"Letter", u"*PageSize", u"B5"}},
      {"shorter", {u"*PageSize"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pool pool;
    pool.Intern(u"already there");
    std::vector<uint16_t> sized;
    std::vector<uint16_t> filled;
    {
      BlockInterner interner(pool);
      sized = Pass(interner, first);
      interner.Rewind();
      filled = Pass(interner, c.second);
    }
    EXPECT_EQ(sized, Slots(pool, first));
    EXPECT_EQ(filled, Slots(pool, c.second));
  }
}

TEST(BlockInternerTest, RefusesWhatABlockCannotName) {
  Pool pool;
  for (uint32_t i = 0; i < kMaxBlockStrings; ++i) {
    std::u16string text(1, u't');
    for (const char digit : std::to_string(i)) text.push_back(static_cast<char16_t>(digit));
    pool.Add(text.c_str());
  }
  BlockInterner interner(pool);
  EXPECT_EQ(BlockInterner::Identify(nullptr, u"x", 0), 0xFFFF);
  EXPECT_EQ(BlockInterner::Identify(&interner, nullptr, 0), 0xFFFF);
  EXPECT_EQ(BlockInterner::Identify(&interner, u"", 0), 0xFFFF);
  EXPECT_EQ(BlockInterner::Identify(&interner, u"t0", 0), 0);
  // Slot kMaxBlockStrings does not fit a block's identifiers, in either pass.
  EXPECT_EQ(BlockInterner::Identify(&interner, u"one too many", 0), 0xFFFF);
  interner.Rewind();
  EXPECT_EQ(BlockInterner::Identify(&interner, u"t0", 0), 0);
  EXPECT_EQ(BlockInterner::Identify(&interner, u"one too many", 0), 0xFFFF);
}

}  // namespace
}  // namespace config
