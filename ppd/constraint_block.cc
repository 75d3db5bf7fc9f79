// CPPDSettings::WriteConstraintBlock: compiles the *UIConstraints and *NonUIConstraints
// entries into the constraint block (layout in block_format.h). Each constraint line
// keeps the identifiers of its first four words.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/byte_writer.h"
#include "ppd/key_record_writer.h"
#include "ppd/keyword_table.h"
#include "ppd/settings.h"

namespace PPDParser {
namespace {

using LineIds = std::array<uint16_t, kConstraintWordsPerLine>;

// The keyword code of a constraint entry's name (11 or 12), or 0 for an entry that
// gives no section.
uint16_t SectionCode(const CPPDEntry& entry) {
  const KeywordInfo* row = CPPDStmtInfo().Lookup(entry.name());
  if (row == nullptr) return 0;
  if (row->code == KC_UI_CONSTRAINTS || row->code == KC_NON_UI_CONSTRAINTS) {
    return static_cast<uint16_t>(row->code);
  }
  return 0;
}

uint64_t MaxSectionSize(const CPPDEntry& entry) {
  return kSectionHeadSize + kConstraintLineSize * uint64_t{entry.values().size()} + kSectionTailSize;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The identifiers of the first four blank-separated words of a line, kNoId for missing
// words. False when the line is dropped: a word has no identifier, or the line has
// fewer than two words. `word` is scratch space that the caller keeps from line to line,
// so the words cost no allocation of their own.
bool IdentifyLine(std::u16string_view line, const Identifier& ids, std::u16string& word,
                  LineIds& out) {
  out.fill(kNoId);
  size_t words = 0;
  size_t at = 0;
  while (words < kConstraintWordsPerLine) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) break;
    size_t end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    word.assign(line.substr(at, end - at));
    const uint16_t id = ids.Keyword(word);
    if (id == kNoId) return false;
    out[words++] = id;
    at = end;
  }
  return words >= 2;
}

// Writes the section of entry and returns true, or writes nothing and returns false
// when the entry's name is not a constraint keyword.
bool WriteSection(const CPPDEntry& entry, const Identifier& ids, support::ByteWriter& out) {
  const uint16_t code = SectionCode(entry);
  if (code == 0) return false;
  std::vector<LineIds> lines;
  lines.reserve(entry.values().size());
  std::u16string word;
  for (const PPDStatement* statement : entry.values()) {
    LineIds line;
    if (IdentifyLine(statement->value, ids, word, line)) lines.push_back(line);
  }
  out.PutU16(code);
  out.PutU32(static_cast<uint32_t>(lines.size()));
  for (const LineIds& line : lines) {
    for (uint16_t id : line) out.PutU16(id);
  }
  out.PutZeros(kSectionTailSize);
  return true;
}

}  // namespace

uint32_t CPPDSettings::WriteConstraintBlock(IdentifyFn identify, void* context, void* out,
                                            uint32_t size) const {
  if (identify == nullptr || context == nullptr) return 0;
  // Table slot 0 holds the *UIConstraints section, slot 1 the *NonUIConstraints one.
  const std::array<const CPPDEntry*, kConstraintSectionCount> entries = {uiConstraintsEntry_,
                                                                         nonUIConstraintsEntry_};
  uint64_t maxSize = kConstraintFixedSize;
  for (const CPPDEntry* entry : entries) {
    if (entry != nullptr && SectionCode(*entry) != 0) maxSize += MaxSectionSize(*entry);
  }
  if (maxSize > std::numeric_limits<uint32_t>::max()) return 0;
  if (out == nullptr) return static_cast<uint32_t>(maxSize);
  if (size < kConstraintFixedSize) return kConstraintFixedSize;

  support::ByteWriter writer(static_cast<uint8_t*>(out), size);
  writer.PutZeros(kConstraintFixedSize);
  const Identifier ids(identify, context);
  for (uint32_t slot = 0; slot < kConstraintSectionCount; ++slot) {
    if (entries[slot] == nullptr) continue;
    const size_t at = writer.position();
    if (WriteSection(*entries[slot], ids, writer)) {
      writer.PatchU32(kBlockHeaderSize + 4 * slot, static_cast<uint32_t>(at));
    }
  }
  // As for key-list blocks: a buffer that is too small keeps a zero header.
  if (writer.overflowed()) return static_cast<uint32_t>(maxSize);

  const uint32_t total = static_cast<uint32_t>(writer.position());
  writer.PatchU32(kHeaderTableOffsetAt, kBlockHeaderSize);
  writer.PatchU32(kHeaderTotalSizeAt, total);
  writer.PatchU32(kHeaderRecordCountAt, kConstraintSectionCount);
  return total;
}

}  // namespace PPDParser
