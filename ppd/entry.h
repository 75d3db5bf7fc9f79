// CPPDEntry: one key of a parsed printer description, gathering the statements that
// describe it: its options, its default, its query, its parameters and the other
// statements that carry a value. The statements belong to the CPPDSettings that made the
// entry; an entry only points at them and lives no longer than they do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PPDParser {

struct PPDStatement;

// The kind of key an entry describes; fixed when the entry is made.
enum KeyType : int32_t {
  KT_OPTION = 0,
  KT_RANGE = 1,
  KT_FLOAT_RANGE = 2,
  KT_NOTE = 3,
  KT_STRING_SET = 4,
  KT_MIXED_MEDIA = 5,
  KT_CONSTRAINTS = 6,
};

class CPPDEntry {
 public:
  CPPDEntry(std::u16string_view name, int32_t keyType);
  virtual ~CPPDEntry();

  CPPDEntry(const CPPDEntry&) = delete;
  CPPDEntry& operator=(const CPPDEntry&) = delete;

  // Files `statement` by its lead kind: a default, a query or a parameter; an option when
  // its full keyword is the entry's name; otherwise it sets the translation (when it has
  // an option keyword) and joins the values when it has a value.
  void AddStatement(PPDStatement* statement);

  int32_t keyType() const { return keyType_; }
  const std::u16string& name() const { return name_; }
  const std::u16string& translation() const { return translation_; }
  const std::vector<PPDStatement*>& options() const { return options_; }
  const std::vector<PPDStatement*>& values() const { return values_; }
  const std::vector<PPDStatement*>& params() const { return params_; }
  // The last option named "None", "Off" or "False", or null.
  PPDStatement* offOption() const { return offOption_; }
  PPDStatement* defaultStatement() const { return defaultStatement_; }
  PPDStatement* queryStatement() const { return queryStatement_; }

 private:
  int32_t keyType_;
  std::u16string name_;
  std::u16string translation_;
  std::vector<PPDStatement*> options_;
  std::vector<PPDStatement*> values_;
  std::vector<PPDStatement*> params_;
  PPDStatement* offOption_ = nullptr;
  PPDStatement* defaultStatement_ = nullptr;
  PPDStatement* queryStatement_ = nullptr;
};

}  // namespace PPDParser
