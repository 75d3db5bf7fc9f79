// Fixtures of the key tests: key records built byte by byte, and a configuration view
// over a pool and a forest that a test fills.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "model/cfg_view.h"
#include "model/key_forest.h"
#include "model/str_soup.h"
#include "ppd/key_list_view.h"

namespace keys_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, int value) {
  b.push_back(static_cast<uint8_t>(value));
  b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
}

// One option slot of an option record; -1 is written as 0xFFFF.
struct Slot {
  int option, translation, value, flag;
};

// An option record (type 0): head, default, the slots and the trailing value ids. The
// size field is the bytes written unless size_field says otherwise.
inline Bytes OptionRecord(int key, int default_option, const std::vector<Slot>& slots,
                          const std::vector<int>& values = {}, int type = 0) {
  Bytes b;
  Put16(b, type);
  Put16(b, 0);  // size, below
  Put16(b, key);
  Put16(b, -1);
  Put16(b, -1);
  Put16(b, default_option);
  Put16(b, static_cast<int>(slots.size()));
  Put16(b, static_cast<int>(values.size()));
  for (const Slot& s : slots) {
    for (int v : {s.option, s.translation, s.value, s.flag}) Put16(b, v);
  }
  for (int v : values) Put16(b, v);
  b[2] = static_cast<uint8_t>(b.size());
  b[3] = static_cast<uint8_t>(b.size() >> 8);
  return b;
}

// A record of any type with a zero body of body_size bytes after the 8-byte head.
inline Bytes PlainRecord(int type, int key, size_t body_size) {
  Bytes b;
  Put16(b, type);
  Put16(b, static_cast<int>(8 + body_size));
  Put16(b, key);
  Put16(b, -1);
  b.resize(8 + body_size, 0);
  return b;
}

inline PPDParser::KeyRecord View(const Bytes& bytes) {
  std::optional<PPDParser::KeyRecord> record =
      PPDParser::KeyRecord::FromBytes(bytes.data(), bytes.size());
  if (!record) throw std::runtime_error("record head does not fit");
  return *record;
}

// A configuration view over a pool and a forest of the test's own.
class TestCfg : public model::CfgView {
 public:
  model::CBaseSoup* GetPool() override { return has_pool ? &pool : nullptr; }
  model::OptionForest* GetOptionForest() override { return &forest; }
  const model::CKeySetting* GetKeySetting(model::SoupSlotID) override { return nullptr; }
  int32_t GetOutputCodePage() const override { return code_page; }

  model::CStrSoupTmplt<model::LessSensitive> pool;
  model::OptionForest forest;
  int32_t code_page = 1252;
  bool has_pool = true;
};

}  // namespace keys_test
