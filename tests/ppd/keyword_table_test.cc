/*
 * Pins the keyword table from two sides: the raw rows with their codes, and the answers
 * CPPDStmtInfo gives for a keyword. Lookup returns a pointer into the same array that
 * KeywordTable() hands out, so the tests can compare addresses as well as contents. A keyword
 * matches only as a whole, leading asterisk included, and an unknown one gives null.
 */
#include "ppd/keyword_table.h"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace PPDParser {
namespace {

// Folds ASCII letters only, as the lookup does, and leaves the asterisk, digits and punctuation
// alone. The text is taken by value, so the caller's keyword stays as written for the next check.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
  }
  return text;
}

std::u16string Upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = c - u'a' + u'A';
  }
  return text;
}

TEST(KeywordTable, HasItsRowsCodesAndEmptyTail) {
  const KeywordInfo* table = KeywordTable();
  std::set<int32_t> codes;
  int keywords = 0;
  for (int i = 0; i < kKeywordTableRows; ++i) {
    if (table[i].keyword[0] == u'\0') {
      EXPECT_GE(i, kKeywordTableRows - 3) << "empty rows stand at the end";
      continue;
    }
    ++keywords;
    codes.insert(table[i].code);
    if (i < 253) {
      EXPECT_EQ(table[i].code, i + 1) << "codes 1 to 253 follow the table";
    }
  }
  // Rows 0 to 252 use codes 1 to 253, which leaves 12 keywords for the codes from 254 up. Those
  // codes have gaps and some are shared: *KVRRange and *Range are both 258, so a code does not
  // identify a row.
  EXPECT_EQ(keywords, 265);
  for (int32_t unused : {255, 256, 262, 263, 264, 265}) EXPECT_EQ(codes.count(unused), 0u) << unused;
  EXPECT_EQ(*codes.begin(), 1);
  EXPECT_EQ(*codes.rbegin(), 267);
}

// Every keyword is found as written, in lower case and in upper case, and only its own
// row answers.
TEST(CPPDStmtInfo, FindsEveryKeywordWithoutRegardToCase) {
  CPPDStmtInfo info;
  const KeywordInfo* table = KeywordTable();
  for (int i = 0; i < kKeywordTableRows; ++i) {
    std::u16string keyword = table[i].keyword;
    if (keyword.empty()) continue;
    // Comparing addresses proves more than comparing codes: two rows whose keywords differ only in
    // case could not both pass.
    EXPECT_EQ(info.Lookup(keyword), &table[i]) << i;
    EXPECT_EQ(info.Lookup(Lower(keyword)), &table[i]) << i;
    EXPECT_EQ(info.Lookup(Upper(keyword)), &table[i]) << i;
  }
}

TEST(CPPDStmtInfo, RowsCarryTheirProperties) {
  CPPDStmtInfo info;
  struct Case {
    std::u16string keyword;
    KeywordInfo expected;
  } cases[] = {
      {u"*PPD-Adobe", {u"", 1, 2, 3, 0, 0}},      {u"*OpenUI", {u"", 2, 1, 2, 1, 5}},
      {u"*Include", {u"", 13, 1, 3, 0, 0}},       {u"*End", {u"", 14, 1, 1, 0, 0}},
      {u"*LanguageVersion", {u"", 18, 2, 2, 0, 0}}, {u"*PageSize", {u"", 109, 2, 5, 1, 0}},
      {u"*InstalledMemory", {u"", 43, 0, 5, 1, 2}}, {u"*?InstalledMemory", {u"", 45, 0, 3, 0, 2}},
      {u"*InputSlot", {u"", 103, 0, 5, 1, 5}},    {u"*DefaultDuplex", {u"", 156, 0, 2, 0, 5}},
      {u"*SymbolValue", {u"", 246, 1, 5, 1, 0}},  {u"*SymbolEnd", {u"", 247, 1, 2, 0, 0}},
      {u"*KVRGroup", {u"", 254, 1, 6, 0, 7}},     {u"*QDShortcut", {u"", 257, 1, 6, 0, 0}},
      {u"*KVRRange", {u"", 258, 1, 7, 1, 6}},     {u"*Range", {u"", 258, 1, 7, 1, 0}},
      {u"*KVRFloatRange", {u"", 260, 1, 7, 1, 6}}, {u"*KVRJobNote", {u"", 261, 1, 2, 1, 6}},
      {u"*JobNote", {u"", 261, 1, 2, 1, 0}},      {u"*StringSoup", {u"", 266, 1, 2, 1, 0}},
      {u"*MixedMedia", {u"", 267, 1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    // The keyword inside the expected row is not compared; the name to look up and check is the
    // one beside it.
    const KeywordInfo* row = info.Lookup(c.keyword);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::u16string(row->keyword), c.keyword);
    EXPECT_EQ(row->code, c.expected.code);
    EXPECT_EQ(row->category, c.expected.category);
    EXPECT_EQ(row->expectedType, c.expected.expectedType);
    EXPECT_EQ(row->takesOption, c.expected.takesOption);
    EXPECT_EQ(row->list, c.expected.list);
  }
}

TEST(CPPDStmtInfo, UnknownAndEmptyKeywordsHaveNoRow) {
  CPPDStmtInfo info;
  // Near misses: no asterisk, a trailing space, one letter short, one letter too many, and a
  // full-width asterisk (U+FF0A) in place of the ASCII one.
  for (std::u16string keyword : {u"", u"*", u"PageSize", u"*PageSize ", u"*PageSiz", u"*PageSizes",
                                 u"*%PageSize", u"*Default", u"\uFF0APageSize"}) {
    EXPECT_EQ(info.Lookup(keyword), nullptr);
  }
}

// Letters fold only in ASCII: a non-ASCII letter does not equal its other case.
TEST(CompareKeywordsNoCase, FoldsAsciiLettersOnly) {
  EXPECT_EQ(CompareKeywordsNoCase(u"*ABC", u"*abc"), 0);
  EXPECT_LT(CompareKeywordsNoCase(u"*a", u"*ab"), 0);
  EXPECT_NE(CompareKeywordsNoCase(u"*\u00C4", u"*\u00E4"), 0);
}

TEST(CPPDStmtInfo, ConcurrentFirstLookupsAgree) {
  std::vector<std::thread> threads;
  std::vector<const KeywordInfo*> found(8);
  for (int i = 0; i < 8; ++i) {
    // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed. The
    // CPPDStmtInfo is a temporary, so the row it returns must outlive it to be read after the
    // join.
    threads.emplace_back([&found, i] { found[i] = CPPDStmtInfo().Lookup(u"*duplex"); });
  }
  for (std::thread& t : threads) t.join();
  for (const KeywordInfo* row : found) {
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->code, 155);
  }
}

}  // namespace
}  // namespace PPDParser
