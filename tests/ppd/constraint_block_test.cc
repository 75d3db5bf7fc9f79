// The constraint block compiled from a parsed description, read back through
// ConstraintBlockView.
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

// The tests put a short description text through Parse, which stores it as an in-memory source and
// builds the entries, and then through Compile, which asks for the size, fills a buffer and cuts
// it to the bytes written. ConstraintBlockView then reads the layout back: a 50-byte header, then
// per section a 6-byte head, 8 bytes for each line and 8 closing zero bytes. Parse and any Refuse
// must come before Compile, because words get their identifiers while the block is being written.
class ConstraintBlockTest : public ::testing::Test {
 protected:
  void Parse(const std::string& text) {
    store_->sources[u"main.ppd"] = text;
    ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
    ASSERT_EQ(settings_.BuildEntries(), 1);
  }

  std::vector<uint8_t> Compile() {
    const uint32_t sized = settings_.WriteConstraintBlock(IdStub::Identify, &ids_, nullptr, 0);
    EXPECT_GE(sized, 50u);
    // The 0xEE filler exposes bytes the fill leaves unwritten: they would not read as the zeros
    // the tests look for.
    std::vector<uint8_t> block(sized, 0xEE);
    const uint32_t filled = settings_.WriteConstraintBlock(IdStub::Identify, &ids_, block.data(), sized);
    EXPECT_LE(filled, sized);
    // The sizing pass may ask for more than the fill uses; totalSize() is compared with the
    // written length.
    block.resize(filled);
    return block;
  }

  // The words of a stored line, "-" for a missing word.
  std::vector<std::u16string> Words(const ConstraintLine& line) const {
    std::vector<std::u16string> words;
    for (int16_t id : line) words.push_back(id < 0 ? u"-" : ids_.TextOf(id));
    return words;
  }

  // Declaration order matters: settings_ holds a pointer to maker_, so maker_ is built before it
  // and destroyed after it.
  std::shared_ptr<MemoryPlugIn::Store> store_ = std::make_shared<MemoryPlugIn::Store>();
  MemoryPlugIn maker_{store_};
  CPPDSettings settings_{&maker_};
  IdStub ids_;
};

TEST_F(ConstraintBlockTest, LinesKeepTheirFirstFourWordsAndShortLinesAreDropped) {
  ids_.Refuse(u"*Unknown");
  Parse(
      "*UIConstraints: *Duplex DuplexTumble *MediaType Transparency Extra\n"
      "*UIConstraints: *InputSlot\n"
      "*UIConstraints: *InputSlot Manual *Unknown\n"
      "*UIConstraints: *InputSlot\t*MediaType\n"
      "*NonUIConstraints: *Collate True *Duplex None\n");
  const std::vector<uint8_t> block = Compile();
  ConstraintBlockView view;
  ASSERT_TRUE(view.Open(block.data(), block.size()));
  EXPECT_EQ(view.totalSize(), block.size());
  ASSERT_EQ(view.sectionCount(), 2u);
  EXPECT_EQ(view.SectionOffset(0), 50u);

  std::optional<ConstraintSectionView> ui = view.Section(0);
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->code(), 11);
  ASSERT_EQ(ui->lineCount(), 2u);
  EXPECT_EQ(Words(ui->Line(0)),
            (std::vector<std::u16string>{u"*Duplex", u"DuplexTumble", u"*MediaType", u"Transparency"}));
  EXPECT_EQ(Words(ui->Line(1)), (std::vector<std::u16string>{u"*InputSlot", u"*MediaType", u"-", u"-"}));
  // The second section follows the first one's eight closing zero bytes.
  EXPECT_EQ(view.SectionOffset(1), 50u + 6 + 2 * 8 + 8);
  // With two lines the zeros fill bytes 72 to 79, and the next section starts at 80.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[50 + 6 + 16 + i], 0) << i;

  std::optional<ConstraintSectionView> nonUi = view.Section(1);
  ASSERT_TRUE(nonUi);
  EXPECT_EQ(nonUi->code(), 12);
  ASSERT_EQ(nonUi->lineCount(), 1u);
  EXPECT_EQ(Words(nonUi->Line(0)),
            (std::vector<std::u16string>{u"*Collate", u"True", u"*Duplex", u"None"}));
  for (const auto& asked : ids_.asked()) EXPECT_EQ(asked.second, 1);  // every word as a keyword
}

// A section without lines still has its slot in the header; offset 0 marks it as absent, and no
// bytes are spent on it, so one line gives 72 bytes in all.
TEST_F(ConstraintBlockTest, DescriptionWithoutNonUIConstraintsLeavesTheSecondSlotZero) {
  Parse("*UIConstraints: *Duplex DuplexTumble *MediaType Transparency\n");
  const std::vector<uint8_t> block = Compile();
  ConstraintBlockView view;
  ASSERT_TRUE(view.Open(block.data(), block.size()));
  EXPECT_EQ(view.sectionCount(), 2u);
  EXPECT_EQ(view.SectionOffset(1), 0u);
  EXPECT_FALSE(view.Section(1));
  EXPECT_EQ(block.size(), 50u + 6 + 8 + 8);
  EXPECT_EQ(block[0], 0);  // list index 0
  for (size_t at = 14; at < 42; ++at) EXPECT_EQ(block[at], 0) << at;  // type counts
}

TEST_F(ConstraintBlockTest, NoConstraintsAndBadArguments) {
  Parse("*ModelName: \"x\"\n");
  const std::vector<uint8_t> block = Compile();
  ConstraintBlockView view;
  ASSERT_TRUE(view.Open(block.data(), block.size()));
  EXPECT_EQ(block.size(), 50u);
  EXPECT_EQ(view.SectionOffset(0), 0u);
  EXPECT_EQ(view.SectionOffset(1), 0u);

  // One byte less than the bare header: the call still returns the size it needs.
  uint8_t small[49];
  EXPECT_EQ(settings_.WriteConstraintBlock(IdStub::Identify, &ids_, small, sizeof small), 50u);
  EXPECT_EQ(settings_.WriteConstraintBlock(nullptr, &ids_, nullptr, 0), 0u);
  EXPECT_EQ(settings_.WriteConstraintBlock(IdStub::Identify, nullptr, nullptr, 0), 0u);
}

// The two lines need 50 + 6 + 16 + 8 = 80 bytes, so a limit of 60 ends inside the first line. The
// caller learns of it from a result above the limit; nothing past the limit is touched, and what
// lies before it does not open as a block.
TEST_F(ConstraintBlockTest, ShortBufferNeverReceivesABlock) {
  Parse(
      "*UIConstraints: *A a *B b\n"
      "*UIConstraints: *C c *D d\n");
  const uint32_t sized = settings_.WriteConstraintBlock(IdStub::Identify, &ids_, nullptr, 0);
  std::vector<uint8_t> buffer(sized, 0xEE);
  EXPECT_GT(settings_.WriteConstraintBlock(IdStub::Identify, &ids_, buffer.data(), 60), 60u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 60, buffer.end()), std::vector<uint8_t>(sized - 60, 0xEE));
  ConstraintBlockView view;
  EXPECT_FALSE(view.Open(buffer.data(), 60));
}

}  // namespace
}  // namespace PPDParser
