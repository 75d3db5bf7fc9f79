// Key-list blocks compiled from parsed descriptions, read back through KeyListView (and
// once byte by byte, so that the view and the writer cannot agree on a wrong layout).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppd/key_list_view.h"
#include "ppd/settings.h"
#include "tests/ppd/identify_stub.h"
#include "tests/ppd/memory_plugin.h"

namespace PPDParser {
namespace {

class ListBlockTest : public ::testing::Test {
 protected:
  void Parse(const std::string& text) {
    store_->sources[u"main.ppd"] = text;
    ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
    ASSERT_EQ(settings_.BuildEntries(), 1);
  }

  // Sizes and fills the block of list `index` the way callers do, and checks that the
  // filled block is no larger than the size the sizing pass gave.
  std::vector<uint8_t> Compile(int index) {
    const uint32_t sized = settings_.WriteListBlock(index, IdStub::Identify, &ids_, nullptr, 0);
    EXPECT_GE(sized, 42u);
    std::vector<uint8_t> block(sized, 0xEE);
    const uint32_t filled = settings_.WriteListBlock(index, IdStub::Identify, &ids_, block.data(), sized);
    EXPECT_LE(filled, sized);
    block.resize(filled);
    return block;
  }

  KeyListView Open(const std::vector<uint8_t>& block) {
    KeyListView view;
    EXPECT_TRUE(view.Open(block.data(), block.size()));
    return view;
  }

  std::u16string Text(int id) const { return ids_.TextOf(id); }

  std::shared_ptr<MemoryPlugIn::Store> store_ = std::make_shared<MemoryPlugIn::Store>();
  MemoryPlugIn maker_{store_};
  CPPDSettings settings_{&maker_};
  IdStub ids_;
};

// Three option entries in list 5, the last without a default statement.
const char kThreeOptionKeys[] =
    "*OpenUI *PageSize/Page Size: PickOne\n"
    "*OrderDependency: 10 AnySetup *PageSize\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4 Sheet: \"a4\"\n"
    "*PageSize Letter/US Letter: \"letter\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *Duplex/Two-sided: PickOne\n"
    "*DefaultDuplex: Tumble\n"
    "*Duplex None/Off: \"none\"\n"
    "*Duplex NoTumble/Long Edge: \"long\"\n"
    "*CloseUI: *Duplex\n"
    "*OpenUI *Stapling: Boolean\n"
    "*Stapling True/Staple: \"yes\"\n"
    "*Stapling False/No: \"no\"\n"
    "*CloseUI: *Stapling\n";

TEST_F(ListBlockTest, OptionEntriesGiveOneRecordEachInListOrder) {
  Parse(kThreeOptionKeys);
  const std::vector<uint8_t> block = Compile(ListUI);
  KeyListView view = Open(block);
  EXPECT_EQ(view.listIndex(), ListUI);
  EXPECT_EQ(view.totalSize(), block.size());
  EXPECT_EQ(view.recordCount(), 3u);
  EXPECT_EQ(view.typeCount(KT_OPTION), 3u);
  for (int type = 1; type < 7; ++type) EXPECT_EQ(view.typeCount(type), 0u) << type;

  // Records follow the three-slot table back to back, each as long as its size field.
  uint32_t expectedOffset = 42 + 3 * 4;
  std::vector<std::u16string> names;
  for (uint32_t i = 0; i < 3; ++i) {
    std::optional<KeyRecord> record = view.Record(i);
    ASSERT_TRUE(record) << i;
    EXPECT_EQ(record->data(), block.data() + expectedOffset);
    expectedOffset += record->size();
    names.push_back(Text(record->nameId()));
  }
  EXPECT_EQ(expectedOffset, block.size());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"*PageSize", u"*Duplex", u"*Stapling"}));

  // *PageSize: translation, default found among the options, slots, the two values.
  std::optional<KeyRecord> pageSize = view.Record(0);
  EXPECT_EQ(Text(pageSize->translationId()), u"Page Size");
  EXPECT_EQ(pageSize->thirdId(), -1);
  std::optional<OptionRecordView> options = pageSize->AsOption();
  ASSERT_TRUE(options);
  EXPECT_EQ(Text(options->defaultId()), u"A4");
  ASSERT_EQ(options->slotCount(), 2);
  EXPECT_EQ(pageSize->size(), 16 + 2 * 8 + 2 * 2);
  OptionSlot letter = options->Slot(1);
  EXPECT_EQ(Text(letter.keyword), u"Letter");
  EXPECT_EQ(Text(letter.translation), u"US Letter");
  EXPECT_EQ(Text(letter.value), u"letter");
  EXPECT_EQ(letter.flagText, letter.value);
  ASSERT_EQ(options->valueCount(), 2);
  EXPECT_EQ(Text(options->ValueId(0)), u"PickOne");
  EXPECT_EQ(Text(options->ValueId(1)), u"10 AnySetup *PageSize");

  // *Stapling has no default statement: no extra slot, default id missing.
  std::optional<OptionRecordView> stapling = view.Record(2)->AsOption();
  ASSERT_TRUE(stapling);
  EXPECT_EQ(stapling->defaultId(), -1);
  EXPECT_EQ(stapling->slotCount(), 2);
  EXPECT_EQ(view.Record(2)->translationId(), -1);  // *OpenUI gave no translation
}

TEST_F(ListBlockTest, DefaultThatIsNoOptionGetsAnExtraSlotBeforeTheValues) {
  Parse(kThreeOptionKeys);
  const std::vector<uint8_t> block = Compile(ListUI);
  std::optional<KeyRecord> duplex = Open(block).Record(1);
  ASSERT_TRUE(duplex);
  std::optional<OptionRecordView> options = duplex->AsOption();
  ASSERT_TRUE(options);
  ASSERT_EQ(options->slotCount(), 3);  // None, NoTumble and the default Tumble
  OptionSlot extra = options->Slot(2);
  EXPECT_EQ(Text(extra.keyword), u"Tumble");
  EXPECT_EQ(options->defaultId(), extra.keyword);
  EXPECT_EQ(extra.translation, -1);
  EXPECT_EQ(extra.value, -1);
  EXPECT_EQ(extra.flagText, -1);
  ASSERT_EQ(options->valueCount(), 1);
  EXPECT_EQ(Text(options->ValueId(0)), u"PickOne");
  EXPECT_EQ(duplex->size(), 16 + 3 * 8 + 1 * 2);
}

TEST_F(ListBlockTest, BlockBytesFollowTheLayoutExactly) {
  Parse(
      "*OpenUI *Duplex/Sides: PickOne\n"
      "*DefaultDuplex: Off\n"
      "*Duplex On/Both: \"on\"\n"
      "*CloseUI: *Duplex\n");
  const std::vector<uint8_t> block = Compile(ListUI);
  // Identifiers in the order asked: *Duplex 0, Sides 1, Off 2, On 3, Both 4, "on" 5,
  // PickOne 6.
  const std::vector<uint8_t> expected = {
      5, 0,  42, 0, 0, 0,  80, 0, 0, 0,  1, 0, 0, 0,              // list, table, total, count
      1, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,          // type counts 0 to 3
      0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,                       // type counts 4 to 6
      46, 0, 0, 0,                                                // table
      0, 0,  34, 0,  0, 0,  1, 0,  0xFF, 0xFF,  2, 0,  2, 0,  1, 0,  // head, default, counts
      3, 0,  4, 0,  5, 0,  5, 0,                                  // slot On
      2, 0,  0xFF, 0xFF,  0xFF, 0xFF,  0xFF, 0xFF,                // extra slot Off
      6, 0,                                                       // value PickOne
  };
  EXPECT_EQ(block, expected);
}

// Range entries read through the extension lead-in: the head's numbers, the default
// override, and the entries whose values do not fit the grammar.
TEST_F(ListBlockTest, RangeRecordTakesTheHeadNumbersAndTheDefault) {
  Parse(
      "*%KVRUI_KVRRange *QDScale/Scale: (25;400;1;100;0):\"<</Scale 1>>\"\n"
      "*%KVRUI_DefaultQDScale: 150\n"
      "*%KVRUI_KVRFloatRange *QDGamma: (0.5; 2.25 ;1;1;-7.9):\"\"\n");
  const std::vector<uint8_t> block = Compile(ListExtUI);
  KeyListView view = Open(block);
  ASSERT_EQ(view.recordCount(), 2u);
  EXPECT_EQ(view.typeCount(KT_RANGE), 1u);
  EXPECT_EQ(view.typeCount(KT_FLOAT_RANGE), 1u);

  std::optional<KeyRecord> scale = view.Record(0);
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->keyType(), KT_RANGE);
  EXPECT_EQ(scale->size(), 50);
  EXPECT_EQ(Text(scale->nameId()), u"*QDScale");
  EXPECT_EQ(Text(scale->translationId()), u"Scale");
  EXPECT_EQ(scale->thirdId(), -1);  // offset 8 holds 0xFFFF
  std::optional<RangeFields> fields = scale->AsRange();
  ASSERT_TRUE(fields);
  EXPECT_EQ(Text(fields->codeId), u"<</Scale 1>>");
  EXPECT_EQ(fields->numbers, (std::array<double, 4>{25, 400, 1, 150}));
  EXPECT_EQ(fields->fifth, 0);
  EXPECT_EQ(scale->data()[12], 3);

  std::optional<RangeFields> gamma = view.Record(1)->AsRange();
  ASSERT_TRUE(gamma);
  EXPECT_EQ(gamma->codeId, -1);  // empty code text
  EXPECT_EQ(gamma->numbers, (std::array<double, 4>{0.5, 2.25, 1, 1}));
  EXPECT_EQ(gamma->fifth, -7);  // truncated toward zero
}

TEST_F(ListBlockTest, RangeEntriesOutsideTheGrammarGiveNoRecord) {
  Parse(
      "*%KVRUI_KVRRange *Good: (1;2;3;4;5):\"g\"\n"
      // An option statement of the entry's own name: the entry has no value statement.
      "*%KVRUI_KVRRange *KVRRange: (1;2;3;4;5):\"x\"\n"
      "*%KVRUI_KVRRange *NoHead: :\"x\"\n"
      "*%KVRUI_KVRRange *Open: (1;2:\"x\"\n"
      "*%KVRUI_KVRRange *NoColon: (1;2)x:\"x\"\n"
      "*%KVRUI_KVRRange *Blank:  ( 7 ) :\"ok\"\n");
  const std::vector<uint8_t> block = Compile(ListExtUI);
  KeyListView view = Open(block);
  ASSERT_EQ(settings_.list(ListExtUI).size(), 6u);
  ASSERT_EQ(view.recordCount(), 2u);
  EXPECT_EQ(Text(view.Record(0)->nameId()), u"*Good");
  EXPECT_EQ(Text(view.Record(1)->nameId()), u"*Blank");
  EXPECT_EQ(view.Record(1)->AsRange()->numbers, (std::array<double, 4>{7, 0, 0, 0}));
  // The unused table slots stay zero.
  for (uint32_t slot = 2; slot < 6; ++slot) {
    uint32_t offset;
    std::memcpy(&offset, block.data() + 42 + 4 * slot, 4);
    EXPECT_EQ(offset, 0u) << slot;
  }
}

TEST_F(ListBlockTest, NoteRecordTakesNumberCodeTemplatesAndDefault) {
  Parse(
      "*%KVRUI_KVRJobNote *QDNote/Note: 127: print \"%s\"\n"
      "*%KVRUI_KVRJobNote *QDNote: comment line\n"
      "*%KVRUI_KVRJobNote *QDNote: feature code\n"
      "*%KVRUI_DefaultQDNote: Hello\n"
      "*%KVRUI_KVRJobNote *QDShort: 40:\n"
      "*%KVRUI_KVRJobNote *QDTwo: -1 : x\n"
      "*%KVRUI_KVRJobNote *QDTwo: only feature\n"
      "*%KVRUI_KVRJobNote *QDBad: 12 no colon\n");
  const std::vector<uint8_t> block = Compile(ListExtUI);
  KeyListView view = Open(block);
  ASSERT_EQ(view.recordCount(), 3u);
  EXPECT_EQ(view.typeCount(KT_NOTE), 3u);

  std::optional<NoteFields> note = view.Record(0)->AsNote();
  ASSERT_TRUE(note);
  EXPECT_EQ(view.Record(0)->size(), 18);
  EXPECT_EQ(note->maxLength, 127);
  EXPECT_EQ(Text(note->codeId), u"print \"%s\"");
  EXPECT_EQ(view.Record(0)->thirdId(), note->codeId);
  EXPECT_EQ(Text(note->featureId), u"feature code");
  EXPECT_EQ(Text(note->commentId), u"comment line");
  EXPECT_EQ(Text(note->defaultId), u"Hello");

  std::optional<NoteFields> shortNote = view.Record(1)->AsNote();
  ASSERT_TRUE(shortNote);
  EXPECT_EQ(shortNote->maxLength, 40);
  EXPECT_EQ(shortNote->codeId, -1);
  EXPECT_EQ(shortNote->featureId, -1);
  EXPECT_EQ(shortNote->commentId, -1);
  EXPECT_EQ(shortNote->defaultId, -1);

  std::optional<NoteFields> two = view.Record(2)->AsNote();
  ASSERT_TRUE(two);
  EXPECT_EQ(two->maxLength, 0xFFFF);  // -1 kept in 16 bits
  EXPECT_EQ(Text(two->featureId), u"only feature");
  EXPECT_EQ(two->commentId, -1);
}

TEST_F(ListBlockTest, StringSetAndMixedMediaRecords) {
  Parse(
      "*StringSoup *QDFolders/Folders: 512: \"code\"\n"
      "*StringSoup *QDBadSet: no number here\n"
      "*MixedMedia *QDTable/Media: 3;4): <<table>>\n"
      "*MixedMedia *QDNoColon: 3;4\n"
      "*MixedMedia *QDEmptyCode: 7:\n");
  const std::vector<uint8_t> block = Compile(ListGeneral);
  KeyListView view = Open(block);
  ASSERT_EQ(view.recordCount(), 4u);
  EXPECT_EQ(view.typeCount(KT_STRING_SET), 1u);
  EXPECT_EQ(view.typeCount(KT_MIXED_MEDIA), 3u);

  std::optional<StringSetFields> set = view.Record(0)->AsStringSet();
  ASSERT_TRUE(set);
  EXPECT_EQ(view.Record(0)->size(), 12);
  EXPECT_EQ(set->budget, 512);
  EXPECT_EQ(Text(set->codeId), u"\"code\"");

  std::optional<MixedMediaFields> table = view.Record(1)->AsMixedMedia();
  ASSERT_TRUE(table);
  EXPECT_EQ(view.Record(1)->size(), 14);
  EXPECT_EQ(table->rows, 3);
  EXPECT_EQ(table->columns, 4);
  EXPECT_EQ(Text(table->codeId), u"<<table>>");
  EXPECT_EQ(Text(view.Record(1)->translationId()), u"Media");

  // Always written: without a colon the numbers stay 0 and the code missing.
  std::optional<MixedMediaFields> noColon = view.Record(2)->AsMixedMedia();
  ASSERT_TRUE(noColon);
  EXPECT_EQ(noColon->rows, 0);
  EXPECT_EQ(noColon->columns, 0);
  EXPECT_EQ(noColon->codeId, -1);
  std::optional<MixedMediaFields> emptyCode = view.Record(3)->AsMixedMedia();
  EXPECT_EQ(emptyCode->rows, 7);
  EXPECT_EQ(emptyCode->codeId, -1);
}

// A record's size is stored in 16 bits: an option entry whose record would be larger
// gives no record rather than a record whose size field has wrapped.
TEST_F(ListBlockTest, OptionRecordBeyondSixteenBitsIsLeftOut) {
  std::string text;
  for (const auto& [key, count] : {std::pair{"Fits", 8189}, std::pair{"TooBig", 8190}}) {
    text += std::string("*OpenUI *") + key + ": PickOne\n";
    for (int i = 0; i < count; ++i) text += std::string("*") + key + " O" + std::to_string(i) + ": \"\"\n";
    text += std::string("*CloseUI: *") + key + "\n";
  }
  Parse(text);
  const std::vector<uint8_t> block = Compile(ListUI);
  KeyListView view = Open(block);
  ASSERT_EQ(view.recordCount(), 1u);
  EXPECT_EQ(Text(view.Record(0)->nameId()), u"*Fits");
  EXPECT_EQ(view.Record(0)->size(), 16 + 8 * 8189 + 2);
  ASSERT_TRUE(view.Record(0)->AsOption());
  EXPECT_EQ(view.Record(0)->AsOption()->slotCount(), 8189);
}

TEST_F(ListBlockTest, KeywordsAndTextsAreAskedAsSuch) {
  Parse(
      "*OpenUI *Duplex/Sides: PickOne\n"
      "*DefaultDuplex: On\n"
      "*Duplex On/Both: \"on\"\n"
      "*CloseUI: *Duplex\n");
  Compile(ListUI);
  const std::vector<std::pair<std::u16string, int>> expected = {
      {u"*Duplex", 1}, {u"Sides", 0}, {u"On", 1}, {u"On", 1}, {u"Both", 0}, {u"on", 0},
      {u"PickOne", 0}};
  EXPECT_EQ(ids_.asked(), expected);
}

TEST_F(ListBlockTest, SizeModeAsksNothingAndBadArgumentsGiveZero) {
  Parse(kThreeOptionKeys);
  const uint32_t sized = settings_.WriteListBlock(ListUI, IdStub::Identify, &ids_, nullptr, 0);
  // 42 + 3 slots + three option records with room for an extra slot each.
  EXPECT_EQ(sized, 42u + 12 + (24 + 16 + 4) + (24 + 16 + 2) + (24 + 16 + 2));
  EXPECT_TRUE(ids_.asked().empty());

  uint8_t buffer[64];
  EXPECT_EQ(settings_.WriteListBlock(8, IdStub::Identify, &ids_, buffer, sizeof buffer), 0u);
  EXPECT_EQ(settings_.WriteListBlock(-1, IdStub::Identify, &ids_, buffer, sizeof buffer), 0u);
  EXPECT_EQ(settings_.WriteListBlock(ListUI, nullptr, &ids_, buffer, sizeof buffer), 0u);
  EXPECT_EQ(settings_.WriteListBlock(ListUI, IdStub::Identify, nullptr, buffer, sizeof buffer), 0u);
  // An empty list still has a header.
  EXPECT_EQ(settings_.WriteListBlock(ListNone, IdStub::Identify, &ids_, nullptr, 0), 42u);
}

TEST_F(ListBlockTest, ShortBuffersNeverReceiveABlock) {
  Parse(kThreeOptionKeys);
  // Below header and table: the figure of both, nothing written.
  std::vector<uint8_t> tiny(53, 0xEE);
  EXPECT_EQ(settings_.WriteListBlock(ListUI, IdStub::Identify, &ids_, tiny.data(), 53), 54u);
  EXPECT_EQ(tiny, std::vector<uint8_t>(53, 0xEE));
  EXPECT_TRUE(ids_.asked().empty());

  // Room for header and table but not for the records: no byte past the buffer is
  // touched, the result exceeds the size, and the bytes do not open as a block.
  const uint32_t sized = settings_.WriteListBlock(ListUI, IdStub::Identify, &ids_, nullptr, 0);
  std::vector<uint8_t> guarded(sized, 0xEE);
  const uint32_t shortSize = 100;
  EXPECT_GT(settings_.WriteListBlock(ListUI, IdStub::Identify, &ids_, guarded.data(), shortSize),
            shortSize);
  EXPECT_EQ(std::vector<uint8_t>(guarded.begin() + shortSize, guarded.end()),
            std::vector<uint8_t>(sized - shortSize, 0xEE));
  KeyListView view;
  EXPECT_FALSE(view.Open(guarded.data(), shortSize));
}

}  // namespace
}  // namespace PPDParser
