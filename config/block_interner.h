// BlockInterner: the identify callback's context while the block writers of one build
// name their texts (PPDParser::IdentifyFn), for the configuration's pool.
//
// A block is written in two passes, one that sizes it and one that fills it, and each asks
// for the identifier of every text of the block in the same order. The interner keeps the
// pool's lock for its whole life instead of taking it per text, and remembers the answers
// of the sizing pass: after Rewind, a text that comes where the same text came before gets
// the remembered answer, checked against the pool's text of that slot, without being hashed
// and searched for again. A text that comes elsewhere is interned as in the first pass, so
// the answers are always those a fresh intern gives.
//
// While an interner lives, its thread calls the pool only through it (the lock does not
// nest). It does not own the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/cfg_settings.h"

namespace config {

class BlockInterner {
 public:
  explicit BlockInterner(Pool& pool) : batch_(pool) {}
  BlockInterner(const BlockInterner&) = delete;
  BlockInterner& operator=(const BlockInterner&) = delete;

  // The identify callback; context is a BlockInterner. The answer is the pool slot of text,
  // interned; 0xFFFF for a missing context, an empty text, a failed intern, or a slot that
  // does not fit a block identifier (slot kMaxBlockStrings and above).
  static uint16_t Identify(void* context, const char16_t* text, int isKeyword);

  // Starts the next pass over the texts just named, which may then be answered from memory.
  void Rewind();

 private:
  uint16_t Answer(const char16_t* text);
  uint16_t Intern(const char16_t* text);

  Pool::Batch batch_;
  std::vector<uint16_t> answers_;  // every answer of the first pass, in order
  size_t next_ = 0;                // the next answer to replay
  bool replaying_ = false;
};

}  // namespace config
