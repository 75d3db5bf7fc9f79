// The record writers of the key-list blocks: one fixed-layout record per entry of key
// type 0 to 5 (layouts in block_format.h and key_list_view.h), with every text replaced
// by the identifier that the caller's identify function gives for it. Entries of the
// constraint type, and entries whose statements do not fit their record's grammar,
// yield no record.
#pragma once

#include <cstdint>
#include <string>

#include "ppd/block_format.h"

namespace support {
class ByteWriter;
}  // namespace support

namespace PPDParser {

class CPPDEntry;

// The caller's identify function with its context. Results with bit 15 set come back as
// kNoId.
class Identifier {
 public:
  Identifier(IdentifyFn identify, void* context) : identify_(identify), context_(context) {}

  // `text` is a std::u16string or a statement's StatementText: both are NUL-terminated,
  // so the identify function is given them without a copy.
  template <typename NulTerminated>
  uint16_t Keyword(const NulTerminated& text) const {
    return Ask(text.c_str(), 1);
  }
  template <typename NulTerminated>
  uint16_t Text(const NulTerminated& text) const {
    return Ask(text.c_str(), 0);
  }
  // kNoId for an empty text, which is then not asked for.
  template <typename NulTerminated>
  uint16_t TextOrNone(const NulTerminated& text) const {
    return text.empty() ? kNoId : Ask(text.c_str(), 0);
  }

 private:
  uint16_t Ask(const char16_t* text, int isKeyword) const {
    const uint16_t id = identify_(context_, text, isKeyword);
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
uint32_t WriteKeyRecord(const CPPDEntry& entry, const Identifier& ids, support::ByteWriter& out);

}  // namespace PPDParser
