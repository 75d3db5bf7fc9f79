// StatementTextWriter: gathers the six texts of one statement while it is read and then
// makes the statement with its texts in one allocation, instead of one allocation for
// the statement and one for each text.
//
// The texts are written in the order of StatementField (the order the reader finds
// them in): a write to a field drops whatever was written for the fields after it, and
// a field that is skipped stays empty. Until Finish they are gathered in scratch space
// the writer owns, inline for what one line of a description can hold, on the heap for
// a quoted value that runs over several lines. Finish allocates the statement with room
// for exactly these texts behind it, copies them there, each followed by a NUL, and
// points the statement's texts at them. One writer serves one statement at a time; it
// is empty again after Finish.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ppd/base_io.h"

namespace PPDParser {

struct PPDStatement;
struct StatementHead;

enum StatementField : int32_t {
  SF_KEYWORD = 0,
  SF_LEAD_BASE = 1,
  SF_OPTION = 2,
  SF_OPTION_TEXT = 3,
  SF_VALUE = 4,
  SF_VALUE_TEXT = 5,
};

inline constexpr int kStatementFieldCount = 6;

class StatementTextWriter {
 public:
  StatementTextWriter() = default;

  StatementTextWriter(const StatementTextWriter&) = delete;
  StatementTextWriter& operator=(const StatementTextWriter&) = delete;

  // The text written so far for `field`; valid until the next write.
  std::u16string_view Text(StatementField field) const;

  // Makes `text` the text of `field` and drops the texts of the fields after it. `text`
  // (here and in Append) must not view the writer's own texts, which may move.
  void Set(StatementField field, std::u16string_view text);
  // Adds `text` to the end of the text of `field`. When a later field has been written,
  // it is dropped; when `field` has not been written, this is Set.
  void Append(StatementField field, std::u16string_view text);

  // A statement with the fields of `head` and the texts written (unwritten fields are
  // empty), in one allocation. Throws std::bad_alloc when memory runs out.
  std::unique_ptr<PPDStatement> Finish(const StatementHead& head);

 private:
  // Room for the texts of a statement read from one line: the line itself (the keyword,
  // the option and the value are parts of it, and decoding never makes a text longer),
  // a base keyword no longer than the keyword, and a NUL after each text. Texts beyond it
  // move to the heap.
  static constexpr size_t kInlineUnits =
      2 * (CBaseIO::kStatementLineBytes + 2) + kStatementFieldCount;

  // Makes room for `more` units after the texts written.
  void Reserve(size_t more);
  // Drops the texts of `field` and of the fields after it.
  void Truncate(StatementField field);

  // The texts written, each followed by a NUL: field f, when written, is
  // data_[start_[f], end_[f]) with the NUL at data_[end_[f]].
  char16_t inline_[kInlineUnits];
  std::unique_ptr<char16_t[]> heap_;
  char16_t* data_ = inline_;
  size_t capacity_ = kInlineUnits;
  size_t size_ = 0;
  std::array<size_t, kStatementFieldCount> start_{};
  std::array<size_t, kStatementFieldCount> end_{};
  int32_t last_ = -1;  // the last field written; the fields before it were written or skipped
  uint32_t written_ = 0;  // bit f: field f was written
};

}  // namespace PPDParser
