// Feeds arbitrary bytes to the key family as a key record from a damaged cache file, and
// as text to the flag-word parser and the feature-code routines. Nothing may read outside
// its input, and every size-then-fill pair must agree.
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
#include "model/key_data.h"
#include "model/str_soup.h"
#include "ppd/key_list_view.h"

namespace {

using Pool = model::CStrSoupTmplt<model::LessSensitive>;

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

  const uint32_t length = setting.GetText(&pool, nullptr, 0);
  std::vector<char16_t> text(length);
  if (setting.GetText(&pool, text.data(), length) != length) std::abort();

  const std::unique_ptr<model::CKeySetting> clone = setting.Clone();
  if (clone == nullptr || !setting.IsEqual(clone.get())) std::abort();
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

  CheckFeatureCode(std::string(reinterpret_cast<const char*>(data), size).c_str());

  const std::optional<PPDParser::KeyRecord> record =
      PPDParser::KeyRecord::FromBytes(copy.get(), size);
  if (!record) return 0;
  const std::unique_ptr<keys::CKeyBaseSetting> setting = keys::CreateKeySetting(&pool, &*record);
  if (setting) CheckSetting(pool, *setting, *record);
  return 0;
}
