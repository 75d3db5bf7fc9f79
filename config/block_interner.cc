/*
 * Turns texts into 16-bit pool slots: Answer interns and records until Rewind, then replays the
 * records in order, falling back to Intern on a mismatch.
 */
#include "config/block_interner.h"

#include <new>

namespace config {

uint16_t BlockInterner::Identify(void* context, const char16_t* text, int /*isKeyword*/) {
  return context == nullptr ? 0xFFFF : static_cast<BlockInterner*>(context)->Answer(text);
}

void BlockInterner::Rewind() {
  replaying_ = true;
  next_ = 0;
}

uint16_t BlockInterner::Answer(const char16_t* text) {
  if (!replaying_) {
    const uint16_t answer = Intern(text);
    try {
      answers_.push_back(answer);
    } catch (const std::bad_alloc&) {
      // Remembering is only a shortcut: the next pass then interns again.
    }
    return answer;
  }
  if (next_ < answers_.size()) {
    const uint16_t remembered = answers_[next_++];
    // The position has already moved on, so one differing text costs one intern and later ones
    // still line up.
    if (remembered != 0xFFFF && batch_.Holds(model::SoupSlotID(remembered), text)) return remembered;
  }
  return Intern(text);
}

uint16_t BlockInterner::Intern(const char16_t* text) {
  if (text == nullptr || *text == u'\0') return 0xFFFF;
  const model::SoupSlotID slot = batch_.Intern(text);
  // A refused text stays in the pool, whose count then tells BuildBlocks of the overflow.
  if (!slot.valid() || slot.value() >= static_cast<int32_t>(kMaxBlockStrings)) return 0xFFFF;
  return static_cast<uint16_t>(slot.value());
}

}  // namespace config
