// SoupSlotID: the number of a string in one string pool. Slots are dense (0 to count-1,
// in order of addition) and meaningful only together with the pool that issued them; -1,
// the default, means "no slot". Blocks elsewhere store slots as 16-bit values.
#pragma once

#include <compare>
#include <cstdint>

namespace model {

class SoupSlotID {
 public:
  constexpr SoupSlotID() = default;
  constexpr explicit SoupSlotID(int32_t value) : value_(value) {}

  constexpr int32_t value() const { return value_; }
  constexpr bool valid() const { return value_ >= 0; }

  // Slots order by their numbers; the ordered containers of the model key on this.
  friend constexpr auto operator<=>(SoupSlotID, SoupSlotID) = default;

 private:
  int32_t value_ = -1;
};

}  // namespace model
