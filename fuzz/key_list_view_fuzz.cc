// Feeds arbitrary bytes to the key-list and constraint block views as a block read from
// a cache file would be, and reads every field they agree to show. The sanitizers catch
// any read outside the input.
#include <cstddef>
#include <cstdint>

#include "ppd/constraint_block_view.h"
#include "ppd/key_list_view.h"

namespace {

// Keeps the compiler from dropping the reads.
volatile uint64_t sink;

void Use(uint64_t value) { sink = sink + value; }

void ReadRecord(const PPDParser::KeyRecord& record) {
  Use(record.keyType() + record.size() + record.nameId() + record.translationId() + record.thirdId());
  if (auto options = record.AsOption()) {
    Use(options->defaultId());
    for (uint32_t i = 0; i <= options->slotCount(); ++i) {
      PPDParser::OptionSlot slot = options->Slot(i);
      Use(slot.keyword + slot.translation + slot.value + slot.flagText);
    }
    for (uint32_t i = 0; i <= options->valueCount(); ++i) Use(options->ValueId(i));
  }
  if (auto range = record.AsRange()) {
    Use(static_cast<uint64_t>(range->codeId) + static_cast<uint32_t>(range->fifth) + (range->numbers[3] > 0));
  }
  if (auto note = record.AsNote()) Use(note->codeId + note->featureId + note->commentId + note->maxLength);
  if (auto set = record.AsStringSet()) Use(set->codeId + set->budget);
  if (auto media = record.AsMixedMedia()) Use(media->codeId + media->rows + media->columns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PPDParser::KeyListView list;
  if (list.Open(data, size)) {
    Use(list.listIndex() + list.totalSize());
    for (int type = -1; type <= 7; ++type) Use(list.typeCount(type));
    // Bounded so that a lying count cannot make one input run for minutes.
    const uint32_t count = list.recordCount() < 4096 ? list.recordCount() : 4096;
    for (uint32_t i = 0; i <= count; ++i) {
      if (auto record = list.Record(i)) ReadRecord(*record);
    }
  }
  if (auto record = PPDParser::KeyRecord::FromBytes(data, size)) ReadRecord(*record);

  PPDParser::ConstraintBlockView constraints;
  if (constraints.Open(data, size)) {
    const uint32_t count = constraints.sectionCount() < 16 ? constraints.sectionCount() : 16;
    for (uint32_t i = 0; i <= count; ++i) {
      auto section = constraints.Section(i);
      if (!section) continue;
      Use(section->code());
      const uint32_t lines = section->lineCount() < 4096 ? section->lineCount() : 4096;
      for (uint32_t line = 0; line <= lines; ++line) {
        for (int16_t id : section->Line(line)) Use(static_cast<uint16_t>(id));
      }
    }
  }
  return 0;
}
