// Which bytes may stand unescaped inside a PostScript string literal "(...)": printable
// ASCII except the parentheses and the backslash. Every other byte is written as an
// octal escape by the feature-code writers.
#pragma once

namespace support {

constexpr bool IsPSLiteralChar(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && c != '(' && c != ')' && c != '\\';
}

}  // namespace support
