// UUIDs as DCE/RPC carries them, and the syntax identifiers (UUID plus version) that name
// interfaces and transfer syntaxes. On the wire a UUID is 16 bytes: time_low (32 bits),
// time_mid and time_hi (16 bits each) in the PDU's integer byte order, then 8 bytes as
// they stand. Uuid keeps the bytes in that little-endian wire order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rpc {

struct Uuid {
  std::array<uint8_t, 16> bytes{};  // little-endian wire order

  // Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (any letter case).
  static std::optional<Uuid> Parse(std::string_view text);
  // A random (version 4) UUID from the kernel's random source.
  static Uuid Random();

  std::string ToString() const;
  bool IsNil() const;
  bool operator==(const Uuid&) const = default;
};

struct SyntaxId {
  Uuid uuid;
  uint16_t major = 0;
  uint16_t minor = 0;
  // On the wire the version is one 32-bit value: major in the low half, minor in the high.
  uint32_t WireVersion() const { return major | (uint32_t{minor} << 16); }
  bool operator==(const SyntaxId&) const = default;
};

// NDR 2.0, the one transfer syntax this runtime speaks.
const SyntaxId& NdrSyntax();

}  // namespace rpc
