/*
 * Holds a table of texts, row by row, in which column 0 is a range and the other columns are its
 * properties. A cell is a number: 0 for empty, otherwise one more than the text's slot in the
 * setting's own string pool. The binary form has the same layout but numbers the slots of the
 * caller's pool, so GetBinary and SetBinary translate between the two pools through the texts.
 * SetBinary may have to wait for a pool, and untranslated_ records that. The text and feature
 * forms name each filled cell by its row and column.
 */
#include "keys/key_mmedia_setting.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "keys/feature_text.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "ppd/key_list_view.h"
#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace keys {
namespace {

// SetCell matches these two from the first character of the name, so it takes names without the
// star that the text form writes.
constexpr std::u16string_view kRangeNum = u"RangeNum";
constexpr std::u16string_view kRangeProp = u"RangeProp";
// What each text entry may take beyond its text: the name, two NULs and room for the
// final NUL.
constexpr uint32_t kRangeNumEntryExtra = 29;
// An upper bound, not the exact size. "*RangeProp2_0" is 13 characters, so with two NULs and the
// final one it uses 16 of the 33.
constexpr uint32_t kRangePropEntryExtra = 33;

bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i];
    char16_t b = prefix[i];
    // Only a to z are folded, so the result does not depend on the locale: "RANGENUM3" matches,
    // and other characters must be identical.
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
    if (a != b) return false;
  }
  return true;
}

// "RangeNum<row>" for column 0, "RangeProp<row>_<column - 1>" otherwise; with star, the
// names of the text form.
std::u16string CellName(bool star, uint32_t row, uint32_t column) {
  std::string name = star ? "*" : "";
  if (column == 0) {
    name += "RangeNum" + std::to_string(row);
  } else {
    name += "RangeProp" + std::to_string(row) + "_" + std::to_string(column - 1);
  }
  return std::u16string(name.begin(), name.end());
}

}  // namespace

// The option slot stays invalid, as this kind of key has no option. The cell count is multiplied
// as size_t so that it does not wrap at 32 bits where size_t is wider.
CKeyMMediaSetting::CKeyMMediaSetting(model::SoupSlotID key_slot, uint32_t rows, uint32_t columns)
    : CKeyBaseSetting(key_slot, model::SoupSlotID()),
      strings_(std::make_unique<model::CStrSoupTmplt<model::LessSensitive>>()),
      cells_(size_t{rows} * columns, 0),
      rows_(rows),
      columns_(columns) {}

CKeyMMediaSetting::CKeyMMediaSetting(const CKeyMMediaSetting& other)
    : CKeyBaseSetting(other),
      strings_(std::make_unique<model::CStrSoupTmplt<model::LessSensitive>>()),
      cells_(other.cells_),
      rows_(other.rows_),
      columns_(other.columns_),
      untranslated_(other.untranslated_) {
  // The cells were copied as plain numbers, so the copied pool must give each string the slot it
  // has in other.
  strings_->CopyFrom(*other.strings_);
}

std::unique_ptr<CKeyMMediaSetting> CKeyMMediaSetting::Make(model::SoupSlotID key_slot,
                                                           uint32_t rows, uint32_t columns) {
  // A cell takes 4 bytes, so 3 rows of 4 columns need 48. The size is judged before the
  // constructor allocates the table.
  if (uint64_t{rows} * columns * 4 > kMaxTableBytes) return nullptr;
  return UnlessOutOfMemory<std::unique_ptr<CKeyMMediaSetting>>(nullptr, [&] {
    return std::unique_ptr<CKeyMMediaSetting>(new (std::nothrow)
                                                  CKeyMMediaSetting(key_slot, rows, columns));
  });
}

std::unique_ptr<CKeyMMediaSetting> CKeyMMediaSetting::FromRecord(
    model::CBaseSoup*, const PPDParser::KeyRecord& record) {
  std::optional<PPDParser::MixedMediaFields> fields = record.AsMixedMedia();
  if (!fields) return nullptr;
  // Only the key and the two dimensions come from the record; the new table starts with every cell
  // empty.
  return Make(model::SoupSlotID(record.nameId()), fields->rows, fields->columns);
}

std::unique_ptr<model::CKeySetting> CKeyMMediaSetting::Clone() const {
  return UnlessOutOfMemory<std::unique_ptr<model::CKeySetting>>(nullptr, [&] {
    std::unique_ptr<CKeyMMediaSetting> copy(new (std::nothrow) CKeyMMediaSetting(*this));
    // A pool that ran out of memory while copying holds fewer strings: no copy then.
    if (copy && copy->strings_->GetCount() != strings_->GetCount()) copy.reset();
    return std::unique_ptr<model::CKeySetting>(std::move(copy));
  });
}

bool CKeyMMediaSetting::IsEqual(const model::CKeySetting* other) const {
  // The cast rejects null and every other class. The rest is left to the base, and no cell is
  // compared here.
  return dynamic_cast<const CKeyMMediaSetting*>(other) != nullptr &&
         CKeyBaseSetting::IsEqual(other);
}

const char16_t* CKeyMMediaSetting::TextOfCell(uint32_t cell) const {
  if (cell == 0) return nullptr;
  // Cell value 1 names slot 0, which is why 0 is free to mean empty.
  return strings_->GetString(model::SoupSlotID(static_cast<int32_t>(cell - 1)));
}

const char16_t* CKeyMMediaSetting::CellText(uint32_t row, uint32_t column) const {
  if (row >= rows_ || column >= columns_) return nullptr;
  // With 3 columns, row 2 and column 1 give index 7. Both limits are checked above, since a column
  // that is too large would otherwise land in the next row.
  return TextOfCell(cells_[size_t{row} * columns_ + column]);
}

// Only the numbers are cleared; the strings stay in the pool.
void CKeyMMediaSetting::ClearTable() { std::fill(cells_.begin(), cells_.end(), 0); }

uint32_t CKeyMMediaSetting::GetBinary(model::CBaseSoup* pool, void* out, uint32_t size) const {
  const uint32_t length = tableBytes();
  // The length comes back even when nothing was written, so a caller has to compare it with the
  // size it passed.
  if (out == nullptr || size < length) return length;
  support::ByteWriter writer(static_cast<uint8_t*>(out), size);
  for (size_t i = 0; i < cells_.size(); ++i) {
    uint32_t value = 0;
    if (const char16_t* text = TextOfCell(cells_[i]); text != nullptr && pool != nullptr) {
      // The same text usually has another slot in the caller's pool: if it is interned there as
      // slot 11, 12 is written. A failed intern, like a null pool, leaves 0, the value of an empty
      // cell.
      const model::SoupSlotID slot = pool->Intern(text);
      if (slot.valid()) value = static_cast<uint32_t>(slot.value()) + 1;
    }
    writer.PutU32(value);
  }
  return length;
}

uint32_t CKeyMMediaSetting::SetBinary(model::CBaseSoup* pool, const void* in, uint32_t size) {
  const uint32_t length = tableBytes();
  // A null or short input leaves the cells alone but does not end the call, so passing a pool
  // alone can still translate cells taken earlier.
  if (in != nullptr && size >= length) {
    const support::ByteReader reader(static_cast<const uint8_t*>(in), size);
    for (size_t i = 0; i < cells_.size(); ++i) cells_[i] = reader.U32(4 * uint64_t{i});
    untranslated_ = true;
  }
  // Without a pool the cells keep the foreign slots until a later call brings one. A
  // slot the pool does not hold clears its cell: kept, it would later name whatever text
  // the cell strings hold under that number.
  if (pool != nullptr && pool->GetCount() > 0 && untranslated_) {
    for (uint32_t& cell : cells_) {
      if (cell == 0) continue;
      const char16_t* text = pool->GetString(model::SoupSlotID(static_cast<int32_t>(cell - 1)));
      if (text == nullptr) {
        cell = 0;
        continue;
      }
      // A cell of 12 means slot 11 of the caller's pool. If its text gets slot 0 here, the cell
      // becomes 1.
      const model::SoupSlotID slot = strings_->Intern(text);
      cell = slot.valid() ? static_cast<uint32_t>(slot.value()) + 1 : 0;
    }
    // Without this reset, a second call would read the setting's own slots as slots of the
    // caller's pool.
    untranslated_ = false;
  }
  return length;
}

uint32_t CKeyMMediaSetting::GetText(model::CBaseSoup*, char16_t* out, uint32_t count) const {
  return UnlessOutOfMemory(0u, [&] { return WriteCells(out, count); });
}

uint32_t CKeyMMediaSetting::WriteCells(char16_t* out, uint32_t count) const {
  // Summed in 64 bits so that the limit test after the loop sees the true total.
  uint64_t bound = 0;
  for (size_t i = 0; i < cells_.size(); ++i) {
    const char16_t* text = TextOfCell(cells_[i]);
    if (text == nullptr) continue;
    // No division by zero can happen: with zero columns the table has no cells and the loop does
    // not run.
    const bool range = i % columns_ == 0;
    bound += std::char_traits<char16_t>::length(text) +
             (range ? kRangeNumEntryExtra : kRangePropEntryExtra);
  }
  if (bound == 0 || bound > UINT32_MAX) return 0;
  if (out == nullptr) return static_cast<uint32_t>(bound);
  // The bound decides, not the exact length. One cell "*RangeProp2_0" with the text "A4" asks for
  // 35 units although 18 are written and returned.
  if (count < bound) return 0;

  char16_t* p = out;
  for (size_t i = 0; i < cells_.size(); ++i) {
    const char16_t* text = TextOfCell(cells_[i]);
    if (text == nullptr) continue;
    const std::u16string name = CellName(/*star=*/true, static_cast<uint32_t>(i / columns_),
                                         static_cast<uint32_t>(i % columns_));
    p = std::copy(name.begin(), name.end(), p);
    *p++ = u'\0';
    p = std::copy_n(text, std::char_traits<char16_t>::length(text), p);
    *p++ = u'\0';
  }
  *p++ = u'\0';
  return static_cast<uint32_t>(p - out);
}

bool CKeyMMediaSetting::SetText(model::CBaseSoup*, model::OptionForest*, const char16_t* name,
                                const char16_t* text) {
  if (name == nullptr || text == nullptr) return false;
  return UnlessOutOfMemory(false, [&] { return SetCell(name, text); });
}

bool CKeyMMediaSetting::SetCell(const char16_t* name, const char16_t* text) {
  const std::u16string_view full(name);
  const bool range = StartsWithIgnoringAsciiCase(full, kRangeNum);
  if (!range && !StartsWithIgnoringAsciiCase(full, kRangeProp)) return false;
  const std::u16string rest(full.substr(range ? kRangeNum.size() : kRangeProp.size()));

  const model::SoupSlotID slot = strings_->Intern(text);
  // In "RangeProp1_2" the rest is "1_2", so the row relies on the number ending at the underscore.
  // A negative row turns into a huge unsigned value, which the row check below rejects.
  const uint32_t row = static_cast<uint32_t>(ReadDecimalInt(rest.c_str()));
  uint32_t column = 0;
  if (range) {
    // A table without columns may still have rows, so the row check alone would not keep the index
    // inside the empty vector.
    if (columns_ == 0) return false;
  } else {
    const size_t underscore = rest.find(u'_');
    if (underscore != std::u16string::npos) {
      // Unsigned arithmetic: "_-1" gives column 0, which names no property.
      column = static_cast<uint32_t>(ReadDecimalInt(rest.c_str() + underscore + 1)) + 1u;
    }
    // A name without an underscore still has column 0 here and is refused. With 4 columns,
    // property 2 is column 3 and fits, while property 3 would be column 4 and is refused.
    if (!slot.valid() || column == 0 || column >= columns_) return false;
  }
  if (row >= rows_) return false;
  cells_[size_t{row} * columns_ + column] = static_cast<uint32_t>(slot.value() + 1);
  return true;
}

template <typename Char>
uint32_t CKeyMMediaSetting::Feature(model::CfgView* cfg, Char* out, uint32_t size) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return 0;
  const int32_t code_page = cfg->GetOutputCodePage();

  std::basic_string<Char> blocks;
  // Starts at 1 for the single NUL that ends the joined text.
  uint64_t bound = 1;
  for (size_t i = 0; i < cells_.size(); ++i) {
    const char16_t* text = TextOfCell(cells_[i]);
    if (text == nullptr) continue;
    const std::basic_string<Char> name = InCodePage<Char>(
        CellName(/*star=*/false, static_cast<uint32_t>(i / columns_),
                 static_cast<uint32_t>(i % columns_)).c_str(),
        code_page);
    const std::basic_string<Char> value = InCodePage<Char>(text, code_page);
    const std::basic_string<Char> no_code;
    const uint32_t needed = WriteFeature(name, value, no_code, static_cast<Char*>(nullptr), 0);
    if (needed == 0) continue;
    std::basic_string<Char> block(needed, Char(0));
    const uint32_t written = WriteFeature(name, value, no_code, block.data(), needed);
    if (written == 0) continue;
    // The NUL of each block is cut off so that the blocks join into one string. For the same
    // reason the bound grows by needed - 1: sizes of 40 and 50 give 1 + 39 + 49 = 89.
    block.resize(written - 1);
    blocks += block;
    bound += needed - 1;
  }
  // The whole text is built before out is looked at, so a size query costs as much as a write.
  if (blocks.empty() || bound > UINT32_MAX) return 0;
  if (out == nullptr) return static_cast<uint32_t>(bound);
  if (size < bound) return 0;
  std::copy(blocks.begin(), blocks.end(), out);
  out[blocks.size()] = Char(0);
  return static_cast<uint32_t>(blocks.size() + 1);
}

uint32_t CKeyMMediaSetting::GetFeatureW(model::CfgView* cfg, char16_t* out,
                                        uint32_t count) const {
  return Feature(cfg, out, count);
}

uint32_t CKeyMMediaSetting::GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const {
  return Feature(cfg, out, size);
}

bool CKeyMMediaSetting::LoadOptions(const PPDParser::KeyRecord* record,
                                    std::vector<model::COptData>*, int32_t) const {
  // There are no options to add, as the cells are filled through SetText and SetBinary.
  return record != nullptr;
}

}  // namespace keys
