// StatementText: one text of a PPDStatement (its keyword, option, value, ...), a view of
// the buffer that the statement owns for all of its texts (StatementTextWriter lays them
// out). It owns nothing: it lives as long as its statement, and the statement's texts
// never change once the statement is made.
//
// Every text is followed by a NUL in its buffer, so it can be handed to functions that
// want a NUL-terminated text without a copy. It reads as a std::u16string_view, and
// converts to a std::u16string where a caller wants its own copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace PPDParser {

class StatementTextWriter;

class StatementText {
 public:
  // The empty text.
  constexpr StatementText() = default;

  const char16_t* data() const { return data_; }
  // The same pointer: the text is always NUL-terminated.
  const char16_t* c_str() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char16_t operator[](size_t i) const { return data_[i]; }
  std::u16string_view view() const { return std::u16string_view(data_, size_); }

  operator std::u16string_view() const { return view(); }
  // A copy; costs an allocation for a text longer than the string's own room.
  operator std::u16string() const { return std::u16string(view()); }

  friend bool operator==(const StatementText& a, std::u16string_view b) { return a.view() == b; }

 private:
  friend class StatementTextWriter;

  // `data` must be followed by a NUL at data[size].
  constexpr StatementText(const char16_t* data, size_t size) : data_(data), size_(size) {}

  const char16_t* data_ = u"";
  size_t size_ = 0;
};

}  // namespace PPDParser
