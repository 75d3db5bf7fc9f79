// The keyword table of printer descriptions: one row per keyword that the parser knows,
// with its code, whether it may repeat, the value form it must have, whether it needs an
// option keyword, and the entry list into which it is classified.
//
// CPPDStmtInfo looks rows up by keyword text without regard to ASCII letter case. The
// table itself is constant; the hash index that the lookups probe is built exactly
// once per process, on first use, and only read afterwards, so any thread may look up.
#pragma once

#include <cstdint>
#include <string_view>

namespace PPDParser {

struct PPDStatement;

struct KeywordInfo {
  const char16_t* keyword;  // with its leading "*"; "" for the empty rows at the end
  int32_t code;             // 1 to 267; rows may share a code; 0 for the empty rows
  int32_t category;         // 1: may repeat; 0 and 2: a second appearance is a duplicate
  int32_t expectedType;     // the valueType (statement.h) the statement must have
  int32_t takesOption;      // 1 if the statement must carry an option keyword
  int32_t list;             // entry list for classification, 0 for the current group's
};

// 265 keywords and three empty rows.
inline constexpr int kKeywordTableRows = 268;

// Codes that the entry classification and the reader test for by number.
enum KeywordCode : int32_t {
  KC_OPEN_UI = 2,
  KC_CLOSE_UI = 3,
  KC_OPEN_GROUP = 4,
  KC_CLOSE_GROUP = 5,
  KC_OPEN_SUB_GROUP = 6,
  KC_CLOSE_SUB_GROUP = 7,
  KC_UI_CONSTRAINTS = 11,
  KC_NON_UI_CONSTRAINTS = 12,
  KC_INCLUDE = 13,
  KC_LANGUAGE_VERSION = 18,
  KC_RANGE = 258,
  KC_UNIT_RANGE = 259,
  KC_FLOAT_RANGE = 260,
  KC_JOB_NOTE = 261,
  KC_STRING_SOUP = 266,
  KC_MIXED_MEDIA = 267,
};

// The rows in their declared order (by code), the three empty rows last.
const KeywordInfo* KeywordTable();

// Accessor of the keyword table. It holds no state of its own: every instance reads the
// one process-wide sorted index.
class CPPDStmtInfo {
 public:
  CPPDStmtInfo() = default;
  virtual ~CPPDStmtInfo() = default;

  // The row whose keyword equals `keyword` without regard to ASCII case, or null.
  // Empty rows are never found.
  const KeywordInfo* Lookup(std::u16string_view keyword) const;

  // The row of the statement's full keyword, or null.
  const KeywordInfo* Lookup(const PPDStatement& statement) const;
};

// The comparison of the lookups: ASCII letters A to Z equal a to z, every other
// character compares by code unit. Negative, zero or positive like strcmp.
int CompareKeywordsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace PPDParser
