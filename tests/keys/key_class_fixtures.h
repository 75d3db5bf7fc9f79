// Fixtures of the tests of the range, note, media and string-set keys: their key records
// built byte by byte, a configuration view with a key table, and the option data through
// which a configuration flags keys.
#pragma once

#include <bit>
#include <map>
#include <memory>
#include <string>

#include "keys/key_opt_setting.h"
#include "model/key_data.h"
#include "tests/keys/key_fixtures.h"

namespace keys_test {

inline void Put64(Bytes& b, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

inline Bytes Head(int type, int key, int size) {
  Bytes b;
  Put16(b, type);
  Put16(b, size);
  Put16(b, key);
  Put16(b, -1);  // translation
  return b;
}

// A range record (types 1 and 2, 50 bytes) with its limits and default in the key's unit.
inline Bytes RangeRecord(int key, int templ, double minimum, double maximum, double value,
                         int type = 1) {
  Bytes b = Head(type, key, 50);
  Put16(b, -1);  // 8: no code text
  Put16(b, templ);
  Put16(b, 0);  // 12: not read by the keys
  Put64(b, minimum);
  Put64(b, maximum);
  Put64(b, 0);  // 30: not read by the keys
  Put64(b, value);
  b.resize(50, 0);
  return b;
}

// A note record (type 3, 18 bytes).
inline Bytes NoteRecord(int key, int feature, int comment, int default_text, int max_length,
                        int type = 3) {
  Bytes b = Head(type, key, 18);
  Put16(b, -1);
  Put16(b, feature);
  Put16(b, comment);
  Put16(b, default_text);
  Put16(b, max_length);
  return b;
}

// A string-set record (type 4, 12 bytes).
inline Bytes StringSetRecord(int key, int budget) {
  Bytes b = Head(4, key, 12);
  Put16(b, -1);
  Put16(b, budget);
  return b;
}

// A mixed-media record (type 5, 14 bytes).
inline Bytes MixedMediaRecord(int key, int rows, int columns) {
  Bytes b = Head(5, key, 14);
  Put16(b, -1);
  Put16(b, rows);
  Put16(b, columns);
  return b;
}

// A configuration view whose key table the test fills.
class KeyedCfg : public TestCfg {
 public:
  const model::CKeySetting* GetKeySetting(model::SoupSlotID key) override {
    const auto it = keys.find(key);
    return it == keys.end() ? nullptr : it->second.get();
  }

  // Lists words ("A|B") as the key's flags in the "*PPXFlags" statement named after it.
  void SetPPXFlags(model::SoupSlotID key, const char16_t* words) {
    const model::SoupSlotID flags_key = pool.GetWellKnownSlot(5079, 1);
    const model::SoupSlotID text = pool.Intern(words);
    forest.AddOption(flags_key,
                     model::COptData(std::make_unique<keys::CKeyOptSetting>(flags_key, key), key,
                                     text, text));
  }

  // Gives the key its own flag words ("A|B").
  void SetOwnFlags(model::SoupSlotID key, const char16_t* words) {
    forest.SetKey(key, model::CKeyData(key, key, pool.Intern(words)));
  }

  // The "*QDUTF8_Version" option of "*KVRSpecialOption" with version as its value.
  void SetUtf8Version(const char16_t* version) {
    const model::SoupSlotID special = pool.GetWellKnownSlot(5011, 1);
    const model::SoupSlotID option = pool.GetWellKnownSlot(5141, 1);
    forest.AddOption(special,
                     model::COptData(std::make_unique<keys::CKeyOptSetting>(special, option),
                                     option, pool.Intern(version), model::SoupSlotID()));
  }

  std::map<model::SoupSlotID, std::unique_ptr<model::CKeySetting>> keys;
};

// The text pair of a setting as a string (keyword, NUL, value, NUL, NUL), or "<0>" when
// GetText answers 0.
template <typename Setting>
std::u16string TextPair(const Setting& setting, model::CBaseSoup* pool) {
  const uint32_t length = setting.GetText(pool, nullptr, 0);
  if (length == 0) return u"<0>";
  std::u16string out(length, u'#');
  if (setting.GetText(pool, out.data(), length) != length) return u"<short>";
  return out;
}

// The value part of a text pair.
inline std::u16string ValueOf(const std::u16string& pair) {
  const size_t start = pair.find(u'\0');
  if (start == std::u16string::npos) return u"<none>";
  return pair.substr(start + 1, pair.find(u'\0', start + 1) - start - 1);
}

// A feature or comment text in both forms through size-then-fill: the answer with a null
// buffer, and the text written into a buffer of exactly that size ("<0>" when either
// answers 0).
struct Produced {
  uint32_t needed;
  std::string text;
};

template <typename Fn>
Produced ProduceA(Fn fn) {
  const uint32_t needed = fn(static_cast<char*>(nullptr), 0u);
  if (needed == 0) return {0, "<0>"};
  std::string out(needed, '#');
  const uint32_t written = fn(out.data(), needed);
  if (written == 0) return {needed, "<0>"};
  out.resize(written - 1);
  return {needed, out};
}

template <typename Fn>
std::u16string ProduceW(Fn fn) {
  const uint32_t needed = fn(static_cast<char16_t*>(nullptr), 0u);
  if (needed == 0) return u"<0>";
  std::u16string out(needed, u'#');
  const uint32_t written = fn(out.data(), needed);
  if (written == 0) return u"<0>";
  out.resize(written - 1);
  return out;
}

// ASCII text of a UTF-16 string, other units as "?", for traces and comparisons.
inline std::string Ascii(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace keys_test
