// Feeds arbitrary bytes to the key family as a key record from a damaged cache file, and
// as text to the flag-word parser and the feature-code routines. The setting the factory
// makes is filed into a key forest with its options as a configuration files it, read
// every way a session reads it (text, binary form, feature code, comment, invocation) and
// set to each of its options' texts and to its own value, as a controller's answer sets
// it. Nothing may read outside its input, and every size-then-fill pair must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keys/feature_code.h"
#include "keys/key_factory.h"
#include "model/flag_words.h"
#include "model/cfg_view.h"
#include "model/key_data.h"
#include "model/key_forest.h"
#include "model/str_soup.h"
#include "model/well_known_keys.h"
#include "ppd/key_list_view.h"

namespace {

using Pool = model::CStrSoupTmplt<model::LessSensitive>;

// The configuration a setting reads from: the pool, the forest it was filed into, and the
// setting itself as the key's current one.
class FuzzCfg : public model::CfgView {
 public:
  FuzzCfg(Pool* pool, model::OptionForest* forest, const model::CKeySetting* setting)
      : pool_(pool), forest_(forest), setting_(setting) {}
  model::CBaseSoup* GetPool() override { return pool_; }
  model::OptionForest* GetOptionForest() override { return forest_; }
  const model::CKeySetting* GetKeySetting(model::SoupSlotID key) override {
    return key == setting_->GetKeySlot() ? setting_ : nullptr;
  }
  int32_t GetOutputCodePage() const override { return 65001; }

 private:
  Pool* pool_;
  model::OptionForest* forest_;
  const model::CKeySetting* setting_;
};

// Size, then fill into a buffer of exactly that size: the fill may not write more.
template <typename Char, typename Fn>
void CheckSizeThenFill(Fn fn) {
  const uint32_t needed = fn(static_cast<Char*>(nullptr), 0u);
  if (needed == 0 || needed > (1u << 22)) return;
  std::vector<Char> out(needed);
  if (fn(out.data(), needed) > needed) std::abort();
}

void CheckSetting(Pool& pool, const keys::CKeyBaseSetting& setting,
                  const PPDParser::KeyRecord& record) {
  std::vector<model::COptData> options;
  setting.LoadOptions(&record, &options, record.thirdId());
  for (model::COptData& option : options) {
    option.HasFlagWord(&pool, model::SoupSlotID(0));
    if (option.setting() == nullptr || !option.IsOption(option.id())) std::abort();
  }
  std::vector<int32_t> slots;
  setting.LoadSlotList(&record, &slots, record.thirdId());

  // Filed as a configuration files a record's key.
  model::OptionForest forest;
  const model::SoupSlotID key = setting.GetKeySlot();
  const int16_t translation = record.translationId();
  forest.SetKey(key, model::CKeyData(key, translation < 0 ? key : model::SoupSlotID(translation),
                                     model::SoupSlotID(record.thirdId())));
  forest.AddOptions(key, options);
  FuzzCfg cfg(&pool, &forest, &setting);

  const uint32_t length = setting.GetText(&pool, nullptr, 0);
  std::vector<char16_t> text(length);
  if (setting.GetText(&pool, text.data(), length) != length) std::abort();
  CheckSizeThenFill<uint8_t>([&](uint8_t* o, uint32_t n) { return setting.GetBinary(&pool, o, n); });
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return setting.GetFeatureW(&cfg, o, n); });
  CheckSizeThenFill<char>([&](char* o, uint32_t n) { return setting.GetFeatureA(&cfg, o, n); });
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return setting.GetCommentW(&cfg, o, n); });
  CheckSizeThenFill<char16_t>(
      [&](char16_t* o, uint32_t n) { return setting.GetPageInvocation(&cfg, o, n, 1); });
  setting.GetInvocation(&cfg);

  const std::unique_ptr<model::CKeySetting> clone = setting.Clone();
  if (clone == nullptr || !setting.IsEqual(clone.get())) std::abort();

  // The binary form read back into the copy.
  const uint32_t binary = setting.GetBinary(&pool, nullptr, 0);
  if (binary <= (1u << 22)) {
    std::vector<uint8_t> form(binary);
    setting.GetBinary(&pool, form.data(), binary);
    clone->SetBinary(&pool, form.data(), binary);
  }
  // The copy set to each option's text, then to the setting's own value.
  const char16_t* keyword = pool.GetString(key);
  if (keyword == nullptr || *keyword == u'\0') return;
  const std::u16string name(keyword + 1);
  for (const model::COptData& option : options) {
    const char16_t* value = pool.GetString(option.id());
    if (value != nullptr) clone->SetText(&pool, &forest, name.c_str(), value);
  }
  const std::u16string pair(text.data(), text.size());  // keyword, NUL, value, NUL, NUL
  const size_t split = pair.find(u'\0');
  if (split != std::u16string::npos) clone->SetText(&pool, &forest, name.c_str(), pair.c_str() + split + 1);
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return clone->GetText(&pool, o, n); });
  CheckSizeThenFill<char16_t>([&](char16_t* o, uint32_t n) { return clone->GetFeatureW(&cfg, o, n); });
}

void CheckFeatureCode(const std::string& bytes) {
  const char* text = bytes.c_str();
  const uint32_t escaped = keys::EscapePSBytes(text, static_cast<uint32_t>(bytes.size()),
                                               static_cast<char*>(nullptr), 0);
  std::vector<char> out(escaped);
  if (keys::EscapePSBytes(text, static_cast<uint32_t>(bytes.size()), out.data(), escaped) !=
      escaped) {
    std::abort();
  }
  for (bool escape : {false, true}) {
    const uint32_t needed = keys::SubstituteValue("K", text, text, nullptr, 0, escape);
    std::vector<char> filled(needed);
    if (keys::SubstituteValue("K", text, text, filled.data(), needed, escape) != needed) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  // An exact-size copy, so that any read past the record is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);

  // The input as UTF-16 text sits in slot 3, so records may name it as a flag-word list.
  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  Pool pool;
  for (const char16_t* s : {u"*Key", u"Option", u"Encrypt|UTF8"}) pool.Intern(s);
  pool.Add(wide.c_str());
  model::FlagWordMap map;
  model::ParseFlagWords(pool, wide.c_str(), map);
  // The well-known keys after it, so that records may name the keys the factory makes
  // special classes for.
  for (int row = 0; row < model::kWellKnownKeyCount; ++row) {
    pool.GetWellKnownSlot(model::kFirstWellKnownKey + row, 1);
  }

  CheckFeatureCode(std::string(reinterpret_cast<const char*>(data), size).c_str());

  const std::optional<PPDParser::KeyRecord> record =
      PPDParser::KeyRecord::FromBytes(copy.get(), size);
  if (!record) return 0;
  const std::unique_ptr<keys::CKeyBaseSetting> setting = keys::CreateKeySetting(&pool, &*record);
  if (setting) CheckSetting(pool, *setting, *record);
  return 0;
}
