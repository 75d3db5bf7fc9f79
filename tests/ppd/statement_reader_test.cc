/*
 * Checks how ReadStatement turns the lines of a PPD byte stream into statements, and how
 * MakeStatement splits a keyword into its lead and its base. Input goes from a string into Reader,
 * which owns the bytes and the stream over them, so successive calls go on from the position the
 * last one left. ReadOne wraps this for inputs with one statement, and the larger tests loop over
 * tables of input and expected fields. Result 1 does not promise a statement: comments, dropped
 * statements and overlong lines give it with a null pointer, so the tests also look at the
 * statement, the note or the stream status.
 */
#include "ppd/statement_reader.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppd/mem_io.h"

namespace PPDParser {
namespace {

// Turns UTF-16 text into something a failure message can print on one line. Characters from 0x80
// up are written with their code unit in decimal, so U+20AC appears as <U+8364>.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'\r') {
      out += "\\r";
    } else if (c == u'\n') {
      out += "\\n";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "<U+" + std::to_string(c) + ">";
    }
  }
  return out;
}

// The two members have to be read together: 0 means the statement failed, while 1 with a null
// statement means the call succeeded but kept nothing.
struct Outcome {
  int result;
  std::unique_ptr<PPDStatement> statement;
};

// Reads statements from `bytes` until the stream has no more lines.
class Reader {
 public:
  // The stream gets a pointer into bytes_, not the caller's string, so a temporary may be passed
  // in. Empty input becomes a null pointer with size 0.
  explicit Reader(std::string bytes, int codePage = 1252)
      : bytes_(bytes.begin(), bytes.end()),
        stream_(bytes_.empty() ? nullptr : bytes_.data(), static_cast<uint32_t>(bytes_.size())),
        codePage_(codePage) {}

  Outcome Next() {
    Outcome outcome;
    outcome.result = ReadStatement(stream_, codePage_, &outcome.statement);
    return outcome;
  }

  // Shares its position with Next(), so a test can call ReadStatement itself when it wants a
  // ReadNote and then go on with Next(). It also gives access to the status left by the last read.
  CBaseIO& stream() { return stream_; }

 private:
  // Must stay declared before stream_: members are initialised in declaration order, and stream_
  // is built from this vector's data pointer and size.
  std::vector<uint8_t> bytes_;
  CMemIO stream_;
  int codePage_;
};

// The first statement of a one-statement input.
std::unique_ptr<PPDStatement> ReadOne(const std::string& line, int codePage = 1252) {
  Reader reader(line, codePage);
  Outcome outcome = reader.Next();
  // Not fatal, because gtest's ASSERT macros can't be used in a function that returns a value.
  // Callers therefore check the pointer with ASSERT_NE before they use it.
  EXPECT_EQ(outcome.result, 1) << line;
  // The move has to be spelled out, since a member of a local is not moved implicitly and a
  // unique_ptr can't be copied. Callers read the statement after the Reader and its bytes are
  // gone, so its texts must not point into the input.
  return std::move(outcome.statement);
}

// One input line with the fields expected from it. For "*%KVRUI_DefaultDuplex: None" the
// comment-style lead-in is gone from keyword (*DefaultDuplex), and baseKeyword loses the Default
// as well (*Duplex).
struct StatementCase {
  const char* line;
  std::u16string keyword;
  std::u16string baseKeyword;
  int32_t leadKind;
  int32_t listIndex;
  std::u16string option;
  std::u16string optionText;
  std::u16string value;
  std::u16string valueText;
  // Tells a missing value from a blank one: "*Foo bar:" directly before the line end is VT_NONE,
  // the same line with a blank after the colon is VT_EMPTY.
  int32_t valueType;
  // Counts pieces read, not text found: a closed pair of quotes with nothing inside counts 1, a
  // line without a value 0, and a range's head adds one to the lines of its quoted part.
  int32_t valueLines;
};

// The hexadecimal rows at the end are easiest to follow digit by digit. In "<4_1g4>" characters
// that are no hex digits are passed over, leaving 4, 1, 4; the first two make 0x41, "A", and the
// odd last digit is dropped. In "a<4100_42>b" the zero byte cuts the run short, so 0x42 is lost,
// but the text behind the run still follows: "aAb". A run without its ">" still decodes, as "<41"
// gives "A".
const StatementCase kStatementCases[] = {
    // Keyword, option with translation, string value.
    {"*OpenUI *PageSize/Page Size: PickOne\r\n", u"*OpenUI", u"*OpenUI", PK_NONE, 5, u"*PageSize",
     u"Page Size", u"PickOne", u"", VT_STRING, 1},
    // Quoted: an invocation with an option, a plain quoted value without, and a query.
    {"*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n", u"*PageSize", u"*PageSize",
     PK_NONE, 0, u"A4", u"A4", u"<</PageSize[595 842]>>setpagedevice", u"", VT_INVOCATION, 1},
    {"*PPD-Adobe: \"4.3\"\n", u"*PPD-Adobe", u"*PPD-Adobe", PK_NONE, 0, u"", u"", u"4.3", u"",
     VT_QUOTED, 1},
    {"*?PageSize: \"save currentpagedevice\"\n", u"*?PageSize", u"*PageSize", PK_QUERY, 0, u"",
     u"", u"save currentpagedevice", u"", VT_INVOCATION, 1},
    {"*Foo: \"\"\n", u"*Foo", u"*Foo", PK_NONE, 0, u"", u"", u"", u"", VT_QUOTED, 1},
    {"*Foo: \"x\" /the x \n", u"*Foo", u"*Foo", PK_NONE, 0, u"", u"", u"x", u"the x ", VT_QUOTED, 1},
    // Lead-ins of the keyword, recognised only as written.
    {"*DefaultPageSize: A4\n", u"*DefaultPageSize", u"*PageSize", PK_DEFAULT, 0, u"", u"", u"A4",
     u"", VT_STRING, 1},
    {"*ParamCustomPageSize Width: 1 points 0 1000\n", u"*ParamCustomPageSize",
     u"*CustomPageSize", PK_PARAM, 0, u"Width", u"", u"1 points 0 1000", u"", VT_STRING, 1},
    {"*defaultPageSize: A4\n", u"*defaultPageSize", u"*defaultPageSize", PK_NONE, 0, u"", u"",
     u"A4", u"", VT_STRING, 1},
    // No value, empty value, no colon behind an option.
    {"*End\n", u"*End", u"*End", PK_NONE, 0, u"", u"", u"", u"", VT_NONE, 0},
    {"*End", u"*End", u"*End", PK_NONE, 0, u"", u"", u"", u"", VT_NONE, 0},
    {"*Foo:  \t \n", u"*Foo", u"*Foo", PK_NONE, 0, u"", u"", u"", u"", VT_EMPTY, 0},
    {"*Foo bar baz\n", u"*Foo", u"*Foo", PK_NONE, 0, u"", u"", u"", u"", VT_EMPTY, 0},
    {"*Foo bar/Bar text\n", u"*Foo", u"*Foo", PK_NONE, 0, u"", u"", u"", u"", VT_EMPTY, 0},
    {"*Foo bar:\r\n", u"*Foo", u"*Foo", PK_NONE, 0, u"bar", u"", u"", u"", VT_NONE, 0},
    {"*Foo bar: \r\n", u"*Foo", u"*Foo", PK_NONE, 0, u"bar", u"", u"", u"", VT_EMPTY, 0},
    {"*Foo\tbar:baz", u"*Foo", u"*Foo", PK_NONE, 0, u"bar", u"", u"baz", u"", VT_STRING, 1},
    // Symbol and string values keep their blanks.
    {"*Foo: ^SymbolName \n", u"*Foo", u"*Foo", PK_NONE, 0, u"", u"", u"SymbolName ", u"",
     VT_SYMBOL, 1},
    {"*Foo: text /trans \n", u"*Foo", u"*Foo", PK_NONE, 0, u"", u"", u"text ", u"trans ", VT_STRING, 1},
    {"*Foo opt/ Opt : v", u"*Foo", u"*Foo", PK_NONE, 0, u"opt", u" Opt ", u"v", u"", VT_STRING, 1},
    // Comment-style lead-ins.
    {"*%KVRNONUI_Booklet True: \"x\"\n", u"*Booklet", u"*Booklet", PK_NONE, 7, u"True", u"", u"x",
     u"", VT_INVOCATION, 1},
    {"*%Booklet: True\n", u"*Booklet", u"*Booklet", PK_NONE, 7, u"", u"", u"True", u"", VT_STRING, 1},
    {"*%KVRUI_Duplex None: \"\"\n", u"*Duplex", u"*Duplex", PK_NONE, 5, u"None", u"", u"", u"",
     VT_INVOCATION, 1},
    {"*%KVRUI_DefaultDuplex: None\n", u"*DefaultDuplex", u"*Duplex", PK_DEFAULT, 5, u"", u"",
     u"None", u"", VT_STRING, 1},
    {"*%PS_DefaultFoo: Bar\n", u"*DefaultFoo", u"*Foo", PK_DEFAULT, 4, u"", u"", u"Bar", u"",
     VT_STRING, 1},
    {"*%DM_Foo: Bar\n", u"*Foo", u"*Foo", PK_NONE, 4, u"", u"", u"Bar", u"", VT_STRING, 1},
    {"*%Range Scale: (25;400;1;100;0): \"x\"\n", u"*Range", u"*Range", PK_NONE, 0, u"Scale", u"",
     u"(25;400;1;100;0):x", u"", VT_RANGE, 2},
    {"*%MixedMedia Tray: 3;4: \"q\"\n", u"*MixedMedia", u"*MixedMedia", PK_NONE, 0, u"Tray", u"",
     u"3;4: \"q\"", u"", VT_STRING, 1},
    // Ranges: a quoted remainder follows the head (one value piece for the head, one per
    // quoted line); a string replaces it; no second colon keeps the head with its first
    // line-end character.
    {"*KVRRange Scale/Scale: (25;400;1;100;0): \"/s exch def\"\r\n", u"*KVRRange", u"*KVRRange",
     PK_NONE, 6, u"Scale", u"Scale", u"(25;400;1;100;0):/s exch def", u"", VT_RANGE, 2},
    {"*KVRRange Scale: (1;2): Foo\n", u"*KVRRange", u"*KVRRange", PK_NONE, 6, u"Scale", u"", u"Foo",
     u"", VT_STRING, 1},
    {"*KVRRange Scale: (1;2)\r\n", u"*KVRRange", u"*KVRRange", PK_NONE, 6, u"Scale", u"",
     u"(1;2)\r", u"", VT_EMPTY, 1},
    {"*KVRRange Scale: (1;2):  \n", u"*KVRRange", u"*KVRRange", PK_NONE, 6, u"Scale", u"", u"(1;2):",
     u"", VT_EMPTY, 1},
    {"*FloatRange: (1;2): \"c\"\n", u"*FloatRange", u"*FloatRange", PK_NONE, 0, u"", u"", u"(1;2):c",
     u"", VT_QUOTED, 2},
    // Raw values: the rest of the line, leading blanks included.
    {"*KVRKey:  a \"b\" c\r\n", u"*KVRKey", u"*KVRKey", PK_NONE, 0, u"", u"", u"  a \"b\" c", u"",
     VT_RAW, 1},
    {"*QDShortcut Name: x/y\n", u"*QDShortcut", u"*QDShortcut", PK_NONE, 0, u"", u"", u"Name: x/y",
     u"", VT_RAW, 1},
    {"*KVRGroup\n", u"*KVRGroup", u"*KVRGroup", PK_NONE, 7, u"", u"", u"", u"", VT_RAW, 1},
    // Hexadecimal runs in options and their translations, not in values.
    {"*Foo <4849>x/<41>B: \"<41>\"\n", u"*Foo", u"*Foo", PK_NONE, 0, u"HIx", u"AB", u"<41>", u"",
     VT_INVOCATION, 1},
    {"*Foo <4_1g4>/<414>: x\n", u"*Foo", u"*Foo", PK_NONE, 0, u"A", u"A", u"x", u"", VT_STRING, 1},
    {"*Foo a<4100_42>b/<41: x\n", u"*Foo", u"*Foo", PK_NONE, 0, u"aAb", u"A", u"x", u"", VT_STRING, 1},
    {"*Foo <>x/<80>: x\n", u"*Foo", u"*Foo", PK_NONE, 0, u"x", u"\u20AC", u"x", u"", VT_STRING, 1},
};

TEST(ReadStatement, ParsesStatementForms) {
  for (const StatementCase& c : kStatementCases) {
    SCOPED_TRACE(c.line);
    std::unique_ptr<PPDStatement> s = ReadOne(c.line);
    // A fatal check leaves the whole test, so rows after one that yields no statement are not run.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Narrow(s->keyword), Narrow(c.keyword));
    EXPECT_EQ(Narrow(std::u16string(s->baseKeyword())), Narrow(c.baseKeyword));
    EXPECT_EQ(s->leadKind, c.leadKind);
    EXPECT_EQ(s->listIndex, c.listIndex);
    EXPECT_EQ(Narrow(s->option), Narrow(c.option));
    EXPECT_EQ(Narrow(s->optionText), Narrow(c.optionText));
    EXPECT_EQ(Narrow(s->value), Narrow(c.value));
    EXPECT_EQ(Narrow(s->valueText), Narrow(c.valueText));
    EXPECT_EQ(s->valueType, c.valueType);
    EXPECT_EQ(s->valueLines, c.valueLines);
    EXPECT_EQ(s->status, ST_OK);
    // Each row gets a stream of its own, so its statement starts at byte 0.
    EXPECT_EQ(s->sourceOffset, 0);
  }
}

TEST(ReadStatement, LooksKeywordsUpWithoutRegardToCase) {
  std::unique_ptr<PPDStatement> s = ReadOne("*pagesize A4: \"x\"\n");
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->info, nullptr);
  // The row found holds the table's spelling, while the statement keeps the spelling of the input.
  // Only the lookup ignores case; a lead such as Default does not, as the "*defaultPageSize" row
  // above shows.
  EXPECT_EQ(std::u16string(s->info->keyword), u"*PageSize");
  EXPECT_EQ(s->keyword, u"*pagesize");

  s = ReadOne("*NotAKeyword: x\n");
  ASSERT_NE(s, nullptr);
  // A keyword without a row still makes a statement, so code that uses info has to allow for null.
  EXPECT_EQ(s->info, nullptr);
}

// Lines that hold nothing to keep give result 1 without a statement.
TEST(ReadStatement, SkipsLinesThatAreNoStatements) {
  // The star must be the first character of the line, hence " *Indented". After "*%" comes a
  // blank, a tab or the end here; "*%Booklet: True" in the table above has none of these and is
  // read as a statement. The inputs without a line end cover a last line cut off by the end of the
  // data.
  const char* lines[] = {"*% a comment\n", "*%\tcomment\n", "*%\r\n", "*%", "plain text\n",
                         " *Indented: x\n", "*\n", "\n", "\r\n", "*"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Reader reader(line);
    Outcome outcome = reader.Next();
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.statement, nullptr);
  }
}

TEST(ReadStatement, QuotedValueSpansLinesAndKeepsTheirEnds) {
  const std::string text = "*Foo: \"line1\r\n  line2\nline3\" /tr\r\n*Next: x\n";
  Reader reader(text);
  Outcome first = reader.Next();
  ASSERT_EQ(first.result, 1);
  ASSERT_NE(first.statement, nullptr);
  // Each line end is kept in the form it had, CR LF or LF, and the blanks that begin the second
  // line stay too.
  EXPECT_EQ(first.statement->value, u"line1\r\n  line2\nline3");
  EXPECT_EQ(first.statement->valueLines, 3);
  EXPECT_EQ(first.statement->valueText, u"tr");
  EXPECT_EQ(first.statement->valueType, VT_QUOTED);

  Outcome second = reader.Next();
  ASSERT_NE(second.statement, nullptr);
  EXPECT_EQ(second.statement->keyword, u"*Next");
  // Offsets count raw bytes, CRs and the quoted lines included: *Next starts at byte 34.
  EXPECT_EQ(second.statement->sourceOffset, static_cast<int32_t>(text.find("*Next")));
}

TEST(ReadStatement, RangeWithMultiLineInvocationCountsTheHead) {
  Reader reader("*KVRRange Scale: (1;2;3;4;5): \"a\nb\"\n");
  Outcome outcome = reader.Next();
  ASSERT_NE(outcome.statement, nullptr);
  EXPECT_EQ(outcome.statement->value, u"(1;2;3;4;5):a\nb");
  EXPECT_EQ(outcome.statement->valueType, VT_RANGE);
  // One piece for the head plus two quoted lines. The head is joined to the quoted text by a
  // single colon, without the blank that follows it in the input.
  EXPECT_EQ(outcome.statement->valueLines, 3);
}

// A quoted value over more lines than one line's worth of texts: the texts read before it
// (keyword, option, translation, a range's head) and its translation stay as read, each
// ending in a NUL where identify functions take it.
TEST(ReadStatement, TextsOfAValueOverManyLinesStayWhole) {
  std::string lines;
  // Each line has 150 characters, which keeps even the first one, with keyword and option in
  // front, well below the length rejected as too long. The value comes to 40 * 152 + 3 = 6083
  // characters.
  for (int i = 0; i < 40; ++i) lines += std::string(150, static_cast<char>('a' + i % 26)) + "\r\n";
  lines += "end";
  const std::u16string value(lines.begin(), lines.end());
  struct Case {
    std::string text;
    std::u16string keyword, option, optionText, value, valueText;
  } cases[] = {
      {"*OpenUI <41>Opt/Trans<42>: \"" + lines + "\" /vt\n", u"*OpenUI", u"AOpt", u"TransB", value, u"vt"},
      {"*DefaultFoo: \"" + lines + "\"\n", u"*DefaultFoo", u"", u"", value, u""},
      {"*KVRRange Scale: (1;2;3;4;5): \"" + lines + "\"\n", u"*KVRRange", u"Scale", u"", u"(1;2;3;4;5):" + value,
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::unique_ptr<PPDStatement> s = ReadOne(c.text);
    ASSERT_NE(s, nullptr);
    // Forty full lines and the closing "end" make 41; the range's head is one more.
    EXPECT_EQ(s->valueLines, c.keyword == u"*KVRRange" ? 42 : 41);
    const std::pair<const StatementText*, const std::u16string*> texts[] = {
        {&s->keyword, &c.keyword}, {&s->option, &c.option},        {&s->optionText, &c.optionText},
        {&s->value, &c.value},     {&s->valueText, &c.valueText},
    };
    for (const auto& [text, expected] : texts) {
      EXPECT_EQ(Narrow(*text), Narrow(*expected));
      // The comparison above goes by the stored length, this one by the terminator: building from
      // c_str() stops at the first NUL, so a missing or misplaced one shows up here.
      EXPECT_EQ(std::u16string(text->c_str()), *expected);
    }
  }
}

// Text behind a quote closed on the statement's first line costs that statement at
// most: a keyword that expects a string value (or has no row) reads the value again as a
// string value, one that expects a quoted form is dropped; reading goes on either way.
TEST(ReadStatement, FieldsOfEveryLengthEndWhereTheirStopIs) {
  // Each field ends at the first of its stops wherever that falls in the line, and at the
  // line end when it has none; the lengths run over several blocks of the scans.
  for (size_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    // Every field has its own letter, so a field that runs past its stop or ends early is visible
    // in the failure text. At n = 40 the first input is 206 characters without its line end, still
    // short enough to be read as a line.
    const std::string k(n, 'k'), o(n, 'o'), t(n, 't'), v(n, 'v');
    std::unique_ptr<PPDStatement> s = ReadOne("*" + k + " " + o + "/" + t + ": " + v + "/" + t + "\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Narrow(s->keyword), "*" + k);
    EXPECT_EQ(Narrow(s->option), o);
    EXPECT_EQ(Narrow(s->optionText), t);
    EXPECT_EQ(Narrow(s->value), v);
    EXPECT_EQ(Narrow(s->valueText), t);

    // Covers a tab before the value and a blank behind the closing quote. Blanks there are
    // accepted, unlike other text that isn't a translation.
    s = ReadOne("*" + k + ":\t\"" + v + "\r\n" + v + "\" \r\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Narrow(s->keyword), "*" + k);
    const std::string lines = v + "\r\n" + v;
    EXPECT_EQ(s->value, std::u16string(lines.begin(), lines.end()));
    EXPECT_EQ(s->valueLines, 2);

    // With neither a stop nor a line end, the value ends with the data.
    s = ReadOne("*" + k + ": " + v);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Narrow(s->value), v);
  }
}

// Read again as a string, the value keeps its quotes and is split at the first slash only. So the
// "/Fold 2 /Nup true" row gives the value "\"\"<< " and the translation "Fold 2 /Nup true ", with
// the second slash left in place.
TEST(ReadStatement, TextAfterAQuoteClosedOnTheFirstLineIsRecovered) {
  struct Case {
    const char* line;
    int32_t note;
    std::u16string option;
    std::u16string value;      // of the statement kept (read as a string value)
    std::u16string valueText;
  } cases[] = {
      {"*Font Garamond-KursivHalbfett: \"(501.008)\" ExtendedRoman ROM\n", RN_READ_AS_STRING,
       u"Garamond-KursivHalbfett", u"\"(501.008)\" ExtendedRoman ROM", u""},
      {"*de.LXBookletFold SaddleStitch/Falten: \"\"<< /Fold 2 /Nup true \r\n", RN_READ_AS_STRING,
       u"SaddleStitch", u"\"\"<< ", u"Fold 2 /Nup true "},
      {"*Foo: \"x\" junk\n", RN_READ_AS_STRING, u"", u"\"x\" junk", u""},
      {"*PageSize A4: \"a4\" junk\n", RN_DROPPED, u"A4", u"", u""},
      {"*PPD-Adobe: \"4.3\" x\n", RN_DROPPED, u"", u"", u""},
      {"*KVRRange Scale: (1;2): \"x\" junk\n", RN_DROPPED, u"Scale", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The line before makes the expected line number 2 rather than 1, and the line after shows
    // that reading resumes directly behind the damaged statement.
    Reader reader(std::string("*First: 1\n") + c.line + "*Next: 2\n");
    ASSERT_NE(reader.Next().statement, nullptr);
    ReadNote note;
    std::unique_ptr<PPDStatement> statement;
    ASSERT_EQ(ReadStatement(reader.stream(), 1252, &statement, &note), 1);
    EXPECT_EQ(note.kind, c.note);
    EXPECT_EQ(note.line, 2);
    EXPECT_EQ(Narrow(note.option), Narrow(c.option));
    if (c.note == RN_READ_AS_STRING) {
      ASSERT_NE(statement, nullptr);
      EXPECT_EQ(Narrow(statement->option), Narrow(c.option));
      EXPECT_EQ(Narrow(statement->value), Narrow(c.value));
      EXPECT_EQ(Narrow(statement->valueText), Narrow(c.valueText));
      EXPECT_EQ(statement->valueType, VT_STRING);
      EXPECT_EQ(statement->valueLines, 1);
      EXPECT_EQ(statement->sourceLine, 2);
    } else {
      // A dropped statement looks just like a skipped comment, result 1 and null; only the note
      // tells them apart.
      EXPECT_EQ(statement, nullptr);
    }
    Outcome next = reader.Next();
    ASSERT_NE(next.statement, nullptr);
    EXPECT_EQ(next.statement->keyword, u"*Next");
    EXPECT_EQ(next.statement->sourceLine, 3);
  }
}

// Behind a quote closed on a later line, the same text still fails the statement.
TEST(ReadStatement, TextAfterAQuoteClosedOnALaterLineFails) {
  Reader reader("*Font X: \"a\nb\" junk\n*Bar: y\n");
  ReadNote note;
  std::unique_ptr<PPDStatement> statement;
  EXPECT_EQ(ReadStatement(reader.stream(), 1252, &statement, &note), 0);
  EXPECT_EQ(statement, nullptr);
  // The stream itself is fine, so result 0 comes from the text. In the two tests that follow, the
  // status names the stream's reason instead.
  EXPECT_EQ(reader.stream().status(), IO_OK);
  EXPECT_EQ(note.kind, RN_FAILED);
  EXPECT_EQ(note.keyword, u"*Font");
  EXPECT_EQ(note.option, u"X");
  EXPECT_EQ(note.line, 1);
}

// The reader keeps asking for lines until it finds the closing quote, so the end of the data is
// what stops it.
TEST(ReadStatement, QuotedValueOpenAtEndFails) {
  Reader reader("*Foo: \"x\nmore\n");
  Outcome outcome = reader.Next();
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.statement, nullptr);
  EXPECT_EQ(reader.stream().status(), IO_NO_MORE_DATA);
}

TEST(ReadStatement, LongLineInsideQuotedValueFails) {
  Reader reader("*Foo: \"x\n" + std::string(300, 'y') + "\"\n");
  Outcome outcome = reader.Next();
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(reader.stream().status(), IO_LINE_TOO_LONG);
}

// The first line is 6 + 250 = 256 characters long. Unlike an overlong line inside a quoted value,
// which gives 0, it gives 1 without a statement, so the stream status is the only sign that
// something was lost.
TEST(ReadStatement, LongLineIsNeverParsed) {
  Reader reader("*Foo: " + std::string(250, 'y') + "\n*Bar: x\n");
  Outcome outcome = reader.Next();
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.statement, nullptr);
  EXPECT_EQ(reader.stream().status(), IO_LINE_TOO_LONG);
}

TEST(ReadStatement, RecordsEachStatementsOffsetAndLine) {
  const std::string text = "*PPD-Adobe: \"4.3\"\r\n*% comment\r\n*Foo: \"a\r\nb\"\r\n\r\n*Bar: x";
  Reader reader(text);
  std::vector<int32_t> offsets;
  std::vector<int32_t> lines;
  // Five calls use up the text: three statements, the comment and the empty line. The other five
  // run past the end and must not produce a statement.
  for (int i = 0; i < 10; ++i) {
    Outcome outcome = reader.Next();
    if (outcome.statement) offsets.push_back(outcome.statement->sourceOffset);
    if (outcome.statement) lines.push_back(outcome.statement->sourceLine);
  }
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, static_cast<int32_t>(text.find("*Foo")),
                                           static_cast<int32_t>(text.find("*Bar"))}));
  EXPECT_EQ(lines, (std::vector<int32_t>{1, 3, 6}));
}

// A NUL byte ends its line's text: what follows it on the line is not seen.
TEST(ReadStatement, NulByteEndsTheLineText) {
  std::string line = "*Foo: ab";
  // Added as a single character, because a string literal with the NUL inside would be cut there
  // when converted to std::string.
  line += '\0';
  line += "cd\n";
  std::unique_ptr<PPDStatement> s = ReadOne(line);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->value, u"ab");

  std::string quoted = "*Foo: \"ab";
  quoted += '\0';
  quoted += "\nc\"\n";
  s = ReadOne(quoted);
  ASSERT_NE(s, nullptr);
  // The line end stands behind the NUL and is lost with the rest of that line, so "ab" and "c"
  // meet directly, yet both lines are counted.
  EXPECT_EQ(s->value, u"abc");
  EXPECT_EQ(s->valueLines, 2);
}

TEST(ReadStatement, ConvertsWithTheCodePageGiven) {
  // In code page 932 two bytes make one character, so the bytes of a run like <82A0> must be
  // converted together to give U+3042. The translation and the value hold such bytes unescaped and
  // go through the same code page.
  std::unique_ptr<PPDStatement> s = ReadOne("*Foo <82A0>/\x82\xA2: \"\x93\xFA\"\n", 932);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->option, u"\u3042");
  EXPECT_EQ(s->optionText, u"\u3044");
  EXPECT_EQ(s->value, u"\u65E5");

  s = ReadOne("*Foo <C0>/\xC1: x\n", 1251);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->option, u"\u0410");
  EXPECT_EQ(s->optionText, u"\u0411");
}

// At most one lead is taken off: "*?DefaultFoo" is a query whose base is still "*DefaultFoo". A
// lead with nothing behind it leaves "*", and an empty keyword still gives a statement.
TEST(MakeStatement, NormalisesTheLead) {
  struct Case {
    std::u16string keyword;
    std::u16string base;
    int32_t lead;
  } cases[] = {
      {u"*?Foo", u"*Foo", PK_QUERY},          {u"*DefaultFoo", u"*Foo", PK_DEFAULT},
      {u"*ParamFoo", u"*Foo", PK_PARAM},      {u"*Default", u"*", PK_DEFAULT},
      {u"*?DefaultFoo", u"*DefaultFoo", PK_QUERY}, {u"*Foo", u"*Foo", PK_NONE},
      {u"*PARAMFoo", u"*PARAMFoo", PK_NONE},  {u"", u"", PK_NONE},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PPDStatement> s = MakeStatement(c.keyword, 17);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->baseKeyword(), c.base) << Narrow(c.keyword);
    EXPECT_EQ(s->leadKind, c.lead) << Narrow(c.keyword);
    EXPECT_EQ(s->sourceOffset, 17);
  }
  EXPECT_EQ(MakeStatement(u"*InputSlot", 0)->listIndex, 5);
  EXPECT_EQ(MakeStatement(u"*KVRFlags", 0)->listIndex, 7);
  // 0 is also what known keywords outside the lists get, such as *PageSize in the table above, so
  // it does not show that a keyword is unknown; a null info does.
  EXPECT_EQ(MakeStatement(u"*Unknown", 0)->listIndex, 0);
}

}  // namespace
}  // namespace PPDParser
