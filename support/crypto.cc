#include "support/crypto.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <new>
#include <string>

#include "support/hex.h"

namespace support {
namespace {

constexpr uint32_t kRc4KeyBits = 40;

// The units of text as little-endian bytes, the order in which they are hashed and
// encrypted whatever the host's byte order. out holds 2 * units bytes.
void PutUtf16Le(uint8_t* out, const char16_t* text, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    out[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

// Every buffer comes from the non-throwing allocator: memory running out gives a null
// result, never an exception.
std::unique_ptr<uint8_t[]> Bytes(size_t count) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[count]);
}

}  // namespace

Crypto::Crypto(const char16_t* passphrase, AlgId algorithm, uint32_t key_bits) {
  if (passphrase == nullptr || passphrase[0] == u'\0') return;
  if (algorithm != kCalgRc4 || key_bits != kRc4KeyBits) return;

  md5_ctx md5;
  md5_init(&md5);
  for (const char16_t* unit = passphrase; *unit != u'\0'; ++unit) {
    uint8_t pair[2];
    PutUtf16Le(pair, unit, 1);
    md5_update(&md5, sizeof pair, pair);
  }
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&md5, sizeof digest, digest);

  // The leading key_bits/8 digest bytes, the rest of the 16-byte key zero (the salt).
  for (size_t i = 0; i < key_bits / 8; ++i) key_[i] = digest[i];
  hasKey_ = true;
}

Crypto::~Crypto() {
  // The key is a secret: leave no copy of it in freed memory.
  volatile uint8_t* key = key_;
  for (size_t i = 0; i < kKeyBytes; ++i) key[i] = 0;
}

void Crypto::Crypt(uint8_t* data, size_t length) const {
  arcfour_ctx rc4;
  arcfour_set_key(&rc4, kKeyBytes, key_);
  arcfour_crypt(&rc4, length, data, data);
}

std::unique_ptr<char16_t[]> Crypto::Encrypt(const char16_t* text) const {
  if (!hasKey_ || text == nullptr) return nullptr;
  size_t units = std::char_traits<char16_t>::length(text) + 1;  // with the terminator
  if (units > SIZE_MAX / 4 - 1) return nullptr;

  const size_t count = 2 * units;
  std::unique_ptr<uint8_t[]> data = Bytes(count);
  if (!data) return nullptr;
  PutUtf16Le(data.get(), text, units);
  Crypt(data.get(), count);

  size_t digits = BytesToHex(data.get(), count, nullptr, 0);
  std::unique_ptr<char16_t[]> hex(new (std::nothrow) char16_t[digits + 1]);
  if (!hex || BytesToHex(data.get(), count, hex.get(), digits) != digits) return nullptr;
  hex[digits] = u'\0';
  return hex;
}

std::unique_ptr<char16_t[]> Crypto::Decrypt(const char16_t* hex) const {
  if (!hasKey_ || hex == nullptr) return nullptr;
  size_t count = HexToBytes(hex, nullptr, 0);
  if (count == 0) return nullptr;  // fewer than two digits

  std::unique_ptr<uint8_t[]> data = Bytes(count);
  if (!data || HexToBytes(hex, data.get(), count) != count) return nullptr;
  Crypt(data.get(), count);

  // Room for every unit, a half unit left by an odd count, and the terminator.
  size_t units = (count + 1) / 2;
  std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[units + 1]());
  if (!text) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    text[i / 2] = static_cast<char16_t>(text[i / 2] | (data[i] << (8 * (i % 2))));
  }
  return text;
}

}  // namespace support
