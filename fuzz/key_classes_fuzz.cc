// Drives every key class with damaged input: a key record from a cache file, followed by
// bytes that serve as a binary form, as a text (and cell name) from a controller answer,
// and as a watermark description. Every size-then-fill answer is checked against a
// buffer of exactly that size and one unit smaller, so that the sanitizers catch any
// write past a buffer, and the binary forms must read back what they wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keys/key_factory.h"
#include "keys/key_watermark_str.h"
#include "model/cfg_view.h"
#include "model/key_forest.h"
#include "model/str_soup.h"
#include "model/well_known_keys.h"
#include "ppd/key_list_view.h"

namespace {

using Pool = model::CStrSoupTmplt<model::LessSensitive>;

// Binary forms larger than this are not filled (none of the classes makes one).
constexpr uint32_t kMaxForm = 4u << 20;

class FuzzCfg : public model::CfgView {
 public:
  FuzzCfg(Pool* pool, int32_t code_page) : pool_(pool), codePage_(code_page) {}
  model::CBaseSoup* GetPool() override { return pool_; }
  model::OptionForest* GetOptionForest() override { return &forest_; }
  const model::CKeySetting* GetKeySetting(model::SoupSlotID) override { return setting; }
  int32_t GetOutputCodePage() const override { return codePage_; }

  const model::CKeySetting* setting = nullptr;

 private:
  Pool* pool_;
  model::OptionForest forest_;
  int32_t codePage_;
};

// Calls fn with no buffer, then with a buffer of exactly the answer and one unit smaller.
// A filled buffer may hold no more than the answer.
template <typename Char, typename Fn>
void CheckSizeThenFill(Fn fn) {
  const uint32_t needed = fn(static_cast<Char*>(nullptr), 0u);
  if (needed == 0 || needed > kMaxForm) return;
  std::vector<Char> exact(needed);
  const uint32_t written = fn(exact.data(), needed);
  if (written > needed) std::abort();
  std::vector<Char> smaller(needed - 1);
  fn(smaller.data(), needed - 1);
}

void CheckBinary(model::CKeySetting& setting, model::CBaseSoup* pool, const uint8_t* extra,
                 uint32_t extra_size) {
  const uint32_t length = setting.GetBinary(pool, nullptr, 0);
  if (length > kMaxForm) return;
  std::vector<uint8_t> form(length);
  if (setting.GetBinary(pool, form.data(), length) != length) std::abort();
  std::unique_ptr<model::CKeySetting> copy = setting.Clone();
  if (copy == nullptr) std::abort();
  copy->SetBinary(pool, form.data(), length);
  std::vector<uint8_t> again(length);
  if (copy->GetBinary(pool, again.data(), length) != length) std::abort();
  // Arbitrary bytes, in an allocation of exactly their size.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[extra_size == 0 ? 1 : extra_size]);
  if (extra_size > 0) std::memcpy(bytes.get(), extra, extra_size);
  copy->SetBinary(pool, bytes.get(), extra_size);
  CheckSizeThenFill<char16_t>(
      [&](char16_t* out, uint32_t n) { return copy->GetText(pool, out, n); });
}

void CheckFeatureCode(model::CKeySetting& setting, FuzzCfg& cfg) {
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return setting.GetText(cfg.GetPool(), o, n); });
  CheckSizeThenFill<char>([&](char* o, uint32_t n) { return setting.GetFeatureA(&cfg, o, n); });
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return setting.GetFeatureW(&cfg, o, n); });
  CheckSizeThenFill<char>([&](char* o, uint32_t n) { return setting.GetCommentA(&cfg, o, n); });
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return setting.GetCommentW(&cfg, o, n); });
  CheckSizeThenFill<char16_t>(
      [&](char16_t* o, uint32_t n) { return setting.GetPageInvocation(&cfg, o, n, 2); });
  setting.GetInvocation(&cfg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0xFFFF) return 0;
  const int32_t code_pages[] = {1252, 932, 65001, 1251};
  const int32_t code_page = code_pages[data[0] % 4];
  ++data;
  --size;

  const std::optional<PPDParser::KeyRecord> record = PPDParser::KeyRecord::FromBytes(data, size);
  if (!record) return 0;
  // The record, in an allocation of exactly its size, and the bytes after it.
  std::unique_ptr<uint8_t[]> record_copy(new uint8_t[record->size()]);
  std::memcpy(record_copy.get(), data, record->size());
  const uint8_t* extra = data + record->size();
  const uint32_t extra_size = static_cast<uint32_t>(size - record->size());
  std::u16string text(extra_size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(extra[2 * i] | extra[2 * i + 1] << 8);
  }

  Pool pool;
  for (const char16_t* s : {u"*Key", u"<*Key>", u"(<*QDScale>)", u"Encrypt|UTF8", u"False"}) {
    pool.Intern(s);
  }
  pool.Add(text.c_str());
  // The classes intern well-known strings on first use. Interned up front, they cannot
  // fill a slot that the damaged record names but the pool did not yet hold between a
  // size answer and its fill, which would change the answer for a reason no buffer
  // check is about.
  for (int row = 0; row < model::kWellKnownKeyCount; ++row) {
    pool.GetWellKnownSlot(model::kFirstWellKnownKey + row, 1);
  }
  const std::optional<PPDParser::KeyRecord> own =
      PPDParser::KeyRecord::FromBytes(record_copy.get(), record->size());
  std::unique_ptr<keys::CKeyBaseSetting> setting = keys::CreateKeySetting(&pool, &*own);
  if (setting == nullptr) return 0;

  FuzzCfg cfg(&pool, code_page);
  cfg.setting = setting.get();
  CheckBinary(*setting, &pool, extra, extra_size);
  CheckBinary(*setting, nullptr, extra, extra_size);
  CheckFeatureCode(*setting, cfg);

  // The same text as a controller's answer: as value, and as a media cell's name.
  setting->SetText(&pool, cfg.GetOptionForest(), text.c_str(), text.c_str());
  setting->SetText(&pool, cfg.GetOptionForest(), u"RangeProp0_0", text.c_str());
  if (auto* watermark = dynamic_cast<keys::CKeyWatermarkStr*>(setting.get())) {
    const keys::WatermarkFontPair pairs[] = {{text.c_str(), text.c_str()}, {u"A", nullptr}};
    watermark->BuildResource(extra_size & 1, static_cast<uint16_t>(extra_size), u"en",
                             extra_size & 2, pairs, 2);
  }
  CheckFeatureCode(*setting, cfg);
  std::unique_ptr<model::CKeySetting> clone = setting->Clone();
  if (clone == nullptr || !setting->IsEqual(clone.get())) std::abort();
  return 0;
}
