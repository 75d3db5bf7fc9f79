#include "ppd/statement_text_writer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppd/statement.h"

namespace PPDParser {
namespace {

using Texts = std::array<std::u16string, kStatementFieldCount>;

Texts TextsOf(const PPDStatement& s) {
  return {std::u16string(s.keyword), std::u16string(s.leadBase), std::u16string(s.option),
          std::u16string(s.optionText), std::u16string(s.value), std::u16string(s.valueText)};
}

// Every text ends in a NUL right after its last unit (identify functions are given
// c_str()), and the texts that are not empty lie behind the statement, in field order,
// none over another.
void ExpectLaidOut(const PPDStatement& s) {
  const char16_t* next = reinterpret_cast<const char16_t*>(&s + 1);
  for (const StatementText* text : {&s.keyword, &s.leadBase, &s.option, &s.optionText, &s.value, &s.valueText}) {
    EXPECT_EQ(text->c_str()[text->size()], u'\0');
    if (text->empty()) continue;
    EXPECT_GE(text->data(), next);
    next = text->data() + text->size() + 1;
  }
}

struct Step {
  bool append;
  StatementField field;
  std::u16string text;
};

TEST(StatementTextWriter, LaterWritesReplaceWhatTheyPassOver) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Texts expected;
  } cases[] = {
      {"fields in order, some skipped",
       {{false, SF_KEYWORD, u"*PageSize"}, {false, SF_OPTION, u"A4"}, {false, SF_VALUE, u"x"}},
       {u"*PageSize", u"", u"A4", u"", u"x", u""}},
      {"appends to the last field",
       {{false, SF_KEYWORD, u"*K"}, {true, SF_VALUE, u"ab"}, {true, SF_VALUE, u""}, {true, SF_VALUE, u"cd"}},
       {u"*K", u"", u"", u"", u"abcd", u""}},
      {"setting a field drops the later ones",
       {{false, SF_KEYWORD, u"*K"}, {false, SF_OPTION, u"o"}, {false, SF_VALUE, u"v"},
        {false, SF_VALUE_TEXT, u"t"}, {false, SF_VALUE, u""}},
       {u"*K", u"", u"o", u"", u"", u""}},
      {"setting an earlier field drops the later ones",
       {{false, SF_KEYWORD, u"*K"}, {false, SF_VALUE, u"v"}, {false, SF_OPTION, u"o2"}},
       {u"*K", u"", u"o2", u"", u"", u""}},
      {"appending to an earlier field drops the later ones",
       {{false, SF_KEYWORD, u"*K"}, {false, SF_OPTION, u"o"}, {false, SF_VALUE, u"v"}, {true, SF_OPTION, u"p"}},
       {u"*K", u"", u"op", u"", u"", u""}},
      {"empty texts between written ones",
       {{false, SF_KEYWORD, u""}, {false, SF_LEAD_BASE, u"*B"}, {false, SF_OPTION, u""},
        {false, SF_OPTION_TEXT, u"t"}, {true, SF_VALUE_TEXT, u"vt"}},
       {u"", u"*B", u"", u"t", u"", u"vt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementTextWriter writer;
    for (const Step& step : c.steps) {
      if (step.append) {
        writer.Append(step.field, step.text);
      } else {
        writer.Set(step.field, step.text);
      }
    }
    for (int f = 0; f < kStatementFieldCount; ++f) {
      EXPECT_EQ(writer.Text(static_cast<StatementField>(f)), c.expected[f]) << f;
    }
    StatementHead head;
    head.sourceLine = 7;
    std::unique_ptr<PPDStatement> statement = writer.Finish(head);
    EXPECT_EQ(statement->sourceLine, 7);
    EXPECT_EQ(TextsOf(*statement), c.expected);
    ExpectLaidOut(*statement);
  }
}

// A value over many lines outgrows the writer's inline room: the texts written before it
// move with it, and one writer then serves the next statement from empty, the first
// statement keeping its texts.
TEST(StatementTextWriter, TextsOutgrowingOneLineKeepTheirStatement) {
  StatementTextWriter writer;
  std::u16string value;
  writer.Set(SF_KEYWORD, u"*OpenUI");
  writer.Set(SF_OPTION, u"*Option");
  writer.Set(SF_OPTION_TEXT, u"Translation");
  for (int line = 0; line < 60; ++line) {
    const std::u16string piece(90, static_cast<char16_t>(u'a' + line % 26));
    writer.Append(SF_VALUE, piece + u"\r\n");
    value += piece + u"\r\n";
  }
  writer.Set(SF_VALUE_TEXT, u"vt");
  std::unique_ptr<PPDStatement> first = writer.Finish(StatementHead());

  writer.Set(SF_KEYWORD, u"*Next");
  std::unique_ptr<PPDStatement> second = writer.Finish(StatementHead());

  EXPECT_EQ(TextsOf(*first), (Texts{u"*OpenUI", u"", u"*Option", u"Translation", value, u"vt"}));
  ExpectLaidOut(*first);
  EXPECT_EQ(TextsOf(*second), (Texts{u"*Next", u"", u"", u"", u"", u""}));
  ExpectLaidOut(*second);
}

}  // namespace
}  // namespace PPDParser
