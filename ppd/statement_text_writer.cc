#include "ppd/statement_text_writer.h"

#include <algorithm>
#include <new>
#include <string>

#include "ppd/statement.h"

namespace PPDParser {
namespace {

// The statement's texts in the order of StatementField.
constexpr StatementText PPDStatement::*kFields[kStatementFieldCount] = {
    &PPDStatement::keyword, &PPDStatement::leadBase, &PPDStatement::option,
    &PPDStatement::optionText, &PPDStatement::value, &PPDStatement::valueText,
};

}  // namespace

std::u16string_view StatementTextWriter::Text(StatementField field) const {
  if ((written_ & (1u << field)) == 0) return {};
  return std::u16string_view(data_ + start_[field], end_[field] - start_[field]);
}

void StatementTextWriter::Reserve(size_t more) {
  if (capacity_ - size_ >= more) return;
  const size_t capacity = std::max(2 * capacity_, size_ + more);
  auto grown = std::make_unique_for_overwrite<char16_t[]>(capacity);
  std::char_traits<char16_t>::copy(grown.get(), data_, size_);
  heap_ = std::move(grown);
  data_ = heap_.get();
  capacity_ = capacity;
}

void StatementTextWriter::Truncate(StatementField field) {
  if (field > last_) return;
  // The first written field from `field` on starts where the kept texts end.
  for (int32_t f = field; f <= last_; ++f) {
    if (written_ & (1u << f)) {
      size_ = start_[f];
      break;
    }
  }
  written_ &= (1u << field) - 1;
  last_ = field - 1;
}

void StatementTextWriter::Set(StatementField field, std::u16string_view text) {
  Truncate(field);
  Reserve(text.size() + 1);
  start_[field] = size_;
  std::char_traits<char16_t>::copy(data_ + size_, text.data(), text.size());
  size_ += text.size();
  end_[field] = size_;
  data_[size_++] = u'\0';
  written_ |= 1u << field;
  last_ = field;
}

void StatementTextWriter::Append(StatementField field, std::u16string_view text) {
  if ((written_ & (1u << field)) == 0) return Set(field, text);
  // Drops the later fields, so that this one ends the texts.
  if (field < last_) Truncate(static_cast<StatementField>(field + 1));
  Reserve(text.size());
  // The new units go over the NUL, which moves to the new end.
  std::char_traits<char16_t>::copy(data_ + end_[field], text.data(), text.size());
  end_[field] += text.size();
  data_[end_[field]] = u'\0';
  size_ = end_[field] + 1;
}

std::unique_ptr<PPDStatement> StatementTextWriter::Finish(const StatementHead& head) {
  // The texts go right behind the statement (its size keeps them aligned); the
  // statement's operator delete frees the whole block.
  static_assert(sizeof(PPDStatement) % alignof(char16_t) == 0);
  void* block = ::operator new(sizeof(PPDStatement) + size_ * sizeof(char16_t));
  std::unique_ptr<PPDStatement> statement(::new (block) PPDStatement(head));
  char16_t* texts =
      reinterpret_cast<char16_t*>(static_cast<unsigned char*>(block) + sizeof(PPDStatement));
  std::char_traits<char16_t>::copy(texts, data_, size_);
  for (int32_t f = 0; f < kStatementFieldCount; ++f) {
    if ((written_ & (1u << f)) == 0) continue;
    statement.get()->*kFields[f] = StatementText(texts + start_[f], end_[f] - start_[f]);
  }
  heap_.reset();
  data_ = inline_;
  capacity_ = kInlineUnits;
  size_ = 0;
  last_ = -1;
  written_ = 0;
  return statement;
}

}  // namespace PPDParser
