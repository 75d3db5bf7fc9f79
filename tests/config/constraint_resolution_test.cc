// Constraint resolution over real descriptions: the rules that end up in the resolved
// forest and in the two page-size blocks.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/constraint_resolution.h"
#include "ppd/settings.h"
#include "tests/config/config_fixture.h"

namespace config_test {
namespace {

using Lines = std::vector<std::string>;

struct Resolved {
  Lines forest;
  Lines pageSize;   // block 11
  Lines printSize;  // block 12
};

// Builds a configuration over the base description followed by extra lines and resolves
// its constraints once more, to look at the forest that Build resolved.
Resolved Resolve(const std::string& extra) {
  ScratchDir dir;
  const std::string ppd =
      dir.Write("c.ppd", bidi_test::ReadDataFile("config/constraints_base.ppd") + extra);
  TestConfig test(ppd);
  EXPECT_EQ(test.cfg->Build(), 1);
  PPDParser::CPPDSettings settings(&test.files);
  EXPECT_NE(settings.Parse(test.path.c_str()), 0);
  settings.BuildEntries();
  model::ConstraintForest forest;
  EXPECT_EQ(config::ResolveConstraints(*test.cfg, settings, forest), 1);
  return {ForestText(*test.cfg, forest), PageBlockText(*test.cfg, config::kPageSizeBlock),
          PageBlockText(*test.cfg, config::kPrintSizeBlock)};
}

struct Case {
  const char* name;
  const char* lines;
  Lines forest;
};

TEST(ConstraintResolution, RulesEndAsRealOptionsOfRealKeys) {
  const Case cases[] = {
      {"one pair", "*UIConstraints: *Duplex DuplexNoTumble *MediaType Transparency\n",
       {"*Duplex DuplexNoTumble -> *MediaType Transparency"}},
      {"second option left out covers every media type and is dropped",
       "*UIConstraints: *InputSlot Manual *MediaType\n",
       {}},
      {"both directions: the default media type is left out",
       "*UIConstraints: *InputSlot Manual *MediaType\n"
       "*UIConstraints: *MediaType *InputSlot Manual\n",
       {"*MediaType Transparency -> *InputSlot Manual",
        "*MediaType Labels -> *InputSlot Manual"}},
      {"an option the key lacks widens the rule; the off option is left out",
       "*UIConstraints: *Duplex Sideways *MediaType Labels\n",
       {"*Duplex DuplexNoTumble -> *MediaType Labels",
        "*Duplex DuplexTumble -> *MediaType Labels"}},
      {"one word", "*UIConstraints: *Duplex\n", {}},
      {"first word not a key", "*UIConstraints: *Stapler On *Duplex DuplexTumble\n", {}},
      {"second key unknown", "*UIConstraints: *Duplex DuplexTumble *Stapler On\n", {}},
      {"non-UI section alone",
       "*NonUIConstraints: *Duplex DuplexTumble *MediaType Labels\n",
       {"*Duplex DuplexTumble -> *MediaType Labels"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resolved resolved = Resolve(c.lines);
    // Entries order by slot; compare as sets of lines.
    EXPECT_THAT(resolved.forest, ::testing::UnorderedElementsAreArray(c.forest));
    // Without print or page sizes both blocks hold the forest as it is.
    EXPECT_THAT(resolved.pageSize, ::testing::UnorderedElementsAreArray(c.forest));
    EXPECT_THAT(resolved.printSize, ::testing::UnorderedElementsAreArray(c.forest));
  }
}

TEST(ConstraintResolution, PageSizeBlocksRenameTheSizeKeys) {
  const Resolved resolved = Resolve("*UIConstraints: *QDPrintSize A4 *Duplex DuplexTumble\n");
  EXPECT_THAT(resolved.forest, ::testing::ElementsAre("*QDPrintSize A4 -> *Duplex DuplexTumble"));
  // The option keeps its slot: the same pool string A4.
  EXPECT_THAT(resolved.pageSize, ::testing::ElementsAre("*PageSize A4 -> *Duplex DuplexTumble"));
  // *PageSize is not among the keys, so nothing is renamed.
  EXPECT_THAT(resolved.printSize, ::testing::ElementsAreArray(resolved.forest));
}

TEST(ConstraintResolution, EmptyForestGivesAnEmptyRecord) {
  ScratchDir dir;
  TestConfig test(dir.Write("c.ppd", bidi_test::ReadDataFile("config/constraints_base.ppd")));
  ASSERT_EQ(test.cfg->Build(), 1);
  for (int index : {config::kPageSizeBlock, config::kPrintSizeBlock}) {
    ASSERT_EQ(test.cfg->blockSize(index), 52u);  // 46 + type and count
    const uint8_t* block = test.cfg->block(index);
    EXPECT_EQ(block[2], 42);
    EXPECT_EQ(block[6], 52);
    EXPECT_EQ(block[10], 1);
    EXPECT_EQ(block[42], 46);
    EXPECT_EQ(block[46], 11);
    EXPECT_EQ(block[48], 0);
  }
}

TEST(ConstraintResolution, DamagedConstraintBlockAddsWhatItCanAndFails) {
  ScratchDir dir;
  TestConfig test(dir.Write("c.ppd", bidi_test::ReadDataFile("config/constraints_base.ppd")));
  ASSERT_EQ(test.cfg->Build(), 1);
  const config::ConstraintResolution resolution(*test.cfg);
  config::ConstraintResolution::Rules rules;
  // A header whose section table lies outside the block.
  uint8_t block[50] = {0, 0, 200, 0, 0, 0, 50, 0, 0, 0, 2};
  EXPECT_FALSE(resolution.ReadConstraintBlock(block, sizeof block, rules));
  // A section offset past the end.
  block[2] = 42;
  block[42] = 60;
  EXPECT_FALSE(resolution.ReadConstraintBlock(block, sizeof block, rules));
  EXPECT_TRUE(rules.empty());
}

}  // namespace
}  // namespace config_test
