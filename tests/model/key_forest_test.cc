#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/flag_words.h"
#include "model/key_data.h"
#include "model/key_forest.h"
#include "model/str_soup.h"
#include "tests/model/fake_setting.h"

namespace {

using model::CKeyData;
using model::COptData;
using model::FlagWordMap;
using model::OptionForest;
using model::SoupSlotID;
using model_test::FakeSetting;
using Pool = model::CStrSoupTmplt<model::LessSensitive>;

SoupSlotID Slot(int n) { return SoupSlotID(n); }

// An option of key whose prototype chooses option; value and flag text are slots.
COptData Option(int key, int option, int value = -1, int flag_text = -1, int tag = 0) {
  // The option slot also serves as the translation. The key goes only into the prototype; the
  // forest files the option under the slot given to AddOption or AddOptions, so the tests pass the
  // same number in both places.
  return COptData(std::make_unique<FakeSetting>(key, option, tag), Slot(option), Slot(value),
                  Slot(flag_text));
}

// A null list and an empty one both come out as an empty vector, so a test that cares about the
// difference compares the pointer with nullptr itself.
std::vector<int> OptionIds(const std::vector<COptData>* options) {
  std::vector<int> ids;
  if (options == nullptr) return ids;
  for (const COptData& option : *options) ids.push_back(option.id().value());
  return ids;
}

class KeyForestTest : public ::testing::Test {
 protected:
  // This runs after the locals of the test body are destroyed, so forests and options have already
  // released their settings and the count must be back at zero.
  void TearDown() override { EXPECT_EQ(FakeSetting::live, 0) << "a setting was leaked"; }
};

TEST_F(KeyForestTest, OptionOnUnsetKeyCreatesEntryWithoutKeyData) {
  OptionForest forest;
  forest.AddOption(Slot(4), Option(4, 10));
  // Null key data does not mean that the key is unknown: key 4 has an option list and no data,
  // while key 5 has neither.
  EXPECT_EQ(forest.GetKeyData(Slot(4)), nullptr);
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(4))), std::vector<int>{10});
  EXPECT_EQ(forest.GetOptions(Slot(5)), nullptr);
  EXPECT_EQ(forest.GetKeyData(Slot(5)), nullptr);
}

TEST_F(KeyForestTest, SetKeyReplacesDataAndKeepsOptions) {
  OptionForest forest;
  forest.SetKey(Slot(4), CKeyData(Slot(4), Slot(6), Slot(-1)));
  forest.AddOptions(Slot(4), {Option(4, 10), Option(4, 11)});
  // The second call changes both the translation (6 to 7) and the flag text (-1 to 8), so data
  // left over from the first call would be noticed in either field.
  forest.SetKey(Slot(4), CKeyData(Slot(4), Slot(7), Slot(8)));
  ASSERT_NE(forest.GetKeyData(Slot(4)), nullptr);
  EXPECT_EQ(forest.GetKeyData(Slot(4))->translation, Slot(7));
  EXPECT_EQ(forest.GetKeyData(Slot(4))->flagText(), Slot(8));
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(4))), (std::vector<int>{10, 11}));
}

TEST_F(KeyForestTest, OptionsFromTwoBlocksAppendAndFindReturnsFirst) {
  OptionForest forest;
  forest.AddOptions(Slot(4), {Option(4, 10, 20), Option(4, 11, 21)});
  forest.AddOptions(Slot(4), {Option(4, 11, 31), Option(4, 12, 32)});
  // Duplicates are kept in order of arrival. Option 11 comes with value 21 in the first block and
  // 31 in the second, and the lookup must give 21; option 12 shows that the second block can still
  // be found.
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(4))), (std::vector<int>{10, 11, 11, 12}));
  ASSERT_NE(forest.FindOption(Slot(4), Slot(11)), nullptr);
  EXPECT_EQ(forest.FindOption(Slot(4), Slot(11))->value, Slot(21));
  EXPECT_EQ(forest.FindOption(Slot(4), Slot(12))->value, Slot(32));
  EXPECT_EQ(forest.FindOption(Slot(4), Slot(13)), nullptr);
  EXPECT_EQ(forest.FindOption(Slot(5), Slot(10)), nullptr);
}

// A key whose block lists no options has none: its list is null, as for a key never
// given one, until its first option arrives.
TEST_F(KeyForestTest, EmptyOptionListLeavesTheKeyWithoutOptions) {
  OptionForest forest;
  forest.SetKey(Slot(4), CKeyData(Slot(4), Slot(6), Slot(-1)));
  forest.AddOptions(Slot(4), {});
  forest.AddOptions(Slot(5), {});
  EXPECT_EQ(forest.GetOptions(Slot(4)), nullptr);
  EXPECT_EQ(forest.GetOptions(Slot(5)), nullptr);
  forest.AddOptions(Slot(4), {Option(4, 10)});
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(4))), (std::vector<int>{10}));
}

TEST_F(KeyForestTest, IteratesInKeyOrderAndClearDeletesEverything) {
  OptionForest forest;
  // The keys go in unsorted and must come out as 2, 5, 9, so the order cannot be that of
  // insertion.
  for (int key : {9, 2, 5}) {
    forest.SetKey(Slot(key), CKeyData(Slot(key), Slot(key), Slot(-1)));
    forest.AddOption(Slot(key), Option(key, 100 + key));
  }
  std::vector<int> keys;
  for (const auto& [key, entry] : forest) keys.push_back(key.value());
  EXPECT_EQ(keys, (std::vector<int>{2, 5, 9}));
  // One setting per key is left: the temporaries made by Option are gone, and the forest owns the
  // three that remain.
  EXPECT_EQ(FakeSetting::live, 3);
  forest.Clear();
  EXPECT_TRUE(forest.empty());
  // Checked while the forest is still in scope, because Clear itself has to delete the settings;
  // the check in TearDown would also pass if only the destructor did.
  EXPECT_EQ(FakeSetting::live, 0);
}

// Setting a key together with its options: a key without options takes the list, one
// with options has the list appended, and an empty list leaves the key without any.
TEST_F(KeyForestTest, SetKeyWithOptionsIsSetKeyThenAddOptions) {
  OptionForest forest;
  // The elements of a braced list are const and would be copied, cloning each setting. Pushing
  // temporaries allows them to be moved, and std::move then hands over the whole vector.
  std::vector<COptData> first;
  first.push_back(Option(4, 10));
  first.push_back(Option(4, 11));
  forest.SetKey(Slot(4), CKeyData(Slot(4), Slot(6), Slot(-1)), std::move(first));
  std::vector<COptData> second;
  second.push_back(Option(4, 12));
  forest.SetKey(Slot(4), CKeyData(Slot(4), Slot(7), Slot(-1)), std::move(second));
  EXPECT_EQ(forest.GetKeyData(Slot(4))->translation, Slot(7));
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(4))), (std::vector<int>{10, 11, 12}));

  forest.SetKey(Slot(5), CKeyData(Slot(5), Slot(5), Slot(-1)), std::vector<COptData>());
  ASSERT_NE(forest.GetKeyData(Slot(5)), nullptr);
  EXPECT_EQ(forest.GetOptions(Slot(5)), nullptr);
}

// A deferred list costs an entry no more room than a list that was always made.
static_assert(sizeof(model::OptionList<COptData>) <= sizeof(std::optional<std::vector<COptData>>));
// The flag of the key data lies in the option list's tail: a key/option entry fits 64 bytes.
static_assert(sizeof(model::OptionForest::Entry) <= 64);

// What a deferred list is made from in these tests: the option ids of one key, and how
// often the list was made.
struct FakeRecord {
  int key;
  std::vector<int> options;
  bool outOfMemory = false;
  mutable int made = 0;
};

bool MakeFakeOptions(const void* source, uint32_t size, std::vector<COptData>* out) {
  const auto* record = static_cast<const FakeRecord*>(source);
  EXPECT_EQ(size, sizeof(FakeRecord));
  EXPECT_TRUE(out->empty());
  ++record->made;
  for (int option : record->options) out->push_back(Option(record->key, option));
  return !record->outOfMemory;
}

void Defer(OptionForest& forest, const FakeRecord& record, int translation = -1) {
  forest.SetKey(Slot(record.key), CKeyData(Slot(record.key), Slot(translation), Slot(-1)),
                &MakeFakeOptions, &record, sizeof(FakeRecord));
}

// A deferred list is made once, on the first look of any kind, and is then the list that
// every later look sees; key data, iteration and other keys do not make it.
TEST_F(KeyForestTest, DeferredOptionsAreMadeOnceOnFirstLook) {
  const FakeRecord four{4, {10, 11, 12}};
  const FakeRecord five{5, {20}};
  OptionForest forest;
  Defer(forest, four, 6);
  Defer(forest, five);
  EXPECT_TRUE(forest.OptionsDeferred(Slot(4)));
  EXPECT_FALSE(forest.OptionsDeferred(Slot(3)));
  ASSERT_NE(forest.GetKeyData(Slot(4)), nullptr);
  EXPECT_EQ(forest.GetKeyData(Slot(4))->translation, Slot(6));
  size_t keys = 0;
  for (const auto& entry : forest) keys += entry.second.keyData() ? 1 : 0;
  EXPECT_EQ(keys, 2u);
  EXPECT_EQ(four.made + five.made, 0);
  EXPECT_EQ(FakeSetting::live, 0);

  const std::vector<COptData>* options = forest.GetOptions(Slot(4));
  EXPECT_EQ(OptionIds(options), (std::vector<int>{10, 11, 12}));
  EXPECT_FALSE(forest.OptionsDeferred(Slot(4)));
  EXPECT_TRUE(forest.OptionsDeferred(Slot(5)));
  EXPECT_EQ(forest.GetOptions(Slot(4)), options);
  EXPECT_EQ(forest.FindOption(Slot(4), Slot(11)), &(*options)[1]);
  EXPECT_EQ(four.made, 1);
  EXPECT_EQ(five.made, 0);

  // Through a const forest's iteration, as the tools read it.
  const OptionForest& reader = forest;
  std::vector<int> all;
  for (const auto& [key, entry] : reader) {
    if (entry.options) {
      for (const COptData& option : *entry.options) all.push_back(option.id().value());
      all.push_back(static_cast<int>(entry.options->size()));
    }
  }
  EXPECT_EQ(all, (std::vector<int>{10, 11, 12, 3, 20, 1}));
  EXPECT_EQ(four.made, 1);
  EXPECT_EQ(five.made, 1);
}

// A deferred list that makes nothing reads as absent, as an empty list given at once does.
TEST_F(KeyForestTest, DeferredEmptyListReadsAsAbsent) {
  const FakeRecord none{4, {}};
  OptionForest forest;
  Defer(forest, none);
  EXPECT_EQ(forest.FindOption(Slot(4), Slot(10)), nullptr);
  EXPECT_EQ(forest.GetOptions(Slot(4)), nullptr);
  EXPECT_FALSE(forest.begin()->second.options);
  EXPECT_FALSE(forest.OptionsDeferred(Slot(4)));
  EXPECT_NE(forest.GetKeyData(Slot(4)), nullptr);
  EXPECT_EQ(none.made, 1);
}

// A list that runs out of memory stays deferred and reads as absent meanwhile.
TEST_F(KeyForestTest, DeferredListOutOfMemoryStaysDeferred) {
  FakeRecord four{4, {10}, /*outOfMemory=*/true};
  OptionForest forest;
  Defer(forest, four);
  EXPECT_EQ(forest.GetOptions(Slot(4)), nullptr);
  EXPECT_TRUE(forest.OptionsDeferred(Slot(4)));
  EXPECT_EQ(FakeSetting::live, 0);
  four.outOfMemory = false;
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(4))), std::vector<int>{10});
  EXPECT_EQ(four.made, 2);

  // Made all at once before their bytes go, a list that cannot be made is dropped rather
  // than left to read them later.
  FakeRecord five{5, {20}, /*outOfMemory=*/true};
  Defer(forest, five);
  forest.MakeDeferredOptions();
  EXPECT_FALSE(forest.OptionsDeferred(Slot(5)));
  five.outOfMemory = false;
  EXPECT_EQ(forest.GetOptions(Slot(5)), nullptr);
  EXPECT_EQ(five.made, 1);
}

// A key in several blocks: options deferred after others, or others after deferred ones,
// come in the order given, as when every list is made at once.
TEST_F(KeyForestTest, DeferredOptionsOfAKeyInSeveralBlocksKeepTheirOrder) {
  const FakeRecord first{4, {10, 11}};
  const FakeRecord second{4, {12}};
  const FakeRecord empty{4, {}};
  OptionForest forest;
  Defer(forest, first);
  Defer(forest, empty);
  Defer(forest, second);
  forest.AddOption(Slot(4), Option(4, 13));
  std::vector<COptData> more;
  more.push_back(Option(4, 14));
  forest.SetKey(Slot(4), CKeyData(Slot(4), Slot(7), Slot(-1)), std::move(more));
  Defer(forest, second, 8);
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(4))), (std::vector<int>{10, 11, 12, 13, 14, 12}));
  EXPECT_EQ(forest.GetKeyData(Slot(4))->translation, Slot(8));

  const FakeRecord five{5, {20}};
  forest.AddOptions(Slot(5), {Option(5, 19)});
  Defer(forest, five);
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(5))), (std::vector<int>{19, 20}));
}

// Clearing a key's options or the forest drops a deferred list without making it;
// MakeDeferredOptions makes every one left.
TEST_F(KeyForestTest, DeferredListsAreDroppedOrMadeWhole) {
  const FakeRecord four{4, {10}};
  const FakeRecord five{5, {20, 21}};
  const FakeRecord six{6, {30}};
  OptionForest forest;
  Defer(forest, four);
  Defer(forest, five);
  Defer(forest, six);
  forest.ClearOptions(Slot(4));
  EXPECT_FALSE(forest.OptionsDeferred(Slot(4)));
  EXPECT_EQ(forest.GetOptions(Slot(4)), nullptr);
  forest.MakeDeferredOptions();
  EXPECT_FALSE(forest.OptionsDeferred(Slot(5)));
  EXPECT_FALSE(forest.OptionsDeferred(Slot(6)));
  EXPECT_EQ(four.made + five.made + six.made, 2);
  EXPECT_EQ(OptionIds(forest.GetOptions(Slot(5))), (std::vector<int>{20, 21}));
  EXPECT_EQ(five.made, 1);

  const FakeRecord seven{7, {40}};
  Defer(forest, seven);
  forest.Clear();
  EXPECT_EQ(seven.made, 0);
  EXPECT_TRUE(forest.empty());
}

// With no setting to ask, the id falls back to -1, so a search for slot -1 matches a bare option.
TEST_F(KeyForestTest, OptionWithoutPrototypeHasIdMinusOne) {
  const COptData bare;
  EXPECT_EQ(bare.id(), Slot(-1));
  EXPECT_TRUE(bare.IsOption(Slot(-1)));
  EXPECT_TRUE(bare.IsNotOption(Slot(0)));
}

TEST_F(KeyForestTest, CopiesCloneThePrototypeAndDropTheParsedFlags) {
  Pool pool;
  const SoupSlotID list = pool.Intern(u"Encrypt|UTF8");
  const SoupSlotID encrypt = pool.Intern(u"Encrypt");
  COptData original(std::make_unique<FakeSetting>(4, 10, 1), Slot(6), Slot(7), list);
  // The question forces the parse before the copy is made. Without it the original would have no
  // map either, and the null map of the copy would prove nothing.
  ASSERT_EQ(original.HasFlagWord(&pool, encrypt), 1);
  ASSERT_NE(original.flagWords(), nullptr);

  COptData copy(original);
  EXPECT_NE(copy.setting(), original.setting());
  EXPECT_TRUE(copy.setting()->IsEqual(original.setting()));
  EXPECT_EQ(copy.translation, Slot(6));
  EXPECT_EQ(copy.value, Slot(7));
  EXPECT_EQ(copy.flagText(), list);
  EXPECT_EQ(copy.flagWords(), nullptr);
  // The copy still has the text slot, so it builds its own map when first asked.
  EXPECT_EQ(copy.HasFlagWord(&pool, encrypt), 1);

  // Assigning deletes the held prototype and holds a clone of the other's.
  COptData other = Option(5, 11, -1, -1, 2);
  // The three are held by original, copy and other. The assignment removes one setting and adds
  // one clone, so the count stays at 3, while tag 2 becomes 1 and id 11 becomes 10.
  EXPECT_EQ(FakeSetting::live, 3);
  other = original;
  EXPECT_EQ(FakeSetting::live, 3);
  EXPECT_EQ(static_cast<FakeSetting*>(other.setting())->tag(), 1);
  EXPECT_EQ(other.id(), Slot(10));
}

TEST_F(KeyForestTest, KeyDataCopyKeepsScalarsOnly) {
  Pool pool;
  CKeyData data(Slot(1), Slot(2), pool.Intern(u"UTF8"));
  // Called for its effect, not its answer: it attaches the parsed map, which the copy below must
  // not have.
  data.HasFlagWord(&pool, pool.Intern(u"UTF8"));
  ASSERT_NE(data.flagWords(), nullptr);
  const CKeyData copy(data);
  EXPECT_EQ(copy.key, Slot(1));
  EXPECT_EQ(copy.translation, Slot(2));
  EXPECT_EQ(copy.flagText(), data.flagText());
  EXPECT_EQ(copy.extra, 0);
  EXPECT_EQ(copy.flagWords(), nullptr);
  const CKeyData fresh;
  EXPECT_EQ(fresh.key, Slot(-1));
  EXPECT_EQ(fresh.translation, Slot(-1));
  EXPECT_EQ(fresh.flagText(), Slot(-1));
}

// Flag-word lists: the words (with values) that a text yields; an empty expectation with
// ok false means that the list failed.
struct FlagCase {
  const char16_t* text;
  bool ok;
  // Keyed by text and not by slot, so that an expectation does not depend on the order in which
  // the parser adds words to the pool.
  std::map<std::u16string, std::u16string> words;
};

class FlagWordGrammarTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagWordGrammarTest, ParsesTheList) {
  const FlagCase& c = GetParam();
  Pool pool;
  FlagWordMap map;
  // An entry is planted before the parse. It must be gone whether the list succeeds or fails,
  // since it would otherwise turn up in got and match no expectation.
  map[pool.Intern(u"stale")] = u"";
  EXPECT_EQ(model::ParseFlagWords(pool, c.text, map), c.ok);
  std::map<std::u16string, std::u16string> got;
  // The parsed map is keyed by slots of this pool, so the same pool must turn them back into text.
  for (const auto& [slot, value] : map) got[pool.GetString(slot)] = value;
  EXPECT_EQ(got, c.words);
}

// In Member|Name"Value|Resume the bars give three items, and the quote splits the second into the
// word Name and its value. In "Value|A the first item has no word before its quote, so it adds
// nothing and only A remains. A failure discards the words already read: Encrypt is absent from
// the result of Encrypt|UTF8 NoSetupTxt.
INSTANTIATE_TEST_SUITE_P(
    Lists, FlagWordGrammarTest,
    ::testing::Values(
        FlagCase{u"UTF8|NoSetupTxt", true, {{u"UTF8", u""}, {u"NoSetupTxt", u""}}},
        FlagCase{u"UTF8 | NoSetupTxt", true, {{u"UTF8", u""}, {u"NoSetupTxt", u""}}},
        FlagCase{u"\t UTF8\t|\tNoSetupTxt  ", true, {{u"UTF8", u""}, {u"NoSetupTxt", u""}}},
        FlagCase{u"Encrypt", true, {{u"Encrypt", u""}}},
        // Two words separated only by blanks fail the whole list.
        FlagCase{u"UTF8 NoSetupTxt", false, {}},
        FlagCase{u"Encrypt|UTF8 NoSetupTxt", false, {}},
        // A value after a double quote, with no closing quote.
        FlagCase{u"Name\"Value", true, {{u"Name", u"Value"}}},
        FlagCase{u"Member|Name\"Value|Resume", true,
                 {{u"Member", u""}, {u"Name", u"Value"}, {u"Resume", u""}}},
        // A closing quote is left over in the item: the item and the list fail.
        FlagCase{u"Name\"Value\"", false, {}},
        FlagCase{u"Member|Name\"Value\"", false, {}},
        // Leading colons, CR and LF of an item are skipped; trailing ones are not.
        FlagCase{u"::UTF8|\r\nEncrypt", true, {{u"UTF8", u""}, {u"Encrypt", u""}}},
        FlagCase{u"UTF8\r\n", false, {}},
        // Empty items add nothing and do not fail the list.
        FlagCase{u"", true, {}},
        FlagCase{u"   ", true, {}},
        FlagCase{u"A||B", true, {{u"A", u""}, {u"B", u""}}},
        FlagCase{u"A|", true, {{u"A", u""}}},
        FlagCase{u"|A", true, {{u"A", u""}}},
        FlagCase{u"|", true, {}},
        FlagCase{u"A| |B", true, {{u"A", u""}, {u"B", u""}}},
        FlagCase{u"\"Value|A", true, {{u"A", u""}}},
        FlagCase{u":", true, {}}));

TEST(FlagWordListTest, ParsedOnceOnFirstQuestion) {
  Pool pool;
  const SoupSlotID list = pool.Intern(u"UTF8 | NoSetupTxt");
  CKeyData data(Slot(0), Slot(0), list);
  EXPECT_EQ(data.flagWords(), nullptr);
  EXPECT_EQ(data.HasFlagWord(&pool, pool.Intern(u"NoSetupTxt")), 1);
  const FlagWordMap* map = data.flagWords();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->size(), 2u);
  // Read after the first question, because parsing puts the words of the list into the pool. From
  // here on only the argument of the next question may add a string.
  const uint32_t strings = pool.GetCount();
  EXPECT_EQ(data.HasFlagWord(&pool, pool.Intern(u"Encrypt")), 0);
  // The same pointer shows that a word which is not found does not cause the map to be built
  // again.
  EXPECT_EQ(data.flagWords(), map);
  EXPECT_EQ(pool.GetCount(), strings + 1);  // only "Encrypt" itself was added
}

// A null map means that the text has not been parsed; an empty one means that it has been and gave
// no words. A failed list must end in the second state.
TEST(FlagWordListTest, FailedListStaysAttachedAndEmpty) {
  Pool pool;
  CKeyData data(Slot(0), Slot(0), pool.Intern(u"UTF8 NoSetupTxt"));
  EXPECT_EQ(data.HasFlagWord(&pool, pool.Intern(u"UTF8")), 0);
  ASSERT_NE(data.flagWords(), nullptr);
  EXPECT_TRUE(data.flagWords()->empty());
}

TEST(FlagWordListTest, NoTextOrNoPoolAnswersZeroWithoutParsing) {
  Pool pool;
  const SoupSlotID utf8 = pool.Intern(u"UTF8");
  CKeyData without_text(Slot(0), Slot(0), Slot(-1));
  EXPECT_EQ(without_text.HasFlagWord(&pool, utf8), 0);
  EXPECT_EQ(without_text.flagWords(), nullptr);

  COptData option(nullptr, Slot(0), utf8, utf8);
  // Asking without a pool must not attach an empty map, or the later question with a pool would
  // find it and answer 0 where 1 is expected.
  EXPECT_EQ(option.HasFlagWord(nullptr, utf8), 0);
  EXPECT_EQ(option.flagWords(), nullptr);
  EXPECT_EQ(option.HasFlagWord(&pool, utf8), 1);

  // A text slot that the pool does not hold reads as an empty list.
  CKeyData dangling(Slot(0), Slot(0), Slot(999));
  // The pool holds one string, in slot 0, so slot 999 lies beyond its end and has no text.
  EXPECT_EQ(dangling.HasFlagWord(&pool, utf8), 0);
}

}  // namespace
