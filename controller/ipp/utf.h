// UTF-16 <-> UTF-8 for the texts that cross the controller boundary (addresses, paths,
// printer names in; key names and values out). The library is built from the controller
// header alone, so it carries this small converter of its own. Unpaired surrogates and
// malformed UTF-8 become U+FFFD.
#pragma once

#include <string>

namespace ipp {

std::string ToUtf8(const char16_t* text);  // null is empty
std::u16string ToUtf16(const std::string& text);

}  // namespace ipp
