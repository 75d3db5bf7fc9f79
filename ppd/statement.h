// PPDStatement: one statement of a printer description as the reader found it (main
// keyword, option keyword with translation, value with translation), before any judging.
// Statements are owned by the parsed description (CPPDSettings); entries point at them.
// A statement and its six texts are one allocation (StatementTextWriter::Finish makes
// it): its StatementText fields view the texts that follow it, so its texts are fixed
// once it is made, and it is neither copied nor moved.
//
// MakeStatement makes a statement with only the keyword-derived fields (table row, lead
// kind, base keyword, list); the reader fills those with StartStatement. ExtLeadIns lists
// the comment-style lead-ins ("*%...") that the reader rewrites into keywords before the
// lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ppd/keyword_table.h"
#include "ppd/statement_text.h"
#include "ppd/statement_text_writer.h"

namespace PPDParser {

// The value form found by the reader (PPDStatement::valueType).
enum ValueType : int32_t {
  VT_EMPTY = 0,       // a colon followed only by blanks, or an option without a colon
  VT_NONE = 1,        // nothing after the keyword, or an option whose colon ends the line
  VT_STRING = 2,      // unquoted text, optionally with "/" and a translation
  VT_QUOTED = 3,      // quoted, in a statement without option keyword that is no query
  VT_SYMBOL = 4,      // "^" and a symbol name
  VT_INVOCATION = 5,  // quoted, in a statement with option keyword or a query
  VT_RAW = 6,         // the raw rest of the line
  VT_RANGE = 7,       // a range head followed by a quoted value
};

// How the full keyword begins (PPDStatement::leadKind).
enum LeadKind : int32_t {
  PK_NONE = 0,
  PK_DEFAULT = 1,  // "*Default"
  PK_QUERY = 2,    // "*?"
  PK_PARAM = 3,    // "*Param"
};

// The judgement of CPPDSettings::Parse (PPDStatement::status).
enum StatementStatus : int32_t {
  ST_OK = 0,
  ST_DUPLICATE = 1,
  ST_NO_OPTION = 2,
  ST_TYPE_MISMATCH = 3,
};

// What a statement holds besides its texts; the reader fills it while it gathers them.
struct StatementHead {
  const KeywordInfo* info = nullptr;  // row of the full keyword; null when not in the table
  int32_t valueType = VT_EMPTY;
  int32_t leadKind = PK_NONE;
  int32_t listIndex = 0;     // the row's list, else the kind of the "*%" lead-in
  int32_t status = ST_OK;
  int32_t sourceOffset = 0;  // stream offset of the statement's first line
  int32_t sourceLine = 0;    // number of the statement's first line in its source, from 1
  int32_t sourceIndex = 0;   // its source in CPPDSettings::sources()
  int32_t valueLines = 0;    // 0: no value; 1 + one per continuation line of a quoted value
};

struct PPDStatement : StatementHead {
  PPDStatement(const PPDStatement&) = delete;
  PPDStatement& operator=(const PPDStatement&) = delete;

  // Frees the statement together with its texts: Finish allocates both as one block.
  static void operator delete(void* block) { ::operator delete(block); }

  StatementText keyword;      // the full main keyword as read
  StatementText leadBase;     // the base keyword of a keyword with a lead; empty otherwise
  StatementText option;       // option keyword, hexadecimal runs decoded
  StatementText optionText;   // option translation, decoded the same way
  StatementText value;
  StatementText valueText;    // value translation

  // The keyword with "*?", "*Default" or "*Param" made "*": most keywords have no lead,
  // and their base keyword is the keyword itself rather than a copy of it.
  std::u16string_view baseKeyword() const {
    return leadKind == PK_NONE ? keyword.view() : leadBase.view();
  }

 private:
  friend class StatementTextWriter;
  explicit PPDStatement(const StatementHead& head) : StatementHead(head) {}
};

// `keyword` with a leading "*?", "*Default" or "*Param" (compared case-sensitively, in
// this order) replaced by "*"; *leadKind (may be null) receives the lead's kind.
std::u16string BaseKeyword(std::u16string_view keyword, int32_t* leadKind);

// The kind of the lead that BaseKeyword would replace; PK_NONE when keyword has none.
int32_t LeadKindOf(std::u16string_view keyword);

// A statement for `keyword`: the table row, its list, the lead kind and base keyword; all
// other fields empty or zero. Null only when memory runs out.
std::unique_ptr<PPDStatement> MakeStatement(std::u16string_view keyword, int32_t sourceOffset);

// Fills what MakeStatement fills: the keyword-derived fields of `head`, and the keyword
// and base keyword as the first texts of `texts`, which must hold none yet. The statement
// is made by texts.Finish(head), once the rest of its texts are written.
void StartStatement(std::u16string_view keyword, int32_t sourceOffset, StatementHead& head,
                    StatementTextWriter& texts);

// A comment-style lead-in: a line that begins with `leadIn` reads as a statement whose
// text begins with `rewrittenTo` followed by the rest of the line.
struct ExtLeadIn {
  std::u16string_view leadIn;
  std::u16string_view rewrittenTo;
  int32_t kind;  // the entry list the statement falls into when its row names none
};

inline constexpr int kExtLeadInCount = 13;
// Tried in this order; the first that matches wins.
extern const ExtLeadIn ExtLeadIns[kExtLeadInCount];

// Replaces every "<...>" run of `text` by the bytes its hexadecimal digits spell (other
// characters in the run are skipped, an odd last digit is dropped, the bytes end at the
// first zero byte), converted with `codePage`. A run without ">" ends at the end of the
// text. Text outside runs is copied unchanged.
std::u16string DecodeHexRuns(std::u16string_view text, int codePage);

}  // namespace PPDParser
