// Text helpers of the simulated controller: UTF-8 <-> UTF-16 and the byte forms of its
// description file. The library links against nothing of the service, so it carries
// these few helpers itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bidi_sim {

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf16(std::string_view utf8);
// UTF-16 (NUL-terminated, null is empty) to UTF-8; lone surrogates become U+FFFD.
std::string Utf8(const char16_t* utf16);

// The bytes of a hexadecimal text (two digits per byte, either case); none when malformed.
std::optional<std::string> FromHex(std::string_view hex);
// The bytes of a base64 text (standard alphabet, "=" padding optional); none when malformed.
std::optional<std::string> FromBase64(std::string_view base64);

}  // namespace bidi_sim
