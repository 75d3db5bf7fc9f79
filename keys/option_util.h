// COptionUtil: the query object through which key settings read option data from a
// key/option forest: an option's invocation text, and whether a key carries a flag word.
// A key makes one on the stack for one operation; it borrows the pool and the forest.
//
// Flag words of a key are listed in two places: in the statement of a flags key (such as
// "*PPXFlags") whose option keyword is the key's own keyword, and in the key's own
// flag-word text. HasFlag asks the first, then the second.
#pragma once

#include "model/key_forest.h"
#include "model/soup_slot_id.h"

namespace model {
class CBaseSoup;
}

namespace keys {

class COptionUtil {
 public:
  // Valid when both are given; otherwise holds neither and answers null or false.
  COptionUtil(model::CBaseSoup* pool, model::OptionForest* forest);

  bool valid() const { return valid_; }

  // The pool's text of the value of option under key, or null (no such option, or it has
  // no value text).
  const char16_t* GetOptionValue(model::SoupSlotID key, model::SoupSlotID option) const;

  // Whether key carries flag: in the flag words of the option (flags_key, key) when
  // flags_key is not negative, else or then in the key's own flag words. False for a
  // negative key or flag.
  bool HasFlag(model::SoupSlotID flags_key, model::SoupSlotID key, model::SoupSlotID flag) const;

 private:
  bool valid_;
  model::OptionForest* forest_;
  model::CBaseSoup* pool_;
};

}  // namespace keys
