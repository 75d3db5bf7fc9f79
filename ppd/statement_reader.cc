#include "ppd/statement_reader.h"

#include <bit>
#include <cassert>
#include <new>
#include <string>
#include <string_view>

#include "ppd/base_io.h"
#include "ppd/settings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PPDParser {
namespace {

constexpr int32_t kLineBytes = CBaseIO::kStatementLineBytes;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsLineEnd(char16_t c) { return c == u'\0' || c == u'\r' || c == u'\n'; }

// Parses one statement. The text being parsed is one line at a time: first the
// statement text of the first line (a "*%" lead-in already rewritten), then each
// continuation line of a quoted value. Every line is seen as a NUL-terminated text, so a
// NUL byte in the input ends its line's text; line_[length_] is always that NUL, and as
// every scan stops at a NUL, no position goes past it. The text
// stays in the line buffer it was read into (values are copied out of it before the next
// line is read), so a statement costs no allocation for its lines. The statement's texts
// are gathered by a StatementTextWriter, in the order they are found, and the statement
// gets them in one buffer once it is read whole.
class StatementParser {
 public:
  StatementParser(CBaseIO& stream, int codePage, ReadNote* note)
      : stream_(stream), codePage_(codePage), note_(note) {}

  int Read(std::unique_ptr<PPDStatement>* out);

 private:
  // Reads the next line into line_; false when the stream delivers none.
  bool NextLine(int32_t* lineBytes);

  std::u16string_view Text() const { return std::u16string_view(line_, length_); }
  char16_t At(size_t i) const {
    assert(i <= length_);
    return line_[i];
  }
  // Replaces the first `count` units of the line by `with`, which is no longer.
  void ReplaceStart(size_t count, std::u16string_view with);
  void SkipBlanks() {
    while (IsBlank(At(pos_))) ++pos_;
  }
  // The first position from `from` on whose unit ends the line (NUL, CR, LF) or is one
  // of Stops.
  template <char16_t... Stops>
  size_t Find(size_t from) const;
  // From pos_ to the line end (exclusive); moves pos_ there.
  std::u16string_view TakeRestOfLine();

  bool ParseOption(StatementHead& statement);
  bool ParseValue(StatementHead& statement, bool rangeForm);
  bool ParseRange(StatementHead& statement);
  void ParseString(StatementHead& statement);
  bool ParseQuoted(StatementHead& statement, int32_t* pieces);
  // Sets `field` to `text` with its hexadecimal runs decoded.
  void SetDecoded(StatementField field, std::u16string_view text);
  // `statement` is the statement being read, whose texts are still in texts_; null when
  // the keyword was not read.
  void Note(int32_t kind, int32_t line, const StatementHead* statement);

  CBaseIO& stream_;
  int codePage_;
  ReadNote* note_;
  StatementTextWriter texts_;  // the texts of the statement being read
  char16_t line_[kLineBytes + 2];
  size_t length_ = 0;  // units of line_ before its first NUL
  size_t pos_ = 0;
  int32_t linesRead_ = 0;        // lines of this statement read so far
  size_t quoteStart_ = 0;        // the opening quote of the last quoted value
  bool junkOnFirstLine_ = false;  // text behind a quote closed on the first line
};

// Whether a value with text behind its closing quote is read again as a string value
// (a keyword without a row, or one whose row expects a string value) rather than dropped.
bool ReadsAgainAsString(const KeywordInfo* row) {
  return row == nullptr || row->expectedType == VT_STRING;
}

void StatementParser::Note(int32_t kind, int32_t line, const StatementHead* statement) {
  if (note_ == nullptr) return;
  note_->kind = kind;
  note_->line = line;
  note_->keyword.assign(statement ? texts_.Text(SF_KEYWORD) : std::u16string_view());
  note_->option.assign(statement ? texts_.Text(SF_OPTION) : std::u16string_view());
}

bool StatementParser::NextLine(int32_t* lineBytes) {
  int32_t bytes = 0;
  if (!stream_.ReadLine(line_, kLineBytes, &bytes, codePage_)) return false;
  length_ = static_cast<size_t>(stream_.LineUnits());  // up to the first NUL
  pos_ = 0;
  ++linesRead_;
  if (lineBytes) *lineBytes = bytes;
  return true;
}

// Eight units at a time while the line's NUL is not passed, where the machine can: the
// values, and the lines of quoted ones, are the longest texts the reader scans.
template <char16_t... Stops>
size_t StatementParser::Find(size_t from) const {
#if defined(__SSE2__)
  for (; from + 8 <= length_ + 1; from += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line_ + from));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_setzero_si128()),
                                _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'\r')),
                                             _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\n'))));
    // One more comparison for each stop.
    [[maybe_unused]] auto add = [&](char16_t stop) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<int16_t>(stop))));
    };
    (add(Stops), ...);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return from + std::countr_zero(mask) / 2;
  }
#endif
  while (!IsLineEnd(At(from)) && ((At(from) != Stops) && ...)) ++from;
  return from;
}

void StatementParser::SetDecoded(StatementField field, std::u16string_view text) {
  // Most option keywords and translations hold no run at all.
  if (text.find(u'<') == std::u16string_view::npos) {
    texts_.Set(field, text);
  } else {
    texts_.Set(field, DecodeHexRuns(text, codePage_));
  }
}

std::u16string_view StatementParser::TakeRestOfLine() {
  size_t start = pos_;
  pos_ = Find<>(pos_);
  return Text().substr(start, pos_ - start);
}

void StatementParser::ReplaceStart(size_t count, std::u16string_view with) {
  // The terminating NUL moves with the text.
  std::char_traits<char16_t>::move(line_ + with.size(), line_ + count, length_ - count + 1);
  std::char_traits<char16_t>::copy(line_, with.data(), with.size());
  length_ -= count - with.size();
}

int StatementParser::Read(std::unique_ptr<PPDStatement>* out) {
  out->reset();
  int32_t offset = stream_.StreamOffset();
  int32_t line = stream_.LineCount() + 1;
  int32_t lineBytes = 0;
  if (!NextLine(&lineBytes)) return 1;
  if (lineBytes < 2 || At(0) != u'*') return 1;

  int32_t kind = 0;
  if (At(1) == u'%') {
    const ExtLeadIn* match = nullptr;
    for (const ExtLeadIn& lead : ExtLeadIns) {
      if (Text().starts_with(lead.leadIn)) {
        match = &lead;
        break;
      }
    }
    if (match) {
      ReplaceStart(match->leadIn.size(), match->rewrittenTo);
      kind = match->kind;
    } else {
      if (lineBytes == 2 || IsBlank(At(2))) return 1;  // a comment
      ReplaceStart(2, u"*");  // drops the "%"
      kind = 7;
    }
  }

  const size_t end = Find<u' ', u'\t', u':'>(0);
  char16_t terminator = At(end);
  StatementHead statement;
  StartStatement(Text().substr(0, end), offset, statement, texts_);
  statement.sourceLine = line;
  pos_ = end < length_ ? end + 1 : end;

  bool parsed = true;
  int32_t expected = statement.info ? statement.info->expectedType : -1;
  if (expected == VT_RAW) {
    texts_.Set(SF_VALUE, IsLineEnd(terminator) ? std::u16string_view() : TakeRestOfLine());
    statement.valueLines = 1;
    statement.valueType = VT_RAW;
  } else if (terminator == u':') {
    parsed = ParseValue(statement, expected == VT_RANGE);
  } else if (IsLineEnd(terminator)) {
    statement.valueType = VT_NONE;
  } else {
    parsed = ParseOption(statement);
  }
  if (!parsed && junkOnFirstLine_) {
    if (!ReadsAgainAsString(statement.info)) {
      Note(RN_DROPPED, line, &statement);
      return 1;
    }
    texts_.Set(SF_VALUE, {});  // drops the value's translation too
    pos_ = quoteStart_;
    ParseString(statement);
    Note(RN_READ_AS_STRING, line, &statement);
  } else if (!parsed) {
    Note(RN_FAILED, line, &statement);
    return 0;
  }
  if (statement.listIndex == 0) statement.listIndex = kind;
  *out = texts_.Finish(statement);
  return 1;
}

bool StatementParser::ParseOption(StatementHead& statement) {
  SkipBlanks();
  size_t start = pos_;
  pos_ = Find<u' ', u'\t', u'/', u':'>(pos_);
  const std::u16string_view text = Text();
  std::u16string_view option = text.substr(start, pos_ - start);
  std::u16string_view translation;
  if (At(pos_) == u'/') {
    size_t from = ++pos_;
    pos_ = Find<u':'>(pos_);
    translation = text.substr(from, pos_ - from);
  }
  if (At(pos_) != u':') return true;  // no option after all, and no value

  SetDecoded(SF_OPTION, option);
  SetDecoded(SF_OPTION_TEXT, translation);
  ++pos_;
  if (IsLineEnd(At(pos_))) {
    statement.valueType = VT_NONE;
    return true;
  }
  return ParseValue(statement, statement.info && statement.info->expectedType == VT_RANGE);
}

bool StatementParser::ParseValue(StatementHead& statement, bool rangeForm) {
  SkipBlanks();
  if (IsLineEnd(At(pos_))) return true;  // a colon and blanks: no value
  if (rangeForm) return ParseRange(statement);

  char16_t first = At(pos_);
  if (first == u'"') {
    int32_t pieces = 0;
    texts_.Set(SF_VALUE, {});
    if (!ParseQuoted(statement, &pieces)) return false;
    statement.valueLines = pieces;
    return true;
  }
  if (first == u'^') {
    ++pos_;
    texts_.Set(SF_VALUE, TakeRestOfLine());
    statement.valueLines = 1;
    statement.valueType = VT_SYMBOL;
    return true;
  }
  ParseString(statement);
  return true;
}

void StatementParser::ParseString(StatementHead& statement) {
  size_t start = pos_;
  pos_ = Find<u'/'>(pos_);
  texts_.Set(SF_VALUE, Text().substr(start, pos_ - start));
  if (At(pos_) == u'/') {
    ++pos_;
    texts_.Set(SF_VALUE_TEXT, TakeRestOfLine());
  }
  statement.valueLines = 1;
  statement.valueType = VT_STRING;
}

// The head runs to the first ":" of the line, colon included; what follows is an ordinary
// value. Only a quoted remainder makes a range value (head followed by the quoted text).
bool StatementParser::ParseRange(StatementHead& statement) {
  const std::u16string_view text = Text();
  size_t colon = text.find(u':', pos_);
  if (colon == std::u16string_view::npos) {
    // No remainder: the head is the rest of the line with its first line-end character.
    size_t end = Find<>(pos_);
    if (end < text.size()) ++end;
    texts_.Set(SF_VALUE, text.substr(pos_, end - pos_));
    statement.valueLines = 1;
    return true;
  }
  texts_.Set(SF_VALUE, text.substr(pos_, colon + 1 - pos_));  // the head
  statement.valueLines = 1;
  pos_ = colon + 1;
  SkipBlanks();
  if (IsLineEnd(At(pos_))) return true;
  if (At(pos_) != u'"') return ParseValue(statement, false);

  // The quoted text follows the head in the value.
  int32_t pieces = 0;
  if (!ParseQuoted(statement, &pieces)) return false;
  statement.valueLines = 1 + pieces;
  if (statement.valueType == VT_INVOCATION) statement.valueType = VT_RANGE;
  return true;
}

// pos_ stands on the opening quote. Appends one piece per line to the value: the text up
// to the closing quote, and before that each whole rest of a line with its line end.
bool StatementParser::ParseQuoted(StatementHead& statement, int32_t* pieces) {
  quoteStart_ = pos_;
  ++pos_;
  for (;;) {
    size_t start = pos_;
    pos_ = Find<u'"'>(pos_);
    if (At(pos_) == u'"') {
      texts_.Append(SF_VALUE, Text().substr(start, pos_ - start));
      ++*pieces;
      ++pos_;
      break;
    }
    texts_.Append(SF_VALUE, Text().substr(start));
    ++*pieces;
    if (!NextLine(nullptr)) return false;  // still open at the end of the input
  }
  SkipBlanks();
  if (At(pos_) == u'/') {
    ++pos_;
    texts_.Set(SF_VALUE_TEXT, TakeRestOfLine());
  } else if (!IsLineEnd(At(pos_))) {
    junkOnFirstLine_ = linesRead_ == 1;
    return false;  // junk after the closing quote
  }
  bool invocation = !texts_.Text(SF_OPTION).empty() || statement.leadKind == PK_QUERY;
  statement.valueType = invocation ? VT_INVOCATION : VT_QUOTED;
  return true;
}

}  // namespace

int ReadStatement(CBaseIO& stream, int codePage, std::unique_ptr<PPDStatement>* statement,
                  ReadNote* note) {
  if (note != nullptr) *note = ReadNote();
  try {
    StatementParser parser(stream, codePage, note);
    return parser.Read(statement);
  } catch (const std::bad_alloc&) {
    statement->reset();
    if (note != nullptr) note->kind = RN_FAILED;
    return 0;
  }
}

int ReadStatement(const CPPDSettings& settings, CBaseIO& stream,
                  std::unique_ptr<PPDStatement>* statement, ReadNote* note) {
  return ReadStatement(stream, settings.codePage(), statement, note);
}

}  // namespace PPDParser
