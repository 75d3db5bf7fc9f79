// The conversion tables of the table-driven code pages (1250, 1251, 1252, 1254, 932, 936,
// 949, 950), generated from the platform's own tables by scripts/gen_codepage_tables.py
// into codepage_tables.cc. All data is constant; nothing here allocates.
//
// Bytes to UTF-16: a byte that is not a lead byte, or a lead byte that ends the input,
// gives singles[byte]. A lead byte followed by a trail byte t gives one unit: the lead's
// row of pairs at t - 0x40 when t >= 0x40, otherwise pair_default.
//
// UTF-16 to bytes: WideToCode gives one code per unit; a code below 0x100 is one byte,
// any other code is two bytes, lead (always a lead byte of the page) then trail.
#pragma once

#include <cstdint>

namespace platform::codepage_tables {

inline constexpr unsigned kFirstTrail = 0x40;
inline constexpr unsigned kTrailsPerLead = 0x100 - kFirstTrail;

struct TablePage {
  int code_page;
  const char16_t* singles;    // 256 units
  const uint8_t* lead_rows;   // 256 entries: 0 = not a lead byte, else 1 + its row; null
                              // on single-byte pages
  const char16_t* pairs;      // kTrailsPerLead units per row
  char16_t pair_default;      // a lead byte followed by a byte below kFirstTrail
  const uint16_t* wide_index; // 256 block numbers, by the high byte of a unit
};

// The table page of code_page, or null when it is not table-driven.
const TablePage* FindTablePage(int code_page);

uint16_t WideToCode(const TablePage& page, char16_t unit);

}  // namespace platform::codepage_tables
