/*
 * Files each statement by lead kind first, then by option and keyword, keeping pointers rather
 * than copies.
 */
#include "ppd/entry.h"

#include "ppd/statement.h"

namespace PPDParser {

CPPDEntry::CPPDEntry(std::u16string_view name, int32_t keyType) : keyType_(keyType), name_(name) {}

CPPDEntry::~CPPDEntry() = default;

void CPPDEntry::AddStatement(PPDStatement* statement) {
  switch (statement->leadKind) {
    case PK_DEFAULT:
      // A later default replaces an earlier one, whereas parameters and options accumulate in call
      // order.
      defaultStatement_ = statement;
      return;
    case PK_QUERY:
      queryStatement_ = statement;
      return;
    case PK_PARAM:
      params_.push_back(statement);
      return;
    default:
      break;
  }
  bool hasOption = !statement->option.empty();
  if (hasOption && statement->keyword == name_) {
    const std::u16string_view option = statement->option;
    if (option == u"None" || option == u"Off" || option == u"False") offOption_ = statement;
    options_.push_back(statement);
    return;
  }
  // An option gets here only under a keyword other than name_; the latest optionText wins, even an
  // empty one.
  if (hasOption) translation_ = statement->optionText;
  if (statement->valueLines != 0) values_.push_back(statement);
}

}  // namespace PPDParser
