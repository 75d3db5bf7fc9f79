#include "ppd/key_record_writer.h"

#include <vector>

#include "support/byte_writer.h"
#include "ppd/entry.h"
#include "ppd/record_text.h"
#include "ppd/statement.h"

namespace PPDParser {
namespace {

// The value of the entry's index-th value statement, or null.
const StatementText* ValueOf(const CPPDEntry& entry, size_t index) {
  return index < entry.values().size() ? &entry.values()[index]->value : nullptr;
}

void PutHead(support::ByteWriter& out, const CPPDEntry& entry, uint32_t size,
             const Identifier& ids) {
  out.PutU16(static_cast<uint16_t>(entry.keyType()));
  out.PutU16(static_cast<uint16_t>(size));
  out.PutU16(ids.Keyword(entry.name()));
  out.PutU16(ids.TextOrNone(entry.translation()));
}

uint32_t WriteOption(const CPPDEntry& entry, const Identifier& ids, support::ByteWriter& out) {
  // Identifiers are asked in record order: name, translation, default, slots, values.
  const uint16_t name = ids.Keyword(entry.name());
  const uint16_t translation = ids.TextOrNone(entry.translation());
  const uint16_t defaultId =
      entry.defaultStatement() ? ids.Keyword(entry.defaultStatement()->value) : kNoId;
  struct Slot {
    uint16_t keyword, translation, value;
  };
  std::vector<Slot> slots;
  slots.reserve(entry.options().size() + 1);
  bool defaultListed = false;
  for (const PPDStatement* option : entry.options()) {
    Slot slot{ids.Keyword(option->option), ids.Text(option->optionText), ids.Text(option->value)};
    defaultListed = defaultListed || slot.keyword == defaultId;
    slots.push_back(slot);
  }
  if (entry.defaultStatement() && !defaultListed) slots.push_back(Slot{defaultId, kNoId, kNoId});
  std::vector<uint16_t> values;
  values.reserve(entry.values().size());
  for (const PPDStatement* value : entry.values()) values.push_back(ids.Text(value->value));

  const uint64_t size = kOptionRecordHead + kOptionSlotSize * uint64_t{slots.size()} + 2 * uint64_t{values.size()};
  if (size > kMaxRecordSize) return 0;  // its size, and the counts, would not fit 16 bits
  out.PutU16(static_cast<uint16_t>(entry.keyType()));
  out.PutU16(static_cast<uint16_t>(size));
  out.PutU16(name);
  out.PutU16(translation);
  out.PutU16(kNoId);
  out.PutU16(defaultId);
  out.PutU16(static_cast<uint16_t>(slots.size()));
  out.PutU16(static_cast<uint16_t>(values.size()));
  for (const Slot& slot : slots) {
    out.PutU16(slot.keyword);
    out.PutU16(slot.translation);
    out.PutU16(slot.value);
    out.PutU16(slot.value);
  }
  for (uint16_t value : values) out.PutU16(value);
  return static_cast<uint32_t>(size);
}

uint32_t WriteRange(const CPPDEntry& entry, const Identifier& ids, support::ByteWriter& out) {
  const StatementText* value = ValueOf(entry, 0);
  if (value == nullptr || value->empty()) return 0;
  std::optional<RangeHead> head = ParseRangeHead(*value);
  if (!head) return 0;
  if (entry.defaultStatement()) head->numbers[3] = ReadDecimalDouble(entry.defaultStatement()->value);

  PutHead(out, entry, kRangeRecordSize, ids);
  out.PutU16(kNoId);
  out.PutU16(ids.TextOrNone(std::u16string(head->code)));
  out.PutU16(3);
  for (int i = 0; i < 4; ++i) out.PutF64(head->numbers[i]);
  out.PutI32(TruncateToInt32(head->numbers[4]));
  return kRangeRecordSize;
}

uint32_t WriteNote(const CPPDEntry& entry, const Identifier& ids, support::ByteWriter& out) {
  const StatementText* value = ValueOf(entry, 0);
  if (value == nullptr) return 0;
  const std::optional<CountedCode> counted = ParseCountedCode(*value);
  if (!counted) return 0;

  PutHead(out, entry, kNoteRecordSize, ids);
  out.PutU16(ids.TextOrNone(std::u16string(counted->code)));
  const StatementText* second = ValueOf(entry, 1);
  const StatementText* third = ValueOf(entry, 2);
  const StatementText* feature = third ? third : second;
  const StatementText* comment = third ? second : nullptr;
  // Ask in the order the fields are stored.
  const uint16_t featureId = feature ? ids.Text(*feature) : kNoId;
  const uint16_t commentId = comment ? ids.Text(*comment) : kNoId;
  out.PutU16(featureId);
  out.PutU16(commentId);
  out.PutU16(entry.defaultStatement() ? ids.Keyword(entry.defaultStatement()->value) : kNoId);
  out.PutU16(static_cast<uint16_t>(counted->number));
  return kNoteRecordSize;
}

uint32_t WriteStringSet(const CPPDEntry& entry, const Identifier& ids, support::ByteWriter& out) {
  const StatementText* value = ValueOf(entry, 0);
  if (value == nullptr) return 0;
  const std::optional<CountedCode> counted = ParseCountedCode(*value);
  if (!counted) return 0;

  PutHead(out, entry, kStringSetRecordSize, ids);
  out.PutU16(ids.TextOrNone(std::u16string(counted->code)));
  out.PutU16(static_cast<uint16_t>(counted->number));
  return kStringSetRecordSize;
}

uint32_t WriteMixedMedia(const CPPDEntry& entry, const Identifier& ids, support::ByteWriter& out) {
  MixedMediaHead head;
  const StatementText* value = ValueOf(entry, 0);
  if (value != nullptr && !value->empty()) {
    if (std::optional<MixedMediaHead> parsed = ParseMixedMediaHead(*value)) head = *parsed;
  }
  PutHead(out, entry, kMixedMediaRecordSize, ids);
  out.PutU16(ids.TextOrNone(std::u16string(head.code)));
  out.PutU16(static_cast<uint16_t>(head.rows));
  out.PutU16(static_cast<uint16_t>(head.columns));
  return kMixedMediaRecordSize;
}

}  // namespace

uint64_t MaxKeyRecordSize(const CPPDEntry& entry) {
  switch (entry.keyType()) {
    case KT_OPTION:
      // Counts the extra default slot even if it turns out not to be needed. The result is not
      // capped at kMaxRecordSize, so it can be large for an entry that WriteOption then rejects.
      return kOptionRecordHead + kOptionSlotSize * (entry.options().size() + uint64_t{1}) +
             2 * uint64_t{entry.values().size()};
    case KT_RANGE:
    case KT_FLOAT_RANGE:
      return kRangeRecordSize;
    case KT_NOTE:
      return kNoteRecordSize;
    case KT_STRING_SET:
      return kStringSetRecordSize;
    case KT_MIXED_MEDIA:
      return kMixedMediaRecordSize;
    default:
      return 0;
  }
}

uint32_t WriteKeyRecord(const CPPDEntry& entry, const Identifier& ids, support::ByteWriter& out) {
  switch (entry.keyType()) {
    case KT_OPTION:
      return WriteOption(entry, ids, out);
    case KT_RANGE:
    case KT_FLOAT_RANGE:
      return WriteRange(entry, ids, out);
    case KT_NOTE:
      return WriteNote(entry, ids, out);
    case KT_STRING_SET:
      return WriteStringSet(entry, ids, out);
    case KT_MIXED_MEDIA:
      return WriteMixedMedia(entry, ids, out);
    default:
      return 0;
  }
}

}  // namespace PPDParser
