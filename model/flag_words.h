// Flag-word lists: the texts in which printer descriptions mark keys and options with
// flag words, such as "UTF8|NoSetupTxt". A list is items separated by "|", with blanks
// (spaces, tabs) allowed around each bar. An item is a word, optionally followed by a
// double quote and a value that runs to the next double quote, CR, LF or the end of the
// item; leading colons, CRs and LFs of an item are skipped. After the value nothing but
// blanks may remain, so a closing double quote fails the item.
//
// A failed item fails the whole list, which then holds no word: two words separated only
// by blanks, or Name"Value", give an empty list. An empty item (two bars in a row, a bar
// at either end, a blank text) adds nothing and does not fail the list.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "model/soup_slot_id.h"

namespace model {

class CBaseSoup;

// The words of a list by their pool slots, each with its value (empty when none).
using FlagWordMap = std::map<SoupSlotID, std::u16string>;

// Parses text into map (emptied first). Each word is interned in pool. Returns false,
// leaving the map empty, when an item fails. A null text is an empty list.
bool ParseFlagWords(CBaseSoup& pool, const char16_t* text, FlagWordMap& map);

// The lazily parsed flag-word list of a key or an option: the slot of its unparsed text
// and, once the first question was asked, the parsed map. A list is parsed at most once;
// a failed one stays attached as an empty map.
class FlagWordList {
 public:
  FlagWordList() = default;
  explicit FlagWordList(SoupSlotID text) : text_(text) {}
  // A copy keeps the text slot and parses again on demand.
  FlagWordList(const FlagWordList& other) : text_(other.text_) {}
  FlagWordList& operator=(const FlagWordList& other);
  FlagWordList(FlagWordList&&) noexcept = default;
  FlagWordList& operator=(FlagWordList&&) noexcept = default;

  SoupSlotID text() const { return text_; }
  void set_text(SoupSlotID text);

  // 1 when word is in the list, else 0. Parses the list from pool string text() first if
  // that was not done yet; with no text slot or no pool nothing is parsed and the answer
  // is 0.
  int Has(CBaseSoup* pool, SoupSlotID word);

  // The parsed map, null before the first question (or when there is no text).
  const FlagWordMap* map() const { return map_.get(); }

 private:
  // The map first: the 4-byte text then leaves tail padding that a record holding the
  // list as its first small field fills with its own slots.
  std::unique_ptr<FlagWordMap> map_;
  SoupSlotID text_;
};

}  // namespace model
