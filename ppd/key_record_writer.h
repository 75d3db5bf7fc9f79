// The record writers of the key-list blocks: one fixed-layout record per entry of key
// type 0 to 5 (layouts in block_format.h and key_list_view.h), with every text replaced
// by the identifier that the caller's identify function gives for it. Entries of the
// constraint type, and entries whose statements do not fit their record's grammar,
// yield no record.
#pragma once

#include <cstdint>
#include <string>

#include "ppd/block_format.h"

namespace PPDParser {

class ByteWriter;
class CPPDEntry;

// The caller's identify function with its context. Results with bit 15 set come back as
// kNoId.
class Identifier {
 public:
  Identifier(IdentifyFn identify, void* context) : identify_(identify), context_(context) {}

  uint16_t Keyword(const std::u16string& text) const { return Ask(text, 1); }
  uint16_t Text(const std::u16string& text) const { return Ask(text, 0); }
  // kNoId for an empty text, which is then not asked for.
  uint16_t TextOrNone(const std::u16string& text) const { return text.empty() ? kNoId : Text(text); }

 private:
  uint16_t Ask(const std::u16string& text, int isKeyword) const {
    const uint16_t id = identify_(context_, text.c_str(), isKeyword);
    return IsMissingId(id) ? kNoId : id;
  }

  IdentifyFn identify_;
  void* context_;
};

// The largest record the entry could need, without asking for any identifier: the
// option record with room for an extra default slot, the others their fixed size; 0 for
// an entry that never yields a record.
uint64_t MaxKeyRecordSize(const CPPDEntry& entry);

// Writes the entry's record at the writer's position and returns its size, or returns 0
// and writes nothing when the entry yields no record. The writer must not be counting.
uint32_t WriteKeyRecord(const CPPDEntry& entry, const Identifier& ids, ByteWriter& out);

}  // namespace PPDParser
