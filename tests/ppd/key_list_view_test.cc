// The block views never read outside the bytes they are given: a well-formed block is
// compiled, then its header, table and record fields are made to lie.
#include "ppd/key_list_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppd/constraint_block_view.h"
#include "ppd/settings.h"
#include "tests/ppd/identify_stub.h"
#include "tests/ppd/memory_plugin.h"

namespace PPDParser {
namespace {

void PutU16(std::vector<uint8_t>& block, size_t at, uint16_t value) {
  block[at] = static_cast<uint8_t>(value);
  block[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& block, size_t at, uint32_t value) {
  PutU16(block, at, static_cast<uint16_t>(value));
  PutU16(block, at + 2, static_cast<uint16_t>(value >> 16));
}

class BlockViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_->sources[u"main.ppd"] =
        "*OpenUI *Duplex: PickOne\n"
        "*Duplex None/Off: \"none\"\n"
        "*Duplex On/On: \"on\"\n"
        "*CloseUI: *Duplex\n"
        "*%KVRUI_KVRRange *QDScale: (25;400;1;100;0):\"s\"\n"
        "*UIConstraints: *Duplex On *QDScale\n";
    ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
    ASSERT_EQ(settings_.BuildEntries(), 1);
    // One record each: *Duplex in list 5, the range in list 6, so every record starts
    // at offset 46, after the header and a one-slot table.
    options_ = Compile(ListUI);
    range_ = Compile(ListExtUI);
    const uint32_t sized = settings_.WriteConstraintBlock(IdStub::Identify, &ids_, nullptr, 0);
    constraints_.resize(sized);
    constraints_.resize(settings_.WriteConstraintBlock(IdStub::Identify, &ids_, constraints_.data(), sized));
  }

  std::vector<uint8_t> Compile(int list) {
    const uint32_t sized = settings_.WriteListBlock(list, IdStub::Identify, &ids_, nullptr, 0);
    std::vector<uint8_t> block(sized);
    block.resize(settings_.WriteListBlock(list, IdStub::Identify, &ids_, block.data(), sized));
    return block;
  }

  std::shared_ptr<MemoryPlugIn::Store> store_ = std::make_shared<MemoryPlugIn::Store>();
  MemoryPlugIn maker_{store_};
  CPPDSettings settings_{&maker_};
  IdStub ids_;
  std::vector<uint8_t> options_, range_, constraints_;
};

TEST_F(BlockViewTest, HeaderThatDoesNotFitIsRefused) {
  KeyListView view;
  ASSERT_TRUE(view.Open(options_.data(), options_.size()));
  EXPECT_FALSE(view.Open(nullptr, 100));
  EXPECT_FALSE(view.Open(options_.data(), 41));
  EXPECT_FALSE(view.Open(options_.data(), options_.size() - 1));  // total beyond size

  const struct {
    size_t at;
    uint32_t value;
  } lies[] = {
      {6, 41},           // total smaller than a header
      {2, 0},            // table inside the header
      {2, 0xFFFFFFF0},   // table far outside
      {10, 0x40000000},  // table of a billion slots
      {10, 0xFFFFFFFF},  // table whose size wraps 32 bits
  };
  for (const auto& lie : lies) {
    std::vector<uint8_t> block = options_;
    PutU32(block, lie.at, lie.value);
    EXPECT_FALSE(view.Open(block.data(), block.size())) << lie.at << " " << lie.value;
    EXPECT_EQ(view.recordCount(), 0u);
    EXPECT_FALSE(view.Record(0));
  }
}

TEST_F(BlockViewTest, RecordsThatDoNotFitAreRefused) {
  KeyListView view;
  ASSERT_TRUE(view.Open(options_.data(), options_.size()));
  ASSERT_EQ(view.recordCount(), 1u);
  ASSERT_TRUE(view.Record(0));
  EXPECT_FALSE(view.Record(1));
  const uint32_t record = 46;

  const struct {
    size_t at;
    uint32_t value;
    bool u16;
  } lies[] = {
      {42, 0, false},                                    // offset inside the table
      {42, static_cast<uint32_t>(options_.size()) - 7, false},  // head cut by the end
      {42, 0xFFFFFFFF, false},                           // far outside
      {record + 2, 7, true},                             // size below the head
      {record + 2, static_cast<uint32_t>(options_.size() - record + 1), true},  // beyond the block
  };
  for (const auto& lie : lies) {
    std::vector<uint8_t> block = options_;
    if (lie.u16) {
      PutU16(block, lie.at, static_cast<uint16_t>(lie.value));
    } else {
      PutU32(block, lie.at, lie.value);
    }
    ASSERT_TRUE(view.Open(block.data(), block.size()));
    EXPECT_FALSE(view.Record(0)) << lie.at << " " << lie.value;
  }
}

TEST_F(BlockViewTest, RecordContentsMustFitTheirKind) {
  KeyListView view;
  // Option record: slot and value counts that reach beyond the record.
  for (size_t at : {12, 14}) {
    std::vector<uint8_t> block = options_;
    PutU16(block, 46 + at, 0xFFFF);
    ASSERT_TRUE(view.Open(block.data(), block.size()));
    EXPECT_TRUE(view.Record(0));
    EXPECT_FALSE(view.Record(0)->AsOption()) << at;
  }
  ASSERT_TRUE(view.Open(options_.data(), options_.size()));
  std::optional<OptionRecordView> options = view.Record(0)->AsOption();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->Slot(options->slotCount()).keyword, -1);
  EXPECT_EQ(options->ValueId(options->valueCount()), -1);
  // A record is only the kind its type says.
  EXPECT_FALSE(view.Record(0)->AsRange());
  EXPECT_FALSE(view.Record(0)->AsNote());
  EXPECT_FALSE(view.Record(0)->AsStringSet());
  EXPECT_FALSE(view.Record(0)->AsMixedMedia());

  // A range record one byte short of its layout.
  std::vector<uint8_t> block = range_;
  const size_t record = 46;
  ASSERT_TRUE(view.Open(block.data(), block.size()));
  ASSERT_TRUE(view.Record(0)->AsRange());
  PutU16(block, record + 2, 49);
  ASSERT_TRUE(view.Open(block.data(), block.size()));
  EXPECT_FALSE(view.Record(0)->AsRange());
  // Re-typed as a note, the same bytes read as a note record.
  PutU16(block, record, KT_NOTE);
  ASSERT_TRUE(view.Open(block.data(), block.size()));
  EXPECT_TRUE(view.Record(0)->AsNote());

  EXPECT_FALSE(KeyRecord::FromBytes(block.data() + record, 7));
  EXPECT_FALSE(KeyRecord::FromBytes(block.data() + record, 48));  // size field says 49
  EXPECT_TRUE(KeyRecord::FromBytes(block.data() + record, 49));
}

TEST_F(BlockViewTest, ConstraintSectionsThatDoNotFitAreRefused) {
  ConstraintBlockView view;
  ASSERT_TRUE(view.Open(constraints_.data(), constraints_.size()));
  ASSERT_TRUE(view.Section(0));
  EXPECT_EQ(view.Section(0)->lineCount(), 1u);
  EXPECT_EQ(view.Section(0)->Line(1), (ConstraintLine{-1, -1, -1, -1}));
  EXPECT_FALSE(view.Section(2));

  std::vector<uint8_t> block = constraints_;
  PutU32(block, 50 + 2, 0x20000000);  // line count beyond the block
  ASSERT_TRUE(view.Open(block.data(), block.size()));
  EXPECT_FALSE(view.Section(0));
  block = constraints_;
  PutU32(block, 42, static_cast<uint32_t>(block.size()) - 5);  // head cut by the end
  ASSERT_TRUE(view.Open(block.data(), block.size()));
  EXPECT_FALSE(view.Section(0));
  block = constraints_;
  PutU32(block, 10, 0xFFFFFFFF);  // section table beyond the block
  EXPECT_FALSE(view.Open(block.data(), block.size()));
}

}  // namespace
}  // namespace PPDParser
