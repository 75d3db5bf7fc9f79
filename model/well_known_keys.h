// The well-known key table: fixed keywords that the code names by number instead of by
// text. Id 5000 + n is row n; the table is constant and shared by every pool and thread.
#pragma once

namespace model {

inline constexpr int kFirstWellKnownKey = 5000;
inline constexpr int kWellKnownKeyCount = 160;

struct WellKnownKey {
  int id;                   // 5000 + row index
  const char16_t* keyword;  // the text interned for the id, exactly as written
  const char* symbol;       // the id's symbolic name
};

// The row of id, or null for an id outside 5000 to 5159.
const WellKnownKey* FindWellKnownKey(int id);

}  // namespace model
