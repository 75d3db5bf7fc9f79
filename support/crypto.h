// The cipher of the password keys: an RC4 key derived from a passphrase turns UTF-16 text
// into upper-case hexadecimal ciphertext and back.
//
// Values written by earlier installations must stay readable, so the key is derived
// exactly as they were: the first keyBits/8 bytes of the MD5 digest of the passphrase's
// UTF-16LE units (no terminator), padded with zero bytes to a 16-byte RC4 key (the
// default salt of 40-bit keys). Only RC4 with 40-bit keys is provided; any other
// algorithm or length leaves the object without a key.
//
// An object is made for one operation and is not shared between threads. Every call
// starts the cipher afresh from the key, so equal texts give equal ciphertexts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace support {

// Algorithm identifiers, numbered as the stored settings and callers know them.
using AlgId = uint32_t;
inline constexpr AlgId kCalgMd5 = 0x8003;
inline constexpr AlgId kCalgRc4 = 0x6801;

class Crypto {
 public:
  // A null or empty passphrase, or an algorithm other than RC4 with 40 key bits, leaves
  // the object without a key: Encrypt and Decrypt then return null.
  Crypto(const char16_t* passphrase, AlgId algorithm, uint32_t key_bits);
  Crypto(const Crypto&) = delete;
  Crypto& operator=(const Crypto&) = delete;
  virtual ~Crypto();

  bool HasKey() const { return hasKey_; }

  // The text's UTF-16LE units with their terminating NUL, encrypted and written as two
  // upper-case digits per byte: a text of n units gives 4 * (n + 1) digits. Null without a
  // key or for null text.
  std::unique_ptr<char16_t[]> Encrypt(const char16_t* text) const;

  // The inverse of Encrypt: decodes the digit pairs (an odd last digit is ignored),
  // decrypts them and returns the units, NUL-terminated; the text is what precedes the
  // first NUL unit. An odd byte count leaves the last unit with a zero high byte. Null
  // without a key, for null text or for fewer than two digits.
  std::unique_ptr<char16_t[]> Decrypt(const char16_t* hex) const;

 private:
  static constexpr size_t kKeyBytes = 16;

  void Crypt(uint8_t* data, size_t length) const;

  bool hasKey_ = false;
  uint8_t key_[kKeyBytes] = {};
};

}  // namespace support
