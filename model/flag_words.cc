/*
 * Cuts a text into items at bars and blanks, interns each word and maps its slot to its value. Has
 * triggers this on the first question, then compares slots, so pool must be the one that issued
 * both text_ and word. set_text drops the map, which makes the next question parse again.
 */
#include "model/flag_words.h"

#include "model/base_soup.h"

namespace model {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The end of an item: a blank, a bar or the end of the text.
bool EndsItem(char16_t c) { return c == u'\0' || IsBlank(c) || c == u'|'; }

// Parses the item [begin, end). Returns false when the item fails; an item without a
// word adds nothing.
bool ParseItem(CBaseSoup& pool, const char16_t* begin, const char16_t* end, FlagWordMap& map) {
  const char16_t* p = begin;
  while (p < end && (*p == u':' || *p == u'\r' || *p == u'\n')) ++p;
  const char16_t* word = p;
  while (p < end && *p != u'"' && *p != u'\r' && *p != u'\n') ++p;
  const char16_t* word_end = p;
  std::u16string value;
  if (p < end && *p == u'"') {
    const char16_t* value_begin = ++p;
    while (p < end && *p != u'"' && *p != u'\r' && *p != u'\n') ++p;
    value.assign(value_begin, p);
  }
  while (p < end && IsBlank(*p)) ++p;
  if (p != end) return false;
  // An item like "x has a value but no word: the value is dropped and the list goes on.
  if (word == word_end) return true;
  const SoupSlotID slot = pool.Intern(std::u16string(word, word_end));
  if (!slot.valid()) return false;
  // A repeated word keeps its last value.
  map[slot] = std::move(value);
  return true;
}

}  // namespace

bool ParseFlagWords(CBaseSoup& pool, const char16_t* text, FlagWordMap& map) {
  map.clear();
  if (text == nullptr) return true;
  const char16_t* p = text;
  for (;;) {
    while (IsBlank(*p)) ++p;
    const char16_t* item = p;
    while (!EndsItem(*p)) ++p;
    if (!ParseItem(pool, item, p, map)) {
      map.clear();
      return false;
    }
    while (IsBlank(*p)) ++p;
    if (*p == u'\0') return true;
    // Blanks end an item even inside a value: A"x y stops here at y and empties the map.
    if (*p != u'|') {
      map.clear();
      return false;
    }
    ++p;
  }
}

FlagWordList& FlagWordList::operator=(const FlagWordList& other) {
  if (this != &other) set_text(other.text_);
  return *this;
}

void FlagWordList::set_text(SoupSlotID text) {
  text_ = text;
  map_.reset();
}

int FlagWordList::Has(CBaseSoup* pool, SoupSlotID word) {
  if (map_ == nullptr && text_.valid() && pool != nullptr) {
    map_ = std::make_unique<FlagWordMap>();
    // Interning may grow the pool during the parse; GetString's pointer stays valid because adding
    // does not move strings.
    ParseFlagWords(*pool, pool->GetString(text_), *map_);
  }
  return map_ != nullptr && map_->contains(word) ? 1 : 0;
}

}  // namespace model
