// Where an *Include statement points: the include value where it names a drive or a
// directory, else the value beside the source that includes it. Paths follow the rules
// of the platform that printer descriptions come from (both "/" and "\" separate, a
// drive is a letter and a colon), and are limited as there: no part of a path over 255
// characters and no path over 259. A path beyond those limits is never shortened into
// another one: there is no include path then.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace PPDParser {

inline constexpr size_t kMaxPathComponent = 255;
inline constexpr size_t kMaxIncludePath = 259;

std::optional<std::u16string> MakeIncludePath(std::u16string_view value,
                                              std::u16string_view includer);

}  // namespace PPDParser
