// CKeyMMediaSetting: the setting of a mixed-media key (key records of type 5), a table of
// page ranges with the media properties that apply to each. Column 0 of a row holds the
// range text, columns 1 and up its property texts. In text form the cells are named
// "*RangeNum<row>" and "*RangeProp<row>_<column - 1>"; controller answers name them
// without the "*".
//
// The setting owns the cell texts in a string pool of its own; each cell holds 0 when
// empty, else 1 + the slot of its text there. The binary form carries slots of a caller's
// pool instead, which SetBinary translates back as soon as it is given that pool.
//
// The table has its final size from creation; rows x columns x 4 bytes never exceeds
// kMaxTableBytes, larger records give no setting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "keys/key_base_setting.h"
#include "model/str_soup.h"

namespace keys {

class CKeyMMediaSetting : public CKeyBaseSetting {
 public:
  static constexpr uint64_t kMaxTableBytes = 1 << 20;

  // An empty table; null when rows x columns x 4 exceeds kMaxTableBytes.
  static std::unique_ptr<CKeyMMediaSetting> Make(model::SoupSlotID key_slot, uint32_t rows,
                                                 uint32_t columns);
  ~CKeyMMediaSetting() override = default;

  // The setting of a mixed-media record (type 5) with its rows (offset 10) and columns
  // (offset 12). Null for any other record or too large a table.
  static std::unique_ptr<CKeyMMediaSetting> FromRecord(model::CBaseSoup* pool,
                                                       const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  std::unique_ptr<model::CKeySetting> Clone() const override;
  // Same class and slots; the cells are not compared.
  bool IsEqual(const model::CKeySetting* other) const override;
  // rows x columns x 4 bytes, little-endian, one per cell in row order: 0 for an empty
  // cell, else 1 + the slot of its text in pool (interned; 0 without a pool). Written when
  // out holds the form; its length in every case.
  uint32_t GetBinary(model::CBaseSoup* pool, void* out, uint32_t size) const override;
  // Takes the cells from the form when in holds it, then, given a pool with strings,
  // translates them from that pool's slots into texts of its own. A cell whose slot the
  // pool does not have is left as it is. Returns the form's length.
  uint32_t SetBinary(model::CBaseSoup* pool, const void* in, uint32_t size) override;
  // The non-empty cells as name, NUL, text, NUL, in row order, and a final NUL. With out
  // null, an upper bound of the size (each entry counts its text + 29 characters in
  // column 0 and + 33 elsewhere); with a smaller count, 0 and nothing written; otherwise
  // the characters written with the final NUL. 0 for a table without text. pool is not
  // used.
  uint32_t GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const override;
  // Sets one cell: name "RangeNum<row>" (column 0) or "RangeProp<row>_<n>" (column n + 1),
  // prefixes compared without regard to ASCII case. The text is added to the cell texts
  // first, so a refused cell still leaves it there. False for another name or a cell
  // outside the table.
  bool SetText(model::CBaseSoup* pool, model::OptionForest* forest, const char16_t* name,
               const char16_t* text) override;
  // One "%%EmptyOption" feature block per non-empty cell, named like the cells without
  // the "*". With out null an upper bound of the size; with a smaller size, 0 and nothing
  // written; otherwise the length written + 1. 0 for a table without text.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;
  bool LoadOptions(const PPDParser::KeyRecord* record, std::vector<model::COptData>* out,
                   int32_t extra) const override;

  // Empties every cell.
  virtual void ClearTable();

  using CKeySetting::operator==;
  using CKeySetting::operator!=;
  virtual bool operator==(const CKeyMMediaSetting& other) const { return IsEqual(&other); }
  virtual bool operator!=(const CKeyMMediaSetting& other) const { return !(*this == other); }

  uint32_t rows() const { return rows_; }
  uint32_t columns() const { return columns_; }
  uint32_t tableBytes() const { return static_cast<uint32_t>(cells_.size() * 4); }
  // The text of a cell, or null for an empty cell, one outside the table or one whose
  // text is missing.
  const char16_t* CellText(uint32_t row, uint32_t column) const;

 private:
  // The work of GetText and SetText, which turn running out of memory into 0 or false.
  uint32_t WriteCells(char16_t* out, uint32_t count) const;
  bool SetCell(const char16_t* name, const char16_t* text);
  CKeyMMediaSetting(model::SoupSlotID key_slot, uint32_t rows, uint32_t columns);
  CKeyMMediaSetting(const CKeyMMediaSetting& other);

  const char16_t* TextOfCell(uint32_t cell) const;
  template <typename Char>
  uint32_t Feature(model::CfgView* cfg, Char* out, uint32_t size) const;

  std::unique_ptr<model::CStrSoupTmplt<model::LessSensitive>> strings_;
  std::vector<uint32_t> cells_;  // row-major
  uint32_t rows_;
  uint32_t columns_;
  bool untranslated_ = false;
};

}  // namespace keys
