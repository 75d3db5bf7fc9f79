/*
 * Converts UUIDs between text and their 16 wire bytes, makes random ones and holds the NDR syntax
 * identifier. Parse and ToString go through the same kTextToWire table, so each undoes the other
 * apart from letter case.
 */
#include "rpc/uuid.h"

#include <sys/random.h>

#include <cstdio>

namespace rpc {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Text order of the 16 bytes: the first three fields are written most significant byte
// first, so their bytes appear reversed relative to the little-endian wire order.
constexpr int kTextToWire[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

std::optional<Uuid> Uuid::Parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid uuid;
  size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    // Checked before each digit pair: after four pairs at is 8, the first dash. With the length
    // fixed at 36, four dashes and 32 digits use up the text exactly, so text[at + 1] stays in
    // range.
    if (at == 8 || at == 13 || at == 18 || at == 23) {
      if (text[at] != '-') return std::nullopt;
      ++at;
    }
    const int high = HexValue(text[at]);
    const int low = HexValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For text starting "8a885d04", 8a lands in bytes[3] and 04 in bytes[0].
    uuid.bytes[kTextToWire[i]] = static_cast<uint8_t>(high * 16 + low);
    at += 2;
  }
  return uuid;
}

Uuid Uuid::Random() {
  Uuid uuid;
  size_t filled = 0;
  while (filled < uuid.bytes.size()) {
    const ssize_t got = getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
    if (got > 0) filled += static_cast<size_t>(got);
  }
  // In wire order bytes[7] is the high byte of the third field, so its upper half is the version
  // digit: 0xAB becomes 0x4B.
  uuid.bytes[7] = static_cast<uint8_t>((uuid.bytes[7] & 0x0F) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // variant 10
  return uuid;
}

std::string Uuid::ToString() const {
  std::string text;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(hex, sizeof hex, "%02x", bytes[kTextToWire[i]]);
    text += hex;
  }
  return text;
}

bool Uuid::IsNil() const {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

const SyntaxId& NdrSyntax() {
  static const SyntaxId ndr{*Uuid::Parse("8a885d04-1ceb-11c9-9fe8-08002b104860"), 2, 0};
  return ndr;
}

}  // namespace rpc
